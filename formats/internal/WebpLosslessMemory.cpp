#include "formats/internal/WebpLosslessMemory.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>

namespace {

constexpr uint32_t MaxCodeLength = 15;
constexpr uint32_t LiteralCodes = 256;
constexpr uint32_t LengthCodes = 24;
constexpr uint32_t DistanceCodes = 40;
constexpr uint32_t CodesPerGroup = 5; // green (with lengths and cache), red, blue, alpha, distance
constexpr std::array<uint32_t, CodesPerGroup> AlphabetSizes {
    LiteralCodes + LengthCodes, LiteralCodes, LiteralCodes, LiteralCodes, DistanceCodes};
constexpr uint32_t MaxCacheBits = 11;
constexpr uint32_t MaxAlphabet = LiteralCodes + LengthCodes + (1u << MaxCacheBits);
constexpr uint32_t CodeLengthCodes = 19;
constexpr std::array<uint8_t, CodeLengthCodes> CodeLengthCodeOrder {
    17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint32_t CodeLengthLiterals = 16; // 16 repeats the last length, 17 and 18 repeat zeros
constexpr std::array<uint32_t, 3> RepeatExtraBits {2, 3, 7};
constexpr std::array<uint32_t, 3> RepeatOffsets {3, 3, 11};
constexpr uint32_t DefaultCodeLength = 8;
constexpr uint32_t SmallestReaderBits = 64; // the decoder reads zeros past a shorter stream
constexpr uint32_t MostGroupsUnmapped = 1000; // past it, the decoder renumbers the groups used
constexpr uint32_t GroupValues = 1u << 16;

enum Transform : uint32_t { Predictor, CrossColour, SubtractGreen, ColourIndexing };

// The decoder's buffers, by its own types: a table entry (HuffmanCode), a group of five codes
// (HTreeGroup: five table pointers, four words and a 64-entry table of 8-byte entries), a table
// segment (HuffmanTablesSegment), the code-length code's 7-bit table, an ARGB pixel.
constexpr uint64_t TableEntryBytes = 4;
constexpr uint64_t GroupBytes = 5 * 8 + 4 * 4 + 64 * 8;
constexpr uint64_t SegmentBytes = 32;
constexpr uint64_t LengthTableBytes = TableEntryBytes << 7;
constexpr uint64_t PixelBytes = 4;
constexpr uint64_t CacheRows = 16 + 1; // rows of colour conversion and a top row, full width
constexpr uint32_t MostSortedOnStack = 512; // longer alphabets sort their symbols on the heap
// Table entries of one group's five codes, by the colour cache's bits.
constexpr uint32_t FixedTableEntries = 630 * 3 + 410;
constexpr std::array<uint32_t, MaxCacheBits + 1> GroupTableEntries {FixedTableEntries + 654,
    FixedTableEntries + 656, FixedTableEntries + 658, FixedTableEntries + 662, FixedTableEntries + 670,
    FixedTableEntries + 686, FixedTableEntries + 718, FixedTableEntries + 782, FixedTableEntries + 912,
    FixedTableEntries + 1168, FixedTableEntries + 1680, FixedTableEntries + 2704};

// The heap the decoder holds, and the most it held.
class Heap {
public:
    void Take(uint64_t bytes)
    {
        held_ += bytes;
        peak_ = std::max(peak_, held_);
    }
    void Give(uint64_t bytes) { held_ -= bytes; }
    uint64_t Peak() const { return peak_; }

private:
    uint64_t held_ = 0;
    uint64_t peak_ = 0;
};

// Bits from the least significant of each byte on; past the end, zeros and Failed().
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes)
        : bytes_(bytes)
        , end_(std::max<uint64_t>(uint64_t {bytes.size()} * 8, SmallestReaderBits))
    {
    }
    uint32_t Bit()
    {
        if (position_ >= end_) {
            failed_ = true;
            return 0;
        }
        const uint64_t byte = position_ >> 3;
        const uint32_t bit = byte < bytes_.size() ? (bytes_[byte] >> (position_ & 7)) & 1 : 0;
        ++position_;
        return bit;
    }
    uint32_t Read(uint32_t count)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i)
            value |= Bit() << i;
        return value;
    }
    bool Failed() const { return failed_; }

