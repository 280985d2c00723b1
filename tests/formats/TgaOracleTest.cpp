/*
 * Checks our TGA reader and writer against outside programs on a 7 x 3 image. Each test first
 * calls RequireTools and returns early if RequireOracle rejects any of the netpbm converters,
 * ImageMagick or the system Python. In one direction, frames from PatternFrame are saved with
 * SaveWith, and the colours ImageMagick, tgatoppm and PIL decode are compared with colours
 * computed from the frame by ShownColours and Expected8. In the other direction, those tools write
 * TGA files of known image types, which are loaded with LoadWith and checked against the colours
 * of their source. Colours are compared as flat vectors of 8-bit samples, pixel by pixel in row
 * order.
 */
#include "formats/ImageFormatList.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "SampleImages.h"
#include "FormatEntry.h"

// Our TGA files read by ImageMagick, netpbm and PIL, and theirs (plain, run-length, colour-mapped,
// either row order) read by us, on an odd size.

namespace {

// Absolute paths of the netpbm converters; RequireTools checks them before any test runs them.
const std::string TgaToPpm = "/usr/bin/tgatoppm";
const std::string PamToTga = "/usr/bin/pamtotga";
const std::string PnmToPlain = "/usr/bin/pnmtoplainpnm";

// Seven pixels a row means 1-bit and 4-bit rows end part-way through a byte, and three rows make a
// wrong row order show in the comparisons.
constexpr uint32_t Width = 7;
constexpr uint32_t Height = 3;

// Returns false at the first tool RequireOracle rejects; callers then return before making any
// file.
bool RequireTools()
{
    for (const std::string& tool :
        {TgaToPpm, PamToTga, PnmToPlain, std::string(ImageMagickConvert), std::string(SystemPython)})
        if (!RequireOracle(tool))
            return false;
    return true;
}

// R, G, B of every pixel of the frame as it shows (palette colours, grey in all three).
std::vector<uint32_t> ShownColours(const ImageFrame& frame)
{
    // Stays empty for a frame without a raster, because the row loop's condition tests the raster
    // first.
    std::vector<uint32_t> colours;
    for (uint32_t y = 0; frame.Raster && y < frame.Raster->Rows; ++y)
        for (uint32_t x = 0; x < frame.Raster->Size; ++x) {
            // GetPixelRGB holds red in the low byte, then green, then blue, so 0x030201 comes out
            // as 1, 2, 3.
            const uint32_t rgb = frame.GetPixelRGB(y, x);
            colours.insert(colours.end(), {rgb & 0xFF, rgb >> 8 & 0xFF, rgb >> 16 & 0xFF});
        }
    return colours;
}

// One image kind to write: PatternFrame's arguments, whether the frame carries a palette, and the
// mode PIL must report for the written file.
struct WriterCase {
    const char* name;
    int pixelCode;
    uint32_t channels;
    uint32_t maxSample;
    bool palette;
    const char* pilMode;
};

// 4-bit and 16-bit grey report PIL mode L and 4-bit palettes report P, matching the writer's 8-bit
// grey and one-byte indexes.
const WriterCase WriterCases[] = {
    {"grey 4", Grey4Code, 1, 15, false, "L"},
    {"grey 8", Grey8Code, 1, 255, false, "L"},
    {"grey 16", Grey16Code, 1, 65535, false, "L"},
    {"RGB 8", Rgb8Code, 3, 255, false, "RGB"},
    {"RGB 16", Rgb16Code, 3, 65535, false, "RGB"},
    {"RGBA 8", Rgb8Code, 4, 255, false, "RGBA"},
    {"palette 8", Grey8Code, 1, 255, true, "P"},
    {"palette 4", Grey4Code, 1, 15, true, "P"},
};

// The frame's colours in 8 bits, with alpha for RGBA (what PIL gives for `channels`).
std::vector<uint32_t> Expected8(const ImageFrame& frame, const WriterCase& c, uint32_t channels)
{
    // Palette frames and three-channel requests use the displayed colours, which also leaves alpha
    // out of an RGBA frame when only colour is asked for.
    if (c.palette || channels == 3)
        return ShownColours(frame);
    std::vector<uint32_t> expected;
    // Otherwise raw samples are brought to 8 bits: 4-bit times 17 (15 becomes 255, 6 becomes 102),
    // 16-bit keeps its top byte (0xAB12 becomes 0xAB), and 8-bit samples, alpha included, pass as
    // they are.
    for (const uint32_t sample : OurImage(frame).samples)
        expected.push_back(c.maxSample == 15 ? sample * 17 : c.maxSample == 65535 ? sample >> 8 : sample);
    return expected;
}

// Saves each writer case over the same file and has three readers decode it; SCOPED_TRACE names
// the case in any failure.
TEST(TgaOracle, ToolsReadOurFiles)
{
    if (!RequireTools())
        return;
    TempDir dir;
    const std::string path = dir.File("ours.tga");
    for (const WriterCase& c : WriterCases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = PatternFrame(c.pixelCode, c.channels, c.maxSample, c.palette, Width, Height);
        ASSERT_EQ(SaveWith(Format(".TGA"), path.c_str(), frame), SaveOk);
        // Colours as ImageMagick and netpbm show them; grey scaled to 8 bits in all three.
        const std::vector<uint32_t> colours
            = c.channels == 1 && !c.palette ? [&] {
                  std::vector<uint32_t> grey;
                  for (const uint32_t g : Expected8(frame, c, 1))
                      grey.insert(grey.end(), {g, g, g});
                  return grey;
              }()
                                            : Expected8(frame, c, 3);

        // ImageMagick keeps the stored row order with an orientation attribute until told to apply it.
        const OracleResult magick = RunOracle(
            ImageMagickConvert, {path, "-auto-orient", "-depth", "8", "-compress", "none", "ppm:-"});
        // ASSERT stops this case on a failed run, with the tool's stderr as the message, before
        // its output is parsed.
        ASSERT_EQ(magick.exitCode, 0) << magick.err;
        // With -compress none ImageMagick writes plain text PPM, the form ParsePlainPnm reads.
        EXPECT_EQ(ParsePlainPnm(magick.out).samples, colours) << "ImageMagick";

        const OracleResult netpbm = RunOracle(TgaToPpm, {path});
        ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
        // tgatoppm writes binary PPM, so its output is passed to pnmtoplainpnm as input to get the
        // plain form.
        EXPECT_EQ(ParsePlainPnm(RunOracle(PnmToPlain, {}, netpbm.out).out).samples, colours) << "tgatoppm";

        const ToolImage pil = PilRead(path);
        EXPECT_EQ(pil.mode, c.pilMode);
        EXPECT_EQ(pil.width, Width);
        EXPECT_EQ(pil.height, Height);
        // Palette cases are compared with three colour samples a pixel; other cases are compared
        // with every channel of the frame, alpha included.
        EXPECT_EQ(pil.samples, Expected8(frame, c, c.palette ? 3 : c.channels)) << "PIL";
    }
}

// A 1-bit grey frame, which PIL must read as mode L, with each 0 or 1 sample expected as 0 or 255.
TEST(TgaOracle, PilAndImageMagickReadOurBitmaps)
{
    if (!RequireTools())
        return;
    TempDir dir;
    const std::string path = dir.File("bitmap.tga");
    const ImageFrame frame = PatternFrame(Grey1Code, 1, 1, false, Width, Height);
    ASSERT_EQ(SaveWith(Format(".TGA"), path.c_str(), frame), SaveOk);
    const ToolImage pil = PilRead(path);
    EXPECT_EQ(pil.mode, "L");
    std::vector<uint32_t> expected = OurImage(frame).samples;
    for (uint32_t& sample : expected)
        sample *= 255;
    EXPECT_EQ(pil.samples, expected);
    const OracleResult magick
        = RunOracle(ImageMagickConvert, {path, "-auto-orient", "-depth", "8", "gray:-"});
    ASSERT_EQ(magick.exitCode, 0) << magick.err;
    std::vector<uint32_t> shown;
    // Each byte goes through uint8_t so that 255 is not sign-extended from a signed char into a
    // huge value.
    for (const char byte : magick.out)
        shown.push_back(static_cast<uint8_t>(byte));
    EXPECT_EQ(shown, expected) << "ImageMagick";
}

// ImageMagick and pamtotga write TGA files of six image types from one grey and one colour source,
// and each file must load with the expected pixels.
TEST(TgaOracle, WeReadFilesOfImageMagickAndNetpbm)
{
    if (!RequireTools())
        return;
    TempDir dir;
    // The loop value is the plain PNM type: 2 writes a grey PGM source, 3 a colour PPM source.
    for (const int type : {2, 3}) {
        const uint32_t channels = type == 3 ? 3 : 1;
        std::vector<uint32_t> samples;
        for (uint32_t i = 0; i < channels * Width * Height; ++i)
            samples.push_back(PatternSample(i, 255));
        std::vector<uint32_t> colours;
        // Grey samples are expected as three equal colours, as ShownColours repeats grey in R, G
        // and B; colour samples are used as they are.
        for (const uint32_t sample : samples)
            colours.insert(colours.end(), channels == 3 ? 1 : 3, sample);
        if (channels == 3)
            colours = samples;
        const std::string source = dir.File(type == 3 ? "source.ppm" : "source.pgm");
        WriteFileText(source, PlainPnmText(type, Width, Height, 255, samples));
        // A few colours, which pamtotga writes colour-mapped.
        std::vector<uint32_t> fewColours;
        // i / 3 is the pixel index and % 5 keeps five values, with R, G and B of each pixel equal,
        // so the image has at most five distinct colours.
        for (uint32_t i = 0; i < 3 * Width * Height; ++i)
            fewColours.push_back(PatternSample(i / 3 % 5, 255));
        const std::string fewSource = dir.File("few.ppm");
        WriteFileText(fewSource, PlainPnmText(3, Width, Height, 255, fewColours));

        // Each made file with the colours it must load as and the image type expected in header
        // byte 2.
        struct Made {
            std::string path;
            std::vector<uint32_t> colours;
            int imageType;
        };
        std::vector<Made> files;
        // ImageMagick writes its rows top first; without an orientation it marks them bottom first.
        const auto magick = [&](const std::string& name, std::vector<std::string> options, int imageType) {
            const std::string path = dir.File(name);
            // The source and its orientation go in front of the caller's options, and the output
            // path goes at the end.
            options.insert(options.begin(), {source, "-orient", "TopLeft"});
            options.push_back(path);
            ASSERT_EQ(RunOracle(ImageMagickConvert, options).exitCode, 0);
            // Every ImageMagick file is made from `source`, so each one is expected to load as
            // `colours`.
            files.push_back({path, colours, imageType});
        };
        const auto netpbm
            = [&](const std::string& name, const std::string& input, std::vector<std::string> options,
                  const std::vector<uint32_t>& expected, int imageType) {
                  options.push_back(input);
                  // pamtotga writes the TGA to standard output, and that output is saved as the
                  // file.
                  const OracleResult made = RunOracle(PamToTga, options);
                  ASSERT_EQ(made.exitCode, 0) << made.err;
                  const std::string path = dir.File(name);
                  WriteFileText(path, made.out);
                  files.push_back({path, expected, imageType});
              };
        if (type == 3) {
            // 2, 10, 9 and 1 are the TGA types for true colour, run-length true colour, run-length
            // colour-mapped and colour-mapped; pamtotga is expected to use run-length unless given
            // -norle.
            magick("magick.tga", {"-type", "TrueColor"}, 2);
            magick("magick-rle.tga", {"-type", "TrueColor", "-compress", "RLE"}, 10);
            netpbm("netpbm-rle.tga", source, {"-rgb"}, colours, 10);
            netpbm("netpbm.tga", source, {"-rgb", "-norle"}, colours, 2);
            netpbm("netpbm-mapped-rle.tga", fewSource, {"-cmap"}, fewColours, 9);
            netpbm("netpbm-mapped.tga", fewSource, {"-cmap", "-norle"}, fewColours, 1);
        } else {
            // 3 and 11 are the plain and run-length grey types, which ImageMagick is expected to
            // write for a PGM source without a -type option.
            magick("magick-grey.tga", {}, 3);
            magick("magick-grey-rle.tga", {"-compress", "RLE"}, 11);
            netpbm("netpbm-grey.tga", source, {"-mono", "-norle"}, colours, 3);
            netpbm("netpbm-grey-rle.tga", source, {"-mono"}, colours, 11);
        }
        for (const Made& made : files) {
            SCOPED_TRACE(made.path);
            const std::vector<uint8_t> bytes = ReadFileBytes(made.path);
            // The TGA header is 18 bytes, and byte 2 of it is the image type.
            ASSERT_GE(bytes.size(), 18U);
            EXPECT_EQ(bytes[2], made.imageType);
            const ImageFrame frame = LoadWith(Format(".TGA"), made.path.c_str());
            ASSERT_NE(frame.Raster, nullptr);
            EXPECT_EQ(frame.Raster->Size, Width);
            EXPECT_EQ(frame.Raster->Rows, Height);
            // Loaded colours must match the source pixel for pixel, which also checks the row
            // order each tool marked.
            EXPECT_EQ(ShownColours(frame), made.colours);
        }
    }
}

// PIL writes each mode with and without run-length compression over the same file, and our loaded
// samples must equal what PIL was given.
TEST(TgaOracle, WeReadFilesOfPil)
{
    if (!RequireTools())
        return;
    TempDir dir;
    const std::string path = dir.File("pil.tga");
    const struct {
        const char* mode;
        uint32_t channels;
    } modes[] = {{"L", 1}, {"RGB", 3}, {"RGBA", 4}, {"P", 1}};
    for (const auto& m : modes)
        for (const char* options : {"", "compression='tga_rle'"}) {
            SCOPED_TRACE(std::string(m.mode) + " " + options);
            ToolImage image {m.mode, Width, Height, {}};
            for (uint32_t i = 0; i < m.channels * Width * Height; ++i)
                image.samples.push_back(PatternSample(i, *m.mode == 'P' ? 15 : 255));
            std::vector<uint32_t> palette;
            // 768 components fill 256 entries of R, G and B.
            for (uint32_t i = 0; *m.mode == 'P' && i < 768; ++i)
                palette.push_back(PatternSample(i + 7, 255));
            ASSERT_TRUE(PilWrite(path, image, options, palette));
            const ImageFrame frame = LoadWith(Format(".TGA"), path.c_str());
            ASSERT_NE(frame.Raster, nullptr);
            EXPECT_EQ(OurImage(frame).samples, image.samples);
            if (*m.mode == 'P') {
                ASSERT_NE(frame.Palette, nullptr);
                // 48 components cover the 16 entries the indexes can reach.
                for (uint32_t i = 0; i < 3 * 16; ++i)
                    EXPECT_EQ(frame.Palette->GetComponent(i), palette[i]) << "component " << i;
            }
        }
}

// Grey with alpha (16-bit grey pixels) is not read: no image rather than a wrong one.
TEST(TgaOracle, GreyWithAlphaGivesNoImage)
{
    if (!RequireTools())
        return;
    TempDir dir;
    const std::string path = dir.File("grey-alpha.tga");
    ToolImage image {"LA", Width, Height, {}};
    for (uint32_t i = 0; i < 2 * Width * Height; ++i)
        image.samples.push_back(PatternSample(i, 255));
    ASSERT_TRUE(PilWrite(path, image, ""));
    // PIL's LA file must be grey type 3 with 16 bits a pixel in header byte 16, the combination
    // the reader refuses.
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 18U);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[16], 16);
    EXPECT_TRUE(LoadWith(Format(".TGA"), path.c_str()).IsEmpty());
}

