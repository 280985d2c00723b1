/*
 * Chart windows that plot live values over time. ChartFrameBase builds the menu bar from a table,
 * shows a legend in the status bar, and fills the client area with a Plotter; it handles the time
 * range, paint mode, clear and close commands. PlotGraphFrame draws the two frame rates: a sample
 * timer adds the clock time and both sources' values as one point, and a repaint timer redraws
 * only when the plotter is dirty. Activating the window starts both timers. Hold stops sampling
 * only. The Close command hides the window and sends the closed event, while closing the window
 * destroys it.
 */
#include "app/PlotGraphFrame.h"

#include <algorithm>
#include <cmath>

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>

#include "app/Plotter.h"
#include "platform/win32/Timing.h"
#include "ui/OwnEvents.h"

namespace {

constexpr int ChartWidth = 675;
constexpr int ChartHeight = 550;
constexpr int ChartMinimumSize = 350;
constexpr int LegendMargin = 48; // a status field's padding and the size grip
constexpr int SeriesPenWidth = 2;
// Initial span of the time axis in seconds; AskTimeRange later asks for it in seconds.
constexpr double InitialTimeRange = 100.0;
constexpr int32_t DefaultGridLines = 10;
constexpr int32_t DefaultLabelDivisions = 5;
// The two plotted series; OnSampleTimer only adds points while the plotter has no more than this
// many.
constexpr int FrameRateSeries = 2;
constexpr int64_t MicrosecondsPerMillisecond = 1000;
constexpr double SecondsPerMillisecond = 0.001;

// Built once on first use. The Close menu comes first, and InstallChartMenus returns it, so
// opening it closes the chart (OnMenuOpen).
const std::vector<ChartMenu>& FrameRateMenus()
{
    static const std::vector<ChartMenu> menus = {
        {wxTRANSLATE("&Close"), {{chartids::CloseChart, wxITEM_NORMAL, wxTRANSLATE("&Close Chart"), ""}}},
        {wxTRANSLATE("&Range"),
            {{chartids::TimeRange, wxITEM_NORMAL, wxTRANSLATE("&Range of Time Axis"), ""},
                {wxID_SEPARATOR, wxITEM_SEPARATOR, "", ""},
                {chartids::HideActionCurve, wxITEM_CHECK, wxTRANSLATE("&Hide Action Curve"),
                    wxTRANSLATE("Action curve is not painted."), true}}},
        {wxTRANSLATE("&Paint Mode"),
            {{chartids::IncrementalMode, wxITEM_RADIO, wxTRANSLATE("&Fixed Fast Repaint"),
                 wxTRANSLATE("Current time is placed on a cursor.")},
                {chartids::ScrollMode, wxITEM_RADIO, wxTRANSLATE("&Moving"),
                    wxTRANSLATE("Current sample is placed on right axis.")}}},
        {wxTRANSLATE("&Clear"),
            {{chartids::ClearChart, wxITEM_NORMAL, wxTRANSLATE("&Clear Chart"),
                wxTRANSLATE("Erase all chart's data.")}}},
        {wxTRANSLATE("&Hold"),
            {{chartids::HoldChart, wxITEM_CHECK, wxTRANSLATE("&Hold Chart"),
                wxTRANSLATE("Stop painting chart.")}}},
    };
    return menus;
}

// The guard keeps a running timer's period going, because Start on a running timer would restart
// its interval.
void StartTimerUnlessRunning(wxTimer& timer, int milliseconds)
{
    if (!timer.IsRunning())
        timer.Start(milliseconds, wxTIMER_CONTINUOUS);
}

void StopTimerIfRunning(wxTimer& timer)
{
    if (timer.IsRunning())
        timer.Stop();
}

} // namespace

// Separators carry no text. Checked items start ticked. The Hold item is reported through
// `holdItem` when one is asked for. Returns the first menu, or null when the table is empty.
wxMenu* InstallChartMenus(wxFrame& frame, const std::vector<ChartMenu>& menus, wxMenuItem** holdItem)
{
    auto* bar = new wxMenuBar;
    wxMenu* first = nullptr;
    for (const ChartMenu& menu : menus) {
        auto* built = new wxMenu;
        for (const ChartMenuItem& item : menu.items) {
            if (item.id == wxID_SEPARATOR) {
                built->AppendSeparator();
                continue;
            }
            // Help is translated only when non-empty; items without help get an empty string.
            const wxString help = *item.help ? wxGetTranslation(item.help) : wxString();
            wxMenuItem* added = built->Append(item.id, wxGetTranslation(item.text), help, item.kind);
            if (item.checked)
                added->Check(true);
            if (item.id == chartids::HoldChart && holdItem)
                *holdItem = added;
        }
        bar->Append(built, wxGetTranslation(menu.title));
        if (!first)
            first = built;
    }
    frame.SetMenuBar(bar);
    return first;
}

