/*
 * Checks the raster factories, the row table and the single block behind it, pixel and component
 * access, and the flip, transpose and plane-rounding helpers against exact byte layouts. Most
 * tests loop over AllRasterClasses. They build a raster with MakeRasterOf, fill it with
 * FillPattern and then compare bytes through GetRow, RowBytesOf and PixelBytes, so a change in a
 * class's row size or sample order shows up as a byte mismatch. Rows that do not exist are
 * expected to read as zero and to ignore writes rather than fault. The tests that free or reverse
 * rows depend on AddressSanitizer to catch a row that is freed twice or never freed.
 */
#include "raster/Raster2D.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Raster2DCases.h"
#include "raster/PixelCode.h"
#include "raster/UsageCount.h"

namespace {

// Returns true when count is 0, so an empty row or line counts as cleared.
bool AllZero(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Each class built at 5 x 3 must report its own depth and channel count and give three distinct,
// all-zero rows of RowBytesOf bytes. The inner loop compares each row with every earlier row, so
// two rows that share storage fail the test.
TEST(Raster2DFactory, MakesEveryClassWithZeroedRows)
{
    constexpr uint32_t Width = 5;
    constexpr uint32_t Height = 3;
    for (const auto& c : AllRasterClasses) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> raster = MakeRasterOf(c, Width, Height);
        ASSERT_TRUE(raster);
        EXPECT_EQ(raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(raster->GetChannels(), c.channels);
        EXPECT_EQ(raster->Rows, Height);
        EXPECT_EQ(raster->Size, Width);
        EXPECT_EQ(raster->UsageCount, 1); // 0 from the factory, 1 from the handle
        for (uint32_t y = 0; y < Height; ++y) {
            ASSERT_NE(raster->GetRow(y), nullptr);
            EXPECT_TRUE(AllZero(raster->GetRow(y), RowBytesOf(*raster)));
            for (uint32_t other = 0; other < y; ++other)
                EXPECT_NE(raster->GetRow(y), raster->GetRow(other));
        }
    }
}

// After each AllocRows, row y must sit exactly y times rowBytes past row 0, Block() must equal row
// 0 and RowStride() must equal the row size. For example, if rowBytes is 9, row 6 starts 54 bytes
// past row 0.
TEST(Raster2DRows, RowsLieInOneBlockAfterEveryResize)
{
    const struct {
        uint32_t width;
        uint32_t height;
    } sizes[] = {{5, 3}, {1, 1}, {9, 7}, {2, 11}};
    for (const auto& c : AllRasterClasses) {
        SCOPED_TRACE(c.name);
        // The raster starts at 4 x 4 so that the first resize already changes the size, and every
        // later resize runs on a table that was just reversed.
        Ref<Raster2DAbstract> raster = MakeRasterOf(c, 4, 4);
        ASSERT_TRUE(raster);
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
            raster->AllocRows(size.width, size.height);
            ASSERT_EQ(raster->Rows, size.height);
            const size_t rowBytes = RowBytesOf(*raster);
            for (uint32_t y = 0; y < size.height; ++y)
                EXPECT_EQ(raster->GetRow(y), raster->GetRow(0) + y * rowBytes);
            EXPECT_EQ(raster->Block(), raster->GetRow(0));
            EXPECT_EQ(raster->RowStride(), rowBytes);
            // The next resize frees the block, not the first row of the reversed table (run under
            // AddressSanitizer). Reversed, the table follows the block only with a single row.
            FlipVertical(raster.get());
            // Only the {1, 1} size expects a non-null Block() here; after the flip, the other
            // three sizes must report null.
            EXPECT_EQ(raster->Block() != nullptr, size.height == 1);
        }
    }
}

// The float classes leave the factory with Min 0 and Max 1, and the 64-bit one also starts with
// IntMax 0. The dynamic_casts confirm that each factory built the expected concrete class before
// its fields are read.
TEST(Raster2DFactory, FloatClassesStartWithTheUnitRange)
{
    Ref<Raster2DAbstract> grey32(MakeRaster2D(GreyFloatCode, 1, 1));
    Ref<Raster2DAbstract> grey64(MakeRaster2D(GreyDoubleCode, 1, 1));
    Ref<Raster2DAbstractRGB> rgb(MakeRaster2DRGB(RgbFloatCode, 1, 1));
    // The same RgbFloatCode gives the three-channel or four-channel float class, depending on
    // which factory is called.
    Ref<Raster2DAbstractRGBA> rgba(MakeRaster2DRGBA(RgbFloatCode, 1, 1));
    const auto* float32 = dynamic_cast<const Raster1D_32FltBit*>(grey32.get());
    const auto* float64 = dynamic_cast<const Raster1D_64FltBit*>(grey64.get());
    const auto* floatRGB = dynamic_cast<const Raster1D_32FltBitRGB*>(rgb.get());
    const auto* floatRGBA = dynamic_cast<const Raster1D_32FltBitRGBA*>(rgba.get());
    ASSERT_TRUE(float32 && float64 && floatRGB && floatRGBA);
    EXPECT_EQ(float32->Min, 0.0F);
    EXPECT_EQ(float32->Max, 1.0F);
    EXPECT_EQ(float64->Min, 0.0);
    EXPECT_EQ(float64->Max, 1.0);
    EXPECT_EQ(float64->IntMax, 0U);
    EXPECT_EQ(floatRGB->Min, 0.0F);
    EXPECT_EQ(floatRGB->Max, 1.0F);
    EXPECT_EQ(floatRGBA->Min, 0.0F);
    EXPECT_EQ(floatRGBA->Max, 1.0F);
}

// Every row must make the factory return null, whether for a code with no class in its family, a
// negative code, or a size whose byte count is over the cap. For example, "just over the cap" asks
// for 0x10000 x 0x8000 8-bit pixels, which is 2^31 bytes, and "too wide a row" asks for 0x10000000
// pixels of 8 bytes, which is also 2^31 bytes.
TEST(Raster2DFactory, RefusesCodesWithoutClassAndSizesOverTheCap)
{
    const struct {
        const char* name;
        RasterFamily family;
        int pixelCode;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        {"grey 64 is not 64-bit float", RasterFamily::Grey, GreyCode(0), 10, 10},
        {"grey past the table", RasterFamily::Grey, LargestGreyCode + 1, 1, 1},
        {"grey 3 bits", RasterFamily::Grey, GreyCode(3), 1, 1},
        {"negative code", RasterFamily::Grey, -1, 1, 1},
        {"colour past the table", RasterFamily::RGB, LargestColourCode + 1, 1, 1},
        {"colour 5-6-5 with alpha", RasterFamily::RGBA, Rgb565Code, 1, 1},
        {"colour grey code", RasterFamily::RGB, Grey8Code, 1, 1},
        {"too many rows", RasterFamily::Grey, Grey1Code, 1, 0xFFFFFFFF},
        {"too wide a row", RasterFamily::Grey, Grey64Code, 0x10000000, 1},
        {"too large in both", RasterFamily::RGBA, Rgb32Code, 0xFFFFFFFF, 0xFFFFFFFF},
        {"just over the cap", RasterFamily::Grey, Grey8Code, 0x10000, 0x8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This overload returns a raw pointer, so delete runs on every case. With the expected
        // null it does nothing, and if the factory wrongly succeeds it frees the raster.
        Raster2DAbstract* raster = MakeRasterOf(c.family, c.pixelCode, c.width, c.height);
        EXPECT_EQ(raster, nullptr);
        delete raster;
    }
}

// A zero width and a zero height both give a raster with no rows and a null RowData, so row 0 is
// out of range for GetRow and SelectRow. The 2 x 2 case then shows that RGB 5-6-5 is a real 16-bit
// class, while the RGBA form of the same code is refused above.
TEST(Raster2DFactory, ZeroSizeGivesAnEmptyRaster)
{
    const struct {
        uint32_t width;
        uint32_t height;
    } sizes[] = {{0, 10}, {10, 0}, {0, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, size.width, size.height));
        ASSERT_TRUE(raster);
        EXPECT_EQ(raster->Rows, 0U);
        EXPECT_EQ(raster->RowData, nullptr);
        EXPECT_EQ(raster->GetRow(0), nullptr);
        EXPECT_EQ(raster->SelectRow(0), nullptr);
    }
    Ref<Raster2DAbstractRGB> colour(MakeRaster2DRGB(Rgb565Code, 2, 2));
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->Rows, 2U);
    EXPECT_EQ(colour->GetBitsPerPixel(), 16);
}

