// Sun raster files (.RAS, variant "SUN") and headerless raw rows (.RAW, written only).
//
// A Sun raster file is a header of eight big-endian 32-bit numbers (magic, width, height, depth,
// data length, type, colour-map type, colour-map length), the colour map (all red bytes, then all
// green, then all blue) and the rows, top first, each padded to an even length. Type 1 (and the
// old type 0) holds the rows as they are, type 2 the same bytes run-length coded (0x80 is an
// escape), type 3 like type 1 with colour pixels in R, G, B order instead of B, G, R. Without a
// colour map a 1-bit pixel of 1 is black; with one it is an index.
//
// Read: depths 1, 2, 4 and 8 (grey, or indexes into the map), 24 and 32 (colour). A 32-bit pixel
// is a pad byte before the colour bytes; some writers keep alpha there, which is not read. Other
// depths are refused: deeper grey has no agreed layout. Written: 1-bit grey as 1 bit, indexed
// images of up to 8 bits as 8-bit indexes with their map, other grey as 8 bits, colour as 24-bit
// B, G, R; float samples are refused.
//
// A raw file is the raster's rows as they lie in memory, top first, nothing between them.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint32_t SunMagic = 0x59A66A95;
constexpr int SunHeaderBytes = 32;
constexpr uint32_t TypeStandard = 1; // 0, the old type, holds the same rows
constexpr uint32_t TypeByteEncoded = 2; // run-length coded rows
constexpr uint32_t TypeRgb = 3; // colour pixels in R, G, B order
constexpr uint32_t MapNone = 0;
constexpr uint32_t MapEqualRgb = 1; // red, green and blue parts of equal length
constexpr uint32_t ColourDepth = 24;
constexpr uint32_t PaddedColourDepth = 32; // a pad byte before each pixel's colour bytes
constexpr uint32_t MaxIndexDepth = 8;
constexpr uint8_t PadByte = 1;

constexpr uint8_t RleEscape = 0x80; // 0x80 0x00: one 0x80; 0x80 n v: n + 1 copies of v

// Writer codes of this family besides the shared ones.
constexpr int SunHeaderFailed = SaveCannotOpen; // also: the header could not be written
constexpr int SunRowsFailed = -2; // the rows or the colour map could not be written
constexpr int SunNoLine = -10; // a conversion line or row buffer could not be made
constexpr int RawWriteFailed = SaveCannotOpen;

struct SunHeader {
    uint32_t magic = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t length = 0;
    uint32_t type = 0;
    uint32_t mapType = 0;
    uint32_t mapLength = 0;
};

int ReadSunHeader(ByteSource& in, SunHeader& header)
{
    return loadstruct(in, "DDDDDDDD", &header.magic, &header.width, &header.height, &header.depth,
        &header.length, &header.type, &header.mapType, &header.mapLength);
}

int WriteSunHeader(std::FILE* file, const SunHeader& header)
{
    return savestruct(file, "DDDDDDDD", header.magic, header.width, header.height, header.depth,
        header.length, header.type, header.mapType, header.mapLength);
}

size_t PaddedRowBytes(size_t rowBytes)
{
    return rowBytes + rowBytes % 2;
}

bool DepthIsRead(uint32_t depth)
{
    return depth == 1 || depth == 2 || depth == 4 || depth == MaxIndexDepth || depth == ColourDepth
        || depth == PaddedColourDepth;
}

// True when the file has a map of 1..2^depth entries for an indexed depth: pixels are indexes.
bool MapFitsDepth(const SunHeader& header)
{
    const uint32_t entries = header.mapLength / RgbChannels;
    return header.mapType != MapNone && header.depth <= MaxIndexDepth && entries != 0
        && entries <= (uint32_t {1} << header.depth);
}

// The map as a palette of 2^depth entries, or null when the map does not fit the depth or is a
// plain grey ramp.
Ref<APalette> ReadColourMap(ByteSource& in, const SunHeader& header)
{
    if (!MapFitsDepth(header))
        return {};
    const uint32_t entries = header.mapLength / RgbChannels;
    const uint32_t size = uint32_t {1} << header.depth;
    Ref<APalette> palette(BuildPalette(size, CHAR_BIT));
    if (!palette)
        return {};
    for (uint32_t channel = 0; channel < RgbChannels; ++channel)
        for (uint32_t i = 0; i < entries; ++i)
            palette->SetComponent(RgbChannels * i + channel, in.U8());
    if (in.Failed() || IsGreyPalette(static_cast<int>(header.depth), palette.get()))
        return {};
    return palette;
}

