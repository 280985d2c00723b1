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

// --- QZG ---

// Bits least significant first, as QZG bit planes are stored (whole 16-bit words).
class QzgBits {
public:
    void Put(unsigned count, uint32_t value)
    {
        for (unsigned i = 0; i < count; ++i, ++bits_) {
            if (bits_ % 8 == 0)
                bytes_.push_back(0);
            bytes_.back() = static_cast<uint8_t>(bytes_.back() | ((value >> i) & 1U) << (bits_ % 8));
        }
    }
    void PutGamma(uint32_t value) // value >= 1
    {
        if (value <= 2) {
            Put(2, value - 1 == 0 ? 0U : 2U);
            return;
        }
        const uint32_t b = value - 1;
        unsigned length = 0;
        while (b >> (length + 1))
            ++length;
        Put(length, (1U << length) - 1);
        Put(1, 0);
        Put(length, b);
    }
    Bytes Words() const
    {
        Bytes words = bytes_;
        if (words.size() % 2)
            words.push_back(0);
        return words;
    }

private:
    Bytes bytes_;
    uint64_t bits_ = 0;
};

// A predicted plane of width x height pixels whose residual is empty: its table predicts 1 after
// a 0 on the left and 0 after a 1, so it is striped, not of one value. With `setAt` (a position
// in raster order, below width x height) its runs set that pixel and the data end there.
inline void PutQzgStripedPlane(QzgBits& bits, uint32_t width, uint32_t height, int64_t setAt = -1)
{
    bits.Put(1, 1); // predicted
    bits.Put(16, 0x3FF); // every context bit but the left pixel's left out
    bits.Put(2, 1); // table: 1 after 0, 0 after 1
    bits.Put(4, 0); // edge flags
    bits.Put(1, 0); // gamma codes
    if (setAt >= 0)
        bits.PutGamma(static_cast<uint32_t>(setAt + 1));
    else
        bits.PutGamma(width * height + 1);
}

inline void PutQzgChunk(Bytes& out, uint8_t type, const Bytes& data, size_t claimed = 0)
{
    out.push_back(type);
    PutU32LE(out, static_cast<uint32_t>(std::max(data.size(), claimed)));
    PutBytes(out, data);
}

// An image chunk of a width x height picture of `depth` bits (colour type 10 from 24 bits) whose
// top `planes` planes are striped planes; with `setAt` one more plane follows whose data end
// after setting that pixel, the chunk claiming a kilobyte more than it holds.
inline void PutQzgImage(
    Bytes& out, uint32_t width, uint32_t height, uint8_t depth, int planes, int64_t setAt = -1)
{
    Bytes chunk;
    PutU16LE(chunk, width);
    PutU16LE(chunk, height);
    chunk.insert(chunk.end(), {depth, static_cast<uint8_t>(depth >= 24 ? 10 : 0), 19});
    QzgBits bits;
    for (int plane = 0; plane < planes; ++plane)
        PutQzgStripedPlane(bits, width, height);
    if (setAt >= 0)
        PutQzgStripedPlane(bits, width, height, setAt);
    PutBytes(chunk, bits.Words());
    PutQzgChunk(out, 4, chunk, setAt >= 0 ? chunk.size() + 1024 : 0);
}

// A QZG file of a comment chunk, then `images` such image chunks, `size` bytes in all.
inline Bytes QzgOfStripedPlanes(
    int images, uint32_t side, uint8_t depth, int planes, size_t size, int64_t setAt = -1)
{
    Bytes chunks;
    for (int i = 0; i < images; ++i)
        PutQzgImage(chunks, side, side, depth, planes, setAt);
    Bytes out;
    PutText(out, "Q&Zg");
    PutU16LE(out, 2);
    constexpr size_t ChunkHeader = 5;
    PutQzgChunk(out, 1,
        Bytes(std::max(size, out.size() + ChunkHeader + chunks.size() + 1) - out.size() - ChunkHeader
                - chunks.size(),
            'c'));
    PutBytes(out, chunks);
    return out;
}

// --- JPEG ---

constexpr uint8_t JpegStartOfImage = 0xD8;
constexpr uint8_t JpegEndOfImage = 0xD9;
constexpr uint8_t JpegBaseline = 0xC0; // start of frame: Huffman sequential
constexpr uint8_t JpegProgressive = 0xC2; // start of frame: Huffman progressive
constexpr uint8_t JpegArithmetic = 0xC9; // start of frame: arithmetic sequential
constexpr uint8_t JpegHuffmanTable = 0xC4;
constexpr uint8_t JpegQuantTable = 0xDB;
constexpr uint8_t JpegRestartInterval = 0xDD;
constexpr uint8_t JpegStartOfScan = 0xDA;
constexpr uint8_t JpegPaddingMarkers[] = {0xEE, 0xEF, 0xFE}; // APP14, APP15, COM
constexpr size_t JpegMostPayload = 65533;