// Each line factory must give the listed GetBitsPerPixel, which is negative for the float classes
// (-96 for float RGB, -128 for float RGBA), together with non-null Data.
TEST(Raster1DFactory, MakesEveryLineClass)
{
    const struct {
        const char* name;
        RasterFamily family;
        int pixelCode;
        int32_t bitsPerPixel;
    } cases[] = {
        {"64-bit float", RasterFamily::Grey, GreyDoubleCode, -64},
        {"32-bit float", RasterFamily::Grey, GreyFloatCode, -32},
        {"1-bit", RasterFamily::Grey, Grey1Code, 1},
        {"2-bit", RasterFamily::Grey, Grey2Code, 2},
        {"4-bit", RasterFamily::Grey, Grey4Code, 4},
        {"8-bit", RasterFamily::Grey, Grey8Code, 8},
        {"16-bit", RasterFamily::Grey, Grey16Code, 16},
        {"24-bit", RasterFamily::Grey, Grey24Code, 24},
        {"32-bit", RasterFamily::Grey, Grey32Code, 32},
        {"64-bit", RasterFamily::Grey, Grey64Code, 64},
        {"float RGB", RasterFamily::RGB, RgbFloatCode, -96},
        {"5-6-5", RasterFamily::RGB, Rgb565Code, 16},
        {"8-bit RGB", RasterFamily::RGB, Rgb8Code, 24},
        {"16-bit RGB", RasterFamily::RGB, Rgb16Code, 48},
        {"32-bit RGB", RasterFamily::RGB, Rgb32Code, 96},
        {"float RGBA", RasterFamily::RGBA, RgbFloatCode, -128},
        {"8-bit RGBA", RasterFamily::RGBA, Rgb8Code, 32},
        {"16-bit RGBA", RasterFamily::RGBA, Rgb16Code, 64},
        {"32-bit RGBA", RasterFamily::RGBA, Rgb32Code, 128},
    };
    constexpr uint32_t Pixels = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Raster1DAbstract* line = nullptr;
        switch (c.family) {
        case RasterFamily::Grey:
            line = MakeRaster1D(c.pixelCode, Pixels);
            break;
        case RasterFamily::RGB:
            line = MakeRaster1DRGB(c.pixelCode, Pixels);
            break;
        case RasterFamily::RGBA:
            line = MakeRaster1DRGBA(c.pixelCode, Pixels);
            break;
        }
        Ref<Raster1DAbstract> held(line);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(held->Size, Pixels);
        EXPECT_NE(held->Data, nullptr);
        // The dynamic_cast to the 2-D type must yield null, so a 1-D factory never hands back a
        // 2-D raster.
        EXPECT_EQ(dynamic_cast<Raster2DAbstract*>(line), nullptr);
    }
    // A zero-length line still exists but has no Data. Unknown codes and RGBA 5-6-5 give null, as
    // does 0x40000000 samples of 8 bytes each.
    Ref<Raster1DAbstract> empty(MakeRaster1D(Grey8Code, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Data, nullptr);
    EXPECT_EQ(MakeRaster1D(GreyCode(0), 1), nullptr);
    EXPECT_EQ(MakeRaster1DRGB(ColourCode(9), 1), nullptr);
    EXPECT_EQ(MakeRaster1DRGBA(Rgb565Code, 1), nullptr);
    EXPECT_EQ(MakeRaster1D(Grey64Code, 0x40000000), nullptr); // 8 GiB: over the cap
}

