#pragma once

// Inputs built as an attacker would: small files whose headers claim far more than their data
// make. Frames of one decoded pixel, one row of data under a widening transform, containers of
// such members, one very long text line. The attack-class table test loads them at full size;
// WriteFuzzSeeds writes small ones into the fuzz corpus.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace attack {

using Bytes = std::vector<uint8_t>;

// --- Byte helpers ---

inline void PutU16LE(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutU32LE(Bytes& out, uint32_t value)
{
    PutU16LE(out, value & 0xFFFF);
    PutU16LE(out, value >> 16);
}

inline void PutU32BE(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void PutText(Bytes& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

inline void PutBytes(Bytes& out, const Bytes& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Zero bytes up to `size` in all.
inline void PadTo(Bytes& out, size_t size)
{
    if (out.size() < size)
        out.resize(size);
}

// A text of `count` copies of `unit`.
inline std::string Repeated(std::string_view unit, size_t count)
{
    std::string text;
    text.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

inline Bytes Deflated(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION)
        != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// --- PNG and MNG ---

constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t MngSignature[] = {0x8a, 'M', 'N', 'G', '\r', '\n', 0x1a, '\n'};

inline void PutChunk(Bytes& out, const char (&type)[5], const Bytes& data)
{
    PutU32BE(out, static_cast<uint32_t>(data.size()));
    const size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    PutBytes(out, data);
    PutU32BE(out,
        static_cast<uint32_t>(crc32(0, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart))));
}

enum PngColour : uint8_t { PngGrey = 0, PngPalette = 3 };

struct PngForm {
    uint8_t bits;
    PngColour colour;
};

// A PNG datastream of a side x side picture of the form, with a transparent entry (so the reader
// widens its rows to RGBA) and image data for its first row only; `padding` bytes of a private
// chunk follow the data.
inline Bytes PngStream(PngForm form, uint32_t side, size_t padding)
{
    Bytes out(std::begin(PngSignature), std::end(PngSignature));
    Bytes header;
    PutU32BE(header, side);
    PutU32BE(header, side);
    header.insert(header.end(), {form.bits, form.colour, 0, 0, 0});
    PutChunk(out, "IHDR", header);
    if (form.colour == PngPalette)
        PutChunk(out, "PLTE", Bytes {0, 0, 0, 255, 255, 255});
    PutChunk(out, "tRNS", form.colour == PngPalette ? Bytes {0} : Bytes {0, 0});
    const size_t rowBytes = (size_t {side} * form.bits + 7) / 8;
    PutChunk(out, "IDAT", Deflated(Bytes(1 + rowBytes))); // filter byte and one row
    if (padding > 0)
        PutChunk(out, "paDd", Bytes(padding));
    PutChunk(out, "IEND", {});
    return out;
}

constexpr PngForm OneBitGrey {1, PngGrey};
constexpr PngForm EightBitGrey {8, PngGrey};
constexpr PngForm SixteenBitGrey {16, PngGrey};
constexpr PngForm OneBitPalette {1, PngPalette};

// An MNG file of `count` streams as PngStream makes them (1-bit grey), each with `padding` bytes of
// its own, on a side x side canvas.
inline Bytes MngOfOneRowStreams(uint32_t count, uint32_t side, size_t padding)
{
    Bytes out(std::begin(MngSignature), std::end(MngSignature));
    Bytes header;
    for (uint32_t value : {side, side, 10U, 0U, count, 0U, 1U})
        PutU32BE(header, value);
    PutChunk(out, "MHDR", header);
    const Bytes stream = PngStream(OneBitGrey, side, padding);
    for (uint32_t i = 0; i < count; ++i)
        out.insert(out.end(), stream.begin() + sizeof PngSignature, stream.end());
    PutChunk(out, "MEND", {});
    return out;
}

// An ICO file whose `count` entries are such streams.
inline Bytes IcoOfOneRowStreams(uint32_t count, uint32_t side, size_t padding)
{
    const Bytes stream = PngStream(OneBitGrey, side, padding);
    Bytes out;
    PutU16LE(out, 0);
    PutU16LE(out, 1);
    PutU16LE(out, count);
    constexpr uint32_t DirectoryEntryBytes = 16;
    const uint32_t first = 6 + DirectoryEntryBytes * count;
    for (uint32_t i = 0; i < count; ++i) {
        out.insert(out.end(), {0, 0, 0, 0}); // 256 x 256 in the directory; the stream says more
        PutU16LE(out, 1);
        PutU16LE(out, 32);
        PutU32LE(out, static_cast<uint32_t>(stream.size()));
        PutU32LE(out, first + i * static_cast<uint32_t>(stream.size()));
    }
    for (uint32_t i = 0; i < count; ++i)
        PutBytes(out, stream);
    return out;
}

// --- GIF ---

// A GIF of `count` frames of side x side, each with LZW data for one pixel, on a side x side
// screen, padded to `size` bytes by a comment before the trailer.
inline Bytes GifOfOnePixelFrames(uint32_t count, uint32_t side, size_t size)
{
    Bytes out;
    PutText(out, "GIF89a");
    PutU16LE(out, side);
    PutU16LE(out, side);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255}); // a two-colour global table
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(0x2C);
        PutU16LE(out, 0);
        PutU16LE(out, 0);
        PutU16LE(out, side);
        PutU16LE(out, side);
        // No local table; 2-bit codes: clear (4), pixel 0, end (5) in three 3-bit codes.
        out.insert(out.end(), {0, 2, 2, 0x44, 0x01, 0});
    }
    out.insert(out.end(), {0x21, 0xFE});
    while (out.size() + 256 + 2 <= size) {
        out.push_back(255);
        out.resize(out.size() + 255, 'x');
    }
    out.insert(out.end(), {0, 0x3B});
    return out;
}

// --- PCX and DCX ---

// A PCX header of an 8-bit grey side x side picture, run-length coded.
inline void PutPcxHeader(Bytes& out, uint32_t side)
{
    const size_t start = out.size();
    out.insert(out.end(), {10, 5, 1, 8});
    PutU16LE(out, 0);
    PutU16LE(out, 0);
    PutU16LE(out, side - 1);
    PutU16LE(out, side - 1);
    PutU16LE(out, 72);
    PutU16LE(out, 72);
    out.resize(out.size() + 48 + 1);
    out.push_back(1); // planes
    PutU16LE(out, side); // bytes per line
    PutU16LE(out, 2); // grey
    out.resize(start + 128);
}

// Run-length data of one row of `rowBytes` zero bytes.
inline void PutPcxRow(Bytes& out, uint32_t rowBytes)
{
    constexpr uint32_t LongestRun = 63;
    for (uint32_t left = rowBytes; left > 0; left -= std::min(left, LongestRun))
        out.insert(out.end(), {static_cast<uint8_t>(0xC0 | std::min(left, LongestRun)), 0});
}

// Run-length data up to `size` bytes in all that make no pixels: runs of length 0.
inline void PutPcxEmptyRuns(Bytes& out, size_t size)
{
    while (out.size() + 2 <= size)
        out.insert(out.end(), {0xC0, 0});
}

// A PCX of one side x side 8-bit picture with data for its first row, then empty runs up to `size`
// bytes.
inline Bytes PcxOfOneRow(uint32_t side, size_t size)
{
    Bytes out;
    PutPcxHeader(out, side);
    PutPcxRow(out, side);
    PutPcxEmptyRuns(out, size);
    return out;
}

// A DCX of `count` such pages, the last one's empty runs up to `size` bytes.
inline Bytes DcxOfOneRowPages(uint32_t count, uint32_t side, size_t size)
{
    Bytes page;
    PutPcxHeader(page, side);
    PutPcxRow(page, side);
    Bytes out;
    PutU32LE(out, 987654321);
    const uint32_t first = 4 * (count + 2);
    for (uint32_t i = 0; i < count; ++i)
        PutU32LE(out, first + i * static_cast<uint32_t>(page.size()));
    PutU32LE(out, 0);
    PadTo(out, first);
    for (uint32_t i = 0; i < count; ++i)
        PutBytes(out, page);
    PutPcxEmptyRuns(out, size);
    return out;
}

// --- TIFF ---

// A TIFF of `count` pages of side x side 8-bit grey, each one strip whose offset points at one
// shared row of data, padded to `size` bytes after it.
inline Bytes TiffOfOneRowPages(uint32_t count, uint32_t side, size_t size)
{
    constexpr uint16_t Short = 3;
    constexpr uint16_t Long = 4;
    const struct {
        uint16_t tag;
        uint16_t type;
        uint32_t value;
    } entries[] = {
        {256, Long, side}, // width
        {257, Long, side}, // length
        {258, Short, 8}, // bits per sample
        {259, Short, 1}, // no compression
        {262, Short, 1}, // black is zero
        {273, Long, 0}, // strip offset, set below
        {277, Short, 1}, // samples per pixel
        {278, Long, side}, // rows per strip
        {279, Long, side}, // strip byte count: one row
    };
    constexpr uint32_t EntryCount = std::size(entries);
    constexpr uint32_t IfdBytes = 2 + 12 * EntryCount + 4;
    const uint32_t dataOffset = 8 + IfdBytes * count;
    Bytes out;
    PutText(out, "II");
    PutU16LE(out, 42);
    PutU32LE(out, 8);
    for (uint32_t page = 0; page < count; ++page) {
        PutU16LE(out, EntryCount);
        for (const auto& entry : entries) {
            PutU16LE(out, entry.tag);
            PutU16LE(out, entry.type);
            PutU32LE(out, 1);
            const uint32_t value = entry.tag == 273 ? dataOffset : entry.value;
            if (entry.type == Short) {
                PutU16LE(out, value);
                PutU16LE(out, 0);
            } else {
                PutU32LE(out, value);
            }
        }
        PutU32LE(out, page + 1 < count ? 8 + IfdBytes * (page + 1) : 0);
    }
    PadTo(out, size);
    return out;
}

// --- WPG ---

// A level-1 WPG of `count` 8-bit side x side bitmaps, each with run-length data for one row,
// padded to `size` bytes by a record no reader knows.
inline Bytes WpgOfOneRowBitmaps(uint32_t count, uint32_t side, size_t size)
{
    Bytes out = {0xFF, 'W', 'P', 'C'};
    PutU32LE(out, 16);
    out.insert(out.end(), {1, 22, 1, 0, 0, 0, 0, 0});
    out.insert(out.end(), {15, 6, 1, 0});
    PutU16LE(out, side);
    PutU16LE(out, side);
    Bytes bitmap;
    PutU16LE(bitmap, side);
    PutU16LE(bitmap, side);
    PutU16LE(bitmap, 8);
    PutU16LE(bitmap, 75);
    PutU16LE(bitmap, 75);
    constexpr uint32_t LongestRun = 127;
    for (uint32_t left = side; left > 0; left -= std::min(left, LongestRun))
        bitmap.insert(bitmap.end(), {static_cast<uint8_t>(0x80 | std::min(left, LongestRun)), 0});
    // Enough data that the header's height passes the reader's first check: row repeats of nothing.
    while (bitmap.size() < 10 + side / 128 + 2)
        bitmap.insert(bitmap.end(), {0, 0});
    const auto putRecord = [&out](uint8_t type, size_t length) {
        out.push_back(type);
        if (length < 255) {
            out.push_back(static_cast<uint8_t>(length));
        } else {
            out.push_back(255);
            PutU16LE(out, static_cast<uint32_t>(0x8000 | (length >> 16)));
            PutU16LE(out, static_cast<uint32_t>(length & 0xFFFF));
        }
    };
    for (uint32_t i = 0; i < count; ++i) {
        putRecord(11, bitmap.size());
        PutBytes(out, bitmap);
    }
    constexpr size_t RecordFrame = 6;
    constexpr size_t EndRecordBytes = 2;
    const size_t padding = size - std::min(size, out.size() + RecordFrame + EndRecordBytes);
    putRecord(99, padding);
    out.resize(out.size() + padding);
    out.insert(out.end(), {16, 0});
    return out;
}

// --- Text ---

// A text of `before`, `count` copies of `unit` in one line, and `after`.
inline Bytes TextWithLongLine(
    std::string_view before, std::string_view unit, size_t count, std::string_view after)
{
    Bytes out;
    PutText(out, before);
    PutText(out, Repeated(unit, count));
    PutText(out, after);
    return out;
}

// --- WEBP ---

// A RIFF WEBP container of the given chunks (each padded to an even size). A chunk whose `declared`
// size is not 0 claims that many bytes while holding its data: the file is cut there, its RIFF
// header claiming the whole.
struct WebpChunk {
    const char* fourcc;
    Bytes data;
    uint32_t declared = 0;
};

inline Bytes WebpFile(const std::vector<WebpChunk>& chunks)
{
    Bytes out;
    PutText(out, "RIFF");
    PutU32LE(out, 0); // set below
    PutText(out, "WEBP");
    uint64_t claimed = 4;
    for (const WebpChunk& chunk : chunks) {
        const uint32_t size = chunk.declared != 0 ? chunk.declared : static_cast<uint32_t>(chunk.data.size());
        PutText(out, std::string_view(chunk.fourcc, 4));
        PutU32LE(out, size);
        PutBytes(out, chunk.data);
        if (chunk.declared == 0 && chunk.data.size() % 2 != 0)
            out.push_back(0);
        claimed += 8 + size + size % 2;
    }
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(claimed >> (8 * i));
    return out;
}

inline void PutU24LE(Bytes& out, uint32_t value)
{
    PutU16LE(out, value & 0xFFFF);
    out.push_back(static_cast<uint8_t>(value >> 16));
}

// Bits from the least significant of each byte on, as a lossless stream holds them.
class WebpBits {
public:
    void Put(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i, ++used_) {
            if (used_ % 8 == 0)
                bytes_.push_back(0);
            bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << (used_ % 8));
        }
    }
    // A prefix code's bits, its first (most significant) bit first.
    void PutCode(uint32_t code, uint32_t length)
    {
        for (uint32_t i = length; i-- > 0;)
            Put(code >> i, 1);
    }
    // A code of one symbol below 2, read from no bits.
    void PutSingleSymbolCode(uint32_t symbol) { Put(0b0001 | (symbol & 1) << 3, 4); }
    // A code giving each of the first `coded` of `alphabet` symbols 8 bits, the rest none: its
    // lengths coded by a code of two 1-bit symbols, 0 and 8.
    void PutEightBitCode(uint32_t alphabet, uint32_t coded)
    {
        Put(0, 1); // normal code
        Put(12 - 4, 4); // lengths of the code-length code for 17, 18, 0, 1, ... 7, 8
        for (uint32_t symbol : {17U, 18U, 0U, 1U, 2U, 3U, 4U, 5U, 16U, 6U, 7U, 8U})
            Put(symbol == 0 || symbol == 8 ? 1 : 0, 3);
        Put(0, 1); // every symbol's length follows
        for (uint32_t symbol = 0; symbol < alphabet; ++symbol)
            Put(symbol < coded ? 1 : 0, 1);
    }
    const Bytes& Data() const { return bytes_; }

