// QOI files: a 14-byte header ("qoif", width and height as 32-bit big-endian numbers, channels 3 or
// 4, colour space 0 sRGB with linear alpha or 1 all linear), chunks, then seven 0 bytes and a 1.
//
// Chunks change a running pixel (R, G, B, A), which starts at (0, 0, 0, 255); after every chunk
// the pixel goes into a 64-entry table (all zeros at the start) at (3R + 5G + 7B + 11A) mod 64.
//   11111110 R G B    RGB: A unchanged
//   11111111 R G B A  RGBA
//   00iiiiii          INDEX: table entry i
//   01rrggbb          DIFF: R, G, B += rr - 2, gg - 2, bb - 2 (modulo 256)
//   10gggggg rrrrbbbb LUMA: dg = g - 32; G += dg, R += dg - 8 + r, B += dg - 8 + b
//   11nnnnnn          RUN: the pixel repeats n + 1 times (n 0..61)
// A chunk byte turns into at most 62 pixels.
//
// The fourth channel of an RGBA raster is the file's alpha (255 opaque).

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <span>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int QoiWriteFailed = -3; // the header or a later byte was not written
constexpr int QoiNoLine = -10; // the conversion line could not be made

constexpr char QoiMagic[] = {'q', 'o', 'i', 'f'};
constexpr int QoiHeaderBytes = 14;
constexpr uint8_t ColourSpaceSrgb = 0;
constexpr uint8_t ColourSpaceLinear = 1;

constexpr uint8_t OpRgb = 0xFE;
constexpr uint8_t OpRgba = 0xFF;
constexpr uint8_t OpIndex = 0x00; // 00iiiiii
constexpr uint8_t OpDiff = 0x40; // 01rrggbb
constexpr uint8_t OpLuma = 0x80; // 10gggggg, then rrrrbbbb
constexpr uint8_t OpRun = 0xC0; // 11nnnnnn
constexpr uint8_t OpMask = 0xC0;
constexpr uint8_t PayloadMask = 0x3F;
constexpr int MaxRun = 62;
constexpr int DiffBias = 2;
constexpr int LumaGreenBias = 32;
constexpr int LumaBias = 8;
constexpr uint8_t LowNibble = 0x0F;
constexpr uint8_t TwoBits = 0x03;
constexpr uint8_t OpaqueAlpha = 255;
constexpr uint8_t EndMarker[] = {0, 0, 0, 0, 0, 0, 0, 1};
constexpr size_t TableSize = 64;

struct QoiHeader {
    uint8_t magic[4] = {};
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t channels = 0;
    uint8_t colourSpace = 0;
};

int ReadQoiHeader(ByteSource& in, QoiHeader& header)
{
    return loadstruct(
        in, "a4DDbb", header.magic, &header.width, &header.height, &header.channels, &header.colourSpace);
}

int WriteQoiHeader(std::FILE* file, const QoiHeader& header)
{
    return savestruct(
        file, "a4DDbb", header.magic, header.width, header.height, header.channels, header.colourSpace);
}

struct Pixel {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    bool operator==(const Pixel&) const = default;
};

// The running pixel's start; the table starts as zero pixels, transparent black.
constexpr Pixel StartPixel {0, 0, 0, OpaqueAlpha};

size_t TablePosition(const Pixel& p)
{
    constexpr unsigned R = 3, G = 5, B = 7, A = 11;
    return (R * p.r + G * p.g + B * p.b + A * p.a) % TableSize;
}

// --- Reading ---

bool HeaderUsable(const QoiHeader& header)
{
    return std::equal(std::begin(QoiMagic), std::end(QoiMagic), header.magic) && header.width >= 1
        && header.width <= MaxDimension && header.height >= 1 && header.height <= MaxDimension
        && (header.channels == RgbChannels || header.channels == RgbaChannels)
        && (header.colourSpace == ColourSpaceSrgb || header.colourSpace == ColourSpaceLinear);
}

uint8_t Wrap(int value)
{
    return static_cast<uint8_t>(value);
}

