// AVX2 blocks of raster/YuvLines.h: two 128-bit lanes per step; this file is compiled with
// -mavx2.

#include <immintrin.h>

#include "raster/internal/YuvLineKernels.h"

namespace {

struct Avx2 {
    using Reg = __m256i;
    static constexpr unsigned Lanes = 2;
    static __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Reg LoadLanes(const uint8_t* p, unsigned stride)
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p)), Load128(p + stride), 1);
    }
    static Reg Pattern(const uint8_t* bytes) { return _mm256_broadcastsi128_si256(Load128(bytes)); }
    static Reg Set16(int16_t v) { return _mm256_set1_epi16(v); }
    static Reg Shuffle(Reg a, Reg mask) { return _mm256_shuffle_epi8(a, mask); }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    static Reg MulLow16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    static Reg MulHighU16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
    static Reg AddSat16(Reg a, Reg b) { return _mm256_adds_epi16(a, b); }
    static Reg SubSat16(Reg a, Reg b) { return _mm256_subs_epi16(a, b); }
    static Reg MulAddUnsignedSigned(Reg a, Reg b) { return _mm256_maddubs_epi16(a, b); }
    template <int N> static Reg ShiftRight16(Reg a) { return _mm256_srli_epi16(a, N); }
    template <int N> static Reg ShiftRightArith16(Reg a) { return _mm256_srai_epi16(a, N); }
    static Reg PackUnsigned16(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }
    template <unsigned LastBytes> static void StoreLanes(uint8_t* p, unsigned stride, Reg first16, Reg last)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(first16));
        StoreLast<LastBytes>(p + 16, _mm256_castsi256_si128(last));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + stride), _mm256_extracti128_si256(first16, 1));
        StoreLast<LastBytes>(p + stride + 16, _mm256_extracti128_si256(last, 1));
    }
    static void StoreLanes16(uint8_t* p, Reg r) { _mm256_storeu_si256(reinterpret_cast<Reg*>(p), r); }
};

} // namespace

void PackedYuvBlocksAvx2(
    PackedYuvOrder order, uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c)
{
    PackedYuvBlocksOf<Avx2>(order, out, in, blocks, c);
}

void V210BlocksAvx2(uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c)
{
    V210Blocks<Avx2>(out, in, blocks, c);
}

void GreyAvgBlocksAvx2(uint8_t* out, const uint8_t* in, uint32_t blocks)
{
    GreyAvgBlocks<Avx2>(out, in, blocks);
}

void Rgb16BlocksAvx2(int greenBits, uint8_t* out, const uint8_t* in, uint32_t blocks)
{
    if (greenBits == 6)
        Rgb16Blocks<Avx2, 6>(out, in, blocks);
    else
        Rgb16Blocks<Avx2, 5>(out, in, blocks);
}