// The plotter takes all the client area (stretch 1, no border). The window never shrinks below 350
// pixels square and borrows its parent's icons when the parent is a top-level window.
void LayOutChartFrame(wxFrame& frame, Plotter* plotter)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(plotter, 1, wxEXPAND | wxALL, 0);
    frame.SetMinSize(wxSize(ChartMinimumSize, ChartMinimumSize));
    frame.SetSizer(sizer);
    if (auto* parent = dynamic_cast<wxTopLevelWindow*>(frame.GetParent()))
        frame.SetIcons(parent->GetIcons());
    frame.SetAutoLayout(true);
    frame.Layout();
}

// Exact matches only, e.g. 12 s gives 12 grid lines and 6 label divisions, so a line every second
// and a label every 2 s. Any other span, such as 100 s, keeps 10 lines and 5 divisions.
TimeAxisDivisions DivisionsForTimeRange(double seconds)
{
    if (seconds == 9.0)
        return {9, 3};
    if (seconds == 8.0 || seconds == 4.0)
        return {8, 4};
    if (seconds == 6.0 || seconds == 12.0)
        return {12, 6};
    return {DefaultGridLines, DefaultLabelDivisions};
}

// Loops until the entry is valid or the dialog is cancelled; returns true only when the range
// changed. The dialog starts with the plotter's second range value at two decimals, and the first
// range value is kept.
bool AskTimeRange(wxWindow* parent, Plotter& plotter)
{
    for (;;) {
        double range[2] = {0.0, 0.0};
        plotter.GetXRange(range);
        wxTextEntryDialog dialog(parent, _("Range of time axis[s]:\n"), _("Set Time Range"),
            wxString::FromCDouble(range[1], 2), wxOK | wxCANCEL);
        if (auto* frame = dynamic_cast<wxTopLevelWindow*>(parent))
            dialog.SetIcons(frame->GetIcons());
        if (dialog.ShowModal() != wxID_OK)
            return false;
        double seconds = 0.0;
        // Text that isn't a number, infinity, NaN, zero and negative values all show an error and
        // ask again.
        if (!dialog.GetValue().ToCDouble(&seconds) || !std::isfinite(seconds) || seconds <= 0.0) {
            wxMessageBox(_("Invalid entry was typed\n"), _("Error"), wxOK | wxICON_ERROR, parent);
            continue;
        }
        plotter.SetXRange(range[0], seconds);
        const TimeAxisDivisions divisions = DivisionsForTimeRange(seconds);
        plotter.GridV.Lines = divisions.gridLines;
        plotter.LabelsX.Divisions = divisions.labelDivisions;
        return true;
    }
}

// Any id other than sweep or scroll selects incremental mode. Refresh(false) redraws without
// erasing first.
void ApplyPaintModeCommand(Plotter& plotter, int commandId)
{
    switch (commandId) {
    case chartids::SweepMode:
        plotter.SetMode(Plotter::SweepMode);
        break;
    case chartids::ScrollMode:
        plotter.SetMode(Plotter::ScrollMode);
        break;
    default:
        plotter.SetMode(Plotter::IncrementalMode);
        break;
    }
    plotter.Refresh(false);
}

double ChartClockSeconds()
{
    LARGE_INTEGER counter {0};
    QueryPerformanceCounter(&counter);
    // Integer division drops the remainder, e.g. a counter of 1234567 gives 1234, and then 1.234
    // seconds.
    const int64_t milliseconds = counter.QuadPart / MicrosecondsPerMillisecond;
    return static_cast<double>(milliseconds) * SecondsPerMillisecond;
}

wxPen ChartSeriesPen(const char* colourName)
{
    return wxPen(NamedColour(colourName), SeriesPenWidth, wxPENSTYLE_SOLID);
}

