/*
 * Checks the settings window's two text parsers on their own: ParseThreshold takes an optional
 * sign and decimal digits within 0 to 255, and ParseFrameRate takes finite positive numbers.
 */
#include "app/VideoSetting.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(VideoSettingParse, ThresholdIsASignedDecimalWithinAByte)
{
    // A lone sign or empty text parses as 0 and leading zeros are allowed, while spaces,
    // fractions, a second sign and overflowing digits are refused.
    const struct {
        const char* text;
        std::optional<int> expected;
    } cases[] = {
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"-0", 0},
        {"0", 0},
        {"12", 12},
        {"+12", 12},
        {"255", 255},
        {"0255", 255},
        {"256", std::nullopt},
        {"300", std::nullopt},
        {"-5", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.5", std::nullopt},
        {"+-1", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"\xd9\xa1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseThreshold(wxString::FromUTF8(c.text)), c.expected);
    }
}

TEST(VideoSettingParse, FrameRateIsAFinitePositiveNumber)
{
    // Exponents are accepted, but commas, trailing units and values that overflow to infinity are
    // refused.
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"30", 30.0},
        {"29.97", 29.97},
        {"0.5", 0.5},
        {"1e2", 100.0},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"25fps", std::nullopt},
        {"29,97", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseFrameRate(c.text), c.expected);
    }
}

} // namespace
