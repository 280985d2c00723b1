/*
 * Tests the bit-plane model: single-bit helpers, the choice of context planes, expansion of a
 * prediction table under a context mask, edge-line coding and per-plane prediction. The prediction
 * path runs ComputePlaneContexts, then BuildPlanePrediction for a mask and a packed table, then
 * ExpandPredictionTable into one entry per context; ApplyPlanePrediction turns a plane into
 * residual bits and DecodePlanePrediction reverses it from the same stack. Planes are 1-bit
 * rasters, made from text pictures by PlaneFrom and shown again with Picture, so a test can
 * compare a whole plane as strings.
 */
#include "formats/internal/Qzg.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "raster/PixelCode.h"

namespace {

Ref<Raster2DAbstract> Plane(uint32_t width, uint32_t height)
{
    // Size is the width and Rows the height, and pixels are addressed row first, as SetPixel(y,
    // x).
    Ref<Raster2DAbstract> plane(MakeRaster2D(Grey1Code, width, height));
    EXPECT_TRUE(plane && plane->RowData);
    return plane;
}

// A plane from a text picture, one string per row, '1' for a set pixel.
Ref<Raster2DAbstract> PlaneFrom(const std::vector<std::string>& rows)
{
    // The width comes from the first row, so every row has to be at least that long and the
    // picture must not be empty.
    Ref<Raster2DAbstract> plane
        = Plane(static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size()));
    for (uint32_t y = 0; y < rows.size(); ++y)
        for (uint32_t x = 0; x < rows[y].size(); ++x)
            plane->SetPixel(y, x, rows[y][x] == '1');
    return plane;
}

std::vector<std::string> Picture(const Raster2DAbstract& plane)
{
    std::vector<std::string> rows(plane.Rows);
    for (uint32_t y = 0; y < plane.Rows; ++y)
        for (uint32_t x = 0; x < plane.Size; ++x)
            rows[y] += plane.GetPixel(y, x) ? '1' : '0';
    return rows;
}

Ref<Raster2DAbstract> CopyOf(const Raster2DAbstract& plane)
{
    // The copy is made pixel by pixel, so changes to one plane never show in the other.
    Ref<Raster2DAbstract> copy = Plane(plane.Size, plane.Rows);
    for (uint32_t y = 0; y < plane.Rows; ++y)
        for (uint32_t x = 0; x < plane.Size; ++x)
            copy->SetPixel(y, x, plane.GetPixel(y, x));
    return copy;
}

} // namespace

TEST(QzgPlaneModel, BitsAreNumberedFromTheLeastSignificantBitOfEachByte)
{
    std::vector<uint8_t> bytes = {0x00, 0x00};
    // Bit 9 is bit 1 of byte 1, giving 0x02; bit 16 is past the two bytes, so the set is dropped
    // and TestBit reads false there.
    SetBit(bytes, 0, true);
    SetBit(bytes, 9, true);
    SetBit(bytes, 16, true); // outside: ignored
    EXPECT_EQ(bytes, (std::vector<uint8_t> {0x01, 0x02}));
    EXPECT_TRUE(TestBit(bytes, 9));
    EXPECT_FALSE(TestBit(bytes, 8));
    EXPECT_FALSE(TestBit(bytes, 100));
    SetBit(bytes, 9, false);
    EXPECT_EQ(bytes[1], 0);
}

TEST(QzgPlaneModel, ContextPlanesStopAtTheDepth)
{
    const struct {
        int plane;
        int depth;
        std::array<uint8_t, 3> expected;
    } cases[] = {
        {0, 1, {QzgNoPlane, QzgNoPlane, QzgNoPlane}},
        {0, 8, {1, 2, 3}},
        {5, 8, {6, 7, QzgNoPlane}},
        {6, 8, {7, QzgNoPlane, QzgNoPlane}},
        {60, 64, {61, 62, 63}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "plane " << c.plane << " of " << c.depth);
        // The context planes are the next three planes up, and any index at or beyond the depth
        // becomes QzgNoPlane: plane 5 of 8 gives 6, 7 and none.
        EXPECT_EQ(PickContextPlanes(c.plane, c.depth), c.expected);
    }
}

