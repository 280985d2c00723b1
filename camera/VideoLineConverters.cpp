#include "camera/VideoLineConverters.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include <libyuv.h>

#include "camera/MediaSubtypes.h"
#include "camera/internal/VideoLineKernels.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "raster/YuvLines.h"

namespace {

// How libyuv reads U and V with a matrix's constants: as named (its "ARGB" routines then write
// B, G, R, A), or swapped (its "RGB24" routines then write R, G, B).
enum class ChromaRead { AsNamed, Swapped };

const libyuv::YuvConstants& ConstantsOf(YuvMatrix matrix, ChromaRead read)
{
    const bool swapped = read == ChromaRead::Swapped;
    switch (matrix) {
    case YuvMatrix::Bt601Full:
        return swapped ? libyuv::kYvuJPEGConstants : libyuv::kYuvJPEGConstants;
    case YuvMatrix::Bt709Limited:
        return swapped ? libyuv::kYvuH709Constants : libyuv::kYuvH709Constants;
    case YuvMatrix::Bt601Limited:
        break;
    }
    return swapped ? libyuv::kYvuI601Constants : libyuv::kYuvI601Constants;
}

// Lines that go through scratch lines on the stack are converted this many pixels at a time: a
// 1080p line in one pass.
constexpr uint32_t ScratchPixels = 3072;

// Calls pass(first, count) over the line in pieces of at most ScratchPixels.
template <class Pass> void InPieces(uint32_t count, Pass pass)
{
    for (uint32_t first = 0; first < count; first += ScratchPixels)
        pass(first, std::min(count - first, ScratchPixels));
}

// A libyuv conversion of one row into B, G, R, A bytes.
using ToArgb = int (*)(const uint8_t* source, int, uint8_t* argb, int, int width, int height);
// libyuv's 16-bit-sample rows, read from the bytes of a camera line.
template <int (*Convert)(const uint16_t*, int, uint8_t*, int, int, int)>
int FromSamples16(const uint8_t* source, int, uint8_t* argb, int, int width, int height)
{
    return Convert(reinterpret_cast<const uint16_t*>(source), 0, argb, 0, width, height);
}
// The last step of a line through B, G, R, A bytes.
using FromArgb = void (*)(const uint8_t* argb, uint8_t* out, uint32_t pixels);

// Pixels of SourceBytes bytes turned into B, G, R, A bytes (by libyuv) or 3-byte pixels a piece at a
// time, each piece then finished into DestinationBytes bytes a pixel.
template <ToArgb Widen, size_t SourceBytes, FromArgb Finish, size_t DestinationBytes>
void ThroughScratch(void* destination, const void* source, uint32_t count)
{
    alignas(16) uint8_t argb[4 * ScratchPixels];
    InPieces(count, [&](uint32_t first, uint32_t pixels) {
        Widen(static_cast<const uint8_t*>(source) + SourceBytes * first, 0, argb, 0, static_cast<int>(pixels),
            1);
        Finish(argb, static_cast<uint8_t*>(destination) + DestinationBytes * first, pixels);
    });
}

void ArgbToRgb24(const uint8_t* argb, uint8_t* out, uint32_t pixels)
{
    libyuv::ARGBToRAW(argb, 0, out, 0, static_cast<int>(pixels), 1);
}
void ArgbToGreyAvg8(const uint8_t* argb, uint8_t* out, uint32_t pixels)
{
    VideoPixel::Bgra32ToGreyAvg8Line(out, argb, pixels);
}
void RawToRgb24(const uint8_t* raw, uint8_t* out, uint32_t pixels)
{
    libyuv::RAWToRGB24(raw, 0, out, 0, static_cast<int>(pixels), 1);
}
void ScratchRgb24ToGreyAvg8(const uint8_t* rgb, uint8_t* out, uint32_t pixels)
{
    VideoPixel::Rgb24ToGreyAvg8(out, rgb, pixels);
}
// Three 16-bit samples a pixel to their high bytes, in the shape of a ToArgb.
int Narrow48(const uint8_t* source, int, uint8_t* rgb, int, int width, int)
{
    VideoPixel::Narrow48To24(rgb, source, static_cast<uint32_t>(width));
    return 0;
}

using VideoPixel::LineKernel;

// Where pixel x's source starts in lines of 32-bit words, of 16-bit pixels and of v210 groups.
constexpr size_t Words32At(uint32_t x)
{
    return 4 * size_t {x};
}
constexpr size_t Pixels16At(uint32_t x)
{
    return 2 * size_t {x};
}
constexpr size_t V210GroupAt(uint32_t x)
{
    return size_t {x} / V210GroupPixels * V210GroupBytes;
}
using SourceAt = size_t (*)(uint32_t x);

uint32_t NoKernel(uint8_t*, const uint8_t*, uint32_t)
{
    return 0;
}

// The first kernel, then the next one on the pixels it left; returns the pixels the two converted.
// Each writes OutBytes bytes a pixel.
template <LineKernel First, LineKernel Next, size_t OutBytes, SourceAt At>
uint32_t Chained(uint8_t* out, const uint8_t* in, uint32_t count)
{
    const uint32_t done = First(out, in, count);
    return done + Next(out + OutBytes * done, in + At(done), count - done);
}

// A kernel built for SSE2 and AVX2: none below SSE2, the SSE2 one, and from AVX2 on both in turn.
template <LineKernel Sse2, LineKernel Avx2, size_t OutBytes, SourceAt At>
constexpr LevelRoutine<LineKernel> KernelVariants[] = {
    {CpuLevel::Plain, NoKernel}, {CpuLevel::Sse2, Sse2}, {CpuLevel::Avx2, Chained<Avx2, Sse2, OutBytes, At>}};

constexpr LineKernel V210LumaAvx2Sse2 = Chained<V210LumaAvx2, V210LumaSse2, 1, V210GroupAt>;
constexpr LevelRoutine<LineKernel> V210LumaVariants[]
    = {{CpuLevel::Plain, NoKernel}, {CpuLevel::Sse2, V210LumaSse2}, {CpuLevel::Avx2, V210LumaAvx2Sse2},
        {CpuLevel::Avx512Vbmi, Chained<V210LumaAvx512, V210LumaAvx2Sse2, 1, V210GroupAt>}};

// 32-bit words of 10-bit channels by the kernel, to R, G, B (OutBytes 3) or their average (1);
// the last pixels as the family reads them.
template <class Family, size_t OutBytes>
void TenBitLine(LineKernel kernel, void* destination, const void* source, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    for (uint32_t x = kernel(out, in, count); x < count; ++x) {
        const PixelRgb8 pixel = Family::Rgb(in, x);
        if constexpr (OutBytes == 3) {
            out[3 * x] = pixel.r;
            out[3 * x + 1] = pixel.g;
            out[3 * x + 2] = pixel.b;
        } else {
            out[x] = static_cast<uint8_t>((pixel.r + pixel.g + pixel.b) / 3);
        }
    }
}

// 16-bit pixels to the average of their widened channels; the last pixels through libyuv.
template <ToArgb Widen>
void Rgb16ToGreyAvg8(LineKernel kernel, void* destination, const void* source, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    const uint32_t done = kernel(out, in, count);
    if (done < count)
        ThroughScratch<Widen, 2, ArgbToGreyAvg8, 1>(out + done, in + Pixels16At(done), count - done);
}

} // namespace

