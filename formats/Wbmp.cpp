// Wireless bitmaps (WBMP, type 0).
//
// A file is the type (a multi-byte integer, 0), one fixed-header byte (0), the width and the height
// (multi-byte integers), then the rows top first, eight pixels a byte, most significant bit first,
// 1 for white, each row padded to whole bytes. A multi-byte integer holds 7 value bits a byte,
// most significant group first; a set top bit means another byte follows. Numbers above 32 bits
// are refused.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint32_t WbmpType = 0; // type 0: one bit a pixel, no extension headers
constexpr uint8_t FixedHeader = 0;
constexpr uint8_t MoreBytes = 0x80; // another byte of the integer follows
constexpr uint8_t ValueBits = 0x7F;
constexpr unsigned GroupBits = 7;
constexpr unsigned MaxIntegerBytes = 5; // 5 x 7 bits hold every 32-bit value
constexpr uint8_t WhiteThreshold = 128; // grey bytes from here on are white
constexpr unsigned GreenShift = 8;
constexpr unsigned BlueShift = 16;
constexpr uint32_t ByteMask = 0xFF;

// Writer codes of this family besides the shared ones.
constexpr int WbmpNoLine = -10; // the row buffer could not be made
constexpr int WbmpWriteFailed = SaveCannotOpen; // the file could not be written completely

// Reads one multi-byte integer; nothing when the data end first or the value passes 32 bits.
std::optional<uint32_t> ReadWbmpInt(ByteSource& in)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < MaxIntegerBytes; ++i) {
        const uint8_t byte = in.U8();
        if (in.Failed() || value > (UINT32_MAX >> GroupBits))
            return std::nullopt;
        value = value << GroupBits | (byte & ValueBits);
        if (!(byte & MoreBytes))
            return value;
    }
    return std::nullopt;
}

void ReadWbmpChecked(ByteSource& in, LoadBudget& budget)
{
    const std::optional<uint32_t> type = ReadWbmpInt(in);
    if (!type || *type != WbmpType || in.U8() != FixedHeader || in.Failed())
        return;
    const std::optional<uint32_t> width = ReadWbmpInt(in);
    const std::optional<uint32_t> height = ReadWbmpInt(in);
    if (!width || !height || *width == 0)
        return;
    // Only the rows the data reach are made: a header alone gives no image.
    const uint64_t rowBytes = RowBytes(*width, 1).Value();
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey1Code, *width, 0));
    if (!raster)
        return;
    RowsAsReached rows(*raster, *width, *height);
    for (uint32_t y = 0; y < *height && MoreData(in); ++y) {
        uint8_t* row = rows.Reach(y);
        if (!row || !in.Read(row, rowBytes))
            break;
    }
    if (rows.Finish())
        budget.NextFrame().AttachRaster(raster.get());
}

// --- Writer ---

void WriteWbmpInt(OutputFile& file, uint32_t value)
{
    unsigned shift = GroupBits * (MaxIntegerBytes - 1);
    while (shift > 0 && (value >> shift) == 0)
        shift -= GroupBits;
    for (; shift > 0; shift -= GroupBits)
        file.Put(static_cast<uint8_t>(MoreBytes | ((value >> shift) & ValueBits)));
    file.Put(static_cast<uint8_t>(value & ValueBits));
}

// White when the pixel's colour is light: the mean of R, G and B from its top bit.
bool IsWhite(uint32_t packedRgb)
{
    const uint32_t sum = (packedRgb & ByteMask) + ((packedRgb >> GreenShift) & ByteMask)
        + ((packedRgb >> BlueShift) & ByteMask);
    return sum / 3 >= WhiteThreshold;
}

int WriteWbmp(OutputFile& file, const ImageFrame& frame)
{
    Raster2DAbstract* raster = frame.Raster;
    if (frame.GetKind() == ImageFrame::KindNone || raster->GetBitsPerPixel() < 0)
        return SaveNothingToWrite;
    const bool palette = frame.GetKind() == ImageFrame::KindPalette;
    const bool direct = raster->GetBitsPerPixel() == 1 && !palette;
    Ref<Raster1DAbstract> line(direct ? nullptr : MakeRaster1D(Grey1Code, raster->Size));
    if (!direct && (!line || !line->Data))
        return WbmpNoLine;
    file.Put(static_cast<uint8_t>(WbmpType));
    file.Put(FixedHeader);
    WriteWbmpInt(file, raster->Size);
    WriteWbmpInt(file, raster->Rows);
    const size_t rowBytes = RowBytes(raster->Size, 1).Value();
    for (uint32_t y = 0; y < raster->Rows; ++y) {
        if (direct) {
            file.Write(raster->GetRow(y), rowBytes);
            continue;
        }
        // Palette indexes through their colours, other depths through the line conversion.
        if (palette)
            for (uint32_t x = 0; x < raster->Size; ++x)
                line->SetValue(x, IsWhite(frame.Palette->GetValue(raster->GetPixel(y, x))) ? 1 : 0);
        else
            line->SetLine(raster->SelectRow(y));
        file.Write(line->Data, rowBytes);
    }
    return SaveOk;
}

} // namespace

const ImageFormatHandler WbmpFormat {
    .read = ReadWbmpChecked, .write = WriteWbmp, .outOfMemory = WbmpNoLine, .writeFailed = WbmpWriteFailed};
