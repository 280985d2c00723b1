/*
 * Checks the linear map between a source and a target range, and the conversion of chart
 * coordinates to whole pixels. Table-driven cases map a value forward and back again. A zero-width
 * range collapses every result to that range's start. ToPixel truncates toward zero, clamps to
 * ±PixelLimit and refuses NaN.
 */
#include "app/Plotter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(LinearMap, MapsAndMapsBack)
{
    // Each case gives the map as source start, source end, target start, target end. For example,
    // "inverted source" puts 0 halfway between 1.05 and -1.05, so it lands halfway between 399 and
    // 1, at 200.
    const struct {
        const char* name;
        LinearMap map;
        double value;
        double mapped;
    } cases[] = {
        {"ascending", {0, 10, 100, 200}, 5, 150},
        {"start", {0, 10, 100, 200}, 0, 100},
        {"beyond end", {0, 10, 100, 200}, 20, 300},
        {"inverted target", {-1, 1, 300, 10}, -1, 300},
        {"inverted source", {1.05, -1.05, 399, 1}, 0, 200},
        {"negative values", {-100, 0, 40, 370}, -50, 205},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.map.Map(c.value), c.mapped);
        EXPECT_DOUBLE_EQ(c.map.MapBack(c.mapped), c.value);
    }
}

TEST(LinearMap, RefusesZeroRanges)
{
    // With source 3 to 3 the map has no slope, so every input, even a huge or infinite one, gives
    // the target start 7.
    const LinearMap noSource {3, 3, 7, 9};
    for (double value : {3.0, 4.0, -1e300, Inf}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(noSource.Map(value), 7.0);
    }
    const LinearMap noTarget {3, 5, 7, 7};
    for (double value : {7.0, 8.0, -Inf}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(noTarget.MapBack(value), 3.0);
    }
    // A zero target range still maps forward: 4 lies inside 3..5, but every target point is 7.
    EXPECT_DOUBLE_EQ(noTarget.Map(4), 7.0);
}

// Truncation toward zero gives -2 for -2.9 and 0 for -0.5, not -1; huge and infinite values stop
// at ±PixelLimit, as does PixelLimit + 10.
TEST(ChartPixel, TruncatesTowardZeroAndClamps)
{
    const struct {
        double value;
        int pixel;
    } cases[] = {
        {0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {1e300, PixelLimit},
        {-1e300, -PixelLimit},
        {Inf, PixelLimit},
        {-Inf, -PixelLimit},
        {PixelLimit + 10.0, PixelLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(ToPixel(c.value).has_value());
        EXPECT_EQ(*ToPixel(c.value), c.pixel);
    }
    // NaN has no pixel, so ToPixel gives an empty optional instead of a number.
    EXPECT_FALSE(ToPixel(NaN).has_value());
}

} // namespace
