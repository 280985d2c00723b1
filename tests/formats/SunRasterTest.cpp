/*
 * Unit tests of the Sun raster format on files built byte by byte. SunFile writes the 32-byte
 * big-endian header with the test's bytes after it, ReadFromMemory decodes the result, and
 * PackedColours turns the frame into one packed colour per pixel. Further cases check which files
 * the reader refuses and the exact bytes the writer saves for bilevel, colour and indexed frames.
 * They also check that float samples are refused and how the raw writer stores rows.
 */
#include "formats/ImageFormatList.h"

#include <filesystem>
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

namespace {

// Appends the value most significant byte first, so the magic 0x59A66A95 becomes 59 A6 6A 95.
void PutBigEndian(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A Sun raster file: the header's fields after the magic, then the bytes that follow it.
std::vector<uint8_t> SunFile(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, uint32_t mapType,
    uint32_t mapLength, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> bytes;
    // The fifth field, the data length, is written as 0; the reader accepts that, and WithLength
    // fills it in when comparing with saved files.
    for (uint32_t value : {0x59A66A95U, width, height, depth, 0U, type, mapType, mapLength})
        PutBigEndian(bytes, value);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// The file with the header's data length set (it is below 256 in these tests).
std::vector<uint8_t> WithLength(std::vector<uint8_t> file, uint8_t length)
{
    // The length is the fifth 32-bit field, bytes 16 to 19, and big-endian order puts its low byte
    // at 19.
    file[19] = length;
    return file;
}

std::vector<uint8_t> Repeated(uint8_t value, size_t count)
{
    return std::vector<uint8_t>(count, value);
}

// Builds 768 bytes: the red, green and blue planes in turn, each running 0 to 255, so entry i is
// the grey (i, i, i).
std::vector<uint8_t> GreyMap()
{
    std::vector<uint8_t> map;
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < 256; ++i)
            map.push_back(static_cast<uint8_t>(i));
    return map;
}

TEST(SunRasterReader, ReadsEveryKindOfRowAndMap)
{
    std::vector<uint8_t> greyMapFile = GreyMap();
    greyMapFile.insert(greyMapFile.end(), {7, 9});
    // PackedColours puts red in the low byte, as 0xBBGGRR. In the coloured-map case the planes are
    // R {10, 20}, G {30, 40}, B {50, 60}, so index 1 gives 0x3C2814 and index 0 gives 0x321E0A.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int bitsPerPixel;
        bool palette;
        std::vector<uint32_t> colours;
    } cases[] = {
        {"24 bits, type 1: B, G, R, rows padded",
            SunFile(3, 1, 24, 1, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE}), 24, false,
            {0x010203, 0x040506, 0x070809}},
        {"24 bits, type 3: R, G, B", SunFile(3, 1, 24, 3, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE}), 24, false,
            {0x030201, 0x060504, 0x090807}},
        {"32 bits, type 1: a pad byte, then B, G, R", SunFile(2, 1, 32, 1, 0, 0, {0xAA, 1, 2, 3, 0, 4, 5, 6}),
            24, false, {0x010203, 0x040506}},
        {"32 bits, type 3: a pad byte, then R, G, B", SunFile(2, 1, 32, 3, 0, 0, {0x7F, 1, 2, 3, 0, 4, 5, 6}),
            24, false, {0x030201, 0x060504}},
        {"run-length 32 bits", SunFile(2, 1, 32, 2, 0, 0, {0x80, 0x07, 0x11}), 24, false,
            {0x111111, 0x111111}},
        {"1 bit without map: 1 is black, rows of 2 bytes",
            SunFile(10, 2, 1, 1, 0, 0, {0x80, 0x00, 0x7F, 0xFF}), 1, false,
            {0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                0xFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"8 bits with a coloured map keeps it", SunFile(2, 1, 8, 1, 1, 6, {10, 20, 30, 40, 50, 60, 1, 0}), 8,
            true, {0x3C2814, 0x321E0A}},
        {"8 bits with a grey map drops it", SunFile(2, 1, 8, 1, 1, 768, greyMapFile), 8, false,
            {0x070707, 0x090909}},
        {"map type 1 of length 0 reads no map", SunFile(2, 1, 8, 1, 1, 0, {7, 9}), 8, false,
            {0x070707, 0x090909}},
        {"1 bit with a map holds indexes", SunFile(2, 1, 1, 1, 1, 6, {255, 0, 0, 0, 0, 255, 0x40, 0}), 1,
            true, {0x0000FF, 0xFF0000}},
        {"map too long for the depth is skipped",
            SunFile(1, 1, 1, 1, 1, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x80, 0}), 1, false, {0}},
        {"map of a colour image is skipped", SunFile(1, 1, 24, 1, 1, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}), 24,
            false, {0x070809}},
        {"run-length rows: a run covers the pad byte, 0x80 0 is one 0x80",
            SunFile(3, 2, 8, 2, 0, 0, {0x80, 0x03, 0x05, 0x80, 0x00, 0x80, 0x01, 0x09}), 8, false,
            {0x050505, 0x050505, 0x050505, 0x808080, 0x090909, 0x090909}},
        {"run-length 24 bits", SunFile(1, 1, 24, 2, 0, 0, {0x80, 0x03, 0x11}), 24, false, {0x111111}},
        {"truncated rows keep what is there", SunFile(2, 4, 8, 1, 0, 0, {1, 2, 3}), 8, false,
            {0x010101, 0x020202, 0x030303, 0}},
        {"run past the image end stops at it", SunFile(2, 1, 8, 2, 0, 0, {0x80, 0xFF, 0x04}), 8, false,
            {0x040404, 0x040404}},
    };
    // In run-length data, 0x80 n v stands for n + 1 copies of v and 0x80 0 for a single 0x80. So
    // 0x80 3 5 yields four 5s, which are three pixels plus the row's pad byte, and in the 32-bit
    // case 0x80 7 0x11 yields eight bytes, which is two pixels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".RAS", "SUN"), c.file);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(frame.Palette != nullptr, c.palette);
        EXPECT_EQ(PackedColours(frame), c.colours);
    }
}

