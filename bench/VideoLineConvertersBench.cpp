#include <chrono>
#include <cstdint>
#include <cstring>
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

// Whole camera frames through ConvertVideoFrame beside libyuv's conversion of the same frame into
// the same bytes, in one run; the counter "ours/libyuv" is the time ratio. Before timing, both
// outputs are compared and a difference fails the benchmark. libyuv has no 3-byte output for
// packed 4:2:2, so it converts the frame's planes (split beforehand) with its 4:2:2 planar
// routine, which writes the same bytes; nor an average grey, so RGB24 grey is timed against its
// weighted grey of the same pixels and checked against the plain average instead.

namespace {

enum class Format { Yuy2, Uyvy, I420, Nv12, Rgb24 };

struct FormatInfo {
    int bits;
    VideoFormatCode code;
    int frameBytesTimesTwo; // per pixel, doubled so 4:2:0 stays whole
};

FormatInfo Info(Format format)
{
    switch (format) {
    case Format::Yuy2:
        return {16, VideoFormatYuyv, 4};
    case Format::Uyvy:
        return {16, VideoFormatUyvy, 4};
    case Format::I420:
        return {12, VideoFormatPlanar420, 3};
    case Format::Nv12:
        return {12, VideoFormatNv12, 3};
    case Format::Rgb24:
        return {24, VideoFormatOther, 6};
    }
    return {};
}

constexpr uint32_t FrameSeed = 1234;

// A packed 4:2:2 frame split into planes for libyuv's planar routine.
struct Planes {
    std::vector<uint8_t> y, u, v;
};

Planes SplitPacked(Format format, const std::vector<uint8_t>& frame, int w, int h)
{
    Planes p;
    const size_t pixels = static_cast<size_t>(w) * h;
    p.y.resize(pixels);
    p.u.resize(pixels / 2);
    p.v.resize(pixels / 2);
    if (format == Format::Yuy2)
        libyuv::YUY2ToI422(frame.data(), 2 * w, p.y.data(), w, p.u.data(), w / 2, p.v.data(), w / 2, w, h);
    else
        libyuv::UYVYToI422(frame.data(), 2 * w, p.y.data(), w, p.u.data(), w / 2, p.v.data(), w / 2, w, h);
    return p;
}

// libyuv's conversion into `out` (colour: R, G, B; grey: 1 byte), rows top first.
void LibyuvConvert(
    Format format, bool grey, const uint8_t* frame, const Planes& planes, uint8_t* out, int w, int h)
{
    const uint8_t* chroma = frame + static_cast<size_t>(w) * h;
    const int half = w / 2;
    switch (format) {
    case Format::Yuy2:
    case Format::Uyvy:
        if (grey)
            format == Format::Yuy2 ? libyuv::YUY2ToY(frame, 2 * w, out, w, w, h)
                                   : libyuv::UYVYToY(frame, 2 * w, out, w, w, h);
        else
            libyuv::I422ToRAW(
                planes.y.data(), w, planes.u.data(), half, planes.v.data(), half, out, 3 * w, w, h);
        break;
    case Format::I420:
        grey ? (libyuv::CopyPlane(frame, w, out, w, w, h), 0)
             : libyuv::I420ToRAW(frame, w, chroma, half, chroma + static_cast<size_t>(half) * (h / 2), half,
                 out, 3 * w, w, h);
        break;
    case Format::Nv12:
        grey ? (libyuv::CopyPlane(frame, w, out, w, w, h), 0)
             : libyuv::NV12ToRAW(frame, w, chroma, w, out, 3 * w, w, h);
        break;
    case Format::Rgb24:
        // Bottom-up rows: a negative height turns them upright.
        grey ? libyuv::RGB24ToJ400(frame, 3 * w, out, w, w, -h)
             : libyuv::RAWToRGB24(frame, 3 * w, out, 3 * w, w, -h);
        break;
    }
}

// What our rows must equal: libyuv's bytes, or for the average grey the plain routine's.
std::vector<uint8_t> ExpectedRows(Format format, bool grey, const std::vector<uint8_t>& frame,
    const std::vector<uint8_t>& libyuvOut, int w, int h)
{
    if (!(grey && format == Format::Rgb24))
        return libyuvOut;
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        RGB24ToGreyAvg8(&rows[static_cast<size_t>(y) * w], &frame[static_cast<size_t>(h - 1 - y) * 3 * w],
            static_cast<uint32_t>(w));
    return rows;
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
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * info.frameBytesTimesTwo / 2);
    std::mt19937 random(FrameSeed);
    for (uint8_t& byte : frame)
        byte = static_cast<uint8_t>(random());
    const Planes planes = format == Format::Yuy2 || format == Format::Uyvy
        ? SplitPacked(format, frame, width, height)
        : Planes {};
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
    ConvertedFrameSize size;

