#pragma once

#include <cstdint>

class ImageFrame;

// Turns a true-colour frame with fewer than `maxColours` (and at most 256) distinct colours into
// an indexed one: 4 bits per pixel for up to 16 colours, else 8, with a palette of the colours in
// ascending packed order (R | G << 8 | B << 16). Returns the number of distinct colours found,
// `maxColours` when the search stopped there; the frame is then left unchanged, as it is when more
// than 256 were found. Only rasters whose colours a byte palette holds exactly are reduced (8-bit
// channels, 5-6-5 and 24-bit samples); frames with alpha or wider channels are left alone (0).
//
// A frame with a palette and an 8-bit raster that uses at most 16 palette entries gets a 4-bit
// raster and a palette of those entries, renumbered in ascending order; this returns 0.
// Nothing happens (0) for a null frame, a zero maximum or a frame without raster; when memory
// runs out the frame is left unchanged.
uint32_t ReduceColours(ImageFrame* frame, uint32_t maxColours);
