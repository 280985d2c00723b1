/*
 * Tests the OKO reader and writer on files assembled in memory. Each file is a 512-byte
 * zero-filled header whose leading text and little-endian words at offset 80 give width, height
 * and level count, followed by packed pixel rows. Reader cases check that the level count picks
 * the bit depth, that malformed or empty files give an empty frame, and that a short file keeps
 * the rows it holds. Writer cases read the saved bytes back and check the header words and the
 * samples written for grey, colour and palette frames.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/Bytes.h"
#include "support/TempFile.h"

#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

constexpr size_t HeaderBytes = 512;

// Reads a little-endian 16-bit word, the byte order the header uses; the caller keeps at + 1
// inside bytes.
uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// A header as the layout puts it (little-endian words from offset 80), then `data`.
std::vector<uint8_t> OkoFile(uint16_t width, uint16_t height, uint16_t levels,
    const std::vector<uint8_t>& data, const char* text = "OBR2 Image File v3.05")
{
    // Zero-filling the whole header means the text is followed by a NUL and every word not set
    // below stays 0.
    std::vector<uint8_t> file(HeaderBytes, 0);
    std::memcpy(file.data(), text, std::strlen(text));
    // The words land at offsets 80 to 92, so width is at 88, height at 90 and levels at 92, the
    // same offsets the writer test reads back.
    const uint16_t words[] = {3, 5, 0, 0, width, height, levels};
    for (size_t i = 0; i < std::size(words); ++i) {
        file[80 + 2 * i] = static_cast<uint8_t>(words[i]);
        file[81 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
    }
    AppendBytes(file, data);
    return file;
}

TEST(Oko, LevelsGiveTheDepthAndRowsAreReadAsStored)
{
    // Each row of 3 pixels starts on a byte boundary. At 1 bit the second row is 0x60, whose third
    // bit from the top is 1. At 4 bits the second row is 0x45 0x6F, so its last pixel is 6. At 16
    // bits, 0x34 then 0x12 read low byte first give 0x1234. Three levels take 2 bits, as four do.
    const struct {
        uint16_t levels;
        int bits;
        std::vector<uint8_t> data; // two rows of 3 pixels
        uint32_t lastPixel;
    } cases[] = {
        {2, 1, {0xA0, 0x60}, 1},
        {3, 2, {0x1B, 0x24}, 1},
        {4, 2, {0x1B, 0x27}, 1},
        {16, 4, {0x12, 0x30, 0x45, 0x6F}, 6},
        {256, 8, {1, 2, 3, 4, 5, 250}, 250},
        {65535, 16, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0x34, 0x12}, 0x1234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        const ImageFrame frame = ReadFromMemory(Format(".OKO"), OkoFile(3, 2, c.levels, c.data));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bits);
        EXPECT_EQ(frame.Raster->Size, 3u);
        EXPECT_EQ(frame.Raster->Rows, 2u);
        // GetPixel takes the row first, so (1, 2) is the third pixel of the second row.
        EXPECT_EQ(frame.Raster->GetPixel(1, 2), c.lastPixel);
    }
}

TEST(Oko, BadHeadersAndMissingDataGiveNoImage)
{
    const std::vector<uint8_t> row = {1, 2, 3};
    std::vector<uint8_t> shortHeader = OkoFile(3, 1, 256, {});
    // Cutting the file to 300 bytes leaves the header short of its 512 bytes.
    shortHeader.resize(300);
    // 31 levels fall between 16 and 256, so their depth is neither 4 nor 8 bits. The last two
    // cases show that a header with no data gives no image, even when it declares 65535 x 65535
    // pixels.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"other text", OkoFile(3, 1, 256, row, "OBR1 Image File")},
        {"zero levels", OkoFile(3, 1, 0, row)},
        {"a depth without a raster class", OkoFile(3, 1, 31, row)},
        {"header cut short", shortHeader},
        {"header alone", OkoFile(3, 1, 256, {})},
        {"header alone, the largest size", OkoFile(65535, 65535, 65535, {})},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(ReadFromMemory(Format(".OKO"), c.file).IsEmpty()) << c.name;
}

TEST(Oko, TruncatedFileGivesTheRowsItHolds)
{
    // 1000 rows declared, two and a half present.
    const ImageFrame frame
        = ReadFromMemory(Format(".OKO"), OkoFile(4, 1000, 256, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_NE(frame.Raster, nullptr);
    // Ten bytes at 4 per row fill rows 0 and 1 and half of row 2, so the frame is cut to 3 rows.
    // (1, 3) is the eighth byte, (2, 1) the tenth, and the missing (2, 2) reads as 0.
    EXPECT_EQ(frame.Raster->Rows, 3u);
    EXPECT_EQ(frame.Raster->GetPixel(1, 3), 8u);
    EXPECT_EQ(frame.Raster->GetPixel(2, 1), 10u);
    EXPECT_EQ(frame.Raster->GetPixel(2, 2), 0u);
}

TEST(Oko, WriterHeaderAndSamples)
{
    TempDir dir;
    const std::string path = dir.File("out.oko");

    ImageFrame grey;
    grey.AttachRaster(MakeRaster2D(Grey8Code, 5, 2));
    grey.Raster->SetPixel(1, 4, 200);
    ASSERT_EQ(SaveWith(Format(".OKO"), path.c_str(), grey), 0);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Two rows of 5 one-byte samples follow the header, so the last byte is pixel (1, 4).
    ASSERT_EQ(bytes.size(), HeaderBytes + 10);
    // The string constructor stops at the first NUL, which the header's zero padding supplies
    // right after the text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "OBR2 Image File v3.05");
    EXPECT_EQ(WordAt(bytes, 80), 3);
    EXPECT_EQ(WordAt(bytes, 82), 5);
    EXPECT_EQ(WordAt(bytes, 88), 5);
    EXPECT_EQ(WordAt(bytes, 90), 2);
    EXPECT_EQ(WordAt(bytes, 92), 256);
    EXPECT_EQ(bytes.back(), 200);

    // Colour becomes 16-bit grey of 65535 levels, low byte first.
    ImageFrame colour;
    colour.AttachRaster(MakeRaster2DRGB(Rgb8Code, 2, 1));
    auto& rgb = dynamic_cast<Raster2DAbstractRGB&>(*colour.Raster);
    for (const uint32_t c : {0u, 1u, 2u})
        rgb.SetPixelComponent(3 + c, 0, 30 * (c + 1)); // pixel 1: 30, 60, 90 -> grey 60
    ASSERT_EQ(SaveWith(Format(".OKO"), path.c_str(), colour), 0);
    bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), HeaderBytes + 4);
    EXPECT_EQ(WordAt(bytes, 92), 65535);
    // This is the second pixel's word: grey 60 times 257 gives 15420, a scale under which 8-bit
    // 255 would become 65535.
    EXPECT_EQ(WordAt(bytes, HeaderBytes + 2), 60 * 257);

    // A palette picture is written as the grey of its colours, never as indexes.
    ImageFrame palette;
    palette.AttachRaster(MakeRaster2D(Grey4Code, 2, 1));
    palette.Raster->SetPixel(0, 1, 1);
    APalette* colours = BuildPalette(16, 8);
    colours->SetValue(1, 0x00C89664); // R 100, G 150, B 200
    palette.AttachPalette(colours);
    ASSERT_EQ(SaveWith(Format(".OKO"), path.c_str(), palette), 0);
    bytes = ReadFileBytes(path);
    // 256 levels show that the 4-bit palette frame is written as 8-bit grey. The 150 comes from
    // entry 1's R 100, G 150, B 200, not from index 1.
    EXPECT_EQ(WordAt(bytes, 92), 256);
    EXPECT_EQ(bytes.back(), 150);
}

TEST(Oko, SizeItCannotStoreIsRefusedBeforeTheFileIsMade)
{
    TempDir dir;
    const std::string path = dir.File("wide.oko");
    ImageFrame wide;
    wide.AttachRaster(MakeRaster2D(Grey1Code, 70000, 1));
    // 70000 does not fit the 16-bit width word, so saving returns a negative code and leaves no
    // file at the path.
    EXPECT_LT(SaveWith(Format(".OKO"), path.c_str(), wide), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
