/*
 * Tests the frame-rate chart window against a fake performance counter. Each sample reads the two
 * rate sources at the faked time and appends them to the plotter, whose Y top only grows. Other
 * tests cover the time-range dialog and its retries, and how Hold, activation and the Close menu
 * switch sampling and repainting. They also check that the close box removes the chart from
 * ChartFrameList at once but deletes it later. SetUp installs the counter through SetTimingHooks,
 * and TearDown restores the saved hooks once the windows are gone.
 */
#include "app/PlotGraphFrame.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>

#include "app/Plotter.h"
#include "platform/win32/Timing.h"
#include "support/GuiTest.h"
#include "ui/OwnEvents.h"

namespace {

// Counter reading returned to the chart, set by each test before sampling. Its units read as
// microseconds, so 5'000'000 becomes 5 seconds on the X axis.
int64_t fakeMicroseconds = 0;

// Has QueryPerformanceCounter's shape and returns nonzero, meaning success.
BOOL FakeCounter(LARGE_INTEGER* counter)
{
    counter->QuadPart = fakeMicroseconds;
    return 1;
}

// A main window stand-in that counts the chart-closed events reaching it.
class ParentFrame : public wxFrame {
public:
    ParentFrame()
        : wxFrame(nullptr, wxID_ANY, "parent")
    {
        Bind(ChartClosedEvent, [this](wxCommandEvent&) { ++closedEvents; });
    }
    int closedEvents = 0;
};

class PlotGraphFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TimingHooks hooks;
        hooks.queryPerformanceCounter = FakeCounter;
        savedHooks_ = SetTimingHooks(hooks);
        parent_ = new ParentFrame;
        // The sources are set right after construction; the chart does not sample until a test
        // calls Sample or activates it.
        chart_ = new PlotGraphFrame(parent_);
        chart_->Source1 = &rate1_;
        chart_->Source2 = &rate2_;
    }
    void TearDown() override
    {
        // A chart closed by its close box has already left the list and is scheduled for deletion,
        // so it is not destroyed twice.
        if (ChartFrameList.Contains(chart_))
            chart_->Destroy();
        parent_->Destroy();
        guitest::RunPendingEvents();
        // Restored after the windows are gone, so later tests read the real counter.
        SetTimingHooks(savedHooks_);
    }

    void Sample()
    {
        wxTimer timer;
        wxTimerEvent tick(timer);
        // Calls the sample handler directly with a dummy tick instead of waiting for the timer.
        chart_->OnSampleTimer(tick);
    }
    double YTop() const
    {
        // Element 0 of the Y range is the top that samples raise.
        double range[2] = {0.0, 0.0};
        chart_->GetPlotter()->GetYRange(range);
        return range[0];
    }
    void Activate()
    {
        wxActivateEvent activation(wxEVT_ACTIVATE, true, chart_->GetId());
        chart_->GetEventHandler()->ProcessEvent(activation);
    }
    void SetHold(bool checked)
    {
        // Checks the menu item and also sends the same state as the event's int, so the handler
        // sees one consistent value either way.
        chart_->GetMenuBar()->Check(chartids::HoldChart, checked);
        wxCommandEvent hold(wxEVT_MENU, chartids::HoldChart);
        hold.SetInt(checked ? 1 : 0);
        chart_->GetEventHandler()->ProcessEvent(hold);
    }

    TimingHooks savedHooks_;
    ParentFrame* parent_ = nullptr;
    PlotGraphFrame* chart_ = nullptr;
    DoublePoint rate1_;
    DoublePoint rate2_;
};

