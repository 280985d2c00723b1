#pragma once

#include <cstdint>

// The vector kernels of camera/VideoPixelFamilies.h's line routines, written once over a register
// type: V holds Bytes bytes and the operations below (SSE2 in VideoLinesSse2.cpp, AVX2 in
// VideoLinesAvx2.cpp). Each kernel converts whole blocks from the start of the line and returns
// the pixels it converted; the caller converts the rest.

// v210 holds six pixels in four little-endian words; each half of a group (two words, read as
// one 64-bit unit) holds three chroma and three luma samples of 10 bits:
//   chroma at bits 0, 20 and 42, luma at bits 10, 32 and 52.
inline constexpr uint32_t V210GroupPixels = 6;
inline constexpr uint32_t V210GroupBytes = 16;

namespace VideoKernels {

// Sums of three 8-bit channels (at most 765) in 16-bit lanes divided by 3: sum * 21846 >> 16 is
// exact for sums below 32768.
template <class V> typename V::Reg DivideBy3(typename V::Reg sums)
{
    return V::MulHighU16(sums, V::Set16(21846));
}

// 32-bit words used as they are: B, G, R (and A) bytes.
struct ByteChannels {
    // The sum of bytes 0, 1 and 2 of each 32-bit lane.
    template <class V> static typename V::Reg Sums(typename V::Reg words)
    {
        const typename V::Reg outer = V::And(words, V::Set32(0x00FF00FF));
        const typename V::Reg middle = V::And(V::template ShiftRight32<8>(words), V::Set32(0xFF));
        return V::MulAdd16(V::Add16(outer, middle), V::Set16(1));
    }
};

// The byte at bit From of each 32-bit lane moved to bit To, the other bits 0.
template <class V, int From, int To> typename V::Reg ByteField(typename V::Reg v)
{
    typename V::Reg moved;
    if constexpr (From >= To)
        moved = V::template ShiftRight32<From - To>(v);
    else
        moved = V::template ShiftLeft32<To - From>(v);
    return V::And(moved, V::Set32(0xFF << To));
}

// 32-bit words of three 10-bit channels, big- or little-endian, red and blue at bits 20 and 0 or
// 0 and 20, green at 10; their top bytes at RedByte, 12 and BlueByte.
template <bool BigEndian, int RedByte, int BlueByte> struct TenBitChannels {
    static_assert((RedByte == 22 && BlueByte == 2) || (RedByte == 2 && BlueByte == 22));
    static constexpr int greenByte = 12;

    template <class V> static typename V::Reg Words(typename V::Reg words)
    {
        return BigEndian ? V::SwapBytes32(words) : words;
    }
    // Red to byte 0, green to byte 1, blue to byte 2, byte 3 zero.
    template <class V> static typename V::Reg Of(typename V::Reg words)
    {
        const typename V::Reg v = Words<V>(words);
        return V::Or(
            V::Or(ByteField<V, RedByte, 0>(v), ByteField<V, greenByte, 8>(v)), ByteField<V, BlueByte, 16>(v));
    }
    // The sum of the three top bytes, found 64 times as large: the outer bytes (at bits 2 and 22)
    // as 16-bit lanes times 16 and 1, the green byte moved to bit 6.
    template <class V> static typename V::Reg Sums(typename V::Reg words)
    {
        const typename V::Reg v = Words<V>(words);
        const typename V::Reg outer
            = V::MulAdd16(V::And(v, V::Set32(0xFF << 22 | 0xFF << 2)), V::Set32(16 | 1 << 16));
        const typename V::Reg green = V::And(V::template ShiftRight32<greenByte - 6>(v), V::Set32(0xFF << 6));
        return V::template ShiftRight32<6>(V::Add16(outer, green));
    }
};

// The layouts of camera/VideoPixelFamilies.h's TenBitFamily.
using R210Channels = TenBitChannels<true, 22, 2>;
using A2R10G10B10Channels = TenBitChannels<false, 22, 2>;
using A2B10G10R10Channels = TenBitChannels<false, 2, 22>;

// Pixels of 32-bit words to the average of the three channels Channels sums.
template <class V, class Channels> uint32_t WordsGrey(uint8_t* out, const uint8_t* in, uint32_t count)
{
    using Reg = typename V::Reg;
    constexpr uint32_t block = V::Bytes; // four registers of pixels
    auto sums = [](const uint8_t* p) { return Channels::template Sums<V>(V::Load(p)); };
    uint32_t x = 0;
    for (; x + block <= count; x += block) {
        const uint8_t* p = in + 4 * static_cast<size_t>(x);
        const Reg low = V::PackWords(sums(p), sums(p + V::Bytes));
        const Reg high = V::PackWords(sums(p + 2 * V::Bytes), sums(p + 3 * V::Bytes));
        V::Store(out + x, V::PackBytes(DivideBy3<V>(low), DivideBy3<V>(high)));
    }
    return x;
}

// Pixels of 32-bit words to the R, G, B bytes Channels gives in bytes 0, 1 and 2 of each word. A
// step's store runs four bytes past its pixels, so it stops two pixels short of the end.
template <class V, class Channels> uint32_t WordsToRgb24(uint8_t* out, const uint8_t* in, uint32_t count)
{
    constexpr uint32_t block = V::Bytes / 4;
    uint32_t x = 0;
    for (; x + block + 2 <= count; x += block)
        V::StoreThreeBytesOfEach32(out + 3 * static_cast<size_t>(x),
            Channels::template Of<V>(V::Load(in + 4 * static_cast<size_t>(x))));
    return x;
}

// Pixels of V, U, Y, A bytes to their Y byte.
template <class V> uint32_t AyuvLuma(uint8_t* out, const uint8_t* in, uint32_t count)
{
    constexpr uint32_t block = V::Bytes; // four registers of pixels
    auto luma
        = [](const uint8_t* p) { return V::And(V::template ShiftRight32<16>(V::Load(p)), V::Set32(0xFF)); };
    uint32_t x = 0;
    for (; x + block <= count; x += block) {
        const uint8_t* p = in + 4 * static_cast<size_t>(x);
        V::Store(out + x,
            V::PackBytes(V::PackWords(luma(p), luma(p + V::Bytes)),
                V::PackWords(luma(p + 2 * V::Bytes), luma(p + 3 * V::Bytes))));
    }
    return x;
}

// 16-bit pixels of five bits of red and blue and GreenBits of green to the average of the
// channels widened by repeating their bits. A field of b bits at bit s widens to
// field * (2^b + 1) >> (2b - 8), taken as the high half of (field << s) * ((2^b + 1) << (24 - 2b - s));
// blue is first shifted to the top, where no mask is needed.
template <class V, int GreenBits> uint32_t Rgb16Grey(uint8_t* out, const uint8_t* in, uint32_t count)
{
    using Reg = typename V::Reg;
    constexpr int redShift = 5 + GreenBits;
    constexpr int greenShift = 5;
    constexpr int blueShift = 11;
    constexpr int redMask = 0x1F << redShift;
    constexpr int greenMask = ((1 << GreenBits) - 1) << greenShift;
    constexpr int redFactor = 33 << (24 - 10 - redShift);
    constexpr int greenFactor = ((1 << GreenBits) + 1) << (24 - 2 * GreenBits - greenShift);
    constexpr int blueFactor = 33 << (24 - 10 - blueShift);
    constexpr uint32_t block = V::Bytes; // two registers of pixels
    auto sums = [](const uint8_t* p) {
        const Reg v = V::Load(p);
        const Reg red
            = V::MulHighU16(V::And(v, V::Set16(static_cast<int16_t>(redMask))), V::Set16(redFactor));
        const Reg green
            = V::MulHighU16(V::And(v, V::Set16(greenMask)), V::Set16(static_cast<int16_t>(greenFactor)));
        const Reg blue = V::MulHighU16(V::template ShiftLeft16<blueShift>(v), V::Set16(blueFactor));
        return V::Add16(V::Add16(red, green), blue);
    };
    uint32_t x = 0;
    for (; x + block <= count; x += block) {
        const uint8_t* p = in + 2 * static_cast<size_t>(x);
        V::Store(out + x, V::PackBytes(DivideBy3<V>(sums(p)), DivideBy3<V>(sums(p + V::Bytes))));
    }
    return x;
}

// v210 luma bytes (the top 8 of 10 bits). A step's stores run two bytes past its pixels, so it
// stops two pixels short of the end.
template <class V> uint32_t V210Luma(uint8_t* out, const uint8_t* in, uint32_t count)
{
    using Reg = typename V::Reg;
    constexpr uint32_t block = V::Bytes / V210GroupBytes * V210GroupPixels;
    uint32_t x = 0;
    for (; x + block + 2 <= count; x += block, in += V::Bytes) {
        const Reg q = V::Load(in);
        // Each half-group's three bytes into the low three bytes of its unit.
        const Reg halves = V::Or(V::Or(V::And(V::template ShiftRight64<12>(q), V::Set64(0xFF)),
                                     V::And(V::template ShiftRight64<26>(q), V::Set64(0xFF00))),
            V::And(V::template ShiftRight64<38>(q), V::Set64(0xFF0000)));
        V::StoreThreeBytesOfEach64(out + x, halves);
    }
    return x;
}

} // namespace VideoKernels

