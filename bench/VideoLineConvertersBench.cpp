#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include "BenchFeatures.h"
#include "BenchTiming.h"
#include "camera/MediaSubtypes.h"
#include "camera/VideoLineConverters.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

// Whole camera frames through ConvertVideoFrame beside a reference conversion of the same frame,
// timed in alternated pairs (bench/BenchTiming.h); the counter "ours/reference" is the median of
// the per-pair time ratios. The reference (the label) is libyuv's fastest route from the frame into
// the same bytes where it has one, else "memcpy": the memory-bound estimate, memcpy copying the
// frame (F bytes) and then the raster's rows (R bytes). memcpy reads and writes each byte, so half
// its time would move as many bytes as the conversion does.
//
// Before timing, our rows are compared with libyuv's (from the frame, or where libyuv has no route
// from the frame, from the frame's samples unpacked for it: v210 colour) or with rows worked out
// here pixel by pixel; a difference ends the program with a failure.
//
// libyuv has no 3-byte output from packed 4:2:2, so its route goes a row at a time through a
// B, G, R, A scratch row (faster than splitting the row into planes for its 4:2:2 planar routine);
// nor a YVYU reader, so YVYU rows are first shuffled into YUY2 order. 5-6-5 and 5-5-5 colour and
// AYUV colour take two libyuv steps a row at a time through a scratch row, the fastest of its
// routes. It has no average grey (its grey is weighted) and no v210.
//
// --features=MASK (bench/BenchFeatures.h) chooses our variants and libyuv's alike.

