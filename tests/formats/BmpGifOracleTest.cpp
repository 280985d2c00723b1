/*
 * Checks BMP and GIF reading and writing against external decoders and encoders (ImageMagick, PIL
 * run through the system Python, netpbm, giflib, ffmpeg and vips), pixel by pixel. Each test
 * returns early when a tool it needs is absent, so it passes without running. Files go into a
 * TempDir under fixed names that every case overwrites. Pictures come from `Picture` or
 * `WriterFrame` and are compared as RGB or RGBA images built by `FrameColours` and `FrameRgba`.
 * The BMP and GIF chain tests pick their frames from `WriterCases` by index.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/Records.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "OracleImages.h"
#include "RgbaOracle.h"
#include "FormatEntry.h"

// BMP and GIF files written by other tools read by us, and ours read by them: every pixel is
// compared with what the independent decoders see, on odd sizes and every depth.

namespace {

// Fixed absolute paths; each test lists the ones it uses in `OraclesPresent` before running them.
const std::string BmpToPnm = "/usr/bin/bmptopnm";
const std::string PpmToBmp = "/usr/bin/ppmtobmp";
const std::string GifToPnm = "/usr/bin/giftopnm";
const std::string PamToGif = "/usr/bin/pamtogif";
const std::string GifToRgb = "/usr/bin/gif2rgb";
const std::string Vips = "/usr/bin/vips";

// Saves `picture` with PIL in `mode` ("P" keeps exact colours when there are few).
void SaveWithPil(
    const std::string& ppm, const std::string& path, const std::string& mode, const std::string& options = "")
{
    // The script takes the input path from argv[1], the output path from argv[2] and the mode from
    // argv[3]. `options` is pasted inside the `save` call, so it must start with a comma: ",
    // interlace=True" gives `im.save(sys.argv[2], interlace=True)`.
    const std::string script = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                               "im = im.quantize(256, method=Image.Quantize.MAXCOVERAGE) if sys.argv[3] == "
                               "'P' else im.convert(sys.argv[3])\n"
                               "im.save(sys.argv[2]"
        + options + ")\n";
    // Runs `python -c script`, and the three strings after it become sys.argv[1] to [3].
    const OracleResult result = RunOracle(SystemPython, {"-c", script, ppm, path, mode});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// --- BMP ---

struct ToolBmpCase {
    const char* name;
    // The number of distinct colours `Picture` is asked for, which decides what depth the tool
    // picks.
    uint32_t colours;
    // How the tool makes the file from the PPM (in {in}) into {out}; stdout when `toStdout`.
    std::string tool;
    std::vector<std::string> args;
    // Cases are initialised by position, so the trailing values fill `toStdout`, then `tolerance`,
    // then `netpbmReference` in that order.
    bool toStdout = false;
    // The largest per-sample difference `ExpectSameImage` allows, used where bit fields keep only
    // 5 or 6 bits of a channel.
    int tolerance = 0;
    bool netpbmReference = false; // PIL refuses the file: netpbm shows it instead
};

TEST(BmpOracle, FilesOfOtherToolsLoadAsPilShowsThem)
{
    if (!OraclesPresent({ImageMagickConvert, SystemPython, PpmToBmp}))
        return;
    // In "565 bit fields" the trailing `false, 8` means a file output and a tolerance of 8. "555
    // bit fields" adds `true` to compare against netpbm. The netpbm rows pass only `true`, because
    // ppmtobmp writes to stdout.
    const ToolBmpCase cases[] = {
        {"24-bit", 1000, ImageMagickConvert, {"{in}", "bmp3:{out}"}},
        {"8-bit palette", 200, ImageMagickConvert,
            {"{in}", "-type", "palette", "-compress", "none", "bmp3:{out}"}},
        {"RLE8", 200, ImageMagickConvert, {"{in}", "-type", "palette", "-compress", "RLE", "bmp3:{out}"}},
        {"4-bit palette", 12, ImageMagickConvert,
            {"{in}", "-type", "palette", "-compress", "none", "bmp3:{out}"}},
        {"1-bit", 2, ImageMagickConvert, {"{in}", "-type", "palette", "-compress", "none", "bmp3:{out}"}},
        {"core header", 1000, ImageMagickConvert, {"{in}", "bmp2:{out}"}},
        {"565 bit fields", 1000, ImageMagickConvert, {"{in}", "-define", "bmp:subtype=RGB565", "bmp:{out}"},
            false, 8},
        {"555 bit fields", 1000, ImageMagickConvert, {"{in}", "-define", "bmp:subtype=RGB555", "bmp3:{out}"},
            false, 8, true},
        {"netpbm 24-bit", 1000, PpmToBmp, {"{in}"}, true},
        {"netpbm 8-bit", 100, PpmToBmp, {"-bpp=8", "{in}"}, true},
        {"netpbm 4-bit", 9, PpmToBmp, {"-bpp=4", "{in}"}, true},
        {"netpbm 1-bit core", 2, PpmToBmp, {"-os2", "-bpp=1", "{in}"}, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both widths give rows that need padding to four bytes at 24 bits: 7 × 3 = 21 bytes pads
        // to 24, and 33 × 3 = 99 pads to 100.
        for (const auto& [width, height] : {std::pair {7U, 5U}, std::pair {33U, 4U}}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            const std::string ppm = dir.File("in.ppm");
            const std::string bmp = dir.File("tool.bmp");
            // Wrapped so that a fatal failure inside the helper stops this test instead of going
            // on with a missing file.
            ASSERT_NO_FATAL_FAILURE(
                MakeFileWithTool(Picture(width, height, c.colours), c.tool, c.args, ppm, bmp, c.toStdout));
            const ImageFrame frame = LoadWith(Format(".BMP"), bmp.c_str());
            const RgbImage reference
                = c.netpbmReference ? DecodeWithTool(BmpToPnm, {bmp}) : DecodeWithPil(bmp);
            ExpectSameImage(reference, FrameColours(frame), c.tolerance);
        }
    }
}

TEST(BmpOracle, AlphaOfA32BitFileIsKept)
{
    if (!OraclesPresent({ImageMagickConvert}))
        return;
    TempDir dir;
    const std::string bmp = dir.File("alpha.bmp");
    // A gradient of opacity over a 5 x 3 image.
    RunTool(ImageMagickConvert,
        {"-size", "5x3", "gradient:red-blue", "(", "-size", "5x3", "gradient:white-black", ")", "-alpha",
            "off", "-compose", "CopyOpacity", "-composite", "bmp:" + bmp},
        "");
    // `rgba:-` writes raw 8-bit RGBA to stdout, 4 bytes per pixel, so 5 × 3 pixels make 60 bytes.
    const OracleResult rgba = RunOracle(ImageMagickConvert, {bmp, "-depth", "8", "rgba:-"});
    ASSERT_EQ(rgba.out.size(), 5U * 3U * 4U);
    const ImageFrame frame = LoadWith(Format(".BMP"), bmp.c_str());
    ASSERT_NE(frame.Raster, nullptr);
    ASSERT_EQ(frame.Raster->GetChannels(), 4);
    auto* colour = dynamic_cast<Raster2DAbstractRGB*>(frame.Raster);
    ASSERT_NE(colour, nullptr);
    // `i` walks the pixels in row order, and component `c` of pixel x sits at 4 * x + c in the
    // row. For example, i = 7 gives y = 1, x = 2 and components 8 to 11.
    for (uint32_t i = 0; i < 15; ++i) {
        const uint32_t y = i / 5;
        const uint32_t x = i % 5;
        for (uint32_t c = 0; c < 4; ++c) {
            const auto stored = static_cast<uint8_t>(rgba.out[4 * i + c]);
            EXPECT_EQ(colour->GetPixelComponent(4 * x + c, y), stored) << "pixel " << i << " channel " << c;
        }
    }
}

struct WriterCase {
    const char* name;
    int pixelCode;
    bool colour;
    bool alpha;
    uint32_t paletteEntries; // 0: no palette
};

// Later tests take entries by position: [7] is "palette 4", [8] is "palette 8" and [9] is "RGB 8".
// Reordering this table changes those tests. The palette rows use grey pixel codes with a palette
// attached.
const WriterCase WriterCases[] = {
    {"grey 1", Grey1Code, false, false, 0},
    {"grey 2", Grey2Code, false, false, 0},
    {"grey 4", Grey4Code, false, false, 0},
    {"grey 8", Grey8Code, false, false, 0},
    {"grey 16", Grey16Code, false, false, 0},
    {"grey 32", Grey32Code, false, false, 0},
    {"palette 2", Grey2Code, false, false, 4},
    {"palette 4", Grey4Code, false, false, 16},
    {"palette 8", Grey8Code, false, false, 200},
    {"RGB 8", Rgb8Code, true, false, 0},
    {"RGB 16", Rgb16Code, true, false, 0},
    {"RGBA 8", Rgb8Code, true, true, 0},
};

// A frame of the case's depth with varied samples and, when asked, a colourful palette.
ImageFrame WriterFrame(const WriterCase& c, uint32_t width, uint32_t height)
{
    ImageFrame frame;
    frame.AttachRaster(c.alpha ? MakeRaster2DRGBA(c.pixelCode, width, height)
            : c.colour         ? MakeRaster2DRGB(c.pixelCode, width, height)
                               : MakeRaster2D(c.pixelCode, width, height));
    Raster2DAbstract& raster = *frame.Raster;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = raster.GetRow(y);
        // Row bytes are rounded up from bits. A width of 13 at 2 bits per pixel is 26 bits, which
        // is 4 bytes, so only bytes that hold pixels are written.
        const size_t bytes = (static_cast<size_t>(width) * raster.GetBitsPerPixel() + 7) / 8;
        for (size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<uint8_t>(i * 53 + y * 29 + 7);
    }
    if (c.paletteEntries) {
        APalette* palette = BuildPalette(c.paletteEntries, 8);
        // The palette holds three bytes per entry, all filled with a spread of values so that each
        // index maps to a distinct-looking colour.
        for (uint32_t i = 0; i < palette->Size * 3; ++i)
            palette->Data[i] = static_cast<uint8_t>(i * 71 + 5);
        frame.AttachPalette(palette);
    }
    return frame;
}

TEST(BmpOracle, OurFilesLoadInOtherTools)
{
    if (!OraclesPresent({ImageMagickConvert, SystemPython, BmpToPnm}))
        return;
    TempDir dir;
    for (const WriterCase& c : WriterCases) {
        SCOPED_TRACE(c.name);
        // An odd width of 13 tests row padding at every depth in the table.
        const ImageFrame frame = WriterFrame(c, 13, 5);
        const RgbImage expected = FrameColours(frame);
        const std::string bmp = dir.File("ours.bmp");
        const std::string dib = dir.File("ours.dib");
        // The same frame is saved under both extensions. The DIB file is checked only with PIL,
        // which is told its format explicitly.
        ASSERT_EQ(SaveWith(Format(".BMP"), bmp.c_str(), frame), SaveOk);
        ASSERT_EQ(SaveWith(Format(".DIB"), dib.c_str(), frame), SaveOk);
        {
            SCOPED_TRACE("PIL");
            ExpectSameImage(expected, DecodeWithPil(bmp));
            ExpectSameImage(expected, DecodeWithPil(dib, 0, "DIB"));
        }
        {
            SCOPED_TRACE("netpbm");
            ExpectSameImage(expected, DecodeWithTool(BmpToPnm, {bmp}));
        }
        {
            SCOPED_TRACE("ImageMagick");
            ExpectSameImage(expected, DecodeWithMagick(bmp));
        }
    }
}

TEST(BmpOracle, TwoFrameChainIsTwoBitmapsOneAfterAnother)
{
    if (!OraclesPresent({SystemPython}))
        return;
    TempDir dir;
    // An RGB frame of 9 × 4 followed by a 200-entry palette frame of 5 × 7, so the two bitmaps
    // differ in size and depth.
    ImageFrame chain = WriterFrame(WriterCases[9], 9, 4);
    chain.Next = std::make_unique<ImageFrame>(WriterFrame(WriterCases[8], 5, 7));
    const std::string bmp = dir.File("chain.bmp");
    ASSERT_EQ(SaveWith(Format(".BMP"), bmp.c_str(), chain), SaveOk);
    // The first bitmap is an ordinary file for PIL; the second starts where the first ends.
    const std::vector<uint8_t> bytes = ReadFileBytes(bmp);
    // Bytes 2 to 5 of a BMP file header hold the file size as a little-endian value. For the first
    // bitmap this is its own length, so the second bitmap starts at that offset. The next
    // assertion makes sure something follows it.
    const uint32_t firstSize = PeekDwordLE(bytes.data() + 2);
    ASSERT_LT(firstSize, bytes.size());
    const std::string second = dir.File("second.bmp");
    // Copies the tail into a file of its own, so that PIL can read the second bitmap as an
    // ordinary file.
    WriteFileBytes(second, std::vector<uint8_t>(bytes.begin() + firstSize, bytes.end()));
    ExpectSameImage(FrameColours(chain), DecodeWithPil(bmp));
    ExpectSameImage(FrameColours(*chain.Next), DecodeWithPil(second));
    const ImageFrame loaded = LoadWith(Format(".BMP"), bmp.c_str());
    ASSERT_NE(loaded.Next, nullptr);
    ExpectSameImage(FrameColours(chain), FrameColours(loaded));
    ExpectSameImage(FrameColours(*chain.Next), FrameColours(*loaded.Next));
    // Requires exactly two frames, with nothing read past the second bitmap.
    EXPECT_EQ(loaded.Next->Next, nullptr);
}

// --- GIF ---

TEST(GifOracle, FilesOfOtherToolsLoadAsPilShowsThem)
{
    if (!OraclesPresent({ImageMagickConvert, SystemPython, PamToGif}))
        return;
    TempDir dir;
    const struct {
        const char* name;
        uint32_t colours;
        std::string tool;
        std::vector<std::string> args;
        // True for pamtogif, which writes the GIF to stdout.
        bool toStdout;
    } cases[] = {
        {"ImageMagick 256 colours", 256, ImageMagickConvert, {"{in}", "{out}"}, false},
        {"ImageMagick 2 colours", 2, ImageMagickConvert, {"{in}", "{out}"}, false},
        {"ImageMagick interlaced", 13, ImageMagickConvert, {"{in}", "-interlace", "GIF", "{out}"}, false},
        {"netpbm", 40, PamToGif, {"{in}"}, true},
        {"netpbm interlaced", 5, PamToGif, {"-interlace", "{in}"}, true},
        {"netpbm without compression", 3, PamToGif, {"-nolzw", "{in}"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Heights 1, 4, 7 and 10, so interlaced files include heights where some interlace passes
        // have no rows.
        for (uint32_t height = 1; height <= 10; height += 3) {
            SCOPED_TRACE("height " + std::to_string(height));
            const std::string ppm = dir.File("in.ppm");
            const std::string gif = dir.File("tool.gif");
            ASSERT_NO_FATAL_FAILURE(
                MakeFileWithTool(Picture(31, height, c.colours), c.tool, c.args, ppm, gif, c.toStdout));
            ExpectSameImage(DecodeWithPil(gif), FrameColours(LoadWith(Format(".GIF"), gif.c_str())));
        }
    }
}

// 5 x 3 of five colours, the first column transparent, as a PAM file; its opaque twin as a PPM.
void WriteTransparentPicture(const std::string& pam, const std::string& ppm)
{
    RgbaImage picture {5, 3, {}};
    RgbImage opaque {5, 3, {}};
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            // Colour indices cycle along rows and shift by two per row. For example, x = 3 and y =
            // 1 give index 0, which is RGB (0, 255, 0). Column 0 gets alpha 0 in the PAM file
            // only.
            const uint32_t index = (x + 2 * y) % 5;
            const std::initializer_list<uint8_t> rgb = {static_cast<uint8_t>(index * 50),
                static_cast<uint8_t>(255 - index * 40), static_cast<uint8_t>(index * 23)};
            picture.rgba.insert(picture.rgba.end(), rgb);
            picture.rgba.push_back(x == 0 ? 0 : 255);
            opaque.rgb.insert(opaque.rgb.end(), rgb);
        }
    // A PAM header for 4 channels of 8 bits. The samples follow directly after ENDHDR.
    const std::string header = "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), picture.rgba.begin(), picture.rgba.end());
    WriteFileBytes(pam, bytes);
    WritePpm(ppm, opaque);
}

enum class GifViewer { Magick, Ffmpeg, Vips };

// The file's first picture on its screen as the tool that wrote it shows it.
RgbaImage ViewGif(GifViewer viewer, const std::string& gif, TempDir& dir)
{
    switch (viewer) {
    case GifViewer::Magick:
        // `-coalesce` draws the first image onto its full logical screen, so offsets and
        // transparency appear as a viewer would show them.
        return DecodeRgbaWithTool(
            ImageMagickConvert, {gif, "-coalesce", "-depth", "8", "-type", "TrueColorAlpha", "pam:-"});
    case GifViewer::Ffmpeg:
        return DecodeRgbaWithTool(Ffmpeg,
            {"-v", "error", "-i", gif, "-frames:v", "1", "-f", "image2pipe", "-vcodec", "pam", "-pix_fmt",
                "rgba", "-"});
    // The GIF goes to vips, vips writes a PNG, and ImageMagick reads that PNG back as RGBA.
    case GifViewer::Vips: {
        const std::string png = dir.File("vips-view.png");
        RunTool(Vips, {"copy", gif, png}, "");
        return DecodeRgbaWithMagick(png);
    }
    }
    return {};
}

// Transparent GIFs and images placed on a larger screen: the frame is the screen, as the tool that
// wrote the file shows it. An opaque image leaves the rest of the screen transparent here, where
// ImageMagick shows it in the screen's background colour: those pixels are compared by alpha.
TEST(GifOracle, TransparentAndPlacedImagesLoadAsTheirToolsShowThem)
{
    if (!OraclesPresent({ImageMagickConvert, Ffmpeg, Vips}))
        return;
    TempDir dir;
    const std::string pam = dir.File("source.pam");
    const std::string ppm = dir.File("source.ppm");
    const std::string png = dir.File("source.png");
    WriteTransparentPicture(pam, ppm);
    RunTool(ImageMagickConvert, {pam, "png32:" + png}, "");
    const struct {
        const char* name;
        std::string tool;
        std::vector<std::string> args;
        GifViewer viewer;
        // Set only for the opaque case. These must match the `-page 8x7+2+4` offset, with 5 × 3
        // being the picture size.
        uint32_t left = 0; // of an opaque image on a larger screen
        uint32_t top = 0;
    } cases[] = {
        {"ImageMagick, transparent", ImageMagickConvert, {pam, "gif:{out}"}, GifViewer::Magick},
        {"ImageMagick, transparent at an offset", ImageMagickConvert, {pam, "-page", "9x6+3+2", "gif:{out}"},
            GifViewer::Magick},
        {"ImageMagick, opaque at an offset", ImageMagickConvert, {ppm, "-page", "8x7+2+4", "gif:{out}"},
            GifViewer::Magick, 2, 4},
        {"vips, transparent", Vips, {"copy", png, "{out}"}, GifViewer::Vips},
        {"ffmpeg, a transparent entry and the image cut to its opaque part", Ffmpeg,
            {"-v", "error", "-y", "-i", png, "-vf",
                "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128",
                "{out}"},
            GifViewer::Ffmpeg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gif = dir.File("tool.gif");
        // Each case names its input file directly in its arguments, and `{out}` becomes the GIF
        // path.
        RunTool(c.tool, Substitute(c.args, "", gif), "");
        RgbaImage expected = ViewGif(c.viewer, gif, dir);
        const ImageFrame frame = LoadWith(Format(".GIF"), gif.c_str());
        // ImageMagick fills the area outside the placed 5 × 3 picture with the background colour,
        // while the loader leaves it transparent, so those pixels are cleared to alpha 0 here. On
        // the 8 × 7 screen with left 2 and top 4, only x 2 to 6 and y 4 to 6 keep ImageMagick's
        // alpha.
        if (c.left != 0 || c.top != 0)
            for (size_t i = 0; i < expected.rgba.size(); i += 4) {
                const size_t x = i / 4 % expected.width;
                const size_t y = i / 4 / expected.width;
                if (x < c.left || x >= c.left + 5 || y < c.top || y >= c.top + 3)
                    expected.rgba[i + 3] = 0;
            }
        ExpectSameRgba(expected, FrameRgba(frame));
        // Every case, opaque ones included, must load as a four-channel frame.
        EXPECT_EQ(frame.Raster ? frame.Raster->GetChannels() : 0, 4U);
    }
}

TEST(GifOracle, InterlacedFilesOfEveryShortHeightKeepEveryRow)
{
    if (!OraclesPresent({SystemPython}))
        return;
    TempDir dir;
    // GIF interlacing takes every 8th row, then every 8th from row 4, every 4th from row 2, and
    // every 2nd from row 1. Heights 1 to 17 cover every case where some of these passes are empty
    // or short.
    for (uint32_t height = 1; height <= 17; ++height) {
        SCOPED_TRACE("height " + std::to_string(height));
        const std::string ppm = dir.File("in.ppm");
        const std::string gif = dir.File("pil.gif");
        WritePpm(ppm, Picture(6, height, 16));
        SaveWithPil(ppm, gif, "P", ", interlace=True");
        ExpectSameImage(DecodeWithPil(gif), FrameColours(LoadWith(Format(".GIF"), gif.c_str())));
    }
}

TEST(GifOracle, OurFilesDecodeAlikeInEveryTool)
{
    if (!OraclesPresent({ImageMagickConvert, SystemPython, GifToPnm, GifToRgb}))
        return;
    const struct {
        const char* name;
        int pixelCode;
        uint32_t paletteEntries;
        uint32_t width;
        uint32_t height;
        bool noise;
    } cases[] = {
        {"8-bit noise, grey", Grey8Code, 0, 256, 256, true}, // 12-bit codes and several clear codes
        {"8-bit noise, palette", Grey8Code, 256, 97, 61, true},
        {"8-bit pattern", Grey8Code, 0, 301, 7, false},
        {"4-bit", Grey4Code, 16, 13, 9, false},
        {"2-bit", Grey2Code, 0, 7, 5, true},
        {"1-bit", Grey1Code, 0, 7, 5, false},
        {"1-bit noise", Grey1Code, 2, 50, 40, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(c.pixelCode, c.width, c.height));
        // A fixed seed for a linear congruential sequence, so the noise is the same on every run.
        // Noise takes the upper bits of the state, while pattern cases use (x / 5 + y) * 3.
        uint32_t state = 12345;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                state = state * 1103515245 + 12345;
                // `SetPixel` takes the row before the column here.
                frame.Raster->SetPixel(y, x, c.noise ? state >> 16 : (x / 5 + y) * 3);
            }
        if (c.paletteEntries) {
            APalette* palette = BuildPalette(c.paletteEntries, 8);
            for (uint32_t i = 0; i < palette->Size * 3; ++i)
                palette->Data[i] = static_cast<uint8_t>(i * 71 + 5);
            frame.AttachPalette(palette);
        }
        const std::string gif = dir.File("ours.gif");
        ASSERT_EQ(SaveWith(Format(".GIF"), gif.c_str(), frame), SaveOk);
        const RgbImage expected = FrameColours(frame);
        {
            SCOPED_TRACE("PIL");
            ExpectSameImage(expected, DecodeWithPil(gif));
        }
        {
            SCOPED_TRACE("ImageMagick");
            ExpectSameImage(expected, DecodeWithMagick(gif));
        }
        {
            SCOPED_TRACE("netpbm");
            ExpectSameImage(expected, DecodeWithTool(GifToPnm, {gif}));
        }
        {
            SCOPED_TRACE("giflib");
            const std::string rgb = dir.File("giflib.rgb");
            // gif2rgb with `-1` writes interleaved RGB into one file, which is used directly as a
            // `c.width` × `c.height` image.
            RunTool(GifToRgb, {"-1", "-o", rgb, gif}, "");
            const std::vector<uint8_t> bytes = ReadFileBytes(rgb);
            ExpectSameImage(expected, RgbImage {c.width, c.height, bytes});
        }
    }
}

TEST(GifOracle, ChainIsWrittenWithLocalTablesAndComments)
{
    if (!OraclesPresent({SystemPython, GifToPnm, ImageMagickConvert}))
        return;
    TempDir dir;
    ImageFrame chain = WriterFrame(WriterCases[7], 11, 6);
    chain.Next = std::make_unique<ImageFrame>(WriterFrame(WriterCases[8], 11, 6));
    // At 300 bytes the comment is longer than one GIF data sub-block of at most 255 bytes, so it
    // must be split across sub-blocks and joined again when read.
    const std::string text(300, 'c');
    auto* comment = new PropertyItem(CommentProperty, 0);
    ASSERT_TRUE(comment->AddData(text.data(), static_cast<uint32_t>(text.size())));
    chain.AddProperty(comment);
    const std::string gif = dir.File("chain.gif");
    ASSERT_EQ(SaveWith(Format(".GIF"), gif.c_str(), chain), SaveOk);
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE("frame " + std::to_string(index));
        const ImageFrame& frame = index == 0 ? chain : *chain.Next;
        // Each decoder is asked for frame `index`. PIL and ImageMagick count from 0, while
        // giftopnm's `--image` counts from 1.
        ExpectSameImage(FrameColours(frame), DecodeWithPil(gif, index));
        ExpectSameImage(FrameColours(frame), DecodeWithMagick(gif, index));
        ExpectSameImage(
            FrameColours(frame), DecodeWithTool(GifToPnm, {"--image=" + std::to_string(index + 1), gif}));
    }
    // PIL returns the comment extension as bytes. Decoding it and comparing it with all 300
    // characters checks that the sub-blocks were joined in order with nothing lost.
    const OracleResult info = RunOracle(SystemPython,
        {"-c",
            "import sys\nfrom PIL import "
            "Image\nsys.stdout.write(Image.open(sys.argv[1]).info['comment'].decode())",
            gif});
    EXPECT_EQ(info.out, text);
}

} // namespace
