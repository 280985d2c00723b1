// SGI image files: a 512-byte header, then scanlines, bottom row first, each channel's scanlines
// apart from the others (all rows of channel 0, then channel 1, ...).
//
// Header, big-endian: magic 474 (16 bits), storage (0 verbatim, 1 run-length), bytes per channel,
// dimension (16 bits: 2 for one channel, 3 for three or four), x size, y size and z size (16 bits
// each: width, height, channels), minimum and maximum pixel value, a dummy (32 bits each), an
// 80-byte image name, a colour-map id (32 bits), then zeros up to 512 bytes. Samples wider than a
// byte are big-endian; the fourth channel is opacity (all ones opaque), as in the raster.
//
// Run-length files: after the header a table of scanline start offsets and a table of their byte
// lengths, y size x z size 32-bit numbers each, entry row + channel x y size. A scanline is a run
// of codes of the sample width: count c = the low 7 bits, 0 ends the line; bit 7 set: c samples
// follow as they are; clear: the next sample repeats c times.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/PlanarSamples.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int SgiWriteFailed = -3; // the header or a scanline was not written
constexpr int SgiUnsupported = -10; // a channel count, depth or size the format cannot hold

constexpr uint16_t SgiMagic = 474;
constexpr int SgiRecordBytes = 108;
constexpr uint64_t SgiHeaderBytes = 512;
constexpr uint8_t StorageVerbatim = 0;
constexpr uint8_t StorageRle = 1;
constexpr uint16_t DimensionGrey = 2;
constexpr uint16_t DimensionColour = 3;
constexpr uint8_t MaxGreyBytes = 8;
constexpr uint8_t MaxColourBytes = 4;
constexpr uint32_t MaxByteValue = 255;
constexpr uint32_t MaxWideValue = 65535;
constexpr uint32_t RleTableEntryBytes = 8; // a start offset and a length
constexpr uint32_t RleCountMask = 0x7F;
constexpr uint32_t RleLiteral = 0x80;
constexpr uint32_t RleSlackCodes = 10; // a run-length scanline holds at most 4 x width + 10 codes

struct SgiHeader {
    uint16_t magic = 0;
    uint8_t storage = 0;
    uint8_t bytesPerChannel = 0;
    uint16_t dimension = 0;
    uint16_t xSize = 0;
    uint16_t ySize = 0;
    uint16_t zSize = 0;
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t dummy = 0;
    uint8_t name[80] = {};
    uint32_t colourMap = 0;
};

int ReadSgiHeader(ByteSource& in, SgiHeader& header)
{
    return loadstruct(in, "WBBWWWWDDDa80D", &header.magic, &header.storage, &header.bytesPerChannel,
        &header.dimension, &header.xSize, &header.ySize, &header.zSize, &header.minimum, &header.maximum,
        &header.dummy, header.name, &header.colourMap);
}

int WriteSgiHeader(std::FILE* file, const SgiHeader& header)
{
    return savestruct(file, "WBBWWWWDDDa80D", header.magic, header.storage, header.bytesPerChannel,
        header.dimension, header.xSize, header.ySize, header.zSize, header.minimum, header.maximum,
        header.dummy, header.name, header.colourMap);
}

// --- Reading ---

// The raster a header asks for, or null when it names none.
Raster2DAbstract* MakeSgiRaster(const SgiHeader& header, uint32_t rows)
{
    const int bytes = header.bytesPerChannel;
    const bool grey
        = header.zSize == GreyChannels && header.dimension == DimensionGrey && bytes <= MaxGreyBytes;
    const bool colour
        = header.zSize != GreyChannels && header.dimension == DimensionColour && bytes <= MaxColourBytes;
    if (!grey && !colour)
        return nullptr;
    return MakeChannelRaster(header.zSize, CHAR_BIT * bytes, header.xSize, rows);
}

PlanarLayout LayoutOf(uint32_t width, uint32_t rows, uint32_t channels, uint32_t sampleBytes)
{
    PlanarLayout layout;
    layout.width = width;
    layout.rows = rows;
    layout.planes = channels;
    layout.sampleBytes = sampleBytes;
    layout.rowBytes = uint64_t {width} * sampleBytes;
    layout.bigEndian = true;
    layout.bottomUp = true;
    return layout;
}

// Verbatim data: the rows the file holds in every channel; a header without them gives nothing.
Ref<Raster2DAbstract> ReadVerbatim(ByteSource& in, const SgiHeader& header)
{
    const PlanarLayout full = LayoutOf(header.xSize, header.ySize, header.zSize, header.bytesPerChannel);
    const uint32_t held = PlanarRowsHeld(in.Remaining(), full);
    if (held == 0)
        return {};
    Ref<Raster2DAbstract> raster(MakeSgiRaster(header, held));
    if (!raster || !raster->RowData)
        return {};
    ReadPlanarRows(in, *raster, full);
    return raster;
}

