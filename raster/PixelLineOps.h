#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu/CpuDispatch.h"

// The sixteen width conversions called through a table whose plain entries are replaced by
// faster variants for the processor. Every routine takes (destination, source, sample count),
// touches nothing outside the two runs, needs no alignment and gives exactly the plain result.

using PixelLineOp = void (*)(void* destination, const void* source, uint32_t count);

// Entry indexes of PixelLineOps.
namespace PixelLineEntry {
constexpr size_t Widen4To8 = 0;
constexpr size_t Widen4To16 = 1;
constexpr size_t Widen4To32 = 2;
constexpr size_t Widen4To64 = 3;
constexpr size_t Narrow8To4 = 4;
constexpr size_t Widen8To16 = 5;
constexpr size_t Widen8To32 = 6;
constexpr size_t Widen8To64 = 7;
constexpr size_t Narrow16To4 = 8;
constexpr size_t Narrow16To8 = 9;
constexpr size_t Widen16To32 = 10;
constexpr size_t Widen16To64 = 11;
constexpr size_t Narrow32To16 = 12;
constexpr size_t Widen32To64 = 13;
constexpr size_t UInt32ToFloat = 14;
constexpr size_t FloatToInt32 = 15;
constexpr size_t Count = 16;
} // namespace PixelLineEntry

// Name and sample widths of a table entry.
struct PixelLineEntryShape {
    const char* name;
    unsigned srcBits;
    unsigned dstBits;
};
// Every entry's shape, in entry order.
inline constexpr PixelLineEntryShape PixelLineEntryShapes[PixelLineEntry::Count] = {
    {"Widen4To8", 4, 8},
    {"Widen4To16", 4, 16},
    {"Widen4To32", 4, 32},
    {"Widen4To64", 4, 64},
    {"Narrow8To4", 8, 4},
    {"Widen8To16", 8, 16},
    {"Widen8To32", 8, 32},
    {"Widen8To64", 8, 64},
    {"Narrow16To4", 16, 4},
    {"Narrow16To8", 16, 8},
    {"Widen16To32", 16, 32},
    {"Widen16To64", 16, 64},
    {"Narrow32To16", 32, 16},
    {"Widen32To64", 32, 64},
    {"UInt32ToFloat", 32, 32},
    {"FloatToInt32", 32, 32},
};

using PixelLineTable = std::array<PixelLineOp, PixelLineEntry::Count>;

// The process-wide table (cpu/CpuDispatch.h), holding the plain routines from constant
// initialisation on; a static initialiser of this library installs the variants for the processor
// (InitPixelLineOps), and RestrictCpuFeatures those of the level it leaves. Every variant gives the
// plain routine's results, so a reader never sees a wrong routine.
// Call as PixelLineOps[PixelLineEntry::Narrow16To8](destination, source, count).
extern constinit CpuDispatch<PixelLineTable> PixelLineOps;

// The table for a set of features: for each entry, its variant of the highest level the features
// reach (HighestCpuLevel). Entries 0-13 have MMX and SSE2 (128-bit) variants, entries 14 and 15
// SSE2 ones; entries 5, 9, 10, 12, 14 and 15 AVX-512 ones (CpuLevel::Avx512).
PixelLineTable PixelLineTableFor(CpuFeatures features);

// Registers PixelLineOps with the dispatch, which installs the table for ProcessorCpuFeatures(), and
// returns those features.
CpuFeatures InitPixelLineOps();

// The routine of one entry built for exactly this level, or null when the entry has none.
PixelLineOp PixelLineVariantOp(size_t entry, CpuLevel level);
// Samples that routine converts per vector step (1 for the plain routine, 0 when none exists).
uint32_t PixelLineVariantBlock(size_t entry, CpuLevel level);