// libyuv converts one row at a time (a height of 1, so the strides are never used).
void VideoPixel::SwapRB24Line(void* destination, const void* source, uint32_t count)
{
    libyuv::RAWToRGB24(static_cast<const uint8_t*>(source), 0, static_cast<uint8_t*>(destination), 0,
        static_cast<int>(count), 1);
}
void VideoPixel::Bgra32ToRgb24Line(void* destination, const void* source, uint32_t count)
{
    libyuv::ARGBToRAW(static_cast<const uint8_t*>(source), 0, static_cast<uint8_t*>(destination), 0,
        static_cast<int>(count), 1);
}
void VideoPixel::YuyvLumaLine(void* destination, const void* source, uint32_t count)
{
    libyuv::YUY2ToY(static_cast<const uint8_t*>(source), 0, static_cast<uint8_t*>(destination), 0,
        static_cast<int>(count), 1);
}
void VideoPixel::UyvyLumaLine(void* destination, const void* source, uint32_t count)
{
    libyuv::UYVYToY(static_cast<const uint8_t*>(source), 0, static_cast<uint8_t*>(destination), 0,
        static_cast<int>(count), 1);
}
void VideoPixel::Rgb565ToRgb24Line(void* destination, const void* source, uint32_t count)
{
    YuvLines->rgb565ToRgb24(destination, source, count);
}
void VideoPixel::Rgb555ToRgb24Line(void* destination, const void* source, uint32_t count)
{
    YuvLines->rgb555ToRgb24(destination, source, count);
}
void VideoPixel::Rgb565ToGreyAvg8Line(void* destination, const void* source, uint32_t count)
{
    Rgb16ToGreyAvg8<libyuv::RGB565ToARGB>(Kernels->rgb565Grey, destination, source, count);
}
void VideoPixel::Rgb555ToGreyAvg8Line(void* destination, const void* source, uint32_t count)
{
    Rgb16ToGreyAvg8<libyuv::ARGB1555ToARGB>(Kernels->rgb555Grey, destination, source, count);
}
// libyuv's AB64 is 16-bit R, G, B, A and its AR64 16-bit B, G, R, A.
void VideoPixel::A16R16G16B16ToRgb24Line(void* destination, const void* source, uint32_t count)
{
    ThroughScratch<FromSamples16<libyuv::AB64ToARGB>, 8, ArgbToRgb24, 3>(destination, source, count);
}
void VideoPixel::A16B16G16R16ToRgb24Line(void* destination, const void* source, uint32_t count)
{
    ThroughScratch<FromSamples16<libyuv::AR64ToARGB>, 8, ArgbToRgb24, 3>(destination, source, count);
}
void VideoPixel::Rgba64ToGreyAvg8Line(void* destination, const void* source, uint32_t count)
{
    ThroughScratch<FromSamples16<libyuv::AB64ToARGB>, 8, ArgbToGreyAvg8, 1>(destination, source, count);
}
void VideoPixel::Bgra32ToGreyAvg8Line(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    const uint32_t done = Kernels->bgra32Grey(out, in, count);
    RGB32ToGreyAvg8(out + done, in + Words32At(done), count - done);
}

