// QZG, the system's own lossless format: chunk layer, plane model, reader and writer.

#include "formats/internal/Qzg.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cstring>
#include <optional>

#include <sys/types.h>

#include "formats/ImageFormatList.h"
#include "formats/QzgBitStream.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/Codecs.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/LoadBudget.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/ImageFilters.h"
#include "raster/ImageFrame.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2DCompact.h"

namespace {

static_assert(std::endian::native == std::endian::little, "raw rows are stored as the raster holds them");

// Writer result codes besides the shared ones.
constexpr int QzgWriteFailed = -3;
constexpr int QzgChunkHeaderFailed = -12;
constexpr int QzgOutOfMemory = -13;

constexpr int32_t QzgLengthPlaceholder = -2;
constexpr uint16_t QzgMaxSide = UINT16_MAX;
constexpr uint16_t QzgMaxPaletteEntries = UINT16_MAX;
constexpr uint8_t QzgPaletteKind8 = 3;
constexpr uint8_t QzgPaletteKind16 = 6;
constexpr int QzgPaletteHeaderSize = 8;
constexpr int RgbBytes = 3;
constexpr int SmallSide = 8; // images smaller in both sides are stored raw
constexpr int Rgb565Bits = 16;
constexpr int Rgb8Bits = 24;
constexpr int Rgba8Bits = 32;
constexpr uint8_t ColourChannels = 3;

constexpr uint8_t MaskModeBits = 7;
constexpr uint8_t FirstSearchedMaskMode = 3;
constexpr uint8_t NearMaskMode = 2;
constexpr unsigned ResidualModeShift = 3;
constexpr unsigned ResidualModeBits = 3;
constexpr unsigned ResidualHuffmanClass1 = 1;
constexpr unsigned Class1Savings = 5;
constexpr unsigned MaskFieldBits = 16;
constexpr unsigned FlagBits = 2;
constexpr unsigned SizeClassBits = 3;
constexpr unsigned EscapeBase = 3; // the escape of size class X carries X + 3 bits
constexpr unsigned LargestSearchedClass = 6;
constexpr unsigned FirstStoppingClass = 3;
constexpr int64_t ClassSwitchCost = 18;
constexpr int64_t LeastHuffmanSavings = 4;
constexpr size_t RunHistogramSize = 1025; // distances of 1025 or more count in bucket 0
constexpr double MissCost = 2.5;

// ---- Records ----

uint64_t ChunkEnd(uint64_t dataStart, int32_t length)
{
    return dataStart + static_cast<uint64_t>(length);
}

} // namespace

int ReadQzgHeader(ByteSource& in, uint8_t (&signature)[4], uint16_t& version)
{
    return loadstruct(in, "a4w", signature, &version);
}

int ReadQzgChunkHeader(ByteSource& in, QzgChunkHeader& header)
{
    return loadstruct(in, "bd", &header.Type, &header.Length);
}

int WriteQzgChunkHeader(std::FILE* file, const QzgChunkHeader& header)
{
    return savestruct(file, "bd", header.Type, header.Length);
}

int ReadQzgImageHeader(ByteSource& in, QzgImageHeader& header)
{
    return loadstruct(in, "wwbbb", &header.Width, &header.Height, &header.BitsPerPixel, &header.ColourType,
        &header.Compression);
}

int WriteQzgImageHeader(std::FILE* file, const QzgImageHeader& header)
{
    return savestruct(file, "wwbbb", header.Width, header.Height, header.BitsPerPixel, header.ColourType,
        header.Compression);
}

// ---- Chunk walk ----

int OpenQzgFile(QzgFile& file, ByteSource& in)
{
    CloseQzgFile(file);
    if (in.Failed())
        return QzgCannotOpen;
    uint8_t signature[4] = {};
    uint16_t version = 0;
    if (!in.Seek(0) || ReadQzgHeader(in, signature, version) != static_cast<int>(QzgHeaderSize))
        return QzgBadHeader;
    if (std::memcmp(signature, QzgSignature, sizeof signature) != 0)
        return QzgWrongSignature;
    if (version >= QzgVersionLimit)
        return QzgBadHeader;
    file.Source = &in;
    file.NextChunk = QzgHeaderSize;
    return QzgOpenOk;
}

void CloseQzgFile(QzgFile& file)
{
    file.Source = nullptr;
    file.Chunk = {};
    file.ChunkData = 0;
    file.NextChunk = QzgHeaderSize;
}

int QzgNextChunk(QzgFile& file)
{
    if (!file.Source)
        return QzgNoFile;
    ByteSource& in = *file.Source;
    if (file.NextChunk >= in.Size())
        return QzgEndOfFile;
    if (in.Position() != file.NextChunk && !in.Seek(file.NextChunk))
        return QzgNoChunk;
    QzgChunkHeader header;
    if (ReadQzgChunkHeader(in, header) != static_cast<int>(QzgChunkHeaderSize) || in.Failed()
        || header.Length < 0)
        return QzgNoChunk;
    file.Chunk = header;
    file.ChunkData = in.Position();
    file.NextChunk = ChunkEnd(file.ChunkData, header.Length);
    return header.Type;
}

uint64_t QzgChunkAvailable(const QzgFile& file)
{
    if (!file.Source)
        return 0;
    const uint64_t size = file.Source->Size();
    const uint64_t start = std::min(file.ChunkData, size);
    return std::min(static_cast<uint64_t>(file.Chunk.Length), size - start);
}

// ---- Plane model ----

bool TestBit(std::span<const uint8_t> bytes, size_t index)
{
    return index / CHAR_BIT < bytes.size() && (bytes[index / CHAR_BIT] >> (index % CHAR_BIT) & 1U) != 0;
}

void SetBit(std::span<uint8_t> bytes, size_t index, bool value)
{
    if (index / CHAR_BIT >= bytes.size())
        return;
    const auto bit = static_cast<uint8_t>(1U << (index % CHAR_BIT));
    uint8_t& byte = bytes[index / CHAR_BIT];
    byte = value ? byte | bit : byte & ~bit;
}

std::array<uint8_t, 3> PickContextPlanes(int plane, int bitsPerPixel)
{
    std::array<uint8_t, 3> planes {};
    for (int k = 0; k < 3; ++k) {
        const int above = plane + 1 + k;
        planes[k] = above < bitsPerPixel ? static_cast<uint8_t>(above) : QzgNoPlane;
    }
    return planes;
}

namespace {

constexpr uint8_t TopBit = 0x80;

// Pixel x of a packed row, first pixel in the top bit.
uint32_t PixelAt(const uint8_t* row, uint32_t x)
{
    return row[x / CHAR_BIT] >> (CHAR_BIT - 1 - x % CHAR_BIT) & 1U;
}

void PutPixel(uint8_t* row, uint32_t x, uint32_t value)
{
    const auto bit = static_cast<uint8_t>(TopBit >> (x % CHAR_BIT));
    row[x / CHAR_BIT] = value ? row[x / CHAR_BIT] | bit : row[x / CHAR_BIT] & ~bit;
}

size_t PackedRowBytes(uint32_t width)
{
    return (size_t {width} + CHAR_BIT - 1) / CHAR_BIT;
}

uint64_t LoadWord(const uint8_t* bytes)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void StoreWord(uint8_t* bytes, uint64_t word)
{
    std::memcpy(bytes, &word, sizeof word);
}

// The eight pixels of a packed byte as the bytes of a word, first pixel in byte 0, each 0 or 1.
constexpr uint64_t SpreadPixels(unsigned packed)
{
    constexpr uint64_t Copies = 0x0101010101010101;
    constexpr uint64_t PixelOfByte = 0x0102040810204080; // byte i keeps the bit of pixel i
    constexpr uint64_t BelowTop = 0x7F7F7F7F7F7F7F7F;
    constexpr uint64_t TopOfByte = 0x8080808080808080;
    return ((((packed * Copies) & PixelOfByte) + BelowTop) & TopOfByte) >> (CHAR_BIT - 1);
}

constexpr std::array<uint64_t, 256> SpreadTable = [] {
    std::array<uint64_t, 256> table {};
    for (unsigned i = 0; i < table.size(); ++i)
        table[i] = SpreadPixels(i);
    return table;
}();

// The inverse: eight 0-or-1 bytes, first pixel in byte 0, as a packed byte.
uint8_t PackPixels(uint64_t pixels)
{
    constexpr uint64_t Gather = 0x8040201008040201; // byte i of the product's top byte: bit 7 - i
    return static_cast<uint8_t>(pixels * Gather >> (64 - CHAR_BIT));
}

// A packed row as one byte per pixel, in whole groups of eight.
void UnpackRow(const uint8_t* packed, size_t packedBytes, uint8_t* pixels)
{
    for (size_t i = 0; i < packedBytes; ++i)
        StoreWord(pixels + i * CHAR_BIT, SpreadTable[packed[i]]);
}

void PackRow(const uint8_t* pixels, size_t packedBytes, uint8_t* packed)
{
    for (size_t i = 0; i < packedBytes; ++i)
        packed[i] = PackPixels(LoadWord(pixels + i * CHAR_BIT));
}

// Stored contexts carry the pixel's own value above the context bits.
constexpr unsigned ValueBit = QzgContextBits;
constexpr unsigned LeftPixelBit = QzgContextBits - 1;

// The rows that feed the contexts of a plane, unpacked row by row to one byte per pixel so that
// a whole row of contexts comes from one loop over the bytes; planes above the depth give zeros.
class ContextSource {
public:
    ContextSource(const QzgPlaneStack& stack, int plane, const Raster2DAbstract& bits)
        : bits_(bits)
        , width_(bits.Size)
        , packedBytes_(PackedRowBytes(bits.Size))
    {
        const auto numbers = PickContextPlanes(plane, static_cast<int>(stack.size()));
        for (size_t k = 0; k < numbers.size(); ++k)
            planes_[k] = numbers[k] == QzgNoPlane ? nullptr : stack[numbers[k]].get();
        for (Buffer<uint8_t>& row : rows_)
            row.assign(packedBytes_ * CHAR_BIT, 0);
    }

