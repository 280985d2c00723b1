// AVX-512 kernels of camera/internal/VideoLineKernels.h: palette lines and v210 luma through byte
// permutes; this file is compiled with -mavx512f -mavx512bw -mavx512vbmi.

#include <immintrin.h>

#include <array>

#include "camera/internal/VideoLineKernels.h"

namespace {

constexpr uint32_t PaletteBlock = 64; // palette pixels a step

// A table of 256 bytes in four registers.
struct ByteTable {
    __m512i quarters[4];

    explicit ByteTable(const uint8_t* bytes)
    {
        for (int k = 0; k < 4; ++k)
            quarters[k] = _mm512_loadu_si512(bytes + 64 * k);
    }
    // Each index's byte: from the lower half, or the upper where bit 7 is set (`upper`).
    __m512i Lookup(__m512i indexes, __mmask64 upper) const
    {
        return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(quarters[0], indexes, quarters[1]),
            _mm512_permutex2var_epi8(quarters[2], indexes, quarters[3]));
    }
};

// Output bytes [64 Part, 64 Part + 64) of 64 pixels R, G, B: byte n is channel n % 3 of pixel n / 3.
// Indexes into red then green (pixel, 64 + pixel); the blue bytes, marked in the mask, take the
// pixel's blue byte.
template <unsigned Part> constexpr std::array<uint8_t, 64> InterleaveIndexes()
{
    std::array<uint8_t, 64> indexes {};
    for (unsigned j = 0; j < 64; ++j) {
        const unsigned n = 64 * Part + j;
        indexes[j] = static_cast<uint8_t>((n % 3 == 1 ? 64 : 0) + n / 3);
    }
    return indexes;
}
template <unsigned Part> constexpr __mmask64 BlueBytes()
{
    __mmask64 mask = 0;
    for (unsigned j = 0; j < 64; ++j)
        if ((64 * Part + j) % 3 == 2)
            mask |= __mmask64 {1} << j;
    return mask;
}

template <unsigned Part> void StoreInterleaved(uint8_t* out, __m512i red, __m512i green, __m512i blue)
{
    static constexpr std::array<uint8_t, 64> indexes = InterleaveIndexes<Part>();
    const __m512i at = _mm512_loadu_si512(indexes.data());
    const __m512i redGreen = _mm512_permutex2var_epi8(red, at, green);
    _mm512_storeu_si512(out + 64 * Part, _mm512_mask_permutexvar_epi8(redGreen, BlueBytes<Part>(), at, blue));
}

} // namespace

uint32_t IndexedBytesAvx512(uint8_t* out, const uint8_t* in, uint32_t count, const uint8_t* table)
{
    const ByteTable bytes(table);
    uint32_t x = 0;
    for (; x + PaletteBlock <= count; x += PaletteBlock) {
        const __m512i indexes = _mm512_loadu_si512(in + x);
        _mm512_storeu_si512(out + x, bytes.Lookup(indexes, _mm512_movepi8_mask(indexes)));
    }
    return x;
}

uint32_t IndexedRgb24Avx512(uint8_t* out, const uint8_t* in, uint32_t count, const uint8_t* planes)
{
    const ByteTable red(planes), green(planes + 256), blue(planes + 512);
    uint32_t x = 0;
    for (; x + PaletteBlock <= count; x += PaletteBlock) {
        const __m512i indexes = _mm512_loadu_si512(in + x);
        const __mmask64 upper = _mm512_movepi8_mask(indexes);
        const __m512i r = red.Lookup(indexes, upper), g = green.Lookup(indexes, upper);
        const __m512i b = blue.Lookup(indexes, upper);
        uint8_t* pixels = out + 3 * size_t {x};
        StoreInterleaved<0>(pixels, r, g, b);
        StoreInterleaved<1>(pixels, r, g, b);
        StoreInterleaved<2>(pixels, r, g, b);
    }
    return x;
}

uint32_t V210LumaAvx512(uint8_t* out, const uint8_t* in, uint32_t count)
{
    // The top bytes of a half-group's luma start at bits 12, 34 and 54 of its 64-bit unit.
    const __m512i lumaBits = _mm512_set1_epi64(12 | 34 << 8 | 54 << 16);
    // Three bytes from each unit of the two registers, one after the other.
    static constexpr std::array<uint8_t, 64> joined = [] {
        std::array<uint8_t, 64> indexes {};
        for (unsigned j = 0; j < 48; ++j)
            indexes[j] = static_cast<uint8_t>(8 * (j / 3) + j % 3);
        return indexes;
    }();
    const __m512i join = _mm512_loadu_si512(joined.data());
    constexpr uint32_t block = 8 * V210GroupPixels; // two registers of groups
    constexpr __mmask64 blockBytes = (__mmask64 {1} << block) - 1;
    uint32_t x = 0;
    // The zero-masking form: GCC 12 warns that the plain one reads an undefined register.
    const auto topBytes = [&](const uint8_t* p) {
        return _mm512_maskz_multishift_epi64_epi8(~__mmask64 {0}, lumaBits, _mm512_loadu_si512(p));
    };
    for (; x + block <= count; x += block, in += 2 * 64) {
        const __m512i low = topBytes(in), high = topBytes(in + 64);
        _mm512_mask_storeu_epi8(out + x, blockBytes, _mm512_permutex2var_epi8(low, join, high));
    }
    return x;
}
