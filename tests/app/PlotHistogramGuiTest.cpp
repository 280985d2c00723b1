/*
 * Tests the histogram window that counts the byte levels of a source raster into three plotter
 * series. A test sets a source, notifies the window or runs its refresh handler, then reads
 * per-level counts and the Y top. Other tests cover the grey notice with one white curve, a writer
 * mark that postpones counting, and an unsupported depth. They also cover source reference
 * counting, Hold on activation and hiding through the Close menu. The parent counts
 * HistogramClosedEvent, and TearDown destroys the window only while it is still listed.
 */
#include "app/PlotHistogram.h"

#include <cstdint>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include "app/PlotGraphFrame.h"
#include "app/Plotter.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/GuiTest.h"
#include "ui/OwnEvents.h"

namespace {

class ParentFrame : public wxFrame {
public:
    ParentFrame()
        : wxFrame(nullptr, wxID_ANY, "parent")
    {
        Bind(HistogramClosedEvent, [this](wxCommandEvent&) { ++closedEvents; });
    }
    int closedEvents = 0;
};

class PlotHistogramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent_ = new ParentFrame;
        window_ = new PlotHistogram("", parent_);
    }
    void TearDown() override
    {
        if (HistogramList.Contains(window_))
            window_->Destroy();
        parent_->Destroy();
        guitest::RunPendingEvents();
    }
    void Refresh()
    {
        wxTimer timer;
        wxTimerEvent tick(timer);
        // Runs the refresh handler once with a dummy tick instead of waiting for the timer.
        window_->OnRefreshTimer(tick);
    }
    double Count(int series, int level) const
    {
        // at() throws for a level outside the series, so a missing count fails the test instead of
        // reading past the end.
        return window_->GetPlotter()->YValues(series).at(static_cast<size_t>(level));
    }
    double YTop() const
    {
        double range[2] = {0.0, 0.0};
        window_->GetPlotter()->GetYRange(range);
        return range[0];
    }
    // A 24-bit colour raster whose every pixel is (red, green, blue).
    static Raster2DAbstractRGB* SolidColour(
        uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue)
    {
        // Each pixel is three bytes in red, green, blue order, which the colour tests match
        // against the series.
        Raster2DAbstractRGB* raster = MakeRaster2DRGB(Rgb8Code, width, height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* pixel = raster->GetRow(y) + 3 * x;
                pixel[0] = red;
                pixel[1] = green;
                pixel[2] = blue;
            }
        return raster;
    }

    ParentFrame* parent_ = nullptr;
    PlotHistogram* window_ = nullptr;
};

TEST_F(PlotHistogramTest, BuildsAndRegisters)
{
    EXPECT_TRUE(HistogramList.Contains(window_));
    EXPECT_EQ(window_->GetTitle(), "Histogram");
    ASSERT_EQ(window_->GetMenuBar()->GetMenuCount(), 4u);
    EXPECT_EQ(window_->GetPlotter()->SeriesCount(), 3);
    EXPECT_FALSE(window_->GetPlotter()->SweepCursor.Enabled);
    EXPECT_FALSE(window_->IsRefreshing());
    PlotHistogram second("Histogram 2", parent_);
    // An empty title gives the default "Histogram"; a given title is kept.
    EXPECT_EQ(second.GetTitle(), "Histogram 2");
}

TEST_F(PlotHistogramTest, GreyRastersCountEveryByte)
{
    const struct {
        const char* name;
        uint8_t value;
        uint32_t width;
        uint32_t height;
    } cases[] = {{"all zero 10 x 10", 0, 10, 10}, {"all 255 7 x 3", 255, 7, 3}, {"all 9 odd width", 9, 5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, c.width, c.height));
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                raster->GetRow(y)[x] = c.value;
        window_->SetSource(raster.get());
        // Notify(false) marks the window dirty for a grey source; the refresh counts it and leaves
        // it clean.
        window_->Notify(false);
        Refresh();
        EXPECT_FALSE(window_->IsDirty());
        const double pixels = c.width * c.height;
        // Greys go to the blue series, and every pixel lands in the single level: for example 7 x
        // 3 = 21 at level 255. The total over all levels equals the pixel count, and the Y top
        // rises to that count.
        EXPECT_EQ(Count(BlueSeries, c.value), pixels);
        double total = 0.0;
        for (int level = 0; level < HistogramLevels; ++level)
            total += Count(BlueSeries, level);
        EXPECT_EQ(total, pixels);
        EXPECT_EQ(YTop(), pixels);
    }
}

TEST_F(PlotHistogramTest, ColourChannelsAreDrawnInTheirLegendColours)
{
    Ref<Raster2DAbstractRGB> raster(SolidColour(4, 5, 10, 20, 30));
    window_->SetSource(raster.get());
    Refresh();
    // 4 x 5 = 20 pixels, and each channel's count sits at that channel's own value.
    EXPECT_EQ(Count(RedSeries, 10), 20.0);
    EXPECT_EQ(Count(GreenSeries, 20), 20.0);
    EXPECT_EQ(Count(BlueSeries, 30), 20.0);
    const Plotter& plotter = *window_->GetPlotter();
    EXPECT_EQ(plotter.Series[RedSeries].Pen.GetColour(), wxColour(255, 0, 0));
    EXPECT_EQ(plotter.Series[GreenSeries].Pen.GetColour(), wxColour(0, 255, 0));
    EXPECT_EQ(plotter.Series[BlueSeries].Pen.GetColour(), wxColour(0, 0, 255));
}

