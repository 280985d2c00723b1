#pragma once

#include <cstdint>

class Raster2DAbstract;

// Whole-image operations on two-dimensional rasters.
//
// The functions that move a raster's line object (SelectRow) belong on one thread at a time, as
// SelectRow does; callers that share the rasters hold their use marks around the call.

// Packs bit `plane` of every source pixel into the rows of a 1-bit destination, first pixel in the
// most significant bit, for the rows both rasters have. Nothing happens unless the destination has
// 1 bit per pixel, both have the same width, 0 <= plane < the source's bits per pixel (a float or
// palette-index source is refused) and the source has rows. Moves the source's line: afterwards it
// shows row 0.
void ExtractBitPlane2D(Raster2DAbstract* destination, Raster2DAbstract* source, int plane);

// Sets or clears bit `plane` (its low byte) of every destination pixel from the packed rows of a
// 1-bit source, keeping the other bits, for the rows both rasters have. Nothing happens when the
// plane is not below the destination's bits per pixel (a float or palette-index destination is
// refused), when either raster has no rows, or when the source is not a 1-bit raster at least as
// wide as the destination. Moves the destination's line: afterwards it shows row 0.
void InsertBitPlane2D(int plane, Raster2DAbstract* destination, Raster2DAbstract* source);

// Moves the first row pointer of the raster to the end, the others up by one; nothing for null or
// a raster without rows.
void RotateRowsUp(Raster2DAbstract* raster);

class ImageFrame;

// Image filters. Each result frame keeps the placement and properties of its source frame.
//
// Window filters take an a x a window, 1 <= a <= FilterMaxWindow, whose rows run from y - a/2 to
// y - a/2 + a - 1 and whose columns run the same way, rows and columns outside the image repeating
// the nearest edge; any other size gives an empty frame. Palette frames (whose samples are
// indexes) and frames without a picture get a result frame without a raster; so does a frame whose
// depth has no raster class or whose buffers cannot be had.
inline constexpr uint32_t FilterMaxWindow = 255;

// A 1-bit raster of the first frame's size holding bit `plane` of every sample, with the source's
// palette. A frame without a picture gives a frame without a raster.
ImageFrame BitPlaneImage(const ImageFrame& frame, uint8_t plane);
// An 8-bit raster of the first frame's size holding bits 8n..8n+7 of every sample (0 past the
// sample), with the source's palette.
ImageFrame BytePlaneImage(const ImageFrame& frame, uint8_t n);

// A chain of one result per frame: each a raster of its source's class whose every byte is the
// rounded mean of the window. True-colour frames are filtered channel by channel on their top
// bytes (the alpha channel too), other frames on an 8-bit copy of their samples.
ImageFrame BoxFilter(const ImageFrame& chain, uint32_t window);
// The first frame with every value replaced by value number a*a/2 (from 0) of the window's values
// in ascending order, the median for odd a. True-colour frames are filtered per channel (R, G, B
// and alpha), other frames on the raw samples. The values are 16-bit: a frame whose samples or
// channels are wider than 16 bits, or not integers, gives a frame without a raster.
ImageFrame MedianFilter(const ImageFrame& frame, uint32_t window);

// A chain of one 1-bit result per frame: 1 where the sample is greater than `level`, else 0. The
// sample is the raw one, except for true-colour frames, whose sample is the grey level
// (R + G + B) / 3 of the pixel's top channel bytes. Frames without a picture give frames without a
// raster; no result has a palette.
ImageFrame ThresholdImage(const ImageFrame& chain, uint32_t level);

// In place over the chain: palette and true-colour frames get an 8-bit raster of (R + G + B) / 3
// of each pixel's colour bytes (the palette entry's for palette frames); then every frame's
// palette is released. A frame whose new raster cannot be had is left as it was.
void ConvertToGrey(ImageFrame& chain);

// The outputs of EdgeFilter. Gradients are biased: 0x80000000 where the picture is flat.
enum class EdgeMode : int {
    Smoothed = 0, // the smoothed picture
    GradientX = 1, // horizontal gradient
    GradientY = 2, // vertical gradient
    AbsGradientX = 3, // absolute horizontal gradient
    Magnitude = 4, // rounded length of the two gradients
    AbsGradientY = 5, // absolute vertical gradient
    AbsGradientSum = 6, // sum of the absolute gradients
};

// In place: smooths the raster's grey picture (levelCount passes of 1-2-1 along and across the
// rows, one more for every mode but Smoothed), forms the output of `mode` (an EdgeMode value) and
// writes it back scaled so that its maximum is 255; an output that is 0 everywhere stays 0. A
// raster under 10 x 10 pixels, an unknown mode, or buffers that cannot be had leave it unchanged.
void EdgeFilter(Raster2DAbstract* raster, int mode, uint16_t levelCount);
