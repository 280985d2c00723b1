#include "raster/YuvLines.h"

#include "raster/PixelLine.h"
#include "raster/internal/YuvLineBlocks.h"

namespace {

using PackedYuvBlocks = void (*)(PackedYuvOrder, uint8_t*, const uint8_t*, uint32_t, const YuvCoefficients&);
using GreyBlocks = void (*)(uint8_t*, const uint8_t*, uint32_t);
using V210BlocksRoutine = void (*)(uint8_t*, const uint8_t*, uint32_t, const YuvCoefficients&);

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
    const uint32_t blocks = count / Block;
    const uint32_t done = blocks * Block;
    Blocks(Order, static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), blocks,
        CoefficientsOf(matrix));
    PlainPacked(Order)(static_cast<uint8_t*>(destination) + 3 * done,
        static_cast<const uint8_t*>(source) + 2 * done, count - done, matrix);
}

// Whole v210 groups by the vector routine, those left one a step by the SSSE3 routine (which every
// processor with AVX2 runs), the pixels left over by the plain one.
template <V210BlocksRoutine Blocks, uint32_t Lanes>
void V210Vector(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    const YuvCoefficients c = CoefficientsOf(matrix);
    const uint32_t blocks = count / (V210BlockPixels * Lanes);
    Blocks(out, in, blocks, c);
    const uint32_t groups = blocks * Lanes;
    const uint32_t lastGroups = count / V210BlockPixels - groups;
    V210BlocksSsse3(out + 3 * V210BlockPixels * groups, in + V210BlockBytes * groups, lastGroups, c);
    const uint32_t done = (groups + lastGroups) * V210BlockPixels;
    V210ToRGB24(out + 3 * done, in + done / V210BlockPixels * V210BlockBytes, count - done, matrix);
}

template <GreyBlocks Blocks, uint32_t Block>
void GreyAvgVector(void* destination, const void* source, uint32_t count)
{
    const uint32_t blocks = count / Block;
    const uint32_t done = blocks * Block;
    Blocks(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), blocks);
    RGB24ToGreyAvg8(static_cast<uint8_t*>(destination) + done, static_cast<const uint8_t*>(source) + 3 * done,
        count - done);
}

template <PackedYuvOrder Order> PackedYuvLine PackedVariant(LineVariant variant)
{
    switch (variant) {
    case LineVariant::Ssse3:
        return PackedYuvVector<Order, PackedYuvBlocksSsse3, YuvBlockSsse3>;
    case LineVariant::Avx2:
    case LineVariant::Avx512:
        return PackedYuvVector<Order, PackedYuvBlocksAvx2, YuvBlockAvx2>;
    case LineVariant::Plain:
        break;
    }
    return PlainPacked(Order);
}

} // namespace

PackedYuvLine PackedYuvToRgb24Variant(PackedYuvOrder order, LineVariant variant)
{
    switch (order) {
    case PackedYuvOrder::Uyvy:
        return PackedVariant<PackedYuvOrder::Uyvy>(variant);
    case PackedYuvOrder::Yvyu:
        return PackedVariant<PackedYuvOrder::Yvyu>(variant);
    case PackedYuvOrder::Yuyv:
        break;
    }
    return PackedVariant<PackedYuvOrder::Yuyv>(variant);
}

PackedYuvLine V210ToRgb24Variant(LineVariant variant)
{
    switch (variant) {
    case LineVariant::Ssse3:
        return V210Vector<V210BlocksSsse3, 1>;
    case LineVariant::Avx2:
        return V210Vector<V210BlocksAvx2, 2>;
    case LineVariant::Avx512:
        return V210Vector<V210BlocksAvx512, 4>;
    case LineVariant::Plain:
        break;
    }
    return V210ToRGB24;
}

ByteLine Rgb24ToGreyAvg8Variant(LineVariant variant)
{
    switch (variant) {
    case LineVariant::Ssse3:
        return GreyAvgVector<GreyAvgBlocksSsse3, GreyBlockSsse3>;
    case LineVariant::Avx2:
    case LineVariant::Avx512:
        return GreyAvgVector<GreyAvgBlocksAvx2, GreyBlockAvx2>;
    case LineVariant::Plain:
        break;
    }
    return RGB24ToGreyAvg8;
}

LineVariant BestLineVariant(CpuFeatures features)
{
    constexpr CpuFeatures avx512
        = CpuFeatureAvx2 | CpuFeatureAvx512F | CpuFeatureAvx512Bw | CpuFeatureAvx512Vbmi;
    if ((features & avx512) == avx512)
        return LineVariant::Avx512;
    if (features & CpuFeatureAvx2)
        return LineVariant::Avx2;
    if (features & CpuFeatureSsse3)
        return LineVariant::Ssse3;
    return LineVariant::Plain;
}

LineVariant ProcessorLineVariant()
{
    static const LineVariant variant = BestLineVariant(DetectCpuFeatures());
    return variant;
}
