/*
 * Supplies the plain routines for the sixteen table entries and the table that chooses, per entry,
 * a plain or vector routine for a CPU level. The plain routines share three loops: ConvertSamples
 * converts one sample at a time, WidenNibbles multiplies each nibble by a repeat constant, and
 * NarrowToNibbles packs shifted top bits two to a byte. Variants lists each entry's routines by
 * level with their per-step sample counts. PixelLineTableOf turns it into one level's table for
 * the process-wide PixelLineOps dispatch, and VariantPlace fetches a single exact-level routine
 * and its block size.
 */
#include "raster/PixelLineOps.h"

#include "raster/SampleMath.h"
#include "raster/internal/LineAccess.h"

namespace {

// Sample i sits at i * sizeof(Src) in the source and i * sizeof(Dst) in the destination, so each
// run advances at its own width.
template <typename Dst, typename Src, typename Convert>
void ConvertSamples(void* destination, const void* source, uint32_t count, Convert convert)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    for (size_t i = 0; i < count; ++i)
        StoreSample<Dst>(out + i * sizeof(Dst), convert(LoadSample<Src>(in + i * sizeof(Src))));
}

// 4-bit samples times `repeat` (the nibble repeated across the target width).
template <typename Dst> void WidenNibbles(void* destination, const void* source, uint32_t count, Dst repeat)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    // The repeat constant copies the nibble into every nibble of the result: nibble 0xA times 0x11
    // is 0xAA, and times 0x1111 is 0xAAAA.
    for (size_t i = 0; i < count; ++i)
        StoreSample<Dst>(out + i * sizeof(Dst), static_cast<Dst>(LoadNibble(in, i) * repeat));
}

// The top nibble of each sample (value >> topShift), two to a byte; an odd count leaves the
// low nibble of the last byte 0.
template <typename Src>
void NarrowToNibbles(void* destination, const void* source, uint32_t count, uint32_t topShift)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    // topShift is the source width minus 4, so only the top nibble is left: 0xAB >> 4 is 0xA for
    // bytes, and 0xABCD >> 12 is 0xA for 16-bit samples.
    auto top
        = [&](size_t i) { return static_cast<uint32_t>(LoadSample<Src>(in + i * sizeof(Src)) >> topShift); };
    size_t i = 0;
    // Full pairs come first; with an odd count the loop stops one short. Example: count 3 writes
    // out[0] from samples 0 and 1, then the check below writes out[1] from sample 2 with a zero
    // low nibble.
    for (; i + 1 < count; i += 2)
        out[i >> 1] = NibblePair(top(i), top(i + 1));
    if (i < count)
        out[i >> 1] = NibblePair(top(i), 0);
}

} // namespace

void Widen4To8(void* destination, const void* source, uint32_t count)
{
    // With 0x11 the full range is kept: nibble 0x0 gives 0x00 and 0xF gives 0xFF.
    WidenNibbles<uint8_t>(destination, source, count, 0x11);
}

void Widen4To16(void* destination, const void* source, uint32_t count)
{
    WidenNibbles<uint16_t>(destination, source, count, 0x1111);
}

void Widen4To32(void* destination, const void* source, uint32_t count)
{
    WidenNibbles<uint32_t>(destination, source, count, 0x11111111U);
}

void Widen4To64(void* destination, const void* source, uint32_t count)
{
    WidenNibbles<uint64_t>(destination, source, count, 0x1111111111111111ULL);
}

void Narrow8To4(void* destination, const void* source, uint32_t count)
{
    NarrowToNibbles<uint8_t>(destination, source, count, 4);
}

void Widen8To16(void* destination, const void* source, uint32_t count)
{
    // Multiplying by 0x101 puts the byte in both halves: 0xAB gives 0xABAB.
    ConvertSamples<uint16_t, uint8_t>(
        destination, source, count, [](uint8_t v) { return static_cast<uint16_t>(v * 0x101U); });
}

void Widen8To32(void* destination, const void* source, uint32_t count)
{
    ConvertSamples<uint32_t, uint8_t>(destination, source, count, [](uint8_t v) { return v * 0x01010101U; });
}

void Widen8To64(void* destination, const void* source, uint32_t count)
{
    ConvertSamples<uint64_t, uint8_t>(
        destination, source, count, [](uint8_t v) { return v * 0x0101010101010101ULL; });
}