// Calling AllocRows with the current size keeps the same rows and their contents. Any other size
// gives fresh, zeroed rows, and a zero width empties the raster even though 5 rows were asked for.
TEST(Raster2DRows, SameSizeKeepsRowsNewSizeStartsFresh)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 4, 3));
    ASSERT_TRUE(raster);
    // Row comes first: (2, 3) is row 2, column 3, the last pixel of this 4 x 3 raster.
    raster->SetPixel(2, 3, 200);
    uint8_t* lastRow = raster->GetRow(2);

    raster->AllocRows(4, 3);
    EXPECT_EQ(raster->GetRow(2), lastRow);
    EXPECT_EQ(raster->GetPixel(2, 3), 200U);

    raster->AllocRows(6, 2);
    EXPECT_EQ(raster->Rows, 2U);
    EXPECT_EQ(raster->Size, 6U);
    for (uint32_t y = 0; y < 2; ++y)
        EXPECT_TRUE(AllZero(raster->GetRow(y), 6));
    EXPECT_EQ(raster->Data, raster->GetRow(1)); // the line shows the last row

    raster->AllocRows(0, 5);
    EXPECT_EQ(raster->Rows, 0U);
    EXPECT_EQ(raster->RowData, nullptr);
    EXPECT_EQ(raster->Data, nullptr);
}