    // The contexts of pixels 1 .. width - 1 of row y into contexts[0 ..], for y = 1, 2, ... in
    // turn. With `own` the row's pixels give the left-pixel bit and, in bit ValueBit, the pixel's
    // value; without, both stay 0 for the reader, which learns them as it decodes.
    void RowContexts(uint32_t y, bool own, uint16_t* contexts)
    {
        // Rows unpacked for the row before move down instead of being unpacked again; the
        // reader's row y - 1 has been decoded since.
        std::swap(rows_[Up2], rows_[Up1]);
        std::swap(rows_[AboveUp], rows_[Above]);
        if (own && y >= 2)
            std::swap(rows_[Up1], rows_[Own]);
        else
            Unpack(Up1, bits_.GetRow(y - 1));
        if (y == 1) {
            Unpack(Up2, bits_.GetRow(0));
            Unpack(AboveUp, Row(0, 0));
        }
        Unpack(Above, Row(0, y));
        Unpack(Second, Row(1, y));
        Unpack(Third, Row(2, y));
        if (own)
            Unpack(Own, bits_.GetRow(y));
        const uint8_t* up1 = rows_[Up1].data();
        const uint8_t* up2 = rows_[Up2].data();
        const uint8_t* above = rows_[Above].data();
        const uint8_t* aboveUp = rows_[AboveUp].data();
        const uint8_t* second = rows_[Second].data();
        const uint8_t* third = rows_[Third].data();
        const uint8_t* pixels = rows_[Own].data();
        for (uint32_t x = 1; x < width_; ++x)
            contexts[x - 1] = static_cast<uint16_t>(pixels[x] << ValueBit | pixels[x - 1] << LeftPixelBit
                | up1[x] << 9 | up1[x - 1] << 8 | up2[x] << 7 | up2[x - 1] << 6 | above[x] << 5
                | above[x - 1] << 4 | aboveUp[x] << 3 | aboveUp[x - 1] << 2 | second[x] << 1 | third[x]);
    }

private:
    enum RowName { Up1, Up2, Above, AboveUp, Second, Third, Own, RowCount };

    const uint8_t* Row(size_t k, uint32_t y) const
    {
        return planes_[k] ? planes_[k]->GetRow(std::min(y, planes_[k]->Rows - 1)) : nullptr;
    }

    // A missing row stays zeros.
    void Unpack(RowName name, const uint8_t* packed)
    {
        if (packed)
            UnpackRow(packed, packedBytes_, rows_[name].data());
    }

    const Raster2DAbstract& bits_;
    uint32_t width_;
    size_t packedBytes_;
    std::array<const Raster2DAbstract*, 3> planes_ {};
    std::array<Buffer<uint8_t>, RowCount> rows_;
};

// Counters of the contexts still told apart, zeros and ones; index bit i stands for the i-th
// lowest context bit not yet merged.
struct ContextCounts {
    Buffer<uint32_t> zeros;
    Buffer<uint32_t> ones;

    // Counts stored contexts (value in bit ValueBit). A large plane counts in interleaved tables,
    // so that a run of one context does not wait for each increment before the next; on a small
    // one clearing and adding up the tables would cost more than that saves.
    explicit ContextCounts(std::span<const uint16_t> values)
        : zeros(QzgContexts)
        , ones(QzgContexts)
    {
        constexpr size_t Lanes = 4;
        constexpr size_t LaneEntries = 2 * QzgContexts;
        constexpr size_t LeastInterleaved = 8 * Lanes * LaneEntries;
        const size_t lanes = values.size() >= LeastInterleaved ? Lanes : 1;
        Buffer<uint32_t> counts(lanes * LaneEntries);
        size_t i = 0;
        if (lanes == Lanes) {
            for (; i + Lanes <= values.size(); i += Lanes)
                for (size_t lane = 0; lane < Lanes; ++lane)
                    ++counts[lane * LaneEntries + values[i + lane]];
        }
        for (; i < values.size(); ++i)
            ++counts[values[i]];
        for (size_t lane = 0; lane < lanes; ++lane) {
            for (size_t context = 0; context < QzgContexts; ++context) {
                zeros[context] += counts[lane * LaneEntries + context];
                ones[context] += counts[lane * LaneEntries + QzgContexts + context];
            }
        }
    }

    size_t Contexts() const { return zeros.size(); }

    // Merges each pair of contexts that differ only in index bit `position`.
    void Merge(unsigned position)
    {
        const size_t half = Contexts() / 2;
        const size_t lowMask = (size_t {1} << position) - 1;
        for (size_t j = 0; j < half; ++j) {
            const size_t first = (j & ~lowMask) << 1 | (j & lowMask);
            const size_t second = first | size_t {1} << position;
            zeros[j] = zeros[first] + zeros[second];
            ones[j] = ones[first] + ones[second];
        }
        zeros.resize(half);
        ones.resize(half);
    }

    uint64_t Misses() const
    {
        uint64_t misses = 0;
        for (size_t i = 0; i < Contexts(); ++i)
            misses += std::min(zeros[i], ones[i]);
        return misses;
    }

    // Misses after merging on index bit `position`.
    uint64_t MissesMerged(unsigned position) const
    {
        uint64_t misses = 0;
        const size_t bit = size_t {1} << position;
        for (size_t i = 0; i < Contexts(); ++i)
            if (!(i & bit))
                misses += std::min(zeros[i] + zeros[i | bit], ones[i] + ones[i | bit]);
        return misses;
    }
};

// Merges context bits into the mask while that costs fewer misses than half the table it saves.
uint16_t SearchMask(ContextCounts& counts)
{
    Buffer<unsigned> remaining;
    for (unsigned bit = 0; bit < QzgContextBits; ++bit)
        remaining.push_back(bit);
    uint16_t mask = 0;
    while (!remaining.empty()) {
        const uint64_t misses = counts.Misses();
        // The lowest bit whose merging costs nothing, else the lowest bit.
        size_t chosen = 0;
        for (size_t position = 0; position < remaining.size(); ++position) {
            if (counts.MissesMerged(static_cast<unsigned>(position)) == misses) {
                chosen = position;
                break;
            }
        }
        const uint64_t increase = counts.MissesMerged(static_cast<unsigned>(chosen)) - misses;
        if (2 * increase >= counts.Contexts())
            break;
        counts.Merge(static_cast<unsigned>(chosen));
        mask = static_cast<uint16_t>(mask | 1U << remaining[chosen]);
        remaining.erase(remaining.begin() + static_cast<ptrdiff_t>(chosen));
    }
    return mask;
}

unsigned TableBits(uint16_t mask)
{
    return QzgContextBits
        - static_cast<unsigned>(std::popcount(static_cast<unsigned>(mask & QzgContextMask)));
}

} // namespace

void ComputePlaneContexts(const QzgPlaneStack& stack, int plane, QzgPlaneContexts& contexts)
{
    const Raster2DAbstract& bits = *stack[plane];
    contexts.Width = bits.Size;
    contexts.Height = bits.Rows;
    const size_t perRow = bits.Size > 0 ? bits.Size - 1 : 0;
    contexts.Values.resize(perRow * (bits.Rows > 0 ? bits.Rows - 1 : 0));
    ContextSource source(stack, plane, bits);
    for (uint32_t y = 1; y < bits.Rows; ++y)
        source.RowContexts(y, true, contexts.Values.data() + (y - 1) * perRow);
}

