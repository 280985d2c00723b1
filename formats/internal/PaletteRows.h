#pragma once

#include <climits>
#include <cstdint>

#include "raster/ImageFrame.h"
#include "raster/Raster2D.h"

// Row y of a frame whose pixels are palette indexes (GetKind() == KindPalette), as 8-bit red,
// green and blue bytes, 3 x width of them: what a writer of a format without palettes stores.
inline void PaletteColourRow(const ImageFrame& frame, uint32_t y, uint8_t* rgb)
{
    constexpr uint32_t RgbChannels = 3;
    for (uint32_t x = 0; x < frame.Raster->Size; ++x) {
        const uint32_t packed = frame.GetPixelRGB(y, x);
        for (uint32_t c = 0; c < RgbChannels; ++c)
            rgb[RgbChannels * x + c] = static_cast<uint8_t>(packed >> (CHAR_BIT * c));
    }
}
