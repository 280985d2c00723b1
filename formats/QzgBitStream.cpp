/*
 * Implements LSB-first bit I/O and the QZG entropy codes declared in the header. ABitStream keeps
 * up to 64 bits in a window that it refills byte by byte from blocks a derived class supplies.
 * Past the end it feeds zero bits and flags an overrun only once such bits are consumed. BitWriter
 * packs bits into 16-bit little-endian words, which it buffers before fwrite and caps by a byte
 * budget. On the encoder side, sd4_huffman gives lengths, HuffmanCanonicalCodes turns them into
 * bit-reversed codes and WriteCodeLengths stores the lengths; ReadCodeLengths, sq_rdhufi and
 * HuffmanDecodeSymbol undo this. Gamma and run values share the unary-plus-tail escape of
 * ReadExponentTail.
 */
#include "formats/QzgBitStream.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cstdlib>

#include "formats/internal/ByteSource.h"
#include "formats/internal/LoadBudget.h"

namespace {

constexpr unsigned WordBits = 16;
// Fill loops while the window holds at most 56 bits, so the last byte added takes it to at most
// 64, all a uint64_t can hold; after a refill 57..64 bits are ready.
constexpr unsigned WindowRefillLimit = 56; // a 64-bit window takes whole bytes up to here
// A complete code's Kraft sum scaled by 2^16: each code of length L covers 2^(16-L) of these 65536
// slots.
constexpr uint32_t CodeSpace = uint32_t {1} << MaxHuffmanCodeLength;

// Gamma prefixes: the first two bits, as a value, to their class.
constexpr unsigned GammaPrefixClass[4] = {0, 2, 1, 3};
constexpr unsigned GammaTwoBitValue = 2; // class 0 -> 1, class 1 -> 2
// The open class starts with a 2-bit tail (values 5..8); each extra one-bit adds a tail bit, so an
// exponent of 3 covers 9..16.
constexpr unsigned GammaFirstOpenLength = 2;
// Unary counts longer than this cannot give a 32-bit value.
constexpr unsigned MaxUnaryExponent = 31;

// sd4_huffman node keys: leaves 2048 + symbol, inner nodes 32768 + 2048 x depth + slot.
constexpr uint32_t LeafKeyBase = 2048;
// At equal weight the smaller key pops first: leaf keys stay below InnerKeyBase, so leaves merge
// before inner nodes, and inner keys rise with depth in steps of 2048.
constexpr uint32_t InnerKeyBase = 32768;
constexpr uint32_t InnerKeyDepthStep = 2048;

// Code-length list modes: 0..2 direct with 3, 4, 5-bit fields, 4 and 5 delta with 3, 4-bit fields.
constexpr unsigned CodeLengthModeBits = 3;
// Bit 2 of a mode selects delta coding; its low two bits plus MinFieldBits give the field width,
// so mode 4 has 3-bit and mode 5 has 4-bit fields.
constexpr unsigned DeltaModeFlag = 4;
constexpr unsigned ModeWidthMask = 3;
constexpr unsigned MinFieldBits = 3;
constexpr unsigned DeltaStartLength = 2; // the "previous" length and item before the first
constexpr unsigned SmallDeltaMode = 4, WideDeltaMode = 5;
// Mode 4 items are 3 + delta, with escape 7 and zero marker 6, so deltas -2..2 give 1..5 while +3
// would collide with 6; mode 5 (offset 7, marker 14) likewise takes only -6..6.
constexpr unsigned SmallDeltaStep = 2, WideDeltaStep = 6;
// Each direct mode's largest length is its escape minus one (7, 15, 31), because the escape value
// itself cannot be a length.
constexpr unsigned DirectModes[][2] = {{6, 0}, {14, 1}, {30, 2}}; // largest length, mode
// Decoded lengths are stored in uint8_t, so anything above 255 is rejected.
constexpr unsigned MaxStoredLength = UINT8_MAX;

constexpr uint32_t LowBits(unsigned count)
{
    // The 32 case is needed because shifting a 32-bit value by 32 is undefined in C++.
    return count >= 32 ? UINT32_MAX : (uint32_t {1} << count) - 1;
}

// Built at compile time: each byte maps to its bits in mirrored order, so 0x01 maps to 0x80.
constexpr std::array<uint8_t, 256> MakeByteReversal()
{
    std::array<uint8_t, 256> table {};
    for (unsigned i = 0; i < table.size(); ++i) {
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < CHAR_BIT; ++bit)
            reversed |= ((i >> bit) & 1u) << (CHAR_BIT - 1 - bit);
        table[i] = static_cast<uint8_t>(reversed);
    }
    return table;
}

