#include "formats/ImageFormatList.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Bytes.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "RgbaOracle.h"

// Pictures written by ImageMagick, PIL, netpbm, libvips and ffmpeg in every format they write that
// we read, loaded by extension as the writing tool shows it: colours, and opacity where the format
// holds it. The pictures: twelve colours with transparent and half transparent columns; opaque
// black beside white, transparent black and a soft ramp of opacity; 3 pixels wide; 1 pixel high.

namespace {

enum class Tool { Magick, Pil, Netpbm, Vips, Ffmpeg };

// Twelve colours (so palette formats keep them all), the first two columns transparent and the
// third half transparent.
RgbaImage Colours()
{
    constexpr uint32_t Width = 16;
    constexpr uint32_t Height = 8;
    RgbaImage image {Width, Height, {}};
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            const uint32_t index = (x / 2 + y * 3) % 12;
            const uint8_t alpha = x < 2 ? 0 : x == 2 ? 128 : 255;
            image.rgba.insert(image.rgba.end(),
                {static_cast<uint8_t>(index * 21), static_cast<uint8_t>(255 - index * 17),
                    static_cast<uint8_t>(index * 53 % 256), alpha});
        }
    return image;
}

// Opaque black beside white (the first pixel black), transparent black, then six colours whose
// opacity falls softly from nearly opaque to nearly clear.
RgbaImage Black()
{
    constexpr uint32_t Width = 12;
    constexpr uint32_t Height = 4;
    RgbaImage image {Width, Height, {}};
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            const auto level = static_cast<uint8_t>((x + y) % 2 * 255);
            if (x < 4)
                image.rgba.insert(image.rgba.end(), {level, level, level, 255});
            else if (x < 6)
                image.rgba.insert(image.rgba.end(), {0, 0, 0, 0});
            else
                image.rgba.insert(image.rgba.end(),
                    {static_cast<uint8_t>(40 * (x - 6)), 200, static_cast<uint8_t>(60 * y),
                        static_cast<uint8_t>(250 - 40 * (x - 6) - y)});
        }
    return image;
}

// A few colours at an odd size, its second pixel transparent.
RgbaImage Odd(uint32_t width, uint32_t height)
{
    RgbaImage image {width, height, {}};
    for (uint32_t i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(),
            {static_cast<uint8_t>(30 + 50 * (i % 4)), static_cast<uint8_t>(220 - 30 * i),
                static_cast<uint8_t>(90 * (i % 3)), static_cast<uint8_t>(i == 1 ? 0 : 255)});
    return image;
}

RgbaImage Opaque(RgbaImage image)
{
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    return image;
}

void WritePam(const std::string& path, const RgbaImage& image)
{
    const std::string header = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT "
        + std::to_string(image.height) + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.rgba.begin(), image.rgba.end());
    WriteFileBytes(path, bytes);
}

void WritePpm(const std::string& path, const RgbaImage& image)
{
    const std::string header
        = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        bytes.insert(bytes.end(), image.rgba.begin() + i, image.rgba.begin() + i + 3);
    WriteFileBytes(path, bytes);
}

// libvips' own file: a 64-byte header (little-endian), then 8-bit sRGB samples of 4 bands.
void WriteVipsImage(const std::string& path, const RgbaImage& image)
{
    constexpr uint32_t Srgb = 22;
    std::vector<uint8_t> bytes = {0xb6, 0xa6, 0xf2, 0x08};
    const uint32_t fields[] = {image.width, image.height, 4, 8, 0, 0, Srgb, 0x3F800000, 0x3F800000};
    for (const uint32_t field : fields)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(field >> shift));
    bytes.resize(64);
    bytes.insert(bytes.end(), image.rgba.begin(), image.rgba.end());
    WriteFileBytes(path, bytes);
}

struct ToolCase {
    Tool tool;
    const char* extension; // of the file written, which picks our reader
    // ImageMagick: output options; PIL: mode, format; netpbm: command; libvips: options of the
    // saved file ("[...]"); ffmpeg: output options
    std::vector<std::string> args;
    bool transparent; // the source has transparent pixels
    int colourTolerance = 0; // lossy formats
    bool planes = false; // colour as planes, which ImageMagick shows as grey pictures, red first
};

