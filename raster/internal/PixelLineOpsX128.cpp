// 128-bit variants of the PixelLineOps width conversions and the SSE2 float conversions.

#include <emmintrin.h>

#include <cstring>

#include "raster/PixelLineOps.h"
#include "raster/internal/PixelLineBlocks.h"

namespace {

struct X128 {
    using Reg = __m128i;
    static constexpr unsigned RegBytes = 16;

    template <unsigned Bytes> static Reg Load(const uint8_t* p)
    {
        static_assert(Bytes == 4 || Bytes == 8 || Bytes == 16);
        if constexpr (Bytes == 4) {
            int32_t v;
            std::memcpy(&v, p, sizeof v);
            return _mm_cvtsi32_si128(v);
        } else if constexpr (Bytes == 8) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        } else {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        }
    }
    template <unsigned Bytes> static void Store(uint8_t* p, Reg r)
    {
        static_assert(Bytes == 4 || Bytes == 8 || Bytes == 16);
        if constexpr (Bytes == 4) {
            const int32_t v = _mm_cvtsi128_si32(r);
            std::memcpy(p, &v, sizeof v);
        } else if constexpr (Bytes == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), r);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), r);
        }
    }
    template <unsigned Elem> static Reg UnpackLow(Reg a, Reg b)
    {
        if constexpr (Elem == 1)
            return _mm_unpacklo_epi8(a, b);
        else if constexpr (Elem == 2)
            return _mm_unpacklo_epi16(a, b);
        else if constexpr (Elem == 4)
            return _mm_unpacklo_epi32(a, b);
        else
            return _mm_unpacklo_epi64(a, b);
    }
    template <unsigned Elem> static Reg UnpackHigh(Reg a, Reg b)
    {
        if constexpr (Elem == 1)
            return _mm_unpackhi_epi8(a, b);
        else if constexpr (Elem == 2)
            return _mm_unpackhi_epi16(a, b);
        else if constexpr (Elem == 4)
            return _mm_unpackhi_epi32(a, b);
        else
            return _mm_unpackhi_epi64(a, b);
    }
    static Reg Zero() { return _mm_setzero_si128(); }
    static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg Set1x16(int16_t v) { return _mm_set1_epi16(v); }
    template <int N> static Reg ShiftRight16(Reg r) { return _mm_srli_epi16(r, N); }
    template <int N> static Reg ShiftLeft16(Reg r) { return _mm_slli_epi16(r, N); }
    template <int N> static Reg ShiftRightArith32(Reg r) { return _mm_srai_epi32(r, N); }
    static Reg PackUnsigned16(Reg a, Reg b) { return _mm_packus_epi16(a, b); }
    static Reg PackSigned32(Reg a, Reg b) { return _mm_packs_epi32(a, b); }
    static void EndBlocks() { }
};

using namespace pixelblocks;

constexpr uint32_t FloatBlock = 4;
constexpr uint32_t FloatBlocksPerStep = 4; // sixteen samples a loop turn
constexpr int LowHalfBits = 16;
constexpr int32_t LowHalfMask = 0xFFFF;
constexpr int32_t TwoPow23Bits = 0x4B000000; // 2^23 as a float; a low half or'ed in adds to it
constexpr int32_t TwoPow39Bits = 0x53000000; // 2^39; a high half or'ed in adds it times 2^16
constexpr float TwoPow39Plus23 = 549764202496.0F;
constexpr float TwoPow31 = 2147483648.0F;
constexpr float TwoPow32 = 4294967296.0F;
constexpr float TwoPowMinus32 = 1.0F / TwoPow32;
constexpr float TwoPow63 = 9223372036854775808.0F;
constexpr int SignShift = 31;
// Lines shorter than this go faster one block a loop turn.
constexpr uint32_t ShortLine = 64;

// Each half placed in the mantissa of a float with a fixed exponent, the exponents' values
// taken away exactly, and the halves added with one rounding: the nearest float of the value.
// (Faster than a signed conversion of the values below 2^31 beside this for the rest: the test
// for which to take costs more than it saves.)
void UInt32ToFloatBlock(uint8_t* out, const uint8_t* in)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128 low = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(LowHalfMask)), _mm_set1_epi32(TwoPow23Bits)));
    const __m128 high
        = _mm_castsi128_ps(_mm_or_si128(_mm_srli_epi32(v, LowHalfBits), _mm_set1_epi32(TwoPow39Bits)));
    _mm_storeu_ps(
        reinterpret_cast<float*>(out), _mm_add_ps(_mm_sub_ps(high, _mm_set1_ps(TwoPow39Plus23)), low));
}