private:
    std::span<const uint8_t> bytes_;
    uint64_t end_;
    uint64_t position_ = 0;
    bool failed_ = false;
};

// A canonical prefix code of at most `Symbols` symbols as the decoder accepts one: complete, or a
// single symbol read from no bits.
template <uint32_t Symbols> class PrefixCode {
public:
    bool Build(std::span<const uint8_t> lengths)
    {
        counts_.fill(0);
        for (const uint8_t length : lengths)
            ++counts_[length];
        const uint32_t used = static_cast<uint32_t>(lengths.size()) - counts_[0];
        if (used == 0)
            return false;
        std::array<uint32_t, MaxCodeLength + 1> next {};
        for (uint32_t length = 1; length < MaxCodeLength; ++length)
            next[length + 1] = next[length] + counts_[length];
        for (uint32_t symbol = 0; symbol < lengths.size(); ++symbol)
            if (lengths[symbol] != 0)
                symbols_[next[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
        single_ = used == 1;
        int64_t open = 1;
        for (uint32_t length = 1; length <= MaxCodeLength && !single_; ++length) {
            open = 2 * open - counts_[length];
            if (open < 0)
                return false;
        }
        return single_ || open == 0;
    }

    bool Single() const { return single_; }

    uint32_t Decode(BitReader& bits) const
    {
        if (single_)
            return symbols_[0];
        int64_t code = 0;
        int64_t first = 0;
        int64_t index = 0;
        for (uint32_t length = 1; length <= MaxCodeLength; ++length) {
            code |= bits.Bit();
            const int64_t count = counts_[length];
            if (code - first < count)
                return symbols_[static_cast<size_t>(index + code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return 0; // not reached: the code is complete
    }

private:
    std::array<uint16_t, MaxCodeLength + 1> counts_ {};
    std::array<uint16_t, Symbols> symbols_; // only those of a length are set and read
    bool single_ = false;
};

uint64_t SubSampled(uint64_t size, uint32_t bits)
{
    return (size + (uint64_t {1} << bits) - 1) >> bits;
}

using Code = PrefixCode<MaxAlphabet>;

// A code of `alphabet` symbols, read as the decoder reads it; false where the decoder stops.
bool ReadCode(BitReader& bits, uint32_t alphabet, Code& code, Heap& heap)
{
    std::array<uint8_t, MaxAlphabet> lengths; // the alphabet's part is cleared; symbols past it are left out
    std::fill_n(lengths.begin(), alphabet, uint8_t {0});
    if (bits.Bit()) { // one or two symbols given directly
        const uint32_t symbols = bits.Bit() + 1;
        lengths[bits.Read(bits.Bit() ? 8 : 1)] = 1;
        if (symbols == 2)
            lengths[bits.Read(8)] = 1;
    } else {
        std::array<uint8_t, CodeLengthCodes> lengthLengths {};
        const uint32_t count = bits.Read(4) + 4;
        if (count > CodeLengthCodes)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            lengthLengths[CodeLengthCodeOrder[i]] = static_cast<uint8_t>(bits.Read(3));
        PrefixCode<CodeLengthCodes> lengthCode;
        heap.Take(LengthTableBytes);
        if (!lengthCode.Build(lengthLengths))
            return false;
        uint32_t symbolsLeft = alphabet;
        if (bits.Bit()) {
            symbolsLeft = 2 + bits.Read(2 + 2 * bits.Read(3));
            if (symbolsLeft > alphabet)
                return false;
        }
        uint8_t previous = DefaultCodeLength;
        for (uint32_t symbol = 0; symbol < alphabet && symbolsLeft-- > 0;) {
            const uint32_t length = lengthCode.Decode(bits);
            if (length < CodeLengthLiterals) {
                lengths[symbol++] = static_cast<uint8_t>(length);
                previous = length != 0 ? static_cast<uint8_t>(length) : previous;
                continue;
            }
            const uint32_t slot = length - CodeLengthLiterals;
            const uint32_t repeat = bits.Read(RepeatExtraBits[slot]) + RepeatOffsets[slot];
            if (symbol + repeat > alphabet)
                return false;
            std::fill_n(lengths.begin() + symbol, repeat, slot == 0 ? previous : uint8_t {0});
            symbol += repeat;
        }
        heap.Give(LengthTableBytes);
    }
    if (bits.Failed())
        return false;
    const uint64_t sorted = alphabet > MostSortedOnStack ? alphabet * sizeof(uint16_t) : 0;
    heap.Take(sorted);
    heap.Give(sorted);
    return code.Build(std::span(lengths).first(alphabet));
}

// The colour cache's bits of an image stream; false for a count the decoder refuses.
bool ReadCacheBits(BitReader& bits, uint32_t& cacheBits)
{
    cacheBits = 0;
    if (!bits.Bit())
        return true;
    cacheBits = bits.Read(4);
    return cacheBits >= 1 && cacheBits <= MaxCacheBits;
}

uint32_t GreenAlphabet(uint32_t cacheBits)
{
    return AlphabetSizes[0] + (cacheBits > 0 ? 1u << cacheBits : 0);
}

// The decoder's tables for `groups` groups of codes: the groups, their table entries, and a second
// segment as long as the first, which it adds when a code ends exactly at the end of the first.
uint64_t TablesBytes(uint64_t groups, uint32_t cacheBits)
{
    const uint64_t entries = groups * GroupTableEntries[cacheBits] * TableEntryBytes;
    return groups * GroupBytes + 2 * entries + SegmentBytes;
}

uint64_t CacheBytes(uint32_t cacheBits)
{
    return cacheBits > 0 ? PixelBytes << cacheBits : 0;
}

// The group numbers (the red and green bytes) of the entropy image's pixels.
struct GroupNumbers {
    std::bitset<GroupValues> seen;
    uint64_t distinct = 0;
    uint64_t most = 0;
    void Add(uint32_t group)
    {
        if (seen.test(group))
            return;
        seen.set(group);
        ++distinct;
        most = std::max<uint64_t>(most, group);
    }
};

// A length or distance from its prefix symbol and extra bits.
uint32_t PrefixValue(uint32_t symbol, BitReader& bits)
{
    if (symbol < 4)
        return symbol + 1;
    const uint32_t extraBits = (symbol - 2) >> 1;
    return ((2 + (symbol & 1)) << extraBits) + bits.Read(extraBits) + 1;
}

// Reads a sub-image of width x height pixels as the decoder does, and takes what the decoder takes
// for it; its pixels stay held (a transform's data, the entropy image). With `groups`, notes the
// group number of each pixel. False where the decoder stops.
bool ReadSubImage(BitReader& bits, uint64_t width, uint64_t height, Heap& heap, GroupNumbers* groups)
{
    uint32_t cacheBits = 0;
    if (!ReadCacheBits(bits, cacheBits))
        return false;
    const uint32_t greenAlphabet = GreenAlphabet(cacheBits);
    const uint64_t codeLengths = uint64_t {greenAlphabet} * sizeof(int32_t);
    const uint64_t tables = TablesBytes(1, cacheBits);
    heap.Take(codeLengths + tables);
    std::array<Code, CodesPerGroup> codes;
    for (uint32_t i = 0; i < CodesPerGroup; ++i)
        if (!ReadCode(bits, i == 0 ? greenAlphabet : AlphabetSizes[i], codes[i], heap))
            return false;
    heap.Give(codeLengths);
    heap.Take(CacheBytes(cacheBits));
    const uint64_t pixels = width * height;
    heap.Take(PixelBytes * pixels);
    for (uint64_t position = 0; position < pixels;) {
        const uint32_t green = codes[0].Decode(bits);
        if (green < LiteralCodes) {
            const uint32_t red = codes[1].Decode(bits);
            codes[2].Decode(bits);
            codes[3].Decode(bits);
            if (groups)
                groups->Add(red << 8 | green);
            ++position;
        } else if (green < LiteralCodes + LengthCodes) {
            const uint32_t length = PrefixValue(green - LiteralCodes, bits);
            PrefixValue(codes[4].Decode(bits), bits);
            if (length > pixels - position)
                return false;
            position += length; // copies of pixels already counted
        } else {
            if (groups) // a cache entry never filled reads as zero
                groups->Add(0);
            ++position;
        }
        if (bits.Failed())
            return false;
    }
    heap.Give(tables + CacheBytes(cacheBits));
    return true;
}

// Reads the codes of the groups as the decoder does; false where it stops. `plain` is whether
// the red, blue and alpha codes of every group kept are of one symbol.
bool ReadGroupCodes(BitReader& bits, uint64_t groupsRead, const GroupNumbers* kept, uint32_t cacheBits,
    Heap& heap, bool& plain)
{
    plain = true;
    for (uint64_t group = 0; group < groupsRead; ++group)
        for (uint32_t i = 0; i < CodesPerGroup; ++i) {
            Code code;
            if (!ReadCode(bits, i == 0 ? GreenAlphabet(cacheBits) : AlphabetSizes[i], code, heap))
                return false;
            const bool literal = i >= 1 && i <= 3;
            if (literal && !code.Single() && (!kept || kept->seen.test(static_cast<size_t>(group))))
                plain = false;
        }
    return true;
}

} // namespace

WebpLosslessMemory WebpLosslessDecoderMemory(std::span<const uint8_t> stream, uint32_t width, uint32_t height,
    WebpStream kind, uint64_t mostBeyondPicture)
{
    BitReader bits(stream);
    Heap heap;
    uint64_t packedWidth = width;
    uint32_t seen = 0;
    while (bits.Bit()) {
        const uint32_t transform = bits.Read(2);
        if (seen & (1u << transform))
            return {heap.Peak()};
        seen |= 1u << transform;
        if (transform == Predictor || transform == CrossColour) {
            const uint32_t sizeBits = bits.Read(3) + 2;
            if (!ReadSubImage(
                    bits, SubSampled(packedWidth, sizeBits), SubSampled(height, sizeBits), heap, nullptr))
                return {heap.Peak()};
        } else if (transform == ColourIndexing) {
            const uint32_t colours = bits.Read(8) + 1;
            const uint32_t packing = colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3;
            packedWidth = SubSampled(packedWidth, packing);
            if (!ReadSubImage(bits, colours, 1, heap, nullptr))
                return {heap.Peak()};
            heap.Take(PixelBytes << (8 >> packing)); // the palette spread to every index
            heap.Give(PixelBytes * colours);
        }
    }
    uint32_t cacheBits = 0;
    if (!ReadCacheBits(bits, cacheBits))
        return {heap.Peak()};
    uint64_t groups = 1;
    uint64_t renumbering = 0;
    GroupNumbers numbers;
    bool renumbered = false;
    if (bits.Bit()) {
        const uint32_t precision = bits.Read(3) + 2;
        if (!ReadSubImage(
                bits, SubSampled(packedWidth, precision), SubSampled(height, precision), heap, &numbers))
            return {heap.Peak()};
        groups = numbers.most + 1;
        renumbered = groups > MostGroupsUnmapped || groups > packedWidth * height;
    }
    if (bits.Failed())
        return {heap.Peak()};
    const uint64_t groupsRead = groups;
    if (renumbered) {
        renumbering = groups * sizeof(int32_t);
        groups = numbers.distinct;
    }
    const uint64_t codeLengths = uint64_t {GreenAlphabet(cacheBits)} * sizeof(int32_t);
    heap.Take(renumbering + codeLengths + TablesBytes(groups, cacheBits));
    const uint64_t largestPicture = PixelBytes * (packedWidth * height + CacheRows * width);
    if (heap.Peak() > largestPicture + mostBeyondPicture)
        return {heap.Peak()};
    bool plain = false;
    if (!ReadGroupCodes(bits, groupsRead, renumbered ? &numbers : nullptr, cacheBits, heap, plain))
        return {heap.Peak()};
    heap.Give(renumbering + codeLengths);
    heap.Take(CacheBytes(cacheBits));
    // Alpha coded as palette indices alone is decoded a byte a pixel, without the rows of caches.
    const bool indexedAlpha
        = kind == WebpStream::Alpha && seen == 1u << ColourIndexing && cacheBits == 0 && plain;
    const uint64_t picture = indexedAlpha ? packedWidth * height : largestPicture;
    heap.Take(picture);
    return {heap.Peak(), picture, true};
}
