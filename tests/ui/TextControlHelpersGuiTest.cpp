/*
 * Tests ReadDoubleFromText and FormatNumberG. ReadDoubleFromText returns a finite number only when
 * the whole text parses; leading spaces are allowed but trailing ones are not. For anything else
 * it returns NaN and turns the control red. FormatNumberG must write exactly what printf's "%g"
 * writes in the C locale.
 */
#include "ui/TextControlHelpers.h"

#include <gtest/gtest.h>
#include <wx/colour.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

#include "support/GuiTest.h"

namespace {

// Counts Refresh calls, so the test can tell when the background colour actually changed.
class RefreshCountingText : public wxTextCtrl {
public:
    using wxTextCtrl::wxTextCtrl;
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override
    {
        ++refreshes;
        wxTextCtrl::Refresh(eraseBackground, rect);
    }
    int refreshes = 0;
};

TEST(ReadDoubleFromText, NumbersComeBackAndAnythingElseTurnsTheControlRed)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const wxColour red(255, 0, 0);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "settings");
    auto* control = new RefreshCountingText(frame, wxID_ANY);
    const wxColour normal = control->GetBackgroundColour();
    // One control through the whole table: the refreshes count colour changes only.
    const struct {
        const char* text;
        double value;
        // Expected refreshes for each row. "12a" turns the control red (1), "3.5" turns it back
        // (1), and " 220" leaves it normal (0).
        int refreshes;
    } cases[] = {
        {"12a", NaN, 1},
        {"3.5", 3.5, 1},
        {" 220", 220.0, 0},
        {"-0.25", -0.25, 0},
        {"1e3", 1000.0, 0},
        {"", NaN, 1},
        {"inf", NaN, 0},
        {"-infinity", NaN, 0},
        {"nan", NaN, 0},
        {"1e999", NaN, 0},
        {"2,5", NaN, 0},
        {"5 ", NaN, 0},
        {"abc", NaN, 0},
        {"255", 255.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // ChangeValue sets the text without sending a text-changed event.
        control->ChangeValue(c.text);
        const int before = control->refreshes;
        const double value = ReadDoubleFromText(control);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(value));
            EXPECT_EQ(control->GetBackgroundColour(), red);
        } else {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(control->GetBackgroundColour(), normal);
        }
        EXPECT_EQ(control->refreshes - before, c.refreshes);
    }
    // A null control gives 0.0, not NaN.
    EXPECT_EQ(ReadDoubleFromText(nullptr), 0.0);
    frame->Destroy();
    guitest::RunPendingEvents();
}

// The C library's "%g" in the "C" locale is the reference.
TEST(FormatNumberG, WritesWhatPrintfGWritesInTheCLocale)
{
    // The reference output depends on the C locale; in another locale snprintf could write a
    // decimal comma.
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (const double value :
        {0.0, 0.1, 0.99, 10.0, -2.6, 1e-5, 123456.0, 1234567.0, 1.0 / 3.0, -1e300, 5e-324, 220.0}) {
        char expected[64];
        // 64 bytes is far more than any "%g" output of a double needs.
        std::snprintf(expected, sizeof expected, "%g", value);
        EXPECT_EQ(FormatNumberG(value), wxString(expected));
    }
}

} // namespace