wxBEGIN_EVENT_TABLE(ChartFrameBase, wxFrame) EVT_ERASE_BACKGROUND(ChartFrameBase::OnEraseBackground)
    EVT_BUTTON(chartids::ClearButton, ChartFrameBase::OnClearChart)
        EVT_BUTTON(chartids::CloseButton, ChartFrameBase::OnCloseChart) EVT_SIZE(ChartFrameBase::OnSize)
            EVT_MENU(chartids::TimeRange, ChartFrameBase::OnSetTimeRange)
                EVT_MENU(chartids::CloseChart, ChartFrameBase::OnCloseChart)
                    EVT_MENU(chartids::SweepMode, ChartFrameBase::OnPaintMode)
                        EVT_MENU(chartids::ScrollMode, ChartFrameBase::OnPaintMode)
                            EVT_MENU(chartids::IncrementalMode, ChartFrameBase::OnPaintMode)
                                EVT_MENU(chartids::ClearChart, ChartFrameBase::OnClearChart)
                                    EVT_MENU_OPEN(ChartFrameBase::OnMenuOpen) wxEND_EVENT_TABLE()

                                        ChartFrameBase::ChartFrameBase(wxWindow* parent,
                                            const wxString& title, const std::vector<ChartMenu>& menus,
                                            const wxString& legend, int seriesCount, wxEventType closedEvent)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxSize(ChartWidth, ChartHeight),
        wxDEFAULT_FRAME_STYLE, "frame")
    , repaintTimer_(this, chartids::RepaintTimer)
    , closedEvent_(closedEvent)
{
    // Kept so OnMenuOpen can recognise the Close menu. The Hold item's pointer lands in holdItem_.
    closeMenu_ = InstallChartMenus(*this, menus, &holdItem_);
    wxStatusBar* bar = CreateStatusBar(1, wxSTB_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE, 0, "status_line");
    SetStatusText(legend);
    // The legend is read whole: the window starts as wide as its text, the field's padding and
    // the size grip need. The whole size is set: a client size given before showing is lost on GTK.
    const int legendWidth = bar->GetTextExtent(legend).x + LegendMargin;
    if (const wxSize client = GetClientSize(); client.x < legendWidth)
        SetSize(ClientToWindowSize(wxSize(legendWidth, client.y)));
    // Shown at once: held back until the window manager tells its frame extents, the toolkit
    // would then show it shrunk by them, below what its menu and status bars need.
    m_deferShow = false;
    SetBackgroundColour(wxColour(0, 0, 0, wxALPHA_OPAQUE));

    // The destructor deletes the plotter after sending the closed event.
    plotter_ = new Plotter(this, " ", seriesCount);
    plotter_->GridV.Lines = DefaultGridLines;
    plotter_->LabelsX.Divisions = DefaultLabelDivisions;
    plotter_->GridH.Lines = DefaultGridLines;
    plotter_->LabelsY.Divisions = DefaultLabelDivisions;
}

// The repaint timer stops first so no tick reaches a half-destroyed frame. The owner then hears
// the closed event before the plotter goes.
ChartFrameBase::~ChartFrameBase()
{
    StopTimerIfRunning(repaintTimer_);
    plotter_->Clear();
    SendOwnEvent(*this, closedEvent_);
    delete plotter_;
}

// Left empty so the background isn't erased before painting; the plotter covers the client area.
void ChartFrameBase::OnEraseBackground(wxEraseEvent&)
{
}

void ChartFrameBase::OnClearChart(wxCommandEvent&)
{
    plotter_->Clear();
    plotter_->Refresh(true);
}

// Hides rather than destroys, so the window can be shown again. Only the repaint timer stops here;
// OnMenuOpen also calls this with a built event.
void ChartFrameBase::OnCloseChart(wxCommandEvent& event)
{
    event.StopPropagation();
    StopTimerIfRunning(repaintTimer_);
    SendOwnEvent(*this, closedEvent_);
    Hide();
}

// A full refresh and a new layout make the plotter follow the new size.
void ChartFrameBase::OnSize(wxSizeEvent&)
{
    Refresh(true);
    SetAutoLayout(true);
    Layout();
}

void ChartFrameBase::OnSetTimeRange(wxCommandEvent&)
{
    AskTimeRange(this, *plotter_);
}

void ChartFrameBase::OnPaintMode(wxCommandEvent& event)
{
    ApplyPaintModeCommand(*plotter_, event.GetId());
}

