#pragma once

// The histogram window: pixel counts per intensity of one preview's raster, one curve for grey
// pictures, one per channel for colour. GUI thread only.

#include <array>
#include <cstdint>

#include "app/PlotGraphFrame.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "ui/WindowRegister.h"

inline constexpr int HistogramLevels = 256;
// Series of each channel of a colour picture; a grey picture is counted into BlueSeries, drawn white.
inline constexpr int BlueSeries = 0;
inline constexpr int GreenSeries = 1;
inline constexpr int RedSeries = 2;

// One point handed to Plotter::AddPoints: the intensity, then the count of each series.
using HistogramBin = std::array<double, 4>;
using HistogramBins = std::array<HistogramBin, HistogramLevels>;

// Counts every row of `raster` into `bins`, which are reset first (x = intensity, counts 0).
// 8-bit grey: every byte into BlueSeries. 24-bit three-channel: with `colour` the red, green and
// blue bytes into their series; without, the first byte of each pixel into BlueSeries. Any other
// raster counts nothing and gives false. The caller holds a read mark on the raster.
bool CountHistogram(const Raster2DAbstract& raster, bool colour, HistogramBins& bins);

class PlotHistogram : public ChartFrameBase {
public:
    static constexpr int RefreshMilliseconds = 691;

    // An empty title gives "Histogram".
    PlotHistogram(const wxString& title, wxWindow* parent);
    ~PlotHistogram() override;

    // Attaches a raster (holding a reference to it) in place of the previous one; null detaches.
    void SetSource(Raster2DAbstract* raster);
    Raster2DAbstract* GetSource() const { return source_.get(); }

    // Marks the window for a new count; on a change of `colour`, shows the channel curves or the
    // single white grey curve. No repaint.
    void Notify(bool colour);
    // Starts (true) or stops the refresh timer; returns whether it was running.
    bool SetRefreshRunning(bool run);

    bool IsDirty() const { return dirty_; }
    bool IsColour() const { return colour_; }
    bool IsRefreshing() const { return repaintTimer_.IsRunning(); }

    void OnRefreshTimer(wxTimerEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnHoldChart(wxCommandEvent& event);
    void OnHideActionCurve(wxCommandEvent& event);

private:
    void ApplyColourPens();

    RegisterMembership<PlotHistogram> membership_;
    bool colour_ = true;
    ::Ref<Raster2DAbstract> source_;
    bool dirty_ = true;

    wxDECLARE_EVENT_TABLE();
};

// The first open histogram window showing `raster`, or null.
PlotHistogram* FindHistogramWindow(const Raster2DAbstract* raster);

// Tells every histogram window showing `raster` that it changed (see PlotHistogram::Notify).
// Null does nothing.
void NotifyHistogram(const Raster2DAbstract* raster, bool colour);
