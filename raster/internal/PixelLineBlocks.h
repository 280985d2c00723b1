#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "raster/PixelLineOps.h"

// The width conversions of PixelLineOps written once over a vector register type. `Vec` is a
// small traits struct (MMX or 128-bit) with:
//   Reg, RegBytes; Load<n>(p), Store<n>(p, r) for n of 4, 8 or RegBytes bytes (unaligned);
//   UnpackLow<e>(a, b), UnpackHigh<e>(a, b) interleaving e-byte elements; Zero();
//   And, Or, Set1x16(v), ShiftRight16<n>, ShiftLeft16<n>, ShiftRightArith32<n>;
//   PackUnsigned16(a, b) (signed words to unsigned bytes, saturating), PackSigned32(a, b);
//   EndBlocks() run after the vector loop (EMMS for MMX).
// A variant converts whole blocks of `Block` samples with vector steps, then the samples left
// over with the plain routine, so the results are the plain ones for every count.

namespace pixelblocks {

template <typename Vec, uint32_t Block, uint32_t SrcBits, uint32_t DstBits, unsigned Unroll = 1,
    typename Step>
void RunBlocks(void* destination, const void* source, uint32_t count, PixelLineOp plain, Step step)
{
    static_assert(Block * SrcBits % CHAR_BIT == 0 && Block * DstBits % CHAR_BIT == 0);
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    constexpr size_t InStep = Block * SrcBits / CHAR_BIT;
    constexpr size_t OutStep = Block * DstBits / CHAR_BIT;
    const size_t blocks = count / Block;
    // The blocks beyond a multiple of `Unroll` one at a time, then `Unroll` blocks a loop turn.
    size_t b = 0;
    for (; b < blocks % Unroll; ++b)
        step(out + b * OutStep, in + b * InStep);
    for (; b < blocks; b += Unroll)
        for (unsigned k = 0; k < Unroll; ++k)
            step(out + (b + k) * OutStep, in + (b + k) * InStep);
    Vec::EndBlocks();
    const size_t done = blocks * Block;
    if (done < count)
        plain(out + done * DstBits / CHAR_BIT, in + done * SrcBits / CHAR_BIT,
            static_cast<uint32_t>(count - done));
}

// Stores a register whose low `Valid` bytes hold elements of `Elem` bytes, each element
// repeated 2^Doublings times (the bit repetition of widening: v * 0x0101..., v * 0x10001...).
template <typename Vec, unsigned Valid, unsigned Doublings, unsigned Elem>
void StoreRepeated(uint8_t* out, typename Vec::Reg r)
{
    if constexpr (Doublings == 0) {
        Vec::template Store<Valid>(out, r);
    } else if constexpr (Valid * 2 <= Vec::RegBytes) {
        StoreRepeated<Vec, Valid * 2, Doublings - 1, Elem * 2>(out, Vec::template UnpackLow<Elem>(r, r));
    } else {
        constexpr size_t HalfOut = size_t {Vec::RegBytes} << (Doublings - 1);
        StoreRepeated<Vec, Vec::RegBytes, Doublings - 1, Elem * 2>(out, Vec::template UnpackLow<Elem>(r, r));
        StoreRepeated<Vec, Vec::RegBytes, Doublings - 1, Elem * 2>(
            out + HalfOut, Vec::template UnpackHigh<Elem>(r, r));
    }
}

// 4-bit samples from `InBytes` bytes, widened to 4 << Doublings bits.
template <typename Vec, unsigned InBytes, unsigned Doublings>
void WidenNibbleBlock(uint8_t* out, const uint8_t* in)
{
    using Reg = typename Vec::Reg;
    const Reg packed = Vec::template Load<InBytes>(in);
    const Reg lowNibbles = Vec::Set1x16(0x0F0F);
    const Reg high = Vec::And(Vec::template ShiftRight16<4>(packed), lowNibbles);
    const Reg low = Vec::And(packed, lowNibbles);
    const Reg nibbles = Vec::template UnpackLow<1>(high, low); // one sample per byte, in order
    const Reg bytes = Vec::Or(nibbles, Vec::template ShiftLeft16<4>(nibbles)); // v * 0x11
    StoreRepeated<Vec, InBytes * 2, Doublings, 1>(out, bytes);
}

template <typename Vec, unsigned InBytes, unsigned Doublings, unsigned Elem>
void WidenBlock(uint8_t* out, const uint8_t* in)
{
    StoreRepeated<Vec, InBytes, Doublings, Elem>(out, Vec::template Load<InBytes>(in));
}

// Bytes of a register (low `Valid` of them) to their top nibbles, two to a byte.
template <typename Vec, unsigned Valid> void StoreTopNibbles(uint8_t* out, typename Vec::Reg bytes)
{
    using Reg = typename Vec::Reg;
    // Word k holds samples 2k (low byte) and 2k+1 (high byte).
    const Reg first = Vec::And(bytes, Vec::Set1x16(0x00F0));
    const Reg second = Vec::template ShiftRight16<12>(bytes);
    Vec::template Store<Valid / 2>(out, Vec::PackUnsigned16(Vec::Or(first, second), Vec::Zero()));
}

template <typename Vec> void Narrow8To4Block(uint8_t* out, const uint8_t* in)
{
    StoreTopNibbles<Vec, Vec::RegBytes>(out, Vec::template Load<Vec::RegBytes>(in));
}

// The high bytes of RegBytes / 2 words.
template <typename Vec> typename Vec::Reg HighBytesOfWords(const uint8_t* in)
{
    return Vec::PackUnsigned16(
        Vec::template ShiftRight16<8>(Vec::template Load<Vec::RegBytes>(in)), Vec::Zero());
}

// RegBytes 16-bit samples to their high bytes: two registers in, one full register out.
template <typename Vec> void Narrow16To8Block(uint8_t* out, const uint8_t* in)
{
    const typename Vec::Reg first = Vec::template ShiftRight16<8>(Vec::template Load<Vec::RegBytes>(in));
    const typename Vec::Reg second
        = Vec::template ShiftRight16<8>(Vec::template Load<Vec::RegBytes>(in + Vec::RegBytes));
    Vec::template Store<Vec::RegBytes>(out, Vec::PackUnsigned16(first, second));
}

// Eight 16-bit samples to four bytes of nibbles.
template <typename Vec> void Narrow16To4Block(uint8_t* out, const uint8_t* in)
{
    constexpr unsigned WordsPerBlock = 8;
    constexpr unsigned Regs = WordsPerBlock * 2 / Vec::RegBytes;
    static_assert(Regs == 1 || Regs == 2);
    if constexpr (Regs == 1) {
        StoreTopNibbles<Vec, WordsPerBlock>(out, HighBytesOfWords<Vec>(in));
    } else {
        using Reg = typename Vec::Reg;
        const Reg a = Vec::template ShiftRight16<8>(Vec::template Load<Vec::RegBytes>(in));
        const Reg b = Vec::template ShiftRight16<8>(Vec::template Load<Vec::RegBytes>(in + Vec::RegBytes));
        StoreTopNibbles<Vec, WordsPerBlock>(out, Vec::PackUnsigned16(a, b));
    }
}

// RegBytes / 2 32-bit samples to their high words: two registers in, one full register out.
template <typename Vec> void Narrow32To16Block(uint8_t* out, const uint8_t* in)
{
    // An arithmetic shift keeps the signed pack from saturating: 0xFFFF0000 becomes -1, which
    // packs to 0xFFFF.
    const typename Vec::Reg first
        = Vec::template ShiftRightArith32<16>(Vec::template Load<Vec::RegBytes>(in));
    const typename Vec::Reg second
        = Vec::template ShiftRightArith32<16>(Vec::template Load<Vec::RegBytes>(in + Vec::RegBytes));
    Vec::template Store<Vec::RegBytes>(out, Vec::PackSigned32(first, second));
}

} // namespace pixelblocks