// Opening the Close menu closes the chart at once, without its item being chosen.
void ChartFrameBase::OnMenuOpen(wxMenuEvent& event)
{
    if (event.GetMenu() != closeMenu_)
        return;
    wxCommandEvent close(closedEvent_, GetId());
    OnCloseChart(close);
}

// Held stops the timer; otherwise it starts at `milliseconds`, keeping its period if it is already
// running.
void ChartFrameBase::ApplyHold(wxTimer& timer, bool held, int milliseconds)
{
    if (held)
        StopTimerIfRunning(timer);
    else
        StartTimerUnlessRunning(timer, milliseconds);
}

wxBEGIN_EVENT_TABLE(PlotGraphFrame, ChartFrameBase)
    EVT_TIMER(chartids::SampleTimer, PlotGraphFrame::OnSampleTimer)
        EVT_TIMER(chartids::RepaintTimer, PlotGraphFrame::OnRepaintTimer)
            EVT_ACTIVATE(PlotGraphFrame::OnActivate) EVT_CLOSE(PlotGraphFrame::OnCloseWindow)
                EVT_MENU(chartids::HoldChart, PlotGraphFrame::OnHoldChart) wxEND_EVENT_TABLE()

                    PlotGraphFrame::PlotGraphFrame(wxWindow* parent)
    : ChartFrameBase(parent, _("Plotting frame rate [fps]"), FrameRateMenus(),
        _("Legend: cyan-video 1; green-video 2"), FrameRateSeries, ChartClosedEvent)
    , membership_(ChartFrameList, this)
    , sampleTimer_(this, chartids::SampleTimer)
{
    // Per the legend, series 0 (cyan) is video 1 and series 1 (green) is video 2.
    plotter_->SetSeriesPen(ChartSeriesPen("GREEN"), 1);
    plotter_->SetSeriesPen(ChartSeriesPen("CYAN"), 0);
    // The first value is the top: it starts at 1 and OnSampleTimer raises it.
    plotter_->SetYRange(1.0, 0.0);
    plotter_->SetXRange(0.0, InitialTimeRange);
    LayOutChartFrame(*this, plotter_);
}

PlotGraphFrame::~PlotGraphFrame()
{
    // Leaves the chart list before the sample timer stops.
    membership_.Leave();
    StopTimerIfRunning(sampleTimer_);
}

void PlotGraphFrame::OnSampleTimer(wxTimerEvent&)
{
    // A missing source plots as 0.
    const double values[] = {
        ChartClockSeconds(),
        Source1 ? Source1->Get() : 0.0,
        Source2 ? Source2->Get() : 0.0,
    };
    double yRange[2] = {0.0, 0.0};
    plotter_->GetYRange(yRange);
    // The top only grows, e.g. with rates 24.7 and 30.1 and a top of 25 it becomes 30.1 and never
    // shrinks back.
    const double largest = std::max(values[1], values[2]);
    if (largest > yRange[0])
        plotter_->SetYRange(largest, yRange[1]);
    if (plotter_->SeriesCount() <= FrameRateSeries)
        plotter_->AddPoints(values, true);
}

void PlotGraphFrame::OnRepaintTimer(wxTimerEvent&)
{
    // Skips the redraw while minimised or when no new points arrived.
    if (!IsIconized() && plotter_->Dirty)
        plotter_->Refresh(false);
}

// Runs on every activation: sampling starts unless held, and the repaint timer starts if stopped.
// Skip lets default handling go on.
void PlotGraphFrame::OnActivate(wxActivateEvent& event)
{
    StartSampling();
    StartTimerUnlessRunning(repaintTimer_, TimerMilliseconds);
    event.Skip();
}

// Unlike OnCloseChart, this stops both timers and leaves the chart list, then destroys the window.
void PlotGraphFrame::OnCloseWindow(wxCloseEvent&)
{
    StopTimerIfRunning(repaintTimer_);
    StopTimerIfRunning(sampleTimer_);
    Hide();
    LeaveAndDestroy(membership_, *this);
}

void PlotGraphFrame::OnHoldChart(wxCommandEvent& event)
{
    // Only sampling follows the Hold check; the repaint timer keeps running so the plot stays
    // drawn.
    ApplyHold(sampleTimer_, event.IsChecked(), TimerMilliseconds);
}

void PlotGraphFrame::StartSampling()
{
    if (!IsHeld())
        StartTimerUnlessRunning(sampleTimer_, TimerMilliseconds);
}