private:
    Bytes bytes_;
    uint64_t used_ = 0;
};

// The 5-byte header of a lossless stream of a width x height picture without alpha.
inline void PutLosslessHeader(WebpBits& bits, uint32_t width, uint32_t height)
{
    bits.Put(0x2f, 8);
    bits.Put(width - 1, 14);
    bits.Put(height - 1, 14);
    bits.Put(0, 4); // no alpha, version 0
}

// A lossless width x height stream whose entropy image (one pixel a 4 x 4 block) gives each block a
// group of its own: a set of five codes per block, each of one symbol, so every pixel is read from
// no bits. Cut to `size` bytes when that is shorter.
inline Bytes WebpLosslessOfManyGroups(uint32_t width, uint32_t height, size_t size)
{
    constexpr uint32_t BlockBits = 2;
    const uint32_t blocks = ((width + 3) >> BlockBits) * ((height + 3) >> BlockBits);
    WebpBits bits;
    PutLosslessHeader(bits, width, height);
    bits.Put(0, 1); // no transform
    bits.Put(0, 1); // no colour cache
    bits.Put(1, 1); // an entropy image
    bits.Put(BlockBits - 2, 3);
    bits.Put(0, 1); // its own colour cache: none
    bits.PutEightBitCode(256 + 24, 256); // green: the group number's low byte
    bits.PutEightBitCode(256, 256); // red: its high byte
    for (int code = 0; code < 3; ++code) // blue, alpha, distance
        bits.PutSingleSymbolCode(0);
    for (uint32_t group = 0; group < blocks; ++group) {
        bits.PutCode(group & 0xFF, 8);
        bits.PutCode(group >> 8, 8);
    }
    for (uint32_t group = 0; group < blocks; ++group)
        for (int code = 0; code < 5; ++code)
            bits.PutSingleSymbolCode(0);
    Bytes stream = bits.Data();
    if (stream.size() > size)
        stream.resize(size);
    return WebpFile({{"VP8L", stream}});
}