// When the new size cannot be allocated, the raster is left with no rows rather than its old 8 x 8
// ones, so every accessor then treats row 0 as missing. Here 0x40000000 16-bit pixels come to 2^31
// bytes per row.
TEST(Raster2DRows, FailedResizeLeavesNoRows)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey16Code, 8, 8));
    ASSERT_TRUE(raster);
    raster->AllocRows(0x40000000, 4); // 2 GiB a row
    EXPECT_EQ(raster->Rows, 0U);
    EXPECT_EQ(raster->RowData, nullptr);
    EXPECT_EQ(raster->GetPixel(0, 0), 0U);
    raster->SetPixel(0, 0, 1); // ignored, touches nothing
    EXPECT_EQ(raster->SelectRow(0), nullptr);
}

// For row 2 of a 2-row raster, SelectRow returns null without moving Data off the row it was
// showing. Reads return 0, GetPixelRGB leaves the caller's pixel unchanged (R stays 1), and the
// writes alter neither row.
TEST(Raster2DRows, InvalidRowsReadZeroAndIgnoreWrites)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 3, 2));
    ASSERT_TRUE(raster);
    ASSERT_NE(raster->SelectRow(0), nullptr);
    uint8_t* shown = raster->Data;

    EXPECT_EQ(raster->SelectRow(2), nullptr);
    EXPECT_EQ(raster->Data, shown);
    EXPECT_EQ(raster->GetRow(2), nullptr);
    raster->SetPixel(2, 0, 9);
    raster->SetPixelD(2, 0, 9.0);
    EXPECT_EQ(raster->GetPixel(2, 0), 0U);
    EXPECT_EQ(raster->GetPixelD(2, 0), 0.0);
    PixelRGB pixel {1, 2, 3, 4};
    raster->GetPixelRGB(2, 0, &pixel);
    EXPECT_EQ(pixel.R, 1U);
    EXPECT_EQ(raster->Data, shown);
    EXPECT_TRUE(AllZero(raster->GetRow(0), 3));
    EXPECT_TRUE(AllZero(raster->GetRow(1), 3));
}

// SetPixel and SetPixelD write straight into the named row without going through SelectRow, so
// Data stays on row 0. The expected bytes for row 1 show samples stored low byte first: 0xBEEF at
// column 2 lands as EF BE at bytes 4 and 5. GetValue then reads column 2 of whichever row
// SelectRow picked.
TEST(Raster2DRows, PixelAccessReachesOneRowAndKeepsTheLine)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey16Code, 3, 3));
    ASSERT_TRUE(raster);
    ASSERT_NE(raster->SelectRow(0), nullptr);
    raster->SetPixel(1, 2, 0xBEEF);
    raster->SetPixelD(2, 0, 513.0);
    EXPECT_EQ(raster->Data, raster->GetRow(0));
    EXPECT_EQ(raster->GetPixel(1, 2), 0xBEEFU);
    EXPECT_EQ(raster->GetPixelD(2, 0), 513.0);
    const uint8_t row1[] = {0, 0, 0, 0, 0xEF, 0xBE};
    EXPECT_EQ(std::memcmp(raster->GetRow(1), row1, sizeof row1), 0);
    EXPECT_TRUE(AllZero(raster->GetRow(0), 6));

    ASSERT_NE(raster->SelectRow(1), nullptr);
    EXPECT_EQ(raster->GetValue(2), 0xBEEFU);
}