constexpr std::array<uint8_t, 256> ByteReversal = MakeByteReversal();

// The low `length` bits of `code` in reverse order.
uint32_t ReverseCode(uint32_t code, unsigned length)
{
    // Reversing all 16 bits puts the low `length` bits at the top, and the shift brings them back
    // down: code 011 of length 3 becomes 110.
    return length == 0 ? 0 : ReverseBits16(static_cast<uint16_t>(code)) >> (WordBits - length);
}

// 2^exponent + 1 + the next `exponent` bits: the open-ended tail shared by gamma and run codes.
uint32_t ReadExponentTail(ABitStream& in, unsigned exponent)
{
    if (exponent > MaxUnaryExponent)
        return 0;
    // Summed in 64 bits: exponent 31 with an all-ones tail gives exactly 2^32, which the next line
    // turns into 0.
    const uint64_t value = (uint64_t {1} << exponent) + 1 + in.ReadBits(exponent);
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

// Counts one-bits up to the first zero, giving up past `limit`.
unsigned CountOnes(ABitStream& in, unsigned limit)
{
    unsigned ones = 0;
    // The terminating zero is consumed too. Once the count passes `limit` no further bit is read,
    // so ones = limit + 1 pushes the caller's exponent past 31 and ReadExponentTail returns 0.
    // Zeros past the data end the loop.
    while (ones <= limit && in.ReadBits(1) == 1)
        ++ones;
    return ones;
}

// The code lengths must fill the code space exactly; lengths above 16 never do.
bool FillsCodeSpace(const HuffmanLengthCounts& counts)
{
    // Example: lengths 1, 2, 2 add 32768 + 16384 + 16384 = 65536, a complete code; index 0 (no
    // code) is skipped.
    uint64_t used = 0;
    for (unsigned length = 1; length <= MaxHuffmanCodeLength; ++length)
        used += uint64_t {counts[length]} << (MaxHuffmanCodeLength - length);
    return used == CodeSpace;
}

} // namespace

// ---- Reading ----

void ABitStream::Fill(unsigned count)
{
    // One refill tops the window up to 57..64 bits, so later reads of up to 32 bits usually return
    // here.
    if (windowBits_ >= count)
        return;
    while (windowBits_ <= WindowRefillLimit) {
        // A new block is asked for only when the current one is used up. The first empty block
        // sets ended_, and NextBlock is never called again.
        if (blockPosition_ == block_.size() && !ended_) {
            block_ = NextBlock();
            blockPosition_ = 0;
            ended_ = block_.empty();
        }
        if (ended_) {
            // The bits above windowBits_ are already zero because right shifts bring in zeros;
            // dataBits_ stays put, so ReadBits can tell padding from real data.
            windowBits_ += CHAR_BIT; // zeros past the end of the data
            continue;
        }
        window_ |= uint64_t {block_[blockPosition_++]} << windowBits_;
        windowBits_ += CHAR_BIT;
        dataBits_ += CHAR_BIT;
    }
}

uint32_t ABitStream::PeekBits(unsigned count)
{
    assert(count <= MaxBitsPerCall);
    Fill(count);
    // After Fill the window holds at least 57 bits, so any count up to 32 is present.
    return static_cast<uint32_t>(window_) & LowBits(count);
}

