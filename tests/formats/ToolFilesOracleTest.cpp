#include "formats/ImageFormatList.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Bytes.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "RgbaOracle.h"

// One picture written by ImageMagick, PIL and netpbm in every format they write that we read,
// loaded by extension as the writing tool shows it: colours, and opacity where the format holds it.

namespace {

constexpr uint32_t Width = 16;
constexpr uint32_t Height = 8;

enum class Tool { Magick, Pil, Netpbm };

// Twelve colours (so palette formats keep them all), the first two columns transparent and the
// third half transparent when `transparent`.
RgbaImage Source(bool transparent)
{
    RgbaImage image {Width, Height, {}};
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            const uint32_t index = (x / 2 + y * 3) % 12;
            const uint8_t alpha = !transparent ? 255 : x < 2 ? 0 : x == 2 ? 128 : 255;
            image.rgba.insert(image.rgba.end(),
                {static_cast<uint8_t>(index * 21), static_cast<uint8_t>(255 - index * 17),
                    static_cast<uint8_t>(index * 53 % 256), alpha});
        }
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

struct ToolCase {
    Tool tool;
    const char* extension; // of the file written, which picks our reader
    std::vector<std::string> args; // ImageMagick: output options; PIL: mode, format; netpbm: command
    bool transparent; // the source has transparent pixels
    int colourTolerance = 0; // lossy formats
    bool planes = false; // colour as planes, which ImageMagick shows as grey pictures, red first
};

// Has the tool write `path` from `source`; false when it failed (reported).
bool Write(const ToolCase& c, const RgbaImage& source, TempDir& dir, const std::string& path)
{
    const std::string ppm = dir.File("source.ppm");
    WritePpm(ppm, source);
    if (c.tool == Tool::Magick) {
        const std::string pam = dir.File("source.pam");
        WritePam(pam, source);
        std::vector<std::string> args {c.transparent ? pam : ppm}; // an opaque source has no alpha
        args.insert(args.end(), c.args.begin(), c.args.end() - 1);
        args.push_back(c.args.back() + path);
        const OracleResult result = RunOracle(ImageMagickConvert, args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.exitCode == 0;
    }
    if (c.tool == Tool::Pil) {
        const std::string raw = dir.File("source.rgba");
        WriteFileBytes(raw, source.rgba);
        const std::string script = "import sys\nfrom PIL import Image\n"
                                   "im = Image.frombytes('RGBA', (int(sys.argv[3]), int(sys.argv[4])), "
                                   "open(sys.argv[1], 'rb').read())\n"
                                   "im.convert(sys.argv[5]).save(sys.argv[2], sys.argv[6])\n";
        const OracleResult result = RunOracle(SystemPython,
            {"-c", script, raw, path, std::to_string(Width), std::to_string(Height), c.args[0], c.args[1]});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.exitCode == 0;
    }
    std::vector<std::string> args(c.args.begin() + 1, c.args.end());
    args.push_back(ppm);
    const OracleResult result = RunOracle(c.args[0], args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    WriteFileBytes(path, std::vector<uint8_t>(result.out.begin(), result.out.end()));
    return result.exitCode == 0;
}

// The file as the tool that wrote it shows it; netpbm files as ImageMagick shows them (so no
// netpbm TGA, which ImageMagick shows upside down, and no netpbm run-length Sun raster).
RgbaImage ToolView(const ToolCase& c, const std::string& path)
{
    if (c.tool == Tool::Pil)
        return DecodeRgbaWithPil(path);
    std::vector<std::string> args = c.planes ? std::vector<std::string> {path + "[0-2]", "-combine"}
                                             : std::vector<std::string> {path + "[0]"};
    args.insert(args.end(), {"-depth", "8", "-type", "TrueColorAlpha", "pam:-"});
    return DecodeRgbaWithTool(ImageMagickConvert, args);
}

TEST(ToolFilesOracle, LoadAsTheWritingToolShowsThem)
{
    if (!RequireOracle(ImageMagickConvert) || !RequireOracle(SystemPython)
        || !RequireOracle("/usr/bin/pnmtorast"))
        return;
    const ToolCase cases[] = {
        {Tool::Magick, "png", {"png:"}, true},
        {Tool::Magick, "bmp", {"bmp:"}, true},
        {Tool::Magick, "bmp", {"bmp3:"}, false},
        {Tool::Magick, "gif", {"gif:"}, false},
        {Tool::Magick, "jpg", {"-quality", "95", "jpg:"}, false, 12},
        {Tool::Magick, "tif", {"tiff:"}, true},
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
    };
    TempDir dir;
    for (const ToolCase& c : cases) {
        const char* tool = c.tool == Tool::Magick ? "ImageMagick" : c.tool == Tool::Pil ? "PIL" : "netpbm";
        SCOPED_TRACE(std::string(tool) + " " + c.extension + " " + c.args.back());
        const std::string path = dir.File(std::string("tool.") + c.extension);
        if (!Write(c, Source(c.transparent), dir, path))
            continue;
        ExpectSameRgba(ToolView(c, path), FrameRgba(LoadImageFile(path.c_str())), c.colourTolerance, 0,
            c.colourTolerance);
    }
}

} // namespace