// Component calls index samples across a row, with channel c of pixel x at x times channels plus
// c, and take the row second. For 16-bit RGB, component 1 of row 1 is pixel 0's G, so 0x4321
// appears as 21 43 at bytes 2 and 3, and pixel 1's R of 0x1234 appears as 34 12 at bytes 6 and 7.
// For 8-bit RGBA, components 4 and 7 are pixel 1's R and alpha.
TEST(Raster2DRows, ColourPixelsAndComponents)
{
    Ref<Raster2DAbstractRGB> rgb(MakeRaster2DRGB(Rgb16Code, 2, 2));
    Ref<Raster2DAbstractRGBA> rgba(MakeRaster2DRGBA(Rgb8Code, 2, 2));
    ASSERT_TRUE(rgb && rgba);

    const PixelRGB colour {0x1234, 0x5678, 0x9ABC, 0};
    rgb->SetPixelRGB(1, 1, &colour);
    PixelRGB back;
    rgb->GetPixelRGB(1, 1, &back);
    EXPECT_EQ(back.R, colour.R);
    EXPECT_EQ(back.G, colour.G);
    EXPECT_EQ(back.B, colour.B);
    EXPECT_EQ(rgb->GetPixelComponent(3 * 1 + 2, 1), 0x9ABCU);
    rgb->SetPixelComponent(3 * 0 + 1, 1, 0x4321);
    const uint8_t row1Start[] = {0, 0, 0x21, 0x43, 0, 0, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(rgb->GetRow(1), row1Start, sizeof row1Start), 0);
    EXPECT_EQ(rgb->GetPixelComponent(0, 2), 0U);
    rgb->SetPixelComponent(0, 2, 7); // no such row: nothing

    rgba->SetPixelComponent(4 * 1 + 3, 0, 0x80);
    rgba->SetPixelComponent(4 * 1 + 0, 0, 0x11);
    const uint8_t rgbaRow0[] = {0, 0, 0, 0, 0x11, 0, 0, 0x80};
    EXPECT_EQ(std::memcmp(rgba->GetRow(0), rgbaRow0, sizeof rgbaRow0), 0);
    EXPECT_EQ(rgba->GetPixelComponent(4 * 1 + 3, 0), 0x80U);
    EXPECT_TRUE(AllZero(rgba->GetRow(1), 8));

    ASSERT_NE(rgba->SelectRow(1), nullptr);
    EXPECT_EQ(rgba->Data, rgba->GetRow(1));
}

// SetRowFrom copies a line into a row and GetRowTo copies a row out to a line. Row 2 does not
// exist and is skipped in both directions, which leaves the destination zeroed as the factory made
// it.
TEST(Raster2DRows, RowsConvertToAndFromLines)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 3, 2));
    Ref<Raster1DAbstract> source(MakeRaster1D(Grey8Code, 3));
    Ref<Raster1DAbstract> destination(MakeRaster1D(Grey8Code, 3));
    ASSERT_TRUE(raster && source && destination);
    const uint8_t values[] = {7, 8, 9};
    std::memcpy(source->Data, values, sizeof values);

    raster->SetRowFrom(1, source.get());
    raster->SetRowFrom(2, source.get()); // no such row: nothing
    EXPECT_EQ(std::memcmp(raster->GetRow(1), values, sizeof values), 0);
    EXPECT_TRUE(AllZero(raster->GetRow(0), 3));

    raster->GetRowTo(2, destination.get());
    EXPECT_TRUE(AllZero(destination->Data, 3));
    raster->GetRowTo(1, destination.get());
    EXPECT_EQ(std::memcmp(destination->Data, values, sizeof values), 0);
}

// After FillPattern, ZeroFill must clear every row of every class. Data must end on row 3, the
// last of the 4 rows.
TEST(Raster2DRows, ZeroFillClearsEveryRow)
{
    for (const auto& c : AllRasterClasses) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> raster = MakeRasterOf(c, 5, 4);
        ASSERT_TRUE(raster);
        FillPattern(*raster);
        raster->ZeroFill();
        for (uint32_t y = 0; y < raster->Rows; ++y)
            EXPECT_TRUE(AllZero(raster->GetRow(y), RowBytesOf(*raster)));
        EXPECT_EQ(raster->Data, raster->GetRow(3));
    }
}

