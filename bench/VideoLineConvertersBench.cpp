#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include "camera/MediaSubtypes.h"
#include "camera/VideoLineConverters.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

// Whole camera frames through ConvertVideoFrame beside a reference conversion of the same frame,
// in one run; the counter "ours/reference" is the time ratio. The reference is libyuv's
// conversion into the same bytes where it has one; else the memory-bound estimate: the bytes the
// conversion reads and writes (the frame's F bytes, the raster's R bytes) at memcpy's speed in the
// same run, timed as memcpy copying the frame and then the rows (F + R bytes copied; memcpy reads
// and writes each, so half that time would move as many bytes as the conversion). Before timing,
// our rows are compared with libyuv's (or, without a libyuv route, with the plain routine's) and a
// difference fails the benchmark. Both sides convert into buffers allocated beforehand.
//
// libyuv has no 3-byte output for packed 4:2:2, so it converts the frame's planes (split
// beforehand) with its 4:2:2 planar routine, which writes the same bytes; nor an average grey, so
// RGB24 grey is timed against its weighted grey of the same pixels and checked against the plain
// average instead; nor v210, so it converts the frame unpacked beforehand into the 16-bit planes of
// its P210 routine. 5-6-5 and 5-5-5 colour, AYUV and v210 colour take two libyuv steps a row at a
// time through a scratch row, the fastest of its routes.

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

bool IsPacked422(Format format)
{
    return format == Format::Yuy2 || format == Format::Uyvy || format == Format::Yvyu;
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

// Buffers the reference works in, filled or sized before timing: a packed 4:2:2 frame split into
// planes, the planes of an AYUV row, a B, G, R, A row, a v210 frame unpacked into 16-bit planes,
// and room for the memory-bound copy.
struct Scratch {
    std::vector<uint8_t> y, u, v, argb, frameCopy;
    std::vector<uint16_t> luma16, chroma16;
};

// v210 to the 16-bit luma plane and interleaved U, V plane that libyuv's P210 routines read:
// luma widened by repeating its top bits, chroma in the top 10 bits. The samples of a six-pixel
// group follow the 4:2:2 order U Y V Y ..., three to a little-endian word.
void UnpackV210Frame(const std::vector<uint8_t>& frame, Scratch& s, int w, int h)
{
    const size_t width = static_cast<size_t>(w);
    s.luma16.resize(width * h);
    s.chroma16.resize(width * h);
    for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
        const uint8_t* line = &frame[y * LineBytes(Format::V210, w)];
        for (size_t k = 0; k < 2 * width; ++k) {
            const uint8_t* word = line + k / 3 * 4;
            const uint32_t bits
                = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
            const uint32_t sample = bits >> (10 * (k % 3)) & 0x3FF;
            if (k % 2)
                s.luma16[y * width + k / 2] = static_cast<uint16_t>(sample << 6 | sample >> 4);
            else
                s.chroma16[y * width + k / 2] = static_cast<uint16_t>(sample << 6);
        }
    }
}

Scratch MakeScratch(Format format, const std::vector<uint8_t>& frame, int w, int h)
{
    Scratch s;
    const size_t pixels = static_cast<size_t>(w) * h;
    if (IsPacked422(format)) {
        s.y.resize(pixels);
        s.u.resize(pixels / 2);
        s.v.resize(pixels / 2);
        // YVYU splits as YUY2 with its V plane in the U plane.
        uint8_t* u = format == Format::Yvyu ? s.v.data() : s.u.data();
        uint8_t* v = format == Format::Yvyu ? s.u.data() : s.v.data();
        if (format == Format::Uyvy)
            libyuv::UYVYToI422(frame.data(), 2 * w, s.y.data(), w, u, w / 2, v, w / 2, w, h);
        else
            libyuv::YUY2ToI422(frame.data(), 2 * w, s.y.data(), w, u, w / 2, v, w / 2, w, h);
    } else {
        s.y.resize(static_cast<size_t>(w));
        s.u.resize(static_cast<size_t>(w));
        s.v.resize(static_cast<size_t>(w));
    }
    if (format == Format::V210)
        UnpackV210Frame(frame, s, w, h);
    s.argb.resize(4 * static_cast<size_t>(w));
    s.frameCopy.resize(frame.size());
    return s;
}

using Rgb16ToArgb = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