uint32_t BuildPlanePrediction(
    const QzgPlaneContexts& contexts, bool searchMask, uint16_t& mask, Buffer<uint8_t>& table)
{
    ContextCounts counts(contexts.Values);
    if (searchMask) {
        mask = SearchMask(counts);
    } else {
        // From the top bit down, every bit below the one merged keeps its place.
        for (unsigned bit = QzgContextBits; bit-- > 0;)
            if (mask >> bit & 1U)
                counts.Merge(bit);
    }
    const size_t entries = size_t {1} << TableBits(mask);
    table.assign((entries + CHAR_BIT - 1) / CHAR_BIT, 0);
    for (size_t i = 0; i < entries; ++i)
        SetBit(table, i, counts.ones[i] > counts.zeros[i]);
    return static_cast<uint32_t>(counts.Misses());
}

std::array<uint8_t, QzgContexts> ExpandPredictionTable(std::span<const uint8_t> table, uint16_t mask)
{
    std::array<uint8_t, QzgContexts> expanded {};
    for (uint32_t context = 0; context < QzgContexts; ++context) {
        size_t index = 0;
        unsigned position = 0;
        for (unsigned bit = 0; bit < QzgContextBits; ++bit)
            if (!(mask >> bit & 1U))
                index |= size_t {context >> bit & 1U} << position++;
        expanded[context] = TestBit(table, index) ? 1 : 0;
    }
    return expanded;
}

void ApplyPlanePrediction(
    const QzgPlaneContexts& contexts, Raster2DAbstract& bits, const std::array<uint8_t, QzgContexts>& table)
{
    assert(contexts.Width == bits.Size && contexts.Height == bits.Rows);
    const size_t packedBytes = PackedRowBytes(bits.Size);
    const size_t perRow = bits.Size > 0 ? bits.Size - 1 : 0;
    const uint32_t width = bits.Size;
    Buffer<uint8_t> pixels(packedBytes * CHAR_BIT);
    for (uint32_t y = 1; y < bits.Rows; ++y) {
        uint8_t* row = bits.GetRow(y);
        const uint16_t* values = contexts.Values.data() + (y - 1) * perRow;
        UnpackRow(row, packedBytes, pixels.data());
        for (uint32_t x = 1; x < width; ++x) {
            const uint32_t value = values[x - 1];
            pixels[x] = static_cast<uint8_t>(value >> ValueBit ^ table[value & QzgContextMask]);
        }
        PackRow(pixels.data(), packedBytes, row);
    }
}

