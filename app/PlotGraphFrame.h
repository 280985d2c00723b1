#pragma once

// The frame-rate chart window and the pieces it shares with the histogram window: the frame base
// with the common handlers, the menu bar built from a table, the plotter's sizer, and the
// time-range dialog. GUI thread only.

#include <cstdint>
#include <vector>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/pen.h>
#include <wx/timer.h>

#include "raster/Point.h"
#include "ui/WindowRegister.h"

class Plotter;

namespace chartids {
inline constexpr int ClearButton = 100;
inline constexpr int CloseButton = 101;
inline constexpr int TimeRange = 103;
inline constexpr int HideActionCurve = 105;
inline constexpr int CloseChart = 106;
inline constexpr int ClearChart = 107;
inline constexpr int SweepMode = 109;
inline constexpr int ScrollMode = 110;
inline constexpr int IncrementalMode = 111;
inline constexpr int RepaintTimer = 114;
inline constexpr int HoldChart = 115;
inline constexpr int SampleTimer = 150;
} // namespace chartids

// One menu of a chart window's menu bar; an item with id wxID_SEPARATOR is a separator. Texts are
// untranslated and looked up when the bar is built.
struct ChartMenuItem {
    int id;
    wxItemKind kind;
    const char* text;
    const char* help;
    bool checked = false;
};
struct ChartMenu {
    const char* title;
    std::vector<ChartMenuItem> items;
};

// The menu bar of `menus`, installed on `frame`. Returns the first menu (the "&Close" menu) and
// stores the item with id chartids::HoldChart in `holdItem`.
wxMenu* InstallChartMenus(wxFrame& frame, const std::vector<ChartMenu>& menus, wxMenuItem** holdItem);

// Puts the plotter into a vertical sizer filling the frame, sets the minimum size, takes the
// parent's icon and lays the frame out.
void LayOutChartFrame(wxFrame& frame, Plotter* plotter);

// Grid lines and label divisions of the time axis for a range of `seconds`.
struct TimeAxisDivisions {
    int32_t gridLines;
    int32_t labelDivisions;
};
TimeAxisDivisions DivisionsForTimeRange(double seconds);

// Asks for the time axis range until a finite number above 0 is typed or the dialog is cancelled;
// sets the plotter's X range and divisions for it. No repaint: the plotter is marked dirty.
// Returns whether a range was set.
bool AskTimeRange(wxWindow* parent, Plotter& plotter);

// The plotter mode of a paint-mode command (chartids::SweepMode, ScrollMode, IncrementalMode), then
// a repaint without erase.
void ApplyPaintModeCommand(Plotter& plotter, int commandId);

// Seconds of the monotonic clock as a 64-bit count of milliseconds times 0.001: never wraps.
double ChartClockSeconds();

// A series pen of the chart windows: solid, two pixels wide, in a colour of the toolkit's table.
wxPen ChartSeriesPen(const char* colourName);

// The frame both chart windows are built on: the menu bar of `menus`, a status line showing
// `legend`, a black background, the plotter with the default grids, and the repaint timer (id
// chartids::RepaintTimer, handled by the derived window). Closing through the "&Close" menu stops
// the repaint timer, sends `closedEvent` and hides the window; destruction sends it too.
class ChartFrameBase : public wxFrame {
public:
    ~ChartFrameBase() override;

    Plotter* GetPlotter() const { return plotter_; }
    bool IsHeld() const { return holdItem_->IsChecked(); }

    void OnEraseBackground(wxEraseEvent& event);
    void OnClearChart(wxCommandEvent& event);
    void OnCloseChart(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnSetTimeRange(wxCommandEvent& event);
    void OnPaintMode(wxCommandEvent& event);
    void OnMenuOpen(wxMenuEvent& event);

protected:
    // The derived window sets the plotter's pens and ranges, then calls LayOutChartFrame.
    ChartFrameBase(wxWindow* parent, const wxString& title, const std::vector<ChartMenu>& menus,
        const wxString& legend, int seriesCount, wxEventType closedEvent);

    // Stops `timer` while held, else starts it with `milliseconds` unless it is running.
    static void ApplyHold(wxTimer& timer, bool held, int milliseconds);

    Plotter* plotter_ = nullptr; // owned
    wxTimer repaintTimer_;

private:
    wxEventType closedEvent_;
    wxMenu* closeMenu_ = nullptr;
    wxMenuItem* holdItem_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// Charts the two cameras' frame rates against time, one sample a second. Closing it through its
// "&Close" menu hides it and sampling goes on; the close box destroys it.
class PlotGraphFrame : public ChartFrameBase {
public:
    static constexpr int TimerMilliseconds = 1000;

    explicit PlotGraphFrame(wxWindow* parent);
    ~PlotGraphFrame() override;

    // Values of series 0 and 1; not owned, null reads as 0. The creator sets them.
    Point* Source1 = nullptr;
    Point* Source2 = nullptr;

    bool IsSampling() const { return sampleTimer_.IsRunning(); }
    bool IsRepainting() const { return repaintTimer_.IsRunning(); }

    void OnSampleTimer(wxTimerEvent& event);
    void OnRepaintTimer(wxTimerEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnHoldChart(wxCommandEvent& event);

private:
    void StartSampling();

    RegisterMembership<PlotGraphFrame> membership_;
    wxTimer sampleTimer_;

    wxDECLARE_EVENT_TABLE();
};