VideoPixel::PaletteTables::PaletteTables(const uint8_t* palette)
{
    for (size_t index = 0; index < Colours.size(); ++index) {
        const uint8_t* entry = palette + 3 * index;
        Colours[index] = entry[0] | uint32_t {entry[1]} << 8 | uint32_t {entry[2]} << 16;
        for (size_t channel = 0; channel < 3; ++channel)
            Planes[Colours.size() * channel + index] = entry[channel];
        Greys[index] = static_cast<uint8_t>((entry[0] + entry[1] + entry[2]) / 3);
    }
}

namespace {

using VideoPixel::PaletteTables;

// Eight indexes read at once; each pixel's 4-byte entry stored three bytes on from the last, its
// fourth byte overwritten by the next pixel's; the line's last pixel stores three.
void IndexedRgb24Plain(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables)
{
    constexpr uint32_t block = 8;
    const uint32_t* colours = tables.Colours.data();
    uint32_t x = 0;
    for (; x + block < count; x += block) {
        uint64_t indexes = 0;
        std::memcpy(&indexes, in + x, sizeof indexes);
        uint8_t* pixels = out + 3 * size_t {x};
        for (uint32_t k = 0; k < block; ++k, indexes >>= 8)
            std::memcpy(pixels + 3 * k, &colours[indexes & 0xFF], sizeof(uint32_t));
    }
    for (; x + 1 < count; ++x)
        std::memcpy(out + 3 * size_t {x}, &colours[in[x]], sizeof(uint32_t));
    if (x < count)
        std::memcpy(out + 3 * size_t {x}, &colours[in[x]], 3);
}

void IndexedGreyPlain(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables)
{
    constexpr uint32_t block = 8;
    const uint8_t* greys = tables.Greys.data();
    uint32_t x = 0;
    for (; x + block <= count; x += block) {
        uint64_t word = 0;
        for (uint32_t k = 0; k < block; ++k)
            word |= uint64_t {greys[in[x + k]]} << (8 * k);
        std::memcpy(out + x, &word, sizeof word);
    }
    for (; x < count; ++x)
        out[x] = greys[in[x]];
}

using IndexedKernel
    = uint32_t (*)(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables);

// Whole blocks by the kernel, the pixels left by the plain routine.
template <IndexedKernel Kernel, VideoPixel::IndexedLine Plain, size_t OutBytes>
void IndexedVector(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables)
{
    const uint32_t done = Kernel(out, in, count, tables);
    Plain(out + OutBytes * done, in + done, count - done, tables);
}

uint32_t Rgb24Avx2(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables)
{
    return IndexedRgb24Avx2(out, in, count, tables.Colours.data());
}
uint32_t Rgb24Avx512(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables)
{
    return IndexedRgb24Avx512(out, in, count, tables.Planes.data());
}
uint32_t GreyAvx2(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables)
{
    return IndexedBytesAvx2(out, in, count, tables.Greys.data());
}
uint32_t GreyAvx512(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables)
{
    return IndexedBytesAvx512(out, in, count, tables.Greys.data());
}

constexpr LevelRoutine<VideoPixel::IndexedLine> IndexedRgb24Variants[]
    = {{CpuLevel::Plain, IndexedRgb24Plain}, {CpuLevel::Avx2, IndexedVector<Rgb24Avx2, IndexedRgb24Plain, 3>},
        {CpuLevel::Avx512Vbmi, IndexedVector<Rgb24Avx512, IndexedRgb24Plain, 3>}};

constexpr LevelRoutine<VideoPixel::IndexedLine> IndexedGreyVariants[]
    = {{CpuLevel::Plain, IndexedGreyPlain}, {CpuLevel::Avx2, IndexedVector<GreyAvx2, IndexedGreyPlain, 1>},
        {CpuLevel::Avx512Vbmi, IndexedVector<GreyAvx512, IndexedGreyPlain, 1>}};

constexpr VideoPixel::KernelRoutines KernelsOf(CpuLevel level)
{
    return {RoutineForLevel(KernelVariants<AyuvLumaSse2, AyuvLumaAvx2, 1, Words32At>, level),
        RoutineForLevel(KernelVariants<Bgra32GreySse2, Bgra32GreyAvx2, 1, Words32At>, level),
        RoutineForLevel(KernelVariants<Rgb565GreySse2, Rgb565GreyAvx2, 1, Pixels16At>, level),
        RoutineForLevel(KernelVariants<Rgb555GreySse2, Rgb555GreyAvx2, 1, Pixels16At>, level),
        RoutineForLevel(V210LumaVariants, level),
        RoutineForLevel(KernelVariants<R210ToRgb24Sse2, R210ToRgb24Avx2, 3, Words32At>, level),
        RoutineForLevel(KernelVariants<R210GreySse2, R210GreyAvx2, 1, Words32At>, level),
        RoutineForLevel(KernelVariants<A2R10G10B10ToRgb24Sse2, A2R10G10B10ToRgb24Avx2, 3, Words32At>, level),
        RoutineForLevel(KernelVariants<A2R10G10B10GreySse2, A2R10G10B10GreyAvx2, 1, Words32At>, level),
        RoutineForLevel(KernelVariants<A2B10G10R10ToRgb24Sse2, A2B10G10R10ToRgb24Avx2, 3, Words32At>, level),
        RoutineForLevel(IndexedRgb24Variants, level), RoutineForLevel(IndexedGreyVariants, level)};
}

} // namespace