// libyuv's conversion into `out` (colour: R, G, B; grey: 1 byte), rows top first; false when
// libyuv has none for this format and view (the layouts read pixel by pixel among them).
bool LibyuvConvert(Format format, bool grey, const uint8_t* frame, Scratch& s, uint8_t* out, int w, int h)
{
    const uint8_t* chroma = frame + static_cast<size_t>(w) * h;
    const uint8_t* chroma2 = chroma + static_cast<size_t>(w / 2) * (h / 2);
    const int half = w / 2;
    const size_t line = LineBytes(format, w);
    switch (format) {
    case Format::Yuy2:
    case Format::Yvyu:
        grey ? libyuv::YUY2ToY(frame, 2 * w, out, w, w, h)
             : libyuv::I422ToRAW(s.y.data(), w, s.u.data(), half, s.v.data(), half, out, 3 * w, w, h);
        return true;
    case Format::Uyvy:
        grey ? libyuv::UYVYToY(frame, 2 * w, out, w, w, h)
             : libyuv::I422ToRAW(s.y.data(), w, s.u.data(), half, s.v.data(), half, out, 3 * w, w, h);
        return true;
    case Format::I420:
    case Format::Yv12:
        if (grey) {
            libyuv::CopyPlane(frame, w, out, w, w, h);
        } else {
            const bool vFirst = format == Format::Yv12;
            libyuv::I420ToRAW(
                frame, w, vFirst ? chroma2 : chroma, half, vFirst ? chroma : chroma2, half, out, 3 * w, w, h);
        }
        return true;
    case Format::Nv12:
        grey ? (libyuv::CopyPlane(frame, w, out, w, w, h), 0)
             : libyuv::NV12ToRAW(frame, w, chroma, w, out, 3 * w, w, h);
        return true;
    case Format::Rgb24:
        // Bottom-up rows: a negative height turns them upright.
        grey ? libyuv::RGB24ToJ400(frame, 3 * w, out, w, w, -h)
             : libyuv::RAWToRGB24(frame, 3 * w, out, 3 * w, w, -h);
        return true;
    case Format::Rgb32:
        if (grey)
            return false;
        libyuv::ARGBToRAW(frame, 4 * w, out, 3 * w, w, -h);
        return true;
    case Format::Rgb565:
    case Format::Rgb555:
        if (grey)
            return false;
        for (int y = 0; y < h; ++y) {
            const Rgb16ToArgb widen
                = format == Format::Rgb565 ? libyuv::RGB565ToARGB : libyuv::ARGB1555ToARGB;
            widen(frame + static_cast<size_t>(h - 1 - y) * line, 0, s.argb.data(), 0, w, 1);
            libyuv::ARGBToRAW(s.argb.data(), 0, out + static_cast<size_t>(y) * 3 * w, 0, w, 1);
        }
        return true;
    case Format::Ayuv:
        if (grey)
            return false;
        for (int y = 0; y < h; ++y) {
            // libyuv's B, G, R, A bytes are V, U, Y, A; with U and V swapped it writes R, G, B.
            libyuv::SplitARGBPlane(frame + static_cast<size_t>(y) * line, 0, s.y.data(), 0, s.u.data(), 0,
                s.v.data(), 0, nullptr, 0, w, 1);
            libyuv::I444ToRGB24Matrix(s.y.data(), 0, s.v.data(), 0, s.u.data(), 0,
                out + static_cast<size_t>(y) * 3 * w, 0, &libyuv::kYvuI601Constants, w, 1);
        }
        return true;
    case Format::V210:
        if (grey)
            return false;
        for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
            libyuv::P210ToARGBMatrix(&s.luma16[y * w], 0, &s.chroma16[y * w], 0, s.argb.data(), 0,
                &libyuv::kYuvI601Constants, w, 1);
            libyuv::ARGBToRAW(s.argb.data(), 0, out + y * 3 * w, 0, w, 1);
        }
        return true;
    default:
        break;
    }
    return false;
}

// The memory-bound estimate: the frame's bytes and then the raster's bytes copied once each.
void MemoryBound(
    const std::vector<uint8_t>& frame, Scratch& s, const std::vector<uint8_t>& rows, uint8_t* out)
{
    std::memcpy(s.frameCopy.data(), frame.data(), frame.size());
    std::memcpy(out, rows.data(), rows.size());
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
    default: {
        // Little-endian 16-bit samples, three or four a pixel.
        const bool four = format == Format::Ab16 || format == Format::Ar16;
        const uint8_t* p = line + (four ? 8 : 6) * x;
        const bool blueFirst = format == Format::Rb16 || format == Format::Ar16;
        return blueFirst ? Pixel {p[5], p[3], p[1]} : Pixel {p[1], p[3], p[5]};
    }
    }
}

