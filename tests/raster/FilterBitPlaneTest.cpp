// Bit-plane transfers between two-dimensional rasters and 1-bit rasters.

#include "raster/ImageFilters.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Raster2DCases.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Joins each row's RowBytesOf bytes, so that whole rasters can be compared byte for byte.
std::vector<uint8_t> AllRowBytes(const Raster2DAbstract& raster)
{
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        const uint8_t* row = raster.GetRow(y);
        bytes.insert(bytes.end(), row, row + RowBytesOf(raster));
    }
    return bytes;
}

// Every row byte gets `fill`; for packed depths this sets all the pixels in the byte, so 0xFF
// makes every 1-bit pixel 1.
Ref<Raster2DAbstract> Grey(int pixelCode, uint32_t width, uint32_t height, uint8_t fill)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(pixelCode, width, height));
    for (uint32_t y = 0; y < height; ++y)
        std::memset(raster->GetRow(y), fill, RowBytesOf(*raster));
    return raster;
}

// Each refused case must leave the destination's 0x5A bytes exactly as they were.
TEST(ExtractBitPlane2D, RefusesMismatchedRastersAndPlanes)
{
    const struct {
        const char* name;
        int destinationCode;
        uint32_t destinationWidth;
        int sourceCode;
        uint32_t sourceWidth;
        uint32_t sourceRows;
        int plane;
    } cases[] = {
        {"8-bit destination", Grey8Code, 100, Grey8Code, 100, 4, 0},
        {"widths 100 and 101", Grey1Code, 100, Grey8Code, 101, 4, 0},
        {"plane 8 of an 8-bit source", Grey1Code, 100, Grey8Code, 100, 4, 8},
        {"negative plane", Grey1Code, 100, Grey8Code, 100, 4, -1},
        {"float source", Grey1Code, 100, GreyFloatCode, 100, 4, 0},
        {"source without rows", Grey1Code, 100, Grey8Code, 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> destination = Grey(c.destinationCode, c.destinationWidth, 4, 0x5A);
        Ref<Raster2DAbstract> source(MakeRaster2D(c.sourceCode, c.sourceWidth, c.sourceRows));
        // A source with no rows has nothing to fill.
        if (c.sourceRows > 0)
            for (uint32_t y = 0; y < c.sourceRows; ++y)
                std::memset(source->GetRow(y), 0xFF, RowBytesOf(*source));
        const std::vector<uint8_t> before = AllRowBytes(*destination);
        ExtractBitPlane2D(destination.get(), source.get(), c.plane);
        EXPECT_EQ(AllRowBytes(*destination), before);
    }
}

TEST(ExtractBitPlane2D, FillsTheRowsBothRastersHave)
{
    constexpr uint32_t Width = 11;
    constexpr int Plane = 7;
    Ref<Raster2DAbstract> source(MakeRaster2D(Grey8Code, Width, 5));
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            source->SetPixel(y, x, (x + y) % 3 == 0 ? 0x80 : 0x7F);
    // The destination has 3 rows and the source 5, so only rows 0 to 2 are compared.
    Ref<Raster2DAbstract> destination = Grey(Grey1Code, Width, 3, 0x00);

    ExtractBitPlane2D(destination.get(), source.get(), Plane);

    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            SCOPED_TRACE("row " + std::to_string(y) + " pixel " + std::to_string(x));
            EXPECT_EQ(destination->GetPixel(y, x), (x + y) % 3 == 0 ? 1U : 0U);
        }
    // After the call, Data still matches the address of row 0.
    EXPECT_EQ(source->Data, source->GetRow(0));
}

TEST(InsertBitPlane2D, SetsOnePlaneAndKeepsTheOthers)
{
    const struct {
        const char* name;
        int plane;
        uint32_t sourceWidth;
        int sourceCode;
        uint8_t expected;
    } cases[] = {
        {"plane 0", 0, 9, Grey1Code, 0xFF},
        {"plane 256 is plane 0", 256, 9, Grey1Code, 0xFF},
        {"plane 8 of an 8-bit destination", 8, 9, Grey1Code, 0xFE},
        {"narrower source", 0, 8, Grey1Code, 0xFE},
        {"8-bit source", 0, 9, Grey8Code, 0xFE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> destination = Grey(Grey8Code, 9, 3, 0xFE);
        Ref<Raster2DAbstract> source = Grey(c.sourceCode, c.sourceWidth, 3, 0xFF);
        InsertBitPlane2D(c.plane, destination.get(), source.get());
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 9; ++x)
                ASSERT_EQ(destination->GetPixel(y, x), c.expected) << "row " << y << " pixel " << x;
    }
}

TEST(InsertBitPlane2D, TouchesOnlyTheRowsBothHaveAndEndsOnRowZero)
{
    Ref<Raster2DAbstract> destination = Grey(Grey8Code, 9, 4, 0x00);
    Ref<Raster2DAbstract> source = Grey(Grey1Code, 9, 2, 0xFF);
    InsertBitPlane2D(3, destination.get(), source.get());
    for (uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(destination->GetPixel(y, 8), y < 2 ? 0x08U : 0U) << "row " << y;
    EXPECT_EQ(destination->Data, destination->GetRow(0));
}

TEST(InsertBitPlane2D, RefusesFloatDestinations)
{
    Ref<Raster2DAbstract> destination(MakeRaster2D(GreyFloatCode, 9, 2));
    Ref<Raster2DAbstract> source = Grey(Grey1Code, 9, 2, 0xFF);
    InsertBitPlane2D(0, destination.get(), source.get());
    // A float destination is refused, so its newly made rows are compared with zero bytes.
    EXPECT_EQ(AllRowBytes(*destination), std::vector<uint8_t>(RowBytesOf(*destination) * 2, 0));
}

// Every plane out and back in again rebuilds the raster exactly: the plane-by-plane coding of
// image files rests on this.
TEST(BitPlaneTransfers, RoundTripEveryPlane)
{
    constexpr uint32_t Width = 13;
    constexpr uint32_t Height = 6;
    for (const char* name : {"1-bit grey", "2-bit grey", "4-bit grey", "8-bit grey", "16-bit grey",
             "24-bit grey", "32-bit grey", "64-bit grey", "8-bit RGB", "8-bit RGBA"}) {
        SCOPED_TRACE(name);
        const RasterClassCase& c = RasterClassNamed(name);
        Ref<Raster2DAbstract> original = MakeRasterOf(c, Width, Height);
        FillPattern(*original);
        Ref<Raster2DAbstract> rebuilt = MakeRasterOf(c, Width, Height);
        Ref<Raster2DAbstract> plane(MakeRaster2D(Grey1Code, Width, Height));
        // Each plane below bitsPerPixel is extracted into the 1-bit raster and then inserted into
        // `rebuilt`. After the last plane every bit of every sample has been copied.
        for (int p = 0; p < c.bitsPerPixel; ++p) {
            ExtractBitPlane2D(plane.get(), original.get(), p);
            InsertBitPlane2D(p, rebuilt.get(), plane.get());
        }
        EXPECT_EQ(AllRowBytes(*rebuilt), AllRowBytes(*original));
    }
}

} // namespace