// Decodes one run-length scanline into `line`; false when a run would pass the line's end or the
// data end inside a code. Samples are left in file byte order.
bool DecodeSgiRle(std::span<const uint8_t> packed, uint32_t sampleBytes, ByteSink& line)
{
    size_t position = 0;
    const auto code = [&](uint32_t& value) {
        if (packed.size() - position < sampleBytes)
            return false;
        value = 0;
        for (uint32_t i = 0; i < sampleBytes; ++i)
            value = value << CHAR_BIT | packed[position + i];
        position += sampleBytes;
        return true;
    };
    for (uint32_t op = 0; code(op);) {
        const uint32_t count = op & RleCountMask;
        if (count == 0)
            return true;
        const size_t bytes = size_t {count} * sampleBytes;
        if (bytes > line.Left())
            return false;
        if (op & RleLiteral) {
            if (packed.size() - position < bytes)
                return false;
            line.PutBytes(packed.subspan(position, bytes));
            position += bytes;
        } else {
            if (packed.size() - position < sampleBytes)
                return false;
            line.PutRun(packed.subspan(position, sampleBytes), count);
            position += sampleBytes;
        }
    }
    return false;
}

struct RleTables {
    Buffer<uint32_t> starts;
    Buffer<uint32_t> lengths;
};

// The offset and length tables; empty when the file cannot hold them, an entry starts inside the
// header or the tables, a length is longer than any scanline of the width, or no scanline lies
// inside the file.
RleTables ReadRleTables(ByteSource& in, const SgiHeader& header, LoadBudget& budget)
{
    const uint64_t entries = uint64_t {header.ySize} * header.zSize;
    const uint64_t tableBytes = entries * RleTableEntryBytes;
    const uint64_t dataStart = SgiHeaderBytes + tableBytes;
    const uint64_t fileSize = in.Size();
    if (entries == 0 || in.Remaining() < tableBytes)
        return {};
    std::optional<Buffer<uint32_t>> starts = budget.MakeBuffer<uint32_t>(entries);
    std::optional<Buffer<uint32_t>> lengths = budget.MakeBuffer<uint32_t>(entries);
    if (!starts || !lengths)
        return {};
    RleTables tables {std::move(*starts), std::move(*lengths)};
    for (uint32_t& start : tables.starts)
        start = in.U32BE();
    for (uint32_t& length : tables.lengths)
        length = in.U32BE();
    const uint64_t maxLength
        = (uint64_t {RgbaChannels} * header.xSize + RleSlackCodes) * header.bytesPerChannel;
    bool anyInside = false;
    for (size_t i = 0; i < entries; ++i) {
        if (tables.starts[i] < dataStart || tables.lengths[i] > maxLength)
            return {};
        anyInside = anyInside || uint64_t {tables.starts[i]} + tables.lengths[i] <= fileSize;
    }
    return anyInside && !in.Failed() ? tables : RleTables {};
}

// Run-length data: every scanline whose bytes lie inside the file, by its own offset. Rows are
// taken from the bottom up to the highest scanline found.
Ref<Raster2DAbstract> ReadRunLength(ByteSource& in, const SgiHeader& header, LoadBudget& budget)
{
    const RleTables tables = ReadRleTables(in, header, budget);
    if (tables.starts.empty())
        return {};
    Ref<Raster2DAbstract> raster(MakeSgiRaster(header, 0));
    if (!raster)
        return {};
    RowsAsReached rows(*raster, header.xSize, header.ySize);
    const PlanarLayout layout = LayoutOf(header.xSize, header.ySize, header.zSize, header.bytesPerChannel);
    const auto rowBytes = static_cast<size_t>(layout.rowBytes);
    Buffer<uint8_t> line(rowBytes);
    Buffer<uint8_t> packed;
    const uint64_t fileSize = in.Size();
    for (uint32_t channel = 0; channel < header.zSize; ++channel) {
        for (uint32_t k = 0; k < header.ySize; ++k) {
            const size_t entry = k + size_t {channel} * header.ySize;
            const uint32_t start = tables.starts[entry];
            const uint32_t length = tables.lengths[entry];
            if (uint64_t {start} + length > fileSize || !in.Seek(start))
                continue;
            packed.resize(length);
            if (!in.Read(packed.data(), length))
                continue;
            std::fill(line.begin(), line.end(), uint8_t {0});
            ByteSink sink(line, rowBytes);
            DecodeSgiRle(packed, header.bytesPerChannel, sink);
            uint8_t* row = rows.Reach(k);
            if (!row)
                return rows.Finish(true) ? raster : Ref<Raster2DAbstract>();
            SwapSampleBytes(line.data(), rowBytes / header.bytesPerChannel, header.bytesPerChannel);
            if (header.zSize == GreyChannels)
                std::memcpy(row, line.data(), rowBytes);
            else
                ScatterChannel(line.data(), row, header.xSize, header.zSize, channel, header.bytesPerChannel);
        }
    }
    return rows.Finish(true) ? raster : Ref<Raster2DAbstract>();
}