    if (!ConvertVideoFrame(raster.get(), mode, false, false, source, 0, size)) {
        state.SkipWithError("conversion refused");
        return;
    }
    LibyuvConvert(format, grey, frame.data(), planes, reference.data(), width, height);
    if (!RowsEqual(*raster, ExpectedRows(format, grey, frame, reference, width, height), rowBytes)) {
        state.SkipWithError("outputs differ");
        return;
    }

    using Clock = std::chrono::steady_clock;
    Clock::duration ours {}, theirs {};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ConvertVideoFrame(raster.get(), mode, false, false, source, 0, size);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        LibyuvConvert(format, grey, frame.data(), planes, reference.data(), width, height);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double iterations = static_cast<double>(state.iterations());
    using Ms = std::chrono::duration<double, std::milli>;
    state.counters["ours_ms"] = Ms(ours).count() / iterations;
    state.counters["libyuv_ms"] = Ms(theirs).count() / iterations;
    state.counters["ours/libyuv"]
        = theirs.count() > 0 ? static_cast<double>(ours.count()) / theirs.count() : 0.0;
}

} // namespace

BENCHMARK_CAPTURE(ConvertBeside, YUY2_640x480, Format::Yuy2, 640, 480)->Arg(ConvertColour)->Arg(ConvertGrey8);
BENCHMARK_CAPTURE(ConvertBeside, YUY2_1280x720, Format::Yuy2, 1280, 720)
    ->Arg(ConvertColour)
    ->Arg(ConvertGrey8);
BENCHMARK_CAPTURE(ConvertBeside, UYVY_640x480, Format::Uyvy, 640, 480)->Arg(ConvertColour)->Arg(ConvertGrey8);
BENCHMARK_CAPTURE(ConvertBeside, UYVY_1280x720, Format::Uyvy, 1280, 720)
    ->Arg(ConvertColour)
    ->Arg(ConvertGrey8);
BENCHMARK_CAPTURE(ConvertBeside, I420_640x480, Format::I420, 640, 480)->Arg(ConvertColour)->Arg(ConvertGrey8);
BENCHMARK_CAPTURE(ConvertBeside, I420_1280x720, Format::I420, 1280, 720)
    ->Arg(ConvertColour)
    ->Arg(ConvertGrey8);
BENCHMARK_CAPTURE(ConvertBeside, NV12_640x480, Format::Nv12, 640, 480)->Arg(ConvertColour)->Arg(ConvertGrey8);
BENCHMARK_CAPTURE(ConvertBeside, NV12_1280x720, Format::Nv12, 1280, 720)
    ->Arg(ConvertColour)
    ->Arg(ConvertGrey8);
BENCHMARK_CAPTURE(ConvertBeside, RGB24_640x480, Format::Rgb24, 640, 480)
    ->Arg(ConvertColour)
    ->Arg(ConvertGrey8);
BENCHMARK_CAPTURE(ConvertBeside, RGB24_1280x720, Format::Rgb24, 1280, 720)
    ->Arg(ConvertColour)
    ->Arg(ConvertGrey8);
