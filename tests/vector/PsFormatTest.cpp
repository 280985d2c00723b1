/*
 * Checks PsAppendFormat and PsAppend against the C library's snprintf. Each numeric case is
 * formatted both ways in the C locale and must match byte for byte. Non-finite values must come
 * out as zero, and a decimal-comma locale must still give a dot. Formatted passes a single
 * argument through PsAppendFormat so that every case compares plain std::strings.
 */
#include "vector/PsFormat.h"

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string Formatted(const char* format, const PsFormatArg& arg)
{
    String out;
    PsAppendFormat(out, format, {arg});
    // An empty String becomes an empty std::string directly instead of going through the String
    // conversion.
    return out.IsEmpty() ? std::string() : std::string(out);
}

struct NumberCase {
    const char* format;
    double value;
};

// Rounding ties, signs, widths and the "%g" switch to exponents, as the program writes them.
constexpr NumberCase NumberCases[] = {
    {"%2.2f", 3.14159},
    {"%2.2f", -0.005},
    {"%2.2f", 0.375},
    {"%2.2f", 1e9},
    {"%2.1f", 0.75},
    {"%2.1f", 0.25},
    {"%2.1f", 0.05f},
    {"%2.1f", 0.0499f},
    {"%2.3f", 2.0 / 3},
    {"%0.2g", 0.5},
    {"%0.2g", 255 / 256.0},
    {"%0.2g", 1 / 256.0},
    {"%0.2g", 0.0},
    {"%g", 360.005},
    {"%g", 1e-5},
    {"%g", 1234567.0},
    {"%.2f", 26.6},
    {"%8.3f|", -2.5},
    {"%-8.1f|", 2.5},
    {"%08.2f", -3.5},
};

} // namespace

TEST(PsFormat, WritesNumbersAsTheCLocalePrintfDoes)
{
    for (const NumberCase& c : NumberCases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.value);
        char expected[64];
        // The reference text comes from snprintf in the process's current locale, which is the C
        // locale here because the comma-locale test restores the previous one.
        std::snprintf(expected, sizeof expected, c.format, c.value);
        EXPECT_EQ(Formatted(c.format, c.value), expected);
    }
    const struct {
        const char* format;
        long long value;
    } integers[]
        = {{"%d", -53}, {"%u", 7}, {"%.2X", 10}, {"%.2X", 300}, {"%5d|", 42}, {"%-5d|", 42}, {"%03d", -4}};
    for (const auto& c : integers) {
        SCOPED_TRACE(c.format);
        char expected[64];
        // %d, %u and %X read an int-sized argument, so the reference call narrows the value, while
        // the writer receives the long long itself.
        std::snprintf(expected, sizeof expected, c.format, static_cast<int>(c.value));
        EXPECT_EQ(Formatted(c.format, c.value), expected);
    }
}

TEST(PsFormat, WritesTextPercentsAndSeveralArguments)
{
    String out("x");
    // The text is appended after the existing "x", and "%%" produces one literal percent sign.
    PsAppend(out, "%s %%!%d %2.2f %s", "abc", 3, 0.5f, String("def"));
    EXPECT_STREQ(out, "xabc %!3 0.50 def");
}

TEST(PsFormat, NeverWritesNanOrInf)
{
    for (const double value : {std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // NaN and both infinities are written as a zero in the requested format, for example
        // "0.00" for "%2.2f".
        EXPECT_EQ(Formatted("%2.2f", value), "0.00");
        EXPECT_EQ(Formatted("%0.2g", value), "0");
        EXPECT_EQ(Formatted("%d", value), "0");
    }
    EXPECT_FALSE(AllFinite({1.0, std::numeric_limits<double>::quiet_NaN()}));
    EXPECT_TRUE(AllFinite({1.0, -1e30}));
}

// Under a locale with a decimal comma printf writes "0,50"; PostScript needs the dot.
TEST(PsFormat, WritesADotUnderACommaLocale)
{
    // The name is copied because the pointer setlocale returns can be overwritten by the next
    // call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    bool switched = false;
    for (const char* name : {"cs_CZ.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "cs_CZ", "de_DE"})
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    if (!switched)
        GTEST_SKIP()
            << "no locale with a decimal comma is installed; the C-locale comparison covers the writer";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%2.2f", 0.5);
    const std::string written
        = Formatted("%2.2f", 0.5) + " " + Formatted("%0.2g", 0.25) + " " + Formatted("%g", 1.5);
    // The previous locale is restored before checking, so the rest of the test program runs in it.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_STREQ(printed, "0,50"); // the locale is in force
    EXPECT_EQ(written, "0.50 0.25 1.5");
}