void DecodePlanePrediction(const QzgPlaneStack& stack, int plane, Raster2DAbstract& bits,
    const std::array<uint8_t, QzgContexts>& table)
{
    // Both predictions of a context without its left pixel: bit 0 after a 0, bit 1 after a 1.
    constexpr uint32_t LeftPixel = 1U << LeftPixelBit;
    std::array<uint8_t, LeftPixel> predictions {};
    for (uint32_t context = 0; context < LeftPixel; ++context)
        predictions[context] = static_cast<uint8_t>(table[context] | table[context | LeftPixel] << 1);
    constexpr uint64_t LowBitOfEachByte = 0x0101010101010101;
    constexpr unsigned WordBits = 64;
    ContextSource source(stack, plane, bits);
    const size_t packedBytes = PackedRowBytes(bits.Size);
    const size_t words = (packedBytes + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    Buffer<uint16_t> contexts(bits.Size > 0 ? bits.Size - 1 : 0);
    // Predictions by pixel; pixel 0 and the pixels past the width keep none (their residual
    // is their value).
    Buffer<uint8_t> predicted(words * WordBits);
    const uint32_t width = bits.Size;
    for (uint32_t y = 1; y < bits.Rows; ++y) {
        source.RowContexts(y, false, contexts.data());
        for (uint32_t x = 1; x < width; ++x)
            predicted[x] = predictions[contexts[x - 1]];
        // Pixel v = residual ^ (v before it ? afterOne : afterZero), 64 pixels a word (first
        // pixel in the top bit): with value = residual ^ afterZero and carries = afterZero ^
        // afterOne, v = value ^ (carries & v before), which doubling spans resolve.
        uint8_t* row = bits.GetRow(y);
        uint64_t before = 0;
        for (size_t word = 0; word < words; ++word) {
            uint64_t afterZero = 0;
            uint64_t afterOne = 0;
            uint64_t residual = 0;
            for (size_t i = word * sizeof(uint64_t); i < (word + 1) * sizeof(uint64_t); ++i) {
                const uint64_t pair = LoadWord(predicted.data() + i * CHAR_BIT);
                afterZero = afterZero << CHAR_BIT | PackPixels(pair & LowBitOfEachByte);
                afterOne = afterOne << CHAR_BIT | PackPixels(pair >> 1 & LowBitOfEachByte);
                residual = residual << CHAR_BIT | (i < packedBytes ? row[i] : 0U);
            }
            uint64_t value = residual ^ afterZero;
            uint64_t carries = afterZero ^ afterOne;
            value ^= carries & before << (WordBits - 1);
            carries &= ~(uint64_t {1} << (WordBits - 1));
            for (unsigned span = 1; span < WordBits; span *= 2) {
                value ^= carries & value >> span;
                carries &= carries >> span;
            }
            for (size_t i = word * sizeof(uint64_t); i < std::min(packedBytes, (word + 1) * sizeof(uint64_t));
                 ++i)
                row[i] = static_cast<uint8_t>(value >> (WordBits - CHAR_BIT * (i % sizeof(uint64_t) + 1)));
            before = value & 1U;
        }
    }
}

namespace {

// Pixel i of row 0 or column 0.
class EdgeLine {
public:
    EdgeLine(Raster2DAbstract& bits, QzgEdge edge)
        : bits_(bits)
        , edge_(edge)
    {
    }

    uint32_t Length() const { return bits_.Rows == 0 ? 0 : edge_ == QzgEdge::Row0 ? bits_.Size : bits_.Rows; }
    uint32_t Get(uint32_t i) const { return PixelAt(Row(i), Column(i)); }
    void Put(uint32_t i, uint32_t value) { PutPixel(Row(i), Column(i), value); }

private:
    uint8_t* Row(uint32_t i) const { return bits_.GetRow(edge_ == QzgEdge::Row0 ? 0 : i); }
    uint32_t Column(uint32_t i) const { return edge_ == QzgEdge::Row0 ? i : 0; }

    Raster2DAbstract& bits_;
    QzgEdge edge_;
};

} // namespace

uint32_t EncodeEdgeLine(Raster2DAbstract& bits, QzgEdge edge, uint8_t& flags)
{
    EdgeLine line(bits, edge);
    uint32_t follows[2][2] = {}; // [predecessor][pixel]
    for (uint32_t i = 1; i < line.Length(); ++i)
        ++follows[line.Get(i - 1)][line.Get(i)];
    flags = 0;
    uint32_t misses = 0;
    for (uint32_t before = 0; before < 2; ++before) {
        if (follows[before][1] > follows[before][0])
            flags = static_cast<uint8_t>(flags | 1U << before);
        misses += std::min(follows[before][0], follows[before][1]);
    }
    for (uint32_t i = line.Length(); i-- > 1;)
        line.Put(i, line.Get(i) ^ (flags >> line.Get(i - 1) & 1U));
    return misses;
}

void DecodeEdgeLine(Raster2DAbstract& bits, QzgEdge edge, uint8_t flags)
{
    EdgeLine line(bits, edge);
    for (uint32_t i = 1; i < line.Length(); ++i)
        line.Put(i, line.Get(i) ^ (flags >> line.Get(i - 1) & 1U));
}

namespace {

uint8_t ReverseByte(uint8_t value)
{
    return static_cast<uint8_t>(ReverseBits16(value) >> CHAR_BIT);
}

// A raw plane row: its packed bytes eight bits at a time, least significant first, except that
// the byte holding the last pixel goes bit-reversed and, for a width that is not a multiple of
// eight, only with the bits of the pixels it holds.
void WriteRawPlane(BitWriter& out, const Raster2DAbstract& bits)
{
    const uint32_t last = (bits.Size - 1) / CHAR_BIT;
    const unsigned tailBits = bits.Size % CHAR_BIT == 0 ? CHAR_BIT : bits.Size % CHAR_BIT;
    for (uint32_t y = 0; y < bits.Rows; ++y) {
        const uint8_t* row = bits.GetRow(y);
        for (uint32_t i = 0; i < last; ++i)
            out.WriteBits(CHAR_BIT, row[i]);
        out.WriteBits(tailBits, ReverseByte(row[last]));
    }
}

// What the data of one plane settle.
struct PlaneEnd {
    uint32_t rows = 0; // rows from the first whose pixels they settle
    bool complete = false; // the data end as the format says
};

// Reads the `height` rows of a raw plane `width` pixels wide until the data end, into the rows
// `bits` has (none without it; the rows past them are read over). Its end: the rows read whole.
PlaneEnd ReadRawPlane(ABitStream& in, uint32_t width, uint32_t height, Raster2DAbstract* bits)
{
    const uint32_t kept = bits ? bits->Rows : 0;
    const uint32_t last = (width - 1) / CHAR_BIT;
    const unsigned tailBits = width % CHAR_BIT == 0 ? CHAR_BIT : width % CHAR_BIT;
    uint32_t y = 0;
    for (; y < kept && !in.Overrun(); ++y) {
        uint8_t* row = bits->GetRow(y);
        for (uint32_t i = 0; i < last; ++i)
            row[i] = static_cast<uint8_t>(in.ReadBits(CHAR_BIT));
        row[last] = ReverseByte(static_cast<uint8_t>(in.ReadBits(tailBits)));
    }
    for (; y < height && !in.Overrun(); ++y) {
        for (uint32_t left = width; left > 0;) {
            const unsigned count = std::min(left, MaxBitsPerCall);
            in.ReadBits(count);
            left -= count;
        }
    }
    const uint32_t whole = in.Overrun() && y > 0 ? y - 1 : y; // the row the data ended in is not whole
    return {whole, whole == height};
}

uint64_t PixelCount(const Raster2DAbstract& bits)
{
    return uint64_t {bits.Size} * bits.Rows;
}

// Distances between the set pixels in raster order, the first from position -1, then the one
// from the last set pixel to the end unless that pixel is the image's last.
Buffer<uint32_t> ResidualRuns(const Raster2DAbstract& bits)
{
    Buffer<uint32_t> runs;
    const size_t rowBytes = PackedRowBytes(bits.Size);
    int64_t previous = -1;
    for (uint32_t y = 0; y < bits.Rows; ++y) {
        const uint8_t* row = bits.GetRow(y);
        for (size_t i = 0; i < rowBytes; ++i) {
            for (uint8_t byte = row[i]; byte != 0;
                 byte = static_cast<uint8_t>(byte & ~(TopBit >> std::countl_zero(byte)))) {
                const uint32_t x
                    = static_cast<uint32_t>(i * CHAR_BIT) + static_cast<uint32_t>(std::countl_zero(byte));
                if (x >= bits.Size)
                    break;
                const auto position = static_cast<int64_t>(uint64_t {y} * bits.Size + x);
                runs.push_back(static_cast<uint32_t>(position - previous));
                previous = position;
            }
        }
    }
    const auto end = static_cast<int64_t>(PixelCount(bits));
    if (previous != end - 1)
        runs.push_back(static_cast<uint32_t>(end - previous));
    return runs;
}

// How the run values of one plane are coded.
struct RunCode {
    bool huffman = false;
    unsigned sizeClass = 0;
    HuffmanCodeTable table;
    Buffer<uint8_t> lengths; // symbols 0..2^(sizeClass+3)
};

struct RunLengths {
    Buffer<uint8_t> lengths;
    HuffmanLengthCounts counts {};
};

size_t RunAlphabetEnd(unsigned sizeClass)
{
    return size_t {1} << (sizeClass + EscapeBase);
}

// Huffman lengths of the run alphabet of a size class; values above it count as escapes.
RunLengths RunCodeLengths(const Buffer<uint32_t>& histogram, unsigned sizeClass)
{
    const size_t end = RunAlphabetEnd(sizeClass);
    Buffer<uint32_t> frequencies(histogram.begin(), histogram.begin() + static_cast<ptrdiff_t>(end) + 1);
    for (size_t v = end + 1; v < histogram.size(); ++v)
        frequencies[0] += histogram[v];
    RunLengths result {Buffer<uint8_t>(end + 1), {}};
    sd4_huffman(frequencies, result.lengths, result.counts);
    return result;
}

// Bits the Huffman code saves over gamma codes, the length list included.
int64_t HuffmanSavings(const Buffer<uint32_t>& histogram, unsigned sizeClass, const Buffer<uint8_t>& lengths)
{
    const size_t end = RunAlphabetEnd(sizeClass);
    uint64_t escapes = histogram[0];
    for (size_t v = end + 1; v < histogram.size(); ++v)
        escapes += histogram[v];
    int64_t savings = static_cast<int64_t>(escapes) * (int64_t {sizeClass} + EscapeBase - lengths[0]);
    for (size_t v = 1; v <= end; ++v)
        savings
            += (int64_t {GammaCodeLength(static_cast<uint32_t>(v))} - lengths[v]) * int64_t {histogram[v]};
    return savings - WriteCodeLengths(nullptr, lengths);
}

RunCode ChooseRunCode(const Buffer<uint32_t>& runs, unsigned residualMode)
{
    RunCode code;
    if (residualMode == 0)
        return code;
    Buffer<uint32_t> histogram(RunHistogramSize);
    for (uint32_t run : runs)
        ++histogram[run < RunHistogramSize ? run : 0];
    int64_t best = 0;
    unsigned bestClass = 0;
    if (residualMode == ResidualHuffmanClass1) {
        best = Class1Savings;
        bestClass = 1;
    } else {
        for (unsigned sizeClass = 0; sizeClass <= LargestSearchedClass; ++sizeClass) {
            const int64_t savings
                = HuffmanSavings(histogram, sizeClass, RunCodeLengths(histogram, sizeClass).lengths);
            if (sizeClass >= FirstStoppingClass && savings < best + ClassSwitchCost)
                break;
            if (savings > best) {
                best = savings;
                bestClass = sizeClass;
            }
        }
    }
    RunLengths chosen = RunCodeLengths(histogram, bestClass);
    std::copy(chosen.lengths.begin(), chosen.lengths.end(), code.table.Lengths.begin());
    if (!HuffmanKraftCheck(chosen.lengths.size(), code.table))
        return code; // gamma codes
    if (best > LeastHuffmanSavings && WriteCodeLengths(nullptr, chosen.lengths) != 0
        && HuffmanCanonicalCodes(chosen.lengths.size(), chosen.counts, code.table) == 0) {
        code.huffman = true;
        code.sizeClass = bestClass;
        code.lengths = std::move(chosen.lengths);
    }
    return code;
}

uint8_t MaskMode(uint8_t compression)
{
    return compression & MaskModeBits;
}

// Codes plane `plane` of the stack; `work` is a 1-bit raster of the image's size, `contexts` the
// storage of the plane's contexts.
void EncodePlane(BitWriter& out, const QzgPlaneStack& stack, int plane, uint8_t compression,
    Raster2DAbstract& work, QzgPlaneContexts& contexts)
{
    const Raster2DAbstract& original = *stack[plane];
    const size_t rowBytes = PackedRowBytes(original.Size);
    for (uint32_t y = 0; y < original.Rows; ++y)
        std::memcpy(work.GetRow(y), original.GetRow(y), rowBytes);

    const bool searchMask = MaskMode(compression) >= FirstSearchedMaskMode;
    uint16_t mask = MaskMode(compression) == NearMaskMode ? QzgMaskNear : QzgMaskAll;
    Buffer<uint8_t> table;
    ComputePlaneContexts(stack, plane, contexts);
    const uint32_t misses = BuildPlanePrediction(contexts, searchMask, mask, table);
    const size_t tableBits = size_t {1} << TableBits(mask);
    const double predictable = double(work.Size - 1) * double(work.Rows - 1);
    if (!(predictable > MissCost * (double(misses) + 1) + double(tableBits))) {
        out.WriteBits(1, 0);
        WriteRawPlane(out, work);
        return;
    }
    out.WriteBits(1, 1);
    if (searchMask)
        out.WriteBits(MaskFieldBits, mask);
    else
        out.WriteBits(1, mask != QzgMaskAll ? 1 : 0);
    out.WriteBitBytes(table.data(), tableBits);
    ApplyPlanePrediction(contexts, work, ExpandPredictionTable(table, mask));
    for (QzgEdge edge : {QzgEdge::Row0, QzgEdge::Column0}) {
        uint8_t flags = 0;
        EncodeEdgeLine(work, edge, flags);
        out.WriteBits(FlagBits, flags);
    }

    const Buffer<uint32_t> runs = ResidualRuns(work);
    const RunCode code = ChooseRunCode(runs, compression >> ResidualModeShift & ResidualModeBits);
    out.WriteBits(1, code.huffman ? 1 : 0);
    if (code.huffman) {
        out.WriteBits(SizeClassBits, code.sizeClass);
        WriteCodeLengths(&out, code.lengths);
    }
    for (uint32_t run : runs) {
        if (code.huffman)
            WriteRunValue(code.table, run, out, code.sizeClass);
        else
            WriteGamma(out, run);
    }
}

// How the run values of a plane ended.
struct RunsRead {
    // True when they end as the format says: on the last pixel, or past the end in column 0 or the
    // last column.
    bool complete = false;
    // Pixels from the first whose residual the runs settle: all of them once a run reaches the end.
    uint64_t settled = 0;
};

// Reads the run values of a plane of `total` pixels, `width` a row, and calls `set` with the
// position of each pixel they set.
template <class SetPixel>
RunsRead ReadRuns(ABitStream& in, uint32_t width, uint64_t total, const HuffmanDecodeTable* table,
    unsigned escapeBits, SetPixel set)
{
    int64_t position = -1;
    for (;;) {
        const uint32_t value = table ? ReadRunValue(in, *table, escapeBits) : ReadGamma(in);
        if (value == 0 || in.Overrun())
            return {false, static_cast<uint64_t>(position + 1)};
        position += value;
        const auto place = static_cast<uint64_t>(position);
        if (place >= total)
            return {place % width == 0 || place % width == width - 1, total};
        set(place);
        if (place == total - 1)
            return {true, total};
    }
}

// What a plane's code holds before its pixels: the raw flag, or the prediction mask and table,
// the edge flags and the run code.
struct PlaneHead {
    bool raw = false;
    uint16_t mask = 0;
    Buffer<uint8_t> table;
    uint8_t rowFlags = 0;
    uint8_t columnFlags = 0;
    std::optional<HuffmanDecodeTable> runCode; // none: gamma codes
    unsigned escapeBits = 0;
};

// Reads the head of the next plane. False when it is corrupt.
bool ReadPlaneHead(ABitStream& in, uint8_t compression, PlaneHead& head)
{
    head.raw = in.ReadBits(1) == 0;
    if (head.raw)
        return !in.Overrun();
    if (MaskMode(compression) >= FirstSearchedMaskMode)
        head.mask = static_cast<uint16_t>(in.ReadBits(MaskFieldBits));
    else
        head.mask = in.ReadBits(1) ? QzgMaskNear : QzgMaskAll;
    const size_t tableBits = size_t {1} << TableBits(head.mask);
    head.table.assign((tableBits + CHAR_BIT - 1) / CHAR_BIT, 0);
    in.ReadBitBytes(head.table.data(), tableBits);
    head.rowFlags = static_cast<uint8_t>(in.ReadBits(FlagBits));
    head.columnFlags = static_cast<uint8_t>(in.ReadBits(FlagBits));
    if (in.ReadBits(1) != 0) {
        const unsigned sizeClass = in.ReadBits(SizeClassBits);
        const size_t symbols = RunAlphabetEnd(sizeClass) + 1;
        Buffer<uint8_t> lengths(symbols + 1, CodeLengthListEnd);
        if (!ReadCodeLengths(in, std::span(lengths).first(symbols)))
            return false;
        head.runCode.emplace();
        if (!sq_rdhufi(*head.runCode, symbols, lengths))
            return false;
        head.escapeBits = sizeClass + EscapeBase;
    }
    return !in.Overrun();
}

const HuffmanDecodeTable* RunCodeOf(const PlaneHead& head)
{
    return head.runCode ? &*head.runCode : nullptr;
}

PlaneEnd EndOfRuns(const RunsRead& runs, uint32_t width)
{
    return {static_cast<uint32_t>(runs.settled / width), runs.complete};
}

// Reads the pixels of plane `plane` after its head into the stack's raster, new and zero-filled,
// which holds the first rows of a plane `height` rows high: the data of the rows past them are
// read over.
PlaneEnd DecodePlane(ABitStream& in, const PlaneHead& head, QzgPlaneStack& stack, int plane, uint32_t height)
{
    Raster2DAbstract& bits = *stack[plane];
    const uint32_t width = bits.Size;
    if (head.raw)
        return ReadRawPlane(in, width, height, &bits);
    const uint64_t kept = PixelCount(bits);
    const RunsRead runs = ReadRuns(
        in, width, uint64_t {width} * height, RunCodeOf(head), head.escapeBits, [&](uint64_t place) {
            if (place < kept)
                PutPixel(bits.GetRow(static_cast<uint32_t>(place / width)),
                    static_cast<uint32_t>(place % width), 1);
        });
    DecodeEdgeLine(bits, QzgEdge::Row0, head.rowFlags);
    DecodeEdgeLine(bits, QzgEdge::Column0, head.columnFlags);
    DecodePlanePrediction(stack, plane, bits, ExpandPredictionTable(head.table, head.mask));
    return EndOfRuns(runs, width);
}

// Depth planes of 1-bit rasters of the size; empty when memory runs out.
QzgPlaneStack MakePlaneStack(uint32_t width, uint32_t height, int depth)
{
    QzgPlaneStack stack;
    for (int plane = 0; plane < depth; ++plane) {
        Ref<Raster2DAbstract> bits(MakeRaster2D(Grey1Code, width, height));
        if (!bits || !bits->RowData)
            return {};
        stack.push_back(std::move(bits));
    }
    return stack;
}

// Bytes per pixel of a raster whose rows hold each pixel's integer value as its little-endian
// bytes (8- to 64-bit grey and palette rasters, 5-6-5, 8-bit RGB and RGBA), 0 for the others:
// bit p of such a pixel is bit p % 8 of its byte p / 8.
unsigned WholeBytesPerPixel(const Raster2DAbstract& raster)
{
    const int bits = raster.GetBitsPerPixel();
    const bool wholeBytes = bits > 0 && bits % CHAR_BIT == 0;
    return wholeBytes && (raster.GetChannels() == 1 || bits <= Rgba8Bits)
        ? static_cast<unsigned>(bits) / CHAR_BIT
        : 0;
}

// The 8 x 8 bit matrix of a word transposed: bit 8 r + c moves to bit 8 c + r.
uint64_t TransposeBits(uint64_t x)
{
    x = (x & 0xAA55AA55AA55AA55) | (x & 0x00AA00AA00AA00AA) << 7 | (x >> 7 & 0x00AA00AA00AA00AA);
    x = (x & 0xCCCC3333CCCC3333) | (x & 0x0000CCCC0000CCCC) << 14 | (x >> 14 & 0x0000CCCC0000CCCC);
    return (x & 0xF0F0F0F00F0F0F0F) | (x & 0x00000000F0F0F0F0) << 28 | (x >> 28 & 0x00000000F0F0F0F0);
}

// Every bit plane of `raster` into stack[0 ..]. Whole-byte pixels give eight planes at a time:
// one byte of eight pixels, transposed, is a packed byte of each of its eight planes.
void ExtractPlanes(Raster2DAbstract& raster, const QzgPlaneStack& stack)
{
    const int depth = raster.GetBitsPerPixel();
    const unsigned bytes = WholeBytesPerPixel(raster);
    if (bytes == 0) {
        for (int plane = 0; plane < depth; ++plane)
            ExtractBitPlane2D(stack[plane].get(), &raster, plane);
        return;
    }
    Buffer<uint8_t*> planeRows(static_cast<size_t>(depth));
    const uint32_t width = raster.Size;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        for (int plane = 0; plane < depth; ++plane)
            planeRows[plane] = stack[plane]->GetRow(y);
        const uint8_t* row = raster.GetRow(y);
        for (uint32_t x = 0; x < width; x += CHAR_BIT) {
            const uint32_t count = std::min<uint32_t>(CHAR_BIT, width - x);
            for (unsigned lane = 0; lane < bytes; ++lane) {
                // Pixel x + i in byte 7 - i: each plane's byte gets pixel x in its top bit.
                uint64_t group = 0;
                for (uint32_t i = 0; i < count; ++i)
                    group |= uint64_t {row[(size_t {x} + i) * bytes + lane]}
                        << (CHAR_BIT * (CHAR_BIT - 1 - i));
                const uint64_t planes = TransposeBits(group);
                for (unsigned bit = 0; bit < CHAR_BIT; ++bit)
                    planeRows[lane * CHAR_BIT + bit][x / CHAR_BIT]
                        = static_cast<uint8_t>(planes >> (CHAR_BIT * bit));
            }
        }
    }
}

// Sets or clears bit `plane` of every pixel of `raster` from the packed plane `bits` (of its
// size). Whole-byte pixels take eight pixels a step, word by word through a table of each packed
// byte's bits placed in their samples; the raster's line then shows row 0 as after the
// plane-by-plane insertion.
void InsertPlane(Raster2DAbstract& raster, Raster2DAbstract& bits, int plane)
{
    const unsigned bytes = WholeBytesPerPixel(raster);
    if (bytes == 0) {
        InsertBitPlane2D(plane, &raster, &bits);
        return;
    }
    const unsigned lane = static_cast<unsigned>(plane) / CHAR_BIT;
    const unsigned shift = static_cast<unsigned>(plane) % CHAR_BIT;
    constexpr size_t PackedValues = 256;
    Buffer<uint64_t> placed(PackedValues * bytes);
    for (unsigned packed = 0; packed < PackedValues; ++packed) {
        for (unsigned i = 0; i < CHAR_BIT; ++i) {
            const size_t offset = size_t {i} * bytes + lane;
            placed[packed * bytes + offset / sizeof(uint64_t)] |= uint64_t {packed >> (CHAR_BIT - 1 - i) & 1U}
                << (CHAR_BIT * (offset % sizeof(uint64_t)) + shift);
        }
    }
    const uint64_t* planeBits = placed.data() + UINT8_MAX * bytes;
    const uint32_t width = raster.Size;
    const uint32_t wholeGroups = width / CHAR_BIT;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        const uint8_t* packed = bits.GetRow(y);
        uint8_t* row = raster.GetRow(y);
        for (uint32_t group = 0; group < wholeGroups; ++group) {
            uint8_t* samples = row + size_t {group} * bytes * CHAR_BIT;
            const uint64_t* words = placed.data() + size_t {packed[group]} * bytes;
            for (unsigned w = 0; w < bytes; ++w) {
                uint8_t* at = samples + w * sizeof(uint64_t);
                StoreWord(at, (LoadWord(at) & ~planeBits[w]) | words[w]);
            }
        }
        for (uint32_t x = wholeGroups * CHAR_BIT; x < width; ++x) {
            uint8_t& sample = row[size_t {x} * bytes + lane];
            sample = static_cast<uint8_t>((sample & ~(1U << shift)) | PixelAt(packed, x) << shift);
        }
    }
    raster.SelectRow(0);
}

