// MMX variants of the PixelLineOps width conversions.

#include <mmintrin.h>

#include <cstring>

#include "raster/PixelLineOps.h"
#include "raster/internal/PixelLineBlocks.h"

namespace {

// The Vec traits of PixelLineBlocks over 64-bit MMX registers, so RegBytes is 8 and a block
// routine sees at most eight bytes a register.
struct Mmx {
    using Reg = __m64;
    static constexpr unsigned RegBytes = 8;

    // Loads go through an integer and memcpy, so the pointer needs no alignment; a 4-byte load
    // fills the low half and zeroes the high half.
    template <unsigned Bytes> static Reg Load(const uint8_t* p)
    {
        static_assert(Bytes == 4 || Bytes == 8);
        if constexpr (Bytes == 4) {
            int32_t v;
            std::memcpy(&v, p, sizeof v);
            return _mm_cvtsi32_si64(v);
        } else {
            int64_t v;
            std::memcpy(&v, p, sizeof v);
            return _mm_cvtsi64_m64(v);
        }
    }
    // A 4-byte store writes only the low 32 bits of the register, as StoreTopNibbles asks for its
    // half-register output.
    template <unsigned Bytes> static void Store(uint8_t* p, Reg r)
    {
        static_assert(Bytes == 4 || Bytes == 8);
        if constexpr (Bytes == 4) {
            const int32_t v = _mm_cvtsi64_si32(r);
            std::memcpy(p, &v, sizeof v);
        } else {
            const int64_t v = _mm_cvtm64_si64(r);
            std::memcpy(p, &v, sizeof v);
        }
    }
    // Any element size other than 1 or 2 takes the 32-bit interleave, the widest MMX has.
    template <unsigned Elem> static Reg UnpackLow(Reg a, Reg b)
    {
        if constexpr (Elem == 1)
            return _mm_unpacklo_pi8(a, b);
        else if constexpr (Elem == 2)
            return _mm_unpacklo_pi16(a, b);
        else
            return _mm_unpacklo_pi32(a, b);
    }
    template <unsigned Elem> static Reg UnpackHigh(Reg a, Reg b)
    {
        if constexpr (Elem == 1)
            return _mm_unpackhi_pi8(a, b);
        else if constexpr (Elem == 2)
            return _mm_unpackhi_pi16(a, b);
        else
            return _mm_unpackhi_pi32(a, b);
    }
    static Reg Zero() { return _mm_setzero_si64(); }
    static Reg And(Reg a, Reg b) { return _mm_and_si64(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si64(a, b); }
    static Reg Set1x16(int16_t v) { return _mm_set1_pi16(v); }
    template <int N> static Reg ShiftRight16(Reg r) { return _mm_srli_pi16(r, N); }
    template <int N> static Reg ShiftLeft16(Reg r) { return _mm_slli_pi16(r, N); }
    template <int N> static Reg ShiftRightArith32(Reg r) { return _mm_srai_pi32(r, N); }
    // Saturates signed words to 0..255; the narrowing blocks feed it words already within that
    // range, so no value is clipped.
    static Reg PackUnsigned16(Reg a, Reg b) { return _mm_packs_pu16(a, b); }
    static Reg PackSigned32(Reg a, Reg b) { return _mm_packs_pi32(a, b); }
    // Clears the MMX state after the vector loop and before the plain routine finishes the line,
    // so later x87 floating-point code works.
    static void EndBlocks() { _mm_empty(); }
};

using namespace pixelblocks;

} // namespace

// Eight nibbles from a 4-byte load each become one byte, v * 0x11, filling the register: 8 samples
// a block.
void Widen4To8Mmx(void* d, const void* s, uint32_t n)
{
    RunBlocks<Mmx, 8, 4, 8>(d, s, n, Widen4To8, WidenNibbleBlock<Mmx, 4, 0>);
}
void Widen4To16Mmx(void* d, const void* s, uint32_t n)
{
    RunBlocks<Mmx, 8, 4, 16>(d, s, n, Widen4To16, WidenNibbleBlock<Mmx, 4, 1>);
}
void Widen4To32Mmx(void* d, const void* s, uint32_t n)
{
    RunBlocks<Mmx, 8, 4, 32>(d, s, n, Widen4To32, WidenNibbleBlock<Mmx, 4, 2>);
}
// The eight bytes are doubled three times with the register already full, so each block writes 64
// bytes in halves.
void Widen4To64Mmx(void* d, const void* s, uint32_t n)
{
    RunBlocks<Mmx, 8, 4, 64>(d, s, n, Widen4To64, WidenNibbleBlock<Mmx, 4, 3>);
}
void Narrow8To4Mmx(void* d, const void* s, uint32_t n)
{
    RunBlocks<Mmx, 8, 8, 4>(d, s, n, Narrow8To4, Narrow8To4Block<Mmx>);
}
void Widen8To16Mmx(void* d, const void* s, uint32_t n)
{
    // Four bytes a block and one doubling: 8 output bytes, each sample v becoming the word v *
    // 0x101.
    RunBlocks<Mmx, 4, 8, 16>(d, s, n, Widen8To16, WidenBlock<Mmx, 4, 1, 1>);
}
void Widen8To32Mmx(void* d, const void* s, uint32_t n)
{
    RunBlocks<Mmx, 4, 8, 32>(d, s, n, Widen8To32, WidenBlock<Mmx, 4, 2, 1>);
}
void Widen8To64Mmx(void* d, const void* s, uint32_t n)
{
    RunBlocks<Mmx, 4, 8, 64>(d, s, n, Widen8To64, WidenBlock<Mmx, 4, 3, 1>);
}
void Narrow16To4Mmx(void* d, const void* s, uint32_t n)
{
    // Eight words fill two MMX registers, so Narrow16To4Block takes its two-register branch and
    // writes 4 bytes.
    RunBlocks<Mmx, 8, 16, 4>(d, s, n, Narrow16To4, Narrow16To4Block<Mmx>);
}
void Narrow16To8Mmx(void* d, const void* s, uint32_t n)
{
    RunBlocks<Mmx, 8, 16, 8>(d, s, n, Narrow16To8, Narrow16To8Block<Mmx>);
}
void Widen16To32Mmx(void* d, const void* s, uint32_t n)
{
    RunBlocks<Mmx, 2, 16, 32>(d, s, n, Widen16To32, WidenBlock<Mmx, 4, 1, 2>);
}
void Widen16To64Mmx(void* d, const void* s, uint32_t n)
{
    RunBlocks<Mmx, 2, 16, 64>(d, s, n, Widen16To64, WidenBlock<Mmx, 4, 2, 2>);
}
void Narrow32To16Mmx(void* d, const void* s, uint32_t n)
{
    // Four samples fill two registers; the signed pack gives eight bytes holding four words.
    RunBlocks<Mmx, 4, 32, 16>(d, s, n, Narrow32To16, Narrow32To16Block<Mmx>);
}
void Widen32To64Mmx(void* d, const void* s, uint32_t n)
{
    // One sample a block: the 32-bit element of a 4-byte load is repeated into both halves of the
    // 8-byte store.
    RunBlocks<Mmx, 1, 32, 64>(d, s, n, Widen32To64, WidenBlock<Mmx, 4, 1, 4>);
}
