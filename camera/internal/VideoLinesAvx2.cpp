// AVX2 kernels of camera/internal/VideoLineKernels.h; this file is compiled with -mavx2.

#include <immintrin.h>

#include "camera/internal/VideoLineKernels.h"

namespace {

struct Avx2 {
    using Reg = __m256i;
    static constexpr uint32_t Bytes = 32;
    static Reg Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(p)); }
    static void Store(uint8_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<Reg*>(p), v); }
    static Reg Set16(int16_t v) { return _mm256_set1_epi16(v); }
    static Reg Set32(int32_t v) { return _mm256_set1_epi32(v); }
    static Reg Set64(int64_t v) { return _mm256_set1_epi64x(v); }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg MulHighU16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
    static Reg MulLow16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    static Reg MulAdd16(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
    template <int N> static Reg ShiftRight16(Reg a) { return _mm256_srli_epi16(a, N); }
    template <int N> static Reg ShiftRight32(Reg a) { return _mm256_srli_epi32(a, N); }
    template <int N> static Reg ShiftRight64(Reg a) { return _mm256_srli_epi64(a, N); }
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
    // The low three bytes of each 64-bit unit, whose other bytes are 0, one after the other;
    // writes two bytes more.
    static void StoreThreeBytesOfEach64(uint8_t* p, Reg v)
    {
        const Reg joined = _mm256_or_si256(v, _mm256_srli_si256(v, 5));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(joined));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 6), _mm256_extracti128_si256(joined, 1));
    }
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
uint32_t V210LumaAvx2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::V210Luma<Avx2>(out, in, count);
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

// 32 indexes a step. Shuffles look up rows of 16 bytes (by the index's high nibble) and write 0
// where the index byte has bit 7 set. Each half of the table is a chain of eight rows, read with
// the index (lower half) or the index with bit 7 flipped (upper half): adding 112 - 16 h, which
// keeps the low nibble, leaves bit 7 clear exactly where the index's row is at most h. So the chain
// holds each row XOR the next (the last row as it is), and the looked-up bytes XOR back to the
// index's own row.
uint32_t IndexedBytesAvx2(uint8_t* out, const uint8_t* in, uint32_t count, const uint8_t* table)
{
    constexpr int chainRows = 8;
    const auto row = [&](int half, int h) {
        return h == chainRows ? _mm256_setzero_si256()
                              : _mm256_broadcastsi128_si256(_mm_loadu_si128(
                                  reinterpret_cast<const __m128i*>(table + 128 * half + 16 * h)));
    };
    __m256i chains[2][chainRows];
    for (int half = 0; half < 2; ++half)
        for (int h = 0; h < chainRows; ++h)
            chains[half][h] = _mm256_xor_si256(row(half, h), row(half, h + 1));
    constexpr uint32_t block = 32;
    uint32_t x = 0;
    for (; x + block <= count; x += block) {
        const __m256i indexes = Avx2::Load(in + x);
        const __m256i flipped = _mm256_xor_si256(indexes, _mm256_set1_epi8(static_cast<char>(0x80)));
        __m256i bytes = _mm256_setzero_si256();
        for (int h = 0; h < chainRows; ++h) {
            const __m256i lift = _mm256_set1_epi8(static_cast<char>(112 - 16 * h));
            bytes
                = _mm256_xor_si256(bytes, _mm256_shuffle_epi8(chains[0][h], _mm256_adds_epu8(indexes, lift)));
            bytes
                = _mm256_xor_si256(bytes, _mm256_shuffle_epi8(chains[1][h], _mm256_adds_epu8(flipped, lift)));
        }
        Avx2::Store(out + x, bytes);
    }
    return x;
}