namespace {

enum class Format {
    Yuy2,
    Uyvy,
    Yvyu,
    I420,
    Yv12,
    Nv12,
    Rgb24,
    Rgb32,
    Rgb565,
    Rgb555,
    Ayuv,
    V210,
    Rgb8,
    R210,
    A2R10G10B10,
    A2B10G10R10,
    Br16,
    Rb16,
    Ab16,
    Ar16
};

struct FormatInfo {
    int bits;
    VideoFormatCode code;
    ChromaOrder order = ChromaOrder::UFirst;
};

FormatInfo Info(Format format)
{
    switch (format) {
    case Format::Yuy2:
        return {16, VideoFormatYuyv};
    case Format::Uyvy:
        return {16, VideoFormatUyvy};
    case Format::Yvyu:
        return {16, VideoFormatYvyu};
    case Format::I420:
        return {12, VideoFormatPlanar420};
    case Format::Yv12:
        return {12, VideoFormatPlanar420, ChromaOrder::VFirst};
    case Format::Nv12:
        return {12, VideoFormatNv12};
    case Format::Rgb24:
        return {24, VideoFormatOther};
    case Format::Rgb32:
        return {32, VideoFormatOther};
    case Format::Rgb565:
        return {16, VideoFormatRgb565};
    case Format::Rgb555:
        return {16, VideoFormatRgb555};
    case Format::Ayuv:
        return {32, VideoFormatAyuv};
    case Format::V210:
        return {20, VideoFormatV210};
    case Format::Rgb8:
        return {8, VideoFormatRgb8};
    case Format::R210:
        return {32, VideoFormatR210};
    case Format::A2R10G10B10:
        return {32, VideoFormatA2R10G10B10};
    case Format::A2B10G10R10:
        return {32, VideoFormatA2B10G10R10};
    case Format::Br16:
        return {48, VideoFormatBr16};
    case Format::Rb16:
        return {48, VideoFormatRb16};
    case Format::Ab16:
        return {64, VideoFormatAb16};
    case Format::Ar16:
        return {64, VideoFormatAr16};
    }
    return {};
}

// Bytes of one source line (planar formats: of the luma plane).
size_t LineBytes(Format format, int w)
{
    const size_t width = static_cast<size_t>(w);
    switch (format) {
    case Format::V210:
        return (width + 47) / 48 * 128;
    case Format::I420:
    case Format::Yv12:
    case Format::Nv12:
        return width;
    default:
        return static_cast<size_t>(Info(format).bits) / 8 * width;
    }
}

size_t FrameBytes(Format format, int w, int h)
{
    const size_t plane = LineBytes(format, w) * static_cast<size_t>(h);
    const bool planar = format == Format::I420 || format == Format::Yv12 || format == Format::Nv12;
    return planar ? plane * 3 / 2 : plane;
}

constexpr uint32_t FrameSeed = 1234;

// Rows the reference works through, sized before timing: the planes of an AYUV row, a packed 4:2:2
// row, a B, G, R, A row, and room for the memory-bound copy.
struct Scratch {
    std::vector<uint8_t> y, u, v, packed, argb, frameCopy;
};

Scratch MakeScratch(const std::vector<uint8_t>& frame, int w)
{
    Scratch s;
    s.y.resize(static_cast<size_t>(w));
    s.u.resize(static_cast<size_t>(w));
    s.v.resize(static_cast<size_t>(w));
    s.packed.resize(2 * static_cast<size_t>(w));
    s.argb.resize(4 * static_cast<size_t>(w));
    s.frameCopy.resize(frame.size());
    return s;
}

// libyuv has a conversion of the frame into the same bytes as ours.
bool HasLibyuvRoute(Format format, bool grey)
{
    switch (format) {
    case Format::Yuy2:
    case Format::Uyvy:
    case Format::Yvyu:
    case Format::I420:
    case Format::Yv12:
    case Format::Nv12:
        return true;
    case Format::Rgb24:
    case Format::Rgb32:
    case Format::Rgb565:
    case Format::Rgb555:
    case Format::Ayuv:
        return !grey;
    default:
        return false;
    }
}

using Rgb16ToArgb = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

constexpr uint8_t YvyuToYuy2[16] = {0, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13};

// libyuv's conversion into `out` (colour: R, G, B; grey: 1 byte), rows top first, of a format and
// view HasLibyuvRoute admits.
void LibyuvConvert(Format format, bool grey, const uint8_t* frame, Scratch& s, uint8_t* out, int w, int h)
{
    const uint8_t* chroma = frame + static_cast<size_t>(w) * h;
    const uint8_t* chroma2 = chroma + static_cast<size_t>(w / 2) * (h / 2);
    const int half = w / 2;
    const size_t line = LineBytes(format, w);
    switch (format) {
    case Format::Yuy2:
    case Format::Yvyu:
    case Format::Uyvy:
        if (grey) {
            format == Format::Uyvy ? libyuv::UYVYToY(frame, 2 * w, out, w, w, h)
                                   : libyuv::YUY2ToY(frame, 2 * w, out, w, w, h);
            break;
        }
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = frame + static_cast<size_t>(y) * line;
            uint8_t* rgb = out + static_cast<size_t>(y) * 3 * w;
            if (format == Format::Yvyu) {
                // U and V swapped in each 4-byte group make a YUY2 row.
                libyuv::ARGBShuffle(row, 0, s.packed.data(), 0, YvyuToYuy2, w / 2, 1);
                row = s.packed.data();
            }
            format == Format::Uyvy ? libyuv::UYVYToARGB(row, 0, s.argb.data(), 0, w, 1)
                                   : libyuv::YUY2ToARGB(row, 0, s.argb.data(), 0, w, 1);
            libyuv::ARGBToRAW(s.argb.data(), 0, rgb, 0, w, 1);
        }
        break;
    case Format::I420:
    case Format::Yv12:
        if (grey) {
            libyuv::CopyPlane(frame, w, out, w, w, h);
        } else {
            const bool vFirst = format == Format::Yv12;
            libyuv::I420ToRAW(
                frame, w, vFirst ? chroma2 : chroma, half, vFirst ? chroma : chroma2, half, out, 3 * w, w, h);
        }
        break;
    case Format::Nv12:
        grey ? libyuv::CopyPlane(frame, w, out, w, w, h)
             : static_cast<void>(libyuv::NV12ToRAW(frame, w, chroma, w, out, 3 * w, w, h));
        break;
    case Format::Rgb24:
        // Bottom-up rows: a negative height turns them upright.
        libyuv::RAWToRGB24(frame, 3 * w, out, 3 * w, w, -h);
        break;
    case Format::Rgb32:
        libyuv::ARGBToRAW(frame, 4 * w, out, 3 * w, w, -h);
        break;
    case Format::Rgb565:
    case Format::Rgb555:
        for (int y = 0; y < h; ++y) {
            const Rgb16ToArgb widen
                = format == Format::Rgb565 ? libyuv::RGB565ToARGB : libyuv::ARGB1555ToARGB;
            widen(frame + static_cast<size_t>(h - 1 - y) * line, 0, s.argb.data(), 0, w, 1);
            libyuv::ARGBToRAW(s.argb.data(), 0, out + static_cast<size_t>(y) * 3 * w, 0, w, 1);
        }
        break;
    case Format::Ayuv:
        for (int y = 0; y < h; ++y) {
            // libyuv's B, G, R, A bytes are V, U, Y, A; with U and V swapped it writes R, G, B.
            libyuv::SplitARGBPlane(frame + static_cast<size_t>(y) * line, 0, s.y.data(), 0, s.u.data(), 0,
                s.v.data(), 0, nullptr, 0, w, 1);
            libyuv::I444ToRGB24Matrix(s.y.data(), 0, s.v.data(), 0, s.u.data(), 0,
                out + static_cast<size_t>(y) * 3 * w, 0, &libyuv::kYvuI601Constants, w, 1);
        }
        break;
    default:
        break;
    }
}

