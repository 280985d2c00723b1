// AVX-512 variants of the PixelLineOps width and float conversions; this file is compiled with
// -mavx512f -mavx512bw -mavx512vl -mavx512dq. A step converts one register of samples; the
// samples left over go through a step under a lane mask, so a line of any length ends without
// the plain routine, and masked-off lanes are neither read nor written.

#include <immintrin.h>

#include "raster/PixelLineOps.h"

namespace {

// `step(out, in, lanes)` over `Lanes` samples at a time, then over the rest with their mask.
template <uint32_t Lanes, size_t InBytes, size_t OutBytes, typename Mask, typename Step>
void RunLanes(void* destination, const void* source, uint32_t count, Step step)
{
    static_assert(Lanes <= sizeof(Mask) * 8);
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint32_t done = 0;
    for (; count - done >= Lanes; done += Lanes)
        step(out + size_t {done} * OutBytes, in + size_t {done} * InBytes, static_cast<Mask>(~Mask {0}));
    if (done < count)
        step(out + size_t {done} * OutBytes, in + size_t {done} * InBytes,
            static_cast<Mask>((Mask {1} << (count - done)) - 1));
}

// For widening bytes: 32 a step with `step`, then the rest 16 at a time with `half`, the last
// under a mask. A line of 16 then takes one unmasked 256-bit step rather than a half-masked
// 512-bit one, which measured slower there (narrowing measured the other way round).
template <size_t InBytes, size_t OutBytes, typename Step, typename HalfStep>
void RunByteLanes(void* destination, const void* source, uint32_t count, Step step, HalfStep half)
{
    constexpr uint32_t Lanes = 32;
    constexpr uint32_t HalfLanes = 16;
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint32_t done = 0;
    for (; count - done >= Lanes; done += Lanes)
        step(out + size_t {done} * OutBytes, in + size_t {done} * InBytes, ~__mmask32 {0});
    if (count - done >= HalfLanes) {
        half(out + size_t {done} * OutBytes, in + size_t {done} * InBytes, __mmask16 {0xFFFF});
        done += HalfLanes;
    }
    if (done < count)
        half(out + size_t {done} * OutBytes, in + size_t {done} * InBytes,
            static_cast<__mmask16>((1U << (count - done)) - 1));
}

// The zero-masking forms throughout: GCC 12 warns of the undefined register in the unmasked
// conversions and shifts.

void Widen8To16Step(uint8_t* out, const uint8_t* in, __mmask32 lanes)
{
    const __m512i words = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lanes, in));
    _mm512_mask_storeu_epi16(out, lanes, _mm512_or_si512(words, _mm512_maskz_slli_epi16(lanes, words, 8)));
}

void Widen8To16HalfStep(uint8_t* out, const uint8_t* in, __mmask16 lanes)
{
    const __m256i words = _mm256_cvtepu8_epi16(_mm_maskz_loadu_epi8(lanes, in));
    _mm256_mask_storeu_epi16(out, lanes, _mm256_or_si256(words, _mm256_slli_epi16(words, 8)));
}

void Narrow16To8Step(uint8_t* out, const uint8_t* in, __mmask32 lanes)
{
    const __m512i high = _mm512_maskz_srli_epi16(lanes, _mm512_maskz_loadu_epi16(lanes, in), 8);
    _mm256_mask_storeu_epi8(out, lanes, _mm512_maskz_cvtepi16_epi8(lanes, high));
}

void Widen16To32Step(uint8_t* out, const uint8_t* in, __mmask16 lanes)
{
    const __m512i words = _mm512_maskz_cvtepu16_epi32(lanes, _mm256_maskz_loadu_epi16(lanes, in));
    _mm512_mask_storeu_epi32(out, lanes, _mm512_or_si512(words, _mm512_maskz_slli_epi32(lanes, words, 16)));
}

void Narrow32To16Step(uint8_t* out, const uint8_t* in, __mmask16 lanes)
{
    const __m512i high = _mm512_maskz_srli_epi32(lanes, _mm512_maskz_loadu_epi32(lanes, in), 16);
    _mm256_mask_storeu_epi16(out, lanes, _mm512_maskz_cvtepi32_epi16(lanes, high));
}

void UInt32ToFloatStep(uint8_t* out, const uint8_t* in, __mmask16 lanes)
{
    _mm512_mask_storeu_ps(out, lanes, _mm512_maskz_cvtepu32_ps(lanes, _mm512_maskz_loadu_epi32(lanes, in)));
}

// The 64-bit truncation gives 2^63 (low half 0) for NaN, infinities and values out of range,
// as the plain routine's 0 asks.
void FloatToInt32Step(uint8_t* out, const uint8_t* in, __mmask8 lanes)
{
    const __m512i wide = _mm512_maskz_cvttps_epi64(lanes, _mm256_maskz_loadu_ps(lanes, in));
    _mm256_mask_storeu_epi32(out, lanes, _mm512_maskz_cvtepi64_epi32(lanes, wide));
}

} // namespace

void Widen8To16Avx512(void* d, const void* s, uint32_t n)
{
    RunByteLanes<1, 2>(d, s, n, Widen8To16Step, Widen8To16HalfStep);
}
void Narrow16To8Avx512(void* d, const void* s, uint32_t n)
{
    RunLanes<32, 2, 1, __mmask32>(d, s, n, Narrow16To8Step);
}
void Widen16To32Avx512(void* d, const void* s, uint32_t n)
{
    RunLanes<16, 2, 4, __mmask16>(d, s, n, Widen16To32Step);
}
void Narrow32To16Avx512(void* d, const void* s, uint32_t n)
{
    RunLanes<16, 4, 2, __mmask16>(d, s, n, Narrow32To16Step);
}
void UInt32ToFloatAvx512(void* d, const void* s, uint32_t n)
{
    RunLanes<16, 4, 4, __mmask16>(d, s, n, UInt32ToFloatStep);
}
void FloatToInt32Avx512(void* d, const void* s, uint32_t n)
{
    RunLanes<8, 4, 4, __mmask8>(d, s, n, FloatToInt32Step);
}