uint32_t ABitStream::ReadBits(unsigned count)
{
    const uint32_t value = PeekBits(count);
    window_ >>= count;
    windowBits_ -= count;
    // Only consuming padding sets the flag, so a decoder may peek past the end of the data (as
    // HuffmanDecodeSymbol does with 16 bits) without it.
    if (count > dataBits_)
        overrun_ = true;
    // dataBits_ clamps at zero rather than wrapping.
    dataBits_ -= std::min(count, dataBits_);
    return value;
}

void ABitStream::ReadBitBytes(uint8_t* destination, size_t bitCount)
{
    for (size_t i = 0; i < bitCount / CHAR_BIT; ++i)
        destination[i] = static_cast<uint8_t>(ReadBits(CHAR_BIT));
    if (const unsigned rest = bitCount % CHAR_BIT) {
        uint8_t& last = destination[bitCount / CHAR_BIT];
        // Example: bitCount 12 gives one whole byte, then 4 bits into the low nibble of
        // destination[1], whose high nibble is kept.
        last = static_cast<uint8_t>((last & ~LowBits(rest)) | ReadBits(rest));
    }
}

std::span<const uint8_t> BitReader::NextBlock()
{
    // Capped at the source's remaining bytes so no read goes past its end; a read of zero bytes
    // yields an empty span, which ends the stream.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), in_.Remaining()));
    return std::span<const uint8_t>(buffer_.data(), in_.ReadPartial(buffer_.data(), wanted));
}

// ---- Writing ----

void BitWriter::WriteBits(unsigned count, uint32_t value)
{
    assert(count <= MaxBitsPerCall);
    // The mask drops stray high bits. Fewer than 16 bits stay between calls, so the accumulator
    // holds at most 15 + 32 = 47.
    accumulator_ |= uint64_t {value & LowBits(count)} << bitCount_;
    bitCount_ += count;
    // Whole words leave low bits first, which keeps the stream LSB-first.
    while (bitCount_ >= WordBits) {
        PutWord(static_cast<uint16_t>(accumulator_));
        accumulator_ >>= WordBits;
        bitCount_ -= WordBits;
    }
}

void BitWriter::WriteBitBytes(const uint8_t* source, size_t bitCount)
{
    for (size_t i = 0; i < bitCount / CHAR_BIT; ++i)
        WriteBits(CHAR_BIT, source[i]);
    // WriteBits masks to `rest` bits, so the high bits of the last source byte are dropped.
    if (const unsigned rest = bitCount % CHAR_BIT)
        WriteBits(rest, source[bitCount / CHAR_BIT]);
}

void BitWriter::PutWord(uint16_t word)
{
    // The buffer size is even and bytes go in pairs, so after a flush both bytes of a word always
    // fit.
    if (filled_ == buffer_.size())
        Flush();
    buffer_[filled_++] = static_cast<uint8_t>(word);
    buffer_[filled_++] = static_cast<uint8_t>(word >> CHAR_BIT);
}

void BitWriter::Flush()
{
    size_t count = filled_;
    // Beyond the budget the write is cut to what is left and the writer is marked failed.
    if (count > bytesLeft_) {
        count = static_cast<size_t>(bytesLeft_);
        failed_ = true;
    }
    // A null file counts as a failure too; an empty buffer writes nothing.
    if (count > 0 && (!file_ || std::fwrite(buffer_.data(), 1, count, file_) != count))
        failed_ = true;
    bytesLeft_ -= count;
    filled_ = 0;
}

bool BitWriter::Finish()
{
    // The accumulator's bits above bitCount_ are zero, so the last word is padded with zeros.
    if (bitCount_ > 0) {
        PutWord(static_cast<uint16_t>(accumulator_));
        accumulator_ = 0;
        bitCount_ = 0;
    }
    Flush();
    return !failed_;
}

uint16_t ReverseBits16(uint16_t value)
{
    // Swaps the two bytes and mirrors each one through the table.
    return static_cast<uint16_t>(ByteReversal[value & 0xFF] << CHAR_BIT | ByteReversal[value >> CHAR_BIT]);
}

// ---- Gamma code ----

