#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

// Every two-dimensional raster class, by the factory and pixel code that make it, with the depth
// and channel count it must report.
enum class RasterFamily { Grey, RGB, RGBA };

struct RasterClassCase {
    const char* name;
    RasterFamily family;
    int pixelCode;
    int32_t bitsPerPixel;
    uint8_t channels;
};

inline constexpr RasterClassCase AllRasterClasses[] = {
    {"1-bit grey", RasterFamily::Grey, Grey1Code, 1, 1},
    {"2-bit grey", RasterFamily::Grey, Grey2Code, 2, 1},
    {"4-bit grey", RasterFamily::Grey, Grey4Code, 4, 1},
    {"8-bit grey", RasterFamily::Grey, Grey8Code, 8, 1},
    {"16-bit grey", RasterFamily::Grey, Grey16Code, 16, 1},
    {"24-bit grey", RasterFamily::Grey, Grey24Code, 24, 1},
    {"32-bit grey", RasterFamily::Grey, Grey32Code, 32, 1},
    {"64-bit grey", RasterFamily::Grey, Grey64Code, 64, 1},
    {"32-bit float grey", RasterFamily::Grey, GreyFloatCode, -32, 1},
    {"64-bit float grey", RasterFamily::Grey, GreyDoubleCode, -64, 1},
    {"5-6-5 colour", RasterFamily::RGB, Rgb565Code, 16, 3},
    {"8-bit RGB", RasterFamily::RGB, Rgb8Code, 24, 3},
    {"16-bit RGB", RasterFamily::RGB, Rgb16Code, 48, 3},
    {"32-bit RGB", RasterFamily::RGB, Rgb32Code, 96, 3},
    {"float RGB", RasterFamily::RGB, RgbFloatCode, -96, 3},
    {"8-bit RGBA", RasterFamily::RGBA, Rgb8Code, 32, 4},
    {"16-bit RGBA", RasterFamily::RGBA, Rgb16Code, 64, 4},
    {"32-bit RGBA", RasterFamily::RGBA, Rgb32Code, 128, 4},
    {"float RGBA", RasterFamily::RGBA, RgbFloatCode, -128, 4},
};

inline const RasterClassCase& RasterClassNamed(std::string_view name)
{
    for (const auto& c : AllRasterClasses)
        if (name == c.name)
            return c;
    std::abort(); // a test names a class the table does not have
}

inline Raster2DAbstract* MakeRasterOf(RasterFamily family, int pixelCode, uint32_t width, uint32_t height)
{
    switch (family) {
    case RasterFamily::Grey:
        return MakeRaster2D(pixelCode, width, height);
    case RasterFamily::RGB:
        return MakeRaster2DRGB(pixelCode, width, height);
    case RasterFamily::RGBA:
        return MakeRaster2DRGBA(pixelCode, width, height);
    }
    return nullptr;
}

inline Ref<Raster2DAbstract> MakeRasterOf(const RasterClassCase& c, uint32_t width, uint32_t height)
{
    return Ref<Raster2DAbstract>(MakeRasterOf(c.family, c.pixelCode, width, height));
}

inline uint32_t DepthOf(const RasterClassCase& c)
{
    return static_cast<uint32_t>(c.bitsPerPixel < 0 ? -c.bitsPerPixel : c.bitsPerPixel);
}

inline size_t RowBytesOf(const Raster2DAbstract& raster)
{
    const int32_t bits = raster.GetBitsPerPixel();
    return (static_cast<size_t>(raster.Size) * static_cast<size_t>(bits < 0 ? -bits : bits) + 7) / 8;
}

// Fills every row with bytes that differ from row to row and byte to byte. Packed depths get
// whole pixels through SetPixel so the unused bits past the last pixel stay 0.
inline void FillPattern(Raster2DAbstract& raster)
{
    const int32_t bits = raster.GetBitsPerPixel();
    const uint32_t depth = static_cast<uint32_t>(bits < 0 ? -bits : bits);
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        if (depth % 8 == 0) {
            uint8_t* row = raster.GetRow(y);
            for (size_t i = 0; i < RowBytesOf(raster); ++i)
                row[i] = static_cast<uint8_t>(y * 37 + i * 11 + 5);
        } else {
            for (uint32_t x = 0; x < raster.Size; ++x)
                raster.SetPixel(y, x, (y * 5 + x * 3 + 1) & ((1U << depth) - 1));
        }
    }
}

// The bytes of pixel x of row y: whole-byte pixels as stored; packed pixels as their value.
inline std::vector<uint8_t> PixelBytes(const Raster2DAbstract& raster, uint32_t y, uint32_t x)
{
    const int32_t bits = raster.GetBitsPerPixel();
    const uint32_t depth = static_cast<uint32_t>(bits < 0 ? -bits : bits);
    if (depth % 8 != 0)
        return {static_cast<uint8_t>(raster.GetPixel(y, x))};
    const size_t pixelBytes = depth / 8;
    const uint8_t* start = raster.GetRow(y) + x * pixelBytes;
    return {start, start + pixelBytes};
}