// ---- Reader ----

// What the chunk walk has collected and not yet handed to a frame.
struct ReadState {
    explicit ReadState(LoadBudget& loadBudget)
        : budget(loadBudget)
    {
    }

    ImageFrame* last = nullptr; // the load's frame the last image went into
    Ref<Raster2DAbstract> raster;
    Ref<APalette> palette;
    PropertyList properties;
    LoadBudget& budget;
};

// Hands the pending raster with the palette and properties collected to the chain; a palette
// belongs to the image before it only.
void AttachPending(ReadState& state)
{
    if (!state.last || (state.raster && state.last->Raster))
        state.last = &state.budget.NextFrame();
    ImageFrame* frame = state.last;
    if (state.raster) {
        frame->AttachRaster(state.raster.get());
        frame->AttachPalette(state.palette.get());
    }
    frame->AttachProperties(state.properties);
    state.properties.Clear();
    state.raster.reset();
    state.palette.reset();
}

void ReadPropertyChunk(QzgFile& file, ReadState& state, const char* name)
{
    const int32_t length = file.Chunk.Length;
    if (length == 0 || QzgChunkAvailable(file) < static_cast<uint64_t>(length))
        return;
    std::unique_ptr<PropertyItem> item = state.budget.MakeProperty(name, static_cast<uint32_t>(length));
    if (!item || !file.Source->Read(item->Data, static_cast<size_t>(length)))
        return;
    PropertyItem* added = item.release();
    state.properties.Add(added);
    if (added->UseCount == 0)
        delete added; // the list could not take it
}