// Puts one row as the file holds it into the raster: colour in R, G, B order without the pad
// bytes of 32-bit pixels, bilevel pixels without a map inverted, other rows as they are.
void StoreRow(const SunHeader& header, const uint8_t* fileRow, size_t rowBytes, uint8_t* row)
{
    if (header.depth == PaddedColourDepth) {
        for (uint32_t x = 0; x < header.width; ++x)
            std::memcpy(
                row + size_t {x} * RgbChannels, fileRow + size_t {x} * (RgbChannels + 1) + 1, RgbChannels);
    } else {
        std::memcpy(row, fileRow, rowBytes);
    }
    if (header.depth >= ColourDepth && header.type != TypeRgb)
        SwapRB24(row, header.width);
    else if (header.depth == 1 && !MapFitsDepth(header))
        InvertBytes(row, static_cast<uint32_t>(rowBytes));
}

// Raw rows, each taken as the data reach it.
void ReadRawRows(ByteSource& in, const SunHeader& header, RowsAsReached& rows, size_t rowBytes)
{
    Buffer<uint8_t> fileRow(PaddedRowBytes(rowBytes));
    for (uint32_t y = 0; y < header.height && MoreData(in); ++y) {
        const bool whole = in.Read(fileRow.data(), fileRow.size());
        uint8_t* row = rows.Reach(y);
        if (!row)
            return;
        StoreRow(header, fileRow.data(), rowBytes, row);
        if (!whole)
            return;
    }
}

// Run-length rows, decoded as one stream of padded rows, each taken as the data reach it.
void ReadEncodedRows(ByteSource& in, const SunHeader& header, RowsAsReached& rows, size_t rowBytes)
{
    Buffer<uint8_t> padded(PaddedRowBytes(rowBytes));
    std::optional<uint32_t> pending;
    const auto flush = [&] {
        if (!pending)
            return;
        if (uint8_t* row = rows.Reach(*pending))
            StoreRow(header, padded.data(), rowBytes, row);
    };
    ByteSink sink(padded.size(), header.height, [&](size_t row) {
        flush();
        std::fill(padded.begin(), padded.end(), 0);
        pending = static_cast<uint32_t>(row);
        return padded.data();
    });
    while (!sink.Full()) {
        const uint8_t byte = in.U8();
        if (in.Failed())
            break;
        if (byte != RleEscape) {
            sink.Put(byte);
            continue;
        }
        const uint8_t count = in.U8();
        if (in.Failed())
            break;
        if (count == 0) {
            sink.Put(RleEscape);
            continue;
        }
        const uint8_t value = in.U8();
        if (in.Failed())
            break;
        sink.PutRun(value, size_t {count} + 1);
    }
    flush();
}

void ReadSunChecked(ByteSource& in, LoadBudget& budget)
{
    SunHeader header;
    if (ReadSunHeader(in, header) != SunHeaderBytes || header.magic != SunMagic || !DepthIsRead(header.depth)
        || header.type > TypeRgb)
        return;
    const auto depth = static_cast<int>(header.depth);
    const Ref<APalette> palette = ReadColourMap(in, header);
    if (!in.Seek(SunHeaderBytes + uint64_t {header.mapLength}))
        return;
    if (!budget.PictureFits(header.width, header.height, depth))
        return;
    const size_t rowBytes = RowBytes(header.width, depth).Value();
    const bool colour = header.depth >= ColourDepth;
    Ref<Raster2DAbstract> raster(
        MakeChannelRaster(colour ? RgbChannels : GreyChannels, colour ? CHAR_BIT : depth, header.width, 0));
    if (!raster)
        return;
    RowsAsReached rows(*raster, header.width, header.height);
    if (header.type == TypeByteEncoded)
        ReadEncodedRows(in, header, rows, rowBytes);
    else
        ReadRawRows(in, header, rows, rowBytes);
    if (!rows.Finish())
        return; // no pixel data at all
    ImageFrame& frame = budget.NextFrame();
    frame.AttachRaster(raster.get());
    frame.AttachPalette(palette.get());
}

// --- Writers ---

// How a raster goes into a Sun file.
enum class SunRows {
    Bilevel, // 1 bit, inverted (no map)
    Indexes, // up to 8 bits of palette indexes, as bytes, with the map
    Grey8, // grey through an 8-bit line
    Colour, // colour through an 8-bit RGB line, stored B, G, R
};

struct SunPlan {
    SunRows rows = SunRows::Grey8;
    uint32_t depth = MaxIndexDepth;
    uint32_t mapEntries = 0;
};