void WriteGamma(BitWriter& out, uint32_t value)
{
    if (value == 0)
        return;
    if (value <= GammaTwoBitValue) {
        // 1 goes out as bits 0,0 and 2 as value 2, that is bit 0 then bit 1, matching
        // GammaPrefixClass.
        out.WriteBits(2, value == 1 ? 0 : 2);
        return;
    }
    // Example: 5 gives rest 4 and length 2, so it writes 1,1, then 0, then 0,0. 3 and 4 have
    // length 1 (bits 1,0 and one tail bit), which the reader takes as class 2.
    const uint32_t rest = value - 1;
    const unsigned length = static_cast<unsigned>(std::bit_width(rest)) - 1;
    out.WriteBits(length, LowBits(length));
    out.WriteBits(1, 0);
    out.WriteBits(length, rest & LowBits(length));
}

uint32_t ReadGamma(ABitStream& in)
{
    // ReadBits puts the first bit in bit 0, so the two prefix bits index the table as a value.
    switch (GammaPrefixClass[in.ReadBits(2)]) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 3 + in.ReadBits(1);
    default:
        // The first two one-bits are already read, and every further one adds a tail bit: bits
        // 1,1,0,0,0 give exponent 2 and value 4 + 1 + 0 = 5.
        return ReadExponentTail(in, GammaFirstOpenLength + CountOnes(in, MaxUnaryExponent));
    }
}

unsigned GammaCodeLength(uint32_t value)
{
    constexpr struct {
        uint32_t upTo;
        unsigned bits;
    } lengths[] = {{2, 2}, {4, 3}, {8, 5}, {16, 7}, {32, 9}, {64, 11}, {128, 13}, {256, 15}, {512, 17}};
    constexpr unsigned LongestEstimate = 19;
    for (const auto& l : lengths)
        if (value <= l.upTo)
            return l.bits;
    return LongestEstimate;
}

// ---- Huffman code lengths ----

namespace {

// Weight is the sum of the leaf frequencies below; depth counts a leaf as 1; left and right index
// into the node list, with -1 marking a leaf.
struct HuffmanNode {
    uint64_t weight;
    uint32_t key;
    unsigned depth;
    int left = -1, right = -1;
};

// One attempt at building the tree; false when it would pass the depth limit.
bool BuildHuffmanTree(std::span<const uint32_t> frequencies, Buffer<HuffmanNode>& nodes)
{
    nodes.clear();
    for (size_t symbol = 0; symbol < frequencies.size(); ++symbol)
        if (frequencies[symbol] > 0)
            nodes.push_back({frequencies[symbol], static_cast<uint32_t>(LeafKeyBase + symbol), 1});
    // A lone used symbol gets a partner of the same weight, so both get length 1 and fill the code
    // space; with a single frequency there is no partner to add.
    if (nodes.size() == 1) {
        const size_t used = nodes[0].key - LeafKeyBase;
        const size_t partner = used % 2 == 0 ? 1 : 0;
        if (partner < frequencies.size())
            nodes.push_back({nodes[0].weight, static_cast<uint32_t>(LeafKeyBase + partner), 1});
    }
    // A greater-than order makes the std heap a min-heap: lightest first, ties to the smaller key.
    const auto later = [&nodes](int a, int b) {
        return nodes[a].weight != nodes[b].weight ? nodes[a].weight > nodes[b].weight
                                                  : nodes[a].key > nodes[b].key;
    };
    Buffer<int> heap(nodes.size());
    for (size_t i = 0; i < heap.size(); ++i)
        heap[i] = static_cast<int>(i);
    std::make_heap(heap.begin(), heap.end(), later);
    while (heap.size() > 1) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const int first = heap.back();
        heap.pop_back();
        std::pop_heap(heap.begin(), heap.end(), later);
        const int second = heap.back();
        heap.pop_back();
        const unsigned depth = 1 + std::max(nodes[first].depth, nodes[second].depth);
        // Leaves have depth 1, so a tree of depth 15 gives codes of at most 14 bits; reaching 16
        // aborts so the caller can flatten the weights and retry.
        if (depth >= HuffmanDepthLimit)
            return false;
        const auto slot = static_cast<uint32_t>(nodes.size());
        nodes.push_back({nodes[first].weight + nodes[second].weight,
            InnerKeyBase + InnerKeyDepthStep * depth + slot, depth, first, second});
        heap.push_back(static_cast<int>(slot));
        std::push_heap(heap.begin(), heap.end(), later);
    }
    return true;
}

} // namespace