void ReadSgiFile(ByteSource& in, LoadBudget& budget)
{
    SgiHeader header;
    if (ReadSgiHeader(in, header) != SgiRecordBytes || !in.Skip(SgiHeaderBytes - SgiRecordBytes)
        || header.magic != SgiMagic || header.storage > StorageRle || header.bytesPerChannel == 0)
        return;
    const Ref<Raster2DAbstract> raster
        = header.storage == StorageVerbatim ? ReadVerbatim(in, header) : ReadRunLength(in, header, budget);
    if (raster)
        budget.NextFrame().AttachRaster(raster.get());
}

// --- Writing ---

// How a frame is written: channels, bytes per channel and the line its rows are converted
// through (null: rows written as they lie in the raster).
struct SgiOutput {
    uint16_t channels = 0;
    uint8_t bytesPerChannel = 0;
    Ref<Raster1DAbstract> line;
};

// The output of a frame with pixels; channels 0 when the format cannot hold its depth. Samples
// are stored in 1 or 2 bytes, the widths other readers take: palette indexes become their
// colours, grey of fewer than 8 bits 8-bit grey, 5-6-5 colour 8-bit colour, wider samples 16-bit
// ones; the line is made where needed (a null line there means no memory).
SgiOutput ChooseOutput(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    SgiOutput output;
    if (frame.GetKind() == ImageFrame::KindPalette) {
        output = {RgbChannels, 1, Ref<Raster1DAbstract>(MakeRaster1DRGB(Rgb8Code, raster.Size))};
        return output;
    }
    const int bits = raster.GetBitsPerPixel();
    const uint32_t channels = raster.GetChannels();
    if (bits <= 0 || (channels != GreyChannels && channels != RgbChannels && channels != RgbaChannels))
        return output;
    output.channels = static_cast<uint16_t>(channels);
    const int bitsPerChannel = bits / static_cast<int>(channels);
    output.bytesPerChannel = bitsPerChannel <= CHAR_BIT ? 1 : 2;
    if (bits % static_cast<int>(channels) == 0
        && (bitsPerChannel == CHAR_BIT || bitsPerChannel == 2 * CHAR_BIT))
        return output;
    const int width = CHAR_BIT * output.bytesPerChannel;
    output.line = Ref<Raster1DAbstract>(MakeChannelLine(channels, width, raster.Size));
    return output;
}

int WriteSgi(OutputFile& file, const ImageFrame& frame)
{
    if (frame.GetKind() == ImageFrame::KindNone)
        return SaveNothingToWrite;
    Raster2DAbstract& raster = *frame.Raster;
    SgiOutput output = ChooseOutput(frame);
    if (output.channels == 0 || raster.Size > MaxDimension || raster.Rows > MaxDimension)
        return SgiUnsupported;
    ColourRows rows(frame, output.line.get());
    if (!rows.Ready())
        return SgiUnsupported;
    SgiHeader header;
    header.magic = SgiMagic;
    header.storage = StorageVerbatim;
    header.bytesPerChannel = output.bytesPerChannel;
    header.dimension = output.channels == GreyChannels ? DimensionGrey : DimensionColour;
    header.xSize = static_cast<uint16_t>(raster.Size);
    header.ySize = static_cast<uint16_t>(raster.Rows);
    header.zSize = output.channels;
    header.maximum = output.bytesPerChannel == 1 ? MaxByteValue : MaxWideValue;
    if (WriteSgiHeader(file.get(), header) != SgiRecordBytes)
        return SgiWriteFailed;
    const Buffer<uint8_t> padding(SgiHeaderBytes - SgiRecordBytes);
    file.Write(padding.data(), padding.size());
    const PlanarLayout layout = LayoutOf(raster.Size, raster.Rows, output.channels, output.bytesPerChannel);
    const PlanarRowSource rowOf = [&](uint32_t y) -> const uint8_t* {
        if (!raster.GetRow(y))
            return nullptr;
        return rows.Load(y);
    };
    if (!WritePlanarRows(file, layout, rowOf))
        return SgiWriteFailed;
    return SaveOk;
}

} // namespace

const ImageFormatHandler SgiFormat {
    .read = ReadSgiFile, .write = WriteSgi, .outOfMemory = SgiUnsupported, .writeFailed = SgiWriteFailed};
