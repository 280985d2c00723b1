/*
 * Tests the window-free helpers from Plotter.h: choice of axis label format by range width,
 * reading a series queue from either end, and ClipSegment. ClipSegment moves a segment's ends onto
 * a box or reports that the segment lies wholly to one side. Each test runs a table of cases under
 * SCOPED_TRACE.
 */
#include "app/Plotter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

namespace {

// Sign is ignored. Spans above 50000 use %.2g. Otherwise, 1000, 100 and 0.05 each belong to the
// band above them (%.0f, %.1f, %.2f), and anything below 0.05, zero included, uses %g.
TEST(AxisLabelFormat, PicksPrecisionByRangeWidth)
{
    const struct {
        double span;
        std::string format;
    } cases[] = {
        {100000, "%.2g"},
        {-100000, "%.2g"},
        {50000.5, "%.2g"},
        {50000, "%.0f"},
        {5000, "%.0f"},
        {1000, "%.0f"},
        {999.9, "%.1f"},
        {255, "%.1f"},
        {-255, "%.1f"},
        {100, "%.1f"},
        {99, "%.2f"},
        {1, "%.2f"},
        {0.05, "%.2f"},
        {0.0499, "%g"},
        {0.01, "%g"},
        {0, "%g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        EXPECT_EQ(AxisLabelFormat(c.span), c.format);
    }
}

// Non-negative indices count from the front and negative ones from the back, with -1 the last.
// Out-of-range indices and an empty queue give 0.
TEST(SerieValue, CountsFromEitherEnd)
{
    const std::deque<double> queue {10, 20, 30};
    const struct {
        int index;
        double value;
    } cases[] = {{0, 10}, {2, 30}, {-1, 30}, {-3, 10}, {3, 0}, {-4, 0}, {1000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(GetSerieValue(queue, c.index), c.value);
    }
    EXPECT_EQ(GetSerieValue({}, -1), 0.0);
    EXPECT_EQ(GetSerieValue({}, 0), 0.0);
}

// Two end points in the argument order ClipSegment takes.
struct Segment {
    double x1, y1, x2, y2;
};

// Ends compared without regard to their order.
void ExpectSameSegment(const Segment& got, const Segment& want)
{
    const bool same = std::fabs(got.x1 - want.x1) < 1e-9 && std::fabs(got.y1 - want.y1) < 1e-9
        && std::fabs(got.x2 - want.x2) < 1e-9 && std::fabs(got.y2 - want.y2) < 1e-9;
    const bool swapped = std::fabs(got.x1 - want.x2) < 1e-9 && std::fabs(got.y1 - want.y2) < 1e-9
        && std::fabs(got.x2 - want.x1) < 1e-9 && std::fabs(got.y2 - want.y1) < 1e-9;
    EXPECT_TRUE(same || swapped) << "got (" << got.x1 << ", " << got.y1 << ")-(" << got.x2 << ", " << got.y2
                                 << ")";
}

// The bounds read as left, right, top, bottom, with y growing downwards, and reversed pairs clip
// the same. Crossing the left edge, (0, 30) to (20, 50) has slope 1 and so meets x = 10 at y = 40.
// Two ends wholly left give Stop, while two wholly right, above or below give Skip. For
// near-vertical or near-horizontal crossings, the new end takes the mean of the two ends' rows or
// columns, such as (30 + 50) / 2 = 40.
TEST(SegmentClip, ClipsMovesAndRejects)
{
    const ClipBounds box {10, 110, 20, 70};
    const ClipBounds flipped {110, 10, 70, 20};
    const struct {
        const char* name;
        ClipBounds bounds;
        Segment in;
        ClipResult result;
        Segment out;
    } cases[] = {
        {"inside", box, {20, 30, 50, 60}, ClipResult::Draw, {20, 30, 50, 60}},
        {"inside, bounds given reversed", flipped, {20, 30, 50, 60}, ClipResult::Draw, {20, 30, 50, 60}},
        {"crosses left edge", box, {0, 30, 20, 50}, ClipResult::Draw, {10, 40, 20, 50}},
        {"crosses right edge", box, {100, 30, 120, 50}, ClipResult::Draw, {100, 30, 110, 40}},
        {"both left stops", box, {0, 30, 9, 50}, ClipResult::Stop, {}},
        {"both right skips", box, {111, 30, 200, 50}, ClipResult::Skip, {}},
        {"both below skips", box, {20, 80, 50, 90}, ClipResult::Skip, {}},
        {"both above skips", box, {20, 0, 50, 10}, ClipResult::Skip, {}},
        {"crosses bottom", box, {20, 60, 40, 80}, ClipResult::Draw, {20, 60, 30, 70}},
        {"crosses top", box, {20, 10, 40, 30}, ClipResult::Draw, {30, 20, 40, 30}},
        {"vertical through both", box, {50, 0, 50, 100}, ClipResult::Draw, {50, 20, 50, 70}},
        {"diagonal through corner region", box, {0, 0, 120, 120}, ClipResult::Draw, {20, 20, 70, 70}},
        {"near-vertical crossing left takes the mean row", box, {10 - 1e-11, 30, 10, 50}, ClipResult::Draw,
            {10, 40, 10, 50}},
        {"near-horizontal crossing bottom takes the mean column", box, {20, 70 + 1e-11, 40, 70},
            ClipResult::Draw, {30, 70, 40, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Segment s = c.in;
        const ClipResult result = ClipSegment(s.x1, s.y1, s.x2, s.y2, c.bounds);
        ASSERT_EQ(result, c.result);
        if (result == ClipResult::Draw)
            ExpectSameSegment(s, c.out);
    }
}

// Ends lying exactly on the edges count as inside and stay where they are.
TEST(SegmentClip, EndsOnBoundsAreInside)
{
    double x1 = 10, y1 = 20, x2 = 110, y2 = 70;
    EXPECT_EQ(ClipSegment(x1, y1, x2, y2, {10, 110, 20, 70}), ClipResult::Draw);
    ExpectSameSegment({x1, y1, x2, y2}, {10, 20, 110, 70});
}

} // namespace
