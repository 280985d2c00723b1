#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "raster/internal/YuvLineBlocks.h"

// The blocks of raster/internal/YuvLineBlocks.h written once over a vector type. `Vec` has:
//   Reg; Lanes (128-bit lanes per register); LoadLanes(p, stride): lane k from p + k * stride;
//   Pattern(bytes): the 16 bytes in every lane; Set16(v); Shuffle(a, mask) within each lane;
//   And, Or, Xor, MulLow16, MulHighU16, AddSat16, SubSat16, MulAddUnsignedSigned (pmaddubsw),
//   ShiftRight16<n>, ShiftRightArith16<n>, PackUnsigned16 (words to bytes, saturating); StoreLanes<n>(p,
//   stride, first16, last): 16 + n (8 or 2) bytes of each lane at p + k * stride; StoreLanes16(p, r): 16
//   bytes of each lane, one after the other.
// Everything here has internal linkage: each file instantiates it for its own instruction set.

namespace {

constexpr uint8_t Zeroing = 0x80; // a shuffle index that writes 0

// The low 8 or 2 bytes of a 128-bit register.
template <unsigned Bytes> void StoreLast(uint8_t* p, __m128i r)
{
    static_assert(Bytes == 8 || Bytes == 2);
    if constexpr (Bytes == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), r);
    } else {
        const uint16_t low = static_cast<uint16_t>(_mm_cvtsi128_si32(r));
        std::memcpy(p, &low, sizeof low);
    }
}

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