// 16-bit true colour as ImageMagick shows it: 5-5-5 colour, within the rounding of 5 to 8 bits.
TEST(TgaOracle, SixteenBitColourLoadsAsImageMagickShowsIt)
{
    if (!RequireTools())
        return;
    TempDir dir;
    const std::string path = dir.File("rgb555.tga");
    // A hand-built header: no ID or colour map, type 2, width and height little-endian in bytes 12
    // to 15, 16 bits a pixel, and descriptor 0, so rows are stored bottom first.
    std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, Width, 0, Height, 0, 16, 0};
    for (uint32_t i = 0; i < Width * Height; ++i) {
        // 0x7FFF keeps the top bit of each word clear, leaving 5 bits each of red, green and blue,
        // written low byte first.
        const uint32_t word = PatternSample(i, 0x7FFF);
        file.insert(file.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
    }
    WriteFileBytes(path, file);
    const OracleResult magick
        = RunOracle(ImageMagickConvert, {path, "-auto-orient", "-depth", "8", "-compress", "none", "ppm:-"});
    ASSERT_EQ(magick.exitCode, 0) << magick.err;
    const std::vector<uint32_t> shown = ParsePlainPnm(magick.out).samples;
    const std::vector<uint32_t> ours = ShownColours(LoadWith(Format(".TGA"), path.c_str()));
    ASSERT_EQ(ours.size(), shown.size());
    // Samples are subtracted as signed ints so that the difference can go below zero before abs.
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_LE(std::abs(static_cast<int>(ours[i]) - static_cast<int>(shown[i])), 1) << "sample " << i;
}

} // namespace
