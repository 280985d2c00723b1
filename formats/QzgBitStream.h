#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "formats/internal/LoadBudget.h"

class ByteSource;

// Bit streams and the entropy codes of the QZG format: a gamma code for positive integers,
// length-limited Huffman codes with canonical code assignment, a compact coding of code-length
// tables and run values with an escape for long values.
//
// Bit order: values go least significant bit first into an ordinary least-significant-bit-first
// byte stream, written as whole 16-bit little-endian words (the last one padded with zeros).
// Huffman codes go out most significant bit first: a code table holds each code bit-reversed.
//
// Promise: a bit reader never reads outside its data; bits asked for past the end read as 0 and
// set Overrun(). Every decoder below consumes input on every turn and bounds its counts, so on
// any input it ends; a malformed code gives the failure result (0 or false) instead of a value.

inline constexpr size_t BitBufferSize = 2048;
inline constexpr unsigned MaxBitsPerCall = 32;
// Code lengths the decoding table takes; a byte of this value or more ends a lengths list.
inline constexpr unsigned MaxHuffmanCodeLength = 16;
inline constexpr uint8_t CodeLengthListEnd = MaxHuffmanCodeLength + 1;
// Depth at which sd4_huffman halves the frequencies: code lengths stay at or below 14.
inline constexpr unsigned HuffmanDepthLimit = 16;
// Run alphabets: symbols 0..2^(X+3) for size class X 0..7, at most 1025 symbols.
inline constexpr unsigned MaxRunSizeClass = 7;
inline constexpr size_t MaxHuffmanSymbols = 1025;
inline constexpr unsigned FirstLevelBits = 8;
// Bytes one bit writer may put out.
inline constexpr uint64_t BitWriterByteLimit = 268435455;

// A reader of bits, least significant bit first, over data that arrives in blocks. A derived
// class supplies the blocks. Bound to one thread.
class ABitStream {
public:
    virtual ~ABitStream() = default;
    ABitStream(const ABitStream&) = delete;
    ABitStream& operator=(const ABitStream&) = delete;

    // The next `count` bits (0..32) as a value, the first bit in bit 0.
    uint32_t ReadBits(unsigned count);
    // The next `count` bits without consuming them.
    uint32_t PeekBits(unsigned count);
    // bitCount / 8 whole bytes, then the remaining bits into the low bits of the next byte
    // (its other bits are kept).
    void ReadBitBytes(uint8_t* destination, size_t bitCount);
    // True once a bit past the end of the data was consumed.
    bool Overrun() const { return overrun_; }

protected:
    ABitStream() = default;
    // The next block of data, empty at the end of the data (it is not asked again then). The
    // bytes must stay valid until the next call.
    virtual std::span<const uint8_t> NextBlock() = 0;

private:
    void Fill(unsigned count);

    std::span<const uint8_t> block_;
    size_t blockPosition_ = 0;
    uint64_t window_ = 0;
    unsigned windowBits_ = 0;
    // Bits of the window that came from the data; the rest are the zeros fed past its end.
    unsigned dataBits_ = 0;
    bool ended_ = false;
    bool overrun_ = false;
};

// Reads the bits of a byte source (typically a chunk's sub-source), BitBufferSize bytes at a
// time; it takes no byte beyond the source's end. The source is borrowed for the reader's life.
class BitReader final : public ABitStream {
public:
    explicit BitReader(ByteSource& in)
        : in_(in)
    {
    }

protected:
    std::span<const uint8_t> NextBlock() override;

private:
    ByteSource& in_;
    std::array<uint8_t, BitBufferSize> buffer_ {};
};

// Writes bits to a stream the caller keeps open, in 16-bit words through a BitBufferSize buffer.
// A failed write or passing BitWriterByteLimit makes Failed() true (the rest is not written).
class BitWriter {
public:
    explicit BitWriter(std::FILE* file)
        : file_(file)
    {
    }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // The low `count` bits (0..32) of the value, bit 0 first.
    void WriteBits(unsigned count, uint32_t value);
    // bitCount / 8 whole bytes (bit 0 of each first), then the low remaining bits of the next.
    void WriteBitBytes(const uint8_t* source, size_t bitCount);
    // Pads the last word with zeros and writes out the buffer; false when any write failed.
    [[nodiscard]] bool Finish();
    bool Failed() const { return failed_; }

private:
    void PutWord(uint16_t word);
    void Flush();

    std::FILE* file_;
    std::array<uint8_t, BitBufferSize> buffer_ {};
    size_t filled_ = 0;
    uint64_t accumulator_ = 0;
    unsigned bitCount_ = 0;
    uint64_t bytesLeft_ = BitWriterByteLimit;
    bool failed_ = false;
};