// Applies the chunk that starts with `op` to the pixel and returns how many times it is set; 0
// when the data end inside the chunk.
int DecodeChunk(ByteSource& in, uint8_t op, Pixel& pixel, const std::array<Pixel, TableSize>& table)
{
    if (op == OpRgb || op == OpRgba) {
        pixel.r = in.U8();
        pixel.g = in.U8();
        pixel.b = in.U8();
        if (op == OpRgba)
            pixel.a = in.U8();
    } else if ((op & OpMask) == OpIndex) {
        pixel = table[op & PayloadMask];
    } else if ((op & OpMask) == OpDiff) {
        pixel.r = Wrap(pixel.r + ((op >> 4) & TwoBits) - DiffBias);
        pixel.g = Wrap(pixel.g + ((op >> 2) & TwoBits) - DiffBias);
        pixel.b = Wrap(pixel.b + (op & TwoBits) - DiffBias);
    } else if ((op & OpMask) == OpLuma) {
        const int greenDelta = (op & PayloadMask) - LumaGreenBias;
        const uint8_t second = in.U8();
        pixel.g = Wrap(pixel.g + greenDelta);
        pixel.r = Wrap(pixel.r + greenDelta - LumaBias + (second >> 4));
        pixel.b = Wrap(pixel.b + greenDelta - LumaBias + (second & LowNibble));
    } else {
        return in.Failed() ? 0 : (op & PayloadMask) + 1;
    }
    return in.Failed() ? 0 : 1;
}

// Decodes the chunks into the rows they reach; false when not one chunk was complete.
bool DecodeChunks(ByteSource& in, RowsAsReached& rows, uint32_t width, uint32_t height, uint8_t channels)
{
    const size_t rowBytes = size_t {width} * channels;
    bool refused = false;
    ByteSink sink(rowBytes, height, [&rows, &refused](size_t row) {
        uint8_t* data = refused ? nullptr : rows.Reach(static_cast<uint32_t>(row));
        refused = data == nullptr;
        return data;
    });
    std::array<Pixel, TableSize> table {};
    Pixel pixel = StartPixel;
    uint8_t unit[RgbaChannels] = {0, 0, 0, 0};
    while (!sink.Full() && !refused) {
        const uint8_t op = in.U8();
        const int count = in.Failed() ? 0 : DecodeChunk(in, op, pixel, table);
        if (count == 0)
            break;
        table[TablePosition(pixel)] = pixel;
        unit[0] = pixel.r;
        unit[1] = pixel.g;
        unit[2] = pixel.b;
        unit[3] = pixel.a;
        sink.PutRun(std::span<const uint8_t>(unit, channels), static_cast<size_t>(count));
    }
    if (sink.Row() == 0 && sink.Column() == 0)
        return false; // not one pixel
    // A stream that ends inside a row: the rest of that row in the last pixel's colour.
    if (!refused && sink.Column() != 0)
        sink.PutRun(std::span<const uint8_t>(unit, channels), (rowBytes - sink.Column()) / channels);
    return true;
}

// The rows the chunks left in the source can reach: a chunk byte makes at most MaxRun pixels, the
// end marker none, and a row begun is a row reached (the decoder fills the rest of the row a stream
// ends in). None for a source of unknown size, whose rows are all taken as reached.
uint32_t RowsChunksCanReach(uint64_t remaining, uint32_t width, uint32_t height, uint8_t channels)
{
    if (remaining == ByteSource::UnknownSize)
        return 0;
    const uint64_t chunkBytes = remaining - std::min<uint64_t>(remaining, sizeof EndMarker);
    const uint64_t rowBytes = uint64_t {width} * channels;
    const CheckedSize reachedBytes = CheckedSize(chunkBytes) * MaxRun * channels + (rowBytes - 1);
    return reachedBytes.Valid() ? RowsFromData(reachedBytes.Value(), rowBytes, height) : height;
}

void ReadQoiFile(ByteSource& in, LoadBudget& budget)
{
    QoiHeader header;
    if (ReadQoiHeader(in, header) != QoiHeaderBytes || !HeaderUsable(header)
        || !budget.PictureFits(header.width, header.height))
        return;
    // The raster is made at once for the rows the data can reach, which the codec's bound pays for;
    // growing it row by row would hold the rows made beside their copy.
    const uint32_t rowsMade
        = RowsChunksCanReach(in.Remaining(), header.width, header.height, header.channels);
    Ref<Raster2DAbstract> raster(MakeChannelRaster(header.channels, CHAR_BIT, header.width, rowsMade));
    if (!raster || raster->Rows != rowsMade)
        return;
    RowsAsReached rows(*raster, header.width, header.height);
    const bool decoded = DecodeChunks(in, rows, header.width, header.height, header.channels);
    if (rows.Finish() && decoded)
        budget.NextFrame().AttachRaster(raster.get());
}

// --- Writing ---

// Appends the chunks of one pixel to `out`; `run` counts the pending repeats of `previous`.
class ChunkEncoder {
public:
    void Add(const Pixel& pixel, Buffer<uint8_t>& out)
    {
        if (pixel == previous_) {
            if (++run_ == MaxRun)
                FlushRun(out);
            return;
        }
        FlushRun(out);
        const size_t position = TablePosition(pixel);
        if (table_[position] == pixel) {
            out.push_back(static_cast<uint8_t>(OpIndex | position));
        } else {
            table_[position] = pixel;
            AddColour(pixel, out);
        }
        previous_ = pixel;
    }

