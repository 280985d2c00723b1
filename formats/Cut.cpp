// Run-length coded CUT images with their palette side file.
//
// A CUT file holds width, height and a reserved zero word (16 bits, little-endian), then one coded
// line per row: a 16-bit little-endian byte count and that many bytes of packets. A packet byte b
// gives n = b & 0x7F; n = 0 ends the line; with bit 7 set the next byte is repeated n times, else
// n literal bytes follow. The depth is not stored: the bytes the first line produces are the row
// length of 8-bit, 4-bit or 1-bit pixels, whichever fits the width.
//
// The palette lies in a side file of the same name with the extension ".PAL" (".pal", or none):
// a 40-byte header starting "AH" with the highest entry index at offset 12 and the largest red,
// green and blue values at offsets 14, 16 and 18, then entries of red, green and blue as 16-bit
// little-endian values, each scaled from 0..largest to 0..255. Entries never cross a 512-byte
// block: one that would starts the next block.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/SideFile.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint8_t RunFlag = 0x80;
constexpr uint8_t CountMask = 0x7F;

struct CutHeader {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The bytes the packets of one line produce, or nothing when they do not end with the line's
// terminating zero as its last byte.
std::optional<uint32_t> MeasureLine(ByteSource& line)
{
    uint32_t produced = 0;
    for (int b = line.GetChar(); b != EndOfData; b = line.GetChar()) {
        const uint32_t count = static_cast<uint32_t>(b) & CountMask;
        if (count == 0)
            return line.Remaining() == 0 ? std::optional(produced) : std::nullopt;
        if (!line.Skip(b & RunFlag ? 1 : count))
            return std::nullopt;
        produced += count;
    }
    return std::nullopt;
}

// Bits per pixel from the width and the first line's byte count; 0 when none fits.
int DepthOf(uint32_t width, uint32_t lineBytes)
{
    const uint64_t bytes = lineBytes;
    if (bytes * CHAR_BIT == width)
        return 1;
    if (bytes * 2 == width)
        return 4;
    if (bytes == width)
        return CHAR_BIT;
    return 0;
}

// Decodes one line's packets into a row; runs and literals are cut at the row's end. False when
// the line's data end inside a packet.
bool DecodeLine(ByteSource& line, ByteSink& row)
{
    for (int b = line.GetChar(); b != EndOfData; b = line.GetChar()) {
        const uint32_t count = static_cast<uint32_t>(b) & CountMask;
        if (count == 0)
            return true;
        if (b & RunFlag) {
            const int value = line.GetChar();
            if (value == EndOfData)
                return false;
            row.PutRun(static_cast<uint8_t>(value), count);
        } else {
            uint8_t literal[CountMask];
            if (!line.Read(literal, count))
                return false;
            row.PutBytes(std::span(literal, std::min<size_t>(count, row.Left())));
        }
    }
    return true;
}

// The lines into rows taken as the lines reach them.
void DecodeRows(ByteSource& in, RowsAsReached& rows, uint32_t height, size_t rowBytes)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t lineBytes = in.U16LE();
        if (in.Failed())
            return;
        const bool whole = in.Remaining() >= lineBytes;
        ByteSource line = in.Sub(std::min<uint64_t>(lineBytes, in.Remaining()));
        uint8_t* row = rows.Reach(y);
        if (!row)
            return;
        ByteSink sink(std::span(row, rowBytes), rowBytes);
        if (!DecodeLine(line, sink) || !whole)
            return;
    }
}

void ReadCutImage(ByteSource& in, LoadBudget& budget)
{
    CutHeader header;
    header.width = in.U16LE();
    header.height = in.U16LE();
    const uint16_t reserved = in.U16LE();
    if (in.Failed() || reserved != 0 || header.width == 0 || header.height == 0)
        return;
    const uint64_t linesStart = in.Position();
    const uint16_t firstLineBytes = in.U16LE();
    if (in.Failed() || in.Remaining() < firstLineBytes)
        return;
    ByteSource firstLine = in.Sub(firstLineBytes);
    const std::optional<uint32_t> rowBytes = MeasureLine(firstLine);
    const int depth = rowBytes ? DepthOf(header.width, *rowBytes) : 0;
    if (depth == 0)
        return;
    Ref<Raster2DAbstract> raster(MakeRaster2D(GreyCode(depth), header.width, 0));
    if (!raster)
        return;
    RowsAsReached rows(*raster, header.width, header.height);
    in.Seek(linesStart);
    DecodeRows(in, rows, header.height, *rowBytes);
    if (rows.Finish())
        budget.NextFrame().AttachRaster(raster.get());
}

// --- Palette side file ---

constexpr uint64_t PaletteHeaderBytes = 40;
constexpr uint64_t PaletteBlockBytes = 512;
constexpr uint64_t PaletteEntryBytes = 6;
constexpr uint32_t HighestIndexOffset = 12;
constexpr uint32_t LargestValueOffset = 14;
constexpr uint32_t ByteMax = 255;

// Scales a stored component from 0..largest to 0..255; a zero largest value keeps it, clamped.
uint32_t ScaleComponent(uint32_t value, uint32_t largest)
{
    if (largest == 0)
        return std::min(value, ByteMax);
    return std::min(value, largest) * ByteMax / largest;
}

Ref<APalette> ReadCutPalette(ByteSource& in, int depth)
{
    uint8_t header[PaletteHeaderBytes];
    if (!in.Read(header, sizeof header) || header[0] != 'A' || header[1] != 'H')
        return {};
    const auto word = [&header](uint32_t offset) {
        return uint32_t {header[offset]} | uint32_t {header[offset + 1]} << 8;
    };
    const uint32_t entries = uint32_t {1} << depth;
    Ref<APalette> palette(BuildPalette(entries, CHAR_BIT));
    if (!palette || !palette->Data)
        return {};
    const uint32_t fromFile = std::min(word(HighestIndexOffset) + 1, entries);
    uint64_t position = PaletteHeaderBytes;
    for (uint32_t i = 0; i < fromFile; ++i) {
        if (PaletteBlockBytes - position % PaletteBlockBytes < PaletteEntryBytes)
            position += PaletteBlockBytes - position % PaletteBlockBytes;
        if (!in.Seek(position))
            break;
        uint16_t stored[RgbChannels];
        for (uint16_t& value : stored)
            value = in.U16LE();
        if (in.Failed())
            break;
        for (uint32_t c = 0; c < RgbChannels; ++c)
            palette->SetComponent(
                RgbChannels * i + c, ScaleComponent(stored[c], word(LargestValueOffset + 2 * c)));
        position += PaletteEntryBytes;
    }
    if (IsGreyPalette(depth, palette.get()))
        return {};
    return palette;
}

// The palette of the side file beside the picture, when there is one.
void AddSidePalette(const char* path, ImageFrame& frame)
{
    if (const std::unique_ptr<ByteSource> side = OpenSideFile(path, {".PAL", ".pal", ""})) {
        const Ref<APalette> palette = ReadCutPalette(*side, frame.Raster->GetBitsPerPixel());
        frame.AttachPalette(palette.get());
    }
}

} // namespace

const ImageFormatHandler CutFormat {.read = ReadCutImage, .sideFiles = AddSidePalette};
