#pragma once

#include <cstdint>

#include "raster/ImageFrame.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

// The rows of a frame as a writer of a format without palettes stores them, in the writer's
// conversion line (grey, RGB or RGBA of any integer depth): a palette frame's indexes become
// their colours (grey lines take their luminance), other rows convert through the line (a line
// with a fourth channel is opaque where the frame has no alpha). Without a line, the rows are
// given as the raster holds them.
class ColourRows {
public:
    ColourRows(const ImageFrame& frame, Raster1DAbstract* line);
    // False when the line has no samples or the palette's colour line could not be made.
    bool Ready() const { return !line_ || (line_->Data && (!palette_ || (colours_ && colours_->Data))); }
    // Row y: converted into the line, the line's samples; without a line, the raster's row.
    const uint8_t* Load(uint32_t y);

private:
    const ImageFrame& frame_;
    Raster1DAbstract* line_;
    bool palette_;
    Ref<Raster1DAbstract> colours_; // the 8-bit RGB row of a palette frame
};
