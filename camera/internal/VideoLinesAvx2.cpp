// AVX2 kernels of camera/internal/VideoLineKernels.h; this file is compiled with -mavx2.

#include <immintrin.h>

#include <cstring>
#include <utility>

#include "camera/internal/VideoLineKernels.h"

namespace {

struct Avx2 {
    using Reg = __m256i;
    static constexpr uint32_t Bytes = 32;
    static Reg Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(p)); }
    static void Store(uint8_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<Reg*>(p), v); }
    static Reg Set16(int16_t v) { return _mm256_set1_epi16(v); }
    static Reg Set32(int32_t v) { return _mm256_set1_epi32(v); }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg MulHighU16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
    static Reg MulAdd16(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
    template <int N> static Reg ShiftRight16(Reg a) { return _mm256_srli_epi16(a, N); }
    template <int N> static Reg ShiftRight32(Reg a) { return _mm256_srli_epi32(a, N); }
    template <int N> static Reg ShiftLeft16(Reg a) { return _mm256_slli_epi16(a, N); }
    template <int N> static Reg ShiftLeft32(Reg a) { return _mm256_slli_epi32(a, N); }
    // The bytes of each 32-bit lane in reverse order.
    static Reg SwapBytes32(Reg a)
    {
        return _mm256_shuffle_epi8(a,
            _mm256_broadcastsi128_si256(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)));
    }
    // The packs work within each 128-bit half; the permute puts the 64-bit quarters back in order.
    static Reg PackWords(Reg a, Reg b) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8); }
    static Reg PackBytes(Reg a, Reg b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }
    // The low three bytes of each 32-bit lane one after the other; writes four bytes more.
    static void StoreThreeBytesOfEach32(uint8_t* p, Reg v)
    {
        const Reg joined = _mm256_shuffle_epi8(v,
            _mm256_broadcastsi128_si256(
                _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(joined));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), _mm256_extracti128_si256(joined, 1));
    }
};

} // namespace

uint32_t AyuvLumaAvx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::AyuvLuma<Avx2>(out, in, count);
}
uint32_t Bgra32GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsGrey<Avx2, VideoKernels::ByteChannels>(out, in, count);
}
uint32_t Rgb565GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::Rgb16Grey<Avx2, 6>(out, in, count);
}
uint32_t Rgb555GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::Rgb16Grey<Avx2, 5>(out, in, count);
}
// v210 luma bytes, 24 pixels (four groups) a step, a group a 128-bit lane. Each luma sample's
// two bytes go into a 16-bit word; a multiply moves the sample's top eight bits into the word's
// high byte, dropping the bits above, and a shift brings them down. A step's stores run four
// bytes past its pixels, so it stops four pixels short of the end.
uint32_t V210LumaAvx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    constexpr uint32_t groups = 4, block = groups * V210GroupPixels, overrun = 4;
    // Luma at bits 10, 32, 52, 74, 96 and 116 of a group: in bytes 1-2, 4-5, 6-7, 9-10, 12-13
    // and 14-15, whose top eight bits start at bit 4, 2, 6, 4, 2 and 6 of the pair.
    const __m256i pairs
        = _mm256_broadcastsi128_si256(_mm_setr_epi8(1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, -1, -1, -1, -1));
    const __m256i lift = _mm256_broadcastsi128_si256(_mm_setr_epi16(16, 64, 4, 16, 64, 4, 0, 0));
    const __m256i gather
        = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1));
    const auto luma = [&](const uint8_t* low, const uint8_t* high) {
        const __m256i groupsInLanes = _mm256_loadu2_m128i(
            reinterpret_cast<const __m128i*>(high), reinterpret_cast<const __m128i*>(low));
        return _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(groupsInLanes, pairs), lift), 8);
    };
    uint32_t x = 0;
    for (; x + block + overrun <= count; x += block, in += groups * V210GroupBytes) {
        // Lanes of groups 0 and 2, then 1 and 3: packed, each lane holds two groups in order.
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(luma(in, in + 2 * V210GroupBytes),
                                                      luma(in + V210GroupBytes, in + 3 * V210GroupBytes)),
            gather);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + x + 2 * V210GroupPixels), _mm256_extracti128_si256(bytes, 1));
    }
    return x;
}
uint32_t R210ToRgb24Avx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsToRgb24<Avx2, VideoKernels::R210Channels>(out, in, count);
}
uint32_t R210GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsGrey<Avx2, VideoKernels::R210Channels>(out, in, count);
}
uint32_t A2R10G10B10ToRgb24Avx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsToRgb24<Avx2, VideoKernels::A2R10G10B10Channels>(out, in, count);
}
uint32_t A2R10G10B10GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsGrey<Avx2, VideoKernels::A2R10G10B10Channels>(out, in, count);
}
uint32_t A2B10G10R10ToRgb24Avx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsToRgb24<Avx2, VideoKernels::A2B10G10R10Channels>(out, in, count);
}

