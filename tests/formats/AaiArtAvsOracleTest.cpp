/*
 * Cross-checks our AAI, AVS and ART readers and writers against ImageMagick's convert and netpbm's
 * avstopam and pamtoavs, on odd image sizes. The tools convert our files to raw RGBA, PAM or grey
 * bytes, and the result is compared with the pattern we wrote. Files the tools make from the same
 * pattern are loaded by us and compared with what ImageMagick itself reads from them, or with the
 * pattern for netpbm. Each test returns early when a tool it needs is not available.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "FormatEntry.h"

// Our AAI, AVS and ART files read by ImageMagick and netpbm, and theirs read by us, on odd sizes.

namespace {

const std::string NetpbmAvsToPam = "/usr/bin/avstopam";
const std::string NetpbmPamToAvs = "/usr/bin/pamtoavs";

constexpr uint32_t Width = 7;
constexpr uint32_t Height = 3;
// Four 8-bit samples a pixel: 4 * 7 * 3 = 84.
constexpr size_t Samples = 4 * Width * Height;

using Bytes = std::vector<uint8_t>;

// R, G, B and the file's opacity per pixel, row by row: varied, with opaque and clear pixels.
Bytes PatternRgba()
{
    Bytes rgba(Samples);
    // i * 37 + 11 wraps modulo 256 through the uint8_t cast, giving varied samples.
    for (size_t i = 0; i < Samples; ++i)
        rgba[i] = static_cast<uint8_t>(i * 37 + 11);
    // Every third pixel gets alpha 255 when its index is even and 0 when it is odd: pixel 0 is
    // opaque, pixel 3 clear and pixel 6 opaque.
    for (size_t pixel = 0; pixel < Width * Height; pixel += 3)
        rgba[4 * pixel + 3] = pixel % 2 ? 0 : 255;
    for (size_t pixel = 0; pixel < Width * Height; ++pixel)
        if (rgba[4 * pixel + 3] == 254)
            rgba[4 * pixel + 3] = 253; // 254 is opaque in AAI files
    return rgba;
}

ImageFrame FrameOf(const Bytes& rgba)
{
    ImageFrame frame;
    // SetPixelComponent takes a component index along the row, four per pixel, so i runs up to 4 *
    // Width.
    Raster2DAbstractRGBA* raster = MakeRaster2DRGBA(Rgb8Code, Width, Height);
    frame.AttachRaster(raster);
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t i = 0; i < 4 * Width; ++i)
            raster->SetPixelComponent(i, y, rgba[4 * Width * y + i]);
    return frame;
}

// The frame's pixels as R, G, B and opacity.
Bytes RgbaOf(const ImageFrame& frame)
{
    Bytes rgba;
    // A missing or non-RGB raster gives no bytes, which then fails the comparison.
    auto* raster = dynamic_cast<Raster2DAbstractRGB*>(frame.Raster);
    for (uint32_t y = 0; raster && y < raster->Rows; ++y)
        for (uint32_t i = 0; i < 4 * raster->Size; ++i)
            rgba.push_back(static_cast<uint8_t>(raster->GetPixelComponent(i, y)));
    return rgba;
}

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The samples after a PAM header.
Bytes PamSamples(const std::string& pam)
{
    const std::string end = "ENDHDR\n";
    const size_t at = pam.find(end);
    // Without ENDHDR no samples are returned, so output that is not PAM fails the comparison.
    return at == std::string::npos ? Bytes() : ToBytes(pam.substr(at + end.size()));
}

std::string RgbaPam(const Bytes& rgba)
{
    return "P7\nWIDTH " + std::to_string(Width) + "\nHEIGHT " + std::to_string(Height)
        + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + std::string(rgba.begin(), rgba.end());
}

// 7x3, the size ImageMagick needs to read raw rgba input.
const std::string RawSize = std::to_string(Width) + "x" + std::to_string(Height);

TEST(AaiAvsOracle, ImageMagickAndNetpbmReadOurFiles)
{
    if (!RequireOracle(ImageMagickConvert) || !RequireOracle(NetpbmAvsToPam))
        return;
    TempDir dir;
    const Bytes rgba = PatternRgba();
    for (const auto& [name, format] :
        {std::pair<const char*, const ImageFormatEntry*> {"ours.aai", &Format(".AAI")},
            {"ours.avs", &Format(".AVS")}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        ASSERT_EQ(SaveWith(*format, path.c_str(), FrameOf(rgba)), SaveOk);
        // ImageMagick's reading of our file, written as 8-bit raw RGBA to stdout, must match the
        // pattern byte for byte.
        const OracleResult magick = RunOracle(ImageMagickConvert, {path, "-depth", "8", "rgba:-"});
        ASSERT_EQ(magick.exitCode, 0) << magick.err;
        EXPECT_EQ(ToBytes(magick.out), rgba);
    }
    // netpbm checks only the AVS file.
    const OracleResult netpbm = RunOracle(NetpbmAvsToPam, {dir.File("ours.avs")});
    ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
    EXPECT_EQ(PamSamples(netpbm.out), rgba);
}

TEST(AaiAvsOracle, WeReadTheFilesOfImageMagickAndNetpbm)
{
    if (!RequireOracle(ImageMagickConvert) || !RequireOracle(NetpbmPamToAvs))
        return;
    TempDir dir;
    Bytes rgba = PatternRgba();
    rgba[3] = 254; // ImageMagick writes 254 for opaque in AAI and shows it as 255
    const std::string input(rgba.begin(), rgba.end());
    for (const auto& [name, format] :
        {std::pair<const char*, const ImageFormatEntry*> {"im.aai", &Format(".AAI")},
            {"im.avs", &Format(".AVS")}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        // The pattern goes to ImageMagick on stdin as raw RGBA, and ImageMagick writes it out as
        // an AAI or AVS file.
        const OracleResult made
            = RunOracle(ImageMagickConvert, {"-size", RawSize, "-depth", "8", "rgba:-", path}, input);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const OracleResult shown = RunOracle(ImageMagickConvert, {path, "-depth", "8", "rgba:-"});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        // Our reading is compared with ImageMagick's own reading of its file rather than with the
        // input. Any change ImageMagick makes to the first pixel's 254 is therefore present on
        // both sides.
        EXPECT_EQ(RgbaOf(LoadWith(*format, path.c_str())), ToBytes(shown.out));
    }
    // pamtoavs reads the PAM from stdin. Its AVS output must load as the exact pattern, including
    // the 254.
    const OracleResult netpbm = RunOracle(NetpbmPamToAvs, {}, RgbaPam(rgba));
    ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
    const std::string path = dir.File("netpbm.avs");
    WriteFileText(path, netpbm.out);
    EXPECT_EQ(RgbaOf(LoadWith(Format(".AVS"), path.c_str())), rgba);
}

// One byte a pixel, 0 or 255.
Bytes GreyOf(const ImageFrame& frame)
{
    Bytes grey;
    for (uint32_t y = 0; frame.Raster && y < frame.Raster->Rows; ++y)
        for (uint32_t x = 0; x < frame.Raster->Size; ++x)
            grey.push_back(frame.GetPixel(y, x) ? 255 : 0);
    return grey;
}

TEST(ArtOracle, ImageMagickReadsOursAndWeReadItsOwn)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    // Widths 1, 8, 9 and 17 give 1, 1, 2 and 3 bytes a row, which covers both odd byte counts that
    // need a pad and an even count.
    for (const uint32_t width : {1U, 8U, 9U, 17U}) {
        SCOPED_TRACE(width);
        const std::string size = std::to_string(width) + "x2";
        Bytes grey;
        for (uint32_t i = 0; i < 2 * width; ++i)
            grey.push_back((i * 5 + i / 3) % 3 == 0 ? 255 : 0);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(Grey1Code, width, 2));
        for (uint32_t i = 0; i < 2 * width; ++i)
            frame.SetPixel(i / width, i % width, grey[i] ? 1 : 0);

        const std::string ours = dir.File("ours.art");
        ASSERT_EQ(SaveWith(Format(".ART"), ours.c_str(), frame), SaveOk);
        const OracleResult read = RunOracle(ImageMagickConvert, {ours, "-depth", "8", "gray:-"});
        ASSERT_EQ(read.exitCode, 0) << read.err;
        EXPECT_EQ(ToBytes(read.out), grey);

        const std::string theirs = dir.File("im.art");
        const OracleResult made = RunOracle(ImageMagickConvert,
            {"-size", size, "-depth", "8", "gray:-", theirs}, std::string(grey.begin(), grey.end()));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // Equal file sizes show that ImageMagick pads the rows as our writer does.
        EXPECT_EQ(ReadFileBytes(theirs).size(), ReadFileBytes(ours).size());
        EXPECT_EQ(GreyOf(LoadWith(Format(".ART"), theirs.c_str())), grey);
    }
}

} // namespace
