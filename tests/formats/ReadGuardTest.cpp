#include "formats/internal/ReadGuard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(CheckedSize, ReportsOverflowAndNegativeValues)
{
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

TEST(RasterSizeOk, RefusesSizesOutsideTheCap)
{
    const struct {
        const char* name;
        int64_t width, height;
        int bits;
        bool ok;
    } cases[] = {
        {"one pixel", 1, 1, 1, true},
        {"largest square of pixels", 16384, 16384, 32, true},
        {"one row more than the pixel cap", 16384, 16385, 1, false},
        {"byte cap reached exactly", 8192, 8192, 128, true},
        {"byte cap passed", 8192, 8193, 128, false},
        {"float depth", 100, 100, -128, true},
        {"zero width", 0, 10, 8, false},
        {"negative height", 10, -10, 8, false},
        {"no depth", 10, 10, 0, false},
        {"depth too large", 10, 10, 129, false},
        {"negative depth too large", 10, 10, -129, false},
        {"smallest int depth", 10, 10, std::numeric_limits<int>::min(), false},
        {"32-bit wrap of 65535 squared at 128 bits", 65535, 65535, 128, false},
        {"huge sides whose product wraps 64 bits", int64_t {1} << 40, int64_t {1} << 40, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RasterSizeOk(c.width, c.height, c.bits), c.ok);
    }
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
    for (uint64_t place = 0; endless.Visit(place); place += 12)
        ++links;
    EXPECT_EQ(links, 1000u);
}

TEST(RowsHeld, CountsTheRowsDataOfThatSizeReaches)
{
    const struct {
        const char* name;
        uint64_t bytes, rowBytes;
        uint32_t rows, held;
    } cases[] = {
        {"no data", 0, 3, 190000000, 0},
        {"whole rows", 12, 4, 10, 3},
        {"a partly filled last row counts", 13, 4, 10, 4},
        {"a sliver of a huge row does not", 100, uint64_t {1} << 26, 7, 0},
        {"never more than the image", 1000, 4, 10, 10},
        {"unknown size holds every row", UINT64_MAX, 4, 10, 10},
        {"empty rows", 0, 0, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowsHeld(c.bytes, c.rowBytes, c.rows), c.held);
    }
    EXPECT_EQ(MostDecodedBytes(27, DeflateMaxExpansion), 27u * 1032u);
    EXPECT_EQ(MostDecodedBytes(UINT64_MAX / 2, ByteRunMaxExpansion), UINT64_MAX);
}