TEST(SunRasterReader, RefusesWhatItCannotShowRight)
{
    // Every case must give an empty frame. Rows cut short after some data are kept, but a header
    // with no rows at all and run-length data ending inside a run are refused. The wrong magic
    // differs only in its last byte, and 0x10000 by 0x10000 is 2^32 pixels.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"wrong magic",
            {0x59, 0xA6, 0x6A, 0x96, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                0, 0, 0, 0, 1}},
        {"header cut off", Repeated(0x59, 20)},
        {"header without rows", SunFile(4, 4, 8, 1, 0, 0, {})},
        {"depth 0", SunFile(1, 1, 0, 1, 0, 0, {1, 2})},
        {"depth 7", SunFile(1, 1, 7, 1, 0, 0, {1, 2})},
        {"depth 16", SunFile(1, 1, 16, 1, 0, 0, {1, 2})},
        {"type 4 (a foreign format inside)", SunFile(1, 1, 8, 4, 0, 0, {1, 2})},
        {"width 2^31", SunFile(0x80000000U, 1, 1, 1, 0, 0, Repeated(0, 64))},
        {"width x height past the cap", SunFile(0x10000, 0x10000, 8, 2, 0, 0, {0x80, 0xFF, 0})},
        {"zero width", SunFile(0, 1, 8, 1, 0, 0, {1, 2})},
        {"map longer than the file", SunFile(1, 1, 8, 1, 1, 0xFFFFFFFFU, {1, 2, 3, 4, 5, 6})},
        {"run-length data cut inside a run", SunFile(300, 300, 8, 2, 0, 0, {0x80})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".RAS", "SUN"), c.file);
        EXPECT_TRUE(frame.IsEmpty());
    }
}