// The plain routine's rows where libyuv has no conversion into the same bytes.
std::vector<uint8_t> PlainRows(Format format, bool grey, const std::vector<uint8_t>& frame,
    const std::vector<uint8_t>& palette, Scratch& s, int w, int h)
{
    const size_t rowBytes = static_cast<size_t>(w) * (grey ? 1 : 3);
    const size_t line = LineBytes(format, w);
    std::vector<uint8_t> rows(rowBytes * h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = &rows[static_cast<size_t>(y) * rowBytes];
        const uint8_t* upright = &frame[static_cast<size_t>(y) * line];
        const uint8_t* bottomUp = &frame[static_cast<size_t>(h - 1 - y) * line];
        switch (format) {
        case Format::Rgb24:
            RGB24ToGreyAvg8(row, bottomUp, static_cast<uint32_t>(w));
            break;
        case Format::Rgb32:
            RGB32ToGreyAvg8(row, bottomUp, static_cast<uint32_t>(w));
            break;
        case Format::Rgb565:
        case Format::Rgb555:
            // libyuv's widening, then the plain average.
            (format == Format::Rgb565 ? libyuv::RGB565ToARGB : libyuv::ARGB1555ToARGB)(
                bottomUp, 0, s.argb.data(), 0, w, 1);
            RGB32ToGreyAvg8(row, s.argb.data(), static_cast<uint32_t>(w));
            break;
        case Format::Ayuv:
            for (int x = 0; x < w; ++x)
                row[x] = upright[4 * x + 2];
            break;
        case Format::V210:
            grey ? V210ToGrey8(row, upright, static_cast<uint32_t>(w))
                 : V210ToRGB24(row, upright, static_cast<uint32_t>(w));
            break;
        default:
            for (int x = 0; x < w; ++x) {
                const Pixel p = ChannelsOf(format, format == Format::Rgb8 ? bottomUp : upright, x, palette);
                if (grey) {
                    row[x] = static_cast<uint8_t>((p.r + p.g + p.b) / 3);
                } else {
                    row[3 * x] = p.r;
                    row[3 * x + 1] = p.g;
                    row[3 * x + 2] = p.b;
                }
            }
            break;
        }
    }
    return rows;
}

// The processor time this thread has used: other processes sharing its core do not count.
std::chrono::nanoseconds ThreadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

bool RowsEqual(const Raster2DAbstract& raster, const std::vector<uint8_t>& expected, size_t rowBytes)
{
    for (uint32_t y = 0; y < raster.Rows; ++y)
        if (std::memcmp(raster.GetRow(y), &expected[y * rowBytes], rowBytes) != 0)
            return false;
    return true;
}

void ConvertBeside(benchmark::State& state, Format format, int width, int height)
{
    const ConvertMode mode = static_cast<ConvertMode>(state.range(0));
    const bool grey = mode == ConvertGrey8;
    const FormatInfo info = Info(format);
    std::vector<uint8_t> frame(FrameBytes(format, width, height));
    std::mt19937 random(FrameSeed);
    for (uint8_t& byte : frame)
        byte = static_cast<uint8_t>(random());
    Scratch scratch = MakeScratch(format, frame, width, height);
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

    if (!ConvertVideoFrame(raster.get(), mode, false, false, source, 0, size)) {
        state.SkipWithError("conversion refused");
        return;
    }
    const bool byLibyuv = LibyuvConvert(format, grey, frame.data(), scratch, reference.data(), width, height);
    const bool plainExpected = !byLibyuv || (grey && format == Format::Rgb24);
    const std::vector<uint8_t> expected
        = plainExpected ? PlainRows(format, grey, frame, palette, scratch, width, height) : reference;
    if (!RowsEqual(*raster, expected, rowBytes)) {
        state.SkipWithError("outputs differ");
        return;
    }

    std::chrono::nanoseconds ours {}, theirs {};
    for (auto _ : state) {
        const auto t0 = ThreadCpuTime();
        ConvertVideoFrame(raster.get(), mode, false, false, source, 0, size);
        benchmark::ClobberMemory();
        const auto t1 = ThreadCpuTime();
        if (byLibyuv)
            LibyuvConvert(format, grey, frame.data(), scratch, reference.data(), width, height);
        else
            MemoryBound(frame, scratch, expected, reference.data());
        benchmark::ClobberMemory();
        const auto t2 = ThreadCpuTime();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double iterations = static_cast<double>(state.iterations());
    using Ms = std::chrono::duration<double, std::milli>;
    state.SetLabel(byLibyuv ? "libyuv" : "memcpy");
    state.counters["ours_ms"] = Ms(ours).count() / iterations;
    state.counters["reference_ms"] = Ms(theirs).count() / iterations;
    state.counters["ours/reference"]
        = theirs.count() > 0 ? static_cast<double>(ours.count()) / theirs.count() : 0.0;
}

// Every format at 640x480 and 1280x720, in colour and 8-bit grey.
#define CONVERT_BESIDE(name, format)                                                                         \
    BENCHMARK_CAPTURE(ConvertBeside, name##_640x480, format, 640, 480)                                       \
        ->Arg(ConvertColour)                                                                                 \
        ->Arg(ConvertGrey8);                                                                                 \
    BENCHMARK_CAPTURE(ConvertBeside, name##_1280x720, format, 1280, 720)                                     \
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
