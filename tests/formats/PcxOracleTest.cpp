/*
 * Checks PCX and DCX against external tools in both directions. Tool-made files come from a
 * pattern PPM and must load in our reader as that pattern. Files we write from frames of arbitrary
 * raw bytes, some with palettes, must decode in netpbm, ImageMagick and PIL to the colours our own
 * frame shows. One RGBA case ties our fourth plane to ImageMagick's alpha, and a DCX case writes
 * three differing pages and reads a two-page ImageMagick file. Each test returns without failing
 * when a tool it needs is absent.
 */
#include "formats/ImageFormatList.h"

#include <cstring>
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

// PCX and DCX files of ImageMagick, netpbm and PIL read by us, and ours read by them.

namespace {

const std::string PpmToPcx = "/usr/bin/ppmtopcx";
const std::string PcxToPpm = "/usr/bin/pcxtoppm";

// At 8 bits per plane a 7-pixel line is 7 bytes, and at 1 bit a single byte holds all 7 pixels
// with one bit spare.
constexpr uint32_t Width = 7; // odd: odd plane lines
constexpr uint32_t Height = 5;

TEST(PcxOracle, FilesOfOtherToolsLoadAsTheirSourcePicture)
{
    if (!RequireOracle(PpmToPcx) || !RequireOracle(ImageMagickConvert) || !RequireOracle(SystemPython))
        return;
    // The script takes the input path, the output path and a mode: 'P' quantizes to a 256-colour
    // palette, and any other mode is passed to convert before the image is saved as PCX.
    const std::string pilSave = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                "im = im.quantize(256) if sys.argv[3] == 'P' else im.convert(sys.argv[3])\n"
                                "im.save(sys.argv[2], 'PCX')\n";
    // `levels` bounds how many distinct colours the pattern holds, so each palette mode gets few
    // enough: at most 9 for the 4-plane netpbm case, 40 for its 8-bit case and 2 for bilevel.
    const struct {
        const char* name;
        bool grey;
        uint32_t levels;
        std::string tool;
        std::vector<std::string> args; // {in} and {out}; netpbm writes to standard output
    } cases[] = {
        {"netpbm 24 bits", false, 256, PpmToPcx, {"-24bit", "{in}"}},
        {"netpbm 8 bits", false, 40, PpmToPcx, {"-8bit", "{in}"}},
        {"netpbm 4 bit planes", false, 9, PpmToPcx, {"{in}"}},
        {"netpbm 1 bit", true, 2, PpmToPcx, {"{in}"}},
        {"ImageMagick colour", false, 256, ImageMagickConvert, {"{in}", "-type", "truecolor", "pcx:{out}"}},
        {"ImageMagick palette", false, 9, ImageMagickConvert, {"{in}", "-type", "palette", "pcx:{out}"}},
        {"ImageMagick bilevel", true, 2, ImageMagickConvert, {"{in}", "-type", "bilevel", "pcx:{out}"}},
        {"PIL RGB", false, 256, SystemPython, {"-c", pilSave, "{in}", "{out}", "RGB"}},
        {"PIL palette", false, 30, SystemPython, {"-c", pilSave, "{in}", "{out}", "P"}},
        {"PIL grey", true, 256, SystemPython, {"-c", pilSave, "{in}", "{out}", "L"}},
        {"PIL bilevel", true, 2, SystemPython, {"-c", pilSave, "{in}", "{out}", "1"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ppm and pcx paths are reused by every case. Only ppmtopcx writes to standard output,
        // and the captureless lambda converts to the plain function pointer the helper takes.
        ExpectToolFileLoadsAsPicture(PatternPicture(Width, Height, c.grey, c.levels), c.tool, c.args,
            dir.File("in.ppm"), dir.File("tool.pcx"), c.tool == PpmToPcx,
            [](const char* path) { return LoadWith(Format(".PCX"), path); });
    }
}

struct WriterCase {
    const char* name;
    int pixelCode;
    bool colour;
    bool alpha;
    uint32_t paletteEntries;
};

ImageFrame WriterFrame(const WriterCase& c, uint32_t seed)
{
    ImageFrame frame;
    frame.AttachRaster(c.alpha ? MakeRaster2DRGBA(c.pixelCode, Width, Height)
            : c.colour         ? MakeRaster2DRGB(c.pixelCode, Width, Height)
                               : MakeRaster2D(c.pixelCode, Width, Height));
    // Fills each row's packed bytes, (Width x bits + 7) / 8 of them, with (i * 53 + y * 29 + seed)
    // mod 256, so every channel, alpha included, gets varied values. An RGB 8 row is 21 bytes; a
    // 1-bit row is 1 byte.
    for (uint32_t y = 0; y < Height; ++y) {
        uint8_t* row = frame.Raster->GetRow(y);
        const size_t bytes = (static_cast<size_t>(Width) * frame.Raster->GetBitsPerPixel() + 7) / 8;
        for (size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<uint8_t>(i * 53 + y * 29 + seed);
    }
    // Each palette entry gets three 8-bit components of (i * 71 + seed) mod 256, so even a 2-entry
    // palette on a 1-bit frame holds colours other than black and white.
    if (c.paletteEntries) {
        APalette* palette = BuildPalette(c.paletteEntries, 8);
        for (uint32_t i = 0; i < 3 * c.paletteEntries; ++i)
            palette->SetComponent(i, (i * 71 + seed) % 256);
        frame.AttachPalette(palette);
    }
    return frame;
}

// Cases without entries cover plain grey depths; in those with entries, the frame's colours come
// from its palette.
const WriterCase WriterCases[] = {
    {"1 bit", Grey1Code, false, false, 0},
    {"1 bit with a colour palette", Grey1Code, false, false, 2},
    {"2-bit grey", Grey2Code, false, false, 0},
    {"4-bit grey", Grey4Code, false, false, 0},
    {"4 bits with a colour palette", Grey4Code, false, false, 16},
    {"8-bit grey", Grey8Code, false, false, 0},
    {"8 bits with a colour palette", Grey8Code, false, false, 256},
    {"RGB 8", Rgb8Code, true, false, 0},
    {"RGB 16", Rgb16Code, true, false, 0},
};

TEST(PcxOracle, OurFilesLoadInOtherTools)
{
    if (!RequireOracle(PcxToPpm) || !RequireOracle(ImageMagickConvert) || !RequireOracle(SystemPython))
        return;
    TempDir dir;
    for (const WriterCase& c : WriterCases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = WriterFrame(c, 7);
        const std::string pcx = dir.File("ours.pcx");
        ASSERT_EQ(SaveWith(Format(".PCX"), pcx.c_str(), frame), SaveOk);
        // The expected colours come from our own view of the frame, so each tool is held to what
        // FrameColours shows rather than to raw samples.
        const RgbImage expected = FrameColours(frame);
        {
            SCOPED_TRACE("netpbm");
            ExpectSameImage(expected, DecodeWithTool(PcxToPpm, {pcx}));
        }
        // ImageMagick shows every one-plane 1-bit PCX inverted (netpbm's own files too), against
        // the header map that netpbm and PIL follow.
        if (c.pixelCode != Grey1Code || c.paletteEntries != 0) {
            SCOPED_TRACE("ImageMagick");
            ExpectSameImage(expected, DecodeWithMagick(pcx));
        }
        {
            SCOPED_TRACE("PIL");
            ExpectSameImage(expected, DecodeWithPil(pcx));
        }
    }
}

TEST(PcxOracle, AlphaPlaneMeansWhatImageMagickMeans)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string pcx = dir.File("ours.pcx");
    ImageFrame frame = WriterFrame({"RGBA", Rgb8Code, true, true, 0}, 3);
    ASSERT_EQ(SaveWith(Format(".PCX"), pcx.c_str(), frame), SaveOk);
    // Seed 3 fills all four bytes of each pixel. ImageMagick's rgba output must equal the raster
    // rows byte for byte, so a row's pixels run R, G, B, A, with the fourth byte taken as alpha as
    // it stands.
    const OracleResult rgba = RunOracle(ImageMagickConvert, {pcx, "-depth", "8", "rgba:-"});
    ASSERT_EQ(rgba.out.size(), size_t {4} * Width * Height);
    for (uint32_t y = 0; y < Height; ++y)
        EXPECT_EQ(rgba.out.substr(4 * Width * y, 4 * Width),
            std::string(reinterpret_cast<const char*>(frame.Raster->GetRow(y)), 4 * Width))
            << "row " << y;
    // And back: ImageMagick's alpha plane arrives unchanged.
    const ImageFrame loaded = LoadWith(Format(".PCX"), pcx.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    for (uint32_t y = 0; y < Height; ++y)
        EXPECT_EQ(0, std::memcmp(loaded.Raster->GetRow(y), frame.Raster->GetRow(y), 4 * Width));
}

TEST(DcxOracle, PagesGoBothWays)
{
    if (!RequireOracle(ImageMagickConvert) || !RequireOracle(SystemPython))
        return;
    TempDir dir;
    // Three pages of different kinds are linked through Next: RGB, 8-bit with a 256-entry palette,
    // and 2-bit grey with no palette. The first frame owns the later ones.
    ImageFrame chain = WriterFrame({"RGB 8", Rgb8Code, true, false, 0}, 1);
    chain.Next
        = std::make_unique<ImageFrame>(WriterFrame({"8-bit palette", Grey8Code, false, false, 256}, 2));
    chain.Next->Next
        = std::make_unique<ImageFrame>(WriterFrame({"2-bit grey", Grey2Code, false, false, 0}, 3));
    const std::string ours = dir.File("ours.dcx");
    ASSERT_EQ(SaveWith(Format(".DCX"), ours.c_str(), chain), SaveOk);
    int index = 0;
    // `index` counts pages from 0 and is the frame number passed to each tool.
    for (const ImageFrame* page = &chain; page; page = page->Next.get(), ++index) {
        SCOPED_TRACE(index);
        {
            SCOPED_TRACE("ImageMagick");
            ExpectSameImage(FrameColours(*page), DecodeWithMagick(ours, index));
        }
        // PIL takes the 256-colour palette from the end of the file, which is the last page's.
        if (page->Palette == nullptr || page->Next == nullptr) {
            SCOPED_TRACE("PIL");
            ExpectSameImage(FrameColours(*page), DecodeWithPil(ours, index));
        }
    }

    // ImageMagick's table has 1024 entries.
    const std::string ppmA = dir.File("a.ppm");
    const std::string ppmB = dir.File("b.ppm");
    WritePpm(ppmA, PatternPicture(Width, Height, false));
    WritePpm(ppmB, PatternPicture(Width, Height, true));
    const std::string theirs = dir.File("theirs.dcx");
    ASSERT_EQ(RunOracle(ImageMagickConvert, {ppmA, ppmB, "dcx:" + theirs}).exitCode, 0);
    const ImageFrame loaded = LoadWith(Format(".DCX"), theirs.c_str());
    // Loading must give exactly the two pages ImageMagick wrote, with the second ending the chain,
    // and each page must match its source picture exactly, grey included.
    ASSERT_NE(loaded.Next, nullptr);
    EXPECT_EQ(loaded.Next->Next, nullptr);
    ExpectSameImage(PatternPicture(Width, Height, false), FrameColours(loaded));
    ExpectSameImage(PatternPicture(Width, Height, true), FrameColours(*loaded.Next));
}

} // namespace