std::optional<SunPlan> PlanSunFile(const ImageFrame& frame)
{
    const Raster2DAbstract* raster = frame.Raster;
    if (frame.GetKind() == ImageFrame::KindNone || raster->GetBitsPerPixel() <= 0)
        return std::nullopt;
    const int bits = raster->GetBitsPerPixel();
    if (raster->GetChannels() >= RgbChannels)
        return SunPlan {SunRows::Colour, ColourDepth, 0};
    if (frame.GetKind() == ImageFrame::KindPalette) {
        if (bits > static_cast<int>(MaxIndexDepth))
            return std::nullopt; // indexes a map cannot hold
        // Bytes even for 1 bit: the tools disagree on what a 1-bit pixel with a map means.
        return SunPlan {SunRows::Indexes, MaxIndexDepth, std::min(frame.Palette->Size, uint32_t {1} << bits)};
    }
    if (bits == 1)
        return SunPlan {SunRows::Bilevel, 1, 0};
    return SunPlan {SunRows::Grey8, MaxIndexDepth, 0};
}

void WriteColourMap(OutputFile& file, const APalette& palette, uint32_t entries)
{
    const int channelBits = palette.GetBitsPerPixel() / palette.GetChannels();
    const int shift = std::max(0, channelBits - CHAR_BIT);
    Buffer<PixelRGB> colours(entries);
    for (uint32_t i = 0; i < entries; ++i)
        palette.GetRGB(i, &colours[i]);
    for (uint32_t PixelRGB::*channel : {&PixelRGB::R, &PixelRGB::G, &PixelRGB::B})
        for (const PixelRGB& colour : colours)
            file.Put(static_cast<uint8_t>(colour.*channel >> shift));
}

int WriteSun(OutputFile& file, const ImageFrame& frame)
{
    const std::optional<SunPlan> plan = PlanSunFile(frame);
    if (!plan)
        return SaveNothingToWrite;
    Raster2DAbstract& raster = *frame.Raster;
    const size_t rowBytes = RowBytes(raster.Size, static_cast<int>(plan->depth)).Value();
    const size_t padded = PaddedRowBytes(rowBytes);
    const CheckedSize length = CheckedSize(padded) * CheckedSize(raster.Rows);
    if (!length.AtMost(UINT32_MAX))
        return SaveNothingToWrite;
    const bool converted = plan->rows == SunRows::Grey8 || plan->rows == SunRows::Colour;
    Ref<Raster1DAbstract> line(plan->rows == SunRows::Grey8 ? MakeRaster1D(Grey8Code, raster.Size)
            : plan->rows == SunRows::Colour                 ? MakeRaster1DRGB(Rgb8Code, raster.Size)
                                                            : nullptr);
    if (converted && (!line || !line->Data))
        return SunNoLine;
    Buffer<uint8_t> row(padded, PadByte);

    const SunHeader header {SunMagic, raster.Size, raster.Rows, plan->depth,
        static_cast<uint32_t>(length.Value()), TypeStandard, plan->mapEntries ? MapEqualRgb : MapNone,
        RgbChannels * plan->mapEntries};
    if (WriteSunHeader(file.get(), header) != SunHeaderBytes)
        return SunHeaderFailed;
    if (plan->mapEntries)
        WriteColourMap(file, *frame.Palette, plan->mapEntries);
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        const uint8_t* source = raster.GetRow(y);
        switch (plan->rows) {
        case SunRows::Bilevel:
            std::memcpy(row.data(), source, rowBytes);
            InvertBytes(row.data(), static_cast<uint32_t>(rowBytes));
            break;
        case SunRows::Indexes:
            for (uint32_t x = 0; x < raster.Size; ++x)
                row[x] = static_cast<uint8_t>(raster.GetValueRaw(source, x));
            break;
        case SunRows::Grey8:
            line->SetLine(raster.SelectRow(y));
            std::memcpy(row.data(), line->Data, rowBytes);
            break;
        case SunRows::Colour:
            line->SetLine(raster.SelectRow(y));
            CopySwapRB24(row.data(), line->Data, raster.Size);
            break;
        }
        file.Write(row.data(), padded);
    }
    return SaveOk;
}

int WriteRaw(OutputFile& file, const ImageFrame& frame)
{
    if (frame.GetKind() == ImageFrame::KindNone)
        return SaveNothingToWrite;
    const Raster2DAbstract& raster = *frame.Raster;
    const size_t rowBytes = RowBytes(raster.Size, raster.GetBitsPerPixel()).Value();
    for (uint32_t y = 0; y < raster.Rows; ++y)
        file.Write(raster.GetRow(y), rowBytes);
    return SaveOk;
}

} // namespace

const ImageFormatHandler SunRasterFormat {
    .read = ReadSunChecked, .write = WriteSun, .outOfMemory = SunNoLine, .writeFailed = SunRowsFailed};

const ImageFormatHandler RawFormat {
    .write = WriteRaw, .outOfMemory = RawWriteFailed, .writeFailed = RawWriteFailed};
