/*
 * Exercises the DecadeScroll helpers on a real scroll bar and text control inside a frame. The
 * tests cover stepping a value up or down within its decade, writing a value to the thumb position
 * and reading it back, and leaving values alone when they have no decade. The fixture destroys the
 * frame and runs pending events so the deferred deletion finishes inside the test.
 */
#include "ui/DecadeScroll.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>

#include <cmath>
#include <limits>

#include "support/GuiTest.h"

namespace {

class DecadeScrollTest : public testing::Test {
protected:
    DecadeScrollTest()
        : frame_(new wxFrame(nullptr, wxID_ANY, "decades"))
        , scrollBar_(new wxScrollBar(frame_, wxID_ANY))
        , text_(new wxTextCtrl(frame_, wxID_ANY))
    {
    }
    ~DecadeScrollTest() override
    {
        frame_->Destroy();
        guitest::RunPendingEvents();
    }
    // The thumb size is 20 and the range 110, so the thumb can reach positions 0 to 90. Each
    // stepping case expects the thumb size to stay at 20.
    void SetPosition(int position) { scrollBar_->SetScrollbar(position, 20, 110, 5); }

    wxFrame* frame_;
    wxScrollBar* scrollBar_;
    wxTextCtrl* text_;
};

// The cases cover crossing decades: 9.9 up becomes 10, 1.0 down becomes 0.99 in steps of the
// decade below, and for negative values "up" increases the magnitude (-2.5 to -2.6).
TEST_F(DecadeScrollTest, SteppingMovesValueTextAndPosition)
{
    const struct {
        const char* name;
        bool up;
        double from, to;
        const char* shown;
        int position;
    } cases[] = {
        {"up past 9.9 into the next decade", true, 9.9, 10.0, "10", 90},
        {"up from a whole mantissa", true, 5.0, 5.1, "5.1", 49},
        {"up away from zero", true, -2.5, -2.6, "-2.6", 74},
        {"up in a small decade", true, 0.033, 0.034, "0.034", 66},
        {"down from 1.0 into the decade below", false, 1.0, 0.99, "0.99", 1},
        {"down within a decade", false, 5.0, 4.9, "4.9", 51},
        {"down toward zero", false, -47.0, -46.0, "-46", 54},
        {"down from the bottom mantissa", false, 1.1, 1.0, "1", 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double value = c.from;
        (c.up ? StepUpByDecade : StepDownByDecade)(value, scrollBar_, text_);
        EXPECT_NEAR(value, c.to, 1e-12);
        EXPECT_EQ(text_->GetValue(), c.shown);
        EXPECT_EQ(scrollBar_->GetThumbPosition(), c.position);
        EXPECT_EQ(scrollBar_->GetThumbSize(), 20);
    }
}

// Zero has no decade. Stepping down must leave the value, the thumb and the text as they were,
// which the "untouched" text checks. Stepping up jumps to 0.1.
TEST_F(DecadeScrollTest, ZeroStepsUpToATenthAndStaysOnTheWayDown)
{
    SetPosition(33);
    text_->ChangeValue("untouched");
    double value = 0.0;
    StepDownByDecade(value, scrollBar_, text_);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(scrollBar_->GetThumbPosition(), 33);
    EXPECT_EQ(text_->GetValue(), "untouched");
    StepUpByDecade(value, scrollBar_, text_);
    EXPECT_EQ(value, 0.1);
    EXPECT_EQ(text_->GetValue(), "0.1");
    EXPECT_DOUBLE_EQ(ValueFromScroll(*scrollBar_, value), 0.1);
}

// NaN, both infinities and the smallest subnormal are covered. No text control is passed. The
// thumb must stay at 33 and every value must come back unchanged; the lambda tests NaN with isnan
// because NaN never equals itself.
TEST_F(DecadeScrollTest, ValuesWithoutADecadeAreLeftAlone)
{
    for (const double start : {std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 5e-324}) {
        SCOPED_TRACE(start);
        SetPosition(33);
        double up = start, down = start;
        StepUpByDecade(up, scrollBar_, nullptr);
        StepDownByDecade(down, scrollBar_, nullptr);
        SetScrollFromValue(*scrollBar_, start);
        EXPECT_EQ(scrollBar_->GetThumbPosition(), 33);
        const auto same
            = [start](double value) { return std::isnan(start) ? std::isnan(value) : value == start; };
        EXPECT_TRUE(same(up));
        EXPECT_TRUE(same(down));
        EXPECT_TRUE(same(ValueFromScroll(*scrollBar_, start)));
    }
}

// The scroll bar holds two significant digits, so 1.05 reads back as 1.0 and 1234 as 1200.
TEST_F(DecadeScrollTest, ScrollBarKeepsTwoSignificantDigitsOfTheValue)
{
    const struct {
        double value;
        int position;
        double readBack;
    } cases[] = {
        {1.5, 85, 1.5},
        {2.5, 75, 2.5},
        {9.9, 1, 9.9},
        {1.05, 90, 1.0},
        {10.0, 0, 10.0},
        {0.033, 67, 0.033},
        {-47.0, 53, -47.0},
        {1234.0, 88, 1200.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SetScrollFromValue(*scrollBar_, c.value);
        EXPECT_EQ(scrollBar_->GetThumbPosition(), c.position);
        EXPECT_NEAR(ValueFromScroll(*scrollBar_, c.value), c.readBack, 1e-12);
    }
    EXPECT_EQ(ValueFromScroll(*scrollBar_, 0.0), 0.0);
}

// SignOf gives 0 for -0.0 and for NaN, not just for +0.0.
TEST(DecadeScrollHelpers, SignAndHundredMinus)
{
    const struct {
        double value, sign;
    } signs[] = {
        {3.0, 1.0}, {-0.1, -1.0}, {0.0, 0.0}, {-0.0, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const auto& c : signs) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SignOf(c.value), c.sign);
    }
    EXPECT_EQ(HundredMinus(10), 90);
    EXPECT_EQ(HundredMinus(99), 1);
}

} // namespace
