#include "ui/DecadeScroll.h"

#include <cmath>

#include "ui/TextControlHelpers.h"

namespace {

constexpr int ThumbSize = 20;
constexpr int PageSize = 5;
// Position 90 (mantissa 1.0) must be reachable with a 20-position thumb: the range is 90 + 20.
constexpr int ScrollRange = 110;
constexpr int FullDecadeTenths = 100; // ten times the mantissa: 10 .. 99 within a decade
constexpr int LowestTenths = 10;
constexpr int HighestTenths = 99;
constexpr double DecadeNudge = 1e-9; // keeps exact powers of ten in the decade intended
constexpr double TenthsNudge = 1e-9; // absorbs the rounding of the power of ten

// Values without a decade: zero, subnormals, infinities and NaN.
bool HasDecade(double value)
{
    return std::isnormal(value);
}

int DecadeExponent(double value, double nudge)
{
    return static_cast<int>(std::floor(std::log10(std::fabs(value)) + nudge));
}

double PowerOfTen(int exponent)
{
    return std::pow(10.0, exponent);
}

// Ten times the mantissa of the value in the decade `exponent`, truncated.
int TenthsOfDecade(double value, int exponent)
{
    return static_cast<int>(std::trunc(10.0 * std::fabs(value) / PowerOfTen(exponent) + TenthsNudge));
}

void SetPosition(wxScrollBar& scrollBar, int tenths)
{
    scrollBar.SetScrollbar(HundredMinus(tenths), ThumbSize, ScrollRange, PageSize, true);
}

void ShowValue(wxTextCtrl* text, double value)
{
    if (text)
        text->SetValue(FormatNumberG(value));
}

} // namespace

double SignOf(double value)
{
    return value > 0.0 ? 1.0 : value < 0.0 ? -1.0 : 0.0;
}

int HundredMinus(int n)
{
    return FullDecadeTenths - n;
}

void StepUpByDecade(double& value, wxScrollBar* scrollBar, wxTextCtrl* text)
{
    constexpr double FirstStep = 0.1;
    if (value == 0.0) {
        value = FirstStep;
        if (scrollBar)
            SetScrollFromValue(*scrollBar, value);
        ShowValue(text, value);
        return;
    }
    if (!HasDecade(value))
        return;
    const int exponent = DecadeExponent(value, DecadeNudge);
    const int tenths = TenthsOfDecade(value, exponent) + 1;
    value += SignOf(value) * 0.1 * PowerOfTen(exponent);
    if (scrollBar)
        SetPosition(*scrollBar, tenths > HighestTenths ? LowestTenths : tenths);
    ShowValue(text, value);
}

void StepDownByDecade(double& value, wxScrollBar* scrollBar, wxTextCtrl* text)
{
    if (!HasDecade(value))
        return;
    const int exponent = DecadeExponent(value, -DecadeNudge);
    const int tenths = TenthsOfDecade(value, exponent) - 1;
    value -= SignOf(value) * 0.1 * PowerOfTen(exponent);
    ShowValue(text, value);
    if (scrollBar)
        SetPosition(*scrollBar, tenths < LowestTenths ? HighestTenths : tenths);
}

void SetScrollFromValue(wxScrollBar& scrollBar, double value)
{
    if (!HasDecade(value))
        return;
    SetPosition(scrollBar, TenthsOfDecade(value, DecadeExponent(value, -DecadeNudge)));
}

double ValueFromScroll(const wxScrollBar& scrollBar, double value)
{
    if (!HasDecade(value))
        return value;
    const int exponent = DecadeExponent(value, -DecadeNudge);
    return SignOf(value) * PowerOfTen(exponent - 1) * HundredMinus(scrollBar.GetThumbPosition());
}