int sd4_huffman(
    std::span<const uint32_t> frequencies, std::span<uint8_t> lengths, HuffmanLengthCounts& counts)
{
    // The weights are a copy, so the halving below leaves the caller's frequencies untouched.
    Buffer<uint32_t> weights(frequencies.begin(), frequencies.end());
    Buffer<HuffmanNode> nodes;
    while (!BuildHuffmanTree(weights, nodes)) {
        for (uint32_t& weight : weights)
            weight = weight / 2 + weight % 2; // (f + 1) / 2 without overflow
    }
    std::fill(lengths.begin(), lengths.end(), 0);
    counts.fill(0);
    // With no used symbol every length stays 0.
    if (nodes.empty())
        return 0;
    // The root is the last node made; a lone leaf without partner stands at distance 1.
    Buffer<std::pair<int, unsigned>> pending
        = {{static_cast<int>(nodes.size()) - 1, nodes.size() == 1 ? 1u : 0u}};
    // Walks the tree with an explicit stack; a leaf's distance from the root is its code length.
    while (!pending.empty()) {
        const auto [index, distance] = pending.back();
        pending.pop_back();
        const HuffmanNode& node = nodes[index];
        if (node.left < 0) {
            const size_t symbol = node.key - LeafKeyBase;
            if (symbol < lengths.size())
                lengths[symbol] = static_cast<uint8_t>(distance);
            ++counts[distance];
            continue;
        }
        pending.push_back({node.left, distance + 1});
        pending.push_back({node.right, distance + 1});
    }
    return 0;
}

int HuffmanCanonicalCodes(size_t symbolCount, const HuffmanLengthCounts& counts, HuffmanCodeTable& table)
{
    // Clamped to the table size before both loops index it.
    symbolCount = std::min(symbolCount, table.Lengths.size());
    HuffmanLengthCounts actual {};
    for (size_t symbol = 0; symbol < symbolCount; ++symbol) {
        const unsigned length = table.Lengths[symbol];
        if (length > MaxHuffmanCodeLength)
            return 1;
        if (length > 0)
            ++actual[length];
    }
    // Fails unless the lengths match `counts` exactly and form a complete code.
    if (actual != counts || !FillsCodeSpace(actual))
        return 1;
    std::array<uint32_t, MaxHuffmanCodeLength + 1> next {};
    for (unsigned length = 2; length <= MaxHuffmanCodeLength; ++length)
        next[length] = 2 * (next[length - 1] + actual[length - 1]);
    for (size_t symbol = 0; symbol < symbolCount; ++symbol)
        if (const unsigned length = table.Lengths[symbol])
            table.Codes[symbol] = static_cast<uint16_t>(ReverseCode(next[length]++, length));
    return 0;
}

bool HuffmanKraftCheck(size_t symbolCount, const HuffmanCodeTable& table)
{
    HuffmanLengthCounts counts {};
    for (size_t symbol = 0; symbol < std::min(symbolCount, table.Lengths.size()); ++symbol) {
        const unsigned length = table.Lengths[symbol];
        if (length > MaxHuffmanCodeLength)
            return false;
        if (length > 0)
            ++counts[length];
    }
    return FillsCodeSpace(counts);
}

// ---- Code-length lists ----

