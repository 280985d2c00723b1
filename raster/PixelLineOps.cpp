#include "raster/PixelLineOps.h"

#include "raster/SampleMath.h"
#include "raster/internal/LineAccess.h"

namespace {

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
    auto top
        = [&](size_t i) { return static_cast<uint32_t>(LoadSample<Src>(in + i * sizeof(Src)) >> topShift); };
    size_t i = 0;
    for (; i + 1 < count; i += 2)
        out[i >> 1] = NibblePair(top(i), top(i + 1));
    if (i < count)
        out[i >> 1] = NibblePair(top(i), 0);
}

} // namespace

void Widen4To8(void* destination, const void* source, uint32_t count)
{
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

struct EntryVariants {
    PixelLineOp plain;
    PixelLineOp mmx;
    PixelLineOp x128;
    PixelLineOp sse2;
    PixelLineOp avx512;
    uint32_t mmxBlock;
    uint32_t x128Block;
    uint32_t sse2Block;
    uint32_t avx512Block;
};

constexpr EntryVariants Variants[PixelLineEntry::Count] = {
    {Widen4To8, Widen4To8Mmx, Widen4To8X128, nullptr, nullptr, 8, 16, 0, 0},
    {Widen4To16, Widen4To16Mmx, Widen4To16X128, nullptr, nullptr, 8, 8, 0, 0},
    {Widen4To32, Widen4To32Mmx, Widen4To32X128, nullptr, nullptr, 8, 8, 0, 0},
    {Widen4To64, Widen4To64Mmx, Widen4To64X128, nullptr, nullptr, 8, 8, 0, 0},
    {Narrow8To4, Narrow8To4Mmx, Narrow8To4X128, nullptr, nullptr, 8, 16, 0, 0},
    {Widen8To16, Widen8To16Mmx, Widen8To16X128, nullptr, Widen8To16Avx512, 4, 16, 0, 32},
    {Widen8To32, Widen8To32Mmx, Widen8To32X128, nullptr, nullptr, 4, 8, 0, 0},
    {Widen8To64, Widen8To64Mmx, Widen8To64X128, nullptr, nullptr, 4, 4, 0, 0},
    {Narrow16To4, Narrow16To4Mmx, Narrow16To4X128, nullptr, nullptr, 8, 8, 0, 0},
    {Narrow16To8, Narrow16To8Mmx, Narrow16To8X128, nullptr, Narrow16To8Avx512, 8, 16, 0, 32},
    {Widen16To32, Widen16To32Mmx, Widen16To32X128, nullptr, Widen16To32Avx512, 2, 8, 0, 16},
    {Widen16To64, Widen16To64Mmx, Widen16To64X128, nullptr, nullptr, 2, 2, 0, 0},
    {Narrow32To16, Narrow32To16Mmx, Narrow32To16X128, nullptr, Narrow32To16Avx512, 4, 8, 0, 16},
    {Widen32To64, Widen32To64Mmx, Widen32To64X128, nullptr, nullptr, 1, 2, 0, 0},
    {UInt32ToFloat, nullptr, nullptr, UInt32ToFloatSse2, UInt32ToFloatAvx512, 0, 0, 4, 16},
    {FloatToInt32, nullptr, nullptr, FloatToInt32Sse2, FloatToInt32Avx512, 0, 0, 4, 8},
};

} // namespace

constinit std::atomic<PixelLineOp> PixelLineOps[PixelLineEntry::Count] = {
    Widen4To8,
    Widen4To16,
    Widen4To32,
    Widen4To64,
    Narrow8To4,
    Widen8To16,
    Widen8To32,
    Widen8To64,
    Narrow16To4,
    Narrow16To8,
    Widen16To32,
    Widen16To64,
    Narrow32To16,
    Widen32To64,
    UInt32ToFloat,
    FloatToInt32,
};

PixelLineTable PixelLineTableFor(CpuFeatures features)
{
    PixelLineTable table {};
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry) {
        const EntryVariants& v = Variants[entry];
        PixelLineOp op = v.plain;
        if ((features & CpuFeatureMmx) && v.mmx)
            op = v.mmx;
        if ((features & CpuFeatureSse2) && v.x128)
            op = v.x128;
        if ((features & CpuFeatureSse2) && v.sse2)
            op = v.sse2;
        if ((features & PixelLineAvx512Features) == PixelLineAvx512Features && v.avx512)
            op = v.avx512;
        table[entry] = op;
    }
    return table;
}

CpuFeatures InitPixelLineOps()
{
    const CpuFeatures features = DetectCpuFeatures();
    const PixelLineTable table = PixelLineTableFor(features);
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry)
        PixelLineOps[entry].store(table[entry], std::memory_order_release);
    return features;
}

PixelLineOp PixelLineVariantOp(size_t entry, PixelLineVariant variant)
{
    if (entry >= PixelLineEntry::Count)
        return nullptr;
    const EntryVariants& v = Variants[entry];
    switch (variant) {
    case PixelLineVariant::Plain:
        return v.plain;
    case PixelLineVariant::Mmx:
        return v.mmx;
    case PixelLineVariant::X128:
        return v.x128;
    case PixelLineVariant::Sse2:
        return v.sse2;
    case PixelLineVariant::Avx512:
        return v.avx512;
    }
    return nullptr;
}

uint32_t PixelLineVariantBlock(size_t entry, PixelLineVariant variant)
{
    if (entry >= PixelLineEntry::Count)
        return 0;
    const EntryVariants& v = Variants[entry];
    switch (variant) {
    case PixelLineVariant::Plain:
        return 1;
    case PixelLineVariant::Mmx:
        return v.mmxBlock;
    case PixelLineVariant::X128:
        return v.x128Block;
    case PixelLineVariant::Sse2:
        return v.sse2Block;
    case PixelLineVariant::Avx512:
        return v.avx512Block;
    }
    return 0;
}

namespace {
// Installs the variants for this processor while the library's statics are initialised; this
// file is always linked, since it holds the table itself.
[[maybe_unused]] const CpuFeatures InstalledFeatures = InitPixelLineOps();
} // namespace
