/*
 * Builds the histogram windows and the counting behind them. CountHistogram fills 256 bins per
 * series from a raster. Each PlotHistogram window recounts its attached raster on its refresh
 * timer after Notify has marked it dirty, then feeds the bins to its Plotter and scales the Y axis
 * to the largest count. Windows join HistogramList when built and leave it when closed or
 * destroyed; FindHistogramWindow and NotifyHistogram search that list by source raster. The shared
 * frame base supplies the menus, hold, time range and close handling; this file adds the colour
 * handling and the refresh cycle.
 */
#include "app/PlotHistogram.h"

#include <algorithm>

#include <wx/intl.h>

#include "app/Plotter.h"
#include "ui/OwnEvents.h"

namespace {

// Curves per window, one per colour channel; grey pictures fill only BlueSeries.
constexpr int SeriesCount = 3;
constexpr int MaxPlottedSeries = 4;
constexpr int32_t GreyBits = 8;
constexpr int32_t ColourBits = 24;
constexpr uint8_t ColourChannels = 3;
// Right end of the X axis: intensities run from 0 to 255.
constexpr double HighestLevel = HistogramLevels - 1;
constexpr int XColumn = 0;

// Bytes 0, 1, 2 of a colour pixel are red, green, blue.
constexpr int ChannelSeries[ColourChannels] = {RedSeries, GreenSeries, BlueSeries};

// Built once and returned by reference, so every histogram window's menu bar comes from the same
// table.
const std::vector<ChartMenu>& HistogramMenus()
{
    static const std::vector<ChartMenu> menus = {
        {wxTRANSLATE("&Close"), {{chartids::CloseChart, wxITEM_NORMAL, wxTRANSLATE("&Close Chart"), ""}}},
        {wxTRANSLATE("&Range"),
            {{chartids::TimeRange, wxITEM_NORMAL, wxTRANSLATE("&Range of Time Axis"), ""},
                {wxID_SEPARATOR, wxITEM_SEPARATOR, "", ""}}},
        {wxTRANSLATE("&Clear"),
            {{chartids::ClearChart, wxITEM_NORMAL, wxTRANSLATE("&Clear Chart"),
                wxTRANSLATE("Erase all chart's data.")}}},
        {wxTRANSLATE("&Hold"),
            {{chartids::HoldChart, wxITEM_CHECK, wxTRANSLATE("&Hold Chart"),
                wxTRANSLATE("Stop painting chart.")}}},
    };
    return menus;
}

// For each row, steps `stride` bytes per pixel and adds 1 to the bin of each of the first
// `bytesCounted` bytes, in column 1 plus the series that seriesOfByte gives for that byte; column
// 0 holds the intensity. Example: colour pixel bytes 10, 20, 30 with ChannelSeries add 1 to
// bins[10][3] (red), bins[20][2] (green) and bins[30][1] (blue).
void CountBytes(const Raster2DAbstract& raster, size_t stride, const int* seriesOfByte, size_t bytesCounted,
    HistogramBins& bins)
{
    const size_t pixels = raster.GetPixelCount();
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        const uint8_t* row = raster.GetRow(y);
        // A row the raster cannot give is skipped and adds no counts.
        if (!row)
            continue;
        for (size_t pixel = 0; pixel < pixels; ++pixel) {
            const uint8_t* bytes = row + pixel * stride;
            for (size_t b = 0; b < bytesCounted; ++b)
                bins[bytes[b]][1 + static_cast<size_t>(seriesOfByte[b])] += 1.0;
        }
    }
}

} // namespace

bool CountHistogram(const Raster2DAbstract& raster, bool colour, HistogramBins& bins)
{
    for (int level = 0; level < HistogramLevels; ++level)
        bins[static_cast<size_t>(level)] = {static_cast<double>(level), 0.0, 0.0, 0.0};
    const int32_t bits = raster.GetBitsPerPixel();
    // Routes the one byte counted per pixel into BlueSeries.
    static constexpr int greySeries[] = {BlueSeries};
    if (bits == GreyBits && raster.GetChannels() == 1) {
        CountBytes(raster, 1, greySeries, 1, bins);
        return true;
    }
    if (bits == ColourBits && raster.GetChannels() == ColourChannels) {
        if (colour)
            CountBytes(raster, ColourChannels, ChannelSeries, ColourChannels, bins);
        else
            CountBytes(raster, ColourChannels, greySeries, 1, bins);
        return true;
    }
    return false;
}

wxBEGIN_EVENT_TABLE(PlotHistogram, ChartFrameBase)
    EVT_TIMER(chartids::RepaintTimer, PlotHistogram::OnRefreshTimer) EVT_ACTIVATE(PlotHistogram::OnActivate)
        EVT_CLOSE(PlotHistogram::OnCloseWindow) EVT_MENU(chartids::HoldChart, PlotHistogram::OnHoldChart)
            EVT_MENU(chartids::HideActionCurve, PlotHistogram::OnHideActionCurve) wxEND_EVENT_TABLE()

                PlotHistogram::PlotHistogram(const wxString& title, wxWindow* parent)
    : ChartFrameBase(parent, title.empty() ? _("Histogram") : title, HistogramMenus(),
        _("Legend: x axis contains intensity and y occurances. Red, Green Blue lines are for channels."),
        SeriesCount, HistogramClosedEvent)
    , membership_(HistogramList, this)
{
    // No sweep cursor is drawn on the intensity axis.
    plotter_->HideCursor();
    plotter_->SetSeriesPen(ChartSeriesPen("RED"), RedSeries);
    plotter_->SetSeriesPen(ChartSeriesPen("GREEN"), GreenSeries);
    plotter_->SetSeriesPen(ChartSeriesPen("BLUE"), BlueSeries);
    // Provisional: each refresh replaces the Y range with the largest count.
    plotter_->SetYRange(0.0, 1.0);
    plotter_->SetXRange(0.0, HighestLevel);
    LayOutChartFrame(*this, plotter_);
}

