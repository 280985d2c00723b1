#include "formats/internal/PaletteRows.h"

#include <cstring>

#include "raster/PixelCode.h"

namespace {

constexpr uint32_t RgbaChannels = 4;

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
