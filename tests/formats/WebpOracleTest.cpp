/*
 * Checks WebP against the libwebp command-line tools, PIL run through SystemPython, and
 * ImageMagick; each test returns early when OraclesPresent rejects one of its tools. Files that
 * cwebp makes from a PNG drawn by PIL must load the way dwebp decodes them. Chunks added with
 * webpmux must appear as ICC, Exif and XMP properties. Our own files, with and without alpha and
 * metadata, must pass webpinfo, decode within the lossy tolerances in three decoders, and give
 * back their metadata through webpmux -get.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RgbaOracle.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

// WebP files written by the webp tools read by us, and ours read by the webp tools, PIL and
// ImageMagick: pixels, alpha and the ICC, Exif and XMP chunks.

#include "FormatTestImages.h"
#include "FormatEntry.h"

namespace {

const std::string Cwebp = "/usr/bin/cwebp";
const std::string Dwebp = "/usr/bin/dwebp";
const std::string Webpmux = "/usr/bin/webpmux";
const std::string Webpinfo = "/usr/bin/webpinfo";

// Largest difference of a colour sample between a lossy file and its source, and the largest mean
// difference; alpha is stored losslessly.
constexpr int LossyColourTolerance = 24;
// The mean difference allowed over the whole picture, tighter than the per-sample limit above.
constexpr double LossyMeanTolerance = 4.0;

// Stops at the first tool that RequireOracle rejects, so later tools are not checked.
bool OraclesPresent(std::initializer_list<std::string> tools)
{
    for (const std::string& tool : tools)
        if (!RequireOracle(tool))
            return false;
    return true;
}

RgbaImage DecodeWithDwebp(const std::string& path)
{
    // -pam with -o - writes the decoded picture as PAM to standard output.
    return DecodeRgbaWithTool(Dwebp, {path, "-pam", "-o", "-"});
}

// A smooth 8-bit picture (RGB or RGBA) of an odd size; alpha takes many values.
ImageFrame SmoothFrame(bool alpha)
{
    // At x = 28, y = 10, red is 226, green 130, blue 194 and alpha 1, so no channel wraps around a
    // byte.
    constexpr uint32_t width = 29;
    constexpr uint32_t height = 11;
    ImageFrame frame;
    frame.AttachRaster(
        alpha ? MakeRaster2DRGBA(Rgb8Code, width, height) : MakeRaster2DRGB(Rgb8Code, width, height));
    const uint32_t channels = alpha ? 4 : 3;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Samples are interleaved, channels bytes per pixel, red first.
            uint8_t* pixel = frame.Raster->GetRow(y) + channels * x;
            pixel[0] = static_cast<uint8_t>(30 + 7 * x);
            pixel[1] = static_cast<uint8_t>(220 - 9 * y);
            pixel[2] = static_cast<uint8_t>(60 + 3 * x + 5 * y);
            if (alpha)
                pixel[3] = static_cast<uint8_t>(255 - 8 * x - 3 * y);
        }
    return frame;
}

std::string FileText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(WebpOracle, CwebpFilesLoadAsDwebpShowsThem)
{
    if (!OraclesPresent({Cwebp, Dwebp, SystemPython}))
        return;
    TempDir dir;
    const struct {
        const char* name;
        bool alpha;
        std::vector<std::string> options;
    } cases[] = {
        {"lossless", false, {"-lossless"}},
        {"lossless with alpha", true, {"-lossless"}},
        {"lossy", false, {"-q", "80"}},
        {"lossy with alpha", true, {"-q", "80"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.File("source.png");
        // The script draws the same pattern as SmoothFrame, cutting each tuple to the mode's
        // length, and saves the PNG named in argv[1].
        const OracleResult png = RunOracle(SystemPython,
            {"-c",
                "import sys\nfrom PIL import Image\nmode = sys.argv[2]\nim = Image.new(mode, (29, 11))\n"
                "for y in range(11):\n    for x in range(29):\n"
                "        p = (30 + 7 * x, 220 - 9 * y, 60 + 3 * x + 5 * y, 255 - 8 * x - 3 * y)\n"
                "        im.putpixel((x, y), p[:len(mode)])\nim.save(sys.argv[1])\n",
                source, c.alpha ? "RGBA" : "RGB"});
        ASSERT_EQ(png.exitCode, 0) << png.err;
        const std::string webp = dir.File("cwebp.webp");
        std::vector<std::string> args = c.options;
        // cwebp takes its options first, then the input, then -o and the output path.
        args.insert(args.end(), {source, "-o", webp});
        const OracleResult made = RunOracle(Cwebp, args);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const ImageFrame frame = LoadWith(Format(".WEBP"), webp.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetChannels(), c.alpha ? 4 : 3);
        // Our decoding is compared with dwebp's decoding of the same file, whether lossy or not.
        ExpectSameRgba(DecodeWithDwebp(webp), FrameRgba(frame));
        // Only lossless files can also be held against the PNG source itself.
        if (c.options.front() == "-lossless") {
            SCOPED_TRACE("source");
            ExpectSameRgba(DecodeRgbaWithPil(source), FrameRgba(frame));
        }
    }
}

TEST(WebpOracle, WebpmuxChunksBecomeProperties)
{
    if (!OraclesPresent({Webpmux}))
        return;
    TempDir dir;
    const std::string plain = dir.File("plain.webp");
    // One plain file, saved once, is the base that each webpmux call adds a chunk to.
    ASSERT_EQ(SaveWith(Format(".WEBP"), plain.c_str(), SmoothFrame(false)), 0);
    // Ten bytes of a big-endian TIFF header, which is the payload an Exif chunk is expected to
    // hold.
    const std::string tiff("MM\0*\0\0\0\x08\0\0", 10);
    // The Exif payload with the 'Exif\0\0' prefix must come back without it; every other payload
    // must come back unchanged.
    const struct {
        const char* name;
        const char* chunk;
        const char* property;
        std::string payload;
        std::string expected;
    } cases[] = {
        {"ICC", "icc", IccProperty, std::string("\0\0\x02\x0cprofile", 11),
            std::string("\0\0\x02\x0cprofile", 11)},
        {"Exif with its APP1 header", "exif", ExifProperty, std::string("Exif\0\0", 6) + tiff, tiff},
        {"bare Exif", "exif", ExifProperty, tiff, tiff},
        {"XMP", "xmp", XmpProperty, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>",
            "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string payload = dir.File("payload.bin");
        WriteFileBytes(payload, std::vector<uint8_t>(c.payload.begin(), c.payload.end()));
        const std::string withChunk = dir.File("chunk.webp");
        const OracleResult set = RunOracle(Webpmux, {"-set", c.chunk, payload, plain, "-o", withChunk});
        ASSERT_EQ(set.exitCode, 0) << set.err;
        const ImageFrame frame = LoadWith(Format(".WEBP"), withChunk.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(BlockOf(frame, c.property), c.expected);
    }
}

TEST(WebpOracle, OurFilesPassWebpinfoAndOpenInDwebpPilAndMagick)
{
    if (!OraclesPresent({Dwebp, Webpmux, Webpinfo, SystemPython, ImageMagickConvert}))
        return;
    TempDir dir;
    const std::string icc("\0\0\x01\x20profile", 11);
    const std::string exif("II*\0\x08\0\0\0\0\0", 10);
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    // Four runs: RGB and RGBA, each with and without the ICC, Exif and XMP blocks.
    for (const bool alpha : {false, true})
        for (const bool metadata : {false, true}) {
            SCOPED_TRACE(std::string(alpha ? "RGBA" : "RGB") + (metadata ? " with metadata" : ""));
            ImageFrame frame = SmoothFrame(alpha);
            if (metadata) {
                AddBlock(frame, IccProperty, icc);
                AddBlock(frame, ExifProperty, exif);
                AddBlock(frame, XmpProperty, xmp);
            }
            const std::string path = dir.File("ours.webp");
            ASSERT_EQ(SaveWith(Format(".WEBP"), path.c_str(), frame), 0);
            const OracleResult info = RunOracle(Webpinfo, {path});
            EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
            // Besides the exit code, webpinfo's report must state that it found no error.
            EXPECT_NE(info.out.find("No error detected."), std::string::npos) << info.out;
            const RgbaImage source = FrameRgba(frame);
            for (const auto& [tool, decoded] :
                {std::pair {"dwebp", DecodeWithDwebp(path)}, std::pair {"PIL", DecodeRgbaWithPil(path)},
                    std::pair {"ImageMagick", DecodeRgbaWithMagick(path)}}) {
                SCOPED_TRACE(tool);
                // Colour may differ by LossyColourTolerance per sample and by LossyMeanTolerance
                // on average; the 0 allows no alpha difference, since alpha is stored losslessly.
                ExpectSameRgba(source, decoded, LossyColourTolerance, 0, LossyMeanTolerance);
            }
            if (!metadata)
                continue;
            for (const auto& [chunk, bytes] :
                {std::pair {"icc", icc}, std::pair {"exif", exif}, std::pair {"xmp", xmp}}) {
                SCOPED_TRACE(chunk);
                const std::string out = dir.File(std::string(chunk) + ".bin");
                // webpmux -get extracts each chunk, which must equal the attached block byte for
                // byte, so the bare TIFF Exif must not gain a prefix.
                const OracleResult got = RunOracle(Webpmux, {"-get", chunk, path, "-o", out});
                ASSERT_EQ(got.exitCode, 0) << got.err;
                EXPECT_EQ(FileText(out), bytes);
            }
        }
}

} // namespace