void Narrow16To4(void* destination, const void* source, uint32_t count)
{
    NarrowToNibbles<uint16_t>(destination, source, count, 12);
}

void Narrow16To8(void* destination, const void* source, uint32_t count)
{
    ConvertSamples<uint8_t, uint16_t>(
        destination, source, count, [](uint16_t v) { return static_cast<uint8_t>(v >> 8); });
}

void Widen16To32(void* destination, const void* source, uint32_t count)
{
    // 0x1234 times 0x10001 is 0x12341234; the product fits in 32 bits because v is at most 0xFFFF.
    ConvertSamples<uint32_t, uint16_t>(destination, source, count, [](uint16_t v) { return v * 0x10001U; });
}

void Widen16To64(void* destination, const void* source, uint32_t count)
{
    ConvertSamples<uint64_t, uint16_t>(
        destination, source, count, [](uint16_t v) { return v * 0x0001000100010001ULL; });
}

void Narrow32To16(void* destination, const void* source, uint32_t count)
{
    ConvertSamples<uint16_t, uint32_t>(
        destination, source, count, [](uint32_t v) { return static_cast<uint16_t>(v >> 16); });
}

void Widen32To64(void* destination, const void* source, uint32_t count)
{
    // The ULL constant makes the product 64-bit, so v lands in both 32-bit halves.
    ConvertSamples<uint64_t, uint32_t>(
        destination, source, count, [](uint32_t v) { return v * 0x100000001ULL; });
}

void UInt32ToFloat(void* destination, const void* source, uint32_t count)
{
    ConvertSamples<float, uint32_t>(
        destination, source, count, [](uint32_t v) { return static_cast<float>(v); });
}

void FloatToInt32(void* destination, const void* source, uint32_t count)
{
    ConvertSamples<uint32_t, float>(destination, source, count, [](float v) { return TruncLow32(v); });
}

namespace {

// Each entry's variants from the lowest level up, the plain routine first, and the samples each
// converts a step.
struct EntryVariants {
    static constexpr size_t Most = 4;
    LevelRoutine<PixelLineOp> variants[Most]; // those not used are empty
    // blocks[k] belongs to variants[k]; places a row does not list are value-initialised to 0.
    uint32_t blocks[Most];
};

// Rows must stay in PixelLineEntry order, because the row index is the entry index. Example: row
// 5, Widen8To16, has blocks 1, 4, 16 and 32 for its plain, MMX, SSE2 and AVX-512 routines.
constexpr EntryVariants Variants[PixelLineEntry::Count] = {
    {{{CpuLevel::Plain, Widen4To8}, {CpuLevel::Mmx, Widen4To8Mmx}, {CpuLevel::Sse2, Widen4To8X128}},
        {1, 8, 16}},
    {{{CpuLevel::Plain, Widen4To16}, {CpuLevel::Mmx, Widen4To16Mmx}, {CpuLevel::Sse2, Widen4To16X128}},
        {1, 8, 8}},
    {{{CpuLevel::Plain, Widen4To32}, {CpuLevel::Mmx, Widen4To32Mmx}, {CpuLevel::Sse2, Widen4To32X128}},
        {1, 8, 8}},
    {{{CpuLevel::Plain, Widen4To64}, {CpuLevel::Mmx, Widen4To64Mmx}, {CpuLevel::Sse2, Widen4To64X128}},
        {1, 8, 8}},
    {{{CpuLevel::Plain, Narrow8To4}, {CpuLevel::Mmx, Narrow8To4Mmx}, {CpuLevel::Sse2, Narrow8To4X128}},
        {1, 8, 16}},
    {{{CpuLevel::Plain, Widen8To16}, {CpuLevel::Mmx, Widen8To16Mmx}, {CpuLevel::Sse2, Widen8To16X128},
         {CpuLevel::Avx512, Widen8To16Avx512}},
        {1, 4, 16, 32}},
    {{{CpuLevel::Plain, Widen8To32}, {CpuLevel::Mmx, Widen8To32Mmx}, {CpuLevel::Sse2, Widen8To32X128}},
        {1, 4, 8}},
    {{{CpuLevel::Plain, Widen8To64}, {CpuLevel::Mmx, Widen8To64Mmx}, {CpuLevel::Sse2, Widen8To64X128}},
        {1, 4, 4}},
    {{{CpuLevel::Plain, Narrow16To4}, {CpuLevel::Mmx, Narrow16To4Mmx}, {CpuLevel::Sse2, Narrow16To4X128}},
        {1, 8, 8}},
    {{{CpuLevel::Plain, Narrow16To8}, {CpuLevel::Mmx, Narrow16To8Mmx}, {CpuLevel::Sse2, Narrow16To8X128},
         {CpuLevel::Avx512, Narrow16To8Avx512}},
        {1, 8, 16, 32}},
    {{{CpuLevel::Plain, Widen16To32}, {CpuLevel::Mmx, Widen16To32Mmx}, {CpuLevel::Sse2, Widen16To32X128},
         {CpuLevel::Avx512, Widen16To32Avx512}},
        {1, 2, 8, 16}},
    {{{CpuLevel::Plain, Widen16To64}, {CpuLevel::Mmx, Widen16To64Mmx}, {CpuLevel::Sse2, Widen16To64X128}},
        {1, 2, 2}},
    {{{CpuLevel::Plain, Narrow32To16}, {CpuLevel::Mmx, Narrow32To16Mmx}, {CpuLevel::Sse2, Narrow32To16X128},
         {CpuLevel::Avx512, Narrow32To16Avx512}},
        {1, 4, 8, 16}},
    {{{CpuLevel::Plain, Widen32To64}, {CpuLevel::Mmx, Widen32To64Mmx}, {CpuLevel::Sse2, Widen32To64X128}},
        {1, 1, 2}},
    {{{CpuLevel::Plain, UInt32ToFloat}, {CpuLevel::Sse2, UInt32ToFloatSse2},
         {CpuLevel::Avx512, UInt32ToFloatAvx512}},
        {1, 4, 16}},
    {{{CpuLevel::Plain, FloatToInt32}, {CpuLevel::Sse2, FloatToInt32Sse2},
         {CpuLevel::Avx512, FloatToInt32Avx512}},
        {1, 4, 8}},
};

// Kept constexpr because the constinit PixelLineOps is given this function and must be set up
// during constant initialisation.
constexpr PixelLineTable PixelLineTableOf(CpuLevel level)
{
    PixelLineTable table {};
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry)
        table[entry] = RoutineForLevel(Variants[entry].variants, level);
    return table;
}

