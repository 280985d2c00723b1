/*
 * Runs VIFF files through ImageMagick's convert in both directions and compares the pictures; each
 * test ends early unless RequireOracle accepts the tool. Our saved files are turned into PAM on
 * standard output and parsed with ParseNetpbm. Files that ImageMagick makes from a PAM source are
 * loaded with the VIF entry and turned back into images with ImageOfFrame. Sixteen-bit files are
 * not compared with their source but with a byte-swapped little-endian copy of themselves.
 */
#include "formats/ImageFormatList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SampleImages.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "FormatEntry.h"

// Our VIFF files read by ImageMagick, and its files read by us, on odd sizes.

namespace {

// Odd dimensions shared by every test: 21 pixels per band, so a grey band is 21 bytes and no
// length is even.
constexpr uint32_t Width = 7;
constexpr uint32_t Height = 3;

// ImageMagick reads VIFF samples of a byte exactly; wider ones it rescales between the smallest and
// largest value found, so for those only the byte order is compared, below.
TEST(ViffOracle, ImageMagickReadsOurFiles)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    // The third field is the channel count handed to PatternImage; RGB and RGBA share Rgb8Code and
    // differ only in it.
    const LayoutCase cases[] = {
        {"grey", Grey8Code, 1},
        {"RGB", Rgb8Code, 3},
        {"RGBA", Rgb8Code, 4},
    };
    TempDir dir;
    const std::string path = dir.File("ours.viff");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NetpbmImage source = PatternImage(Width, Height, c.depth, 255);
        ASSERT_EQ(SaveWith(Format(".VIF"), path.c_str(), FrameOfImage(source, c.pixelCode)), SaveOk);
        // The -depth 8 option keeps samples at one byte, and pam:- sends the decoded picture to
        // standard output, which is captured in magick.out.
        const OracleResult magick = RunOracle(ImageMagickConvert, {path, "-depth", "8", "pam:-"});
        ASSERT_EQ(magick.exitCode, 0) << magick.err;
        // The expected side is widened with GreyAsRgb, so a one-channel source is compared as RGB.
        ExpectSameImage(GreyAsRgb(source), ParseNetpbm(magick.out));
    }
}

// Our big-endian 16-bit file and the same samples little-endian (machine dependency 8, made here)
// give ImageMagick the same picture.
TEST(ViffOracle, ImageMagickReadsOurWideSamplesInOurByteOrder)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    for (const int pixelCode : {Grey16Code, Rgb16Code}) {
        SCOPED_TRACE(pixelCode);
        const uint32_t depth = pixelCode == Grey16Code ? 1 : 3;
        const std::string ours = dir.File("ours.viff");
        ASSERT_EQ(SaveWith(Format(".VIF"), ours.c_str(),
                      FrameOfImage(PatternImage(Width, Height, depth, 65535), pixelCode)),
            SaveOk);
        std::vector<uint8_t> swapped = ReadFileBytes(ours);
        // The file must be the 1024-byte header plus two bytes per sample and nothing else: at 7 x
        // 3 that is 1066 bytes for grey and 1150 for RGB.
        ASSERT_EQ(swapped.size(), 1024 + 2 * Width * Height * depth);
        // Byte 4 is the machine dependency; 8 marks the copy as little-endian.
        swapped[4] = 8;
        // The 25 four-byte header fields from offset 520 up to 620 are reversed in place, so each
        // one reads the same value in the other byte order.
        for (size_t at = 520; at < 620; at += 4) // the 32-bit fields
            std::swap(swapped[at], swapped[at + 3]), std::swap(swapped[at + 1], swapped[at + 2]);
        // Every 16-bit sample after the header is swapped the same way.
        for (size_t at = 1024; at < swapped.size(); at += 2)
            std::swap(swapped[at], swapped[at + 1]);
        const std::string littleEndian = dir.File("little.viff");
        WriteFileBytes(littleEndian, swapped);
        const OracleResult fromOurs = RunOracle(ImageMagickConvert, {ours, "-depth", "16", "pam:-"});
        const OracleResult fromLittle
            = RunOracle(ImageMagickConvert, {littleEndian, "-depth", "16", "pam:-"});
        ASSERT_EQ(fromOurs.exitCode, 0) << fromOurs.err;
        ASSERT_EQ(fromLittle.exitCode, 0) << fromLittle.err;
        // Equal output means ImageMagick saw the same samples in both files; the next check keeps
        // two empty outputs from passing.
        EXPECT_EQ(fromOurs.out, fromLittle.out);
        EXPECT_FALSE(ParseNetpbm(fromOurs.out).samples.empty());
    }
}

TEST(ViffOracle, WeReadImageMagickFiles)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string sourcePath = dir.File("source.pam");
    const std::string viffPath = dir.File("magick.viff");
    for (const uint32_t depth : {3U, 4U}) {
        SCOPED_TRACE(depth);
        const NetpbmImage source = PatternImage(Width, Height, depth, 255);
        WriteFileText(sourcePath, NetpbmText(source));
        // With no options, convert picks its VIFF writer from the .viff extension.
        const OracleResult magick = RunOracle(ImageMagickConvert, {sourcePath, viffPath});
        ASSERT_EQ(magick.exitCode, 0) << magick.err;
        ExpectSameImage(source, ImageOfFrame(LoadWith(Format(".VIF"), viffPath.c_str()), 255));
    }
    // ImageMagick writes grey as three equal bands.
    const NetpbmImage grey = PatternImage(Width, Height, 1, 255);
    // The same source path is overwritten for each picture.
    WriteFileText(sourcePath, NetpbmText(grey));
    ASSERT_EQ(RunOracle(ImageMagickConvert, {sourcePath, viffPath}).exitCode, 0);
    ExpectSameImage(GreyAsRgb(grey), ImageOfFrame(LoadWith(Format(".VIF"), viffPath.c_str()), 255));
    // A few colours become one band of indexes into a colour map.
    NetpbmImage few {Width, Height, 3, 255, {}};
    // Three colours cycle over the 21 pixels, with pixel i taking colours[i % 3]; that is few
    // enough for ImageMagick to store a map.
    const uint32_t colours[3][3] = {{255, 0, 0}, {0, 128, 255}, {10, 20, 30}};
    for (uint32_t i = 0; i < Width * Height; ++i)
        few.samples.insert(few.samples.end(), std::begin(colours[i % 3]), std::end(colours[i % 3]));
    WriteFileText(sourcePath, NetpbmText(few));
    const OracleResult mapped = RunOracle(ImageMagickConvert, {sourcePath, "-type", "Palette", viffPath});
    ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
    const ImageFrame indexed = LoadWith(Format(".VIF"), viffPath.c_str());
    ASSERT_NE(indexed.Raster, nullptr);
    // The palette file must load as one channel of indexes.
    EXPECT_EQ(indexed.Raster->GetChannels(), 1);
    std::vector<uint32_t> shown;
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                shown.push_back(indexed.GetPixelRGB(y, x) >> (8 * c) & 0xFF);
    EXPECT_EQ(shown, few.samples);
}

} // namespace
