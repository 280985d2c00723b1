// AVX-512 blocks of raster/YuvLines.h: four 128-bit lanes per step, their bytes joined across
// lanes (VBMI) into one run; this file is compiled with -mavx512f -mavx512bw -mavx512vbmi.

#include <immintrin.h>

#include <array>

#include "raster/internal/YuvLineKernels.h"

namespace {

// Byte permutes that join the four lanes' Stride bytes: byte n of the run is byte n % Stride of
// lane n / Stride, from the lane's first 16 (index 16 lane + b) or its last bytes (64 + 16 lane +
// b - 16). Run bytes [64 Part, 64 Part + 64).
template <unsigned Stride, unsigned Part> constexpr std::array<uint8_t, 64> JoinLanesIndexes()
{
    std::array<uint8_t, 64> indexes {};
    for (unsigned j = 0; j < 64; ++j) {
        const unsigned n = 64 * Part + j, lane = n / Stride % 4, b = n % Stride;
        indexes[j] = static_cast<uint8_t>(b < 16 ? 16 * lane + b : 64 + 16 * lane + b - 16);
    }
    return indexes;
}

struct Avx512 {
    using Reg = __m512i;
    static constexpr unsigned Lanes = 4;
    // Every caller's lanes lie one after the other.
    static Reg LoadLanes(const uint8_t* p, unsigned) { return _mm512_loadu_si512(p); }
    // The zero-masking form: GCC 12 warns that the plain one reads an undefined register.
    static Reg Pattern(const uint8_t* bytes)
    {
        return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }
    static Reg Set16(int16_t v) { return _mm512_set1_epi16(v); }
    static Reg Shuffle(Reg a, Reg mask) { return _mm512_shuffle_epi8(a, mask); }
    static Reg And(Reg a, Reg b) { return _mm512_and_si512(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm512_or_si512(a, b); }
    static Reg Xor(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
    static Reg MulLow16(Reg a, Reg b) { return _mm512_mullo_epi16(a, b); }
    static Reg MulHighU16(Reg a, Reg b) { return _mm512_mulhi_epu16(a, b); }
    static Reg AddSat16(Reg a, Reg b) { return _mm512_adds_epi16(a, b); }
    static Reg SubSat16(Reg a, Reg b) { return _mm512_subs_epi16(a, b); }
    static Reg MulAddUnsignedSigned(Reg a, Reg b) { return _mm512_maddubs_epi16(a, b); }
    template <int N> static Reg ShiftRight16(Reg a) { return _mm512_srli_epi16(a, N); }
    template <int N> static Reg ShiftRightArith16(Reg a) { return _mm512_srai_epi16(a, N); }
    static Reg PackUnsigned16(Reg a, Reg b) { return _mm512_packus_epi16(a, b); }
    // Each lane's 16 + LastBytes bytes, lane after lane (the stride is always that many).
    template <unsigned LastBytes> static void StoreLanes(uint8_t* p, unsigned, Reg first16, Reg last)
    {
        constexpr unsigned stride = 16 + LastBytes, restBytes = 4 * stride - 64;
        static constexpr std::array<uint8_t, 64> head = JoinLanesIndexes<stride, 0>();
        static constexpr std::array<uint8_t, 64> rest = JoinLanesIndexes<stride, 1>();
        _mm512_storeu_si512(p, _mm512_permutex2var_epi8(first16, _mm512_loadu_si512(head.data()), last));
        _mm512_mask_storeu_epi8(p + 64, (__mmask64 {1} << restBytes) - 1,
            _mm512_permutex2var_epi8(first16, _mm512_loadu_si512(rest.data()), last));
    }
    static void StoreLanes16(uint8_t* p, Reg r) { _mm512_storeu_si512(p, r); }
};

} // namespace

void V210BlocksAvx512(uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c)
{
    V210Blocks<Avx512>(out, in, blocks, c);
}

void Rgb16BlocksAvx512(int greenBits, uint8_t* out, const uint8_t* in, uint32_t blocks)
{
    if (greenBits == 6)
        Rgb16Blocks<Avx512, 6>(out, in, blocks);
    else
        Rgb16Blocks<Avx512, 5>(out, in, blocks);
}
