/*
 * Tests the SGI writer and reader byte by byte. PutBE, SgiHeader, Join and RleFile assemble files
 * in memory: a 512-byte header, then either verbatim planes or run-length start and length tables
 * followed by scanlines. The writer tests check the exact bytes, the depth conversions and the
 * refusal codes. The reader tests feed hand-made files through ReadFromMemory: run-length files
 * stored in any order, 16-bit codes, runs past the row's end, truncated verbatim data, and
 * malformed headers and tables, which must all give an empty frame.
 */
#include "formats/ImageFormatList.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/TempFile.h"

#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

// Writes the low `size` bytes of `value`, most significant first, over bytes already present; it
// never grows the vector. For example, 516 in 4 bytes gives 0, 0, 2, 4.
void PutBE(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

// Only the fields at offsets 0 to 11 are filled, and the rest of the 512 bytes stay zero. The
// writer tests put the maximum sample at offset 16 themselves. Storage 0 is used for verbatim
// files, and RleFile passes 1.
std::vector<uint8_t> SgiHeader(uint8_t storage, uint8_t bytesPerChannel, uint16_t dimension, uint16_t width,
    uint16_t height, uint16_t channels)
{
    std::vector<uint8_t> bytes(512);
    PutBE(bytes, 0, 474, 2);
    bytes[2] = storage;
    bytes[3] = bytesPerChannel;
    PutBE(bytes, 4, dimension, 2);
    PutBE(bytes, 6, width, 2);
    PutBE(bytes, 8, height, 2);
    PutBE(bytes, 10, channels, 2);
    return bytes;
}

std::vector<uint8_t> Join(std::vector<uint8_t> head, const std::vector<uint8_t>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A run-length file: `lines[entry]` is the packed scanline of table entry row + channel x height;
// the scanlines are stored in `storeOrder` of entries.
std::vector<uint8_t> RleFile(uint8_t bytesPerChannel, uint16_t width, uint16_t height, uint16_t channels,
    const std::vector<std::vector<uint8_t>>& lines, const std::vector<size_t>& storeOrder)
{
    // Dimension is 2 for a single channel and 3 otherwise.
    std::vector<uint8_t> file = SgiHeader(1, bytesPerChannel, channels == 1 ? 2 : 3, width, height, channels);
    const size_t entries = lines.size();
    // Two zeroed tables of 4-byte big-endian entries follow the header: start offsets, then
    // lengths.
    file.resize(512 + 8 * entries);
    // Each scanline is appended at the current end, and that end becomes its start. With 6 entries
    // the tables end at 512 + 48 = 560, so the first stored line starts at 560. Entries missing
    // from `storeOrder` keep start and length 0.
    for (const size_t entry : storeOrder) {
        PutBE(file, 512 + 4 * entry, static_cast<uint32_t>(file.size()), 4);
        PutBE(file, 512 + 4 * entries + 4 * entry, static_cast<uint32_t>(lines[entry].size()), 4);
        file.insert(file.end(), lines[entry].begin(), lines[entry].end());
    }
    return file;
}

TEST(SgiWriter, WritesBottomUpPlanesBigEndianWithOpacity)
{
    ImageFrame rgba;
    Raster2DAbstractRGBA* raster = MakeRaster2DRGBA(Rgb8Code, 2, 2);
    rgba.AttachRaster(raster);
    // Component `i` runs over both pixels' R, G, B and opacity, so the top row holds 1..4 and 5..8
    // and the bottom row 11..14 and 15..18.
    for (uint32_t i = 0; i < 8; ++i) {
        raster->SetPixelComponent(i, 0, i + 1); // top row
        raster->SetPixelComponent(i, 1, i + 11); // bottom row
    }
    ImageFrame grey;
    grey.AttachRaster(MakeRaster2D(Grey16Code, 3, 1));
    // SetPixel takes the row first, so the middle pixel stays 0.
    grey.Raster->SetPixel(0, 0, 0x0102);
    grey.Raster->SetPixel(0, 2, 0xFFFF);
    TempDir dir;
    const std::string path = dir.File("out.sgi");
    ASSERT_EQ(SaveWith(Format(".SGI"), path.c_str(), rgba), SaveOk);
    std::vector<uint8_t> header = SgiHeader(0, 1, 3, 2, 2, 4);
    // The 8-bit writer puts 255 at offset 16, and the 16-bit case below puts 65535.
    PutBE(header, 16, 255, 4);
    // Red plane bottom row first, then green, blue and opacity (the raster's fourth channel).
    EXPECT_EQ(ReadFileBytes(path), Join(header, {11, 15, 1, 5, 12, 16, 2, 6, 13, 17, 3, 7, 14, 18, 4, 8}));
    // Loading must undo the plane order and the bottom-up rows.
    EXPECT_EQ(FrameSamples(LoadWith(Format(".SGI"), path.c_str())), FrameSamples(rgba));

    ASSERT_EQ(SaveWith(Format(".SGI"), path.c_str(), grey), SaveOk);
    header = SgiHeader(0, 2, 2, 3, 1, 1);
    PutBE(header, 16, 65535, 4);
    EXPECT_EQ(ReadFileBytes(path), Join(header, {0x01, 0x02, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(
        FrameSamples(LoadWith(Format(".SGI"), path.c_str())), (std::vector<uint32_t> {0x0102, 0, 0xFFFF}));
}

TEST(SgiWriter, ConvertsDepthsWithoutAStandardLayoutAndRefusesFloats)
{
    ImageFrame bits;
    bits.AttachRaster(MakeRaster2D(Grey1Code, 3, 1));
    bits.Raster->SetPixel(0, 1, 1);
    ImageFrame packed;
    Raster2DAbstractRGB* rgb565 = MakeRaster2DRGB(Rgb565Code, 1, 1);
    packed.AttachRaster(rgb565);
    rgb565->SetPixelComponent(0, 0, 255); // red
    // What the raster library makes of it in 8-bit colour.
    Ref<Raster1DAbstractRGB> widened(MakeRaster1DRGB(Rgb8Code, 1));
    widened->SetLine(rgb565->SelectRow(0));
    ImageFrame indexed;
    indexed.AttachRaster(MakeRaster2D(Grey8Code, 2, 1));
    indexed.Raster->SetPixel(0, 1, 1);
    // Components are flat R, G, B per entry, so index 1 is entry 0's green and index 3 is entry
    // 1's red. Pixel 0 (index 0) should load as 0, 90, 0 and pixel 1 as 30, 0, 0.
    Ref<APalette> palette(BuildPalette(2, 8));
    palette->SetComponent(1, 90);
    palette->SetComponent(3, 30);
    indexed.AttachPalette(palette.get());
    const struct {
        const char* name;
        const ImageFrame* frame;
        int bitsPerPixel;
        std::vector<uint32_t> samples;
    } cases[] = {
        {"1-bit grey as 8-bit", &bits, 8, {0, 255, 0}},
        {"5-6-5 as 8-bit colour", &packed, 24,
            {widened->GetComponent(0), widened->GetComponent(1), widened->GetComponent(2)}},
        {"palette indexes as their colours", &indexed, 24, {0, 90, 0, 30, 0, 0}},
    };
    TempDir dir;
    const std::string path = dir.File("depth.sgi");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SaveWith(Format(".SGI"), path.c_str(), *c.frame), SaveOk);
        const ImageFrame loaded = LoadWith(Format(".SGI"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(FrameSamples(loaded), c.samples);
    }
    // The file is removed so that the check after the refused saves shows that none of them
    // created it.
    std::filesystem::remove(path);
    for (const int code : {GreyFloatCode, GreyDoubleCode}) {
        ImageFrame floats;
        floats.AttachRaster(MakeRaster2D(code, 2, 2));
        EXPECT_EQ(SaveWith(Format(".SGI"), path.c_str(), floats), -10);
    }
    ImageFrame colourFloats;
    colourFloats.AttachRaster(MakeRaster2DRGB(RgbFloatCode, 2, 2));
    EXPECT_EQ(SaveWith(Format(".SGI"), path.c_str(), colourFloats), -10);
    ImageFrame tall;
    tall.AttachRaster(MakeRaster2D(Grey1Code, 1, 65536));
    // A height of 65536 does not fit the 16-bit height field.
    EXPECT_EQ(SaveWith(Format(".SGI"), path.c_str(), tall), -10);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Writes to /dev/full fail for lack of space; the writer reports that as -3.
    EXPECT_EQ(SaveWith(Format(".SGI"), "/dev/full", bits), -3);
}

TEST(SgiReader, ReadsRunLengthScanlinesInAnyStoredOrder)
{
    // 3 x 2 RGB: entry row + channel x 2; red of the bottom row is entry 0.
    const std::vector<std::vector<uint8_t>> lines = {
        {0x83, 1, 2, 3, 0}, // red, bottom row: a literal of 3
        {0x03, 4, 0}, // red, top row: a run of 3
        {0x02, 5, 0x81, 6, 0}, // green
        {0x83, 7, 8, 9, 0},
        {0x03, 10, 0}, // blue
        {0x03, 11, 0},
    };
    // Rows are listed top-down and interleaved by channel. A code with the top bit set copies that
    // many literal bytes, any other nonzero code repeats the next byte that many times, and 0 ends
    // the line. The top row's red is entry 1 (a run of three 4s), its green is entry 3 (7, 8, 9)
    // and its blue is entry 5 (three 11s). The bottom row's green comes from entry 2: 5, 5 and
    // then 6.
    const std::vector<uint32_t> expected = {4, 7, 11, 4, 8, 11, 4, 9, 11, 1, 5, 10, 2, 5, 10, 3, 6, 10};
    const ImageFrame channelsOuter
        = ReadFromMemory(Format(".SGI"), RleFile(1, 3, 2, 3, lines, {0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(FrameSamples(channelsOuter), expected);
    // The reader follows the start table, so a different order of scanlines in the file gives the
    // same picture.
    const ImageFrame rowsOuter
        = ReadFromMemory(Format(".SGI"), RleFile(1, 3, 2, 3, lines, {0, 2, 4, 1, 3, 5}));
    EXPECT_EQ(FrameSamples(rowsOuter), expected);

    // Two-byte samples: codes and samples are 16-bit, big-endian.
    const ImageFrame wide = ReadFromMemory(Format(".SGI"),
        RleFile(2, 3, 1, 1, {{0x00, 0x82, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01, 0xFF, 0xFF, 0, 0}}, {0}));
    ASSERT_NE(wide.Raster, nullptr);
    EXPECT_EQ(wide.Raster->GetBitsPerPixel(), 16);
    EXPECT_EQ(FrameSamples(wide), (std::vector<uint32_t> {0x1234, 0xABCD, 0xFFFF}));

    // A run passing the row's end is not decoded, nor what follows it.
    const ImageFrame overlong
        = ReadFromMemory(Format(".SGI"), RleFile(1, 4, 1, 1, {{0x02, 7, 0x03, 8, 0x01, 9, 0}}, {0}));
    // Code 0x02 fills columns 0 and 1 with 7. A run of three 8s from column 2 would end past width
    // 4, so it and the code 0x01 after it are dropped, and the remaining columns stay 0.
    EXPECT_EQ(FrameSamples(overlong), (std::vector<uint32_t> {7, 7, 0, 0}));
}

TEST(SgiReader, TruncatedVerbatimDataGiveTheRowsPresentInEveryChannel)
{
    // 2 x 3 grey, bottom row first: the file holds the two bottom rows and half of the top one.
    const ImageFrame grey
        = ReadFromMemory(Format(".SGI"), Join(SgiHeader(0, 1, 2, 2, 3, 1), {1, 2, 3, 4, 5}));
    ASSERT_NE(grey.Raster, nullptr);
    EXPECT_EQ(grey.Raster->Rows, 2U);
    // The file holds bottom (1, 2), middle (3, 4) and half of the top. The two complete rows load
    // top-down as 3, 4 then 1, 2.
    EXPECT_EQ(FrameSamples(grey), (std::vector<uint32_t> {3, 4, 1, 2}));
    // 1 x 2 RGB: red and green complete, one row of blue: the bottom row of every channel.
    const ImageFrame rgb = ReadFromMemory(Format(".SGI"), Join(SgiHeader(0, 1, 3, 1, 2, 3), {1, 2, 3, 4, 5}));
    ASSERT_NE(rgb.Raster, nullptr);
    EXPECT_EQ(rgb.Raster->Rows, 1U);
    // Red holds 1 and 2 and green holds 3 and 4, but blue holds only 5, so only the bottom row (1,
    // 3, 5) is complete in every plane.
    EXPECT_EQ(FrameSamples(rgb), (std::vector<uint32_t> {1, 3, 5}));
}

TEST(SgiReader, RefusesMalformedFiles)
{
    std::vector<uint8_t> badMagic = Join(SgiHeader(0, 1, 2, 1, 1, 1), {1});
    badMagic[1] = 0xDB;
    std::vector<uint8_t> startInTables = RleFile(1, 1, 1, 1, {{0x81, 5, 0}}, {0});
    // With one entry the tables span bytes 512 to 519, so a start at 516 points inside them.
    PutBE(startInTables, 512, 516, 4);
    std::vector<uint8_t> startPastEnd = RleFile(1, 1, 1, 1, {{0x81, 5, 0}}, {0});
    PutBE(startPastEnd, 512, 9999, 4);
    std::vector<uint8_t> lengthTooLong = RleFile(1, 1, 1, 1, {{0x81, 5, 0}}, {0});
    // Offset 516 is the one length entry; the scanline written there holds 3 bytes.
    PutBE(lengthTooLong, 516, 15, 4);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"short header", std::vector<uint8_t>(200)},
        {"wrong magic", badMagic},
        {"storage 2", Join(SgiHeader(2, 1, 2, 1, 1, 1), {1})},
        {"header without data", SgiHeader(0, 1, 2, 5, 5, 1)},
        {"one channel, dimension 3", Join(SgiHeader(0, 1, 3, 1, 1, 1), {1})},
        {"two channels", Join(SgiHeader(0, 1, 3, 1, 1, 2), {1, 2})},
        {"zero bytes per channel", Join(SgiHeader(0, 0, 2, 1, 1, 1), {1})},
        {"5 bytes per channel", Join(SgiHeader(0, 5, 2, 1, 1, 1), {1, 2, 3, 4, 5})},
        {"3 bytes per colour channel", Join(SgiHeader(0, 3, 3, 1, 1, 3), std::vector<uint8_t>(9, 1))},
        {"zero width", Join(SgiHeader(0, 1, 2, 0, 1, 1), {1})},
        {"huge run-length tables in a 600-byte file",
            Join(SgiHeader(1, 1, 3, 65535, 65535, 4), std::vector<uint8_t>(88))},
        {"run-length start inside the tables", startInTables},
        {"run-length start past the end", startPastEnd},
        {"run-length length longer than any scanline", lengthTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No partial picture is accepted: every case must load as an empty frame. The 600-byte
        // case is 512 + 88 bytes, while 65535 x 4 entries would need tables of 8 x 262140 =
        // 2,097,120 bytes.
        EXPECT_TRUE(ReadFromMemory(Format(".SGI"), c.bytes).IsEmpty());
    }
}

} // namespace