// The low 32 bits of each lane truncated toward zero to 64 bits: the magnitude less its whole
// multiples of 2^32 (exact, as the quotient below 2^31 and the remainder are floats), converted
// with a 2^31 bias above 2^31, then negated for a negative lane. NaN, infinities and magnitudes
// of 2^63 and beyond give 0.
void FloatToInt32Block(uint8_t* out, const uint8_t* in)
{
    const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(in));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0F), v);
    // At least 1 before the scaling, so no product is subnormal (slow on many processors).
    const __m128 scaled = _mm_mul_ps(_mm_max_ps(magnitude, _mm_set1_ps(1.0F)), _mm_set1_ps(TwoPowMinus32));
    const __m128 wraps = _mm_cvtepi32_ps(_mm_cvttps_epi32(scaled));
    const __m128 low = _mm_sub_ps(magnitude, _mm_mul_ps(wraps, _mm_set1_ps(TwoPow32)));
    const __m128 upper = _mm_cmpge_ps(low, _mm_set1_ps(TwoPow31));
    const __m128i lowBits
        = _mm_xor_si128(_mm_cvttps_epi32(_mm_sub_ps(low, _mm_and_ps(upper, _mm_set1_ps(TwoPow31)))),
            _mm_slli_epi32(_mm_castps_si128(upper), SignShift));
    const __m128i sign = _mm_srai_epi32(_mm_castps_si128(v), SignShift);
    const __m128i truncated = _mm_sub_epi32(_mm_xor_si128(lowBits, sign), sign);
    const __m128 valid = _mm_cmplt_ps(magnitude, _mm_set1_ps(TwoPow63));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(truncated, _mm_castps_si128(valid)));
}

} // namespace

void Widen4To8X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 16, 4, 8>(d, s, n, Widen4To8, WidenNibbleBlock<X128, 8, 0>);
}
void Widen4To16X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 8, 4, 16>(d, s, n, Widen4To16, WidenNibbleBlock<X128, 4, 1>);
}
void Widen4To32X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 8, 4, 32>(d, s, n, Widen4To32, WidenNibbleBlock<X128, 4, 2>);
}
void Widen4To64X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 8, 4, 64>(d, s, n, Widen4To64, WidenNibbleBlock<X128, 4, 3>);
}
void Narrow8To4X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 16, 8, 4>(d, s, n, Narrow8To4, Narrow8To4Block<X128>);
}
void Widen8To16X128(void* d, const void* s, uint32_t n)
{
    if (n < ShortLine)
        return RunBlocks<X128, 16, 8, 16>(d, s, n, Widen8To16, WidenBlock<X128, 16, 1, 1>);
    RunBlocks<X128, 16, 8, 16, 2>(d, s, n, Widen8To16, WidenBlock<X128, 16, 1, 1>);
}
void Widen8To32X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 8, 8, 32>(d, s, n, Widen8To32, WidenBlock<X128, 8, 2, 1>);
}
void Widen8To64X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 4, 8, 64>(d, s, n, Widen8To64, WidenBlock<X128, 4, 3, 1>);
}
void Narrow16To4X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 8, 16, 4>(d, s, n, Narrow16To4, Narrow16To4Block<X128>);
}
void Narrow16To8X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 16, 16, 8, 4>(d, s, n, Narrow16To8, Narrow16To8Block<X128>);
}
void Widen16To32X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 8, 16, 32, 4>(d, s, n, Widen16To32, WidenBlock<X128, 16, 1, 2>);
}
void Widen16To64X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 2, 16, 64>(d, s, n, Widen16To64, WidenBlock<X128, 4, 2, 2>);
}
void Narrow32To16X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 8, 32, 16, 2>(d, s, n, Narrow32To16, Narrow32To16Block<X128>);
}
void Widen32To64X128(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, 2, 32, 64>(d, s, n, Widen32To64, WidenBlock<X128, 8, 1, 4>);
}

void UInt32ToFloatSse2(void* d, const void* s, uint32_t n)
{
    if (n < ShortLine)
        return RunBlocks<X128, FloatBlock, 32, 32>(d, s, n, UInt32ToFloat, UInt32ToFloatBlock);
    RunBlocks<X128, FloatBlock, 32, 32, FloatBlocksPerStep>(d, s, n, UInt32ToFloat, UInt32ToFloatBlock);
}
void FloatToInt32Sse2(void* d, const void* s, uint32_t n)
{
    RunBlocks<X128, FloatBlock, 32, 32>(d, s, n, FloatToInt32, FloatToInt32Block);
}