void ReadPaletteChunk(QzgFile& file, ReadState& state)
{
    ByteSource chunk = file.Source->Sub(QzgChunkAvailable(file));
    uint16_t entries = 0;
    uint8_t kind = 0;
    uint8_t reserved8 = 0;
    uint16_t reserved16 = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t reservedLast = 0;
    if (loadstruct(chunk, "wbbwbb", &entries, &kind, &reserved8, &reserved16, &bitsPerPixel, &reservedLast)
            != QzgPaletteHeaderSize
        || entries == 0)
        return;
    if (kind == QzgPaletteKind8 || kind == QzgPaletteKind16) {
        state.palette.reset(BuildPalette(entries, kind == QzgPaletteKind8 ? 8 : 16));
    }
    // Another kind fills the palette read before it for the same image, within its entries.
    APalette* palette = state.palette.get();
    if (!palette)
        return;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t rgb[RgbBytes];
        if (!chunk.Read(rgb, sizeof rgb))
            return;
        palette->SetValue(i, rgb[0] | uint32_t {rgb[1]} << 8 | uint32_t {rgb[2]} << 16);
    }
}

// The raster of the image's kind, `rows` rows of its width.
Raster2DAbstract* MakeImageRaster(const QzgImageHeader& header, uint32_t rows)
{
    const int bits = header.BitsPerPixel;
    if (header.ColourType == QzgColourRgb && bits == Rgb565Bits)
        return MakeRaster2DRGB(Rgb565Code, header.Width, rows); // packed: no depth a channel
    if (header.ColourType == QzgColourRgb && (bits == Rgb8Bits || bits == Rgba8Bits))
        return MakeChannelRaster(static_cast<uint32_t>(bits / CHAR_BIT), CHAR_BIT, header.Width, rows);
    if (GreyCodeBase + bits > LargestGreyCode)
        return nullptr;
    return MakeChannelRaster(GreyChannels, bits, header.Width, rows);
}

// Planes alive at once while decoding: the one being decoded and the three above it that feed its
// contexts.
constexpr int LivePlanes = 4;
constexpr int8_t NotOneValue = -1;

// The rows the data of an image's planes settle, plane by plane from the top: all of them, or
// the rows before the point where the last plane's data end or break. A plane after one that ends
// early has no data, so an image that ends before its last plane settles no row.
class SettledRows {
public:
    explicit SettledRows(uint32_t height)
        : rows_(height)
    {
    }

    // Adds the end of plane `plane`; false when the image ends there.
    bool Add(int plane, PlaneEnd end)
    {
        rows_ = std::min(rows_, end.complete || plane == 0 ? end.rows : 0);
        return end.complete;
    }
    uint32_t Rows() const { return rows_; }

private:
    uint32_t rows_;
};

// What a first pass over an image's planes, which keeps no pixel, finds.
struct PlaneSurvey {
    uint32_t rows = 0; // SettledRows
    // By plane: the value of a plane of one value, NotOneValue for the others.
    Buffer<int8_t> values;
    // Planes decoded pixel by pixel through their prediction: the predicted ones not of one value.
    uint32_t predictedPlanes = 0;
};

// The value of a predicted plane whose residual sets no pixel but perhaps the first (`firstSet`),
// when its prediction keeps that value everywhere: along row 0 and column 0 by the edge flags,
// inside by the table entry of the context where this plane has that value and each plane above
// it its own one value. NotOneValue otherwise, also when a plane above is not of one value.
int8_t OneValue(const PlaneHead& head, bool firstSet, int plane, const Buffer<int8_t>& values)
{
    const unsigned value = firstSet ? 1 : 0;
    if ((head.rowFlags >> value & 1U) != value || (head.columnFlags >> value & 1U) != value)
        return NotOneValue;
    constexpr uint32_t OwnBits = 0x7C0; // context bits 10 to 6: this plane's neighbours
    constexpr uint32_t AboveBits[3] = {0x3C, 0x2, 0x1}; // planes c + 1, c + 2, c + 3
    uint32_t context = value ? OwnBits : 0;
    const auto above = PickContextPlanes(plane, static_cast<int>(values.size()));
    for (size_t k = 0; k < above.size(); ++k) {
        if (above[k] == QzgNoPlane)
            continue;
        if (values[above[k]] == NotOneValue)
            return NotOneValue;
        context |= values[above[k]] ? AboveBits[k] : 0;
    }
    return ExpandPredictionTable(head.table, head.mask)[context] == value ? static_cast<int8_t>(value)
                                                                          : NotOneValue;
}

// Reads every plane's code without keeping a pixel: the rows the planes' data settle, the
// planes of one value, the pixel work of the others.
PlaneSurvey SurveyPlanes(ABitStream& in, const QzgImageHeader& header)
{
    const int depth = header.BitsPerPixel;
    const uint32_t width = header.Width;
    const uint64_t total = uint64_t {width} * header.Height;
    PlaneSurvey survey {0, Buffer<int8_t>(static_cast<size_t>(depth), NotOneValue), 0};
    SettledRows settled(header.Height);
    for (int plane = depth; plane-- > 0;) {
        PlaneHead head;
        PlaneEnd end; // a corrupt head settles no row
        if (ReadPlaneHead(in, header.Compression, head)) {
            if (head.raw) {
                end = ReadRawPlane(in, width, header.Height, nullptr);
            } else {
                bool firstSet = false;
                bool otherSet = false;
                end = EndOfRuns(ReadRuns(in, width, total, RunCodeOf(head), head.escapeBits,
                                    [&](uint64_t place) { (place == 0 ? firstSet : otherSet) = true; }),
                    width);
                if (end.complete && !otherSet)
                    survey.values[plane] = OneValue(head, firstSet, plane, survey.values);
                if (survey.values[plane] == NotOneValue)
                    ++survey.predictedPlanes;
            }
        }
        if (!settled.Add(plane, end))
            break;
    }
    survey.rows = settled.Rows();
    return survey;
}

