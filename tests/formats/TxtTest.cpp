/*
 * Tests the two text formats. "plain" reads a matrix of numbers: the depth follows the largest
 * value, fractions make a double raster and blank lines separate frames. "gm" reads pixel lists of
 * the form "x,y: (r,g,b[,a])", and the tests check the exact text it writes. ReadText passes a
 * string through ReadFromMemory, and FileText reads a saved file back as a string for exact
 * comparison. Further cases check size limits that keep a few values from allocating a huge
 * raster, and that negative coordinates are left out.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

// The two text forms: a plain matrix of numbers and the pixel list "x,y: (r,g,b) #hex".

namespace {

ImageFrame ReadText(const ImageFormatEntry& format, const std::string& text)
{
    // Copies only the characters of the string, with no terminating zero.
    return ReadFromMemory(format, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string FileText(const std::string& path)
{
    // Returns the whole saved file as text, so the writer's output can be compared character by
    // character.
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

TEST(TxtPlain, NumbersGiveTheSizeAndTheDepth)
{
    const struct {
        const char* text;
        uint32_t width;
        uint32_t height;
        int bits;
        // Depth by largest value: 1 gives 1 bit, 3 gives 2, 6 or 9 gives 4, 255 gives 8, 256 gives
        // 16 and 70000 gives 32. A row shorter than the widest row is filled with 0, so in "3 3"
        // under a 3-wide row, column 2 is 0.
        uint32_t lastRow1; // row 1, last column (0 when one row)
    } cases[] = {
        {"1 2 3\n4 5 6\n", 3, 2, 4, 6},
        {"1,2,3\r\n4;5 6\r\n3 3\r\n", 3, 2, 2, 0}, // "4" alone is no row: ';' starts a comment
        {"0 1\n1 0", 2, 2, 1, 0},
        {"3 2\n", 2, 1, 2, 0},
        {"255 0\n", 2, 1, 8, 0},
        {"256 0\n", 2, 1, 16, 0},
        {"70000 0\n", 2, 1, 32, 0},
        {"-5 -6 x\n", 0, 0, 0, 0}, // a letter drops the image under way
        {"  # 1 2 : 3\n9 8\n", 0, 0, 0, 0}, // ':' after numbers ends the reading
        {"7 8 9 ; a comment\n1 2\n", 3, 2, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ImageFrame frame = ReadText(Format(".TXT", "plain"), c.text);
        if (c.width == 0) {
            EXPECT_TRUE(frame.IsEmpty());
            continue;
        }
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Size, c.width);
        EXPECT_EQ(frame.Raster->Rows, c.height);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bits);
        // Only checked when there is a second row to look at.
        if (c.height > 1) {
            EXPECT_EQ(frame.Raster->GetPixel(1, c.width - 1), c.lastRow1);
        }
    }
}

TEST(TxtPlain, FractionsMakeAFloatRasterAndSingleNumbersNoRow)
{
    const ImageFrame floats = ReadText(Format(".TXT", "plain"), "1.5 2\n0.25 7.000\n");
    ASSERT_NE(floats.Raster, nullptr);
    // A negative bit count marks a floating-point raster; -64 is double.
    EXPECT_EQ(floats.Raster->GetBitsPerPixel(), -64);
    EXPECT_DOUBLE_EQ(floats.Raster->GetPixelD(0, 0), 1.5);
    EXPECT_DOUBLE_EQ(floats.Raster->GetPixelD(1, 0), 0.25);
    EXPECT_DOUBLE_EQ(floats.Raster->GetPixelD(1, 1), 7.0);

    // A fraction of zero, as in "1.0" or "2.000", still counts as an integer, so the largest value
    // 2 gives 2 bits.
    EXPECT_EQ(ReadText(Format(".TXT", "plain"), "1.0 2.000\n").Raster->GetBitsPerPixel(), 2);
    // A line with only one number is not a row, so three such lines give no image.
    EXPECT_TRUE(ReadText(Format(".TXT", "plain"), "1\n2\n3\n").IsEmpty());
}

TEST(TxtPlain, BlocksAreFramesAndAWordEndsTheReading)
{
    // The blank lines make three blocks, but "word" in the third block ends the reading, so only
    // two frames remain.
    const ImageFrame chain = ReadText(Format(".TXT", "plain"), "1 2\n3 4\n\n5 6 7\n\nword 1 2\n");
    ASSERT_EQ(ChainLength(chain), 2u);
    EXPECT_EQ(chain.Raster->Size, 2u);
    EXPECT_EQ(chain.Next->Raster->Size, 3u);
    EXPECT_EQ(chain.Next->Raster->GetPixel(0, 2), 7u);
}

TEST(TxtPlain, FewValuesNeverMakeAHugeRaster)
{
    // One row of 60000 numbers and 60000 rows of two: 3.6 billion pixels from 300 KB of text.
    std::string text;
    for (int i = 0; i < 60000; ++i)
        text += "1 ";
    text += "\n";
    for (int i = 0; i < 60000; ++i)
        text += "1 1\n";
    // The reader is expected to refuse this text and return an empty frame instead of allocating
    // the full raster.
    EXPECT_TRUE(ReadText(Format(".TXT", "plain"), text).IsEmpty());
}

TEST(TxtGm, PixelListsReadIntoRgb)
{
    const ImageFrame frame = ReadText(Format(".TXT", "gm"),
        "# a comment line\n0,0: (255,0,0) #FF0000\n1,0: (0,128,0)  #008000  green\n0,1: (1,2,3) #010203\n"
        "1,1: (9, 8, 7) #090807\n");
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.Raster->Size, 2u);
    EXPECT_EQ(frame.Raster->Rows, 2u);
    EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 24);
    // GetPixelRGB keeps red in the low byte, so (255,0,0) reads as 0x0000FF and (1,2,3) as
    // 0x030201; the trailing "green" after the hex is ignored.
    EXPECT_EQ(frame.GetPixelRGB(0, 0), 0x0000FFu);
    EXPECT_EQ(frame.GetPixelRGB(0, 1), 0x008000u);
    EXPECT_EQ(frame.GetPixelRGB(1, 0), 0x030201u);
    EXPECT_EQ(frame.GetPixelRGB(1, 1), 0x070809u);

    // A fourth value is the opacity; pixels without one are opaque.
    for (const auto& [text, opaque] : {std::pair {"0,0: (1,2,3,4) #01020304\n1,0: (5,6,7)\n", 255u},
             std::pair {"0,0: (1,2,3,4)\n1,0: (300,6,7)\n", 65535u}}) {
        SCOPED_TRACE(text);
        const ImageFrame withOpacity = ReadText(Format(".TXT", "gm"), text);
        ASSERT_NE(withOpacity.Raster, nullptr);
        // Components are numbered across the row, 4 per pixel: index 3 is the opacity of pixel 0
        // and index 6 is blue of pixel 1.
        ASSERT_EQ(withOpacity.Raster->GetChannels(), 4u);
        const auto& rgba = dynamic_cast<const Raster2DAbstractRGB&>(*withOpacity.Raster);
        EXPECT_EQ(rgba.GetPixelComponent(0, 0), 1u);
        EXPECT_EQ(rgba.GetPixelComponent(3, 0), 4u);
        EXPECT_EQ(rgba.GetPixelComponent(6, 0), 7u);
        EXPECT_EQ(rgba.GetPixelComponent(7, 0), opaque);
    }

    // A negative coordinate lies outside the picture: neither stored nor counted in its size.
    const ImageFrame signs = ReadText(
        Format(".TXT", "gm"), "0,0: (1,1,1)\n-1,0: (2,2,2)\n0,-3: (3,3,3)\n-2,-2: (4,4,4)\n1,0: (5,5,5)\n");
    ASSERT_NE(signs.Raster, nullptr);
    EXPECT_EQ(signs.Raster->Size, 2u);
    EXPECT_EQ(signs.Raster->Rows, 1u);
    EXPECT_EQ(signs.GetPixelRGB(0, 0), 0x010101u);
    EXPECT_EQ(signs.GetPixelRGB(0, 1), 0x050505u);

    // 300 needs 16 bits per channel, which gives 48 bits for RGB; 70000 fits no channel depth, and
    // the file is refused.
    EXPECT_EQ(ReadText(Format(".TXT", "gm"), "0,0: (300,0,0) #\n").Raster->GetBitsPerPixel(), 48);
    EXPECT_TRUE(ReadText(Format(".TXT", "gm"), "0,0: (70000,0,0) #\n").IsEmpty());
    EXPECT_TRUE(
        ReadText(Format(".TXT", "gm"), "1 2 3\n4 5 6\n").IsEmpty()); // a plain matrix is not a pixel list
    EXPECT_TRUE(ReadText(Format(".TXT", "gm"), "0,0: (1,2,3)\n16000,16000: (1,2,3)\n")
                    .IsEmpty()); // 2 values, 256M pixels
}

TEST(TxtGm, WriterLinesOfEveryVariantReadBack)
{
    TempDir dir;
    const std::string path = dir.File("pixels.txt");

    ImageFrame bilevel;
    bilevel.AttachRaster(MakeRaster2D(Grey1Code, 2, 1));
    bilevel.Raster->SetPixel(0, 1, 1);
    // A 1-bit grey pixel is written as 0 or 255 on a 255 scale with "srgb" in the header, and the
    // file ends with an empty line.
    ASSERT_EQ(SaveWith(Format(".TXT", "gm"), path.c_str(), bilevel), 0);
    EXPECT_EQ(FileText(path),
        "# ImageMagick pixel enumeration: 2,1,255,srgb\n0,0: (0,0,0) #000000\n1,0: (255,255,255) "
        "#FFFFFF\n\n");

    ImageFrame deep;
    deep.AttachRaster(MakeRaster2D(Grey16Code, 1, 1));
    // 0x1234 is 4660, written in all three channels, with four hex digits per channel.
    deep.Raster->SetPixel(0, 0, 0x1234);
    ASSERT_EQ(SaveWith(Format(".TXT", "gm"), path.c_str(), deep), 0);
    EXPECT_EQ(FileText(path),
        "# ImageMagick pixel enumeration: 1,1,65535,srgb\n0,0: (4660,4660,4660) #123412341234\n\n");

    ImageFrame alpha;
    alpha.AttachRaster(MakeRaster2DRGBA(Rgb8Code, 1, 1));
    auto& rgba = dynamic_cast<Raster2DAbstractRGB&>(*alpha.Raster);
    for (uint32_t c = 0; c < 4; ++c)
        rgba.SetPixelComponent(c, 0, 16 * (c + 1));
    ASSERT_EQ(SaveWith(Format(".TXT", "gm"), path.c_str(), alpha), 0);
    // An RGBA raster adds "srgba" to the header, a fourth value and a fourth pair of hex digits:
    // 16, 32, 48, 64 is #10203040.
    EXPECT_EQ(
        FileText(path), "# ImageMagick pixel enumeration: 1,1,255,srgba\n0,0: (16,32,48,64) #10203040\n\n");

    // A palette picture writes its colours; two frames read back as two.
    ImageFrame chain;
    chain.AttachRaster(MakeRaster2D(Grey8Code, 3, 2));
    chain.Raster->SetPixel(1, 2, 1);
    APalette* palette = BuildPalette(2, 8);
    // Only pixel (1,2) uses entry 1; the writer gives its colour, so it reads back as 0x336699.
    palette->SetValue(1, 0x00336699);
    chain.AttachPalette(palette);
    chain.Next = std::make_unique<ImageFrame>();
    chain.Next->AttachRaster(MakeRaster2D(Grey8Code, 2, 2));
    chain.Next->Raster->SetPixel(1, 1, 77);
    ASSERT_EQ(SaveWith(Format(".TXT", "gm"), path.c_str(), chain), 0);
    const ImageFrame loaded = LoadWith(Format(".TXT", "gm"), path.c_str());
    ASSERT_EQ(ChainLength(loaded), 2u);
    EXPECT_EQ(loaded.Raster->Size, 3u);
    EXPECT_EQ(loaded.GetPixelRGB(1, 2), 0x336699u);
    EXPECT_EQ(loaded.Next->Raster->Size, 2u);
    // The second frame has no palette; grey 77 reads back as 77 in all three channels, 0x4D4D4D.
    EXPECT_EQ(loaded.Next->GetPixelRGB(1, 1), 0x4D4D4Du);
}

TEST(TxtGm, OpacityIsWrittenAtEveryDepthWithTwoOrFourHexDigitsAChannel)
{
    TempDir dir;
    const std::string path = dir.File("pixels.txt");
    const struct {
        int pixelCode;
        std::vector<uint32_t> components; // one RGBA pixel
        std::string text;
    } cases[] = {
        {Rgb8Code, {0, 0, 5, 0},
            "# ImageMagick pixel enumeration: 1,1,255,srgba\n0,0: (0,0,5,0) #00000500\n\n"},
        {Rgb16Code, {0, 0x1234, 0xFFFF, 0x8000},
            "# ImageMagick pixel enumeration: 1,1,65535,srgba\n0,0: (0,4660,65535,32768) "
            "#00001234FFFF8000\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixelCode);
        ImageFrame frame;
        Raster2DAbstractRGB* raster = MakeRaster2DRGBA(c.pixelCode, 1, 1);
        frame.AttachRaster(raster);
        for (uint32_t i = 0; i < 4; ++i)
            raster->SetPixelComponent(i, 0, c.components[i]);
        ASSERT_EQ(SaveWith(Format(".TXT", "gm"), path.c_str(), frame), 0);
        EXPECT_EQ(FileText(path), c.text);
        const ImageFrame loaded = LoadWith(Format(".TXT", "gm"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        // Reading the text back gives four channels with the exact component values, at either
        // depth.
        EXPECT_EQ(loaded.Raster->GetChannels(), 4);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(dynamic_cast<const Raster2DAbstractRGB&>(*loaded.Raster).GetPixelComponent(i, 0),
                c.components[i]);
    }
}

TEST(TxtPlain, WriterRowsFramesAndFloatsReadBack)
{
    TempDir dir;
    const std::string path = dir.File("matrix.txt");
    ImageFrame chain;
    chain.AttachRaster(MakeRaster2D(Grey8Code, 3, 2));
    chain.Raster->SetPixel(1, 2, 200);
    chain.Next = std::make_unique<ImageFrame>();
    chain.Next->AttachRaster(MakeRaster2D(GreyDoubleCode, 2, 1));
    chain.Next->Raster->SetPixelD(0, 0, 0.1);
    chain.Next->Raster->SetPixelD(0, 1, 1234.000001);
    ASSERT_EQ(SaveWith(Format(".TXT", "plain"), path.c_str(), chain), 0);
    // Every value is followed by a space, every row ends with a newline, and an empty line
    // separates the frames.
    EXPECT_EQ(FileText(path), "0 0 0 \n0 0 200 \n\n0.1 1234.000001 \n");
    const ImageFrame loaded = LoadWith(Format(".TXT", "plain"), path.c_str());
    ASSERT_EQ(ChainLength(loaded), 2u);
    EXPECT_EQ(loaded.Raster->GetPixel(1, 2), 200u);
    // The doubles compare exactly, so 0.1 and 1234.000001 keep their values when written and read
    // again.
    EXPECT_EQ(loaded.Next->Raster->GetPixelD(0, 0), 0.1);
    EXPECT_EQ(loaded.Next->Raster->GetPixelD(0, 1), 1234.000001);
}

} // namespace