// A lossless header of a width x height picture followed by zero bytes up to `size` bytes in all.
inline Bytes WebpLosslessHeaderOfZeros(uint32_t width, uint32_t height, size_t size)
{
    WebpBits bits;
    PutLosslessHeader(bits, width, height);
    Bytes stream = bits.Data();
    stream.resize(size > 20 + stream.size() ? size - 20 : stream.size());
    return WebpFile({{"VP8L", stream}});
}

// A lossy key frame of a width x height picture whose first partition claims `firstPartition`
// bytes, followed by `held` bytes of zeros: a chunk that holds fewer than its first partition
// claims all of it, where the file ends. With `padding`, an extended header and an unknown chunk
// of that many bytes come first.
inline Bytes WebpLossyFrame(
    uint32_t width, uint32_t height, uint32_t firstPartition, size_t held, size_t padding)
{
    Bytes frame;
    PutU24LE(frame, 1u << 4 | firstPartition << 5); // key frame, version 0, shown
    frame.insert(frame.end(), {0x9d, 0x01, 0x2a});
    PutU16LE(frame, width);
    PutU16LE(frame, height);
    const uint32_t claimed
        = held > firstPartition ? 0 : static_cast<uint32_t>(frame.size()) + firstPartition + 4;
    frame.resize(frame.size() + held);
    std::vector<WebpChunk> chunks;
    if (padding > 0) {
        Bytes header(4); // no flags
        PutU24LE(header, width - 1);
        PutU24LE(header, height - 1);
        chunks.push_back({"VP8X", header});
        chunks.push_back({"XTRA", Bytes(padding)});
    }
    chunks.push_back({"VP8 ", frame, claimed});
    return WebpFile(chunks);
}

