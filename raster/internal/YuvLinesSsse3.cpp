// SSSE3 blocks of raster/YuvLines.h; this file is compiled with -mssse3.

#include <tmmintrin.h>

#include "raster/internal/YuvLineKernels.h"

namespace {

struct Ssse3 {
    using Reg = __m128i;
    static constexpr unsigned Lanes = 1;
    // The count argument is ignored, so every load reads a full unaligned 16 bytes from p.
    static Reg LoadLanes(const uint8_t* p, unsigned)
    {
        return _mm_loadu_si128(reinterpret_cast<const Reg*>(p));
    }
    static Reg Pattern(const uint8_t* bytes) { return LoadLanes(bytes, 0); }
    static Reg Set16(int16_t v) { return _mm_set1_epi16(v); }
    static Reg Shuffle(Reg a, Reg mask) { return _mm_shuffle_epi8(a, mask); }
    static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg Xor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
    static Reg MulLow16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
    // Keeps the upper 16 bits of each unsigned 32-bit product. For example, 0x8000 * 0x8000 is
    // 0x40000000, which gives 0x4000.
    static Reg MulHighU16(Reg a, Reg b) { return _mm_mulhi_epu16(a, b); }
    static Reg AddSat16(Reg a, Reg b) { return _mm_adds_epi16(a, b); }
    static Reg SubSat16(Reg a, Reg b) { return _mm_subs_epi16(a, b); }
    // _mm_maddubs_epi16 reads a's bytes as unsigned and b's bytes as signed. It multiplies each
    // pair and adds neighbouring products into one 16-bit lane with signed saturation. For
    // example, bytes 200 and 10 with weights 2 and -1 give 390.
    static Reg MulAddUnsignedSigned(Reg a, Reg b) { return _mm_maddubs_epi16(a, b); }
    template <int N> static Reg ShiftRight16(Reg a) { return _mm_srli_epi16(a, N); }
    template <int N> static Reg ShiftRightArith16(Reg a) { return _mm_srai_epi16(a, N); }
    // Each signed 16-bit lane is clamped to 0..255. a fills the low eight bytes of the result and
    // b fills the high eight.
    static Reg PackUnsigned16(Reg a, Reg b) { return _mm_packus_epi16(a, b); }
    // Writes all 16 bytes of first16, then StoreLast writes LastBytes bytes of last starting at p
    // + 16.
    template <unsigned LastBytes> static void StoreLanes(uint8_t* p, unsigned, Reg first16, Reg last)
    {
        _mm_storeu_si128(reinterpret_cast<Reg*>(p), first16);
        StoreLast<LastBytes>(p + 16, last);
    }
    static void StoreLanes16(uint8_t* p, Reg r) { _mm_storeu_si128(reinterpret_cast<Reg*>(p), r); }
};

} // namespace

void PackedYuvBlocksSsse3(
    PackedYuvOrder order, uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c)
{
    PackedYuvBlocksOf<Ssse3>(order, out, in, blocks, c);
}

void V210BlocksSsse3(uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c)
{
    V210Blocks<Ssse3>(out, in, blocks, c);
}

void GreyAvgBlocksSsse3(uint8_t* out, const uint8_t* in, uint32_t blocks)
{
    GreyAvgBlocks<Ssse3>(out, in, blocks);
}

void Rgb16BlocksSsse3(int greenBits, uint8_t* out, const uint8_t* in, uint32_t blocks)
{
    // Any greenBits other than 6 takes the 5-bit green instantiation.
    if (greenBits == 6)
        Rgb16Blocks<Ssse3, 6>(out, in, blocks);
    else
        Rgb16Blocks<Ssse3, 5>(out, in, blocks);
}