constinit CpuDispatch<VideoPixel::KernelRoutines> VideoPixel::Kernels(KernelsOf);

namespace {
[[maybe_unused]] const CpuLevel KernelsLevel = RegisterCpuDispatch(VideoPixel::Kernels);
} // namespace

VideoPixel::IndexedLine VideoPixel::IndexedRgb24Variant(CpuLevel level)
{
    return Kernels.For(level).indexedRgb24;
}

VideoPixel::IndexedLine VideoPixel::IndexedGreyVariant(CpuLevel level)
{
    return Kernels.For(level).indexedGrey;
}

void VideoPixel::IndexedRgb24Line(
    uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables)
{
    Kernels->indexedRgb24(out, in, count, tables);
}

void VideoPixel::IndexedGreyLine(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables)
{
    Kernels->indexedGrey(out, in, count, tables);
}

void VideoPixel::R210ToRgb24Line(void* destination, const void* source, uint32_t count)
{
    TenBitLine<R210Family, 3>(Kernels->r210ToRgb24, destination, source, count);
}
void VideoPixel::A2R10G10B10ToRgb24Line(void* destination, const void* source, uint32_t count)
{
    TenBitLine<A2R10G10B10Family, 3>(Kernels->a2r10g10b10ToRgb24, destination, source, count);
}
void VideoPixel::A2B10G10R10ToRgb24Line(void* destination, const void* source, uint32_t count)
{
    TenBitLine<A2B10G10R10Family, 3>(Kernels->a2b10g10r10ToRgb24, destination, source, count);
}
void VideoPixel::R210ToGreyAvg8Line(void* destination, const void* source, uint32_t count)
{
    TenBitLine<R210Family, 1>(Kernels->r210Grey, destination, source, count);
}
void VideoPixel::A2R10G10B10ToGreyAvg8Line(void* destination, const void* source, uint32_t count)
{
    TenBitLine<A2R10G10B10Family, 1>(Kernels->a2r10g10b10Grey, destination, source, count);
}

void VideoPixel::Narrow48To24SwapRBLine(void* destination, const void* source, uint32_t count)
{
    ThroughScratch<Narrow48, 6, RawToRgb24, 3>(destination, source, count);
}
void VideoPixel::Rgb48ToGreyAvg8Line(void* destination, const void* source, uint32_t count)
{
    ThroughScratch<Narrow48, 6, ScratchRgb24ToGreyAvg8, 1>(destination, source, count);
}

void VideoPixel::AyuvToRgb24(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    alignas(16) uint8_t y[ScratchPixels];
    alignas(16) uint8_t u[ScratchPixels];
    alignas(16) uint8_t v[ScratchPixels];
    InPieces(count, [&](uint32_t first, uint32_t pixels) {
        const int width = static_cast<int>(pixels);
        // libyuv's B, G, R, A bytes are V, U, Y, A here.
        libyuv::SplitARGBPlane(static_cast<const uint8_t*>(source) + 4 * size_t {first}, 0, y, 0, u, 0, v, 0,
            nullptr, 0, width, 1);
        libyuv::I444ToRGB24Matrix(y, 0, v, 0, u, 0, static_cast<uint8_t*>(destination) + 3 * size_t {first},
            0, &ConstantsOf(matrix, ChromaRead::Swapped), width, 1);
    });
}

