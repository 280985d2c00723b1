#include "formats/internal/PaletteRows.h"

#include <climits>
#include <cstring>

#include "raster/PixelCode.h"

namespace {

constexpr uint32_t RgbChannels = 3;
constexpr uint32_t RgbaChannels = 4;

// Row y of a palette frame as 8-bit red, green and blue bytes, 3 x width of them.
void PaletteColourRow(const ImageFrame& frame, uint32_t y, uint8_t* rgb)
{
    for (uint32_t x = 0; x < frame.Raster->Size; ++x) {
        const uint32_t packed = frame.GetPixelRGB(y, x);
        for (uint32_t c = 0; c < RgbChannels; ++c)
            rgb[RgbChannels * x + c] = static_cast<uint8_t>(packed >> (CHAR_BIT * c));
    }
}

} // namespace

ColourRows::ColourRows(const ImageFrame& frame, Raster1DAbstract& line)
    : frame_(frame)
    , line_(line)
    , palette_(frame.GetKind() == ImageFrame::KindPalette)
    , addOpacity_(line.GetChannels() == RgbaChannels && line.GetBitsPerPixel() > 0
          && (palette_ || frame.Raster->GetChannels() != RgbaChannels))
{
    if (palette_)
        colours_.reset(MakeRaster1DRGB(Rgb8Code, frame.Raster->Size));
}

const uint8_t* ColourRows::Load(uint32_t y)
{
    if (palette_) {
        PaletteColourRow(frame_, y, colours_->Data);
        line_.SetLine(colours_.get());
    } else {
        line_.SetLine(frame_.Raster->SelectRow(y));
    }
    if (addOpacity_) {
        // Integer alpha of all one bits: the largest sample of any channel width.
        const size_t pixelBytes = static_cast<size_t>(line_.GetBitsPerPixel()) / CHAR_BIT;
        const size_t alphaBytes = pixelBytes / RgbaChannels;
        for (size_t x = 0; x < line_.Size; ++x)
            std::memset(line_.Data + pixelBytes * x + pixelBytes - alphaBytes, 0xFF, alphaBytes);
    }
    return line_.Data;
}
