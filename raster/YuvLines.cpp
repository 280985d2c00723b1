/*
 * Builds, for each processor level, one set of the line converters declared in the header and
 * hands the sets to a CpuDispatch. Most vector variants are wrappers: a block routine converts the
 * whole blocks of a line, and the plain routine converts the pixels left over, starting at the
 * matching byte offsets. Per-format tables list one variant per level. RoutineForLevel picks one
 * entry from each table, and YuvLinesOf packs the picks into a YuvLineRoutines.
 */
#include "raster/YuvLines.h"

#include "raster/PixelLine.h"
#include "raster/internal/YuvLineBlocks.h"

namespace {

using PackedYuvBlocks = void (*)(PackedYuvOrder, uint8_t*, const uint8_t*, uint32_t, const YuvCoefficients&);
using GreyBlocks = void (*)(uint8_t*, const uint8_t*, uint32_t);
using V210LineRoutine = void (*)(uint8_t*, const uint8_t*, uint32_t, const YuvCoefficients&);

// Yuyv, and any value outside the enum, falls through to YUY2ToRGB24.
constexpr PackedYuvLine PlainPacked(PackedYuvOrder order)
{
    switch (order) {
    case PackedYuvOrder::Uyvy:
        return UYVYToRGB24;
    case PackedYuvOrder::Yvyu:
        return YVYUToRGB24;
    case PackedYuvOrder::Yuyv:
        break;
    }
    return YUY2ToRGB24;
}

// Whole blocks by the vector routine, the pixels left over by the plain one.
template <PackedYuvOrder Order, PackedYuvBlocks Blocks, uint32_t Block>
void PackedYuvVector(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    // Output takes 3 bytes per pixel and packed input 2, so with a Block of 8 and a count of 21
    // the block routine converts 2 blocks, and the plain routine converts the last 5 pixels from
    // output byte 48 and input byte 32.
    const uint32_t blocks = count / Block;
    const uint32_t done = blocks * Block;
    Blocks(Order, static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), blocks,
        CoefficientsOf(matrix));
    PlainPacked(Order)(static_cast<uint8_t*>(destination) + 3 * done,
        static_cast<const uint8_t*>(source) + 2 * done, count - done, matrix);
}

// Whole v210 groups by the SSSE3 routine, the pixels left over by the plain one.
void V210Ssse3(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    // The tail starts after whole groups: V210BlockBytes of input per group, 3 output bytes per
    // pixel.
    const uint32_t groups = count / V210BlockPixels;
    V210BlocksSsse3(out, in, groups, CoefficientsOf(matrix));
    const uint32_t done = groups * V210BlockPixels;
    V210ToRGB24(out + 3 * done, in + V210BlockBytes * groups, count - done, matrix);
}

// The whole line by the vector routine.
template <V210LineRoutine Line>
void V210Vector(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    // The routine receives the full count, tail included; no plain routine follows.
    Line(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), count,
        CoefficientsOf(matrix));
}

template <GreyBlocks Blocks, uint32_t Block>
void GreyAvgVector(void* destination, const void* source, uint32_t count)
{
    // One output byte per pixel against three input bytes, so the plain tail starts at output byte
    // done and input byte 3 * done.
    const uint32_t blocks = count / Block;
    const uint32_t done = blocks * Block;
    Blocks(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), blocks);
    RGB24ToGreyAvg8(static_cast<uint8_t*>(destination) + done, static_cast<const uint8_t*>(source) + 3 * done,
        count - done);
}

template <int GreenBits> void Rgb16ToRgb24(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    // Repeats a channel's top bits below it so the largest field becomes 255: a 5-bit 31 gives 248
    // | 7, a 6-bit 63 gives 252 | 3.
    const auto widen = [](uint32_t field, int bits) {
        return static_cast<uint8_t>(field << (8 - bits) | field >> (2 * bits - 8));
    };
    for (uint32_t x = 0; x < count; ++x, in += 2, out += 3) {
        // Little-endian pixel: blue in bits 0-4, green above it, red in the five bits above green;
        // for 5-5-5 bit 15 is never read.
        const uint32_t v = in[0] | uint32_t {in[1]} << 8;
        out[0] = widen(v >> (5 + GreenBits) & 0x1F, 5);
        out[1] = widen(v >> 5 & ((1U << GreenBits) - 1), GreenBits);
        out[2] = widen(v & 0x1F, 5);
    }
}

using Rgb16BlocksRoutine = void (*)(int greenBits, uint8_t* out, const uint8_t* in, uint32_t blocks);