// Plain routines. Sample layouts are little-endian; 4-bit samples two to a byte, the first in
// the high nibble. Widening repeats the source bits; narrowing keeps the top bits.
void Widen4To8(void* destination, const void* source, uint32_t count);
void Widen4To16(void* destination, const void* source, uint32_t count);
void Widen4To32(void* destination, const void* source, uint32_t count);
void Widen4To64(void* destination, const void* source, uint32_t count);
// An odd count writes a last byte with the sample in the high nibble and 0 below.
void Narrow8To4(void* destination, const void* source, uint32_t count);
void Widen8To16(void* destination, const void* source, uint32_t count);
void Widen8To32(void* destination, const void* source, uint32_t count);
void Widen8To64(void* destination, const void* source, uint32_t count);
void Narrow16To4(void* destination, const void* source, uint32_t count);
void Narrow16To8(void* destination, const void* source, uint32_t count);
void Widen16To32(void* destination, const void* source, uint32_t count);
void Widen16To64(void* destination, const void* source, uint32_t count);
void Narrow32To16(void* destination, const void* source, uint32_t count);
void Widen32To64(void* destination, const void* source, uint32_t count);
// Unsigned 32-bit integers to the nearest float.
void UInt32ToFloat(void* destination, const void* source, uint32_t count);
// Floats truncated toward zero to 64 bits, of which the low 32 are stored (NaN and values
// outside the int64 range give 0).
void FloatToInt32(void* destination, const void* source, uint32_t count);

// MMX-block variants of entries 0-13.
void Widen4To8Mmx(void* destination, const void* source, uint32_t count);
void Widen4To16Mmx(void* destination, const void* source, uint32_t count);
void Widen4To32Mmx(void* destination, const void* source, uint32_t count);
void Widen4To64Mmx(void* destination, const void* source, uint32_t count);
void Narrow8To4Mmx(void* destination, const void* source, uint32_t count);
void Widen8To16Mmx(void* destination, const void* source, uint32_t count);
void Widen8To32Mmx(void* destination, const void* source, uint32_t count);
void Widen8To64Mmx(void* destination, const void* source, uint32_t count);
void Narrow16To4Mmx(void* destination, const void* source, uint32_t count);
void Narrow16To8Mmx(void* destination, const void* source, uint32_t count);
void Widen16To32Mmx(void* destination, const void* source, uint32_t count);
void Widen16To64Mmx(void* destination, const void* source, uint32_t count);
void Narrow32To16Mmx(void* destination, const void* source, uint32_t count);
void Widen32To64Mmx(void* destination, const void* source, uint32_t count);

// SSE2 (128-bit) variants of entries 0-13.
void Widen4To8X128(void* destination, const void* source, uint32_t count);
void Widen4To16X128(void* destination, const void* source, uint32_t count);
void Widen4To32X128(void* destination, const void* source, uint32_t count);
void Widen4To64X128(void* destination, const void* source, uint32_t count);
void Narrow8To4X128(void* destination, const void* source, uint32_t count);
void Widen8To16X128(void* destination, const void* source, uint32_t count);
void Widen8To32X128(void* destination, const void* source, uint32_t count);
void Widen8To64X128(void* destination, const void* source, uint32_t count);
void Narrow16To4X128(void* destination, const void* source, uint32_t count);
void Narrow16To8X128(void* destination, const void* source, uint32_t count);
void Widen16To32X128(void* destination, const void* source, uint32_t count);
void Widen16To64X128(void* destination, const void* source, uint32_t count);
void Narrow32To16X128(void* destination, const void* source, uint32_t count);
void Widen32To64X128(void* destination, const void* source, uint32_t count);

// SSE2 variants of entries 14 and 15.
void UInt32ToFloatSse2(void* destination, const void* source, uint32_t count);
void FloatToInt32Sse2(void* destination, const void* source, uint32_t count);

// AVX-512 variants of entries 5, 9, 10, 12, 14 and 15.
void Widen8To16Avx512(void* destination, const void* source, uint32_t count);
void Narrow16To8Avx512(void* destination, const void* source, uint32_t count);
void Widen16To32Avx512(void* destination, const void* source, uint32_t count);
void Narrow32To16Avx512(void* destination, const void* source, uint32_t count);
void UInt32ToFloatAvx512(void* destination, const void* source, uint32_t count);
void FloatToInt32Avx512(void* destination, const void* source, uint32_t count);