TEST(QzgPlaneModel, ExpandedTableIgnoresMaskedContextBits)
{
    // Mask 195 leaves out bits 0, 1, 6 and 7; bits 2-5 and 8-10 close up into index bits 0-6.
    std::vector<uint8_t> table(16);
    SetBit(table, (1 << 0) | (1 << 6), true); // context bits 2 and 10
    const auto expanded = ExpandPredictionTable(table, QzgMaskNear);
    // Context bit 2 is compact index bit 0 and bit 10 is index bit 6; masked bits 0 and 7 do not
    // change the entry, but bit 8 is kept as index bit 4, which is clear in the table.
    EXPECT_EQ(expanded[(1 << 2) | (1 << 10)], 1);
    EXPECT_EQ(expanded[(1 << 2) | (1 << 10) | (1 << 0) | (1 << 7)], 1);
    EXPECT_EQ(expanded[1 << 2], 0);
    EXPECT_EQ(expanded[(1 << 2) | (1 << 10) | (1 << 8)], 0);

    // Everything masked: one entry for every context.
    const auto single = ExpandPredictionTable(std::vector<uint8_t> {1}, QzgContextMask);
    EXPECT_EQ(std::count(single.begin(), single.end(), 1), static_cast<long>(QzgContexts));
}

TEST(QzgPlaneModel, EdgeLinesPredictFromTheMajorityAfterEachValue)
{
    const struct {
        const char* name;
        std::vector<std::string> picture;
        QzgEdge edge;
        uint8_t flags;
        uint32_t misses;
        std::vector<std::string> residual;
    } cases[] = {
        // 1 follows 1 three times, 0 follows 1 once: flag bit 1 set; nothing follows 0: bit 0 clear.
        {"row of ones", {"11110", "11111"}, QzgEdge::Row0, 0b10, 1, {"10001", "11111"}},
        {"column alternating", {"10", "01", "10", "01"}, QzgEdge::Column0, 0b01, 0, {"10", "01", "00", "01"}},
        {"all zero row", {"0000", "1111"}, QzgEdge::Row0, 0b00, 0, {"0000", "1111"}},
        {"one pixel", {"1"}, QzgEdge::Column0, 0b00, 0, {"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> plane = PlaneFrom(c.picture);
        // Starting at 0xFF shows that both flag bits are written, not just set.
        uint8_t flags = 0xFF;
        EXPECT_EQ(EncodeEdgeLine(*plane, c.edge, flags), c.misses);
        EXPECT_EQ(flags, c.flags);
        // The first pixel of the line stays as it is; every later one becomes its XOR with the
        // majority value that followed its predecessor, so "11110" becomes "10001", and the rest
        // of the plane is untouched.
        EXPECT_EQ(Picture(*plane), c.residual);
        // Decoding uses the same flags and restores the original picture.
        DecodeEdgeLine(*plane, c.edge, flags);
        EXPECT_EQ(Picture(*plane), c.picture);
    }
}

// Planes whose pixels follow one neighbour in the context are predicted without a miss; the
// same plane against an unrelated neighbourhood is not.
TEST(QzgPlaneModel, EachContextNeighbourPredictsAPlaneThatCopiesIt)
{
    constexpr uint32_t Width = 23;
    constexpr uint32_t Height = 17;
    std::mt19937 random(7);
    const auto noise = [&] {
        Ref<Raster2DAbstract> plane = Plane(Width, Height);
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x)
                plane->SetPixel(y, x, random() & 1U);
        return plane;
    };
    using Source = std::function<uint32_t(const QzgPlaneStack&, uint32_t x, uint32_t y)>;
    const struct {
        const char* name;
        Source value; // pixel (x, y) of plane 0 for x >= 1, y >= 1
        bool fixedMaskKeeps; // the neighbour is one of the three the fixed mask 255 keeps
    } cases[] = {
        {"plane 1 at (x, y)",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) { return s[1]->GetPixel(y, x); }, false},
        {"plane 1 at (x-1, y)",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) { return s[1]->GetPixel(y, x - 1); }, false},
        {"plane 1 at (x, y-1)",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) { return s[1]->GetPixel(y - 1, x); }, false},
        {"plane 1 at (x-1, y-1)",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) { return s[1]->GetPixel(y - 1, x - 1); },
            false},
        {"plane 2 at (x, y)",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) { return s[2]->GetPixel(y, x); }, false},
        {"plane 3 at (x, y)",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) { return s[3]->GetPixel(y, x); }, false},
        {"plane 0 at (x, y-1)",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) { return s[0]->GetPixel(y - 1, x); }, true},
        {"plane 0 at (x-1, y)",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) { return s[0]->GetPixel(y, x - 1); }, true},
        {"plane 0 at (x, y-2), row 0 for y = 1, xor (x, y-1)",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) {
                return s[0]->GetPixel(y >= 2 ? y - 2 : 0, x) ^ s[0]->GetPixel(y - 1, x);
            },
            false},
        {"plane 0 at (x-1, y-2) xor (x, y-1)",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) {
                return s[0]->GetPixel(y >= 2 ? y - 2 : 0, x - 1) ^ s[0]->GetPixel(y - 1, x);
            },
            false},
        {"plane 0 at (x-1, y-1) inverted",
            [](const QzgPlaneStack& s, uint32_t x, uint32_t y) { return 1 - s[0]->GetPixel(y - 1, x - 1); },
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Four noise planes, with plane 0 then rewritten from the chosen neighbour for x, y >= 1;
        // its first row and column stay noise.
        QzgPlaneStack stack = {noise(), noise(), noise(), noise()};
        for (uint32_t y = 1; y < Height; ++y)
            for (uint32_t x = 1; x < Width; ++x)
                stack[0]->SetPixel(y, x, c.value(stack, x, y));
        const Ref<Raster2DAbstract> original = CopyOf(*stack[0]);

        QzgPlaneContexts contexts;
        ComputePlaneContexts(stack, 0, contexts);
        uint16_t mask = 0;
        Buffer<uint8_t> table;
        // Searching for the mask must find a table with no misses, because one neighbour alone
        // decides each pixel.
        EXPECT_EQ(BuildPlanePrediction(contexts, true, mask, table), 0U);
        const auto expanded = ExpandPredictionTable(table, mask);
        Ref<Raster2DAbstract> residual = CopyOf(*stack[0]);
        ApplyPlanePrediction(contexts, *residual, expanded);
        // Outside the first row and column every residual bit must be 0.
        for (uint32_t y = 1; y < Height; ++y)
            for (uint32_t x = 1; x < Width; ++x)
                ASSERT_EQ(residual->GetPixel(y, x), 0U) << x << "," << y;
        DecodePlanePrediction(stack, 0, *residual, expanded);
        EXPECT_EQ(Picture(*residual), Picture(*original));

        // With the fixed mask 255 only plane 0's neighbours at (x, y-1), (x-1, y) and
        // (x-1, y-1) stay; a plane copying a dropped neighbour is then mispredicted.
        uint16_t fixedMask = QzgMaskAll;
        Buffer<uint8_t> fixedTable;
        // With search off the mask passed in is kept as it is and the table has one byte.
        const uint32_t fixedMisses = BuildPlanePrediction(contexts, false, fixedMask, fixedTable);
        EXPECT_EQ(fixedMask, QzgMaskAll);
        EXPECT_EQ(fixedTable.size(), 1U); // 2^3 bits
        if (c.fixedMaskKeeps)
            EXPECT_EQ(fixedMisses, 0U);
        else
            EXPECT_GT(fixedMisses, 0U);
    }
}

TEST(QzgPlaneModel, SearchedMaskLeavesOutEveryBitOfAConstantPlane)
{
    // A single all-zero plane: no context bit helps, so the search leaves every one out and the
    // table is one zero byte.
    QzgPlaneStack stack = {Plane(9, 9)};
    QzgPlaneContexts contexts;
    ComputePlaneContexts(stack, 0, contexts);
    uint16_t mask = 0;
    Buffer<uint8_t> table;
    EXPECT_EQ(BuildPlanePrediction(contexts, true, mask, table), 0U);
    EXPECT_EQ(mask, QzgContextMask);
    EXPECT_EQ(table, Buffer<uint8_t> {0});
}
