#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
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

// JPEG and PNG load and save through the registry, beside the same library called directly with
// the least code (stdio source and destination, RGB rows into one new buffer), of ImageMagick's
// built-in pictures scaled to 640x480, 1280x720 and 3840x2160 (made with `convert` at the start,
// through a file in /dev/shm). Before timing, both sides' outputs are compared; a difference ends
// the program with a failure. The two sides are timed in alternated pairs by their thread's
// processor time (bench/BenchTiming.h); counter ours/direct is the median of the per-pair ratios,
// 1 meaning no overhead.

namespace {

constexpr int RgbChannels = 3;
constexpr int JpegQuality = 75;

// ImageMagick's built-in pictures.
constexpr const char* PictureNames[] = {"rose", "logo", "wizard", "netscape"};

struct Size {
    int width, height;
    int pairs; // alternated pairs timed: fewer for the larger, slower pictures
};
constexpr Size Sizes[] = {{640, 480, 15}, {1280, 720, 9}, {3840, 2160, 5}};

// R, G, B rows, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    size_t RowBytes() const { return static_cast<size_t>(width) * RgbChannels; }
    size_t Bytes() const { return RowBytes() * static_cast<size_t>(height); }
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "JpegPngBench: %s\n", what.c_str());
    std::exit(EXIT_FAILURE);
}

// The rows of a binary PPM file of that size with no comments, read into `picture`.
bool ReadPpm(const char* path, Picture& picture)
{
    std::FILE* ppm = std::fopen(path, "rb");
    if (!ppm)
        return false;
    picture.rgb.resize(picture.Bytes());
    int width = 0, height = 0, maxValue = 0;
    const bool read = std::fscanf(ppm, "P6 %d %d %d", &width, &height, &maxValue) == 3
        && std::fgetc(ppm) != EOF && width == picture.width && height == picture.height && maxValue == 255
        && std::fread(picture.rgb.data(), 1, picture.rgb.size(), ppm) == picture.rgb.size();
    std::fclose(ppm);
    return read;
}

// The built-in picture `name` scaled to the size (aspect not kept), through `convert` and a binary
// PPM file.
Picture ScaledPicture(const char* name, const Size& size)
{
    Picture picture {size.width, size.height, {}};
    const std::string what
        = std::string(name) + " at " + std::to_string(size.width) + "x" + std::to_string(size.height);
    {
        const BenchFile file((std::string(name) + ".ppm").c_str());
        const std::string command = std::string("convert ") + name + ": -strip -resize "
            + std::to_string(size.width) + "x" + std::to_string(size.height)
            + "! -type TrueColor -depth 8 ppm:" + file.Path();
        if (std::system(command.c_str()) != 0 || !ReadPpm(file.Path(), picture))
            picture.rgb.clear();
    }
    if (picture.rgb.empty())
        Fail("cannot make the picture " + what);
    return picture;
}

ImageFrame FrameOf(const Picture& picture)
{
    ImageFrame frame;
    Raster2DAbstract* raster = MakeRaster2DRGB(Rgb8Code, picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.rgb.begin() + static_cast<ptrdiff_t>(y * picture.RowBytes()), picture.RowBytes(),
            raster->GetRow(static_cast<uint32_t>(y)));
    frame.AttachRaster(raster);
    return frame;
}