TEST(SunRasterWriter, WritesStandardFilesOfEveryDepthItTakes)
{
    TempDir dir;
    const std::string path = dir.File("image.ras");

    // Bits 0xF0 come out as 0x0F because the file holds 1 for black, the opposite of the raster's
    // bits; 10 pixels take 2 bytes, and the unset second byte, padding bits included, becomes
    // 0xFF.
    ImageFrame bilevel;
    bilevel.AttachRaster(MakeRaster2D(Grey1Code, 10, 1));
    bilevel.Raster->GetRow(0)[0] = 0xF0;
    ASSERT_EQ(SaveWith(Format(".RAS", "SUN"), path.c_str(), bilevel), SaveOk);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes, WithLength(SunFile(10, 1, 1, 1, 0, 0, {0x0F, 0xFF}), 2)) << "2 bytes a row, 1 = black";

    ImageFrame colour;
    colour.AttachRaster(MakeRaster2DRGB(Rgb8Code, 1, 2));
    // Only row 1 is set, and each 3-byte row is followed by one pad byte, which makes the data
    // length 8.
    uint8_t* row = colour.Raster->GetRow(1);
    row[0] = 1;
    row[1] = 2;
    row[2] = 3;
    ASSERT_EQ(SaveWith(Format(".RAS", "SUN"), path.c_str(), colour), SaveOk);
    bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes, WithLength(SunFile(1, 2, 24, 1, 0, 0, {0, 0, 0, 1, 3, 2, 1, 1}), 8))
        << "B, G, R and a pad byte of 1";

    ImageFrame indexed;
    indexed.AttachRaster(MakeRaster2D(Grey4Code, 2, 1));
    indexed.Raster->SetPixel(0, 1, 2);
    // The components are 10 * i in R, G, B order per entry, giving (0, 10, 20), (30, 40, 50), (60,
    // 70, 80). The file stores the map as planes, R 0 30 60, G 10 40 70, B 20 50 80, followed by
    // the 4-bit indexes widened to depth 8.
    APalette* palette = BuildPalette(3, 8);
    for (uint32_t i = 0; i < 9; ++i)
        palette->SetComponent(i, 10 * i);
    indexed.AttachPalette(palette);
    ASSERT_EQ(SaveWith(Format(".RAS", "SUN"), path.c_str(), indexed), SaveOk);
    EXPECT_EQ(ReadFileBytes(path),
        WithLength(SunFile(2, 1, 8, 1, 1, 9, {0, 30, 60, 10, 40, 70, 20, 50, 80, 0, 2}), 2))
        << "indexes as bytes behind an R, G, B map";
    // Reading the saved file back must show the same colours as the frame that was saved.
    const ImageFrame loaded = LoadWith(Format(".RAS", "SUN"), path.c_str());
    EXPECT_EQ(PackedColours(loaded), PackedColours(indexed));
}

TEST(SunRasterWriter, RefusesFloatSamplesWithoutMakingAFile)
{
    TempDir dir;
    const std::string path = dir.File("float.ras");
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(GreyFloatCode, 3, 2));
    // A negative result is the refusal, and no file is left behind at the path.
    EXPECT_LT(SaveWith(Format(".RAS", "SUN"), path.c_str(), frame), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RawWriter, WritesRowsAsTheyLieWithoutPadding)
{
    TempDir dir;
    const std::string path = dir.File("image.raw");
    ImageFrame bilevel;
    bilevel.AttachRaster(MakeRaster2D(Grey1Code, 10, 2));
    // Rows keep the raster's own bytes: 10 pixels take 2 bytes, 0x81 stays 0x81 rather than being
    // inverted as in a Sun file, and a 3-pixel colour row is 9 bytes in stored order with no pad
    // byte.
    bilevel.Raster->GetRow(0)[0] = 0x81;
    bilevel.Raster->GetRow(1)[1] = 0x40;
    ASSERT_EQ(SaveWith(Format(".RAW"), path.c_str(), bilevel), SaveOk);
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t> {0x81, 0, 0, 0x40}));

    ImageFrame colour;
    colour.AttachRaster(MakeRaster2DRGB(Rgb8Code, 3, 1));
    for (uint32_t i = 0; i < 9; ++i)
        colour.Raster->GetRow(0)[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(SaveWith(Format(".RAW"), path.c_str(), colour), SaveOk);
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t> {1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

} // namespace