// Output bytes [from, from + 16) of `pixels` (at most 8) pixels R, G, B, taken from the red bytes
// (channel 0: r0..r7) or the blue-green bytes (channel 1: g at 8 + i, channel 2: b at i).
constexpr Mask InterleaveMask(unsigned from, bool red, unsigned pixels)
{
    Mask m {};
    for (unsigned j = 0; j < 16; ++j) {
        const unsigned n = from + j, pixel = n / 3, channel = n % 3;
        uint8_t index = Zeroing;
        if (pixel < pixels && red && channel == 0)
            index = static_cast<uint8_t>(pixel);
        else if (pixel < pixels && !red && channel != 0)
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

// The first `Pixels` 16-bit words of each lane's red, green and blue (0-255) to R, G, B bytes: the
// lane's bytes [0, 16) and [16, 3 * Pixels).
template <typename Vec, unsigned Pixels> class RgbInterleave {
    using Reg = typename Vec::Reg;
    static constexpr Mask redFirst = InterleaveMask(0, true, Pixels);
    static constexpr Mask blueGreenFirst = InterleaveMask(0, false, Pixels);
    static constexpr Mask redLast = InterleaveMask(16, true, Pixels);
    static constexpr Mask blueGreenLast = InterleaveMask(16, false, Pixels);

public:
    RgbInterleave()
        : rFirst_(Vec::Pattern(redFirst.bytes))
        , bgFirst_(Vec::Pattern(blueGreenFirst.bytes))
        , rLast_(Vec::Pattern(redLast.bytes))
        , bgLast_(Vec::Pattern(blueGreenLast.bytes))
    {
    }

    void Store(uint8_t* out, unsigned laneStride, Reg r, Reg g, Reg b) const
    {
        const Reg blueGreen = Vec::PackUnsigned16(b, g), red = Vec::PackUnsigned16(r, r);
        Vec::template StoreLanes<3 * Pixels - 16>(out, laneStride,
            Vec::Or(Vec::Shuffle(red, rFirst_), Vec::Shuffle(blueGreen, bgFirst_)),
            Vec::Or(Vec::Shuffle(red, rLast_), Vec::Shuffle(blueGreen, bgLast_)));
    }

private:
    Reg rFirst_, bgFirst_, rLast_, bgLast_;
};

// 16-bit luma words, with their U, V byte pairs, to red, green and blue words, which packing with
// unsigned saturation turns into the bytes.
template <typename Vec> class YuvToRgbWords {
    using Reg = typename Vec::Reg;

public:
    struct Channels {
        Reg r, g, b;
    };

    explicit YuvToRgbWords(const YuvCoefficients& c)
        : centre_(Vec::Pattern(CoefficientPairs(0x80, 0x80).bytes))
        , toBlue_(Vec::Pattern(CoefficientPairs(c.BlueU, 0).bytes))
        , toGreen_(Vec::Pattern(CoefficientPairs(c.GreenU, c.GreenV).bytes))
        , toRed_(Vec::Pattern(CoefficientPairs(0, c.RedV).bytes))
        , scale_(Vec::Set16(c.LumaScale))
        , bias_(Vec::Set16(c.LumaBias))
    {
    }

    Channels Of(Reg luma16, Reg uvPairs) const
    {
        const Reg y1 = Vec::AddSat16(Vec::MulHighU16(luma16, scale_), bias_);
        const Reg uv = Vec::Xor(uvPairs, centre_); // signed U - 128, V - 128
        constexpr int fraction = YuvFractionBits;
        return {Vec::template ShiftRightArith16<fraction>(
                    Vec::AddSat16(y1, Vec::MulAddUnsignedSigned(toRed_, uv))),
            Vec::template ShiftRightArith16<fraction>(
                Vec::SubSat16(y1, Vec::MulAddUnsignedSigned(toGreen_, uv))),
            Vec::template ShiftRightArith16<fraction>(
                Vec::AddSat16(y1, Vec::MulAddUnsignedSigned(toBlue_, uv)))};
    }

private:
    Reg centre_, toBlue_, toGreen_, toRed_, scale_, bias_;
};

// The first `Pixels` 16-bit luma words of each lane, with their U, V byte pairs, to R, G, B bytes:
// the lane's bytes [0, 16) and [16, 3 * Pixels).
template <typename Vec, unsigned Pixels> class RgbFromYuv {
    using Reg = typename Vec::Reg;

public:
    explicit RgbFromYuv(const YuvCoefficients& c)
        : words_(c)
    {
    }

    void Store(uint8_t* out, unsigned laneStride, Reg luma16, Reg uvPairs) const
    {
        const typename YuvToRgbWords<Vec>::Channels rgb = words_.Of(luma16, uvPairs);
        interleave_.Store(out, laneStride, rgb.r, rgb.g, rgb.b);
    }

private:
    YuvToRgbWords<Vec> words_;
    RgbInterleave<Vec, Pixels> interleave_;
};

template <typename Vec, PackedYuvOrder Order>
void PackedYuvBlocks(uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c)
{
    using Reg = typename Vec::Reg;
    constexpr PackedOffsets at = OffsetsOf(Order);
    static constexpr Mask lumaMask = LumaWordsMask(at), chromaMask = ChromaPairsMask(at);
    const Reg luma = Vec::Pattern(lumaMask.bytes), chroma = Vec::Pattern(chromaMask.bytes);
    const RgbFromYuv<Vec, 8> rgb(c);
    constexpr unsigned inBytes = 16, outBytes = 24;
    for (uint32_t block = 0; block < blocks; ++block) {
        const Reg pixels = Vec::LoadLanes(in + block * inBytes * Vec::Lanes, inBytes);
        rgb.Store(out + block * outBytes * Vec::Lanes, outBytes, Vec::Shuffle(pixels, luma),
            Vec::Shuffle(pixels, chroma));
    }
}

// 16-bit words in a Mask's bytes (little-endian).
constexpr Mask WordsMask(const uint16_t (&words)[8])
{
    Mask m {};
    for (unsigned i = 0; i < 8; ++i) {
        m.bytes[2 * i] = static_cast<uint8_t>(words[i]);
        m.bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return m;
}

// A v210 group holds six pixels in four little-endian words of three 10-bit samples (bits 0, 10
// and 20), in the order U0 Y0 V0, Y1 U2 Y2, V2 Y3 U4, Y4 V4 Y5. For each luma sample in pixel
// order, and each chroma sample in the order U0 V0 U2 V2 U4 V4: the two bytes that hold it as a
// word, and the factor that moves it from its bit (0, 2 or 4) there to the top ten bits.
constexpr Mask V210LumaBytes {{1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, Zeroing, Zeroing, Zeroing, Zeroing}};
constexpr Mask V210LumaFactors = WordsMask({16, 64, 4, 16, 64, 4, 0, 0});
constexpr Mask V210ChromaBytes {{0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 13, 14, Zeroing, Zeroing, Zeroing, Zeroing}};
constexpr Mask V210ChromaFactors = WordsMask({64, 4, 16, 64, 4, 16, 0, 0});

// Each of a lane's first `pixels` pixels: its U, V, the top bytes of its pair's chroma words.
constexpr Mask V210ChromaPairsMask(unsigned pixels)
{
    Mask m {};
    for (unsigned i = 0; i < 8; ++i) {
        m.bytes[2 * i] = i < pixels ? static_cast<uint8_t>(4 * (i / 2) + 1) : Zeroing;
        m.bytes[2 * i + 1] = i < pixels ? static_cast<uint8_t>(4 * (i / 2) + 3) : Zeroing;
    }
    return m;
}

// One v210 group a lane: the luma widened to 16 bits by repeating its top bits, the chroma
// narrowed to its top 8 bits.
template <typename Vec>
void V210Blocks(uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c)
{
    using Reg = typename Vec::Reg;
    static constexpr Mask chromaPairsMask = V210ChromaPairsMask(V210BlockPixels);
    const Reg lumaBytes = Vec::Pattern(V210LumaBytes.bytes),
              lumaFactors = Vec::Pattern(V210LumaFactors.bytes);
    const Reg chromaBytes = Vec::Pattern(V210ChromaBytes.bytes);
    const Reg chromaFactors = Vec::Pattern(V210ChromaFactors.bytes);
    const Reg chromaPairs = Vec::Pattern(chromaPairsMask.bytes);
    const Reg top10 = Vec::Set16(static_cast<int16_t>(0xFFC0));
    const RgbFromYuv<Vec, V210BlockPixels> rgb(c);
    constexpr unsigned inBytes = V210BlockBytes, outBytes = 3 * V210BlockPixels;
    for (uint32_t block = 0; block < blocks; ++block) {
        const Reg group = Vec::LoadLanes(in + block * inBytes * Vec::Lanes, inBytes);
        const Reg y = Vec::And(Vec::MulLow16(Vec::Shuffle(group, lumaBytes), lumaFactors), top10);
        // The chroma words' low bytes hold other bits, which the pairs leave out.
        const Reg chroma = Vec::MulLow16(Vec::Shuffle(group, chromaBytes), chromaFactors);
        rgb.Store(out + block * outBytes * Vec::Lanes, outBytes,
            Vec::Or(y, Vec::template ShiftRight16<10>(y)), Vec::Shuffle(chroma, chromaPairs));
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

// 16-bit little-endian pixels of five bits of red and blue and GreenBits of green, 8 a lane, to
// R, G, B bytes, each channel widened by repeating its top bits. A field of n bits at bit s
// widens to field * (2^n + 1) >> (2n - 8): the high half of (field << s) * ((2^n + 1) << (24 - 2n -
// s)), or for blue (s = 0) the low half of field * 33 shifted right by 2.
template <typename Vec, int GreenBits> void Rgb16Blocks(uint8_t* out, const uint8_t* in, uint32_t blocks)
{
    using Reg = typename Vec::Reg;
    constexpr int redShift = 5 + GreenBits, greenShift = 5;
    const Reg redMask = Vec::Set16(static_cast<int16_t>(0x1F << redShift));
    const Reg greenMask = Vec::Set16(static_cast<int16_t>(((1 << GreenBits) - 1) << greenShift));
    const Reg redFactor = Vec::Set16(static_cast<int16_t>(33 << (24 - 10 - redShift)));
    const Reg greenFactor
        = Vec::Set16(static_cast<int16_t>(((1 << GreenBits) + 1) << (24 - 2 * GreenBits - greenShift)));
    const Reg blueMask = Vec::Set16(0x1F), blueFactor = Vec::Set16(33);
    const RgbInterleave<Vec, 8> rgb;
    constexpr unsigned inBytes = 16, outBytes = 24;
    for (uint32_t block = 0; block < blocks; ++block) {
        const Reg v = Vec::LoadLanes(in + block * inBytes * Vec::Lanes, inBytes);
        rgb.Store(out + block * outBytes * Vec::Lanes, outBytes,
            Vec::MulHighU16(Vec::And(v, redMask), redFactor),
            Vec::MulHighU16(Vec::And(v, greenMask), greenFactor),
            Vec::template ShiftRight16<2>(Vec::MulLow16(Vec::And(v, blueMask), blueFactor)));
    }
}

} // namespace
