/*
 * Cross-checks the XPM reader and writer against outside tools: netpbm's ppmtoxpm and xpmtoppm,
 * ImageMagick, PIL and the cxpm checker. Each test returns early, and so passes, when
 * OraclesPresent or RequireOracle reports a tool missing. Files made by the tools are loaded with
 * the XPM 3 entry, or with the XPM 2 entry for a line-form copy, and compared with the tool's own
 * decoding. Files we save are decoded by the tools and compared with the colours of the frame we
 * saved. All files live in a TempDir for the length of each test.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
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

// X pixmaps of netpbm and ImageMagick read by us as those tools show them, and ours read by
// netpbm, ImageMagick and PIL as we show them and accepted by the format's own checker.

namespace {

// Fixed install paths; a test runs only when OraclesPresent finds every path it lists.
const std::string PpmToXpm = "/usr/bin/ppmtoxpm";
const std::string XpmToPpm = "/usr/bin/xpmtoppm";
const std::string XpmCheck = "/usr/bin/cxpm";

// A palette frame of `colours` entries whose pixels follow a varied pattern.
ImageFrame PaletteFrame(uint32_t width, uint32_t height, uint32_t colours)
{
    // The 8-bit grey raster holds palette indices, so `colours` must stay at most 256 for every
    // index to fit.
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(Grey8Code, width, height));
    frame.AttachPalette(BuildPalette(colours, 8));
    for (uint32_t i = 0; i < colours; ++i) {
        // Red and green are masked to a byte; blue stays in range while i is at most 255. For i =
        // 2 this gives R 85, G 185, B 253.
        const PixelRGB colour {(i * 37 + 11) & 0xFF, (i * 91 + 3) & 0xFF, 255 - i, 0};
        frame.Palette->SetRGB(i, &colour);
    }
    // Taking the value modulo `colours` keeps every pixel a valid index; x = 1, y = 1 gives 7 + 5
    // + 1 = 13.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            frame.Raster->SetValueRaw(frame.Raster->GetRow(y), x, (x * 7 + y * 5 + (x * y) % 3) % colours);
    return frame;
}

// The line form of a C-source pixmap: its string literals, one a line, after "! XPM2".
std::string LineForm(const std::string& source)
{
    // Only characters between quotes are kept, so C comments, commas and the declaration
    // disappear, and each closing quote ends a line.
    std::string text = "! XPM2\n";
    bool inString = false;
    for (const char c : source) {
        if (c == '"') {
            inString = !inString;
            if (!inString)
                text += '\n';
        } else if (inString) {
            text += c;
        }
    }
    return text;
}

TEST(XpmOracle, NetpbmFilesInBothFormsLoadAsNetpbmShowsThem)
{
    if (!OraclesPresent({PpmToXpm, XpmToPpm, XpmCheck}))
        return;
    TempDir dir;
    const std::string ppm = dir.File("in.ppm");
    WritePpm(ppm, Picture(37, 11, 120));
    const std::string xpm = dir.File("picture.xpm");
    RunTool(PpmToXpm, {"-name", "picture", ppm}, xpm);
    // The expected image is xpmtoppm's reading of the file, not the PPM we wrote, so the test
    // demands agreement with netpbm even where its conversion changed colours.
    const RgbImage expected = DecodeWithTool(XpmToPpm, {xpm});
    ExpectSameImage(expected, FrameColours(LoadWith(Format(".XPM", "3"), xpm.c_str())));

    // The same file is rewritten as bare lines, checked by cxpm, then read with the XPM 2 entry;
    // both forms must give the same colours.
    const std::vector<uint8_t> source = ReadFileBytes(xpm);
    const std::string lines = dir.File("lines.xpm");
    WriteFileText(lines, LineForm(std::string(source.begin(), source.end())));
    RunTool(XpmCheck, {lines}, "");
    ExpectSameImage(expected, FrameColours(LoadWith(Format(".XPM", "2"), lines.c_str())));
}

TEST(XpmOracle, ImageMagickFilesLoadAsItShowsThem)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string ppm = dir.File("in.ppm");
    WritePpm(ppm, Picture(23, 9, 200));
    const std::string xpm = dir.File("picture.xpm");
    RunTool(ImageMagickConvert, {ppm, xpm}, "");
    // ImageMagick's own decoding of its file is the reference here.
    ExpectSameImage(DecodeWithMagick(xpm), FrameColours(LoadWith(Format(".XPM", "3"), xpm.c_str())));
}

// Both tools write colours of the X11 colour database by name (Navy, gray50, DimGray,
// LightGoldenrod, ...).
TEST(XpmOracle, ColourNamesOfBothToolsLoadAsTheColours)
{
    if (!OraclesPresent({PpmToXpm, ImageMagickConvert}))
        return;
    TempDir dir;
    // A 7 by 2 picture using only the seven colours in `named`.
    RgbImage picture {7, 2, {}};
    const uint8_t named[][3] = {{0, 0, 128}, {127, 127, 127}, {105, 105, 105}, {25, 25, 112}, {255, 255, 255},
        {70, 130, 180}, {238, 221, 130}};
    // Index (x + y) % 7 shifts each row by one colour; x = 6, y = 1 wraps to entry 0.
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
            picture.rgb.insert(picture.rgb.end(), named[(x + y) % 7], named[(x + y) % 7] + 3);
    const std::string ppm = dir.File("in.ppm");
    const std::string xpm = dir.File("named.xpm");
    for (const bool netpbm : {true, false}) {
        SCOPED_TRACE(netpbm ? "netpbm" : "ImageMagick");
        // ASSERT_NO_FATAL_FAILURE ends the test when making the file failed, so no stale xpm from
        // the previous pass is loaded.
        ASSERT_NO_FATAL_FAILURE(netpbm
                ? MakeFileWithTool(picture, PpmToXpm, {"-name", "named", "{in}"}, ppm, xpm, true)
                : MakeFileWithTool(picture, ImageMagickConvert, {"{in}", "{out}"}, ppm, xpm, false));
        ExpectSameImage(picture, FrameColours(LoadWith(Format(".XPM", "3"), xpm.c_str())));
    }
}

TEST(XpmOracle, OurFilesLoadInEveryOracleAsWeShowThem)
{
    if (!OraclesPresent({XpmToPpm, XpmCheck, ImageMagickConvert, SystemPython}))
        return;
    TempDir dir;
    const struct {
        const char* name;
        ImageFrame frame;
        // With 60 colours the writer needs one key character and with 200 it needs two, so only
        // the first case is passed to PIL.
        bool pil; // PIL reads one key character only
    } cases[] = {
        {"palette, one key character", PaletteFrame(13, 7, 60), true},
        {"palette, two key characters", PaletteFrame(29, 7, 200), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xpm = dir.File("ours.xpm");
        ASSERT_EQ(SaveWith(Format(".XPM", "3"), xpm.c_str(), c.frame), SaveOk);
        // cxpm must accept our output before any decoder is asked to read it.
        RunTool(XpmCheck, {xpm}, "");
        const RgbImage ours = FrameColours(c.frame);
        ExpectSameImage(ours, DecodeWithTool(XpmToPpm, {xpm}));
        ExpectSameImage(ours, DecodeWithMagick(xpm));
        if (!c.pil)
            continue;
        // PIL takes every line after the colours for a pixel row, the comment before them too.
        const std::vector<uint8_t> bytes = ReadFileBytes(xpm);
        std::string text(bytes.begin(), bytes.end());
        const std::string comment = "/* pixels */\n";
        // The comment must be present in our output; the find result feeds erase directly.
        text.erase(text.find(comment), comment.size());
        const std::string forPil = dir.File("pil.xpm");
        WriteFileText(forPil, text);
        ExpectSameImage(ours, DecodeWithPil(forPil));
    }
}

TEST(XpmOracle, OurGreyFilesLoadInImageMagickAsWeShowThem)
{
    if (!OraclesPresent({XpmToPpm, ImageMagickConvert}))
        return;
    TempDir dir;
    // Grey rasters without a palette at three depths; unlike the palette test, cxpm and PIL are
    // not run.
    for (const int bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(GreyCode(bits), 11, 5));
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 11; ++x)
                frame.Raster->SetValueRaw(frame.Raster->GetRow(y), x, (x * 23 + y * 7) & ((1u << bits) - 1));
        const std::string xpm = dir.File("grey.xpm");
        ASSERT_EQ(SaveWith(Format(".XPM", "3"), xpm.c_str(), frame), SaveOk);
        ExpectSameImage(FrameColours(frame), DecodeWithTool(XpmToPpm, {xpm}));
        ExpectSameImage(FrameColours(frame), DecodeWithMagick(xpm));
    }
}

} // namespace