namespace {

// Width is the bits per item. The all-ones escape starts a run, zeroMarker (escape - 1) stands for
// length 0 in delta modes, and offset 2^(width-1) - 1 is added to each delta.
struct CodeLengthFields {
    unsigned width;
    unsigned escape;
    unsigned zeroMarker;
    unsigned offset;
};

CodeLengthFields FieldsOfMode(unsigned mode)
{
    const unsigned width = (mode & ModeWidthMask) + MinFieldBits;
    return {width, LowBits(width), LowBits(width) - 1, LowBits(width - 1)};
}

// Gamma code length computed exactly, for the bit count of WriteCodeLengths.
uint32_t ExactGammaBits(uint32_t value)
{
    // Matches WriteGamma: 2 bits for 1 and 2, else L ones, a zero and L tail bits with L =
    // bit_width(value - 1) - 1; for 5 that is 5 bits.
    return value <= GammaTwoBitValue ? 2 : 2 * (static_cast<uint32_t>(std::bit_width(value - 1)) - 1) + 1;
}

} // namespace

uint32_t WriteCodeLengths(BitWriter* out, std::span<const uint8_t> lengths)
{
    if (lengths.empty())
        return 0;
    // The steps are taken between successive nonzero lengths from index 1 on, starting from
    // DeltaStartLength, which is exactly how the delta items are formed below.
    unsigned largest = 0;
    unsigned largestStep = 0;
    unsigned previous = DeltaStartLength;
    for (size_t i = 0; i < lengths.size(); ++i) {
        largest = std::max<unsigned>(largest, lengths[i]);
        if (i > 0 && lengths[i] != 0) {
            largestStep = std::max<unsigned>(
                largestStep, static_cast<unsigned>(std::abs(int(lengths[i]) - int(previous))));
            previous = lengths[i];
        }
    }
    unsigned mode = 0;
    if (largestStep <= SmallDeltaStep) {
        mode = SmallDeltaMode;
    } else if (largestStep <= WideDeltaStep && largest > DirectModes[0][0]) {
        mode = WideDeltaMode;
    } else {
        const auto* direct = std::find_if(std::begin(DirectModes), std::end(DirectModes),
            [largest](const unsigned(&m)[2]) { return largest <= m[0]; });
        // A length above 30 with steps too large for delta cannot be coded.
        if (direct == std::end(DirectModes))
            return 0;
        mode = (*direct)[1];
    }
    const CodeLengthFields fields = FieldsOfMode(mode);
    const bool delta = mode & DeltaModeFlag;

    Buffer<unsigned> items;
    uint32_t bits = CodeLengthModeBits;
    if (out)
        out->WriteBits(CodeLengthModeBits, mode);
    if (delta) {
        // Gamma cannot code 0, so the first length goes out plus one.
        bits += ExactGammaBits(lengths[0] + 1u);
        if (out)
            WriteGamma(*out, lengths[0] + 1u);
        previous = DeltaStartLength;
        for (size_t i = 1; i < lengths.size(); ++i) {
            if (lengths[i] == 0) {
                items.push_back(fields.zeroMarker);
            } else {
                // Example, mode 4, lengths 5,3,4,0,4: gamma(6), then items 4 (3+3-2), 4 (3+4-3), 6
                // for the zero and 3 (3+4-4); the zero does not move `previous`.
                items.push_back(fields.offset + lengths[i] - previous);
                previous = lengths[i];
            }
        }
    } else {
        items.assign(lengths.begin(), lengths.end());
    }

    unsigned previousItem = DeltaStartLength;
    for (size_t i = 0; i < items.size();) {
        size_t run = 0;
        while (i + run < items.size() && items[i + run] == previousItem)
            ++run;
        // Two or more further copies of the last literal item become escape + gamma(run - 1), so
        // items 4,4,4 go out as 4, then escape, gamma(1); a single repeat stays literal.
        if (run >= 2) {
            const auto extra = static_cast<uint32_t>(run - 1);
            bits += fields.width + ExactGammaBits(extra);
            if (out) {
                out->WriteBits(fields.width, fields.escape);
                WriteGamma(*out, extra);
            }
            i += run;
            continue;
        }
        bits += fields.width;
        if (out)
            out->WriteBits(fields.width, items[i]);
        previousItem = items[i++];
    }
    return bits;
}

