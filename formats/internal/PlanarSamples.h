#pragma once

#include <cstddef>
#include <cstdint>

#include <functional>

#include "formats/internal/ByteSource.h"
#include "formats/internal/OutputFile.h"

class Raster2DAbstract;

// Uncompressed image data stored as planes: each plane holds one channel of every pixel, row after
// row, and the planes follow one another. Samples are 1, 2, 3, 4 or 8 bytes; a one-plane image may
// also have rows of packed sub-byte samples (rowBytes smaller than width x sampleBytes).
struct PlanarLayout {
    uint32_t width = 0;
    uint32_t rows = 0; // rows of every plane in the file
    uint32_t planes = 1;
    uint32_t sampleBytes = 1;
    uint64_t rowBytes = 0; // bytes of one row of one plane
    bool bigEndian = false; // multi-byte samples are stored most significant byte first
    bool bottomUp = false; // the first row of a plane is the bottom row of the picture
};

// Copies `width` samples of one channel between a packed plane line and an interleaved row of
// `channels` channels, at channel `channel`.
void ScatterChannel(const uint8_t* plane, uint8_t* row, uint32_t width, uint32_t channels, uint32_t channel,
    uint32_t sampleBytes);
void GatherChannel(uint8_t* plane, const uint8_t* row, uint32_t width, uint32_t channels, uint32_t channel,
    uint32_t sampleBytes);

// The rows, counted from the first row of a plane, that `available` bytes of planar data hold
// completely in every plane: 0 when not even one row of the last plane is present.
uint32_t PlanarRowsHeld(uint64_t available, const PlanarLayout& layout);

// Gives the interleaved raster row y (in the layout's width, channels and sample size, machine
// byte order), or null when the row cannot be had.
using PlanarRowSource = std::function<const uint8_t*(uint32_t y)>;

// Reads planar data from the source's position into a raster of layout.width pixels and `rows`
// rows (at most layout.rows, usually PlanarRowsHeld): the file's first `rows` rows of every plane,
// channel c of the raster from plane c, in machine byte order. Bottom-up files fill the raster
// from its last row up. Rows of planes past the held rows are skipped. Returns false when the data
// end first.
bool ReadPlanarRows(ByteSource& in, Raster2DAbstract& raster, const PlanarLayout& layout);

// Writes layout.rows rows of every plane, taking each picture row from `rowOf`: the inverse of
// ReadPlanarRows. False when a row cannot be had or a write failed.
bool WritePlanarRows(OutputFile& file, const PlanarLayout& layout, const PlanarRowSource& rowOf);
