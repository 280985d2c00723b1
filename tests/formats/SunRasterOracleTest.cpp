/*
 * Checks the Sun raster reader and writer against netpbm, ImageMagick and PIL, run as outside
 * programs. Tool files are made from a PatternPicture or a hand-written PBM and loaded with the
 * SUN format. They are then compared pixel for pixel with the source picture or with the tools'
 * own decoding. In the other direction, our saved files are decoded by each tool and compared with
 * the colours of our frame. Each test ends early when RequireOracle returns false for any tool it
 * needs.
 */
#include "formats/ImageFormatList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "OracleImages.h"
#include "FormatEntry.h"

// Sun raster files of ImageMagick, netpbm and PIL read by us, and ours read by them.

namespace {

const std::string PnmToRast = "/usr/bin/pnmtorast";
const std::string RastToPnm = "/usr/bin/rasttopnm";

// At 8 bits a row is 7 bytes and at 24 bits it is 21, so each such row carries a pad byte in the
// file.
constexpr uint32_t Width = 7; // odd: padded rows
constexpr uint32_t Height = 5;

TEST(SunRasterOracle, FilesOfOtherToolsLoadAsTheirSourcePicture)
{
    if (!RequireOracle(PnmToRast) || !RequireOracle(ImageMagickConvert))
        return;
    // levels is how many values PatternPicture uses; the small counts go with the cases that
    // expect a colour map or palette, and grey with 2 levels goes with bilevel.
    const struct {
        const char* name;
        bool grey;
        uint32_t levels;
        std::string tool;
        std::vector<std::string> args; // {in} and {out}; netpbm writes to standard output
    } cases[] = {
        {"netpbm run-length colour", false, 256, PnmToRast, {"{in}"}},
        {"netpbm standard colour", false, 256, PnmToRast, {"-standard", "{in}"}},
        {"netpbm colour map", false, 6, PnmToRast, {"-standard", "{in}"}},
        {"netpbm run-length colour map", false, 6, PnmToRast, {"{in}"}},
        {"ImageMagick colour", false, 256, ImageMagickConvert, {"{in}", "sun:{out}"}},
        {"ImageMagick run-length colour", false, 256, ImageMagickConvert,
            {"{in}", "-compress", "RLE", "sun:{out}"}},
        {"ImageMagick palette", false, 9, ImageMagickConvert, {"{in}", "-type", "palette", "sun:{out}"}},
        {"ImageMagick grey", true, 256, ImageMagickConvert, {"{in}", "-type", "grayscale", "sun:{out}"}},
        {"ImageMagick bilevel", true, 2, ImageMagickConvert, {"{in}", "-type", "bilevel", "sun:{out}"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is true for netpbm only, which matches the note that netpbm writes its file to
        // standard output rather than to {out}.
        ExpectToolFileLoadsAsPicture(PatternPicture(Width, Height, c.grey, c.levels), c.tool, c.args,
            dir.File("in.ppm"), dir.File("tool.ras"), c.tool == PnmToRast,
            [](const char* path) { return LoadWith(Format(".RAS", "SUN"), path); });
    }
}

TEST(SunRasterOracle, BilevelFilesOfNetpbmHoldOneForBlack)
{
    if (!RequireOracle(PnmToRast) || !RequireOracle(RastToPnm) || !RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string pbm = dir.File("in.pbm");
    // This is plain PBM, where 1 is black, so the first source pixel is black; nine columns make
    // each 1-bit row spill into a second byte.
    WriteFileText(pbm, "P1 9 2\n1 0 0 1 1 0 1 0 1\n0 0 0 0 0 0 0 0 1\n");
    for (const char* option : {"-standard", "-rle"}) {
        SCOPED_TRACE(option);
        const std::string ras = dir.File("tool.ras");
        RunTool(PnmToRast, {option, pbm}, ras);
        const ImageFrame frame = LoadWith(Format(".RAS", "SUN"), ras.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        // A bilevel file loads as one bit per pixel rather than being widened.
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 1);
        // netpbm drops the ninth column of this file, so the file is compared, not the source.
        const RgbImage ours = FrameColours(frame);
        ExpectSameImage(DecodeWithTool(RastToPnm, {ras}), ours);
        if (std::string(option) == "-standard") // ImageMagick refuses this run-length file
            ExpectSameImage(DecodeWithMagick(ras), ours);
        // This checks the polarity against the source itself, not only agreement between the
        // reader and the tools.
        EXPECT_EQ(ours.rgb[0], 0) << "the first pixel is black";
    }
}

// The pad byte of 32-bit pixels holds ImageMagick's alpha, which netpbm and PIL ignore too.
TEST(SunRasterOracle, ColourWithAlphaLoadsAsItsColours)
{
    if (!RequireOracle(ImageMagickConvert) || !RequireOracle(RastToPnm))
        return;
    TempDir dir;
    const std::string ras = dir.File("alpha.ras");
    // Builds a 5x3 red-to-blue gradient with every alpha set to half and saves it in Sun format.
    ASSERT_EQ(RunOracle(ImageMagickConvert,
                  {"-size", "5x3", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-evaluate", "set",
                      "50%", "+channel", "sun:" + ras})
                  .exitCode,
        0);
    const std::vector<uint8_t> bytes = ReadFileBytes(ras);
    // The header is big-endian 32-bit fields of magic, width, height and depth, so bytes 12 to 15
    // hold the depth with its low byte at 15; 16 bytes are needed to reach it.
    ASSERT_GE(bytes.size(), 16U);
    ASSERT_EQ(bytes[15], 32) << "ImageMagick writes 32-bit pixels for colour with alpha";
    const RgbImage ours = FrameColours(LoadWith(Format(".RAS", "SUN"), ras.c_str()));
    ExpectSameImage(DecodeWithTool(RastToPnm, {ras}), ours);
    ExpectSameImage(DecodeWithMagick(ras), ours);
}

TEST(SunRasterOracle, OurFilesLoadInOtherTools)
{
    if (!RequireOracle(RastToPnm) || !RequireOracle(ImageMagickConvert) || !RequireOracle(SystemPython))
        return;
    const struct {
        const char* name;
        int pixelCode;
        bool colour;
        uint32_t paletteEntries;
    } cases[] = {
        {"1 bit", Grey1Code, false, 0},
        {"1 bit with a colour palette", Grey1Code, false, 2},
        {"4 bits with a colour palette", Grey4Code, false, 16},
        {"4-bit grey", Grey4Code, false, 0},
        {"8-bit grey", Grey8Code, false, 0},
        {"8 bits with a colour palette", Grey8Code, false, 256},
        {"16-bit grey", Grey16Code, false, 0},
        {"RGB 8", Rgb8Code, true, 0},
        {"RGB 16", Rgb16Code, true, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(c.colour ? MakeRaster2DRGB(c.pixelCode, Width, Height)
                                    : MakeRaster2D(c.pixelCode, Width, Height));
        // Fills each row's used bytes with a varying pattern: a 1-bit row gets (7 + 7) / 8 = 1
        // byte and an 8-bit grey row 7 bytes, and in row 0 byte 1 gets 53 + 7 = 60.
        for (uint32_t y = 0; y < Height; ++y) {
            uint8_t* row = frame.Raster->GetRow(y);
            const size_t bytes = (static_cast<size_t>(Width) * frame.Raster->GetBitsPerPixel() + 7) / 8;
            for (size_t i = 0; i < bytes; ++i)
                row[i] = static_cast<uint8_t>(i * 53 + y * 29 + 7);
        }
        // There are three components per entry, each (i * 71 + 5) mod 256, so entry 0 is 5, 76,
        // 147.
        if (c.paletteEntries) {
            APalette* palette = BuildPalette(c.paletteEntries, 8);
            for (uint32_t i = 0; i < 3 * c.paletteEntries; ++i)
                palette->SetComponent(i, (i * 71 + 5) % 256);
            frame.AttachPalette(palette);
        }
        // Each case overwrites the same file in the one TempDir.
        const std::string ras = dir.File("ours.ras");
        ASSERT_EQ(SaveWith(Format(".RAS", "SUN"), ras.c_str(), frame), SaveOk);
        // The expected picture is our frame's own colours, palette included, so every tool must
        // agree with how we show the frame.
        const RgbImage expected = FrameColours(frame);
        {
            SCOPED_TRACE("netpbm");
            ExpectSameImage(expected, DecodeWithTool(RastToPnm, {ras}));
        }
        {
            SCOPED_TRACE("ImageMagick");
            ExpectSameImage(expected, DecodeWithMagick(ras));
        }
        {
            SCOPED_TRACE("PIL");
            ExpectSameImage(expected, DecodeWithPil(ras));
        }
    }
}

} // namespace