inline void PutJpegSegment(Bytes& out, uint8_t marker, const Bytes& payload)
{
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<uint8_t>((payload.size() + 2) >> 8));
    out.push_back(static_cast<uint8_t>(payload.size() + 2));
    PutBytes(out, payload);
}

// The start of a file: one quantisation table of ones, the frame (`samplings`: horizontal << 4 |
// vertical per component) and, unless arithmetic, a DC and an AC table of one code each: the
// DC difference 0 in `dcBits` bits and the AC symbol `acSymbol` in 1 bit, so zero bytes of data
// code flat blocks.
inline Bytes JpegHeader(uint8_t frame, uint16_t width, uint16_t height, const Bytes& samplings,
    uint8_t dcBits = 1, uint8_t acSymbol = 0x00 /* end of block */)
{
    Bytes out {0xFF, JpegStartOfImage};
    Bytes quant {0x00};
    quant.resize(1 + 64, 1);
    PutJpegSegment(out, JpegQuantTable, quant);
    Bytes sof {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
        static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
        static_cast<uint8_t>(samplings.size())};
    for (size_t c = 0; c < samplings.size(); ++c)
        PutBytes(sof, {static_cast<uint8_t>(c + 1), samplings[c], 0});
    PutJpegSegment(out, frame, sof);
    if (frame != JpegArithmetic)
        for (const uint8_t tableClass : {0x00, 0x10}) { // DC table 0, AC table 0
            Bytes table {tableClass};
            table.resize(1 + 16, 0);
            table[tableClass == 0x00 ? dcBits : 1] = 1; // codes of each length 1..16
            table.push_back(tableClass == 0x00 ? 0x00 : acSymbol);
            PutJpegSegment(out, JpegHuffmanTable, table);
        }
    return out;
}

// Segments that make no pixels (APP14, APP15, comments, in turn) up to `size` bytes in all.
inline void PutJpegPadding(Bytes& out, size_t size)
{
    for (size_t i = 0; out.size() + 4 < size; ++i)
        PutJpegSegment(out, JpegPaddingMarkers[i % std::size(JpegPaddingMarkers)],
            Bytes(std::min(JpegMostPayload, size - out.size() - 4), 0));
}

// A scan of the components numbered in `components` over coefficients start..end with successive
// approximation `approximation` (high << 4 | low), and `dataBytes` zero bytes of coded data.
inline void PutJpegScan(
    Bytes& out, const Bytes& components, uint8_t start, uint8_t end, uint8_t approximation, size_t dataBytes)
{
    Bytes sos {static_cast<uint8_t>(components.size())};
    for (const uint8_t c : components)
        PutBytes(sos, {c, 0x00});
    PutBytes(sos, {start, end, approximation});
    PutJpegSegment(out, JpegStartOfScan, sos);
    out.resize(out.size() + dataBytes, 0);
}

inline Bytes JpegEnd(Bytes out)
{
    PutBytes(out, {0xFF, JpegEndOfImage});
    return out;
}

constexpr size_t JpegPaddedSize = 64 << 10;
constexpr size_t JpegScanBytes = 4;

// A picture of one interleaved scan of 4 bytes of data, padded to 64 KB; `restartEvery` MCUs a
// restart interval when not 0.
inline Bytes JpegOfOneScan(uint8_t frame, uint16_t side, const Bytes& samplings, uint16_t restartEvery = 0)
{
    Bytes out = JpegHeader(frame, side, side, samplings);
    if (restartEvery)
        PutJpegSegment(out, JpegRestartInterval,
            {static_cast<uint8_t>(restartEvery >> 8), static_cast<uint8_t>(restartEvery)});
    PutJpegPadding(out, JpegPaddedSize - 32);
    Bytes components;
    for (size_t c = 0; c < samplings.size(); ++c)
        components.push_back(static_cast<uint8_t>(c + 1));
    PutJpegScan(out, components, 0, 63, 0x00, JpegScanBytes);
    return JpegEnd(out);
}

