/*
 * Fills a writer's conversion line with one frame row per Load call. A palette frame's row is
 * first expanded into an 8-bit RGB row, which the line then converts. Other frames convert
 * straight from the raster's row. Without a line, the raster row itself is returned.
 */
#include "formats/internal/PaletteRows.h"

#include <climits>

#include "formats/internal/FormatConstants.h"
#include "raster/PixelCode.h"

namespace {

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

ColourRows::ColourRows(const ImageFrame& frame, Raster1DAbstract* line)
    : frame_(frame)
    , line_(line)
    , palette_(frame.GetKind() == ImageFrame::KindPalette)
{
    // Only a palette frame with a line needs the RGB row; Ready() reports whether it was made.
    if (palette_ && line_)
        colours_.reset(MakeRaster1DRGB(Rgb8Code, frame.Raster->Size));
}

const uint8_t* ColourRows::Load(uint32_t y)
{
    if (!line_)
        return frame_.Raster->GetRow(y);
    if (palette_) {
        PaletteColourRow(frame_, y, colours_->Data);
        line_->SetLine(colours_.get());
    } else {
        line_->SetLine(frame_.Raster->SelectRow(y));
    }
    return line_->Data;
}
