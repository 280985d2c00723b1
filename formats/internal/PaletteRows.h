#pragma once

#include <climits>
#include <cstdint>

#include "raster/ImageFrame.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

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

// The rows of a frame as a writer of a format without palettes stores them, in the writer's
// conversion line (grey, RGB or RGBA of any integer depth): a palette frame's indexes become
// their colours (grey lines take their luminance), other rows convert through the line, and a
// line with a fourth channel is opaque (its largest sample) where the frame has no alpha.
class ColourRows {
public:
    ColourRows(const ImageFrame& frame, Raster1DAbstract& line);
    // False when the palette's colour line could not be made.
    bool Ready() const { return !palette_ || (colours_ && colours_->Data); }
    // Converts row y into the line and returns the line's samples.
    const uint8_t* Load(uint32_t y);

private:
    const ImageFrame& frame_;
    Raster1DAbstract& line_;
    bool palette_;
    bool addOpacity_;
    Ref<Raster1DAbstract> colours_; // the 8-bit RGB row of a palette frame
};
