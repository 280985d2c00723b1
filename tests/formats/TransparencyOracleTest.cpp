#include "formats/ImageFormatList.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "RgbaOracle.h"

// A transparent PNG written by PIL, converted by us to every format that holds opacity: our
// reader gives the PNG's picture back, and independent readers of that format show it too; and
// each of those files converted by us to every other of the formats keeps the picture. GIF holds
// one transparent colour: there the picture is pixels under half opacity clear, the others opaque.

namespace {

constexpr uint32_t Width = 9;
constexpr uint32_t Height = 5;

// Colours with a clear corner and a ramp of opacity.
const std::string MakePng = "import sys\nfrom PIL import Image\n"
                            "im = Image.new('RGBA', (9, 5))\n"
                            "for y in range(5):\n"
                            "    for x in range(9):\n"
                            "        a = 0 if x < 3 and y < 2 else 40 + 25 * x\n"
                            "        im.putpixel((x, y), (20 + 25 * x, 200 - 30 * y, 90 + 10 * x, a))\n"
                            "im.save(sys.argv[1])\n";

// The picture as a format with one transparent colour holds it.
RgbaImage ClearOrOpaque(RgbaImage image)
{
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = image.rgba[i] < 128 ? 0 : 255;
    return image;
}

TEST(TransparencyOracle, ATransparentPngKeepsItsOpacityInEveryFormatThatHoldsIt)
{
    if (!RequireOracle(SystemPython) || !RequireOracle(ImageMagickConvert) || !RequireOracle(Ffmpeg)
        || !RequireOracle(Vips))
        return;
    TempDir dir;
    const std::string png = dir.File("source.png");
    ASSERT_EQ(RunOracle(SystemPython, {"-c", MakePng, png}).exitCode, 0);
    const RgbaImage source = DecodeRgbaWithPil(png);
    ASSERT_EQ(source.width, Width);
    const ImageFrame picture = LoadImageFile(png.c_str());
    ExpectSameRgba(source, FrameRgba(picture));

    using Reader = RgbaImage (*)(const std::string& path);
    const struct {
        const char* name;
        std::initializer_list<Reader> tools; // empty: no tool here reads the format
        int colourTolerance; // lossy colour
        bool oneClearColour = false; // opacity as one transparent colour
    } formats[] = {
        {"back.png", {DecodeRgbaWithPil}, 0},
        {"back.tga", {DecodeRgbaWithPil}, 0},
        {"back.tif", {DecodeRgbaWithPil}, 0},
        {"back.sgi", {DecodeRgbaWithPil}, 0},
        {"back.aai", {DecodeRgbaWithMagick}, 0},
        {"back.avs", {DecodeRgbaWithMagick}, 0},
        {"back.viff", {DecodeRgbaWithMagick}, 0},
        {"back.webp", {DecodeRgbaWithPil}, 40},
        {"back.qoi", {DecodeRgbaWithFfmpeg}, 0},
        {"back.pcx", {DecodeRgbaWithMagick}, 0},
        {"back.dcx", {DecodeRgbaWithMagick}, 0},
        {"back.txt", {DecodeRgbaWithMagick}, 0},
        {"back.gif", {DecodeRgbaWithMagick, DecodeRgbaWithFfmpeg, DecodeRgbaWithVips}, 0, true},
        {"back.qzg", {}, 0},
        {"back.fl32", {}, 0},
    };
    const RgbaImage clearOrOpaque = ClearOrOpaque(source);
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        const std::string path = dir.File(format.name);
        ASSERT_EQ(SaveImageFile(path.c_str(), picture), SaveOk);
        const double mean = format.colourTolerance / 4.0;
        const RgbaImage& expected = format.oneClearColour ? clearOrOpaque : source;
        ExpectSameRgba(expected, FrameRgba(LoadImageFile(path.c_str())), format.colourTolerance, 0, mean);
        for (const Reader tool : format.tools)
            ExpectSameRgba(expected, tool(path), format.colourTolerance, 0, mean);
    }
    // From each of those formats to every other; float samples (FL32) are not taken by most writers.
    for (const auto& from : formats)
        for (const auto& to : formats) {
            if (std::string(from.name) == "back.fl32")
                continue;
            SCOPED_TRACE(std::string(from.name) + " to " + to.name);
            const std::string path = dir.File(std::string("again-") + to.name);
            ASSERT_EQ(SaveImageFile(path.c_str(), LoadImageFile(dir.File(from.name).c_str())), SaveOk);
            const int tolerance = from.colourTolerance + to.colourTolerance;
            ExpectSameRgba(from.oneClearColour || to.oneClearColour ? clearOrOpaque : source,
                FrameRgba(LoadImageFile(path.c_str())), tolerance, 0, tolerance / 4.0);
        }
}

} // namespace
