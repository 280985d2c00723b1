/*
 * Checks the icon and cursor reader and writer against external tools. PIL draws a source PNG,
 * icotool or PIL turn it into an icon, and the ".ICO" or ".CUR" format entry loads it; the RGBA of
 * every pixel is then compared with what icotool, PIL and ImageMagick decode. In the other
 * direction, frames built here are saved and decoded by those tools. Each test first asks
 * OraclesPresent for the tools it runs, and returns with nothing checked when one is unavailable.
 * Files live in one TempDir per test, and the same names are overwritten from case to case.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RgbaOracle.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "FormatEntry.h"

// Icons and cursors written by icoutils and PIL read by us, and ours read by icoutils, PIL and
// ImageMagick: every pixel and its transparency compared, on odd sizes and every depth.

namespace {

// Absolute path of icotool; every test that runs it lists it in OraclesPresent first.
const std::string Icotool = "/usr/bin/icotool";

// Stops at the first tool RequireOracle rejects; a false result makes the calling test return
// before creating any file.
bool OraclesPresent(std::initializer_list<std::string> tools)
{
    for (const std::string& tool : tools)
        if (!RequireOracle(tool))
            return false;
    return true;
}

// A PNG made by PIL: `colours` distinct colours; alpha "none", "mask" (some pixels fully
// transparent) or "full" (every alpha value).
void MakeSourcePng(const std::string& path, uint32_t width, uint32_t height, int colours, const char* alpha)
{
    // Each pixel gets colour index i = (7x + 3y) mod n and colour (53i mod 256, 101i mod 256, (29i
    // + 17) mod 256); n = 12 at (1, 0) gives i = 7 and colour (115, 195, 220). Under "mask",
    // pixels with (x + 2y) mod 5 = 0, such as (0, 0), (5, 0) and (1, 2), get alpha 0; under
    // "full", alpha is (19x + 37y) mod 256.
    const std::string script
        = "import sys\nfrom PIL import Image\n"
          "w, h, n, alpha = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]\n"
          "im = Image.new('RGBA', (w, h))\n"
          "for y in range(h):\n"
          "    for x in range(w):\n"
          "        i = (x * 7 + y * 3) % n\n"
          "        a = 255\n"
          "        if alpha == 'mask' and (x + 2 * y) % 5 == 0: a = 0\n"
          "        if alpha == 'full': a = (x * 19 + y * 37) % 256\n"
          "        im.putpixel((x, y), ((i * 53) % 256, (i * 101) % 256, (i * 29 + 17) % 256, a))\n"
          "im.save(sys.argv[1])\n";
    // With python -c, the values after the script become sys.argv[1] to sys.argv[5], in the order
    // the script reads them.
    const OracleResult result = RunOracle(SystemPython,
        {"-c", script, path, std::to_string(width), std::to_string(height), std::to_string(colours), alpha});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// The single image of an icon as icotool extracts it, as PIL shows the extracted PNG.
RgbaImage ExtractWithIcotool(const TempDir& dir, const std::string& icon)
{
    // Every extraction writes the same name, so each call replaces the previous extracted image.
    const std::string png = dir.File("extracted.png");
    const OracleResult result = RunOracle(Icotool, {"-x", "-o", png, icon});
    // A failed extraction is recorded without stopping, and PIL still decodes whatever is at that
    // path.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return DecodeRgbaWithPil(png);
}

TEST(IcoOracle, IcotoolIconsLoadAsIcotoolAndPilShowThem)
{
    if (!OraclesPresent({Icotool, SystemPython, ImageMagickConvert}))
        return;
    TempDir dir;
    // icotool extracts 24-bit rows whose width leaves padding from the wrong place (its own files
    // too): PIL and ImageMagick are the references there.
    const struct {
        int bits;
        int colours;
        const char* alpha;
    } cases[] = {
        {1, 2, "none"},
        {4, 12, "mask"},
        {8, 200, "mask"},
        {24, 1000, "mask"},
        {32, 1000, "full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits");
        const std::string source = dir.File("source.png");
        const std::string icon = dir.File("icotool.ico");
        // Width 13 leaves row padding at every depth; for example, 39 bytes of 24-bit colour are
        // padded to 40.
        MakeSourcePng(source, 13, 7, c.colours, c.alpha);
        const OracleResult made
            = RunOracle(Icotool, {"-c", "-b", std::to_string(c.bits), "-o", icon, source});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const OracleResult listed = RunOracle(Icotool, {"-l", icon});
        // Confirms icotool wrote the depth asked for; the trailing space keeps "--bit-depth=1"
        // from matching a longer number such as 16.
        ASSERT_NE(listed.out.find("--bit-depth=" + std::to_string(c.bits) + " "), std::string::npos)
            << listed.out;
        const ImageFrame frame = LoadWith(Format(".ICO"), icon.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        // One image in the file gives a single frame with no chain.
        EXPECT_EQ(frame.Next, nullptr);
        const RgbaImage ours = FrameRgba(frame);
        if (c.bits != 24) {
            SCOPED_TRACE("icotool");
            ExpectSameRgba(ExtractWithIcotool(dir, icon), ours);
        }
        {
            SCOPED_TRACE("PIL");
            ExpectSameRgba(DecodeRgbaWithPil(icon), ours);
        }
        {
            SCOPED_TRACE("ImageMagick");
            ExpectSameRgba(DecodeRgbaWithMagick(icon), ours);
        }
    }
}

TEST(IcoOracle, IcotoolChainsAndCursorsLoad)
{
    if (!OraclesPresent({Icotool, SystemPython}))
        return;
    TempDir dir;
    const std::string small = dir.File("small.png");
    const std::string large = dir.File("large.png");
    MakeSourcePng(small, 5, 3, 100, "mask");
    MakeSourcePng(large, 13, 7, 1000, "full");
    const std::string icon = dir.File("two.ico");
    // No -b here: both images are compared with the source PNGs as PIL decodes them, so whatever
    // depth icotool picks must reproduce the sources exactly.
    ASSERT_EQ(RunOracle(Icotool, {"-c", "-o", icon, small, large}).exitCode, 0);
    const ImageFrame chain = LoadWith(Format(".ICO"), icon.c_str());
    // Frames follow directory order: the first is the 5 x 3 image, the second the 13 x 7 one.
    ASSERT_NE(chain.Next, nullptr);
    ExpectSameRgba(DecodeRgbaWithPil(small), FrameRgba(chain));
    ExpectSameRgba(DecodeRgbaWithPil(large), FrameRgba(*chain.Next));

    const std::string cursor = dir.File("pointer.cur");
    ASSERT_EQ(RunOracle(Icotool, {"-c", "--cursor", "--hotspot-x=3", "--hotspot-y=5", "-o", cursor, large})
                  .exitCode,
        0);
    const ImageFrame frame = LoadWith(Format(".CUR"), cursor.c_str());
    ASSERT_NE(frame.Raster, nullptr);
    ExpectSameRgba(DecodeRgbaWithPil(large), FrameRgba(frame));
    uint32_t at = 0;
    const PropertyItem* hotspot = frame.Properties.Find(at, HotspotProperty);
    ASSERT_NE(hotspot, nullptr);
    // The hot spot is 8 bytes, x then y as 32-bit values; memcpy reads them whatever the alignment
    // of Data.
    ASSERT_EQ(hotspot->Size, 8u);
    uint32_t spot[2] = {};
    std::memcpy(spot, hotspot->Data, sizeof spot);
    EXPECT_EQ(spot[0], 3u);
    EXPECT_EQ(spot[1], 5u);
}

// Uses PIL's own icon writer, once with bitmap entries and once with PNG entries; our load must
// match PIL's decode of the same icon.
TEST(IcoOracle, PilIconsLoad)
{
    if (!OraclesPresent({SystemPython}))
        return;
    TempDir dir;
    const std::string source = dir.File("source.png");
    MakeSourcePng(source, 13, 7, 1000, "full");
    for (const char* format : {"bmp", "png"}) {
        SCOPED_TRACE(format);
        const std::string icon = dir.File(std::string("pil-") + format + ".ico");
        // sizes=[(13, 7)] keeps a single entry at the source size.
        const OracleResult saved = RunOracle(SystemPython,
            {"-c",
                "import sys\nfrom PIL import Image\n"
                "Image.open(sys.argv[1]).save(sys.argv[2], sizes=[(13, 7)], bitmap_format=sys.argv[3])\n",
                source, icon, format});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        ExpectSameRgba(DecodeRgbaWithPil(icon), FrameRgba(LoadWith(Format(".ICO"), icon.c_str())));
    }
}

// A frame of `bits` (a palette of distinct colours for 1, 4 and 8 bits when `palette`, 24 bits
// colour) whose pixels run through every index or a colour ramp.
ImageFrame IconFrame(int bits, bool palette, uint32_t width, uint32_t height)
{
    // Palette bytes run (89i + 13) mod 256, so entry 0 holds 13, 102, 191. Palette pixels take
    // index (5x + 3y) mod 2^bits. 24-bit pixels take 0x0B0503 (x + 11y) + 0x402010, which is
    // 0x4B2513 at (1, 0).
    ImageFrame frame;
    frame.AttachRaster(
        bits == 24 ? MakeRaster2DRGB(Rgb8Code, width, height) : MakeRaster2D(GreyCode(bits), width, height));
    // Zero entries for 24 bits; the modulo by entries in the pixel loop only runs on the other
    // branch, so it never divides by zero.
    const uint32_t entries = bits == 24 ? 0 : uint32_t {1} << bits;
    if (palette) {
        Ref<APalette> colours(BuildPalette(entries, 8));
        for (uint32_t i = 0; i < 3 * entries; ++i)
            colours->Data[i] = static_cast<uint8_t>(i * 89 + 13);
        frame.AttachPalette(colours.get());
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            frame.SetPixel(y, x, bits == 24 ? 0x0B0503 * (x + 11 * y) + 0x402010 : (x * 5 + y * 3) % entries);
    return frame;
}

TEST(IcoOracle, OurIconsOpenInIcotoolPilAndMagick)
{
    if (!OraclesPresent({Icotool, SystemPython, ImageMagickConvert}))
        return;
    TempDir dir;
    // As above, icotool's extraction is not used for 24 bits.
    const struct {
        const char* name;
        int bits;
        bool palette;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        {"1 bit", 1, true, 13, 7},
        {"4 bits", 4, true, 13, 7},
        {"8 bits", 8, true, 13, 7},
        {"8-bit grey", 8, false, 13, 7},
        {"24 bits", 24, false, 13, 7},
        {"256 x 256", 8, true, 256, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = IconFrame(c.bits, c.palette, c.width, c.height);
        const std::string icon = dir.File("ours.ico");
        ASSERT_EQ(SaveWith(Format(".ICO"), icon.c_str(), frame), 0);
        const OracleResult listed = RunOracle(Icotool, {"-l", icon});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_NE(listed.out.find("--width=" + std::to_string(c.width) + " --height="
                      + std::to_string(c.height) + " --bit-depth=" + std::to_string(c.bits) + " "),
            std::string::npos)
            << listed.out;
        // Our own frame is the reference here, unlike the loading test, where each tool's decode
        // was.
        const RgbaImage expected = FrameRgba(frame);
        if (c.bits != 24) {
            SCOPED_TRACE("icotool");
            ExpectSameRgba(expected, ExtractWithIcotool(dir, icon));
        }
        {
            SCOPED_TRACE("PIL");
            ExpectSameRgba(expected, DecodeRgbaWithPil(icon));
        }
        {
            SCOPED_TRACE("ImageMagick");
            ExpectSameRgba(expected, DecodeRgbaWithMagick(icon));
        }
    }
}

} // namespace