// Has the tool write `path` from `source`; false when it failed (reported).
bool Write(const ToolCase& c, const RgbaImage& source, TempDir& dir, const std::string& path)
{
    const std::string ppm = dir.File("source.ppm");
    WritePpm(ppm, source);
    const std::string pam = dir.File("source.pam");
    WritePam(pam, source);
    OracleResult result;
    if (c.tool == Tool::Magick) {
        std::vector<std::string> args {c.transparent ? pam : ppm}; // an opaque source has no alpha
        args.insert(args.end(), c.args.begin(), c.args.end() - 1);
        args.push_back(c.args.back() + path);
        result = RunOracle(ImageMagickConvert, args);
    } else if (c.tool == Tool::Pil) {
        const std::string raw = dir.File("source.rgba");
        WriteFileBytes(raw, source.rgba);
        const std::string script = "import sys\nfrom PIL import Image\n"
                                   "im = Image.frombytes('RGBA', (int(sys.argv[3]), int(sys.argv[4])), "
                                   "open(sys.argv[1], 'rb').read())\n"
                                   "im.convert(sys.argv[5]).save(sys.argv[2], sys.argv[6])\n";
        result = RunOracle(SystemPython,
            {"-c", script, raw, path, std::to_string(source.width), std::to_string(source.height), c.args[0],
                c.args[1]});
    } else if (c.tool == Tool::Vips) {
        const std::string image = dir.File("source.v");
        WriteVipsImage(image, source);
        // An opaque source loses its alpha band.
        result = c.transparent ? RunOracle(Vips, {"copy", image, path + c.args[0]})
                               : RunOracle(Vips, {"extract_band", image, path + c.args[0], "0", "--n", "3"});
    } else if (c.tool == Tool::Ffmpeg) {
        std::vector<std::string> args {
            "-v", "error", "-y", "-i", c.transparent ? pam : ppm, "-frames:v", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(path);
        result = RunOracle(Ffmpeg, args);
    } else {
        std::vector<std::string> args(c.args.begin() + 1, c.args.end());
        args.push_back(ppm);
        result = RunOracle(c.args[0], args);
        WriteFileBytes(path, std::vector<uint8_t>(result.out.begin(), result.out.end()));
    }
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.exitCode == 0;
}

// ffmpeg writes the pictures to their paths in one run (its start is slow); false when that run
// fails or leaves a file out, and the pictures are then written one by one.
bool WriteInOneFfmpegRun(const ToolCase& c, const std::vector<RgbaImage>& pictures, TempDir& dir,
    const std::vector<std::string>& paths)
{
    std::vector<std::string> args {"-v", "error", "-y"};
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string source = dir.File("batch-" + std::to_string(i) + (c.transparent ? ".pam" : ".ppm"));
        (c.transparent ? WritePam : WritePpm)(source, pictures[i]);
        args.insert(args.end(), {"-i", source});
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        args.insert(args.end(), {"-map", std::to_string(i) + ":v", "-frames:v", "1"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(paths[i]);
    }
    return RunOracle(Ffmpeg, args).exitCode == 0
        && std::all_of(paths.begin(), paths.end(),
            [](const std::string& path) { return std::filesystem::exists(path); });
}

// A writing tool that shows its own file of a picture otherwise than ImageMagick and ffmpeg do:
// the file is shown as ImageMagick shows it.
struct ViewQuirk {
    Tool tool;
    const char* extension;
    const char* picture;
    const char* reason;
};

const ViewQuirk ViewQuirks[] = {
    {Tool::Pil, "pcx", "3 wide",
        "PIL reads the planes of a 24-bit PCX row without the padding byte of an odd width, so its "
        "colours shift"},
};

// The files as the tool that wrote them shows them (ffmpeg in one run); netpbm files as
// ImageMagick shows them (so no netpbm TGA, which ImageMagick shows upside down, and no netpbm
// run-length Sun raster). Each path goes with the name of its picture.
std::vector<RgbaImage> ToolViews(
    const ToolCase& c, const std::vector<std::pair<std::string, std::string>>& files)
{
    if (c.tool == Tool::Ffmpeg) {
        std::vector<std::string> paths;
        for (const auto& file : files)
            paths.push_back(file.second);
        return DecodeRgbaWithFfmpeg(paths);
    }
    std::vector<RgbaImage> views;
    for (const auto& [picture, path] : files) {
        const bool quirk = std::any_of(std::begin(ViewQuirks), std::end(ViewQuirks), [&](const ViewQuirk& q) {
            return q.tool == c.tool && q.extension == std::string(c.extension) && q.picture == picture;
        });
        if (c.tool == Tool::Pil && !quirk) {
            views.push_back(DecodeRgbaWithPil(path));
        } else if (c.tool == Tool::Vips) {
            views.push_back(DecodeRgbaWithVips(path));
        } else {
            std::vector<std::string> args = c.planes ? std::vector<std::string> {path + "[0-2]", "-combine"}
                                                     : std::vector<std::string> {path + "[0]"};
            args.insert(args.end(), {"-depth", "8", "-type", "TrueColorAlpha", "pam:-"});
            views.push_back(DecodeRgbaWithTool(ImageMagickConvert, args));
        }
    }
    return views;
}

TEST(ToolFilesOracle, LoadAsTheWritingToolShowsThem)
{
    if (!RequireOracle(ImageMagickConvert) || !RequireOracle(SystemPython)
        || !RequireOracle("/usr/bin/pnmtorast") || !RequireOracle(Vips) || !RequireOracle(Ffmpeg))
        return;
    const ToolCase cases[] = {
        {Tool::Magick, "png", {"png:"}, true},
        {Tool::Magick, "bmp", {"bmp:"}, true},
        {Tool::Magick, "bmp", {"bmp3:"}, false},
        {Tool::Magick, "gif", {"gif:"}, false},
        {Tool::Magick, "jpg", {"-quality", "95", "jpg:"}, false, 12},
        {Tool::Magick, "tif", {"tiff:"}, true},
        {Tool::Magick, "tif", {"-define", "tiff:alpha=associated", "tiff:"}, true},
        {Tool::Magick, "pcx", {"pcx:"}, false},
        {Tool::Magick, "sgi", {"sgi:"}, true},
        {Tool::Magick, "ras", {"sun:"}, false},
        {Tool::Magick, "xpm", {"xpm:"}, false},
        {Tool::Magick, "ppm", {"ppm:"}, false},
        {Tool::Magick, "pgm", {"pgm:"}, false},
        {Tool::Magick, "pbm", {"pbm:"}, false},
        {Tool::Magick, "webp", {"-define", "webp:lossless=true", "webp:"}, true},
        {Tool::Magick, "ico", {"ico:"}, true},
        {Tool::Magick, "fits", {"-colorspace", "gray", "fits:"}, false},
        {Tool::Magick, "fits", {"fits:"}, false, 0, true},
        {Tool::Magick, "viff", {"viff:"}, true},
        {Tool::Magick, "aai", {"aai:"}, true},
        {Tool::Magick, "avs", {"avs:"}, true},
        {Tool::Magick, "wbmp", {"wbmp:"}, false},
        {Tool::Magick, "txt", {"txt:"}, false},
        {Tool::Pil, "png", {"RGBA", "PNG"}, true},
        {Tool::Pil, "bmp", {"RGB", "BMP"}, false},
        {Tool::Pil, "gif", {"P", "GIF"}, false},
        {Tool::Pil, "jpg", {"RGB", "JPEG"}, false, 24},
        {Tool::Pil, "tga", {"RGBA", "TGA"}, true},
        {Tool::Pil, "tif", {"RGBA", "TIFF"}, true},
        {Tool::Pil, "pcx", {"RGB", "PCX"}, false},
        {Tool::Pil, "sgi", {"RGB", "SGI"}, false},
        {Tool::Pil, "ppm", {"RGB", "PPM"}, false},
        {Tool::Netpbm, "bmp", {"/usr/bin/ppmtobmp"}, false},
        {Tool::Netpbm, "gif", {"/usr/bin/pamtogif"}, false},
        {Tool::Netpbm, "tif", {"/usr/bin/pamtotiff"}, false},
        {Tool::Netpbm, "pcx", {"/usr/bin/ppmtopcx"}, false},
        {Tool::Netpbm, "sgi", {"/usr/bin/pnmtosgi"}, false},
        {Tool::Netpbm, "ras", {"/usr/bin/pnmtorast", "-standard"}, false},
        {Tool::Netpbm, "xpm", {"/usr/bin/ppmtoxpm", "-name", "picture"}, false},
        {Tool::Netpbm, "png", {"/usr/bin/pnmtopng"}, false},
        {Tool::Netpbm, "jpg", {"/usr/bin/pnmtojpeg", "-quality=95"}, false, 12},
        {Tool::Netpbm, "fits", {"/usr/bin/pamtofits"}, false, 0, true},
        {Tool::Vips, "png", {""}, true},
        {Tool::Vips, "png", {"[palette]"}, true},
        {Tool::Vips, "jpg", {"[Q=95]"}, false, 12},
        {Tool::Vips, "tif", {""}, true},
        {Tool::Vips, "webp", {"[lossless]"}, true},
        {Tool::Vips, "gif", {""}, true},
        {Tool::Vips, "ppm", {""}, false},
        {Tool::Vips, "fits", {""}, false},
        {Tool::Ffmpeg, "png", {}, true},
        {Tool::Ffmpeg, "png", {"-pix_fmt", "pal8"}, true},
        {Tool::Ffmpeg, "bmp", {}, true},
        {Tool::Ffmpeg, "gif", {}, true},
        {Tool::Ffmpeg, "jpg", {"-q:v", "2"}, false, 12},
        {Tool::Ffmpeg, "pcx", {}, false},
        {Tool::Ffmpeg, "ppm", {}, false},
        {Tool::Ffmpeg, "sgi", {}, true},
        {Tool::Ffmpeg, "ras", {}, false},
        {Tool::Ffmpeg, "tga", {}, true},
        {Tool::Ffmpeg, "tif", {"-compression_algo", "raw"}, true},
        {Tool::Ffmpeg, "webp", {"-lossless", "1"}, true},
        {Tool::Ffmpeg, "qoi", {}, true},
        {Tool::Ffmpeg, "fits", {"-pix_fmt", "gray"}, false},
    };
    const struct {
        const char* name;
        RgbaImage image;
    } sources[] = {{"colours", Colours()}, {"black", Black()}, {"3 wide", Odd(3, 5)}, {"1 high", Odd(7, 1)}};
    TempDir dir;
    constexpr const char* Names[] = {"ImageMagick", "PIL", "netpbm", "libvips", "ffmpeg"};
    for (const ToolCase& c : cases) {
        const std::string tool = std::string(Names[static_cast<int>(c.tool)]) + " " + c.extension + " "
            + (c.args.empty() ? "" : c.args.back());
        std::vector<RgbaImage> pictures;
        std::vector<std::string> paths;
        for (size_t i = 0; i < std::size(sources); ++i) {
            pictures.push_back(c.transparent ? sources[i].image : Opaque(sources[i].image));
            paths.push_back(dir.File("tool-" + std::to_string(i) + "." + c.extension));
            std::filesystem::remove(paths.back());
        }
        const bool allWritten = c.tool == Tool::Ffmpeg && WriteInOneFfmpegRun(c, pictures, dir, paths);
        std::vector<std::pair<std::string, std::string>> written; // picture name, path
        for (size_t i = 0; i < std::size(sources); ++i) {
            SCOPED_TRACE(tool + ", " + sources[i].name);
            if (allWritten || Write(c, pictures[i], dir, paths[i]))
                written.emplace_back(sources[i].name, paths[i]);
        }
        const std::vector<RgbaImage> views = ToolViews(c, written);
        for (size_t i = 0; i < written.size(); ++i) {
            SCOPED_TRACE(tool + ", " + written[i].first);
            ExpectSameRgba(views[i], FrameRgba(LoadImageFile(written[i].second.c_str())), c.colourTolerance,
                0, c.colourTolerance);
        }
    }
}

} // namespace
