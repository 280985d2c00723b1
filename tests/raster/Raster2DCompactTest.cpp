/*
 * Checks the compact raster factories, which keep every row of a raster in one block. It covers
 * which depths they accept and which sizes they refuse, and the fixed stride between rows. It also
 * covers keeping or replacing the block on reallocation and freeing it after a vertical flip.
 * Finally, flips and a transpose are compared pixel by pixel against the separate-row classes
 * built through Raster2DCases.h. Accepted rasters are held through Ref, while refused calls return
 * null.
 */
#include "raster/Raster2DCompact.h"

#include <vector>

#include <gtest/gtest.h>

#include "Raster2DCases.h"
#include "raster/UsageCount.h"

namespace {

TEST(Raster2DCompactFactory, MakesEveryClassWithRowsInOneBlock)
{
    const struct {
        const char* name;
        bool colour;
        int bits;
        int32_t bitsPerPixel;
        uint8_t channels;
    } cases[] = {
        {"1-bit", false, 1, 1, 1},
        {"2-bit", false, 2, 2, 1},
        {"4-bit", false, 4, 4, 1},
        {"8-bit", false, 8, 8, 1},
        {"16-bit", false, 16, 16, 1},
        {"24-bit", false, 24, 24, 1},
        {"32-bit", false, 32, 32, 1},
        {"8-bit RGB", true, 8, 24, 3},
        {"16-bit RGB", true, 16, 48, 3},
    };
    constexpr uint32_t Width = 5;
    constexpr uint32_t Height = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> raster(c.colour ? MakeRaster2DCompactRGB(c.bits, Width, Height)
                                              : MakeRaster2DCompact(c.bits, Width, Height));
        ASSERT_TRUE(raster);
        EXPECT_NE(dynamic_cast<Raster2DACompact*>(raster.get()), nullptr);
        EXPECT_EQ(raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(raster->GetChannels(), c.channels);
        EXPECT_EQ(raster->Rows, Height);
        EXPECT_EQ(raster->Size, Width);
        // The stride is whole bytes per row. Five 1-bit pixels take 1 byte and five 48-bit RGB
        // pixels take 30; each row starts one stride after the last and starts zeroed.
        const size_t stride = (Width * static_cast<size_t>(c.bitsPerPixel) + 7) / 8;
        for (uint32_t y = 0; y < Height; ++y) {
            EXPECT_EQ(raster->GetRow(y), raster->GetRow(0) + y * stride);
            for (size_t i = 0; i < stride; ++i)
                EXPECT_EQ(raster->GetRow(y)[i], 0);
        }
    }
}

TEST(Raster2DCompactFactory, RefusesOtherDepthsAndSizesOverTheCap)
{
    // Only the depths of the previous test are accepted. 0xFFFFFFFF rows, and a 65536 × 65536
    // block of 48-bit pixels (6 × 2^32 bytes), are over the size cap.
    const struct {
        const char* name;
        bool colour;
        int bits;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        {"64-bit grey", false, 64, 2, 2},
        {"12-bit grey", false, 12, 2, 2},
        {"32-bit channels", true, 32, 2, 2},
        {"4-bit channels", true, 4, 2, 2},
        {"too many rows", false, 8, 1, 0xFFFFFFFF},
        {"too large a block", true, 16, 0x10000, 0x10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Raster2DAbstract* raster = c.colour ? MakeRaster2DCompactRGB(c.bits, c.width, c.height)
                                            : MakeRaster2DCompact(c.bits, c.width, c.height);
        EXPECT_EQ(raster, nullptr);
        // Deleting frees any raster a call returns, and deleting null does nothing.
        delete raster;
    }
    // Zero width is accepted but allocates no block, so RowData and row 0 are null.
    Ref<Raster2DAbstract> empty(MakeRaster2DCompact(8, 0, 3));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->RowData, nullptr);
    EXPECT_EQ(empty->GetRow(0), nullptr);
}

TEST(Raster2DCompactRows, RowsAreWholeBytesApart)
{
    Ref<Raster2DAbstract> grey(MakeRaster2DCompact(8, 3, 2));
    ASSERT_TRUE(grey);
    // 8-bit rows of 3 pixels lie 3 bytes apart with no padding, so the block reads 1, 2, 3, 11,
    // 12, 13.
    EXPECT_EQ(grey->GetRow(1), grey->GetRow(0) + 3);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            grey->SetPixel(y, x, 10 * y + x + 1);
    const uint8_t block[] = {1, 2, 3, 11, 12, 13};
    EXPECT_TRUE(std::equal(block, block + 6, grey->GetRow(0)));

    Ref<Raster2DAbstract> bits(MakeRaster2DCompact(1, 10, 3));
    ASSERT_TRUE(bits);
    // Ten 1-bit pixels need 2 bytes per row. Pixel 9 is bit 6 of byte 1 (0x40) and does not spill
    // into row 1.
    EXPECT_EQ(bits->GetRow(1), bits->GetRow(0) + 2);
    bits->SetPixel(0, 9, 1);
    EXPECT_EQ(bits->GetRow(0)[1], 0x40);
    EXPECT_EQ(bits->GetRow(1)[0], 0);
    EXPECT_EQ(bits->GetPixel(1, 0), 0U);
}

TEST(Raster2DCompactRows, SameSizeKeepsTheBlockNewSizeStartsFresh)
{
    Ref<Raster2DAbstract> raster(MakeRaster2DCompact(16, 4, 3));
    ASSERT_TRUE(raster);
    raster->SetPixel(2, 3, 0xABCD);
    uint8_t* first = raster->GetRow(0);
    // The same width and height keep the block and its pixels.
    raster->AllocRows(4, 3);
    EXPECT_EQ(raster->GetRow(0), first);
    EXPECT_EQ(raster->GetPixel(2, 3), 0xABCDU);

    // A new shape gets a fresh zeroed block. Two 16-bit pixels are 4 bytes per row, so row 4
    // starts 16 bytes in.
    raster->AllocRows(2, 5);
    EXPECT_EQ(raster->Rows, 5U);
    EXPECT_EQ(raster->Size, 2U);
    EXPECT_EQ(raster->GetRow(4), raster->GetRow(0) + 4 * 4);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            EXPECT_EQ(raster->GetPixel(y, x), 0U);

    raster->FreeData();
    EXPECT_EQ(raster->RowData, nullptr);
    EXPECT_EQ(raster->Rows, 0U);
    EXPECT_EQ(raster->Data, nullptr);
    EXPECT_EQ(raster->Size, 2U); // the compact rows keep the width
}

TEST(Raster2DCompactRows, FlippedRastersFreeTheirBlock)
{
    // Run under AddressSanitizer: freeing the flipped table's first row instead of the block
    // fails here.
    Ref<Raster2DAbstract> destroyed(MakeRaster2DCompactRGB(8, 3, 4));
    ASSERT_TRUE(destroyed);
    uint8_t* blockStart = destroyed->GetRow(0);
    // FlipVertical reverses the row order, so the block's start becomes row 3 while row 0 points
    // mid-block.
    FlipVertical(destroyed.get());
    EXPECT_EQ(destroyed->GetRow(3), blockStart);
    ASSERT_NE(destroyed->SelectRow(1), nullptr);

    Ref<Raster2DAbstract> resized(MakeRaster2DCompact(4, 7, 3));
    ASSERT_TRUE(resized);
    FlipVertical(resized.get());
    // Reallocating a flipped raster must release the old block and build a 9 × 2 one.
    resized->AllocRows(9, 2);
    EXPECT_EQ(resized->Rows, 2U);
}

TEST(Raster2DCompactRows, GeometryMatchesTheSeparateRowClasses)
{
    const struct {
        const char* rasterClass;
        int bits;
        bool colour;
    } cases[] = {{"2-bit grey", 2, false}, {"24-bit grey", 24, false}, {"16-bit RGB", 16, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rasterClass);
        Ref<Raster2DAbstract> compact(
            c.colour ? MakeRaster2DCompactRGB(c.bits, 5, 3) : MakeRaster2DCompact(c.bits, 5, 3));
        Ref<Raster2DAbstract> separate = MakeRasterOf(RasterClassNamed(c.rasterClass), 5, 3);
        ASSERT_TRUE(compact && separate);
        // Both rasters get the same pattern, horizontal flip, vertical flip and transpose. The 5 ×
        // 3 rasters become 3 wide and 5 tall and are compared pixel by pixel.
        FillPattern(*compact);
        FillPattern(*separate);
        FlipHorizontal(compact.get());
        FlipHorizontal(separate.get());
        FlipVertical(compact.get());
        FlipVertical(separate.get());
        Ref<Raster2DAbstract> compactTurned(Transpose(compact.get()));
        Ref<Raster2DAbstract> separateTurned(Transpose(separate.get()));
        ASSERT_TRUE(compactTurned && separateTurned);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(PixelBytes(*compactTurned, y, x), PixelBytes(*separateTurned, y, x));
    }
}

} // namespace