// The kernels by variant; the AVX2 ones only where the processor has AVX2.
uint32_t AyuvLumaSse2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t Bgra32GreySse2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t Rgb565GreySse2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t Rgb555GreySse2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t V210LumaSse2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t R210ToRgb24Sse2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t R210GreySse2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t A2R10G10B10ToRgb24Sse2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t A2R10G10B10GreySse2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t A2B10G10R10ToRgb24Sse2(uint8_t* out, const uint8_t* in, uint32_t count);

uint32_t AyuvLumaAvx2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t Bgra32GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t Rgb565GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t Rgb555GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t V210LumaAvx2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t R210ToRgb24Avx2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t R210GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t A2R10G10B10ToRgb24Avx2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t A2R10G10B10GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count);
uint32_t A2B10G10R10ToRgb24Avx2(uint8_t* out, const uint8_t* in, uint32_t count);

// 8-bit indexes to their bytes in a table of 256, or to R, G, B from three such tables one after
// the other; the AVX-512 ones only at CpuLevel::Avx512Vbmi.
uint32_t IndexedBytesAvx2(uint8_t* out, const uint8_t* in, uint32_t count, const uint8_t* table);
// 8-bit indexes to the low three bytes of their 32-bit entries.
uint32_t IndexedRgb24Avx2(uint8_t* out, const uint8_t* in, uint32_t count, const uint32_t* colours);
uint32_t IndexedBytesAvx512(uint8_t* out, const uint8_t* in, uint32_t count, const uint8_t* table);
uint32_t IndexedRgb24Avx512(uint8_t* out, const uint8_t* in, uint32_t count, const uint8_t* planes);
// v210 luma bytes as V210LumaAvx2 gives them, 48 pixels a step; only at CpuLevel::Avx512Vbmi.
uint32_t V210LumaAvx512(uint8_t* out, const uint8_t* in, uint32_t count);