// The memory-bound estimate: the frame's bytes and then the raster's bytes copied once each.
void MemoryBound(
    const std::vector<uint8_t>& frame, Scratch& s, const std::vector<uint8_t>& rows, uint8_t* out)
{
    std::memcpy(s.frameCopy.data(), frame.data(), frame.size());
    std::memcpy(out, rows.data(), rows.size());
}

// The 10-bit samples of a v210 line in 4:2:2 order U Y V Y ..., three to a little-endian word.
std::vector<uint16_t> V210Samples(const uint8_t* line, int w)
{
    std::vector<uint16_t> samples(2 * static_cast<size_t>(w));
    for (size_t k = 0; k < samples.size(); ++k) {
        const uint8_t* word = line + k / 3 * 4;
        const uint32_t bits = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
        samples[k] = static_cast<uint16_t>(bits >> (10 * (k % 3)) & 0x3FF);
    }
    return samples;
}

// libyuv's colour of a v210 line: the samples unpacked into the 16-bit luma row and interleaved
// U, V row of its P210 routine (luma widened by repeating its top bits, chroma in the top 10 bits).
void V210RowByLibyuv(const uint8_t* line, Scratch& s, uint8_t* out, int w)
{
    const std::vector<uint16_t> samples = V210Samples(line, w);
    std::vector<uint16_t> luma(static_cast<size_t>(w)), chroma(static_cast<size_t>(w));
    for (size_t k = 0; k < samples.size(); ++k) {
        const uint16_t sample = samples[k];
        if (k % 2)
            luma[k / 2] = static_cast<uint16_t>(sample << 6 | sample >> 4);
        else
            chroma[k / 2] = static_cast<uint16_t>(sample << 6);
    }
    libyuv::P210ToARGBMatrix(
        luma.data(), 0, chroma.data(), 0, s.argb.data(), 0, &libyuv::kYuvI601Constants, w, 1);
    libyuv::ARGBToRAW(s.argb.data(), 0, out, 0, w, 1);
}

struct Pixel {
    uint8_t r, g, b;
};