template <int GreenBits, Rgb16BlocksRoutine Blocks, uint32_t Lanes>
void Rgb16Vector(void* destination, const void* source, uint32_t count)
{
    // A block covers Rgb16Lane * Lanes pixels, with Lanes 1, 2 and 4 in Rgb16Variants; the tail
    // goes to the plain loop.
    const uint32_t blocks = count / (Rgb16Lane * Lanes);
    const uint32_t done = blocks * Rgb16Lane * Lanes;
    Blocks(GreenBits, static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), blocks);
    Rgb16ToRgb24<GreenBits>(static_cast<uint8_t*>(destination) + 3 * done,
        static_cast<const uint8_t*>(source) + 2 * done, count - done);
}

template <int GreenBits>
constexpr LevelRoutine<ByteLine> Rgb16Variants[] = {{CpuLevel::Plain, Rgb16ToRgb24<GreenBits>},
    {CpuLevel::Ssse3, Rgb16Vector<GreenBits, Rgb16BlocksSsse3, 1>},
    {CpuLevel::Avx2, Rgb16Vector<GreenBits, Rgb16BlocksAvx2, 2>},
    {CpuLevel::Avx512Vbmi, Rgb16Vector<GreenBits, Rgb16BlocksAvx512, 4>}};

// This table and GreyAvgVariants have no AVX-512 VBMI entry, so under the header's rule that level
// takes the AVX2 variant.
template <PackedYuvOrder Order>
constexpr LevelRoutine<PackedYuvLine> PackedVariants[] = {{CpuLevel::Plain, PlainPacked(Order)},
    {CpuLevel::Ssse3, PackedYuvVector<Order, PackedYuvBlocksSsse3, YuvBlockSsse3>},
    {CpuLevel::Avx2, PackedYuvVector<Order, PackedYuvBlocksAvx2, YuvBlockAvx2>}};

constexpr LevelRoutine<PackedYuvLine> V210Variants[]
    = {{CpuLevel::Plain, V210ToRGB24}, {CpuLevel::Ssse3, V210Ssse3},
        {CpuLevel::Avx2, V210Vector<V210LineAvx2>}, {CpuLevel::Avx512Vbmi, V210Vector<V210LineAvx512>}};

constexpr LevelRoutine<ByteLine> GreyAvgVariants[] = {{CpuLevel::Plain, RGB24ToGreyAvg8},
    {CpuLevel::Ssse3, GreyAvgVector<GreyAvgBlocksSsse3, GreyBlockSsse3>},
    {CpuLevel::Avx2, GreyAvgVector<GreyAvgBlocksAvx2, GreyBlockAvx2>}};

constexpr YuvLineRoutines YuvLinesOf(CpuLevel level)
{
    // The initialiser order must follow YuvLineRoutines: the packed routines in PackedYuvOrder
    // order (the lookups index by the enum value), then v210, 5-6-5 (green 6), x-5-5-5 (green 5)
    // and grey.
    return {{RoutineForLevel(PackedVariants<PackedYuvOrder::Yuyv>, level),
                RoutineForLevel(PackedVariants<PackedYuvOrder::Uyvy>, level),
                RoutineForLevel(PackedVariants<PackedYuvOrder::Yvyu>, level)},
        RoutineForLevel(V210Variants, level), RoutineForLevel(Rgb16Variants<6>, level),
        RoutineForLevel(Rgb16Variants<5>, level), RoutineForLevel(GreyAvgVariants, level)};
}

} // namespace

// constinit forces constant initialisation, so this object is ready before any dynamic
// initialiser, the registration below included.
constinit CpuDispatch<YuvLineRoutines> YuvLines(YuvLinesOf);

namespace {
// Initialising this otherwise unread constant is what calls RegisterCpuDispatch for YuvLines
// during static initialisation.
[[maybe_unused]] const CpuLevel YuvLinesLevel = RegisterCpuDispatch(YuvLines);
} // namespace

// Takes the requested level's set, whatever the processor; the cast depends on packedToRgb24
// following the PackedYuvOrder order.
PackedYuvLine PackedYuvToRgb24Variant(PackedYuvOrder order, CpuLevel level)
{
    return YuvLines.For(level).packedToRgb24[static_cast<size_t>(order)];
}

PackedYuvLine V210ToRgb24Variant(CpuLevel level)
{
    return YuvLines.For(level).v210ToRgb24;
}

ByteLine Rgb24ToGreyAvg8Variant(CpuLevel level)
{
    return YuvLines.For(level).rgb24ToGreyAvg8;
}

ByteLine Rgb565ToRgb24Variant(CpuLevel level)
{
    return YuvLines.For(level).rgb565ToRgb24;
}

ByteLine Rgb555ToRgb24Variant(CpuLevel level)
{
    return YuvLines.For(level).rgb555ToRgb24;
}
