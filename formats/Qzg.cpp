// QZG, the system's own lossless format: chunk layer, plane model, reader and writer.

#include "formats/internal/Qzg.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <optional>

#include <sys/types.h>

#include "formats/ImageFormatList.h"
#include "formats/QzgBitStream.h"
#include "formats/internal/Codecs.h"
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

constexpr unsigned LeftPixelBit = 10;
constexpr uint32_t LeftFromColumnMask = 0x154; // bits 8, 6, 4, 2: bits 9, 7, 5, 3 one pixel on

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

// The rows that feed the contexts of one row y >= 1 of a plane; absent rows are zeros.
struct ContextRows {
    const uint8_t* up1; // plane c, row y - 1
    const uint8_t* up2; // plane c, row y - 2 (row 0 for y = 1)
    const uint8_t* above; // plane c + 1, row y
    const uint8_t* aboveUp; // plane c + 1, row y - 1
    const uint8_t* second; // plane c + 2, row y
    const uint8_t* third; // plane c + 3, row y
};

// Context planes of one plane with a zero row for those that do not exist.
class ContextSource {
public:
    ContextSource(const QzgPlaneStack& stack, int plane, const Raster2DAbstract& bits)
        : bits_(bits)
        , zeros_(PackedRowBytes(bits.Size), 0)
    {
        const auto numbers = PickContextPlanes(plane, static_cast<int>(stack.size()));
        for (size_t k = 0; k < numbers.size(); ++k)
            planes_[k] = numbers[k] == QzgNoPlane ? nullptr : stack[numbers[k]].get();
    }

    ContextRows Rows(uint32_t y) const
    {
        return {bits_.GetRow(y - 1), bits_.GetRow(y >= 2 ? y - 2 : 0), Row(0, y), Row(0, y - 1), Row(1, y),
            Row(2, y)};
    }

private:
    const uint8_t* Row(size_t k, uint32_t y) const
    {
        return planes_[k] ? planes_[k]->GetRow(y) : zeros_.data();
    }

    const Raster2DAbstract& bits_;
    std::array<const Raster2DAbstract*, 3> planes_ {};
    std::vector<uint8_t> zeros_;
};

// Context bits 9, 7, 5, 3, 1, 0: the ones taken at column x.
uint32_t ColumnBits(const ContextRows& rows, uint32_t x)
{
    return PixelAt(rows.up1, x) << 9 | PixelAt(rows.up2, x) << 7 | PixelAt(rows.above, x) << 5
        | PixelAt(rows.aboveUp, x) << 3 | PixelAt(rows.second, x) << 1 | PixelAt(rows.third, x);
}

// Calls visit(x, context) for x = 1 .. width - 1 of a row whose pixel 0 is `firstPixel`; visit
// returns the plane's pixel at x, which the next context takes as its left neighbour. The
// left-hand bits come from the previous column's bits moved one place down.
template <class Visit>
void WalkContexts(const ContextRows& rows, uint32_t width, uint32_t firstPixel, Visit&& visit)
{
    uint32_t previousColumn = ColumnBits(rows, 0);
    uint32_t left = firstPixel;
    for (uint32_t x = 1; x < width; ++x) {
        const uint32_t column = ColumnBits(rows, x);
        left = visit(x, column | (previousColumn >> 1 & LeftFromColumnMask) | left << LeftPixelBit);
        previousColumn = column;
    }
}