// A sequential picture (luma sampled 4 x 2) of `scans` scans of one component each (taken in
// turn), each of 4 bytes of data, padded to 64 KB.
inline Bytes JpegOfSequentialScans(uint16_t side, uint32_t scans)
{
    Bytes out = JpegHeader(JpegBaseline, side, side, {0x42, 0x11, 0x11});
    PutJpegPadding(out, JpegPaddedSize - scans * (10 + JpegScanBytes) - 2);
    for (uint32_t s = 0; s < scans; ++s)
        PutJpegScan(out, {static_cast<uint8_t>(s % 3 + 1)}, 0, 63, 0x00, JpegScanBytes);
    return JpegEnd(out);
}

// A progressive grey picture: a DC scan coding every block in `dcBits` bits, then `refinements`
// AC refinement scans, each a run of end-of-block codes over every block (runs of 16384 blocks:
// the symbol for 2^14 blocks in 1 bit and 14 zero bits).
inline Bytes JpegOfRefinementScans(uint16_t side, uint8_t dcBits, uint32_t refinements)
{
    constexpr uint8_t EndOfBlockRun14 = 0xE0;
    const size_t blocks = size_t {(side + 7u) / 8} * ((side + 7u) / 8);
    Bytes out = JpegHeader(JpegProgressive, side, side, {0x11}, dcBits, EndOfBlockRun14);
    PutJpegScan(out, {1}, 0, 0, 0x00, (blocks * dcBits + 7) / 8);
    for (uint32_t s = 0; s < refinements; ++s)
        PutJpegScan(out, {1}, 1, 63, 0x10, ((blocks + 16383) / 16384 * 15 + 7) / 8);
    return JpegEnd(out);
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
    // QZG: images whose planes end early after a comment.
    {"QzgTwoOfEightPlanes", "qzg", "qzg", nullptr,
        [](Scale s) { return QzgOfStripedPlanes(1, 11000, 8, 2, Sized(s, 64 << 10)); }},
    {"QzgSevenOfEightPlanes", "qzg", "qzg", nullptr,
        [](Scale s) { return QzgOfStripedPlanes(1, 11000, 8, 7, Sized(s, 64 << 10)); }},
    {"QzgLastPlaneCut", "qzg", "qzg", nullptr,
        [](Scale s) { return QzgOfStripedPlanes(1, 11000, 8, 7, Sized(s, 64 << 10), 5 * 11000 + 2); }},
    {"QzgHalfTheRgbaPlanes", "qzg", "qzg", nullptr,
        [](Scale s) { return QzgOfStripedPlanes(1, 11585, 32, 16, Sized(s, 64 << 10)); }},
    {"QzgTwelveShortImages", "qzg", "qzg", nullptr,
        [](Scale s) { return QzgOfStripedPlanes(12, 11000, 8, 2, Sized(s, 64 << 10)); }},
    // JPEG: 5760 x 5760 (CMYK 7800 x 7800) headers padded to 64 KB with 4 bytes of scan data, and
    // progressive pictures whose scans revisit every block for a few bytes each.
    {"JpegBaseline", "jpeg", "jpg", nullptr,
        [](Scale) {
            return JpegOfOneScan(JpegBaseline, 5760, {0x22, 0x11, 0x11});
        }},
    {"JpegArithmetic", "jpeg", "jpg", nullptr,
        [](Scale) {
            return JpegOfOneScan(JpegArithmetic, 5760, {0x22, 0x11, 0x11});
        }},
    {"JpegRestartEveryMcu", "jpeg", "jpg", nullptr,
        [](Scale) {
            return JpegOfOneScan(JpegBaseline, 5760, {0x22, 0x11, 0x11}, 1);
        }},
    {"JpegFourByTwoSampling", "jpeg", "jpg", nullptr,
        [](Scale) {
            return JpegOfOneScan(JpegBaseline, 5760, {0x42, 0x11, 0x11});
        }},
    {"JpegCmyk", "jpeg", "jpg", nullptr,
        [](Scale) {
            return JpegOfOneScan(JpegBaseline, 7800, {0x11, 0x11, 0x11, 0x11});
        }},
    {"JpegSequentialOfHundredScans", "jpeg", "jpg", nullptr,
        [](Scale) { return JpegOfSequentialScans(5760, 100); }},
    {"JpegProgressiveRefinements", "jpeg", "jpg", nullptr,
        [](Scale) { return JpegOfRefinementScans(5760, 1, 99); }},
    {"JpegProgressiveRefinementsWithinMemory", "jpeg", "jpg", nullptr,
        [](Scale) { return JpegOfRefinementScans(2048, 2, 99); }},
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