// Planes whose bytes hold at least a bit for every 64 of their pixels are decoded in one pass:
// what they make follows their bytes (at most 512 plane pixels a byte, under a microsecond of
// decoding). Any flatter image is first read once without keeping a pixel (SurveyPlanes), so that
// it takes only rows its data settle, and planes of one value cost neither memory nor pixel work.
constexpr uint64_t PlanePixelsPerDataByte = 512;

// Pixel work of the planes decoded through their prediction follows their data: at most
// PlanePixelsPerByte plane pixels for each byte of the image's planes, beside FixedPlanePixels for
// any image. A plane coded from a picture with any content (a line of text, an edge across it)
// takes more than a bit for each 8192 of its pixels; one of a few dots on a blank ground takes
// less, and such a picture passing FixedPlanePixels (2^30 plane pixels: a 128-megapixel grey
// picture, a 32-megapixel RGBA one, 1.5 s of decoding) is refused: no rows. Planes of one value
// and raw planes, whose bytes hold every pixel, are not counted.
constexpr uint64_t PlanePixelsPerByte = uint64_t {1} << 16;
constexpr uint64_t FixedPlanePixels = uint64_t {1} << 30;

bool PlaneWorkFollowsData(
    uint64_t planes, uint32_t width, uint32_t rows, uint64_t planeBytes, uint64_t perByte, uint64_t fixed)
{
    const CheckedSize work = CheckedSize(planes) * width * rows;
    const CheckedSize allowed = CheckedSize(planeBytes) * perByte + CheckedSize(fixed);
    return allowed.Valid() && work.AtMost(allowed.Value());
}

// A plane of one row standing for one of the value (QzgPlaneStack), null when memory runs out.
Ref<Raster2DAbstract> OneValueRow(uint32_t width, int8_t value)
{
    Ref<Raster2DAbstract> row(MakeRaster2DCompact(1, width, 1));
    if (!row || !row->RowData)
        return {};
    if (value)
        std::memset(row->GetRow(0), UINT8_MAX, PackedRowBytes(width));
    return row;
}

// Sets in every row of `raster` the bits of the planes of one value 1.
bool FillOneValuePlanes(Raster2DAbstract& raster, const QzgImageHeader& header, const Buffer<int8_t>& values,
    Raster2DAbstract& ones)
{
    if (std::find(values.begin(), values.end(), 1) == values.end())
        return true; // the rows start zeroed
    const Ref<Raster2DAbstract> pattern(MakeImageRaster(header, 1));
    if (!pattern || !pattern->RowData)
        return false;
    for (size_t plane = 0; plane < values.size(); ++plane)
        if (values[plane] == 1)
            InsertPlane(*pattern, ones, static_cast<int>(plane));
    const size_t rowBytes = static_cast<size_t>(RowBytes(header.Width, header.BitsPerPixel).Value());
    for (uint32_t y = 0; y < raster.Rows; ++y)
        std::memcpy(raster.GetRow(y), pattern->GetRow(0), rowBytes);
    return true;
}

// Decodes the bit planes, top plane first, into `raster`, made for the rows every plane's data
// settle, known before it is made for a flat image (PlanePixelsPerDataByte), else cut to them
// afterwards. It stays null when there are none, when the pixel work passes what the data allow,
// or when it cannot be made. False when the planes' memory cannot be had or passes the budget.
bool ReadBitPlanes(ByteSource& chunk, const QzgImageHeader& header, Ref<Raster2DAbstract>& raster)
{
    const int depth = header.BitsPerPixel;
    const uint32_t width = header.Width;
    const uint64_t planesStart = chunk.Position();
    const uint64_t planeBytes = chunk.Remaining();
    PlaneSurvey survey {header.Height, Buffer<int8_t>(static_cast<size_t>(depth), NotOneValue), 0};
    if (!PlaneWorkFollowsData(depth, width, header.Height, planeBytes, PlanePixelsPerDataByte, 0)) {
        {
            BitReader in(chunk);
            survey = SurveyPlanes(in, header);
        }
        if (survey.rows == 0
            || !PlaneWorkFollowsData(
                survey.predictedPlanes, width, survey.rows, planeBytes, PlanePixelsPerByte, FixedPlanePixels)
            || !chunk.Seek(planesStart))
            return true;
    }
    const Ref<Raster2DAbstract> oneValue[2] = {OneValueRow(width, 0), OneValueRow(width, 1)};
    if (!oneValue[0] || !oneValue[1])
        return false;
    raster.reset(MakeImageRaster(header, survey.rows));
    if (!raster || !raster->RowData || !FillOneValuePlanes(*raster, header, survey.values, *oneValue[1])) {
        raster.reset(); // a depth without raster class, or no memory: no image
        return true;
    }
    QzgPlaneStack stack(static_cast<size_t>(depth));
    SettledRows settled(survey.rows);
    BitReader in(chunk);
    for (int plane = depth; plane-- > 0;) {
        PlaneHead head;
        PlaneEnd end; // a corrupt head settles no row
        const int8_t value = survey.values[plane];
        if (ReadPlaneHead(in, header.Compression, head)) {
            if (value != NotOneValue) {
                end = EndOfRuns(ReadRuns(in, width, uint64_t {width} * header.Height, RunCodeOf(head),
                                    head.escapeBits, [](uint64_t) {}),
                    width);
                stack[plane] = oneValue[value];
            } else {
                // A plane is made as one lazily zeroed block: pages that no data reaches cost no time.
                stack[plane].reset(MakeRaster2DCompact(1, width, survey.rows));
                if (!stack[plane] || !stack[plane]->RowData)
                    return false;
                end = DecodePlane(in, head, stack, plane, header.Height);
                InsertPlane(*raster, *stack[plane], plane);
            }
        }
        if (!settled.Add(plane, end))
            break;
        if (plane + LivePlanes - 1 < depth)
            stack[plane + LivePlanes - 1].reset(); // no plane below takes its contexts from it
    }
    if (settled.Rows() == 0 || (settled.Rows() < raster->Rows && !raster->ResizeRows(width, settled.Rows())))
        raster.reset();
    return true;
}

// Reads one image chunk into the pending raster. False when the walk must end.
bool ReadImageChunk(QzgFile& file, ReadState& state)
{
    ByteSource chunk = file.Source->Sub(QzgChunkAvailable(file));
    QzgImageHeader header;
    if (ReadQzgImageHeader(chunk, header) != QzgImageHeaderSize)
        return true;
    if (state.raster)
        AttachPending(state);
    if (!state.budget.PictureFits(header.Width, header.Height, header.BitsPerPixel))
        return true;
    // The image's rasters and planes draw on what its own chunk can make, never on the bytes of
    // other chunks (comments, properties, unknown chunks).
    const LoadBudget::MemberScope member = state.budget.Member(chunk.Size(), Codec::Qzg);
    Ref<Raster2DAbstract> raster;
    if (header.Compression == QzgRawRows) {
        // Raw rows come whole or not at all: a chunk too short for them ends the walk unread.
        const CheckedSize rowBytes = RowBytes(header.Width, header.BitsPerPixel);
        if (!(rowBytes * header.Height).AtMost(chunk.Remaining()))
            return false;
        raster.reset(MakeImageRaster(header, header.Height));
        if (!raster || !raster->RowData)
            return true;
        for (uint32_t y = 0; y < raster->Rows; ++y)
            chunk.Read(raster->GetRow(y), static_cast<size_t>(rowBytes.Value()));
    } else if (!ReadBitPlanes(chunk, header, raster)) {
        return false;
    }
    state.raster = std::move(raster);
    return true;
}

void ReadQzgChain(ByteSource& in, LoadBudget& budget)
{
    QzgFile file;
    if (OpenQzgFile(file, in) != QzgOpenOk)
        return;
    ReadState state(budget);
    bool walking = true;
    while (walking) {
        switch (QzgNextChunk(file)) {
        case QzgChunkComment:
            ReadPropertyChunk(file, state, CommentProperty);
            break;
        case QzgChunkImage:
            walking = ReadImageChunk(file, state);
            break;
        case QzgChunkPalette:
            ReadPaletteChunk(file, state);
            break;
        case QzgChunkExif:
            ReadPropertyChunk(file, state, ExifProperty);
            break;
        case QzgChunkXmp:
            ReadPropertyChunk(file, state, XmpProperty);
            break;
        case QzgChunkIccp:
            ReadPropertyChunk(file, state, IccpProperty);
            break;
        case QzgNoFile:
        case QzgNoChunk:
        case QzgEndOfFile:
            walking = false;
            break;
        default:
            break; // other chunk types are skipped
        }
    }
    AttachPending(state);
    CloseQzgFile(file);
}