TEST_F(PlotGraphFrameTest, BuildsMenusStatusAndRegisters)
{
    EXPECT_TRUE(ChartFrameList.Contains(chart_));
    EXPECT_EQ(chart_->GetTitle(), "Plotting frame rate [fps]");
    EXPECT_EQ(chart_->GetStatusBar()->GetStatusText(0), "Legend: cyan-video 1; green-video 2");
    wxMenuBar* bar = chart_->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 5u);
    const char* titles[] = {"&Close", "&Range", "&Paint Mode", "&Clear", "&Hold"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(bar->GetMenuLabel(i), titles[i]);
    EXPECT_TRUE(bar->IsChecked(chartids::HideActionCurve));
    EXPECT_TRUE(bar->IsChecked(chartids::IncrementalMode));
    EXPECT_FALSE(bar->IsChecked(chartids::HoldChart));
    EXPECT_EQ(bar->FindItem(chartids::HoldChart)->GetHelp(), "Stop painting chart.");
    EXPECT_EQ(chart_->GetPlotter()->Series[0].Pen.GetColour(), wxColour(0, 255, 255));
    EXPECT_EQ(chart_->GetPlotter()->Series[1].Pen.GetColour(), wxColour(0, 255, 0));
    EXPECT_FALSE(chart_->IsSampling());
    EXPECT_FALSE(chart_->IsRepainting());
}

TEST_F(PlotGraphFrameTest, SamplesRaiseTheTopButNeverLowerIt)
{
    // The first sample, with both rates at 0, leaves the top at its floor of 1. 31.5 then raises
    // it, and a later 20 does not lower it.
    fakeMicroseconds = 5'000'000;
    Sample();
    EXPECT_EQ(YTop(), 1.0);
    rate1_.Value = 31.5;
    fakeMicroseconds = 6'000'000;
    Sample();
    EXPECT_EQ(YTop(), 31.5);
    rate1_.Value = 20.0;
    rate2_.Value = 3.0;
    fakeMicroseconds = 7'000'000;
    Sample();
    EXPECT_EQ(YTop(), 31.5);

    const Plotter& plotter = *chart_->GetPlotter();
    // Three samples give three X values in seconds, the last being 7.0 from 7'000'000. Series 1
    // starts at 0 because rate2 was still 0 then.
    ASSERT_EQ(plotter.XValues().size(), 3u);
    EXPECT_EQ(plotter.XValues().back(), 7.0);
    EXPECT_EQ(plotter.YValues(0).back(), 20.0);
    EXPECT_EQ(plotter.YValues(1).back(), 3.0);
    EXPECT_EQ(plotter.YValues(1).front(), 0.0);
}

TEST_F(PlotGraphFrameTest, MissingSourcesReadAsZero)
{
    // With no sources, both series read 0 and the top stays at 1.
    chart_->Source1 = nullptr;
    chart_->Source2 = nullptr;
    Sample();
    EXPECT_EQ(chart_->GetPlotter()->YValues(0).back(), 0.0);
    EXPECT_EQ(chart_->GetPlotter()->YValues(1).back(), 0.0);
    EXPECT_EQ(YTop(), 1.0);
}

TEST_F(PlotGraphFrameTest, ClockDoesNotWrapAfter32BitMilliseconds)
{
    // 2^32 + 2000 ms is more than a 32-bit count can hold, so getting the exact 4294969.296 s
    // shows the clock keeps full width.
    constexpr int64_t beyond32BitMilliseconds = (int64_t {1} << 32) + 2000;
    fakeMicroseconds = beyond32BitMilliseconds * 1000;
    EXPECT_EQ(ChartClockSeconds(), static_cast<double>(beyond32BitMilliseconds) / 1000.0);
}

TEST_F(PlotGraphFrameTest, TimeRangeDialogRetriesUntilAFinitePositiveNumber)
{
    // Each refused entry queues a dialog answer followed by the error box, in the order the
    // handler shows them. After six refusals, the seventh dialog accepts 12.
    const char* refused[] = {"0", "-5", "abc", "inf", "nan", "1e999"};
    for (const char* text : refused) {
        guitest::ExpectModal<wxTextEntryDialog>([text](wxTextEntryDialog& dialog) {
            dialog.SetValue(text);
            return wxID_OK;
        });
        guitest::ExpectMessageBox("Invalid entry was typed\n", "Error");
    }
    wxString shownAtLast;
    guitest::ExpectModal<wxTextEntryDialog>([&shownAtLast](wxTextEntryDialog& dialog) {
        shownAtLast = dialog.GetValue();
        dialog.SetValue("12");
        return wxID_OK;
    });
    wxCommandEvent menu(wxEVT_MENU, chartids::TimeRange);
    chart_->GetEventHandler()->ProcessEvent(menu);
    EXPECT_EQ(guitest::PendingDialogs(), 0);
    // The dialog shows the current range, 100 seconds with two decimals.
    EXPECT_EQ(shownAtLast, "100.00");

    double range[2] = {0.0, 0.0};
    chart_->GetPlotter()->GetXRange(range);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 12.0);
    // 12 seconds gives 12 grid lines and 6 label divisions, matching the table below.
    EXPECT_EQ(chart_->GetPlotter()->GridV.Lines, 12);
    EXPECT_EQ(chart_->GetPlotter()->LabelsX.Divisions, 6);
}

