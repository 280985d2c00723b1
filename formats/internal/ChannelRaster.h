#pragma once

#include <cstdint>

#include "raster/Raster2D.h"

// The one raster and line factory of the readers and writers by channels and sample depth, in place
// of a choice of pixel code and class in each format.

// A raster of `rows` rows of `width` pixels of `channels` samples (GreyChannels, RgbChannels or
// RgbaChannels) of `sampleBits` bits each, negative for float samples (raster/PixelCode.h). Null
// for other channel counts, for depths without a class, and when the load's budget refuses it.
// The caller owns it (use count 0).
Raster2DAbstract* MakeChannelRaster(
    uint32_t channels, int sampleBits, uint32_t width, uint32_t rows, RowInit init = RowInit::Zeroed);

// The line of the same samples, `width` pixels wide; null as for MakeChannelRaster.
Raster1DAbstract* MakeChannelLine(uint32_t channels, int sampleBits, uint32_t width);