    void FlushRun(Buffer<uint8_t>& out)
    {
        if (run_ > 0)
            out.push_back(static_cast<uint8_t>(OpRun | (run_ - 1)));
        run_ = 0;
    }

private:
    // Differences are plain integer differences of the 0..255 values, never wrapped.
    void AddColour(const Pixel& pixel, Buffer<uint8_t>& out) const
    {
        if (pixel.a != previous_.a) {
            out.insert(out.end(), {OpRgba, pixel.r, pixel.g, pixel.b, pixel.a});
            return;
        }
        const int dr = pixel.r - previous_.r;
        const int dg = pixel.g - previous_.g;
        const int db = pixel.b - previous_.b;
        const auto inDiffRange = [](int d) { return d >= -DiffBias && d < DiffBias; };
        const auto inLumaRange = [](int d) { return d >= -LumaBias && d < LumaBias; };
        if (inDiffRange(dr) && inDiffRange(dg) && inDiffRange(db)) {
            out.push_back(
                static_cast<uint8_t>(OpDiff | (dr + DiffBias) << 4 | (dg + DiffBias) << 2 | (db + DiffBias)));
        } else if (dg >= -LumaGreenBias && dg < LumaGreenBias && inLumaRange(dr - dg)
            && inLumaRange(db - dg)) {
            out.push_back(static_cast<uint8_t>(OpLuma | (dg + LumaGreenBias)));
            out.push_back(static_cast<uint8_t>((dr - dg + LumaBias) << 4 | (db - dg + LumaBias)));
        } else {
            out.insert(out.end(), {OpRgb, pixel.r, pixel.g, pixel.b});
        }
    }

    std::array<Pixel, TableSize> table_ {};
    Pixel previous_ = StartPixel;
    int run_ = 0;
};

// Frames with pixels of a size the reader takes; float samples, which have no 8-bit scale, are
// refused, palette indexes are written as their colours.
bool Writable(const ImageFrame& frame)
{
    const Raster2DAbstract* raster = frame.Raster;
    return frame.GetKind() != ImageFrame::KindNone && raster->Size <= MaxDimension
        && raster->Rows <= MaxDimension
        && (raster->GetBitsPerPixel() > 0 || frame.GetKind() == ImageFrame::KindPalette);
}

int WriteQoi(OutputFile& file, const ImageFrame& frame)
{
    if (!Writable(frame))
        return SaveNothingToWrite;
    Raster2DAbstract* raster = frame.Raster;
    const bool palette = frame.GetKind() == ImageFrame::KindPalette;
    const uint8_t channels = raster->GetChannels() == RgbaChannels && !palette ? RgbaChannels : RgbChannels;
    // Every depth is converted to 8-bit channels, with exact widening (a 1-bit white is 255).
    Ref<Raster1DAbstract> line(channels == RgbaChannels ? MakeRaster1DRGBA(Rgb8Code, raster->Size)
                                                        : MakeRaster1DRGB(Rgb8Code, raster->Size));
    ColourRows colours(frame, line.get());
    if (!line || !colours.Ready())
        return QoiNoLine;
    QoiHeader header;
    std::copy(std::begin(QoiMagic), std::end(QoiMagic), header.magic);
    header.width = raster->Size;
    header.height = raster->Rows;
    header.channels = channels;
    header.colourSpace = ColourSpaceSrgb;
    if (WriteQoiHeader(file.get(), header) != QoiHeaderBytes)
        return QoiWriteFailed;
    ChunkEncoder encoder;
    Buffer<uint8_t> chunks;
    for (uint32_t y = 0; y < raster->Rows; ++y) {
        colours.Load(y);
        chunks.clear();
        for (uint32_t x = 0; x < raster->Size; ++x) {
            const uint8_t* sample = line->Data + size_t {x} * channels;
            const uint8_t alpha = channels == RgbaChannels ? sample[3] : OpaqueAlpha;
            encoder.Add(Pixel {sample[0], sample[1], sample[2], alpha}, chunks);
        }
        file.Write(chunks.data(), chunks.size());
    }
    chunks.clear();
    encoder.FlushRun(chunks);
    chunks.insert(chunks.end(), std::begin(EndMarker), std::end(EndMarker));
    file.Write(chunks.data(), chunks.size());
    return SaveOk;
}

} // namespace

const ImageFormatHandler QoiFormat {
    .read = ReadQoiFile, .write = WriteQoi, .outOfMemory = QoiNoLine, .writeFailed = QoiWriteFailed};