bool ReadCodeLengths(ABitStream& in, std::span<uint8_t> lengths)
{
    if (lengths.empty())
        return false;
    const unsigned mode = in.ReadBits(CodeLengthModeBits);
    const CodeLengthFields fields = FieldsOfMode(mode);
    const bool delta = mode & DeltaModeFlag;
    size_t first = 0;
    if (delta) {
        const uint32_t code = ReadGamma(in);
        // A gamma too long for 32 bits reads as 0, and a first length above 255 does not fit a
        // byte.
        if (code == 0 || code - 1 > MaxStoredLength)
            return false;
        lengths[0] = static_cast<uint8_t>(code - 1);
        first = 1;
    }
    Buffer<unsigned> items;
    const size_t needed = lengths.size() - first;
    unsigned previousItem = DeltaStartLength;
    // Stopping on overrun keeps a truncated stream from filling the list with zeros.
    while (items.size() < needed && !in.Overrun()) {
        const unsigned item = in.ReadBits(fields.width);
        if (item != fields.escape) {
            items.push_back(item);
            previousItem = item;
            continue;
        }
        const uint32_t extra = ReadGamma(in);
        // The run puts extra + 1 items, so it must fit the remaining count; a run before any
        // literal repeats DeltaStartLength.
        if (extra == 0 || extra >= needed - items.size())
            return false;
        items.insert(items.end(), size_t {extra} + 1, previousItem);
    }
    // Data that ended early fails here even if the list is full.
    if (in.Overrun())
        return false;
    unsigned previous = DeltaStartLength;
    for (size_t i = 0; i < needed; ++i) {
        unsigned length = items[i];
        if (delta && items[i] != fields.zeroMarker) {
            // Reverses the writer: item 4 in mode 4 after previous 2 gives 2 + 4 - 3 = 3; results
            // outside 1..255 fail.
            const int value = int(previous) + int(items[i]) - int(fields.offset);
            if (value <= 0 || value > int(MaxStoredLength))
                return false;
            length = previous = static_cast<unsigned>(value);
        } else if (delta) {
            length = 0;
        }
        lengths[first + i] = static_cast<uint8_t>(length);
    }
    return true;
}

// ---- Decoding table ----

int sq_rdhufi(HuffmanDecodeTable& table, size_t firstAlphabetSize, std::span<const uint8_t> lengths)
{
    table = HuffmanDecodeTable {};
    // Symbols run up to the first byte of 17 or more, or to the end of the span.
    const size_t symbols = static_cast<size_t>(std::find_if(lengths.begin(), lengths.end(), [](uint8_t l) {
        return l >= CodeLengthListEnd;
    }) - lengths.begin());
    if (symbols > MaxHuffmanSymbols)
        return 0;
    for (size_t i = 0; i < symbols; ++i)
        if (lengths[i] > 0)
            ++table.Count[lengths[i]];
    // An empty code and a lone length-1 code both fail here.
    if (!FillsCodeSpace(table.Count))
        return 0;
    uint32_t code = 0, index = 0;
    for (unsigned length = 1; length <= MaxHuffmanCodeLength; ++length) {
        table.FirstCode[length] = code;
        table.FirstIndex[length] = index;
        // FirstCode[L] is the first canonical code of length L, and FirstIndex[L] is the number of
        // shorter codes, that is the canonical rank of that first code. Lengths 1, 2, 2 give
        // FirstCode[2] = 2 and FirstIndex[2] = 1.
        code = (code + table.Count[length]) << 1;
        index += table.Count[length];
    }
    // Sized for every code and indexed by canonical rank, though only codes longer than 8 bits are
    // placed in it.
    table.SecondLevel.resize(index);
    std::array<uint32_t, MaxHuffmanCodeLength + 1> next = table.FirstCode;
    for (size_t i = 0; i < symbols; ++i) {
        const unsigned length = lengths[i];
        if (length == 0)
            continue;
        // Example: with firstAlphabetSize 10, i = 12 decodes as 258.
        const auto symbol = static_cast<uint16_t>(i < firstAlphabetSize ? i : 256 + (i - firstAlphabetSize));
        const uint32_t canonical = next[length]++;
        const uint32_t reversed = ReverseCode(canonical, length);
        const HuffmanDecodeEntry entry {static_cast<uint8_t>(length), false, symbol};
        if (length <= FirstLevelBits) {
            // A short code fills every 8-bit slot whose low `length` bits equal its reversed code:
            // a 3-bit code fills 32 slots, 8 apart.
            for (uint32_t e = reversed; e < table.FirstLevel.size(); e += uint32_t {1} << length)
                table.FirstLevel[e] = entry;
        } else {
            // No short code can share the first 8 bits of a long one in a prefix code, so the
            // flagged slot holds no other entry.
            table.FirstLevel[reversed & LowBits(FirstLevelBits)].longCode = true;
            table.SecondLevel[table.FirstIndex[length] + canonical - table.FirstCode[length]] = entry;
        }
    }
    return 1;
}

