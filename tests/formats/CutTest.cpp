/*
 * Checks the CUT reader on files built byte by byte. A file is a header of width, height and a
 * reserved word, then, for each line, a 16-bit byte count followed by packets ended by a zero. A
 * packet byte with the high bit set repeats the next byte as many times as its low seven bits say;
 * otherwise it counts the literal bytes that follow. The first line's decoded byte count against
 * the width fixes the depth at 8, 4 or 1 bit. Colours come from a palette side file beside the
 * image, if it carries the AH mark and is not grey.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/Raster2D.h"
#include "support/Bytes.h"
#include "support/TempFile.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

// CUT files and their palette side files built byte by byte from the layout.

namespace {

// A CUT file: the header, then each line's packets behind their byte count (the terminating zero
// is part of the packets given).
std::vector<uint8_t> CutFile(uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& lines)
{
    // The hand-written case below spells these words low byte first: {4, 0, 1, 0, 0, 0, 200, 0} is
    // width 4, height 1, reserved 0 and a line count of 200.
    std::vector<uint8_t> file;
    Put16(file, width);
    Put16(file, height);
    Put16(file, 0);
    for (const auto& line : lines) {
        Put16(file, static_cast<uint32_t>(line.size()));
        file.insert(file.end(), line.begin(), line.end());
    }
    return file;
}

std::vector<uint32_t> RowValues(const ImageFrame& frame, uint32_t y)
{
    std::vector<uint32_t> values;
    // The raster test stops the loop at once when the frame has no raster, giving an empty row.
    for (uint32_t x = 0; frame.Raster && x < frame.Raster->Size; ++x)
        values.push_back(frame.GetPixel(y, x));
    return values;
}

TEST(CutReader, TheFirstLineGivesTheDepth)
{
    // With a width of 6, six decoded bytes mean 8 bits and three mean 4 bits (0x12 0x34 0x56 give
    // 1 to 6, high nibble first). With 16 pixels, 0x82 0xF0 decodes to two bytes of 0xF0, which is
    // 1 bit with the most significant bit first.
    const struct {
        const char* name;
        uint32_t width;
        std::vector<uint8_t> line;
        int bits;
        std::vector<uint32_t> row;
    } cases[] = {
        {"8 bits", 6, {0x83, 7, 0x03, 1, 2, 3, 0}, 8, {7, 7, 7, 1, 2, 3}},
        {"4 bits", 6, {0x03, 0x12, 0x34, 0x56, 0}, 4, {1, 2, 3, 4, 5, 6}},
        {"1 bit", 16, {0x82, 0xF0, 0}, 1, {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".CUT"), CutFile(c.width, 1, {c.line}));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bits);
        EXPECT_EQ(RowValues(frame, 0), c.row);
    }
}

TEST(CutReader, PacketsPastTheRowAreCutAndTheNextLineStartsAtItsCount)
{
    const std::vector<uint8_t> file = CutFile(4, 4,
        {
            {0x04, 1, 2, 3, 4, 0}, // 4 bytes: 8 bits
            {0x86, 9, 0}, // a run of 6 into a row of 4
            {0x06, 5, 6, 7, 8, 9, 10, 0}, // a literal of 6
            {0x02, 11, 12, 0, 0x55, 0x55}, // ends early; the bytes after the zero are skipped
        });
    // Each line starts at its own count, so clipping row 1's run and row 2's literal to 4 pixels
    // shifts no later row, and row 3's missing pixels stay 0.
    const ImageFrame frame = ReadFromMemory(Format(".CUT"), file);
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(RowValues(frame, 0), (std::vector<uint32_t> {1, 2, 3, 4}));
    EXPECT_EQ(RowValues(frame, 1), (std::vector<uint32_t> {9, 9, 9, 9}));
    EXPECT_EQ(RowValues(frame, 2), (std::vector<uint32_t> {5, 6, 7, 8}));
    EXPECT_EQ(RowValues(frame, 3), (std::vector<uint32_t> {11, 12, 0, 0}));
}

TEST(CutReader, MalformedFilesGiveNoImageOrThePartRead)
{
    std::vector<uint8_t> reserved = CutFile(4, 1, {{0x84, 1, 0}});
    // Byte 4 is the low byte of the reserved word.
    reserved[4] = 1;
    std::vector<uint8_t> truncated = CutFile(4, 3, {{0x84, 1, 0}, {0x04, 2, 2, 2, 2, 0}});
    // The second line keeps its 0x04 and two of its four literal bytes.
    truncated.resize(truncated.size() - 3); // inside the literal of the second line
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool image;
        uint32_t firstRowValue;
    } cases[] = {
        {"empty", {}, false, 0},
        {"header only", CutFile(4, 1, {}), false, 0},
        {"reserved word set", reserved, false, 0},
        {"zero width", CutFile(0, 1, {{0x84, 1, 0}}), false, 0},
        {"zero height", CutFile(4, 0, {{0x84, 1, 0}}), false, 0},
        {"first line fits no depth", CutFile(5, 1, {{0x83, 1, 0}}), false, 0},
        {"first line produces nothing", CutFile(4, 1, {{0}}), false, 0},
        {"zero before the line's end", CutFile(4, 1, {{0x84, 1, 0, 0}}), false, 0},
        {"no zero within the line", CutFile(4, 1, {{0x84, 1}}), false, 0},
        {"literal past the line", CutFile(4, 1, {{0x04, 1, 2}}), false, 0},
        {"line count past the file", {4, 0, 1, 0, 0, 0, 200, 0, 0x84, 1, 0}, false, 0},
        {"65535 rows behind one line: the row it has", CutFile(4, 65535, {{0x84, 1, 0}}), true, 1},
        {"truncated inside a literal", truncated, true, 1},
    };
    // A first line that is missing, fits no depth, or does not end with its zero exactly at its
    // count gives no image. Once the first line is decoded, a later truncation or a shortage of
    // rows keeps the picture with the row read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".CUT"), c.bytes);
        EXPECT_EQ(!frame.IsEmpty(), c.image);
        if (c.image) {
            EXPECT_EQ(frame.GetPixel(0, 0), c.firstRowValue);
        }
    }
}

// A palette side file: header with the highest index and largest values, then the entries
// (red, green, blue each), an entry that would cross a 512-byte block starting the next one.
std::vector<uint8_t> PaletteFile(
    uint32_t highestIndex, uint32_t largest, const std::vector<uint32_t>& components)
{
    // The AH mark comes first, then the highest index at offset 12 and the largest value of each
    // component; zeros pad the header to the entries at offset 40, six bytes each.
    std::vector<uint8_t> file = {'A', 'H'};
    file.resize(12);
    Put16(file, highestIndex);
    for (int c = 0; c < 3; ++c)
        Put16(file, largest);
    file.resize(40);
    for (size_t i = 0; i < components.size(); i += 3) {
        // At a size of 508 only four bytes of the block remain, too few for an entry, so the file
        // is padded to 512.
        if (512 - file.size() % 512 < 6)
            file.resize(file.size() + 512 - file.size() % 512);
        for (size_t c = 0; c < 3; ++c)
            Put16(file, components[i + c]);
    }
    return file;
}

TEST(CutReader, ThePaletteComesFromTheSideFile)
{
    // Four bytes for four pixels give 8 bits, with pixel values 0, 1, 79 and 255.
    const std::vector<uint8_t> image = CutFile(4, 1, {{0x04, 0, 1, 79, 255, 0}});
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < 256; ++i)
        entries.insert(entries.end(), {i % 64, 63 - i % 64, (i / 4) % 64});
    // Components run 0 to 63 and scale by v * 255 / 63 (63 gives 255, 32 gives 129), packed as
    // red, green << 8 and blue << 16.
    const auto expected = [](uint32_t i) {
        const auto scale = [](uint32_t v) { return v * 255 / 63; };
        return scale(i % 64) | scale(63 - i % 64) << 8 | scale((i / 4) % 64) << 16;
    };
    const struct {
        const char* name;
        const char* sideName;
        // Entries past the highest index stay black (100 leaves entry 255 black), and 0xFFFF still
        // gives entry 255 its colour.
        uint32_t highestIndex;
        bool palette;
        uint32_t colourOfLast; // entry 255
    } cases[] = {
        {"upper-case extension, every entry", "p.PAL", 255, true, expected(255)},
        {"lower-case extension", "p.pal", 255, true, expected(255)},
        {"without extension", "p", 255, true, expected(255)},
        {"fewer entries: the rest stay black", "p.PAL", 100, true, 0},
        {"an index past the depth", "p.PAL", 0xFFFF, true, expected(255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("p.cut");
        WriteFileBytes(path, image);
        WriteFileBytes(dir.File(c.sideName), PaletteFile(c.highestIndex, 63, entries));
        const ImageFrame frame = LoadWith(Format(".CUT"), path.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        ASSERT_EQ(frame.Palette != nullptr, c.palette);
        EXPECT_EQ(frame.GetPixelRGB(0, 0), expected(0));
        EXPECT_EQ(frame.GetPixelRGB(0, 1), expected(1));
        EXPECT_EQ(frame.GetPixelRGB(0, 2), expected(79)); // the first entry of the second block
        EXPECT_EQ(frame.GetPixelRGB(0, 3), c.colourOfLast);
    }
}

TEST(CutReader, GreyAndForeignPalettesAreDropped)
{
    std::vector<uint32_t> grey;
    for (uint32_t i = 0; i < 256; ++i)
        grey.insert(grey.end(), {i, i, i});
    std::vector<uint8_t> foreign = PaletteFile(255, 255, std::vector<uint32_t>(768, 9));
    // Turns the mark into AX.
    foreign[1] = 'X';
    for (const auto& [name, side] :
        {std::pair {"grey", PaletteFile(255, 255, grey)}, {"no AH", foreign}, {"empty", {}}}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.File("g.CUT");
        // One pixel: a run of one byte of value 200.
        WriteFileBytes(path, CutFile(1, 1, {{0x81, 200, 0}}));
        WriteFileBytes(dir.File("g.PAL"), side);
        const ImageFrame frame = LoadWith(Format(".CUT"), path.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Palette, nullptr);
        // Without a palette the pixel reads back as its raw value 200.
        EXPECT_EQ(frame.GetPixel(0, 0), 200U);
    }
}

} // namespace