PlotHistogram::~PlotHistogram()
{
    membership_.Leave();
    source_.reset();
}

void PlotHistogram::SetSource(Raster2DAbstract* raster)
{
    // Attaching the raster already held leaves its reference untouched, instead of resetting to
    // the same pointer.
    if (raster != source_.get())
        source_.reset(raster);
}

void PlotHistogram::Notify(bool colour)
{
    // Set even when the colour flag is unchanged, so the next refresh tick recounts.
    dirty_ = true;
    if (colour == colour_)
        return;
    colour_ = colour;
    ApplyColourPens();
}

void PlotHistogram::ApplyColourPens()
{
    plotter_->SetSeriesPen(ChartSeriesPen(colour_ ? "BLUE" : "WHITE"), BlueSeries);
    plotter_->SetSeriesVisible(GreenSeries, colour_);
    plotter_->SetSeriesVisible(RedSeries, colour_);
}

bool PlotHistogram::SetRefreshRunning(bool run)
{
    const bool wasRunning = repaintTimer_.IsRunning();
    // Starting a timer that is already running restarts its period.
    if (run)
        repaintTimer_.Start(RefreshMilliseconds, wxTIMER_CONTINUOUS);
    else if (wasRunning)
        repaintTimer_.Stop();
    return wasRunning;
}

void PlotHistogram::OnRefreshTimer(wxTimerEvent&)
{
    // A minimised window, or one with nothing to count, keeps dirty_ set and counts on a later
    // tick.
    if (!dirty_ || !source_ || IsIconized())
        return;
    const Raster2DAbstract& raster = *source_;
    HistogramBins bins;
    {
        // The mark is taken before anything is read; a writer inside makes the count wait a tick.
        ReadMark reading(*source_);
        // Mark not granted: dirty_ stays set, so the count is retried on the next tick.
        if (!reading)
            return;
        // Cleared only once the mark is held, so a refused mark leaves the old curves shown.
        plotter_->Clear();
        // An 8-bit raster is counted as grey, whatever Notify last said.
        if (raster.GetBitsPerPixel() == GreyBits)
            colour_ = false;
        // An unsupported raster leaves the chart empty and dirty_ set, so it is tried again on
        // each tick.
        if (!CountHistogram(raster, colour_, bins))
            return;
    }
    // Starts at 1, so an empty picture still gives a non-zero Y range. Example: a largest count of
    // 5000 puts 5000 at the top and 0 at the bottom.
    double top = 1.0;
    for (const HistogramBin& bin : bins) {
        if (plotter_->SeriesCount() <= MaxPlottedSeries)
            plotter_->AddPoints(bin.data(), false);
        top = std::max({top, bin[1], bin[2], bin[3]});
    }
    // The Y range is written straight into the plotter: the top count maps to the upper plot row
    // and 0 to the lower.
    plotter_->BaseTransform.Y.from0 = top;
    plotter_->BaseTransform.Y.from1 = 0.0;
    plotter_->AxisY.From = top;
    plotter_->AxisY.To = 0.0;
    plotter_->Dirty = true;
    plotter_->Refresh(true);
    plotter_->Refresh(false);
    // Reached only after a complete count.
    dirty_ = false;
}

void PlotHistogram::OnActivate(wxActivateEvent& event)
{
    // Activation reapplies the Hold menu's state to the refresh timer.
    ApplyHold(repaintTimer_, IsHeld(), RefreshMilliseconds);
    event.Skip();
}

void PlotHistogram::OnCloseWindow(wxCloseEvent&)
{
    SetRefreshRunning(false);
    Hide();
    LeaveAndDestroy(membership_, *this);
}

void PlotHistogram::OnHoldChart(wxCommandEvent& event)
{
    ApplyHold(repaintTimer_, event.IsChecked(), RefreshMilliseconds);
}

void PlotHistogram::OnHideActionCurve(wxCommandEvent& event)
{
    // Series 0 is BlueSeries, the grey curve.
    plotter_->SetFirstSeriesVisible(!event.IsChecked());
    plotter_->Refresh(false);
}

PlotHistogram* FindHistogramWindow(const Raster2DAbstract* raster)
{
    // Searched in register order; a raster shown by several windows gives only the first of them.
    for (PlotHistogram* window : HistogramList.Windows())
        if (window->GetSource() == raster)
            return window;
    return nullptr;
}

void NotifyHistogram(const Raster2DAbstract* raster, bool colour)
{
    if (!raster)
        return;
    for (PlotHistogram* window : HistogramList.Windows())
        if (window->GetSource() == raster)
            window->Notify(colour);
}
