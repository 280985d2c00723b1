#include "formats/ImageFormatList.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/Bytes.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "FormatEntry.h"

// CUT and WPG files read by ImageMagick and by us must show the same colours: hand-made files
// from the layouts (no tool writes either format) and our own WPG files.

namespace {

using Bytes = std::vector<uint8_t>;

// The frame's colours, three bytes a pixel, row by row.
Bytes RgbOf(const ImageFrame& frame)
{
    Bytes rgb;
    for (uint32_t y = 0; frame.Raster && y < frame.Raster->Rows; ++y)
        for (uint32_t x = 0; x < frame.Raster->Size; ++x) {
            const uint32_t colour = frame.GetPixelRGB(y, x);
            rgb.insert(rgb.end(),
                {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                    static_cast<uint8_t>(colour >> 16)});
        }
    return rgb;
}

Bytes MagickRgb(const std::string& path)
{
    const OracleResult result = RunOracle(ImageMagickConvert, {path + "[0]", "-depth", "8", "rgb:-"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Bytes(result.out.begin(), result.out.end());
}

// A CUT file of 7 x 3 pixels of `bits` bits: each row one literal packet of its bytes.
Bytes CutFile(int bits, uint32_t maxValue)
{
    const uint32_t width = 7 + (bits == 1 ? 1 : 0) + (bits == 4 ? 1 : 0); // whole bytes a row
    const uint32_t rowBytes = width * static_cast<uint32_t>(bits) / 8;
    Bytes file;
    Put16(file, width);
    Put16(file, 3);
    Put16(file, 0);
    for (uint32_t y = 0; y < 3; ++y) {
        Put16(file, rowBytes + 2);
        file.push_back(static_cast<uint8_t>(rowBytes));
        for (uint32_t i = 0; i < rowBytes; ++i)
            file.push_back(static_cast<uint8_t>((i * 53 + y * 29) % (maxValue + 1)));
        file.push_back(0);
    }
    return file;
}

// A palette side file of `entries` entries with components of 0..largest.
Bytes PaletteFile(uint32_t entries, uint32_t largest)
{
    Bytes file = {'A', 'H'};
    file.resize(12);
    Put16(file, entries - 1);
    for (int c = 0; c < 3; ++c)
        Put16(file, largest);
    file.resize(40);
    for (uint32_t i = 0; i < entries; ++i) {
        if (512 - file.size() % 512 < 6)
            file.resize(file.size() + 512 - file.size() % 512);
        for (uint32_t c = 0; c < 3; ++c)
            Put16(file, (i * 7 + c * 31) % (largest + 1));
    }
    return file;
}

TEST(CutOracle, ImageMagickAndWeShowTheSameColours)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    const struct {
        const char* name;
        int bits;
        uint32_t paletteEntries; // 0: no side file
        uint32_t largest;
    } cases[] = {
        {"8 bits with a palette of 0..63 in two blocks", 8, 256, 63},
        {"8 bits with a palette of 0..255", 8, 256, 255},
        {"4 bits with a palette", 4, 16, 255},
        {"8 bits without palette", 8, 0, 0},
        {"1 bit without palette", 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("c.cut");
        WriteFileBytes(path, CutFile(c.bits, c.bits == 1 ? 255 : (1U << c.bits) - 1));
        if (c.paletteEntries)
            WriteFileBytes(dir.File("c.pal"), PaletteFile(c.paletteEntries, c.largest));
        const ImageFrame frame = LoadWith(Format(".CUT"), path.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bits);
        EXPECT_EQ(RgbOf(frame), MagickRgb(path));
    }
}

// A level-1 WPG file: header, a 256-entry colour map and one run-length coded 8-bit bitmap of
// 5 x 3 (a literal row, a run across the row end, a repeated row).
Bytes HandMadeWpg()
{
    Bytes file = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 22, 1, 0, 0, 0, 0, 0};
    AppendBytes(file, {14, 255});
    Put16(file, 4 + 3 * 256);
    Put16(file, 0);
    Put16(file, 256);
    for (uint32_t i = 0; i < 256; ++i)
        file.insert(file.end(),
            {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i)});
    const Bytes rle = {0x05, 10, 20, 30, 40, 50, 0x87, 99, 0x03, 1, 2, 3, 0x00, 1};
    file.insert(file.end(), {11, static_cast<uint8_t>(10 + rle.size())});
    for (uint32_t word : {5, 4, 8, 75, 75})
        Put16(file, word);
    file.insert(file.end(), rle.begin(), rle.end());
    file.insert(file.end(), {16, 0});
    return file;
}

// A level-2 WPG file: start, a 256-entry palette and one run-length coded 8-bit bitmap of 5 x 5
// (literal items, a repeated item, a row repeat, two-byte items, ones and the last item again).
Bytes HandMadeWpg2()
{
    Bytes file = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 22, 2, 0, 0, 0, 0, 0};
    AppendBytes(file, {0x1B, 1, 0, 5});
    Put16(file, 1200);
    Put16(file, 1200);
    file.push_back(0);
    file.insert(file.end(), {0x1B, 12, 0, 255});
    Put16(file, 4 + 4 * 256);
    Put16(file, 0);
    Put16(file, 256);
    for (uint32_t i = 0; i < 256; ++i)
        file.insert(file.end(),
            {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), 0});
    const Bytes rle = {0x04, 10, 20, 30, 40, 50, 0x84, 99, 0x04, 1, 2, 3, 4, 5, 0xFE, 0, 0x7D, 2, 0x80, 7, 8,
        0x7D, 1, 0xFF, 0, 0xFD, 1};
    file.insert(file.end(), {0x1B, 14, 0, static_cast<uint8_t>(6 + rle.size())});
    Put16(file, 5);
    Put16(file, 5);
    file.insert(file.end(), {4, 1});
    file.insert(file.end(), rle.begin(), rle.end());
    return file;
}

