#include "raster/ImageFilters.h"

#include <algorithm>

#include "raster/Raster2D.h"

namespace {

constexpr int32_t OneBitDepth = 1;
constexpr int PlaneByteMask = 0xFF;

}  // namespace

void ExtractBitPlane2D(Raster2DAbstract* destination, Raster2DAbstract* source, int plane)
{
    // A raster onto itself could only copy plane 0 of a 1-bit raster over itself.
    if (!destination || !source || destination == source || destination->GetBitsPerPixel() != OneBitDepth
        || destination->Size != source->Size || plane < 0 || plane >= source->GetBitsPerPixel()
        || !source->RowData)
        return;
    const uint32_t rows = std::min(destination->Rows, source->Rows);
    for (uint32_t y = rows; y-- > 0;) {
        uint8_t* packed = destination->GetRow(y);
        if (packed && source->SelectRow(y))
            source->GetBitPlane(packed, static_cast<uint8_t>(plane));
    }
}

void InsertBitPlane2D(int plane, Raster2DAbstract* destination, Raster2DAbstract* source)
{
    const int lowByte = plane & PlaneByteMask;
    if (!destination || !source || destination == source || lowByte >= destination->GetBitsPerPixel()
        || !destination->RowData
        || !source->RowData || source->GetBitsPerPixel() != OneBitDepth || source->Size < destination->Size)
        return;
    const uint32_t rows = std::min(destination->Rows, source->Rows);
    for (uint32_t y = rows; y-- > 0;) {
        const uint8_t* packed = source->GetRow(y);
        if (packed && destination->SelectRow(y))
            destination->SetBitPlane(packed, static_cast<uint8_t>(lowByte));
    }
}
