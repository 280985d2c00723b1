#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include "BenchFiles.h"
#include "BenchPng.h"
#include "BenchTiming.h"
#include "formats/ImageFormatList.h"
#include "jpeg/JpegErrorManager.h"
#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"

// JPEG and PNG load and save of a 1280x720 picture through the registry, beside the same library
// called directly with the least code (stdio source and destination, RGB rows into one new buffer),
// alternating in the same run, each timed by its thread's processor time. Before timing, both sides' outputs
// are compared; a difference ends the run with a failure. Counter ratio: the median of our times / that of
// the direct call's; 1 means no overhead.

namespace {

constexpr int Width = 1280;
constexpr int Height = 720;
constexpr int RgbChannels = 3;
constexpr int RowBytes = Width * RgbChannels;
constexpr size_t PictureBytes = size_t {RowBytes} * Height;
constexpr int JpegQuality = 75;
constexpr int Noise = 4;

// A smooth picture with a little noise, R, G, B rows, top row first.
std::vector<uint8_t> Picture()
{
    std::vector<uint8_t> rgb(static_cast<size_t>(RowBytes) * Height);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-Noise, Noise);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint8_t* pixel
                = rgb.data() + static_cast<size_t>(y) * RowBytes + static_cast<size_t>(x) * RgbChannels;
            const int values[] = {x * 255 / Width, y * 255 / Height, (x + y) % 256};
            for (int c = 0; c < RgbChannels; ++c)
                pixel[c] = static_cast<uint8_t>(std::clamp(values[c] + noise(random), 0, 255));
        }
    return rgb;
}

ImageFrame FrameOf(const std::vector<uint8_t>& rgb)
{
    ImageFrame frame;
    Raster2DAbstract* raster = MakeRaster2DRGB(Rgb8Code, Width, Height);
    for (int y = 0; y < Height; ++y)
        std::copy_n(rgb.begin() + static_cast<ptrdiff_t>(y) * RowBytes, RowBytes,
            raster->GetRow(static_cast<uint32_t>(y)));
    frame.AttachRaster(raster);
    return frame;
}

// The direct calls. The libraries jump back into them on an error; no object with a destructor
// lives in them.
void WriteJpegDirect(const char* path, const uint8_t* rgb)
{
    std::FILE* file = std::fopen(path, "wb");
    jpeg_compress_struct info {};
    JpegErrorManager errors {};
    info.err = UseJpegErrorManager(errors);
    if (setjmp(errors.jump) == 0) {
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = Width;
        info.image_height = Height;
        info.input_components = RgbChannels;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, JpegQuality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<uint8_t*>(rgb) + static_cast<size_t>(info.next_scanline) * RowBytes;
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
    }
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// The decoded rows in a new buffer (freed with std::free), or null when the file is not the
// picture's size or the library fails.
uint8_t* ReadJpegDirect(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    jpeg_decompress_struct info {};
    JpegErrorManager errors {};
    info.err = UseJpegErrorManager(errors);
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(PictureBytes));
    bool read = false;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        if (info.output_width == Width && info.output_height == Height) {
            while (info.output_scanline < info.output_height) {
                JSAMPROW row = rgb + static_cast<size_t>(info.output_scanline) * RowBytes;
                jpeg_read_scanlines(&info, &row, 1);
            }
            jpeg_finish_decompress(&info);
            read = true;
        }
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    if (!read)
        std::free(rgb);
    return read ? rgb : nullptr;
}

void WritePngDirect(const char* path, const uint8_t* rgb)
{
    WritePngRgb(path, rgb, Width, Height);
}

uint8_t* ReadPngDirect(const char* path)
{
    return ReadPngRgb(path, Width, Height);
}

using Pixels = std::unique_ptr<uint8_t, decltype(&std::free)>;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "JpegPngBench: %s\n", what);
    std::exit(EXIT_FAILURE);
}

// Times our step as the measured work and the direct step beside it, one after the other, and
// reports the ratio of their medians.
template <class OurStep, class DirectStep>
void Compare(benchmark::State& state, OurStep ourStep, DirectStep directStep)
{
    std::vector<double> ourTimes, directTimes;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        ourStep();
        ourTimes.push_back(ThreadSeconds() - start);
        state.PauseTiming();
        const double directStart = ThreadSeconds();
        directStep();
        directTimes.push_back(ThreadSeconds() - directStart);
        state.ResumeTiming();
    }
    const double direct = Median(directTimes);
    state.counters["ratio"] = Median(ourTimes) / direct;
    state.counters["direct_ms"] = direct * 1000;
}

struct Format {
    BenchFile ours;
    BenchFile direct;
    void (*write)(const char*, const uint8_t*);
    uint8_t* (*read)(const char*);
};

const Format Jpeg {BenchFile("pelorin-bench-ours.jpg"), BenchFile("pelorin-bench-direct.jpg"),
    WriteJpegDirect, ReadJpegDirect};
const Format Png {BenchFile("pelorin-bench-ours.png"), BenchFile("pelorin-bench-direct.png"), WritePngDirect,
    ReadPngDirect};

// Both writers are given the same picture and settings: their files must decode alike.
void Save(benchmark::State& state, const Format& format)
{
    const std::vector<uint8_t> rgb = Picture();
    const ImageFrame frame = FrameOf(rgb);
    format.write(format.direct.Path(), rgb.data());
    const Pixels ours(
        SaveImageFile(format.ours.Path(), frame) == 0 ? format.read(format.ours.Path()) : nullptr, std::free);
    const Pixels direct(format.read(format.direct.Path()), std::free);
    if (!ours || !direct || std::memcmp(ours.get(), direct.get(), PictureBytes) != 0)
        Fail("the saved file decodes unlike the library's");
    Compare(
        state, [&] { benchmark::DoNotOptimize(SaveImageFile(format.ours.Path(), frame)); },
        [&] { format.write(format.direct.Path(), rgb.data()); });
}

// Each side allocates its picture and frees it: our raster, the direct call's buffer.
void Load(benchmark::State& state, const Format& format)
{
    const char* path = format.direct.Path();
    format.write(path, Picture().data());
    const ImageFrame loaded = LoadImageFile(path);
    const Pixels expected(format.read(path), std::free);
    bool same = expected && loaded.Raster && loaded.Raster->Rows == Height;
    for (uint32_t y = 0; same && y < Height; ++y)
        same = std::memcmp(loaded.Raster->GetRow(y), expected.get() + size_t {y} * RowBytes, RowBytes) == 0;
    if (!same)
        Fail("the loaded picture differs from the library's");
    Compare(
        state, [&] { benchmark::DoNotOptimize(LoadImageFile(path).Raster); },
        [&] { benchmark::DoNotOptimize(Pixels(format.read(path), std::free).get()); });
}

void JpegSave(benchmark::State& state)
{
    Save(state, Jpeg);
}
void JpegLoad(benchmark::State& state)
{
    Load(state, Jpeg);
}
void PngSave(benchmark::State& state)
{
    Save(state, Png);
}
void PngLoad(benchmark::State& state)
{
    Load(state, Png);
}

// Long enough for ten PNG saves or so, which take about 0.4 s each.
constexpr double MinSeconds = 4;

} // namespace

BENCHMARK(JpegLoad)->Unit(benchmark::kMillisecond)->MinTime(MinSeconds);
BENCHMARK(JpegSave)->Unit(benchmark::kMillisecond)->MinTime(MinSeconds);
BENCHMARK(PngLoad)->Unit(benchmark::kMillisecond)->MinTime(MinSeconds);
BENCHMARK(PngSave)->Unit(benchmark::kMillisecond)->MinTime(MinSeconds);