uint32_t HuffmanDecodeSymbol(ABitStream& in, const HuffmanDecodeTable& table)
{
    // The lookup may peek past the data; only the ReadBits below can set Overrun.
    const HuffmanDecodeEntry& direct = table.FirstLevel[in.PeekBits(FirstLevelBits)];
    if (!direct.longCode) {
        // Only the code's own length is consumed; the other peeked bits stay in the window.
        in.ReadBits(direct.length);
        return direct.symbol;
    }
    // Reversing makes the first stream bit the most significant, so prefixes compare as canonical
    // codes.
    const uint32_t code = ReverseBits16(static_cast<uint16_t>(in.PeekBits(MaxHuffmanCodeLength)));
    for (unsigned length = FirstLevelBits + 1; length <= MaxHuffmanCodeLength; ++length) {
        const uint32_t prefix = code >> (MaxHuffmanCodeLength - length);
        // Codes of one length are consecutive from FirstCode. Trying lengths upward returns the
        // one matching code, since no code is a prefix of another.
        if (prefix >= table.FirstCode[length] && prefix - table.FirstCode[length] < table.Count[length]) {
            in.ReadBits(length);
            return table.SecondLevel[table.FirstIndex[length] + prefix - table.FirstCode[length]].symbol;
        }
    }
    assert(!"a complete code holds every 16-bit prefix");
    // Still consumes bits, so a caller loop keeps moving forward.
    in.ReadBits(MaxHuffmanCodeLength);
    return 0;
}

// ---- Run values ----

void WriteRunValue(const HuffmanCodeTable& table, uint32_t value, BitWriter& out, unsigned sizeClass)
{
    const unsigned escapeBits = sizeClass + MinFieldBits;
    if (value == 0)
        return;
    // Values 1..T are their own symbols, with T = 2^(X+3).
    if (value <= (uint32_t {1} << escapeBits)) {
        out.WriteBits(table.Lengths[value], table.Codes[value]);
        return;
    }
    out.WriteBits(table.Lengths[0], table.Codes[0]);
    // Example X = 0 (T = 8): 20 gives rest 19 (10011) and 5 significant bits, so escape, one
    // one-bit, a zero and 0011; the reader then gets exponent 4 and 16 + 1 + 3 = 20.
    const uint32_t rest = value - 1;
    const auto significant = static_cast<unsigned>(std::bit_width(rest));
    const unsigned ones = significant - escapeBits - 1;
    out.WriteBits(ones, LowBits(ones));
    out.WriteBits(1, 0);
    out.WriteBits(significant - 1, rest & LowBits(significant - 1));
}

uint32_t ReadRunValue(ABitStream& in, const HuffmanDecodeTable& table, unsigned escapeBits)
{
    // A nonzero symbol is the value itself; symbol 0 is the escape.
    if (const uint32_t symbol = HuffmanDecodeSymbol(in, table))
        return symbol;
    if (escapeBits > MaxUnaryExponent)
        return 0;
    // The limit keeps the exponent at most 32 when the ones never end, so ReadExponentTail returns
    // 0.
    return ReadExponentTail(in, escapeBits + CountOnes(in, MaxUnaryExponent - escapeBits));
}
