/*
 * Checks the Point holder family through the Point interface. The base Point discards every Set
 * and reads 0; DoublePoint starts at 0 and returns exactly what was set, sign of zero, subnormals,
 * infinities and NaN included. ByteWrapPoint writes through to a byte it is bound to, storing the
 * low byte of the truncated value, and reads that byte live; unbound, it ignores Set and reads 0.
 */
#include "raster/Point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(ValueHolders, BasePointKeepsNothing)
{
    Point point;
    for (const double value : {1.5, -7.0, NaN, Inf}) {
        SCOPED_TRACE(value);
        point.Set(value);
        EXPECT_EQ(point.Get(), 0.0);
    }
}

TEST(ValueHolders, DoublePointStartsAtZeroAndHoldsEveryValueUnchanged)
{
    DoublePoint holder;
    EXPECT_EQ(holder.Get(), 0.0);
    Point& point = holder;
    for (const double value : {3.25, -0.0, 1e-310, -Inf, Inf, std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(value);
        point.Set(value);
        EXPECT_EQ(point.Get(), value);
        EXPECT_EQ(std::signbit(point.Get()), std::signbit(value));
    }
    point.Set(NaN);
    EXPECT_TRUE(std::isnan(point.Get()));
}

TEST(ValueHolders, ByteWrapPointStoresTheLowByteOfTheTruncatedValue)
{
    const struct {
        double value;
        uint8_t stored;
    } cases[] = {
        {0.0, 0},
        {219.99, 219},
        {255.9, 255},
        {256.0, 0},
        {300.0, 44},
        {511.0, 255},
        {0.99, 0},
        {-3.0, 0},
        {-0.5, 0},
        {-1e300, 0},
        {NaN, 0},
        {-Inf, 0},
        {Inf, 0},
        {1e300, 0},
        {2147483647.9, 255},
        {2147483648.0, 0},
        {4294967296.0 + 7.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The byte starts at 123 so a Set that wrote nothing would fail every case, the 0 cases
        // included.
        uint8_t byte = 123;
        ByteWrapPoint holder(&byte);
        Point& point = holder;
        point.Set(c.value);
        EXPECT_EQ(byte, c.stored);
        EXPECT_EQ(point.Get(), static_cast<double>(c.stored));
    }
}

TEST(ValueHolders, ByteWrapPointReadsTheBoundByteAsItChanges)
{
    uint8_t byte = 220;
    const ByteWrapPoint point(&byte);
    EXPECT_EQ(point.Get(), 220.0);
    byte = 7;
    EXPECT_EQ(point.Get(), 7.0);
}

TEST(ValueHolders, UnboundByteWrapPointIgnoresSetAndGivesZero)
{
    ByteWrapPoint point;
    point.Set(42.0);
    EXPECT_EQ(point.Get(), 0.0);
}

} // namespace