// The value with its 16 bits in reverse order.
uint16_t ReverseBits16(uint16_t value);

// Gamma code of a value >= 1 (0 writes nothing): 1 -> 00, 2 -> 01, v >= 3: with b = v - 1 and
// L = (significant bits of b) - 1, L one-bits, a zero-bit and the low L bits of b.
void WriteGamma(BitWriter& out, uint32_t value);
// The decoded value, or 0 for a code whose value does not fit 32 bits.
uint32_t ReadGamma(ABitStream& in);
// Bits of the gamma code, exact up to 1024 and 19 above (an estimate for the encoder).
unsigned GammaCodeLength(uint32_t value);

// Code lengths per length 1..16 (index 0 unused).
using HuffmanLengthCounts = std::array<uint16_t, MaxHuffmanCodeLength + 1>;

// Codes of the encoder: Codes holds each symbol's code bit-reversed, Lengths its length (0 for a
// symbol without code).
struct HuffmanCodeTable {
    std::array<uint16_t, MaxHuffmanSymbols> Codes {};
    std::array<uint8_t, MaxHuffmanSymbols> Lengths {};
};

// Huffman code lengths of at most 14 bits for the symbols' frequencies (symbols without
// frequency get 0; a single used symbol gets length 1 with a partner, symbol 1 for an even one,
// else 0). Fills `lengths` (one per frequency) and `counts`; returns 0.
int sd4_huffman(
    std::span<const uint32_t> frequencies, std::span<uint8_t> lengths, HuffmanLengthCounts& counts);
// Canonical codes for table.Lengths of symbols 0..symbolCount-1: 0, or 1 when the lengths do not
// fill the code space exactly or do not agree with `counts`.
int HuffmanCanonicalCodes(size_t symbolCount, const HuffmanLengthCounts& counts, HuffmanCodeTable& table);
// True when the lengths of symbols 0..symbolCount-1 (each 1..16 or 0) fill the code space exactly.
bool HuffmanKraftCheck(size_t symbolCount, const HuffmanCodeTable& table);

// Writes the lengths l0..lN compactly; returns the bits used, or 0 when they cannot be coded (a
// length above 30 with large steps). A null writer only counts.
uint32_t WriteCodeLengths(BitWriter* out, std::span<const uint8_t> lengths);
// Reads what WriteCodeLengths wrote into `lengths` (l0..lN, N + 1 entries); false for a malformed
// list (a run past N, a length out of range, data ending early).
bool ReadCodeLengths(ABitStream& in, std::span<uint8_t> lengths);

struct HuffmanDecodeEntry {
    uint8_t length = 0;
    bool longCode = false; // first-level entry of codes longer than FirstLevelBits
    uint16_t symbol = 0;
};

// Two-level decoding table made by sq_rdhufi.
struct HuffmanDecodeTable {
    std::array<HuffmanDecodeEntry, size_t {1} << FirstLevelBits> FirstLevel {};
    Buffer<HuffmanDecodeEntry> SecondLevel; // by canonical index
    HuffmanLengthCounts Count {};
    std::array<uint32_t, MaxHuffmanCodeLength + 1> FirstCode {};
    std::array<uint32_t, MaxHuffmanCodeLength + 1> FirstIndex {};
};

// Builds the decoding table for the lengths of symbols 0, 1, ... (the list ends at its end or at
// a byte of CodeLengthListEnd or more). Symbols from firstAlphabetSize on decode as
// 256 + (i - firstAlphabetSize). 1, or 0 when the lengths do not fill the code space exactly
// (an empty code included).
int sq_rdhufi(HuffmanDecodeTable& table, size_t firstAlphabetSize, std::span<const uint8_t> lengths);
// The next symbol; `table` must come from a successful sq_rdhufi.
uint32_t HuffmanDecodeSymbol(ABitStream& in, const HuffmanDecodeTable& table);

// Run value >= 1 with size class X (0..7): values up to T = 2^(X+3) are their own symbol; above,
// the escape symbol 0, then (B - X - 4) one-bits, a zero-bit and the low B - 1 bits of value - 1,
// B being the significant bits of value - 1.
void WriteRunValue(const HuffmanCodeTable& table, uint32_t value, BitWriter& out, unsigned sizeClass);
// The decoded value, or 0 for an escape whose value does not fit 32 bits. escapeBits is X + 3.
uint32_t ReadRunValue(ABitStream& in, const HuffmanDecodeTable& table, unsigned escapeBits);