// ---- Writer ----

bool HasRows(const ImageFrame& frame)
{
    return frame.Raster && frame.Raster->Rows > 0 && frame.Raster->Size > 0 && frame.Raster->RowData;
}

// Integer depths the planes hold whole: grey and palette rasters, and of the colour rasters the
// 5-6-5, 8-bit RGB and 8-bit RGBA ones, whose integer view is their whole pixel.
bool Storable(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    if (bits <= 0 || raster.Size > QzgMaxSide || raster.Rows > QzgMaxSide)
        return false;
    if (frame.Palette && frame.Palette->Size > QzgMaxPaletteEntries)
        return false;
    return raster.GetChannels() < ColourChannels || bits == Rgb565Bits || bits == Rgb8Bits
        || bits == Rgba8Bits;
}

uint8_t ColourTypeOf(const ImageFrame& frame)
{
    if (frame.Raster->GetChannels() >= ColourChannels)
        return QzgColourRgb;
    return frame.Palette && frame.Palette->Size > 0 ? QzgColourPalette : QzgColourGrey;
}

bool CompressionOff(const ImageFrame& head)
{
    uint32_t cursor = 0;
    const PropertyItem* item = head.Properties.Find(cursor, CompressionProperty);
    int32_t value = 1;
    if (!item || item->Size < sizeof value)
        return false;
    std::memcpy(&value, item->Data, sizeof value);
    return value == 0;
}

bool WriteBytes(std::FILE* file, const void* bytes, size_t count)
{
    return std::fwrite(bytes, 1, count, file) == count;
}

int WriteRawRows(std::FILE* file, const Raster2DAbstract& raster)
{
    const size_t rowBytes = static_cast<size_t>(RowBytes(raster.Size, raster.GetBitsPerPixel()).Value());
    for (uint32_t y = 0; y < raster.Rows; ++y)
        if (!WriteBytes(file, raster.GetRow(y), rowBytes))
            return QzgWriteFailed;
    return SaveOk;
}

int WriteBitPlanes(std::FILE* file, Raster2DAbstract& raster, uint8_t compression)
{
    const int depth = raster.GetBitsPerPixel();
    QzgPlaneStack stack = MakePlaneStack(raster.Size, raster.Rows, depth + 1);
    if (stack.empty())
        return QzgOutOfMemory;
    Ref<Raster2DAbstract> work = std::move(stack.back());
    stack.pop_back();
    ExtractPlanes(raster, stack);
    BitWriter out(file);
    QzgPlaneContexts contexts;
    for (int plane = depth; plane-- > 0;)
        EncodePlane(out, stack, plane, compression, *work, contexts);
    return out.Finish() ? SaveOk : QzgWriteFailed;
}

// Writes the length of the chunk that starts at `chunkStart` and ends here.
int RewriteChunkLength(std::FILE* file, off_t chunkStart)
{
    const off_t end = ftello(file);
    if (end < 0)
        return QzgWriteFailed;
    const int64_t length = int64_t {end} - chunkStart - static_cast<int64_t>(QzgChunkHeaderSize);
    if (length > INT32_MAX || fseeko(file, chunkStart + 1, SEEK_SET) != 0
        || WriteDwordLE(static_cast<uint32_t>(length), file) != 4 || fseeko(file, end, SEEK_SET) != 0)
        return QzgWriteFailed;
    return SaveOk;
}

int WriteImageChunk(std::FILE* file, const ImageFrame& frame, bool raw)
{
    Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    const QzgImageHeader header {static_cast<uint16_t>(raster.Size), static_cast<uint16_t>(raster.Rows),
        static_cast<uint8_t>(bits), ColourTypeOf(frame), raw ? QzgRawRows : QzgWriterCompression};
    QzgChunkHeader chunk {QzgChunkImage, QzgLengthPlaceholder};
    if (raw) {
        const CheckedSize length
            = RowBytes(raster.Size, bits) * raster.Rows + CheckedSize(QzgImageHeaderSize);
        if (!length.AtMost(INT32_MAX))
            return QzgWriteFailed;
        chunk.Length = static_cast<int32_t>(length.Value());
    }
    const off_t chunkStart = ftello(file);
    if (chunkStart < 0 || WriteQzgChunkHeader(file, chunk) != static_cast<int>(QzgChunkHeaderSize))
        return QzgChunkHeaderFailed;
    if (WriteQzgImageHeader(file, header) != QzgImageHeaderSize)
        return QzgWriteFailed;
    if (raw)
        return WriteRawRows(file, raster);
    const int result = WriteBitPlanes(file, raster, header.Compression);
    return result != SaveOk ? result : RewriteChunkLength(file, chunkStart);
}

int WritePaletteChunk(std::FILE* file, const APalette& palette, int bitsPerPixel)
{
    const auto entries = static_cast<uint16_t>(palette.Size);
    const QzgChunkHeader chunk {QzgChunkPalette, QzgPaletteHeaderSize + RgbBytes * int32_t {entries}};
    if (WriteQzgChunkHeader(file, chunk) != static_cast<int>(QzgChunkHeaderSize))
        return QzgChunkHeaderFailed;
    if (savestruct(file, "wbbwbb", entries, QzgPaletteKind8, 0, 0, bitsPerPixel, 0) != QzgPaletteHeaderSize)
        return QzgWriteFailed;
    Buffer<uint8_t> colours(size_t {entries} * RgbBytes);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t packed = palette.GetValue(i);
        for (int c = 0; c < RgbBytes; ++c)
            colours[size_t {i} * RgbBytes + c] = static_cast<uint8_t>(packed >> (CHAR_BIT * c));
    }
    return WriteBytes(file, colours.data(), colours.size()) ? SaveOk : QzgWriteFailed;
}

struct PropertyChunkKind {
    const char* name;
    uint8_t type;
};

constexpr PropertyChunkKind PropertyChunks[] = {
    {CommentProperty, QzgChunkComment},
    {ExifProperty, QzgChunkExif},
    {XmpProperty, QzgChunkXmp},
    {IccpProperty, QzgChunkIccp},
};

// Every property of the four kinds, kind by kind. A chunk header that cannot be written ends
// that kind.
int WritePropertyChunks(std::FILE* file, const ImageFrame& frame)
{
    int result = SaveOk;
    for (const PropertyChunkKind& kind : PropertyChunks) {
        uint32_t cursor = 0;
        while (const PropertyItem* item = frame.Properties.Find(cursor, kind.name)) {
            if (item->Size > INT32_MAX
                || WriteQzgChunkHeader(file, {kind.type, static_cast<int32_t>(item->Size)})
                    != static_cast<int>(QzgChunkHeaderSize)) {
                result = QzgChunkHeaderFailed;
                break;
            }
            if (!WriteBytes(file, item->Data, item->Size))
                result = QzgWriteFailed;
        }
    }
    return result;
}

int WriteFrame(std::FILE* file, const ImageFrame& frame, bool raw)
{
    const ReadMark reading(*frame.Raster);
    if (!reading)
        return SaveNothingToWrite;
    if (const int result = WriteImageChunk(file, frame, raw); result != SaveOk)
        return result;
    if (frame.Palette && frame.Palette->Size > 0) {
        if (WritePaletteChunk(file, *frame.Palette, frame.Raster->GetBitsPerPixel()) != SaveOk)
            return QzgWriteFailed;
    }
    return WritePropertyChunks(file, frame);
}

int WriteQzgChain(OutputFile& file, const ImageFrame& head)
{
    Buffer<const ImageFrame*> frames;
    for (const ImageFrame* frame = &head; frame; frame = frame->Next.get()) {
        if (!HasRows(*frame))
            continue;
        if (!Storable(*frame))
            return SaveNothingToWrite;
        frames.push_back(frame);
    }
    if (frames.empty())
        return SaveNothingToWrite;
    const bool compressionOff = CompressionOff(head);

    int result = SaveOk;
    if (savestruct(file.get(), "a4w", QzgSignature, QzgVersion) != static_cast<int>(QzgHeaderSize))
        result = QzgWriteFailed;
    for (size_t i = 0; i < frames.size() && result == SaveOk; ++i) {
        const Raster2DAbstract& raster = *frames[i]->Raster;
        const bool small = raster.Size < SmallSide && raster.Rows < SmallSide;
        result = WriteFrame(file.get(), *frames[i], compressionOff || small);
    }
    return result;
}

} // namespace

const ImageFormatHandler QzgFormat {.read = ReadQzgChain,
    .write = WriteQzgChain,
    .outOfMemory = QzgOutOfMemory,
    .writeFailed = QzgWriteFailed};
