#pragma once

#include <cstdint>

#include "raster/internal/YuvLineBlocks.h"

// The blocks of raster/internal/YuvLineBlocks.h written once over a vector type. `Vec` has:
//   Reg; Lanes (128-bit lanes per register); LoadLanes(p, stride): lane k from p + k * stride;
//   Pattern(bytes): the 16 bytes in every lane; Set16(v); Shuffle(a, mask) within each lane;
//   Or, Xor, MulHighU16, AddSat16, SubSat16, MulAddUnsignedSigned (pmaddubsw), ShiftRight16<n>,
//   ShiftRightArith16<n>, PackUnsigned16 (words to bytes, saturating);
//   StoreLanes(p, stride, first16, last8): 16 + 8 bytes of each lane at p + k * stride;
//   StoreLanes16(p, r): 16 bytes of each lane, one after the other.
// Everything here has internal linkage: each file instantiates it for its own instruction set.

namespace {

constexpr uint8_t Zeroing = 0x80; // a shuffle index that writes 0

struct Mask {
    uint8_t bytes[16];
};

// Packed 4:2:2 groups of Y0, U, Y1, V at these byte offsets.
struct PackedOffsets {
    unsigned y0, u, v;
};

constexpr PackedOffsets OffsetsOf(PackedYuvOrder order)
{
    switch (order) {
    case PackedYuvOrder::Uyvy:
        return {1, 0, 2};
    case PackedYuvOrder::Yvyu:
        return {0, 3, 1};
    case PackedYuvOrder::Yuyv:
        break;
    }
    return {0, 1, 3};
}

// Each of the 8 pixels of a lane: its luma twice (the 16-bit luma Y * 0x101).
constexpr Mask LumaWordsMask(PackedOffsets at)
{
    Mask m {};
    for (unsigned i = 0; i < 8; ++i)
        m.bytes[2 * i] = m.bytes[2 * i + 1] = static_cast<uint8_t>(2 * i + at.y0);
    return m;
}

// Each pixel: its pair's U, V.
constexpr Mask ChromaPairsMask(PackedOffsets at)
{
    Mask m {};
    for (unsigned i = 0; i < 8; ++i) {
        m.bytes[2 * i] = static_cast<uint8_t>(4 * (i / 2) + at.u);
        m.bytes[2 * i + 1] = static_cast<uint8_t>(4 * (i / 2) + at.v);
    }
    return m;
}

// Output bytes [from, from + 16) of 8 pixels R, G, B, taken from the red bytes (channel 0: r0..r7)
// or the blue-green bytes (channel 1: g at 8 + i, channel 2: b at i).
constexpr Mask InterleaveMask(unsigned from, bool red)
{
    Mask m {};
    for (unsigned j = 0; j < 16; ++j) {
        const unsigned n = from + j, pixel = n / 3, channel = n % 3;
        uint8_t index = Zeroing;
        if (n < 24 && red && channel == 0)
            index = static_cast<uint8_t>(pixel);
        else if (n < 24 && !red && channel != 0)
            index = static_cast<uint8_t>(channel == 1 ? 8 + pixel : pixel);
        m.bytes[j] = index;
    }
    return m;
}

constexpr Mask CoefficientPairs(uint8_t first, uint8_t second)
{
    Mask m {};
    for (unsigned i = 0; i < 8; ++i) {
        m.bytes[2 * i] = first;
        m.bytes[2 * i + 1] = second;
    }
    return m;
}

template <typename Vec, PackedYuvOrder Order>
void PackedYuvBlocks(uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c)
{
    using Reg = typename Vec::Reg;
    constexpr PackedOffsets at = OffsetsOf(Order);
    static constexpr Mask lumaMask = LumaWordsMask(at), chromaMask = ChromaPairsMask(at);
    static constexpr Mask redFirst = InterleaveMask(0, true), blueGreenFirst = InterleaveMask(0, false);
    static constexpr Mask redLast = InterleaveMask(16, true), blueGreenLast = InterleaveMask(16, false);
    const Reg luma = Vec::Pattern(lumaMask.bytes), chroma = Vec::Pattern(chromaMask.bytes);
    const Reg rFirst = Vec::Pattern(redFirst.bytes), bgFirst = Vec::Pattern(blueGreenFirst.bytes);
    const Reg rLast = Vec::Pattern(redLast.bytes), bgLast = Vec::Pattern(blueGreenLast.bytes);
    const Reg centre = Vec::Pattern(CoefficientPairs(0x80, 0x80).bytes);
    const Reg toBlue = Vec::Pattern(CoefficientPairs(c.BlueU, 0).bytes);
    const Reg toGreen = Vec::Pattern(CoefficientPairs(c.GreenU, c.GreenV).bytes);
    const Reg toRed = Vec::Pattern(CoefficientPairs(0, c.RedV).bytes);
    const Reg scale = Vec::Set16(c.LumaScale), bias = Vec::Set16(c.LumaBias);
    constexpr unsigned inBytes = 16, outBytes = 24;
    for (uint32_t block = 0; block < blocks; ++block) {
        const Reg pixels = Vec::LoadLanes(in + block * inBytes * Vec::Lanes, inBytes);
        const Reg y1 = Vec::AddSat16(Vec::MulHighU16(Vec::Shuffle(pixels, luma), scale), bias);
        const Reg uv = Vec::Xor(Vec::Shuffle(pixels, chroma), centre); // signed U - 128, V - 128
        constexpr int fraction = YuvFractionBits;
        const Reg b = Vec::template ShiftRightArith16<fraction>(
            Vec::AddSat16(y1, Vec::MulAddUnsignedSigned(toBlue, uv)));
        const Reg g = Vec::template ShiftRightArith16<fraction>(
            Vec::SubSat16(y1, Vec::MulAddUnsignedSigned(toGreen, uv)));
        const Reg r = Vec::template ShiftRightArith16<fraction>(
            Vec::AddSat16(y1, Vec::MulAddUnsignedSigned(toRed, uv)));
        const Reg blueGreen = Vec::PackUnsigned16(b, g), red = Vec::PackUnsigned16(r, r);
        Vec::StoreLanes(out + block * outBytes * Vec::Lanes, outBytes,
            Vec::Or(Vec::Shuffle(red, rFirst), Vec::Shuffle(blueGreen, bgFirst)),
            Vec::Or(Vec::Shuffle(red, rLast), Vec::Shuffle(blueGreen, bgLast)));
    }
}

template <typename Vec>
void PackedYuvBlocksOf(
    PackedYuvOrder order, uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c)
{
    switch (order) {
    case PackedYuvOrder::Yuyv:
        return PackedYuvBlocks<Vec, PackedYuvOrder::Yuyv>(out, in, blocks, c);
    case PackedYuvOrder::Uyvy:
        return PackedYuvBlocks<Vec, PackedYuvOrder::Uyvy>(out, in, blocks, c);
    case PackedYuvOrder::Yvyu:
        return PackedYuvBlocks<Vec, PackedYuvOrder::Yvyu>(out, in, blocks, c);
    }
}

// Byte `channel` of pixels [first, first + 8) of 16 pixels held in three registers, as words,
// from register `part` (bytes [16 part, 16 part + 16) of the 48).
constexpr Mask ChannelWordsMask(unsigned first, unsigned channel, unsigned part)
{
    Mask m {};
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned n = 3 * (first + i) + channel;
        m.bytes[2 * i] = n / 16 == part ? static_cast<uint8_t>(n % 16) : Zeroing;
        m.bytes[2 * i + 1] = Zeroing;
    }
    return m;
}

