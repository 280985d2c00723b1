/*
 * Checks, through tables of cases and one short walk, the overflow-checked size arithmetic, the
 * rounding of a row's bits up to whole bytes, and the guard that ends pointer chains.
 */
#include "formats/internal/ReadGuard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(CheckedSize, ReportsOverflowAndNegativeValues)
{
    // Each size comes from chained operators. A wrapped product or sum, or a negative start, makes
    // it invalid, and later steps keep it invalid: 2^63 * 2 wraps, so the following * 0 + 1 must
    // not come out as a valid 1.
    const struct {
        const char* name;
        CheckedSize size;
        bool valid;
        uint64_t value;
    } cases[] = {
        {"small product", CheckedSize(3) * 5 + 1, true, 16},
        {"largest product", CheckedSize(uint64_t {1} << 32) * ((uint64_t {1} << 32) - 1), true,
            0xFFFFFFFF00000000u},
        {"product wraps", CheckedSize(uint64_t {1} << 32) * (uint64_t {1} << 32), false, 0},
        {"sum wraps", CheckedSize(std::numeric_limits<uint64_t>::max()) + 1, false, 0},
        {"negative", CheckedSize::FromSigned(-1) * 0, false, 0},
        {"invalid stays invalid", (CheckedSize(uint64_t {1} << 63) * 2) * 0 + 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.size.Valid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(c.size.Value(), c.value);
        }
    }
}

TEST(RowBytes, RoundsBitsUpToWholeBytes)
{
    // Bytes are the width times the size of the bit count, rounded up to whole bytes: 5 x 24 is
    // 120 bits, which is 15 bytes, and 7 x -4 is 28 bits, which is 4 bytes.
    const struct {
        int64_t width;
        int bits;
        uint64_t bytes;
    } cases[] = {
        {1, 1, 1},
        {8, 1, 1},
        {9, 1, 2},
        {3, 4, 2},
        {5, 24, 15},
        {2, -32, 8},
        {7, -4, 4},
        {0, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.bits);
        const CheckedSize bytes = RowBytes(c.width, c.bits);
        ASSERT_TRUE(bytes.Valid());
        EXPECT_EQ(bytes.Value(), c.bytes);
    }
    EXPECT_FALSE(RowBytes(-1, 8).Valid());
    EXPECT_FALSE(RowBytes(std::numeric_limits<int64_t>::max(), 128).Valid());
}

TEST(ChainGuard, RefusesRevisitsAndEndlessChains)
{
    ChainGuard loop;
    EXPECT_TRUE(loop.Visit(8));
    EXPECT_TRUE(loop.Visit(100));
    EXPECT_FALSE(loop.Visit(8));

    // A chain whose every link goes to a new place still ends at the limit.
    ChainGuard endless(1000);
    uint64_t links = 0;
    // The places 0, 12, 24 and so on never repeat, so only the limit of 1000 visits ends this
    // loop.
    for (uint64_t place = 0; endless.Visit(place); place += 12)
        ++links;
    EXPECT_EQ(links, 1000u);
}