// The place of the entry's variant of exactly this level, or EntryVariants::Most.
size_t VariantPlace(size_t entry, CpuLevel level)
{
    // An out-of-range entry also gives Most, so the lookups below return null or 0 instead of
    // reading past Variants.
    if (entry >= PixelLineEntry::Count)
        return EntryVariants::Most;
    const EntryVariants& e = Variants[entry];
    const size_t count = LevelVariantCount(e.variants);
    size_t place = 0;
    // Only an exact level matches. Entry 14 has no MMX routine, so CpuLevel::Mmx gives Most:
    // PixelLineVariantOp returns null and PixelLineVariantBlock returns 0.
    while (place < count && e.variants[place].level != level)
        ++place;
    return place < count ? place : EntryVariants::Most;
}

} // namespace

constinit CpuDispatch<PixelLineTable> PixelLineOps(PixelLineTableOf);

PixelLineTable PixelLineTableFor(CpuFeatures features)
{
    // The features are reduced to a single level first, so any two feature sets that reach the
    // same level get the same table.
    return PixelLineOps.For(HighestCpuLevel(features));
}

CpuFeatures InitPixelLineOps()
{
    RegisterCpuDispatch(PixelLineOps);
    return ProcessorCpuFeatures();
}

PixelLineOp PixelLineVariantOp(size_t entry, CpuLevel level)
{
    const size_t place = VariantPlace(entry, level);
    return place < EntryVariants::Most ? Variants[entry].variants[place].routine : nullptr;
}

uint32_t PixelLineVariantBlock(size_t entry, CpuLevel level)
{
    const size_t place = VariantPlace(entry, level);
    // Example: entry 9 at CpuLevel::Sse2 is place 2, which gives a block of 16 samples.
    return place < EntryVariants::Most ? Variants[entry].blocks[place] : 0;
}

namespace {
// Installs the variants for this processor while the library's statics are initialised; this
// file is always linked, since it holds the table itself.
[[maybe_unused]] const CpuFeatures InstalledFeatures = InitPixelLineOps();
} // namespace