// Masks of one half (8 pixels) of the 16: per channel, from the two registers it spans.
struct HalfMasks {
    Mask lower[3], upper[3];
};
constexpr HalfMasks HalfMasksOf(unsigned first)
{
    const unsigned part = first / 8; // pixels 0-7 lie in registers 0, 1; pixels 8-15 in 1, 2
    HalfMasks h {};
    for (unsigned channel = 0; channel < 3; ++channel) {
        h.lower[channel] = ChannelWordsMask(first, channel, part);
        h.upper[channel] = ChannelWordsMask(first, channel, part + 1);
    }
    return h;
}

// Sum of the three bytes of 8 pixels, as words.
template <typename Vec>
typename Vec::Reg ChannelSum(typename Vec::Reg lower, typename Vec::Reg upper, const HalfMasks& masks)
{
    typename Vec::Reg sum = Vec::Set16(0);
    for (unsigned channel = 0; channel < 3; ++channel)
        sum = Vec::AddSat16(sum,
            Vec::Or(Vec::Shuffle(lower, Vec::Pattern(masks.lower[channel].bytes)),
                Vec::Shuffle(upper, Vec::Pattern(masks.upper[channel].bytes))));
    return sum;
}

template <typename Vec> void GreyAvgBlocks(uint8_t* out, const uint8_t* in, uint32_t blocks)
{
    using Reg = typename Vec::Reg;
    static constexpr HalfMasks low = HalfMasksOf(0), high = HalfMasksOf(8);
    // sum / 3 for sums up to 765: (sum * 43691) >> 17.
    const Reg third = Vec::Set16(static_cast<int16_t>(43691));
    constexpr unsigned inBytes = 48, outBytes = 16;
    for (uint32_t block = 0; block < blocks; ++block) {
        const uint8_t* p = in + block * inBytes * Vec::Lanes;
        const Reg a = Vec::LoadLanes(p, inBytes), b = Vec::LoadLanes(p + 16, inBytes);
        const Reg c = Vec::LoadLanes(p + 32, inBytes);
        const Reg first = Vec::template ShiftRight16<1>(Vec::MulHighU16(ChannelSum<Vec>(a, b, low), third));
        const Reg second = Vec::template ShiftRight16<1>(Vec::MulHighU16(ChannelSum<Vec>(b, c, high), third));
        Vec::StoreLanes16(out + block * outBytes * Vec::Lanes, Vec::PackUnsigned16(first, second));
    }
}

} // namespace