// The top eight bits of each channel of pixel x of the layouts read pixel by pixel.
Pixel ChannelsOf(Format format, const uint8_t* line, int x, const std::vector<uint8_t>& palette)
{
    auto word = [&](bool bigEndian) {
        const uint8_t* p = line + 4 * x;
        return bigEndian ? static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                         : static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    };
    auto top = [](uint32_t v, int fieldShift) { return static_cast<uint8_t>(v >> (fieldShift + 2)); };
    switch (format) {
    case Format::Rgb8: {
        const uint8_t* entry = &palette[3 * static_cast<size_t>(line[x])];
        return {entry[0], entry[1], entry[2]};
    }
    case Format::R210:
    case Format::A2R10G10B10: {
        const uint32_t v = word(format == Format::R210);
        return {top(v, 20), top(v, 10), top(v, 0)};
    }
    case Format::A2B10G10R10: {
        const uint32_t v = word(false);
        return {top(v, 0), top(v, 10), top(v, 20)};
    }
    case Format::Rgb24:
        return {line[3 * x + 2], line[3 * x + 1], line[3 * x]};
    case Format::Rgb32:
    case Format::Rgb565:
    case Format::Rgb555:
        // B, G, R, A bytes (5-6-5 and 5-5-5 widened by libyuv first).
        return {line[4 * x + 2], line[4 * x + 1], line[4 * x]};
    default: {
        // Little-endian 16-bit samples, three or four a pixel.
        const bool four = format == Format::Ab16 || format == Format::Ar16;
        const uint8_t* p = line + (four ? 8 : 6) * x;
        const bool blueFirst = format == Format::Rb16 || format == Format::Ar16;
        return blueFirst ? Pixel {p[5], p[3], p[1]} : Pixel {p[1], p[3], p[5]};
    }
    }
}

bool BottomUp(Format format)
{
    return format == Format::Rgb24 || format == Format::Rgb32 || format == Format::Rgb565
        || format == Format::Rgb555 || format == Format::Rgb8;
}

// The rows ours must equal where libyuv has no route from the frame, worked out here pixel by
// pixel (v210 colour: libyuv's conversion of the unpacked samples).
std::vector<uint8_t> ExpectedRows(Format format, bool grey, const std::vector<uint8_t>& frame,
    const std::vector<uint8_t>& palette, Scratch& s, int w, int h)
{
    const size_t rowBytes = static_cast<size_t>(w) * (grey ? 1 : 3);
    const size_t line = LineBytes(format, w);
    std::vector<uint8_t> rows(rowBytes * h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = &rows[static_cast<size_t>(y) * rowBytes];
        const uint8_t* source = &frame[static_cast<size_t>(BottomUp(format) ? h - 1 - y : y) * line];
        if (format == Format::Rgb565 || format == Format::Rgb555) {
            (format == Format::Rgb565 ? libyuv::RGB565ToARGB : libyuv::ARGB1555ToARGB)(
                source, 0, s.argb.data(), 0, w, 1);
            source = s.argb.data();
        }
        if (format == Format::V210 && !grey) {
            V210RowByLibyuv(source, s, row, w);
            continue;
        }
        if (format == Format::V210) {
            const std::vector<uint16_t> samples = V210Samples(source, w);
            for (int x = 0; x < w; ++x)
                row[x] = static_cast<uint8_t>(samples[2 * static_cast<size_t>(x) + 1] >> 2);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            if (format == Format::Ayuv) {
                row[x] = source[4 * x + 2];
                continue;
            }
            const Pixel p = ChannelsOf(format, source, x, palette);
            if (grey) {
                row[x] = static_cast<uint8_t>((p.r + p.g + p.b) / 3);
            } else {
                row[3 * x] = p.r;
                row[3 * x + 1] = p.g;
                row[3 * x + 2] = p.b;
            }
        }
    }
    return rows;
}

bool RowsEqual(const Raster2DAbstract& raster, const std::vector<uint8_t>& expected, size_t rowBytes)
{
    for (uint32_t y = 0; y < raster.Rows; ++y)
        if (std::memcmp(raster.GetRow(y), &expected[y * rowBytes], rowBytes) != 0)
            return false;
    return true;
}