// FreeData sets Size to zero as well as Rows, RowData and Data. The loop then destroys each class
// after a vertical flip while Data still points at one of the table's rows. The destructor must
// therefore release each row exactly once, even though the table is no longer in allocation order.
TEST(Raster2DRows, FreeDataAndDestructionFreeEachRowOnce)
{
    // Run under AddressSanitizer: a row freed twice or never fails the test.
    Ref<Raster2DAbstract> freed(MakeRaster2D(Grey32Code, 4, 5));
    ASSERT_TRUE(freed);
    ASSERT_NE(freed->SelectRow(2), nullptr);
    freed->FreeData();
    EXPECT_EQ(freed->Rows, 0U);
    EXPECT_EQ(freed->RowData, nullptr);
    EXPECT_EQ(freed->Data, nullptr);
    EXPECT_EQ(freed->Size, 0U);

    for (const auto& c : AllRasterClasses) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> raster = MakeRasterOf(c, 3, 5);
        ASSERT_TRUE(raster);
        ASSERT_NE(raster->SelectRow(2), nullptr); // the line shows a row the table owns
        FlipVertical(raster.get());
    }
}

// FlipVertical only reverses the row pointer table, so row y afterwards is the old row height-1-y,
// and a second flip restores the original order. Heights 1, 2, 5 and 6 cover a single row and both
// even and odd row counts. Both flips must also accept a null raster and an empty one without
// faulting.
TEST(Raster2DFlip, VerticalReversesTheRowPointers)
{
    for (const uint32_t height : {1U, 2U, 5U, 6U}) {
        SCOPED_TRACE(height);
        Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 3, height));
        ASSERT_TRUE(raster);
        const std::vector<uint8_t*> before(raster->RowData, raster->RowData + height);
        FlipVertical(raster.get());
        for (uint32_t y = 0; y < height; ++y)
            EXPECT_EQ(raster->GetRow(y), before[height - 1 - y]);
        FlipVertical(raster.get());
        EXPECT_EQ(std::vector<uint8_t*>(raster->RowData, raster->RowData + height), before);
    }
    FlipVertical(nullptr);
    Ref<Raster2DAbstract> empty(MakeRaster2D(Grey8Code, 0, 0));
    FlipVertical(empty.get());
    FlipHorizontal(empty.get());
}

// FlipHorizontal must move whole pixels for every class. Widths 1 to 13 include odd widths and,
// for 1-bit classes, rows whose last byte is only partly used.
TEST(Raster2DFlip, HorizontalMirrorsWholePixelsOfEveryClass)
{
    for (const auto& c : AllRasterClasses) {
        for (const uint32_t width : {1U, 2U, 3U, 8U, 9U, 13U}) {
            SCOPED_TRACE(testing::Message() << c.name << ", width " << width);
            Ref<Raster2DAbstract> raster = MakeRasterOf(c, width, 2);
            ASSERT_TRUE(raster);
            FillPattern(*raster);
            std::vector<std::vector<uint8_t>> before;
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    before.push_back(PixelBytes(*raster, y, x));
            FlipHorizontal(raster.get());
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    EXPECT_EQ(PixelBytes(*raster, y, x), before[y * width + width - 1 - x]) << "x " << x;
        }
    }
}

// A 16-bit RGB pixel is 6 bytes, so mirroring a 2-pixel row swaps the two 6-byte halves as units
// and keeps the byte order inside each sample.
TEST(Raster2DFlip, HorizontalOnSmallRows)
{
    Ref<Raster2DAbstract> grey(MakeRaster2D(Grey8Code, 3, 1));
    ASSERT_TRUE(grey);
    const uint8_t values[] = {1, 2, 3};
    std::memcpy(grey->GetRow(0), values, 3);
    FlipHorizontal(grey.get());
    const uint8_t mirrored[] = {3, 2, 1};
    EXPECT_EQ(std::memcmp(grey->GetRow(0), mirrored, 3), 0);

    Ref<Raster2DAbstractRGB> wide(MakeRaster2DRGB(Rgb16Code, 2, 1));
    ASSERT_TRUE(wide);
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::memcpy(wide->GetRow(0), pixels, sizeof pixels);
    FlipHorizontal(wide.get());
    const uint8_t swapped[] = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(wide->GetRow(0), swapped, sizeof swapped), 0);
}