TEST(WpgOracle, ImageMagickReadsOurFilesAndOursAsWeDo)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string handMade = dir.File("hand.wpg");
    WriteFileBytes(handMade, HandMadeWpg());
    const ImageFrame read = LoadWith(Format(".WPG"), handMade.c_str());
    ASSERT_NE(read.Raster, nullptr);
    EXPECT_EQ(RgbOf(read), MagickRgb(handMade));
    const std::string level2 = dir.File("level2.wpg");
    WriteFileBytes(level2, HandMadeWpg2());
    const ImageFrame read2 = LoadWith(Format(".WPG"), level2.c_str());
    ASSERT_NE(read2.Raster, nullptr);
    EXPECT_EQ(RgbOf(read2), MagickRgb(level2));

    const struct {
        const char* name;
        int pixelCode;
        bool colour;
        bool palette;
    } cases[] = {
        {"1 bit", Grey1Code, false, false},
        {"4 bits", Grey4Code, false, false},
        {"8 bits", Grey8Code, false, false},
        {"8 bits with a palette", Grey8Code, false, true},
        {"24-bit colour", Rgb8Code, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(
            c.colour ? MakeRaster2DRGB(c.pixelCode, 131, 3) : MakeRaster2D(c.pixelCode, 131, 3));
        Raster2DAbstract& raster = *frame.Raster;
        const size_t rowBytes
            = (size_t {raster.Size} * static_cast<size_t>(raster.GetBitsPerPixel()) + 7) / 8;
        for (uint32_t y = 0; y < 3; ++y)
            for (size_t i = 0; i < rowBytes; ++i)
                raster.GetRow(y)[i]
                    = static_cast<uint8_t>(i < 40 ? 0x5A : i * 11 + y * 71); // runs and literals
        if (c.palette) {
            APalette* palette = BuildPalette(256, 8);
            for (uint32_t i = 0; i < 3 * 256; ++i)
                palette->SetComponent(i, (i * 13) % 256);
            frame.AttachPalette(palette);
        }
        const std::string path = dir.File("ours.wpg");
        ASSERT_EQ(SaveWith(Format(".WPG"), path.c_str(), frame), SaveOk);
        const ImageFrame loaded = LoadWith(Format(".WPG"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        EXPECT_EQ(MagickRgb(path), RgbOf(loaded));
    }
}

} // namespace
