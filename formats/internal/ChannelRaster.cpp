/*
 * Maps a channel count to the grey, RGB or RGBA maker. The sample code comes from the bit depth:
 * GreyCode for one channel and ColourCode for the colour makers. Any other channel count gives
 * null.
 */
#include "formats/internal/ChannelRaster.h"

#include "formats/internal/FormatConstants.h"
#include "raster/PixelCode.h"
#include "raster/Raster1DRGB.h"

Raster2DAbstract* MakeChannelRaster(
    uint32_t channels, int sampleBits, uint32_t width, uint32_t rows, RowInit init)
{
    switch (channels) {
    case GreyChannels:
        return MakeRaster2D(GreyCode(sampleBits), width, rows, init);
    case RgbChannels:
        return MakeRaster2DRGB(ColourCode(sampleBits), width, rows, init);
    case RgbaChannels:
        return MakeRaster2DRGBA(ColourCode(sampleBits), width, rows, init);
    default:
        return nullptr;
    }
}

// Uses the same mapping as MakeChannelRaster, for a single line with no row count or row init.
Raster1DAbstract* MakeChannelLine(uint32_t channels, int sampleBits, uint32_t width)
{
    switch (channels) {
    case GreyChannels:
        return MakeRaster1D(GreyCode(sampleBits), width);
    case RgbChannels:
        return MakeRaster1DRGB(ColourCode(sampleBits), width);
    case RgbaChannels:
        return MakeRaster1DRGBA(ColourCode(sampleBits), width);
    default:
        return nullptr;
    }
}