TEST_F(PlotHistogramTest, GreyNoticeShowsOneWhiteCurveOfTheFirstByte)
{
    Ref<Raster2DAbstractRGB> raster(SolidColour(3, 3, 10, 20, 30));
    window_->SetSource(raster.get());
    // A grey notice on an RGB raster disables red and green and draws the blue series white. The
    // refresh then counts only each pixel's first byte: 9 at level 10, none at 30.
    NotifyHistogram(raster.get(), false);
    EXPECT_TRUE(window_->IsDirty());
    const Plotter& plotter = *window_->GetPlotter();
    EXPECT_FALSE(plotter.Series[GreenSeries].Enabled);
    EXPECT_FALSE(plotter.Series[RedSeries].Enabled);
    EXPECT_EQ(plotter.Series[BlueSeries].Pen.GetColour(), wxColour(255, 255, 255));
    Refresh();
    EXPECT_EQ(Count(BlueSeries, 10), 9.0);
    EXPECT_EQ(Count(BlueSeries, 30), 0.0);

    // A colour notice enables red again and gives blue back its blue pen.
    NotifyHistogram(raster.get(), true);
    EXPECT_TRUE(plotter.Series[RedSeries].Enabled);
    EXPECT_EQ(plotter.Series[BlueSeries].Pen.GetColour(), wxColour(0, 0, 255));
}

TEST_F(PlotHistogramTest, WriterInsidePostponesTheCount)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 4, 4));
    window_->SetSource(raster.get());
    // With the write mark added, the refresh skips counting and stays dirty. The count of
    // UsageWriteMark + 2 shows the window holds one reference besides the test's. Removing the
    // mark lets the next refresh count all 16 zero pixels.
    raster->UsageCount += UsageWriteMark;
    Refresh();
    EXPECT_TRUE(window_->IsDirty());
    EXPECT_TRUE(window_->GetPlotter()->XValues().empty());
    EXPECT_EQ(raster->UsageCount.load(), UsageWriteMark + 2);
    raster->UsageCount -= UsageWriteMark;
    Refresh();
    EXPECT_FALSE(window_->IsDirty());
    EXPECT_EQ(Count(BlueSeries, 0), 16.0);
    EXPECT_EQ(raster->UsageCount.load(), 2);
}

TEST_F(PlotHistogramTest, UnsupportedDepthLeavesTheChartEmptyAndDirty)
{
    // A 16-bit grey raster is not counted: the chart stays empty and dirty.
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey16Code, 4, 4));
    ASSERT_TRUE(raster);
    window_->SetSource(raster.get());
    Refresh();
    EXPECT_TRUE(window_->IsDirty());
    EXPECT_TRUE(window_->GetPlotter()->XValues().empty());
}

TEST_F(PlotHistogramTest, SourceIsHeldByReference)
{
    Ref<Raster2DAbstract> first(MakeRaster2D(Grey8Code, 2, 2));
    Ref<Raster2DAbstract> second(MakeRaster2D(Grey8Code, 2, 2));
    // Setting the same source twice still holds one reference, count 2 with the test's own.
    // Switching releases the first source and holds the second, and closing releases that one and
    // tells the parent once.
    window_->SetSource(first.get());
    window_->SetSource(first.get());
    EXPECT_EQ(first->UsageCount.load(), 2);
    EXPECT_EQ(FindHistogramWindow(first.get()), window_);
    window_->SetSource(second.get());
    EXPECT_EQ(first->UsageCount.load(), 1);
    EXPECT_EQ(second->UsageCount.load(), 2);
    EXPECT_EQ(FindHistogramWindow(first.get()), nullptr);
    window_->Close(true);
    guitest::RunPendingEvents();
    EXPECT_EQ(second->UsageCount.load(), 1);
    EXPECT_EQ(parent_->closedEvents, 1);
}

TEST_F(PlotHistogramTest, HoldStopsRefreshingOnActivation)
{
    // Hold checked stops refreshing on activation even though refresh was running; the Hold
    // command with 0 starts it again.
    window_->GetMenuBar()->Check(chartids::HoldChart, true);
    window_->SetRefreshRunning(true);
    wxActivateEvent activation(wxEVT_ACTIVATE, true, window_->GetId());
    window_->GetEventHandler()->ProcessEvent(activation);
    EXPECT_FALSE(window_->IsRefreshing());
    window_->GetMenuBar()->Check(chartids::HoldChart, false);
    wxCommandEvent hold(wxEVT_MENU, chartids::HoldChart);
    hold.SetInt(0);
    window_->GetEventHandler()->ProcessEvent(hold);
    EXPECT_TRUE(window_->IsRefreshing());
}

TEST_F(PlotHistogramTest, CloseMenuHidesAndKeepsTheSource)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 2, 2));
    window_->SetSource(raster.get());
    window_->Show();
    // Opening the Close menu hides the window but keeps it listed with its source, so a later
    // notice still marks it dirty.
    wxMenuEvent open(wxEVT_MENU_OPEN, 0, window_->GetMenuBar()->GetMenu(0));
    window_->GetEventHandler()->ProcessEvent(open);
    EXPECT_FALSE(window_->IsShown());
    EXPECT_TRUE(HistogramList.Contains(window_));
    EXPECT_EQ(parent_->closedEvents, 1);
    NotifyHistogram(raster.get(), false);
    EXPECT_TRUE(window_->IsDirty());
}

} // namespace
