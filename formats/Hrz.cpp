// HRZ slow-scan television frames: exactly 256 x 240 pixels of three bytes (red, green, blue),
// rows top first, no header; each byte holds 6 significant bits.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <cstdint>

#include "formats/internal/ByteSource.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint32_t HrzWidth = 256;
constexpr uint32_t HrzHeight = 240;
constexpr uint32_t HrzRowBytes = 3 * HrzWidth;
constexpr uint64_t HrzFileBytes = uint64_t {HrzRowBytes} * HrzHeight;
constexpr int HrzSampleShift = 2; // 6-bit samples to 8 bits

// The file holds every row: its size is checked first.
void ReadHrzFile(ByteSource& in, LoadBudget& budget)
{
    if (in.Remaining() != HrzFileBytes)
        return;
    Ref<Raster2DAbstract> raster(MakeRaster2DRGB(Rgb8Code, HrzWidth, HrzHeight));
    if (!raster || !raster->RowData)
        return;
    for (uint32_t y = 0; y < HrzHeight; ++y) {
        uint8_t* row = raster->GetRow(y);
        const bool complete = in.Read(row, HrzRowBytes);
        for (uint32_t i = 0; i < HrzRowBytes; ++i)
            row[i] = static_cast<uint8_t>(row[i] << HrzSampleShift);
        if (!complete)
            break;
    }
    budget.NextFrame().AttachRaster(raster.get());
}

} // namespace

const ImageFormatHandler HrzFormat {.read = ReadHrzFile};
