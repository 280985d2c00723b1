// SSE2 kernels of camera/internal/VideoLineKernels.h (every x86-64 processor has SSE2).

#include <emmintrin.h>

#include "camera/internal/VideoLineKernels.h"

namespace {

struct Sse2 {
    using Reg = __m128i;
    static constexpr uint32_t Bytes = 16;
    static Reg Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const Reg*>(p)); }
    static void Store(uint8_t* p, Reg v) { _mm_storeu_si128(reinterpret_cast<Reg*>(p), v); }
    static Reg Set16(int16_t v) { return _mm_set1_epi16(v); }
    static Reg Set32(int32_t v) { return _mm_set1_epi32(v); }
    static Reg Set64(int64_t v) { return _mm_set1_epi64x(v); }
    static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
    static Reg MulHighU16(Reg a, Reg b) { return _mm_mulhi_epu16(a, b); }
    static Reg MulAdd16(Reg a, Reg b) { return _mm_madd_epi16(a, b); }
    template <int N> static Reg ShiftRight16(Reg a) { return _mm_srli_epi16(a, N); }
    template <int N> static Reg ShiftRight32(Reg a) { return _mm_srli_epi32(a, N); }
    template <int N> static Reg ShiftRight64(Reg a) { return _mm_srli_epi64(a, N); }
    template <int N> static Reg ShiftLeft16(Reg a) { return _mm_slli_epi16(a, N); }
    template <int N> static Reg ShiftLeft32(Reg a) { return _mm_slli_epi32(a, N); }
    // The bytes of each 32-bit lane in reverse order.
    static Reg SwapBytes32(Reg a)
    {
        const Reg swappedInHalves = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(swappedInHalves, 0xB1), 0xB1);
    }
    // 32-bit lanes of a, then b, to 16 bits (signed saturation), in order.
    static Reg PackWords(Reg a, Reg b) { return _mm_packs_epi32(a, b); }
    // 16-bit lanes of a, then b, to bytes (unsigned saturation), in order.
    static Reg PackBytes(Reg a, Reg b) { return _mm_packus_epi16(a, b); }
    // The low three bytes of each 64-bit unit, whose other bytes are 0, one after the other;
    // writes two bytes more.
    static void StoreThreeBytesOfEach64(uint8_t* p, Reg v)
    {
        _mm_storel_epi64(reinterpret_cast<Reg*>(p), _mm_or_si128(v, _mm_srli_si128(v, 5)));
    }
    // The low three bytes of each 32-bit lane, whose top byte is 0, one after the other; writes
    // four bytes more.
    static void StoreThreeBytesOfEach32(uint8_t* p, Reg v)
    {
        // Two lanes' bytes side by side in each 64-bit unit, then the units' six bytes joined.
        const Reg pairs = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi64x(0xFFFFFF)),
            _mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0xFFFFFF000000)));
        Store(p, _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6)));
    }
};

} // namespace

uint32_t AyuvLumaSse2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::AyuvLuma<Sse2>(out, in, count);
}
uint32_t Bgra32GreySse2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsGrey<Sse2, VideoKernels::ByteChannels>(out, in, count);
}
uint32_t Rgb565GreySse2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::Rgb16Grey<Sse2, 6>(out, in, count);
}
uint32_t Rgb555GreySse2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::Rgb16Grey<Sse2, 5>(out, in, count);
}
uint32_t V210LumaSse2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::V210Luma<Sse2>(out, in, count);
}
uint32_t R210ToRgb24Sse2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsToRgb24<Sse2, VideoKernels::R210Channels>(out, in, count);
}
uint32_t R210GreySse2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsGrey<Sse2, VideoKernels::R210Channels>(out, in, count);
}
uint32_t A2R10G10B10ToRgb24Sse2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsToRgb24<Sse2, VideoKernels::A2R10G10B10Channels>(out, in, count);
}
uint32_t A2R10G10B10GreySse2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsGrey<Sse2, VideoKernels::A2R10G10B10Channels>(out, in, count);
}
uint32_t A2B10G10R10ToRgb24Sse2(uint8_t* out, const uint8_t* in, uint32_t count)
{
    return VideoKernels::WordsToRgb24<Sse2, VideoKernels::A2B10G10R10Channels>(out, in, count);
}
