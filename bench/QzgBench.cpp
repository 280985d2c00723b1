#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <png.h>

#include "BenchFiles.h"
#include "formats/ImageFormatList.h"
#include "platform/synthetic/SyntheticScene.h"
#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"

// QZG save and load (through the registry, by the ".qzg" extension) of a 640x480 camera picture beside PNG
// through libpng at its default compression, in the same run. Counters: time_ratio (QZG time / PNG time) and
// size_ratio (QZG bytes / PNG bytes); below 1 means QZG is faster or smaller.

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int RgbChannels = 3;
constexpr int PngBitDepth = 8;
constexpr uint64_t SceneFrame = 40;
constexpr int SensorNoise = 3; // levels either way, like a camera's sensor noise

struct Picture {
    std::vector<uint8_t> rgb; // R, G, B rows, top row first
};

Picture CameraPicture(bool noisy)
{
    const SyntheticScene scene(Width, Height, SceneSettings {});
    Picture picture {scene.Render(SceneFrame).rgb};
    if (noisy) {
        std::mt19937 random(1);
        std::uniform_int_distribution<int> noise(-SensorNoise, SensorNoise);
        for (uint8_t& sample : picture.rgb)
            sample = static_cast<uint8_t>(std::clamp(sample + noise(random), 0, 255));
    }
    return picture;
}

uint64_t FileSize(const char* path)
{
    return std::filesystem::file_size(path);
}

// libpng jumps back here on an error: no object with a destructor lives in these two functions.
bool WritePng(const char* path, const uint8_t* rgb)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, Width, Height, PngBitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < Height; ++y)
            png_write_row(png, rgb + static_cast<size_t>(y) * Width * RgbChannels);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

bool ReadPng(const char* path, uint8_t* rgb)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool read = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        if (png_get_image_width(png, info) == Width && png_get_image_height(png, info) == Height
            && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB) {
            for (int y = 0; y < Height; ++y)
                png_read_row(png, rgb + static_cast<size_t>(y) * Width * RgbChannels, nullptr);
            png_read_end(png, nullptr);
            read = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return read;
}

void FillFrame(ImageFrame& frame, const Picture& picture)
{
    Raster2DAbstract* raster = MakeRaster2DRGB(Rgb8Code, Width, Height);
    for (int y = 0; y < Height; ++y)
        std::copy_n(picture.rgb.begin() + static_cast<ptrdiff_t>(y) * Width * RgbChannels,
            Width * RgbChannels, raster->GetRow(static_cast<uint32_t>(y)));
    frame.AttachRaster(raster);
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Runs the QZG operation as the measured work and the PNG one beside it, untimed by the
// framework, and reports the ratios.
template <class QzgStep, class PngStep>
void Compare(benchmark::State& state, QzgStep qzgStep, PngStep pngStep, double sizeRatio)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration qzgTime {};
    Clock::duration pngTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        qzgStep();
        qzgTime += Clock::now() - start;
        state.PauseTiming();
        const auto pngStart = Clock::now();
        pngStep();
        pngTime += Clock::now() - pngStart;
        state.ResumeTiming();
    }
    state.counters["time_ratio"] = Seconds(qzgTime) / Seconds(pngTime);
    state.counters["size_ratio"] = sizeRatio;
    state.counters["png_ms"]
        = benchmark::Counter(Seconds(pngTime) * 1000 / static_cast<double>(state.iterations()));
}

struct Files {
    BenchFile qzg {"pelorin-bench.qzg"};
    BenchFile png {"pelorin-bench.png"};
};

double SizeRatio(const Files& files)
{
    return static_cast<double>(FileSize(files.qzg.Path())) / static_cast<double>(FileSize(files.png.Path()));
}

void BM_Save(benchmark::State& state)
{
    const Picture picture = CameraPicture(state.range(0) != 0);
    ImageFrame frame;
    FillFrame(frame, picture);
    const Files files;
    if (SaveImageFile(files.qzg.Path(), frame) != 0 || !WritePng(files.png.Path(), picture.rgb.data())) {
        state.SkipWithError("cannot write the files");
        return;
    }
    Compare(
        state, [&] { benchmark::DoNotOptimize(SaveImageFile(files.qzg.Path(), frame)); },
        [&] { benchmark::DoNotOptimize(WritePng(files.png.Path(), picture.rgb.data())); }, SizeRatio(files));
}

void BM_Load(benchmark::State& state)
{
    const Picture picture = CameraPicture(state.range(0) != 0);
    ImageFrame frame;
    FillFrame(frame, picture);
    const Files files;
    std::vector<uint8_t> pngPixels(picture.rgb.size());
    if (SaveImageFile(files.qzg.Path(), frame) != 0 || !WritePng(files.png.Path(), picture.rgb.data())
        || LoadImageFile(files.qzg.Path()).IsEmpty() || !ReadPng(files.png.Path(), pngPixels.data())) {
        state.SkipWithError("cannot write or read the files");
        return;
    }
    Compare(
        state, [&] { benchmark::DoNotOptimize(LoadImageFile(files.qzg.Path())); },
        [&] { benchmark::DoNotOptimize(ReadPng(files.png.Path(), pngPixels.data())); }, SizeRatio(files));
}

} // namespace

// Argument 0: the synthetic scene as drawn; 1: with sensor noise.
BENCHMARK(BM_Save)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