constexpr uint32_t LargestFirstPartition = (1u << 19) - 1;

// An animated file: a canvas of width x height without alpha, one frame of a 1 x 1 lossless
// picture, and an unknown chunk up to `size` bytes in all.
inline Bytes WebpAnimatedCanvas(uint32_t width, uint32_t height, size_t size)
{
    Bytes header {0x02, 0, 0, 0}; // animation
    PutU24LE(header, width - 1);
    PutU24LE(header, height - 1);
    Bytes animation;
    PutU32LE(animation, 0); // background
    PutU16LE(animation, 0); // loops forever
    WebpBits pixel;
    PutLosslessHeader(pixel, 1, 1);
    pixel.Put(0, 3); // no transform, no colour cache, no entropy image
    for (int code = 0; code < 5; ++code)
        pixel.PutSingleSymbolCode(0);
    const Bytes picture = WebpFile({{"VP8L", pixel.Data()}});
    Bytes frame;
    PutU24LE(frame, 0);
    PutU24LE(frame, 0);
    PutU24LE(frame, 0); // 1 x 1
    PutU24LE(frame, 0);
    PutU24LE(frame, 100); // duration
    frame.push_back(0);
    frame.insert(frame.end(), picture.begin() + 12, picture.end());
    const size_t used = 12 + 8 + header.size() + 8 + animation.size() + 8 + frame.size() + 8;
    return WebpFile({{"VP8X", header}, {"ANIM", animation}, {"ANMF", frame},
        {"XTRA", Bytes(size > used ? size - used : 0)}});
}

