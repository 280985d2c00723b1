/*
 * Tests ByteSink, which writes bytes into a picture of fixed row size and flows from the end of
 * one row into the next. It counts its position by row and column and refuses writes once the
 * picture is full. Runs, copies and skips that overrun the end write what fits and then report
 * failure. A second constructor asks a callback for each row's storage in order, and a null answer
 * drops that row's bytes while still counting them.
 */
#include "formats/internal/ByteSink.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr size_t RowBytes = 4;
constexpr size_t Rows = 3;

// Builds an expected buffer from a braced list of bytes.
std::vector<uint8_t> Image(std::initializer_list<uint8_t> bytes)
{
    return std::vector<uint8_t>(bytes);
}

} // namespace

TEST(ByteSink, WritesRunsAndCopiesAcrossRows)
{
    std::vector<uint8_t> pixels(RowBytes * Rows);
    ByteSink sink(pixels, RowBytes);
    const uint8_t literal[] = {1, 2, 3};
    const uint8_t pixel[] = {7, 8};
    // The run covers bytes 0 and 1, and the copy fills 2 and 3 before going on into row 1. That
    // leaves the sink at row 1, column 1.
    EXPECT_TRUE(sink.PutRun(9, 2));
    EXPECT_TRUE(sink.PutBytes(literal));
    EXPECT_EQ(sink.Row(), 1u);
    EXPECT_EQ(sink.Column(), 1u);
    // Two repeats of the 2-byte unit fill bytes 5 to 8, crossing into row 2.
    EXPECT_TRUE(sink.PutRun(pixel, 2));
    EXPECT_TRUE(sink.Put(5));
    // 10 of the 12 bytes are written, so 2 are left.
    EXPECT_EQ(sink.Left(), 2u);
    EXPECT_EQ(pixels, Image({9, 9, 1, 2, 3, 7, 8, 7, 8, 5, 0, 0}));
}

// Each write starts 2 bytes in, where 10 bytes remain, and asks for more. It must fill those 10,
// report failure and leave the sink full.
TEST(ByteSink, StopsRunsAtTheImageEnd)
{
    const uint8_t pixel[] = {1, 2, 3};
    const struct {
        const char* name;
        bool (*write)(ByteSink&, std::span<const uint8_t>);
        std::vector<uint8_t> expected;
    } cases[] = {
        {"byte run", [](ByteSink& s, std::span<const uint8_t>) { return s.PutRun(6, 1000); },
            Image({0, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6})},
        {"huge byte run", [](ByteSink& s, std::span<const uint8_t>) { return s.PutRun(6, SIZE_MAX); },
            Image({0, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6})},
        {"unit run whose size wraps",
            [](ByteSink& s, std::span<const uint8_t> p) { return s.PutRun(p, SIZE_MAX / 2); },
            Image({0, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1})},
        {"copy",
            [](ByteSink& s, std::span<const uint8_t> p) {
                return s.PutBytes(p) && s.PutBytes(p) && s.PutBytes(p) && s.PutBytes(p);
            },
            Image({0, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1})},
        {"skip", [](ByteSink& s, std::span<const uint8_t>) { return s.Skip(11); },
            Image({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels(RowBytes * Rows);
        ByteSink sink(pixels, RowBytes);
        // The skip leaves the first two bytes at 0, as every expected buffer shows.
        sink.Skip(2);
        EXPECT_FALSE(c.write(sink, std::span<const uint8_t>(pixel)));
        EXPECT_TRUE(sink.Full());
        EXPECT_FALSE(sink.Put(99));
        EXPECT_EQ(pixels, c.expected);
    }
}

// EndRow moves to the start of the next row and leaves the skipped bytes untouched. It fails when
// no row follows.
TEST(ByteSink, EndRowLeavesTheRestOfTheRow)
{
    std::vector<uint8_t> pixels(RowBytes * Rows);
    ByteSink sink(pixels, RowBytes);
    sink.Put(1);
    EXPECT_TRUE(sink.EndRow());
    EXPECT_TRUE(sink.EndRow());
    sink.PutRun(2, 2);
    EXPECT_FALSE(sink.EndRow());
    EXPECT_TRUE(sink.Full());
    EXPECT_EQ(pixels, Image({1, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0}));
}

// The callback is asked once for each row, in order. Row r lands at buffer row Rows - 1 - r, and
// row 1, which gets null, consumes values 5 to 8 without storing them.
TEST(ByteSink, RowProviderPlacesAndDropsRows)
{
    // Bottom-up storage, with the middle row dropped.
    std::vector<uint8_t> pixels(RowBytes * Rows);
    std::vector<size_t> asked;
    ByteSink sink(RowBytes, Rows, [&](size_t row) -> uint8_t* {
        asked.push_back(row);
        return row == 1 ? nullptr : pixels.data() + (Rows - 1 - row) * RowBytes;
    });
    // The loop ends when the 13th Put finds the sink full.
    for (uint8_t value = 1; sink.Put(value); ++value) { }
    EXPECT_EQ(pixels, Image({9, 10, 11, 12, 0, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(asked, (std::vector<size_t> {0, 1, 2}));
}

// A picture of zero bytes is full from the start. So is one whose row size times row count
// overflows size_t, rather than it wrapping to a small size.
TEST(ByteSink, EmptyImageTakesNothing)
{
    std::vector<uint8_t> none;
    ByteSink sink(none, 0);
    EXPECT_TRUE(sink.Full());
    EXPECT_FALSE(sink.Put(1));
    EXPECT_FALSE(sink.EndRow());
    ByteSink wraps(SIZE_MAX, 2, [](size_t) -> uint8_t* { return nullptr; });
    EXPECT_TRUE(wraps.Full());
}
