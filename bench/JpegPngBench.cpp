#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include "BenchFiles.h"
#include "formats/ImageFormatList.h"
#include "jpeg/JpegErrorManager.h"
#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"

// JPEG and PNG load and save of a 1280x720 picture through the registry, beside the same library
// called directly with the least code (stdio source and destination, RGB rows into one buffer), in
// the same run. Counter ratio: our time / the direct call's time; 1 means no overhead.

namespace {

constexpr int Width = 1280;
constexpr int Height = 720;
constexpr int RgbChannels = 3;
constexpr int RowBytes = Width * RgbChannels;
constexpr int JpegQuality = 75;
constexpr int PngBitDepth = 8;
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

void ReadJpegDirect(const char* path, uint8_t* rgb)
{
    std::FILE* file = std::fopen(path, "rb");
    jpeg_decompress_struct info {};
    JpegErrorManager errors {};
    info.err = UseJpegErrorManager(errors);
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = rgb + static_cast<size_t>(info.output_scanline) * RowBytes;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
}

void WritePngDirect(const char* path, const uint8_t* rgb)
{
    std::FILE* file = std::fopen(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, Width, Height, PngBitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < Height; ++y)
            png_write_row(png, rgb + static_cast<size_t>(y) * RowBytes);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void ReadPngDirect(const char* path, uint8_t* rgb)
{
    std::FILE* file = std::fopen(path, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        for (int y = 0; y < Height; ++y)
            png_read_row(png, rgb + static_cast<size_t>(y) * RowBytes, nullptr);
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Times our step as the measured work and the direct step beside it, and reports the ratio.
template <class OurStep, class DirectStep>
void Compare(benchmark::State& state, OurStep ourStep, DirectStep directStep)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration ourTime {};
    Clock::duration directTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        ourStep();
        ourTime += Clock::now() - start;
        state.PauseTiming();
        const auto directStart = Clock::now();
        directStep();
        directTime += Clock::now() - directStart;
        state.ResumeTiming();
    }
    state.counters["ratio"] = Seconds(ourTime) / Seconds(directTime);
    state.counters["direct_ms"] = Seconds(directTime) * 1000 / static_cast<double>(state.iterations());
}

struct Format {
    const char* ours;
    const char* direct;
    void (*write)(const char*, const uint8_t*);
    void (*read)(const char*, uint8_t*);
};

const Format Jpeg {"pelorin-bench-ours.jpg", "pelorin-bench-direct.jpg", WriteJpegDirect, ReadJpegDirect};
const Format Png {"pelorin-bench-ours.png", "pelorin-bench-direct.png", WritePngDirect, ReadPngDirect};

void Save(benchmark::State& state, const Format& format)
{
    const std::vector<uint8_t> rgb = Picture();
    const ImageFrame frame = FrameOf(rgb);
    const std::string ours = BenchFilePath(format.ours);
    const std::string direct = BenchFilePath(format.direct);
    Compare(
        state, [&] { benchmark::DoNotOptimize(SaveImageFile(ours.c_str(), frame)); },
        [&] { format.write(direct.c_str(), rgb.data()); });
    std::filesystem::remove(ours);
    std::filesystem::remove(direct);
}

void Load(benchmark::State& state, const Format& format)
{
    std::vector<uint8_t> rgb = Picture();
    const std::string path = BenchFilePath(format.direct);
    format.write(path.c_str(), rgb.data());
    Compare(
        state, [&] { benchmark::DoNotOptimize(LoadImageFile(path.c_str()).Raster); },
        [&] { format.read(path.c_str(), rgb.data()); });
    std::filesystem::remove(path);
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

} // namespace

BENCHMARK(JpegLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegSave)->Unit(benchmark::kMillisecond);
BENCHMARK(PngLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(PngSave)->Unit(benchmark::kMillisecond);