// --- The classes ---

// Full: the sizes the table test loads; Seed: cut to the fuzz targets' input limit.
enum class Scale { Full, Seed };

constexpr size_t SeedBytes = size_t {128} << 10;

constexpr size_t Sized(Scale scale, size_t full)
{
    return scale == Scale::Full ? full : std::min(full, SeedBytes);
}

struct AttackInput {
    const char* name;
    const char* family; // its fuzz corpus folder
    const char* extension; // the reader's entry: its extension ...
    const char* variant; // ... and variant, null for the first entry of the extension
    Bytes (*make)(Scale);
};

constexpr size_t LongLineBytes = size_t {40} << 20;

inline const AttackInput AttackInputs[] = {
    // Frames of one decoded pixel.
    {"GifFortyTwoFramesOfOnePixel", "gif", "gif", nullptr,
        [](Scale) { return GifOfOnePixelFrames(42, 4096, 65 << 10); }},
    {"GifFiveHugeFramesOfOnePixel", "gif", "gif", nullptr,
        [](Scale) { return GifOfOnePixelFrames(5, 11585, 65 << 10); }},
    {"WpgBitmapsOfOneRow", "wpg", "wpg", nullptr,
        [](Scale s) { return WpgOfOneRowBitmaps(42, 4096, Sized(s, 1 << 20)); }},
    // One row of data under a widening transform.
    {"PngOneBitGreyWithTransparency", "png", "png", nullptr,
        [](Scale) { return PngStream(OneBitGrey, 11585, 16 << 10); }},
    {"PngGreyToRgba", "png", "png", nullptr, [](Scale) { return PngStream(EightBitGrey, 11585, 48 << 10); }},
    {"PngPaletteToRgba", "png", "png", nullptr,
        [](Scale) { return PngStream(OneBitPalette, 11585, 16 << 10); }},
    {"PngSixteenBitGreyToRgba", "png", "png", nullptr,
        [](Scale) { return PngStream(SixteenBitGrey, 11585, 48 << 10); }},
    {"PcxOneRow", "pcx", "pcx", nullptr, [](Scale s) { return PcxOfOneRow(11585, Sized(s, 4 << 20)); }},
    // Containers of such members.
    {"MngOfOneRowStreams", "mng", "mng", nullptr, [](Scale) { return MngOfOneRowStreams(19, 4096, 800); }},
    {"IcoOfOneRowStreams", "ico", "ico", nullptr,
        [](Scale) { return IcoOfOneRowStreams(15, 4096, 4 << 10); }},
    {"DcxOfOneRowPages", "dcx", "dcx", nullptr,
        [](Scale s) { return DcxOfOneRowPages(42, 4096, Sized(s, 1 << 20)); }},
    {"TiffOfOneRowPages", "tiff", "tif", nullptr,
        [](Scale s) { return TiffOfOneRowPages(42, 4096, Sized(s, 4 << 20)); }},
    // One very long text line (plain numbers: 20 million of them).
    {"TxtLongLine", "txt", "txt", "plain",
        [](Scale s) { return TextWithLongLine("", "0 ", Sized(s, LongLineBytes) / 2, "\n"); }},
    {"CsvLongLine", "csv", "csv", nullptr,
        [](Scale s) { return TextWithLongLine("", "0,", Sized(s, LongLineBytes) / 2, "\n"); }},
    {"XpmLongLine", "xpm", "xpm", "3", // the header string goes on after its values
        [](Scale s) {
            return TextWithLongLine("/* XPM */\nstatic char *attack[] = {\n\"1 1 1 1", " ",
                Sized(s, LongLineBytes), "\",\n\"a c #000000\",\n\"a\"\n};\n");
        }},
    {"PnmLongHeaderLine", "pnm", "pgm", nullptr, // a comment line in the header
        [](Scale s) { return TextWithLongLine("P2\n#", "x", Sized(s, LongLineBytes), "\n1 1 255\n0\n"); }},
    {"PixelListLongLine", "txt", "txt", "gm", // the first channel of a pixel line goes on for the whole line
        [](Scale s) {
            return TextWithLongLine("# ImageMagick pixel enumeration: 1,1,255,srgb\n0,0: (", "0",
                Sized(s, LongLineBytes), ",0,0)\n");
        }},
    // WEBP: a canvas, a cut first partition, one of zeros, a lossless header of zeros, groups of codes
    // for each 4 x 4 block.
    {"WebpAnimatedCanvasSmall", "webp", "webp", nullptr,
        [](Scale) { return WebpAnimatedCanvas(16383, 2100, 20 << 10); }},
    {"WebpAnimatedCanvas", "webp", "webp", nullptr,
        [](Scale) { return WebpAnimatedCanvas(16383, 4800, 64 << 10); }},
    {"WebpLossyFirstPartitionCut", "webp", "webp", nullptr,
        [](Scale) { return WebpLossyFrame(16383, 8000, LargestFirstPartition, 64 << 10, 0); }},
    {"WebpLossyFirstPartitionCutBeforeUnknownChunk", "webp", "webp", nullptr,
        [](Scale) { return WebpLossyFrame(16383, 8000, LargestFirstPartition, 1 << 10, 63 << 10); }},
    {"WebpLossyFirstPartitionOfZeros", "webp", "webp", nullptr,
        [](Scale) { return WebpLossyFrame(16383, 8000, 60000, 64 << 10, 0); }},
    {"WebpLosslessHeaderOfZeros", "webp", "webp", nullptr,
        [](Scale) { return WebpLosslessHeaderOfZeros(16383, 6400, 64 << 10); }},
    {"WebpLosslessManyGroupsCut", "webp", "webp", nullptr,
        [](Scale) { return WebpLosslessOfManyGroups(440, 440, 48 << 10); }},
    {"WebpLosslessManyGroups", "webp", "webp", nullptr,
        [](Scale) { return WebpLosslessOfManyGroups(440, 440, 1 << 20); }},
};

} // namespace attack