TEST_F(PlotGraphFrameTest, CancelledTimeRangeChangesNothing)
{
    guitest::ExpectModal<wxTextEntryDialog>([](wxTextEntryDialog& dialog) {
        dialog.SetValue("9");
        return wxID_CANCEL;
    });
    // Cancel returns false and leaves the range at its initial 100 seconds, even though the field
    // held 9.
    EXPECT_FALSE(AskTimeRange(chart_, *chart_->GetPlotter()));
    double range[2] = {0.0, 0.0};
    chart_->GetPlotter()->GetXRange(range);
    EXPECT_EQ(range[1], 100.0);
}

TEST(ChartTimeAxis, DivisionsFollowTheRange)
{
    const struct {
        double seconds;
        int32_t lines;
        int32_t divisions;
    } cases[] = {{9, 9, 3}, {8, 8, 4}, {4, 8, 4}, {6, 12, 6}, {12, 12, 6}, {100, 10, 5}, {12.5, 10, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const TimeAxisDivisions got = DivisionsForTimeRange(c.seconds);
        EXPECT_EQ(got.gridLines, c.lines);
        EXPECT_EQ(got.labelDivisions, c.divisions);
    }
}

TEST_F(PlotGraphFrameTest, HoldKeepsActivationFromSampling)
{
    // Activation under Hold repaints without sampling; clearing Hold starts sampling, and setting
    // it again stops it.
    SetHold(true);
    Activate();
    EXPECT_FALSE(chart_->IsSampling());
    EXPECT_TRUE(chart_->IsRepainting());
    SetHold(false);
    EXPECT_TRUE(chart_->IsSampling());
    SetHold(true);
    EXPECT_FALSE(chart_->IsSampling());
}

TEST_F(PlotGraphFrameTest, OpeningTheCloseMenuHidesAndKeepsSampling)
{
    chart_->Show();
    Activate();
    wxMenu* closeMenu = chart_->GetMenuBar()->GetMenu(0);
    // Opening the Close menu itself hides the chart and sends one ChartClosedEvent, while sampling
    // goes on and repainting stops. Opening any other menu does neither.
    wxMenuEvent open(wxEVT_MENU_OPEN, 0, closeMenu);
    chart_->GetEventHandler()->ProcessEvent(open);
    EXPECT_FALSE(chart_->IsShown());
    EXPECT_TRUE(ChartFrameList.Contains(chart_));
    EXPECT_TRUE(chart_->IsSampling());
    EXPECT_FALSE(chart_->IsRepainting());
    EXPECT_EQ(parent_->closedEvents, 1);

    wxMenuEvent otherMenu(wxEVT_MENU_OPEN, 0, chart_->GetMenuBar()->GetMenu(1));
    chart_->Show();
    chart_->GetEventHandler()->ProcessEvent(otherMenu);
    EXPECT_TRUE(chart_->IsShown());
    EXPECT_EQ(parent_->closedEvents, 1);
}

TEST_F(PlotGraphFrameTest, CloseBoxLeavesTheRegisterAtOnceAndDestroysLater)
{
    Activate();
    // Close(true) removes the chart from the list and stops sampling at once; deletion and the
    // parent's event wait for pending events.
    chart_->Close(true);
    EXPECT_FALSE(ChartFrameList.Contains(chart_));
    EXPECT_FALSE(chart_->IsSampling());
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(chart_));
    guitest::RunPendingEvents();
    EXPECT_EQ(parent_->closedEvents, 1);
}

} // namespace