// Transpose must return a new raster of the same class with width and height swapped, so a 7 x 4
// source gives a 4 x 7 result. Each result pixel at row x, column y must equal the source pixel at
// row y, column x.
TEST(Raster2DTranspose, MovesEveryPixelExactly)
{
    for (const auto& c : AllRasterClasses) {
        SCOPED_TRACE(c.name);
        constexpr uint32_t Width = 7;
        constexpr uint32_t Height = 4;
        Ref<Raster2DAbstract> source = MakeRasterOf(c, Width, Height);
        ASSERT_TRUE(source);
        FillPattern(*source);
        Ref<Raster2DAbstract> result(Transpose(source.get()));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(result->GetChannels(), c.channels);
        EXPECT_EQ(result->Size, Height);
        EXPECT_EQ(result->Rows, Width);
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x)
                EXPECT_EQ(PixelBytes(*result, x, y), PixelBytes(*source, y, x)) << x << ", " << y;
    }
}

// A 64-bit sample at column 1 of a 2 x 1 raster must arrive intact at row 1 of the 1 x 2 result. A
// 16-byte float RGBA pixel at row 1 must arrive at column 1 of row 0, which starts sizeof channels
// bytes into that row.
TEST(Raster2DTranspose, KeepsWideAndFractionalSamples)
{
    Ref<Raster2DAbstract> wide(MakeRaster2D(Grey64Code, 2, 1));
    ASSERT_TRUE(wide);
    const uint64_t sample = 0x0123456789ABCDEFULL;
    std::memcpy(wide->GetRow(0) + 8, &sample, sizeof sample);
    Ref<Raster2DAbstract> wideResult(Transpose(wide.get()));
    ASSERT_TRUE(wideResult);
    uint64_t moved = 0;
    std::memcpy(&moved, wideResult->GetRow(1), sizeof moved);
    EXPECT_EQ(moved, sample);

    Ref<Raster2DAbstractRGBA> fractional(MakeRaster2DRGBA(RgbFloatCode, 1, 2));
    ASSERT_TRUE(fractional);
    const float channels[] = {0.25F, 0.5F, 0.75F, 0.125F};
    std::memcpy(fractional->GetRow(1), channels, sizeof channels);
    Ref<Raster2DAbstract> fractionalResult(Transpose(fractional.get()));
    ASSERT_TRUE(fractionalResult);
    float back[4] = {};
    std::memcpy(back, fractionalResult->GetRow(0) + sizeof channels, sizeof back);
    EXPECT_EQ(std::memcmp(back, channels, sizeof back), 0);
}

// A source with no rows, or a null source, makes Transpose return null rather than an empty
// raster.
TEST(Raster2DTranspose, RefusesRastersWithoutPixels)
{
    Ref<Raster2DAbstract> empty(MakeRaster2D(Grey8Code, 0, 3));
    EXPECT_EQ(Transpose(empty.get()), nullptr);
    EXPECT_EQ(Transpose(nullptr), nullptr);
}

// Positive counts round up to 1, 2, 4, 8, 16, 24, 32 or 64, counts over 64 are left as given, and
// zero stays zero. Negative float depths become -32 if they are no larger than 32 in size and -64
// otherwise, even past -64, so -1000 gives -64.
TEST(Raster2DNormalizePlanes, RoundsUpToADepthWithClass)
{
    const struct {
        int bits;
        int expected;
    } cases[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 4},
        {4, 4},
        {5, 8},
        {8, 8},
        {9, 16},
        {12, 16},
        {17, 24},
        {25, 32},
        {32, 32},
        {33, 64},
        {64, 64},
        {65, 65},
        {200, 200},
        {-1, -32},
        {-8, -32},
        {-32, -32},
        {-33, -64},
        {-40, -64},
        {-64, -64},
        {-1000, -64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(NormalizePlanes(c.bits), c.expected);
    }
}

} // namespace