// Counters of the contexts still told apart, zeros and ones; index bit i stands for the i-th
// lowest context bit not yet merged.
struct ContextCounts {
    std::vector<uint32_t> zeros;
    std::vector<uint32_t> ones;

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
    std::vector<unsigned> remaining;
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

uint32_t BuildPlanePrediction(
    const QzgPlaneStack& stack, int plane, bool searchMask, uint16_t& mask, std::vector<uint8_t>& table)
{
    const Raster2DAbstract& bits = *stack[plane];
    ContextCounts counts {std::vector<uint32_t>(QzgContexts), std::vector<uint32_t>(QzgContexts)};
    const ContextSource source(stack, plane, bits);
    for (uint32_t y = 1; y < bits.Rows; ++y) {
        const uint8_t* row = bits.GetRow(y);
        WalkContexts(source.Rows(y), bits.Size, PixelAt(row, 0), [&](uint32_t x, uint32_t context) {
            const uint32_t value = PixelAt(row, x);
            ++(value ? counts.ones : counts.zeros)[context];
            return value;
        });
    }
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

void ApplyPlanePrediction(const QzgPlaneStack& stack, int plane, Raster2DAbstract& bits,
    const std::array<uint8_t, QzgContexts>& table)
{
    const ContextSource source(stack, plane, bits);
    std::vector<uint8_t> predicted(PackedRowBytes(bits.Size));
    // Bottom-up, each row predicted whole before it changes: every context sees original pixels.
    for (uint32_t y = bits.Rows; y-- > 1;) {
        uint8_t* row = bits.GetRow(y);
        std::fill(predicted.begin(), predicted.end(), 0);
        WalkContexts(source.Rows(y), bits.Size, PixelAt(row, 0), [&](uint32_t x, uint32_t context) {
            PutPixel(predicted.data(), x, table[context]);
            return PixelAt(row, x);
        });
        for (size_t i = 0; i < predicted.size(); ++i)
            row[i] ^= predicted[i];
    }
}

void DecodePlanePrediction(const QzgPlaneStack& stack, int plane, Raster2DAbstract& bits,
    const std::array<uint8_t, QzgContexts>& table)
{
    const ContextSource source(stack, plane, bits);
    for (uint32_t y = 1; y < bits.Rows; ++y) {
        uint8_t* row = bits.GetRow(y);
        WalkContexts(source.Rows(y), bits.Size, PixelAt(row, 0), [&](uint32_t x, uint32_t context) {
            const uint32_t value = PixelAt(row, x) ^ table[context];
            PutPixel(row, x, value);
            return value;
        });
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

// Reads rows until the plane is full or the data end (the rows after that stay as they were).
void ReadRawPlane(ABitStream& in, Raster2DAbstract& bits)
{
    const uint32_t last = (bits.Size - 1) / CHAR_BIT;
    const unsigned tailBits = bits.Size % CHAR_BIT == 0 ? CHAR_BIT : bits.Size % CHAR_BIT;
    for (uint32_t y = 0; y < bits.Rows && !in.Overrun(); ++y) {
        uint8_t* row = bits.GetRow(y);
        for (uint32_t i = 0; i < last; ++i)
            row[i] = static_cast<uint8_t>(in.ReadBits(CHAR_BIT));
        row[last] = ReverseByte(static_cast<uint8_t>(in.ReadBits(tailBits)));
    }
}

uint64_t PixelCount(const Raster2DAbstract& bits)
{
    return uint64_t {bits.Size} * bits.Rows;
}

// Distances between the set pixels in raster order, the first from position -1, then the one
// from the last set pixel to the end unless that pixel is the image's last.
std::vector<uint32_t> ResidualRuns(const Raster2DAbstract& bits)
{
    std::vector<uint32_t> runs;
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
    std::vector<uint8_t> lengths; // symbols 0..2^(sizeClass+3)
};

struct RunLengths {
    std::vector<uint8_t> lengths;
    HuffmanLengthCounts counts {};
};

size_t RunAlphabetEnd(unsigned sizeClass)
{
    return size_t {1} << (sizeClass + EscapeBase);
}

// Huffman lengths of the run alphabet of a size class; values above it count as escapes.
RunLengths RunCodeLengths(const std::vector<uint32_t>& histogram, unsigned sizeClass)
{
    const size_t end = RunAlphabetEnd(sizeClass);
    std::vector<uint32_t> frequencies(histogram.begin(), histogram.begin() + static_cast<ptrdiff_t>(end) + 1);
    for (size_t v = end + 1; v < histogram.size(); ++v)
        frequencies[0] += histogram[v];
    RunLengths result {std::vector<uint8_t>(end + 1), {}};
    sd4_huffman(frequencies, result.lengths, result.counts);
    return result;
}

// Bits the Huffman code saves over gamma codes, the length list included.
int64_t HuffmanSavings(
    const std::vector<uint32_t>& histogram, unsigned sizeClass, const std::vector<uint8_t>& lengths)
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

RunCode ChooseRunCode(const std::vector<uint32_t>& runs, unsigned residualMode)
{
    RunCode code;
    if (residualMode == 0)
        return code;
    std::vector<uint32_t> histogram(RunHistogramSize);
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

// Codes plane `plane` of the stack; `work` is a 1-bit raster of the image's size.
void EncodePlane(
    BitWriter& out, const QzgPlaneStack& stack, int plane, uint8_t compression, Raster2DAbstract& work)
{
    const Raster2DAbstract& original = *stack[plane];
    const size_t rowBytes = PackedRowBytes(original.Size);
    for (uint32_t y = 0; y < original.Rows; ++y)
        std::memcpy(work.GetRow(y), original.GetRow(y), rowBytes);

    const bool searchMask = MaskMode(compression) >= FirstSearchedMaskMode;
    uint16_t mask = MaskMode(compression) == NearMaskMode ? QzgMaskNear : QzgMaskAll;
    std::vector<uint8_t> table;
    const uint32_t misses = BuildPlanePrediction(stack, plane, searchMask, mask, table);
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
    ApplyPlanePrediction(stack, plane, work, ExpandPredictionTable(table, mask));
    for (QzgEdge edge : {QzgEdge::Row0, QzgEdge::Column0}) {
        uint8_t flags = 0;
        EncodeEdgeLine(work, edge, flags);
        out.WriteBits(FlagBits, flags);
    }

    const std::vector<uint32_t> runs = ResidualRuns(work);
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

// Sets the pixels the run values point at. False for a corrupt stream, also for one whose final
// run passes the end anywhere but in column 0 or the last column.
bool DecodeRuns(ABitStream& in, Raster2DAbstract& bits, const HuffmanDecodeTable* table, unsigned escapeBits)
{
    const uint64_t total = PixelCount(bits);
    const uint32_t width = bits.Size;
    int64_t position = -1;
    for (;;) {
        const uint32_t value = table ? ReadRunValue(in, *table, escapeBits) : ReadGamma(in);
        if (value == 0 || in.Overrun())
            return false;
        position += value;
        const auto place = static_cast<uint64_t>(position);
        if (place >= total) {
            const auto column = static_cast<int64_t>(place % width);
            return column == 0 || column == int64_t {width} - 1;
        }
        PutPixel(bits.GetRow(static_cast<uint32_t>(place / width)), static_cast<uint32_t>(place % width), 1);
        if (place == total - 1)
            return true;
    }
}

// What a plane's code holds before its pixels: the raw flag, or the prediction mask and table,
// the edge flags and the run code.
struct PlaneHead {
    bool raw = false;
    uint16_t mask = 0;
    std::vector<uint8_t> table;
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
        std::vector<uint8_t> lengths(symbols + 1, CodeLengthListEnd);
        if (!ReadCodeLengths(in, std::span(lengths).first(symbols)))
            return false;
        head.runCode.emplace();
        if (!sq_rdhufi(*head.runCode, symbols, lengths))
            return false;
        head.escapeBits = sizeClass + EscapeBase;
    }
    return !in.Overrun();
}

// Reads the pixels of plane `plane` after its head into the stack's raster, new and zero-filled.
// False when the plane is corrupt.
bool DecodePlane(ABitStream& in, const PlaneHead& head, QzgPlaneStack& stack, int plane)
{
    Raster2DAbstract& bits = *stack[plane];
    if (head.raw) {
        ReadRawPlane(in, bits);
        return !in.Overrun();
    }
    const HuffmanDecodeTable* runCode = head.runCode ? &*head.runCode : nullptr;
    if (!DecodeRuns(in, bits, runCode, head.escapeBits) || in.Overrun())
        return false;
    DecodeEdgeLine(bits, QzgEdge::Row0, head.rowFlags);
    DecodeEdgeLine(bits, QzgEdge::Column0, head.columnFlags);
    DecodePlanePrediction(stack, plane, bits, ExpandPredictionTable(head.table, head.mask));
    return true;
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

// ---- Reader ----

// What the chunk walk has collected and not yet handed to a frame.
struct ReadState {
    ImageFrame head;
    Ref<Raster2DAbstract> raster;
    Ref<APalette> palette;
    PropertyList properties;
    LoadBudget budget;
};

ImageFrame& LastFrame(ImageFrame& head)
{
    ImageFrame* frame = &head;
    while (frame->Next)
        frame = frame->Next.get();
    return *frame;
}

// Hands the pending raster with the palette and properties collected to the chain; a palette
// belongs to the image before it only.
void AttachPending(ReadState& state)
{
    ImageFrame* frame = &LastFrame(state.head);
    if (state.raster) {
        if (frame->Raster) {
            frame->Next = std::make_unique<ImageFrame>();
            frame = frame->Next.get();
        }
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
    if (length == 0 || QzgChunkAvailable(file) < static_cast<uint64_t>(length)
        || !state.budget.TakeBytes(static_cast<uint64_t>(length)))
        return;
    auto item = std::make_unique<PropertyItem>(name, static_cast<uint32_t>(length));
    if (!item->Data || !file.Source->Read(item->Data, static_cast<size_t>(length)))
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
        constexpr int BytesPerEntry16 = 6;
        if (!state.budget.TakeBytes(uint64_t {entries} * BytesPerEntry16))
            return;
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

Raster2DAbstract* MakeImageRaster(const QzgImageHeader& header)
{
    const int bits = header.BitsPerPixel;
    if (header.ColourType == QzgColourRgb) {
        if (bits == Rgb8Bits)
            return MakeRaster2DRGB(Rgb8Code, header.Width, header.Height);
        if (bits == Rgba8Bits)
            return MakeRaster2DRGBA(Rgb8Code, header.Width, header.Height);
        if (bits == Rgb565Bits)
            return MakeRaster2DRGB(Rgb565Code, header.Width, header.Height);
    }
    if (GreyCodeBase + bits > LargestGreyCode)
        return nullptr;
    return MakeRaster2D(GreyCodeBase + bits, header.Width, header.Height);
}

// Planes alive at once while decoding: the one being decoded and the three above it that feed its
// contexts.
constexpr int LivePlanes = 4;

// Decodes the bit planes, top plane first, into `raster`, made once the top plane has decoded:
// it stays null when no plane decodes or it cannot be made. A corrupt plane ends the image with
// the planes done so far. False when the planes' memory cannot be had or passes the budget.
bool ReadBitPlanes(
    ByteSource& chunk, const QzgImageHeader& header, LoadBudget& budget, Ref<Raster2DAbstract>& raster)
{
    if (chunk.Remaining() == 0)
        return true; // a header without planes
    const int depth = header.BitsPerPixel;
    if (!budget.TakeBytes(RasterAllocationBytes(header.Width, header.Height, 1)
            * static_cast<uint64_t>(std::min(depth, LivePlanes))))
        return false;
    QzgPlaneStack stack(static_cast<size_t>(depth));
    BitReader in(chunk);
    for (int plane = depth; plane-- > 0;) {
        PlaneHead head;
        if (!ReadPlaneHead(in, header.Compression, head))
            break;
        // A plane is made once its head has decoded, as one lazily zeroed block: pages that no
        // data reaches cost no time.
        stack[plane].reset(MakeRaster2DCompact(1, header.Width, header.Height));
        if (!stack[plane] || !stack[plane]->RowData)
            return false;
        if (!DecodePlane(in, head, stack, plane))
            break;
        if (!raster) {
            raster.reset(MakeImageRaster(header));
            if (!raster || !raster->RowData) {
                raster.reset(); // a depth without raster class, or no memory: no image
                return true;
            }
        }
        InsertBitPlane2D(plane, raster.get(), stack[plane].get());
        if (plane + LivePlanes - 1 < depth)
            stack[plane + LivePlanes - 1].reset(); // no plane below takes its contexts from it
    }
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
    if (!RasterSizeOk(header.Width, header.Height, header.BitsPerPixel))
        return true;
    if (!state.budget.TakeRasterRows(header.Width, header.Height, header.BitsPerPixel))
        return false;
    Ref<Raster2DAbstract> raster;
    if (header.Compression == QzgRawRows) {
        // Raw rows come whole or not at all: a chunk too short for them ends the walk unread.
        const CheckedSize rowBytes = RowBytes(header.Width, header.BitsPerPixel);
        if (!(rowBytes * header.Height).AtMost(chunk.Remaining()))
            return false;
        raster.reset(MakeImageRaster(header));
        if (!raster || !raster->RowData)
            return true;
        for (uint32_t y = 0; y < raster->Rows; ++y)
            chunk.Read(raster->GetRow(y), static_cast<size_t>(rowBytes.Value()));
    } else if (!ReadBitPlanes(chunk, header, state.budget, raster)) {
        return false;
    }
    state.raster = std::move(raster);
    return true;
}

ImageFrame ReadQzgChain(ByteSource& in)
{
    QzgFile file;
    if (OpenQzgFile(file, in) != QzgOpenOk)
        return {};
    ReadState state;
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
    return std::move(state.head);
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
    for (int plane = 0; plane < depth; ++plane)
        ExtractBitPlane2D(stack[plane].get(), &raster, plane);
    BitWriter out(file);
    for (int plane = depth; plane-- > 0;)
        EncodePlane(out, stack, plane, compression, *work);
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
    std::vector<uint8_t> colours(size_t {entries} * RgbBytes);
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

int WriteQzgChain(const char* path, const ImageFrame& head)
{
    std::vector<const ImageFrame*> frames;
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

    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return SaveCannotOpen;
    int result = SaveOk;
    if (savestruct(file, "a4w", QzgSignature, QzgVersion) != static_cast<int>(QzgHeaderSize))
        result = QzgWriteFailed;
    for (size_t i = 0; i < frames.size() && result == SaveOk; ++i) {
        const Raster2DAbstract& raster = *frames[i]->Raster;
        const bool small = raster.Size < SmallSide && raster.Rows < SmallSide;
        result = WriteFrame(file, *frames[i], compressionOff || small);
    }
    if (std::ferror(file) && result == SaveOk)
        result = QzgWriteFailed;
    if (std::fclose(file) != 0 && result == SaveOk)
        result = QzgWriteFailed;
    return result;
}

} // namespace

ImageFrame ReadQZG(ByteSource& in)
{
    return ReturnOnBadAlloc(ImageFrame(), [&] { return ReadQzgChain(in); });
}

ImageFrame LoadQZG(const char* path)
{
    return LoadFromPath(path, ReadQZG);
}

int SaveQZG(const char* path, const ImageFrame& frame)
{
    return ReturnOnBadAlloc(QzgOutOfMemory, [&] { return WriteQzgChain(path, frame); });
}
