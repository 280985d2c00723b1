/*
 * Moves planar sample data between byte sources, interleaved rasters and output files.
 * ScatterChannel and GatherChannel copy one plane line into or out of one channel of an
 * interleaved row. PlanarRowsHeld sizes what a cut-short file holds. ReadPlanarRows and
 * WritePlanarRows walk the planes in file order, swapping multi-byte samples and flipping
 * bottom-up rows on the way.
 */
#include "formats/internal/PlanarSamples.h"

#include <algorithm>
#include <cstring>

#include "formats/internal/LoadBudget.h"
#include "formats/internal/ReadGuard.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"

void ScatterChannel(const uint8_t* plane, uint8_t* row, uint32_t width, uint32_t channels, uint32_t channel,
    uint32_t sampleBytes)
{
    for (size_t x = 0; x < width; ++x)
        std::memcpy(row + (x * channels + channel) * sampleBytes, plane + x * sampleBytes, sampleBytes);
}

void GatherChannel(uint8_t* plane, const uint8_t* row, uint32_t width, uint32_t channels, uint32_t channel,
    uint32_t sampleBytes)
{
    for (size_t x = 0; x < width; ++x)
        std::memcpy(plane + x * sampleBytes, row + (x * channels + channel) * sampleBytes, sampleBytes);
}

uint32_t PlanarRowsHeld(uint64_t available, const PlanarLayout& layout)
{
    if (layout.rowBytes == 0 || layout.planes == 0)
        return 0;
    // The last plane holds the fewest rows: the bytes past the earlier planes.
    const CheckedSize earlierPlanes = CheckedSize(layout.planes - 1) * layout.rows * layout.rowBytes;
    if (!earlierPlanes.Valid() || available <= earlierPlanes.Value())
        return 0;
    return RowsFromData(available - earlierPlanes.Value(), layout.rowBytes, layout.rows);
}

namespace {

// The picture row that file row k of a plane of `rows` rows shows.
uint32_t PictureRow(const PlanarLayout& layout, uint32_t rows, uint32_t k)
{
    return layout.bottomUp ? rows - 1 - k : k;
}

} // namespace

bool ReadPlanarRows(ByteSource& in, Raster2DAbstract& raster, const PlanarLayout& layout)
{
    const uint32_t rows = std::min(raster.Rows, layout.rows);
    const auto rowBytes = static_cast<size_t>(layout.rowBytes);
    // A one-plane file is read straight into the raster rows, so the staging line is only sized
    // for several planes.
    Buffer<uint8_t> line(layout.planes > 1 ? rowBytes : 0);
    const auto samplesPerRow = rowBytes / layout.sampleBytes;
    for (uint32_t plane = 0; plane < layout.planes; ++plane) {
        for (uint32_t k = 0; k < rows; ++k) {
            // Bottom-up rows are mapped through the clamped count, so a short raster is filled
            // from its row rows - 1 upward.
            uint8_t* row = raster.GetRow(PictureRow(layout, rows, k));
            if (!row)
                return false;
            uint8_t* target = layout.planes > 1 ? line.data() : row;
            if (!in.Read(target, rowBytes))
                return false;
            // The swap runs on the contiguous plane line before scattering; for packed sub-byte
            // rows samplesPerRow is rowBytes / sampleBytes.
            if (layout.bigEndian)
                SwapSampleBytes(target, samplesPerRow, layout.sampleBytes);
            if (layout.planes > 1)
                ScatterChannel(target, row, layout.width, layout.planes, plane, layout.sampleBytes);
        }
        // Rows of this plane beyond the raster are skipped so the next plane starts at its own
        // first row; nothing is skipped after the last plane.
        const CheckedSize rest = CheckedSize(layout.rows - rows) * layout.rowBytes;
        if (plane + 1 < layout.planes && (!rest.Valid() || !in.Skip(rest.Value())))
            return false;
    }
    return true;
}

bool WritePlanarRows(OutputFile& file, const PlanarLayout& layout, const PlanarRowSource& rowOf)
{
    const auto rowBytes = static_cast<size_t>(layout.rowBytes);
    Buffer<uint8_t> line(rowBytes);
    const auto samplesPerRow = rowBytes / layout.sampleBytes;
    for (uint32_t plane = 0; plane < layout.planes; ++plane) {
        for (uint32_t k = 0; k < layout.rows; ++k) {
            // Each plane asks rowOf for every row again, so the source is called planes × rows
            // times.
            const uint8_t* row = rowOf(PictureRow(layout, layout.rows, k));
            if (!row)
                return false;
            if (layout.planes > 1)
                GatherChannel(line.data(), row, layout.width, layout.planes, plane, layout.sampleBytes);
            else
                std::memcpy(line.data(), row, rowBytes);
            if (layout.bigEndian)
                SwapSampleBytes(line.data(), samplesPerRow, layout.sampleBytes);
            file.Write(line.data(), rowBytes);
            // Checking after every row stops the walk at the first failed write instead of writing
            // on.
            if (file.Failed())
                return false;
        }
    }
    return true;
}