// The direct calls. The libraries jump back into them on an error; no object with a destructor
// lives in them.
void WriteJpegDirect(const char* path, const Picture& picture)
{
    std::FILE* file = std::fopen(path, "wb");
    jpeg_compress_struct info {};
    JpegErrorManager errors {};
    info.err = UseJpegErrorManager(errors);
    if (setjmp(errors.jump) == 0) {
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = static_cast<JDIMENSION>(picture.width);
        info.image_height = static_cast<JDIMENSION>(picture.height);
        info.input_components = RgbChannels;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, JpegQuality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<uint8_t*>(picture.rgb.data()) + info.next_scanline * picture.RowBytes();
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
    }
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// The decoded rows in a new buffer (freed with std::free), or null when the file is not
// width x height or the library fails.
uint8_t* ReadJpegDirect(const char* path, int width, int height)
{
    std::FILE* file = std::fopen(path, "rb");
    jpeg_decompress_struct info {};
    JpegErrorManager errors {};
    info.err = UseJpegErrorManager(errors);
    const size_t rowBytes = static_cast<size_t>(width) * RgbChannels;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(rowBytes * static_cast<size_t>(height)));
    bool read = false;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        if (info.output_width == static_cast<JDIMENSION>(width)
            && info.output_height == static_cast<JDIMENSION>(height)) {
            while (info.output_scanline < info.output_height) {
                JSAMPROW row = rgb + info.output_scanline * rowBytes;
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

void WritePngDirect(const char* path, const Picture& picture)
{
    WritePngRgb(path, picture.rgb.data(), static_cast<uint32_t>(picture.width),
        static_cast<uint32_t>(picture.height));
}

uint8_t* ReadPngDirect(const char* path, int width, int height)
{
    return ReadPngRgb(path, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

using Pixels = std::unique_ptr<uint8_t, decltype(&std::free)>;

struct Format {
    const char* name;
    const char* extension;
    void (*write)(const char*, const Picture&);
    uint8_t* (*read)(const char*, int width, int height);
};

const Format Formats[]
    = {{"Jpeg", ".jpg", WriteJpegDirect, ReadJpegDirect}, {"Png", ".png", WritePngDirect, ReadPngDirect}};

// The scratch files of one format, removed when the benchmark ends.
struct Files {
    explicit Files(const Format& format)
        : ours((std::string("pelorin-bench-ours") + format.extension).c_str())
        , direct((std::string("pelorin-bench-direct") + format.extension).c_str())
    {
    }
    BenchFile ours, direct;
};

// Both writers are given the same picture and settings: their files must decode alike.
void Save(benchmark::State& state, const Format& format, const Picture& picture, const std::string& title)
{
    const Files files(format);
    const ImageFrame frame = FrameOf(picture);
    format.write(files.direct.Path(), picture);
    const Pixels ours(SaveImageFile(files.ours.Path(), frame) == 0
            ? format.read(files.ours.Path(), picture.width, picture.height)
            : nullptr,
        std::free);
    const Pixels direct(format.read(files.direct.Path(), picture.width, picture.height), std::free);
    if (!ours || !direct || std::memcmp(ours.get(), direct.get(), picture.Bytes()) != 0)
        FailBenchmark(title + ": the saved file decodes unlike the library's");
    TimeAlternated(
        state, [&] { benchmark::DoNotOptimize(SaveImageFile(files.ours.Path(), frame)); },
        [&] { format.write(files.direct.Path(), picture); }, "ours/direct", "ours", "direct");
}

// Each side allocates its picture and frees it: our raster, the direct call's buffer.
void Load(benchmark::State& state, const Format& format, const Picture& picture, const std::string& title)
{
    const Files files(format);
    const char* path = files.direct.Path();
    format.write(path, picture);
    const ImageFrame loaded = LoadImageFile(path);
    const Pixels expected(format.read(path, picture.width, picture.height), std::free);
    bool same = expected && loaded.Raster && loaded.Raster->Size == static_cast<uint32_t>(picture.width)
        && loaded.Raster->Rows == static_cast<uint32_t>(picture.height);
    for (uint32_t y = 0; same && y < loaded.Raster->Rows; ++y)
        same = std::memcmp(
                   loaded.Raster->GetRow(y), expected.get() + y * picture.RowBytes(), picture.RowBytes())
            == 0;
    if (!same)
        FailBenchmark(title + ": the loaded picture differs from the library's");
    TimeAlternated(
        state, [&] { benchmark::DoNotOptimize(LoadImageFile(path).Raster); },
        [&] {
            benchmark::DoNotOptimize(
                Pixels(format.read(path, picture.width, picture.height), std::free).get());
        },
        "ours/direct", "ours", "direct");
}

// The picture of that name and size, made at its first use.
const Picture& CachedPicture(const char* name, const Size& size)
{
    static std::map<std::tuple<std::string, int, int>, Picture> made;
    const auto key = std::make_tuple(std::string(name), size.width, size.height);
    auto found = made.find(key);
    if (found == made.end())
        found = made.emplace(key, ScaledPicture(name, size)).first;
    return found->second;
}

// Every format, picture and size, loaded and saved.
void RegisterCases()
{
    for (const Size& size : Sizes)
        for (const char* name : PictureNames) {
            for (const Format& format : Formats)
                for (const bool save : {false, true}) {
                    const std::string title = std::string(format.name) + (save ? "Save/" : "Load/") + name
                        + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
                    benchmark::RegisterBenchmark(title.c_str(),
                        [&format, name, &size, save, title](benchmark::State& state) {
                            const Picture& picture = CachedPicture(name, size);
                            save ? Save(state, format, picture, title) : Load(state, format, picture, title);
                        })
                        ->Iterations(size.pairs)
                        ->Unit(benchmark::kMillisecond);
                }
        }
}

[[maybe_unused]] const bool Registered = (RegisterCases(), true);

} // namespace
