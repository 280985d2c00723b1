#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchFiles.h"
#include "BenchPng.h"
#include "BenchTiming.h"
#include "formats/ImageFormatList.h"
#include "platform/synthetic/SyntheticScene.h"
#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"

// QZG save and load (through the registry, by the ".qzg" extension) of a 640x480 camera picture beside PNG
// through libpng at its default compression, in the same run. Before timing, both files must load back to
// exactly the picture; otherwise the program ends with a failure. Counters: time_ratio (the median of
// per-pair ratios QZG time / PNG time, the two timed in alternated pairs by the thread's processor
// time, bench/BenchTiming.h) and size_ratio (QZG bytes / PNG bytes); below 1 means QZG is faster or
// smaller.

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int RgbChannels = 3;
constexpr int PngBitDepth = 8;
constexpr size_t RowBytes = size_t {Width} * RgbChannels;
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

// The frame holds exactly the picture: 24-bit RGB rows of the same size and bytes.
bool HoldsPicture(const ImageFrame& frame, const Picture& picture)
{
    const Raster2DAbstract* raster = frame.Raster;
    bool same = raster && raster->Size == Width && raster->Rows == Height
        && raster->GetBitsPerPixel() == RgbChannels * PngBitDepth;
    for (uint32_t y = 0; same && y < Height; ++y)
        same = std::memcmp(raster->GetRow(y), picture.rgb.data() + size_t {y} * RowBytes, RowBytes) == 0;
    return same;
}

using Pixels = std::unique_ptr<uint8_t, decltype(&std::free)>;

Pixels ReadPng(const char* path)
{
    return Pixels(ReadPngRgb(path, Width, Height), std::free);
}

bool WritePng(const char* path, const Picture& picture)
{
    return WritePngRgb(path, picture.rgb.data(), Width, Height);
}

void FillFrame(ImageFrame& frame, const Picture& picture)
{
    Raster2DAbstract* raster = MakeRaster2DRGB(Rgb8Code, Width, Height);
    for (int y = 0; y < Height; ++y)
        std::copy_n(picture.rgb.begin() + static_cast<ptrdiff_t>(y) * Width * RgbChannels,
            Width * RgbChannels, raster->GetRow(static_cast<uint32_t>(y)));
    frame.AttachRaster(raster);
}

// The scratch files, removed when the benchmark ends.
struct Files {
    BenchFile qzg {"pelorin-bench.qzg"};
    BenchFile png {"pelorin-bench.png"};
};

double SizeRatio(const Files& files)
{
    return static_cast<double>(FileSize(files.qzg.Path())) / static_cast<double>(FileSize(files.png.Path()));
}

// Writes both files and checks that each decodes to exactly the picture (both formats are
// lossless); ends the program with a failure otherwise.
void WriteCheckedFiles(const Files& files, const ImageFrame& frame, const Picture& picture)
{
    if (SaveImageFile(files.qzg.Path(), frame) != 0 || !WritePng(files.png.Path(), picture))
        FailBenchmark("cannot write the files");
    const Pixels png = ReadPng(files.png.Path());
    if (!HoldsPicture(LoadImageFile(files.qzg.Path()), picture) || !png
        || std::memcmp(png.get(), picture.rgb.data(), picture.rgb.size()) != 0)
        FailBenchmark("a file does not load back to the picture it was saved from");
}

void BM_Save(benchmark::State& state)
{
    const Picture picture = CameraPicture(state.range(0) != 0);
    ImageFrame frame;
    FillFrame(frame, picture);
    const Files files;
    WriteCheckedFiles(files, frame, picture);
    state.counters["size_ratio"] = SizeRatio(files);
    TimeAlternated(
        state, [&] { benchmark::DoNotOptimize(SaveImageFile(files.qzg.Path(), frame)); },
        [&] { benchmark::DoNotOptimize(WritePng(files.png.Path(), picture)); }, "time_ratio", "qzg", "png");
}

// Each side allocates its picture and frees it: the QZG load its raster, the PNG read its buffer.
void BM_Load(benchmark::State& state)
{
    const Picture picture = CameraPicture(state.range(0) != 0);
    ImageFrame frame;
    FillFrame(frame, picture);
    const Files files;
    WriteCheckedFiles(files, frame, picture);
    state.counters["size_ratio"] = SizeRatio(files);
    TimeAlternated(
        state, [&] { benchmark::DoNotOptimize(LoadImageFile(files.qzg.Path()).Raster); },
        [&] { benchmark::DoNotOptimize(ReadPng(files.png.Path()).get()); }, "time_ratio", "qzg", "png");
}

} // namespace

// Argument 0: the synthetic scene as drawn; 1: with sensor noise.
BENCHMARK(BM_Save)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