// 32 indexes a step. Each pair of 16-byte rows of the table (the index's bit 4 choosing) is
// looked up by two shuffles of the index's low nibble, one of which writes 0: bit 7 of the
// shuffle's index is set in one and clear in the other by bit 4 (adding 0x70 to the low five bits
// carries bit 4 into bit 7 and keeps the low nibble). Blends by bits 5, 6 and 7 then keep the
// index's own pair.
uint32_t IndexedBytesAvx2(uint8_t* out, const uint8_t* in, uint32_t count, const uint8_t* table)
{
    constexpr int rowCount = 16;
    __m256i rows[rowCount];
    for (int h = 0; h < rowCount; ++h)
        rows[h]
            = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * h)));
    // The values of a level of the tree blended pairwise by bit 7 of each byte of `by`.
    const auto blendPairs = [](__m256i* values, int pairs, __m256i by) {
        for (int k = 0; k < pairs; ++k)
            values[k] = _mm256_blendv_epi8(values[2 * k], values[2 * k + 1], by);
    };
    constexpr uint32_t block = 32;
    uint32_t x = 0;
    for (; x + block <= count; x += block) {
        const __m256i indexes = Avx2::Load(in + x);
        const __m256i even
            = _mm256_add_epi8(_mm256_and_si256(indexes, _mm256_set1_epi8(0x1F)), _mm256_set1_epi8(0x70));
        const __m256i odd = _mm256_xor_si256(even, _mm256_set1_epi8(static_cast<char>(0x80)));
        __m256i values[rowCount / 2];
        for (int k = 0; k < rowCount / 2; ++k)
            values[k] = _mm256_or_si256(
                _mm256_shuffle_epi8(rows[2 * k], even), _mm256_shuffle_epi8(rows[2 * k + 1], odd));
        // Bits 5 and 6 moved up to bit 7 of their byte (a 16-bit shift moves no other byte's bit there).
        blendPairs(values, 4, _mm256_slli_epi16(indexes, 2));
        blendPairs(values, 2, _mm256_slli_epi16(indexes, 1));
        blendPairs(values, 1, indexes);
        Avx2::Store(out + x, values[0]);
    }
    return x;
}

// Eight entries a step, each broadcast from the table and blended into its 32-bit lane (the load
// ports do the lookups, no store a pixel); their R, G, B bytes then packed into 24 bytes.
uint32_t IndexedRgb24Avx2(uint8_t* out, const uint8_t* in, uint32_t count, const uint32_t* colours)
{
    const __m256i packLanes
        = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m256i joinHalves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    constexpr uint32_t block = 8;
    uint32_t x = 0;
    // The 32-byte store runs eight bytes past the step's pixels: three more pixels must follow.
    for (; x + block + 3 <= count; x += block) {
        uint64_t indexes = 0;
        std::memcpy(&indexes, in + x, sizeof indexes);
        const auto entry = [&](int k) { return static_cast<int>(colours[indexes >> (8 * k) & 0xFF]); };
        __m256i entries = _mm256_castsi128_si256(_mm_cvtsi32_si128(entry(0)));
        [&]<int... K>(std::integer_sequence<int, K...>)
        {
            ((entries = _mm256_blend_epi32(entries, _mm256_set1_epi32(entry(K)), 1 << K)), ...);
        }
        (std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7> {});
        Avx2::Store(out + 3 * size_t {x},
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(entries, packLanes), joinHalves));
    }
    return x;
}