void VideoPixel::AyuvLumaLine(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    for (uint32_t x = Kernels->ayuvLuma(out, in, count); x < count; ++x)
        out[x] = in[Words32At(x) + 2];
}

void VideoPixel::V210ToRgb24Line(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    YuvLines->v210ToRgb24(destination, source, count, matrix);
}

void VideoPixel::V210LumaLine(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    const uint32_t done = Kernels->v210Luma(out, in, count);
    V210ToGrey8(out + done, in + V210GroupAt(done), count - done);
}

namespace {

using ConverterFactory = std::unique_ptr<AConvertVideoLine> (*)(uint8_t threshold, const uint8_t* palette);

template <class Converter> std::unique_ptr<AConvertVideoLine> Make(uint8_t threshold, const uint8_t* palette)
{
    if constexpr (std::is_constructible_v<Converter, const uint8_t*, uint8_t>)
        return std::make_unique<Converter>(palette, threshold);
    else if constexpr (std::is_constructible_v<Converter, const uint8_t*>)
        return std::make_unique<Converter>(palette);
    else if constexpr (std::is_constructible_v<Converter, uint8_t>)
        return std::make_unique<Converter>(threshold);
    else
        return std::make_unique<Converter>();
}

// The modes that have converters, in the order of a row's factories.
constexpr ConvertMode convertModes[]
    = {ConvertColour, ConvertGrey24, ConvertThreshold24, ConvertGrey8, ConvertThreshold8};
constexpr size_t ModeCount = std::size(convertModes);
using ModeFactories = std::array<ConverterFactory, ModeCount>;

constexpr int AnyBits = -1;
constexpr VideoFormatCode AnyCode = -1;

struct ConverterChoice {
    int bitsPerPixel; // AnyBits matches every depth
    VideoFormatCode code; // AnyCode matches every code
    bool needsPalette; // matches only a frame with a palette
    ModeFactories factories; // null: no converter for that mode
};

template <class C00, class C01, class C02, class C11, class C12> constexpr ModeFactories Family()
{
    return {Make<C00>, Make<C01>, Make<C02>, Make<C11>, Make<C12>};
}
constexpr ModeFactories noConverter {};
// The luma plane of a planar frame read as 8-bit grey; colour goes the planar way.
constexpr ModeFactories planarLuma {nullptr, Make<ConvertVideoLine_00_Gray8>, Make<ConvertVideoLine_02_Gray8>,
    Make<ConvertVideoLine_11_Gray8>, Make<ConvertVideoLine_12_Gray8>};
constexpr ModeFactories gray8 = Family<ConvertVideoLine_00_Gray8, ConvertVideoLine_00_Gray8,
    ConvertVideoLine_02_Gray8, ConvertVideoLine_11_Gray8, ConvertVideoLine_12_Gray8>();

// First match wins: by bits per pixel, then format code.
const ConverterChoice converterChoices[] = {
    {8, VideoFormatRgb8, true,
        Family<ConvertVideoLine_00_RGB8, ConvertVideoLine_01_RGB8, ConvertVideoLine_02_RGB8,
            ConvertVideoLine_11_RGB8, ConvertVideoLine_12_RGB8>()},
    {8, VideoFormatPlanar420, false, planarLuma},
    {8, VideoFormatNv12, false, planarLuma},
    {8, AnyCode, false, gray8},
    {12, VideoFormatPlanar420, false, planarLuma},
    {12, VideoFormatNv12, false, planarLuma},
    {12, AnyCode, false, noConverter},
    {16, VideoFormatRgb565, false,
        Family<ConvertVideoLine_00_RGB565, ConvertVideoLine_01_RGB565, ConvertVideoLine_02_RGB565,
            ConvertVideoLine_11_RGB565, ConvertVideoLine_12_RGB565>()},
    {16, VideoFormatRgb555, false,
        Family<ConvertVideoLine_00_RGB555, ConvertVideoLine_01_RGB555, ConvertVideoLine_02_RGB555,
            ConvertVideoLine_11_RGB555, ConvertVideoLine_12_RGB555>()},
    {16, VideoFormatUyvy, false,
        Family<ConvertVideoLine_00_UYVY, ConvertVideoLine_01_UYVY, ConvertVideoLine_02_UYVY,
            ConvertVideoLine_11_UYVY, ConvertVideoLine_12_UYVY>()},
    {16, VideoFormatYvyu, false,
        Family<ConvertVideoLine_00_YVYU, ConvertVideoLine_01_YxYx, ConvertVideoLine_02_YxYx,
            ConvertVideoLine_11_YxYx, ConvertVideoLine_12_YxYx>()},
    {16, VideoFormatYuyv, false,
        Family<ConvertVideoLine_00_YUYV, ConvertVideoLine_01_YxYx, ConvertVideoLine_02_YxYx,
            ConvertVideoLine_11_YxYx, ConvertVideoLine_12_YxYx>()},
    {16, VideoFormatPlanar422, false, planarLuma},
    {16, AnyCode, false, noConverter},
    {24, AnyCode, false,
        Family<ConvertVideoLine_00_RGB, ConvertVideoLine_01_RGB, ConvertVideoLine_02_RGB,
            ConvertVideoLine_11_RGB, ConvertVideoLine_12_RGB>()},
    {32, VideoFormatR210, false,
        Family<ConvertVideoLine_00_R210, ConvertVideoLine_01_R210, ConvertVideoLine_02_R210,
            ConvertVideoLine_11_R210, ConvertVideoLine_12_R210>()},
    {32, VideoFormatAyuv, false,
        Family<ConvertVideoLine_00_AYUV, ConvertVideoLine_01_AYUV, ConvertVideoLine_02_AYUV,
            ConvertVideoLine_11_AYUV, ConvertVideoLine_12_AYUV>()},
    {32, VideoFormatA2B10G10R10, false,
        Family<ConvertVideoLine_00_vfA2B10G10R10, ConvertVideoLine_01_vfA2x10G10x10,
            ConvertVideoLine_02_vfA2x10G10x10, ConvertVideoLine_11_vfA2x10G10x10,
            ConvertVideoLine_12_vfA2x10G10x10>()},
    {32, VideoFormatA2R10G10B10, false,
        Family<ConvertVideoLine_00_vfA2R10G10B10, ConvertVideoLine_01_vfA2x10G10x10,
            ConvertVideoLine_02_vfA2x10G10x10, ConvertVideoLine_11_vfA2x10G10x10,
            ConvertVideoLine_12_vfA2x10G10x10>()},
    {32, AnyCode, false,
        Family<ConvertVideoLine_00_ARGB, ConvertVideoLine_01_ARGB, ConvertVideoLine_02_ARGB,
            ConvertVideoLine_11_ARGB, ConvertVideoLine_12_ARGB>()},
    {48, VideoFormatBr16, false,
        Family<ConvertVideoLine_00_R16G16B16, ConvertVideoLine_01_x16G16x16, ConvertVideoLine_02_x16G16x16,
            ConvertVideoLine_11_x16G16x16, ConvertVideoLine_12_x16G16x16>()},
    {48, VideoFormatRb16, false,
        Family<ConvertVideoLine_00_B16G16R16, ConvertVideoLine_01_x16G16x16, ConvertVideoLine_02_x16G16x16,
            ConvertVideoLine_11_x16G16x16, ConvertVideoLine_12_x16G16x16>()},
    {48, AnyCode, false, noConverter},
    {64, VideoFormatAb16, false,
        Family<ConvertVideoLine_00_A16R16G16B16, ConvertVideoLine_01_A16x16G16x16,
            ConvertVideoLine_02_A16x16G16x16, ConvertVideoLine_11_A16x16G16x16,
            ConvertVideoLine_12_A16x16G16x16>()},
    {64, VideoFormatAr16, false,
        Family<ConvertVideoLine_00_A16B16G16R16, ConvertVideoLine_01_A16x16G16x16,
            ConvertVideoLine_02_A16x16G16x16, ConvertVideoLine_11_A16x16G16x16,
            ConvertVideoLine_12_A16x16G16x16>()},
    {64, AnyCode, false, noConverter},
    {AnyBits, VideoFormatV210, false,
        Family<ConvertVideoLine_00_V210, ConvertVideoLine_01_V210, ConvertVideoLine_02_V210,
            ConvertVideoLine_11_V210, ConvertVideoLine_12_V210>()},
};

// Planar frames without a converter in colour mode: where each row's luma and chroma lie.
struct PlanarLayout {
    enum class Kind { None, Nv12, Planar420, Planar422 } kind = Kind::None;
    size_t lumaBytes = 0; // S = w x h
};

PlanarLayout PlanarLayoutFor(VideoFormatCode code, size_t width, size_t height)
{
    using Kind = PlanarLayout::Kind;
    const Kind kind = code == VideoFormatNv12 ? Kind::Nv12
        : code == VideoFormatPlanar420        ? Kind::Planar420
        : code == VideoFormatPlanar422        ? Kind::Planar422
                                              : Kind::None;
    return {kind, width * height};
}

// Bytes a planar conversion reads: up to the end of the last chroma line it uses.
size_t PlanarBytesRead(const PlanarLayout& layout, size_t width, size_t height)
{
    const size_t s = layout.lumaBytes;
    const size_t chromaRows = (height + 1) / 2;
    switch (layout.kind) {
    case PlanarLayout::Kind::Nv12:
        return s + chromaRows * width;
    case PlanarLayout::Kind::Planar420:
        return s + s / 4 + chromaRows * (width / 2);
    case PlanarLayout::Kind::Planar422:
        return s + s / 2 + height * (width / 2);
    case PlanarLayout::Kind::None:
        break;
    }
    return 0;
}

// One row of a planar frame. Pixel pairs share their chroma; the last pixel of an odd width
// is left as it was.
void ConvertPlanarRow(uint8_t* row, const VideoFrameSource& frame, const PlanarLayout& layout, size_t width,
    size_t height, size_t y)
{
    const uint8_t* base = frame.Data;
    const size_t s = layout.lumaBytes;
    const int pairs = static_cast<int>(width & ~size_t {1});
    const uint8_t* luma = base + y * width;
    const libyuv::YuvConstants& constants = ConstantsOf(frame.Matrix, ChromaRead::Swapped);
    if (layout.kind == PlanarLayout::Kind::Nv12) {
        // U, V pairs read as the V, U pairs of NV21 with the swapped constants.
        libyuv::NV21ToRGB24Matrix(luma, 0, base + (height + y / 2) * width, 0, row, 0, &constants, pairs, 1);
    } else {
        const bool halfHeight = layout.kind == PlanarLayout::Kind::Planar420;
        const size_t chromaLine = (halfHeight ? y / 2 : y) * (width / 2);
        const uint8_t* first = base + s + chromaLine;
        const uint8_t* second = base + (halfHeight ? s + s / 4 : s + s / 2) + chromaLine;
        const bool vFirst = halfHeight && frame.PlanarChroma == ChromaOrder::VFirst;
        libyuv::I422ToRGB24Matrix(
            luma, 0, vFirst ? first : second, 0, vFirst ? second : first, 0, row, 0, &constants, pairs, 1);
    }
}

size_t ModeIndex(ConvertMode mode)
{
    return static_cast<size_t>(
        std::find(std::begin(convertModes), std::end(convertModes), mode) - std::begin(convertModes));
}

bool HasSize(const Raster2DAbstract& raster, size_t width, size_t height)
{
    return raster.RowData && raster.Size == width && raster.Rows == height;
}

int SaturatedInt(int64_t value)
{
    return static_cast<int>(std::min<int64_t>(value, INT_MAX));
}

// libyuv's flags of the instruction sets above a level.
int LibyuvFlagsLeftOut(CpuLevel level)
{
    int leftOut = 0;
    if (level < CpuLevel::Avx512Vbmi)
        leftOut |= libyuv::kCpuHasAVX512VBMI | libyuv::kCpuHasAVX512VBMI2;
    if (level < CpuLevel::Avx512)
        leftOut |= libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL | libyuv::kCpuHasAVX512VNNI
            | libyuv::kCpuHasAVX512VBITALG | libyuv::kCpuHasAVX512VPOPCNTDQ;
    if (level < CpuLevel::Avx2)
        leftOut |= libyuv::kCpuHasSSE41 | libyuv::kCpuHasSSE42 | libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2
            | libyuv::kCpuHasFMA3 | libyuv::kCpuHasF16C;
    if (level < CpuLevel::Ssse3)
        leftOut |= libyuv::kCpuHasSSSE3;
    if (level < CpuLevel::Sse2)
        leftOut |= libyuv::kCpuHasSSE2;
    return leftOut;
}

// libyuv's own choice of routines, limited to the instruction sets of the level ours are chosen by,
// so that both sides of the program run the same ones. libyuv keeps its flags in an atomic.
class LibyuvLimit final : public CpuDispatchTable {
    void Choose(CpuLevel level) override { libyuv::MaskCpuFlags(~LibyuvFlagsLeftOut(level)); }
};

constinit LibyuvLimit LibyuvFlags;
[[maybe_unused]] const CpuLevel LibyuvLevel = RegisterCpuDispatch(LibyuvFlags);

} // namespace