void ConvertBeside(benchmark::State& state, const char* name, Format format, int width, int height)
{
    const ConvertMode mode = static_cast<ConvertMode>(state.range(0));
    const bool grey = mode == ConvertGrey8;
    const FormatInfo info = Info(format);
    std::vector<uint8_t> frame(FrameBytes(format, width, height));
    std::mt19937 random(FrameSeed);
    for (uint8_t& byte : frame)
        byte = static_cast<uint8_t>(random());
    Scratch scratch = MakeScratch(frame, width);
    const size_t rowBytes = static_cast<size_t>(width) * (grey ? 1 : 3);
    std::vector<uint8_t> reference(rowBytes * height);
    Ref<Raster2DAbstract> raster(
        grey ? MakeRaster2D(Grey8Code, width, height) : MakeRaster2DRGB(Rgb8Code, width, height));
    VideoFrameSource source;
    source.Data = frame.data();
    source.Length = frame.size();
    source.Width = width;
    source.Height = height;
    source.BitsPerPixel = info.bits;
    source.FormatCode = info.code;
    source.PlanarChroma = info.order;
    std::vector<uint8_t> palette(3 * 256);
    for (uint8_t& byte : palette)
        byte = static_cast<uint8_t>(random());
    if (format == Format::Rgb8)
        source.FramePalette = palette.data();
    ConvertedFrameSize size;

    const std::string where = std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height)
        + (grey ? " grey: " : " colour: ");
    if (!ConvertVideoFrame(raster.get(), mode, false, false, source, 0, size))
        FailBenchmark(where + "the conversion was refused");
    const bool byLibyuv = HasLibyuvRoute(format, grey);
    if (byLibyuv)
        LibyuvConvert(format, grey, frame.data(), scratch, reference.data(), width, height);
    const std::vector<uint8_t> expected
        = byLibyuv ? reference : ExpectedRows(format, grey, frame, palette, scratch, width, height);
    if (!RowsEqual(*raster, expected, rowBytes))
        FailBenchmark(
            where + (byLibyuv ? "our rows differ from libyuv's" : "our rows differ from the expected ones"));

    auto ours = [&] { ConvertVideoFrame(raster.get(), mode, false, false, source, 0, size); };
    auto theirs = [&] {
        if (byLibyuv)
            LibyuvConvert(format, grey, frame.data(), scratch, reference.data(), width, height);
        else
            MemoryBound(frame, scratch, expected, reference.data());
    };
    state.SetLabel(byLibyuv ? "libyuv" : "memcpy");
    TimeAlternated(state, ours, theirs, "ours/reference");
}

// libyuv's routines are chosen within the same features as ours by the camera library's dispatch.
void ShowLibyuvFlags(CpuFeatures)
{
    std::fprintf(stderr, "libyuv flags 0x%X\n", libyuv::TestCpuFlag(~0));
}

[[maybe_unused]] const bool Hooked = AddFeaturesHook(ShowLibyuvFlags);

// Every format at 640x480 and 1280x720, in colour and 8-bit grey.
#define CONVERT_BESIDE(name, format)                                                                         \
    BENCHMARK_CAPTURE(ConvertBeside, name##_640x480, #name, format, 640, 480)                                \
        ->Arg(ConvertColour)                                                                                 \
        ->Arg(ConvertGrey8);                                                                                 \
    BENCHMARK_CAPTURE(ConvertBeside, name##_1280x720, #name, format, 1280, 720)                              \
        ->Arg(ConvertColour)                                                                                 \
        ->Arg(ConvertGrey8)

} // namespace

CONVERT_BESIDE(YUY2, Format::Yuy2);
CONVERT_BESIDE(UYVY, Format::Uyvy);
CONVERT_BESIDE(YVYU, Format::Yvyu);
CONVERT_BESIDE(I420, Format::I420);
CONVERT_BESIDE(YV12, Format::Yv12);
CONVERT_BESIDE(NV12, Format::Nv12);
CONVERT_BESIDE(RGB24, Format::Rgb24);
CONVERT_BESIDE(RGB32, Format::Rgb32);
CONVERT_BESIDE(RGB565, Format::Rgb565);
CONVERT_BESIDE(RGB555, Format::Rgb555);
CONVERT_BESIDE(AYUV, Format::Ayuv);
CONVERT_BESIDE(V210, Format::V210);
CONVERT_BESIDE(RGB8, Format::Rgb8);
CONVERT_BESIDE(R210, Format::R210);
CONVERT_BESIDE(A2R10G10B10, Format::A2R10G10B10);
CONVERT_BESIDE(A2B10G10R10, Format::A2B10G10R10);
CONVERT_BESIDE(BR16, Format::Br16);
CONVERT_BESIDE(RB16, Format::Rb16);
CONVERT_BESIDE(AB16, Format::Ab16);
CONVERT_BESIDE(AR16, Format::Ar16);
