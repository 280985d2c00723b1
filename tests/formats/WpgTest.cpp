/*
 * Builds WPG files of level 1 and level 2 in memory from small byte helpers (words, length fields,
 * headers, records, bitmaps) and reads them through the WPG entry of the format list. The tests
 * check pixel values, palettes, placement and how many frames a load chains. The malformed cases
 * also require that the reader prints nothing. The writer tests save frames into a temporary
 * directory, compare the file's bytes with what the helpers would build, and load the file back.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/LoadBudget.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/Bytes.h"
#include "support/TempFile.h"
#include "FormatTestImages.h"
#include "PrintedBy.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

// WPG files of both levels built record by record from the layout, and our own files taken apart.

namespace {

using Bytes = std::vector<uint8_t>;

// Each value goes out through Put16 as one 16-bit word.
Bytes Words(std::initializer_list<uint32_t> values)
{
    Bytes bytes;
    for (uint32_t value : values)
        Put16(bytes, value);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A length in the form of the data it precedes: one byte, 255 + 16 bits, or 255 + 32 bits.
Bytes Length(uint64_t length)
{
    // For example, 70000 (0x11170) is written as 255, then 0x8001 (the high half with bit 15 set),
    // then 0x1170. A length below 255 is its single byte.
    if (length < 255)
        return {static_cast<uint8_t>(length)};
    if (length < 0x8000)
        return Join({{255}, Words({static_cast<uint32_t>(length)})});
    return Join({{255},
        Words({static_cast<uint32_t>(0x8000 | (length >> 16)), static_cast<uint32_t>(length & 0xFFFF)})});
}

// The header is 16 bytes: the four signature bytes, the word 16 pointing to the first record just
// after the header, a zero word, the bytes 1, 22, the level and 0, then two zero words. The
// malformed cases change offsets 1, 4, 9, 10 and 12 of it.
Bytes Header(uint8_t major)
{
    return Join({{0xFF, 'W', 'P', 'C'}, Words({16, 0}), {1, 22, major, 0}, Words({0, 0})});
}

Bytes Record1(uint8_t type, const Bytes& data)
{
    return Join({{type}, Length(data.size()), data});
}

// A level-2 record is the escape byte 0x1B, its type, a zero in the length form, then the data's
// length.
Bytes Record2(uint8_t type, const Bytes& data)
{
    return Join({{0x1B, type}, Length(0), Length(data.size()), data});
}

Bytes Level1(std::initializer_list<Bytes> records)
{
    return Join({Header(1), Join(records)});
}

Bytes Level2(std::initializer_list<Bytes> records)
{
    return Join({Header(2), Join(records)});
}

Bytes Bitmap1(uint32_t width, uint32_t height, uint32_t depth, const Bytes& rle)
{
    // Record 11 holds width, height and bit depth as words, then two words of 75, then the
    // run-length bytes.
    return Record1(11, Join({Words({width, height, depth, 75, 75}), rle}));
}

Bytes Bitmap2(uint32_t width, uint32_t height, uint8_t depthCode, uint8_t compression, const Bytes& data)
{
    // Level-2 record 14 holds width and height as words, then a depth code byte and a compression
    // byte. In these tests compression 0 means raw rows and 1 means run-length tokens.
    return Record2(14, Join({Words({width, height}), {depthCode, compression}, data}));
}

TEST(WpgReader, Level1ColourMapAndBitmapMakeAPaletteFrame)
{
    // Colour map record 14 starts with the first entry's index and the entry count. Entry i here
    // is (i, 255 - i, 9).
    Bytes map = Words({0, 256});
    for (uint32_t i = 0; i < 256; ++i)
        map.insert(map.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 9});
    // 0x03 copies the next three bytes, and 0x83 repeats the next byte three times, giving rows 1
    // 2 3 and 200 200 200.
    const ImageFrame frame = ReadFromMemory(
        Format(".WPG"), Level1({Record1(14, map), Bitmap1(3, 2, 8, {0x03, 1, 2, 3, 0x83, 200})}));
    ASSERT_EQ(ChainLength(frame), 1U);
    EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 8);
    EXPECT_EQ(FramePixels(frame), (std::vector<uint32_t> {1, 2, 3, 200, 200, 200}));
    ASSERT_NE(frame.Palette, nullptr);
    // Row 1, column 0 holds 200, whose entry is (200, 55, 9), read with red in the low byte.
    EXPECT_EQ(frame.GetPixelRGB(1, 0), 200U | 55U << 8 | 9U << 16);
}

// Colour maps replace one another: however many come and whatever first entry they name, the
// load holds one map at a time, and a bitmap after them still loads.
TEST(WpgReader, RepeatedColourMapsDoNotAddUp)
{
    Bytes records;
    const Bytes lastEntryOnly = Record1(14, Join({Words({65535, 1}), {1, 2, 3}}));
    // Every map names first entry 65535 with one entry, so each map reaches index 65535. Kept
    // together, 4000 of them would hold over 262 million entries.
    for (int i = 0; i < 4000; ++i)
        records = Join({records, lastEntryOnly});
    // The charge is cleared first, so the check below sees this load's peak alone.
    LastLoadHighestCharge() = 0;
    const ImageFrame frame
        = ReadFromMemory(Format(".WPG"), Join({Header(1), records, Bitmap1(3, 1, 8, {0x03, 1, 2, 3})}));
    EXPECT_LT(LastLoadHighestCharge(), uint64_t {64} << 20);
    ASSERT_EQ(ChainLength(frame), 1U);
    EXPECT_EQ(FramePixels(frame), (std::vector<uint32_t> {1, 2, 3}));
}

// A 1-bit bitmap shows its colour map as other readers do; a map of two blacks, which some
// writers leave, stands for black and white.
TEST(WpgReader, Level1BitmapOfOneBitTakesItsTwoColours)
{
    const struct {
        Bytes entries;
        uint32_t clear, set;
    } cases[] = {
        {{10, 20, 30, 200, 100, 50}, 0x1E140AU, 0x3264C8U},
        {{0, 0, 0, 0, 0, 0}, 0U, 0xFFFFFFU},
    };
    for (const auto& c : cases) {
        // 0x01 copies one byte, 0xA0, whose top three bits 1 0 1 are the three pixels: column 0 is
        // set and column 1 is clear.
        const ImageFrame frame = ReadFromMemory(Format(".WPG"),
            Level1({Record1(14, Join({Words({0, 2}), c.entries})), Bitmap1(3, 1, 1, {0x01, 0xA0})}));
        ASSERT_EQ(ChainLength(frame), 1U);
        // In the first case the set pixel is entry 1, (200, 100, 50), which reads as 0x3264C8. In
        // the second case the two blacks give white for set and black for clear.
        EXPECT_EQ(frame.GetPixelRGB(0, 0), c.set);
        EXPECT_EQ(frame.GetPixelRGB(0, 1), c.clear);
    }
}

TEST(WpgReader, Level1RunLengthTokens)
{
    // Counts are in bytes, not pixels. A byte with the high bit set repeats the next byte (0x85
    // gives five 7s, running over row ends), and 0x80 with a count byte gives that many 0xFF
    // bytes. 0x00 repeats the finished row by its count byte, and any other byte copies that many
    // bytes. At 4 bits, 0x84 0xAB therefore fills eight pixels.
    const struct {
        const char* name;
        uint32_t width;
        uint32_t depth;
        Bytes rle;
        std::vector<uint32_t> values; // three rows
    } cases[] = {
        {"a run across row ends", 2, 8, {0x85, 7, 0x01, 8}, {7, 7, 7, 7, 7, 8}},
        {"a run of 0xFF bytes", 2, 8, {0x80, 4, 0x02, 1, 2}, {255, 255, 255, 255, 1, 2}},
        {"row repeat", 2, 8, {0x02, 5, 6, 0x00, 2}, {5, 6, 5, 6, 5, 6}},
        {"4-bit pixels", 4, 4, {0x02, 0x12, 0x34, 0x84, 0xAB}, {1, 2, 3, 4, 10, 11, 10, 11, 10, 11, 10, 11}},
        {"1-bit pixels", 8, 1, {0x83, 0xF0},
            {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame
            = ReadFromMemory(Format(".WPG"), Level1({Bitmap1(c.width, 3, c.depth, c.rle)}));
        EXPECT_EQ(FramePixels(frame), c.values);
        // No colour map record comes before the bitmap, and none is expected on the frame.
        EXPECT_EQ(frame.Palette, nullptr);
    }
}

TEST(WpgReader, Level1PlacedBitmapsAreMirroredAndRotated)
{
    const struct {
        const char* name;
        uint32_t angle;
        std::vector<uint32_t> values;
        float rotation;
    } cases[] = {
        {"plain", 30, {1, 2, 3, 4}, 30},
        {"mirrored left to right", 0x8000 | 30, {2, 1, 4, 3}, 330},
        {"mirrored top to bottom", 0x2000 | 30, {3, 4, 1, 2}, 330},
        {"mirrored both ways", 0xA000 | 30, {4, 3, 2, 1}, 330},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The angle word comes first. The expected placement fits 47 units to the inch with
        // corners (47, 94) and (141, 282): X 1, Y 2, width 94 / 47 = 2 and height 188 / 47 = 4.
        // 0x04 copies the four pixels.
        const Bytes data = Join({Words({c.angle, 47, 94, 141, 282, 2, 2, 8, 75, 75}), {0x04, 1, 2, 3, 4}});
        const ImageFrame frame = ReadFromMemory(Format(".WPG"), Level1({Record1(20, data)}));
        EXPECT_EQ(FramePixels(frame), c.values);
        // Bits 0x8000 and 0x2000 of the angle word mirror the pixels, and any mirror turns 30
        // degrees into 360 - 30 = 330.
        EXPECT_FLOAT_EQ(frame.Rotation, c.rotation);
        EXPECT_FLOAT_EQ(frame.X, 1);
        EXPECT_FLOAT_EQ(frame.Y, 2);
        EXPECT_FLOAT_EQ(frame.Width, 2);
        EXPECT_FLOAT_EQ(frame.Height, 4);
    }
}

TEST(WpgReader, Level2PaletteAndPlacementsGoWithTheBitmaps)
{
    // Palette record 12 starts at index 16 with 16 entries of four bytes each, the first byte of
    // entry i being i.
    Bytes palette = Words({16, 16});
    for (uint8_t i = 0; i < 16; ++i)
        palette.insert(palette.end(), {i, 100, 200, 0});
    const Bytes transform = Words({0}); // no flags
    // Each 32-bit coordinate is two words with the second word as the high half, so {0, 47} is 47
    // x 65536. The rectangle then spans 94 / 47 = 2 inches each way from (1, 2).
    const Bytes rect32
        = Join({Words({0, 47}), Words({0, 94}), Words({0, 141}), Words({0, 188}), Words({0, 0, 0, 0})});
    const Bytes rect16 = Words({47, 94, 141, 188, 0, 0});
    const ImageFrame chain = ReadFromMemory(Format(".WPG"),
        Level2({Record2(1, Join({Words({1200, 1200}), {1}})), Record2(12, palette),
            Record2(27, Join({transform, rect32})), Bitmap2(2, 1, 4, 0, {17, 31}),
            Record2(1, Join({Words({1200, 1200}), {0}})),
            Record2(27, Join({Words({0x80 | 0x20 | 0x02}), {1, 2, 3, 4}, Words({5}), Bytes(12, 0), rect16})),
            Bitmap2(1, 1, 4, 1, {0x00, 16})}));
    // The two bitmaps give two frames chained through Next, and each takes the placement record
    // before it.
    ASSERT_EQ(ChainLength(chain), 2U);
    EXPECT_EQ(FramePixels(chain), (std::vector<uint32_t> {17, 31}));
    ASSERT_NE(chain.Palette, nullptr);
    // Values 17 and 31 are palette indexes 17 and 31, which are entries 1 and 15 of the record
    // because it starts at 16.
    EXPECT_EQ(chain.GetPixelRGB(0, 0), 1U | 100U << 8 | 200U << 16);
    EXPECT_EQ(chain.GetPixelRGB(0, 1), 15U | 100U << 8 | 200U << 16);
    // 32-bit positions: 47 x 65536 units to the inch.
    EXPECT_FLOAT_EQ(chain.X, 1);
    EXPECT_FLOAT_EQ(chain.Y, 2);
    EXPECT_FLOAT_EQ(chain.Width, 2);
    EXPECT_FLOAT_EQ(chain.Height, 2);
    const ImageFrame& second = *chain.Next;
    // A count byte of 0 copies one item, giving the single value 16.
    EXPECT_EQ(FramePixels(second), (std::vector<uint32_t> {16}));
    // The second placement's flag bits 0x80, 0x20 and 0x02 come with extra fields before a 16-bit
    // rectangle. At 47 units to the inch it gives the same position and size.
    EXPECT_FLOAT_EQ(second.X, 1);
    EXPECT_FLOAT_EQ(second.Y, 2);
    EXPECT_FLOAT_EQ(second.Width, 2);
    EXPECT_FLOAT_EQ(second.Height, 2);
}

TEST(WpgReader, Level2RunLengthTokens)
{
    // Level-2 counts are items plus one. 0x05 copies six items and 0x84 repeats the next item five
    // times. 0x7D sets the item size in bytes, 0x7F and 0xFF give runs of zero items and 0xFF
    // items, and 0xFD repeats the last item (zeros before any). 0xFE repeats the finished row, and
    // 0x7E makes the rest of the row XOR with the row above.
    const struct {
        const char* name;
        uint8_t depthCode;
        uint32_t width;
        Bytes rle;
        std::vector<uint32_t> values; // two rows
    } cases[] = {
        {"literal items", 4, 3, {0x05, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"a repeated item across the row end", 4, 3, {0x84, 9, 0x00, 1}, {9, 9, 9, 9, 9, 1}},
        {"two-byte items", 4, 3, {0x7D, 2, 0x81, 1, 2, 0x7F, 0}, {1, 2, 1, 2, 0, 0}},
        {"zeros and ones", 4, 3, {0x7F, 1, 0xFF, 3}, {0, 0, 255, 255, 255, 255}},
        {"the last item again", 4, 3, {0x01, 4, 5, 0xFD, 3}, {4, 5, 5, 5, 5, 5}},
        {"the last item before any", 4, 3, {0xFD, 5}, {0, 0, 0, 0, 0, 0}},
        {"row repeat", 4, 3, {0x02, 7, 8, 9, 0xFE, 0}, {7, 8, 9, 7, 8, 9}},
        {"XOR with the row above", 4, 3, {0x02, 1, 2, 3, 0x00, 1, 0x7E, 0x7F, 0, 0xFF, 0},
            {1, 2, 3, 1, 2, 252}},
        {"XOR on the first row is ignored", 4, 3, {0x7E, 0x05, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"XOR ends with its row", 4, 2, {0x01, 1, 2, 0x7E, 0x7F, 0, 0x00, 5, 0x01, 6, 7}, {1, 2, 1, 7, 6, 7}},
        {"2-bit pixels", 2, 4, {0x00, 0x1B, 0x80, 0xE4}, {0, 1, 2, 3, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows follow from the expected values: six values at width 3 give two rows.
        const uint32_t rows = static_cast<uint32_t>(c.values.size()) / c.width;
        ImageFrame frame;
        // PrintedBy must return an empty string, so decoding these tokens prints nothing.
        EXPECT_EQ(PrintedBy([&] {
            frame = ReadFromMemory(Format(".WPG"), Level2({Bitmap2(c.width, rows, c.depthCode, 1, c.rle)}));
        }),
            "");
        // In the XOR case, 0x7F 0 gives a zero item XORed with the 2 above it, giving 2, and 0xFF
        // 0 gives 255 XOR 3 = 252.
        EXPECT_EQ(FramePixels(frame), c.values);
    }
}

TEST(WpgReader, MalformedFilesGiveNoImageOrWhatWasRead)
{
    // 0x84 1 fills all four pixels of the 2 x 2 bitmap with 1.
    const Bytes good = Bitmap1(2, 2, 8, {0x84, 1});
    const auto withHeaderByte = [&good](size_t offset, uint8_t value) {
        Bytes file = Level1({good});
        file[offset] = value;
        return file;
    };
    Bytes shortHeader = Header(1);
    shortHeader.resize(12);
    Bytes manyBombs = Header(1);
    for (int i = 0; i < 200; ++i) {
        // Each bomb claims 16384 x 16384 at 8 bits, 256 MiB, from a few bytes, and 200 of them
        // must give no frame.
        const Bytes bomb = Bitmap1(16384, 16384, 8, {0x81, 1, 0x00, 255, 0x00, 255});
        manyBombs.insert(manyBombs.end(), bomb.begin(), bomb.end());
    }
    Bytes manyFrames = Header(1);
    // There are 10001 one-pixel bitmaps, one more than the 10000 frames the case expects a load to
    // keep.
    for (int i = 0; i < 10001; ++i) {
        const Bytes tiny = Bitmap1(1, 1, 8, {0x01, 7});
        manyFrames.insert(manyFrames.end(), tiny.begin(), tiny.end());
    }
    // In the length case, the four 0xFF bytes after 255 read as 0xFFFF with bit 15 set, a length
    // of 0x7FFFFFFF that runs past the end. The bitmap inside it still loads. A zero-width bitmap
    // yields no frame, and the good one after it still loads.
    const struct {
        const char* name;
        Bytes bytes;
        size_t frames;
        std::vector<uint32_t> firstValues; // checked when not empty
    } cases[] = {
        {"empty", {}, 0, {}},
        {"header only", Header(1), 0, {}},
        {"header cut short", shortHeader, 0, {}},
        {"bad signature", withHeaderByte(1, 'X'), 0, {}},
        {"file type 23", withHeaderByte(9, 23), 0, {}},
        {"version 3", withHeaderByte(10, 3), 0, {}},
        {"encryption key", withHeaderByte(12, 1), 0, {}},
        {"first record past the end", withHeaderByte(4, 200), 0, {}},
        {"good", Level1({good}), 1, {1, 1, 1, 1}},
        {"bitmap header without data", Level1({Bitmap1(2, 2, 8, {})}), 0, {}},
        {"data ending early keep the rows read", Level1({Bitmap1(2, 2, 8, {0x82, 5})}), 1, {5, 5, 0, 0}},
        {"depth 0", Level1({Bitmap1(2, 2, 0, {0x84, 1})}), 0, {}},
        {"depth 3", Level1({Bitmap1(2, 2, 3, {0x84, 1})}), 0, {}},
        {"zero width", Level1({Bitmap1(0, 2, 8, {0x84, 1}), good}), 1, {1, 1, 1, 1}},
        {"row repeat on the first row", Level1({Bitmap1(2, 2, 8, {0x00, 1, 0x82, 3})}), 0, {}},
        {"row repeat not at a row start", Level1({Bitmap1(2, 2, 8, {0x81, 3, 0x00, 1})}), 1, {3, 0, 0, 0}},
        {"row repeat past the last row", Level1({Bitmap1(2, 2, 8, {0x82, 3, 0x00, 9})}), 1, {3, 3, 3, 3}},
        {"16384 x 16384 from one record", Level1({Bitmap1(16384, 16384, 8, {0x81, 1, 0x00, 255})}), 0, {}},
        {"record length 0x7FFFFFFF",
            Join({Header(1), {11, 255, 0xFF, 0xFF, 0xFF, 0xFF}, Words({2, 2, 8, 75, 75}), {0x84, 1}}), 1,
            {1, 1, 1, 1}},
        {"palette first 0xFFFF count 2", Level1({Record1(14, Join({Words({0xFFFF, 2}), Bytes(6, 7)})), good}),
            1, {1, 1, 1, 1}},
        {"bitmaps claiming more than their data can fill", manyBombs, 0, {}},
        {"more frames than a load may make", manyFrames, 10000, {7}},
        {"item size 9", Level2({Bitmap2(2, 1, 4, 1, {0x7D, 9, 0x01, 1, 2})}), 0, {}},
        {"level-2 repeat not at a row start", Level2({Bitmap2(2, 2, 4, 1, {0x00, 4, 0xFE, 0})}), 1,
            {4, 0, 0, 0}},
        {"level-2 depth code 5", Level2({Bitmap2(2, 1, 5, 0, {1, 2})}), 0, {}},
        {"level-2 compression 2", Level2({Bitmap2(2, 1, 4, 2, {1, 2})}), 0, {}},
        {"level-2 raw rows cut short end the reading",
            Level2({Bitmap2(2, 1, 4, 0, {1, 2}), Bitmap2(2, 2, 4, 0, {1, 2, 3}), Bitmap2(1, 1, 4, 0, {1})}),
            1, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        EXPECT_EQ(PrintedBy([&] { frame = ReadFromMemory(Format(".WPG"), c.bytes); }), "");
        // The frame count is checked for every case, and pixel values only where a case lists
        // them.
        EXPECT_EQ(ChainLength(frame), c.frames);
        if (!c.firstValues.empty()) {
            EXPECT_EQ(FramePixels(frame), c.firstValues);
        }
    }
}

TEST(WpgWriter, ColourBecomesAGreyBitmapWithAGreyPalette)
{
    ImageFrame frame;
    Raster2DAbstractRGB* raster = MakeRaster2DRGB(Rgb8Code, 3, 1);
    frame.AttachRaster(raster);
    // Component i of the 3-pixel row is 30 * i, so the pixels are (0, 30, 60), (90, 120, 150) and
    // (180, 210, 240).
    for (uint32_t i = 0; i < 9; ++i)
        raster->SetPixelComponent(i, 0, 30 * i);
    TempDir dir;
    const std::string path = dir.File("c.wpg");
    ASSERT_EQ(SaveWith(Format(".WPG"), path.c_str(), frame), SaveOk);
    Ref<Raster1DAbstract> line(MakeRaster1D(Grey8Code, 3));
    // The expected grey values come from converting the same row into an 8-bit grey line, so they
    // follow the library's own conversion.
    line->SetLine(raster->SelectRow(0));
    Bytes colourMap = Words({0, 256});
    for (uint32_t i = 0; i < 256; ++i)
        colourMap.insert(
            colourMap.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    const Bytes rle = {0x03, static_cast<uint8_t>(line->GetValue(0)), static_cast<uint8_t>(line->GetValue(1)),
        static_cast<uint8_t>(line->GetValue(2))};
    const Bytes bitmap = Join({Words({3, 1, 8, 75, 75}), rle});
    // The bitmap record uses the long length form, 255 then 0x8000 and the size, even though its
    // 14 bytes would fit in one byte. Record 16 with length 0 ends the file.
    const Bytes expected
        = Join({Header(1), Record1(15, Join({{1, 0}, Words({3, 1})})), Record1(14, colourMap), {11, 255},
            Words({0x8000, static_cast<uint32_t>(bitmap.size())}), bitmap, {16, 0}});
    EXPECT_EQ(ReadFileBytes(path), expected);
    const ImageFrame loaded = LoadWith(Format(".WPG"), path.c_str());
    // The grey map read back leaves no palette on the frame.
    EXPECT_EQ(loaded.Palette, nullptr);
    EXPECT_EQ(FramePixels(loaded),
        (std::vector<uint32_t> {line->GetValue(0), line->GetValue(1), line->GetValue(2)}));
}

TEST(WpgWriter, LongRowsAreWrittenInRunsOf127)
{
    ImageFrame frame;
    // 2403 one-bit pixels make 301 bytes per row: 300 bytes of 0xFF and a last byte where only
    // pixel 2401 is set, which is 0x40.
    frame.AttachRaster(MakeRaster2D(Grey1Code, 8 * 300 + 3, 1));
    for (uint32_t x = 0; x < 8 * 300; ++x)
        frame.SetPixel(0, x, 1);
    frame.SetPixel(0, 8 * 300 + 1, 1);
    TempDir dir;
    const std::string path = dir.File("r.wpg");
    ASSERT_EQ(SaveWith(Format(".WPG"), path.c_str(), frame), SaveOk);
    // Bytes 24 to 36 are the two-entry colour map, which follows the 16-byte header and the 8-byte
    // record 15.
    const Bytes file = ReadFileBytes(path);
    // Header, start record, a black and white colour map, then the bitmap record.
    EXPECT_EQ(
        Bytes(file.begin() + 24, file.begin() + 36), (Bytes {14, 10, 0, 0, 2, 0, 0, 0, 0, 255, 255, 255}));
    // The run-length data starts after the 6-byte head of record 11 (type, 255 and two length
    // words) and its five words, and stops before the 2-byte end record.
    const Bytes rle(file.begin() + 36 + 6 + 10, file.end() - 2);
    // 0xFF 0xFF are two runs of 127 bytes and 0xAE is a run of 46, so 127 + 127 + 46 = 300. Then
    // 0x01 copies 0x40.
    EXPECT_EQ(rle, (Bytes {0xFF, 0xFF, 0xFF, 0xFF, 0xAE, 0xFF, 0x01, 0x40}));
    EXPECT_EQ(FramePixels(LoadWith(Format(".WPG"), path.c_str())), FramePixels(frame));
}

TEST(WpgWriter, PaletteIndexesAreKeptAndTheirColoursWritten)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(Grey2Code, 5, 2));
    // Twelve components are set, three for each of the four entries, each one 20 * i + 5.
    APalette* palette = BuildPalette(4, 8);
    for (uint32_t i = 0; i < 12; ++i)
        palette->SetComponent(i, 20 * i + 5);
    frame.AttachPalette(palette);
    for (uint32_t x = 0; x < 5; ++x)
        frame.SetPixel(x % 2, x, x % 4);
    TempDir dir;
    const std::string path = dir.File("p.wpg");
    ASSERT_EQ(SaveWith(Format(".WPG"), path.c_str(), frame), SaveOk);
    const ImageFrame loaded = LoadWith(Format(".WPG"), path.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    // The 2-bit raster comes back at 4 bits per pixel with the same indexes and colours.
    EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), 4);
    EXPECT_EQ(FramePixels(loaded), FramePixels(frame));
    for (uint32_t x = 0; x < 5; ++x)
        EXPECT_EQ(loaded.GetPixelRGB(x % 2, x), frame.GetPixelRGB(x % 2, x));
}

} // namespace