std::unique_ptr<AConvertVideoLine> MakeVideoLineConverter(int bitsPerPixel, int formatCode, ConvertMode mode,
    uint8_t threshold, const uint8_t* framePalette, YuvMatrix matrix)
{
    const size_t modeIndex = ModeIndex(mode);
    if (modeIndex == ModeCount)
        return nullptr;
    for (const ConverterChoice& choice : converterChoices) {
        if ((choice.bitsPerPixel != AnyBits && choice.bitsPerPixel != bitsPerPixel)
            || (choice.code != AnyCode && choice.code != formatCode)
            || (choice.needsPalette && !framePalette))
            continue;
        const ConverterFactory factory = choice.factories[modeIndex];
        if (!factory)
            return nullptr;
        try {
            std::unique_ptr<AConvertVideoLine> converter = factory(threshold, framePalette);
            converter->Matrix = matrix;
            return converter;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return nullptr;
}

bool ConvertVideoFrame(Raster2DAbstract* destination, ConvertMode mode, bool flipVertical, bool mirror,
    const VideoFrameSource& frame, uint8_t threshold, ConvertedFrameSize& size)
{
    if (!destination || !frame.Data)
        return false;
    int64_t width = frame.Width;
    int64_t height = frame.Height;
    if (width < 0) {
        width = -width;
        mirror = !mirror;
    }
    if (height < 0) {
        height = -height;
        flipVertical = !flipVertical;
    }
    size.LastWidth = SaturatedInt(width);
    size.LastHeight = SaturatedInt(height);
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX)
        return false;

    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    // The centre square keeps columns [crop, crop + h) of a wider frame.
    size_t keptWidth = w;
    size_t crop = 0;
    if (mode & ConvertCentreSquare) {
        mode &= ~ConvertCentreSquare;
        if (w > h) {
            keptWidth = h;
            crop = CentreSquareCrop(w, h);
            size.LastWidth = SaturatedInt(height);
        }
    }
    if (destination->GetBitsPerPixel() != (mode < 0x10 ? 24 : 8))
        return false;

    const std::unique_ptr<AConvertVideoLine> converter = MakeVideoLineConverter(
        frame.BitsPerPixel, frame.FormatCode, mode, threshold, frame.FramePalette, frame.Matrix);
    const PlanarLayout planar
        = converter || mode != ConvertColour ? PlanarLayout {} : PlanarLayoutFor(frame.FormatCode, w, h);
    const size_t bytesRead = converter ? converter->LineOffset(static_cast<int>(h), static_cast<int>(w))
                                       : PlanarBytesRead(planar, w, h);
    if (frame.Length < bytesRead)
        return false;

    // A cropped frame is converted line by line into a whole line, whose centre is then kept.
    const size_t pixelBytes = mode < 0x10 ? 3 : 1;
    std::vector<uint8_t> wholeLine;
    const bool rowsConverted = converter || planar.kind != PlanarLayout::Kind::None;
    if (keptWidth != w && rowsConverted) {
        try {
            wholeLine.resize(w * pixelBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    if (!HasSize(*destination, keptWidth, h)) {
        if (destination->UsageCount.load() >= UsageReadMark)
            return false;
        WriteMark resizing(*destination);
        if (resizing)
            destination->AllocRows(static_cast<uint32_t>(keptWidth), static_cast<uint32_t>(h));
    }
    ReadMark reading(*destination);
    // A skipped or failed resize leaves rows of another size: never write those.
    if (!reading || !HasSize(*destination, keptWidth, h))
        return false;

    // Each source line goes straight to the row it shows on: the last one for an upside-down view.
    const bool upsideDown = converter ? flipVertical != (converter->BottomUp == 1) : flipVertical;
    // Every layout's lines lie a fixed number of bytes apart.
    const size_t lineBytes = converter ? converter->LineOffset(1, static_cast<int>(w)) : 0;
    // Source lines and rows that each follow the one before, with no pixel pair across two lines:
    // the frame converts as one line.
    const size_t rowBytes = keptWidth * pixelBytes;
    const size_t pixels = w * h;
    if (converter && !upsideDown && keptWidth == w && w % 2 == 0 && pixels <= INT_MAX
        && converter->LineOffset(1, static_cast<int>(pixels)) == h * lineBytes
        && destination->RowData[h - 1] == destination->RowData[0] + (h - 1) * rowBytes) {
        converter->Convert(destination->RowData[0], frame.Data, static_cast<int>(pixels));
    } else {
        for (size_t y = 0; y < h; ++y) {
            uint8_t* row = destination->RowData[upsideDown && rowsConverted ? h - 1 - y : y];
            uint8_t* line = wholeLine.empty() ? row : wholeLine.data();
            if (converter)
                converter->Convert(line, frame.Data + y * lineBytes, static_cast<int>(w));
            else if (planar.kind != PlanarLayout::Kind::None)
                ConvertPlanarRow(line, frame, planar, w, h, y);
            if (line != row)
                std::memcpy(row, line + crop * pixelBytes, rowBytes);
        }
    }

    if (upsideDown && !rowsConverted)
        FlipVertical(destination);
    if (mirror)
        FlipHorizontal(destination);
    return true;
}
