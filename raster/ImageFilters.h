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
