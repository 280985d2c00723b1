/*
 * Tests the topoL reader and writer. It builds files byte by byte from a 512-byte header followed
 * by packed rows, or by an offset table and tiles, and it takes apart the files our writer saves.
 * Set16, Set32 and Get16 move little-endian words at fixed offsets. HeaderBytes places the Header
 * fields, and RawFile and TiledFile append pixel data after them. The tests cover the type code
 * for each depth, the side files beside the image (a .PAL palette and a .mez value table), tile
 * order and clipping, the rejection of malformed headers, and the depths the writer refuses.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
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

// topoL files built byte by byte from the header layout, and our own files taken apart.

namespace {

// Stores the low 16 bits of value, low byte first; any higher bits are dropped, so 0x12345 is
// written as 45 23.
void Set16(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Writes the low half before the high half, so 100000 (0x000186A0) becomes A0 86 01 00, as used
// for tile offsets.
void Set32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    Set16(bytes, offset, value & 0xFFFF);
    Set16(bytes, offset + 2, value >> 16);
}

uint32_t Get16(const std::vector<uint8_t>& bytes, size_t offset)
{
    // The second byte is the high byte; it is widened to uint32_t before the shift so the sum
    // cannot lose bits.
    return bytes[offset] | uint32_t {bytes[offset + 1]} << 8;
}

// The defaults describe a 1 x 1, type 1, untiled, uncompressed header; the malformed-file cases
// start from these and change one field at a time.
struct Header {
    uint32_t rows = 1;
    uint32_t columns = 1;
    uint32_t type = 1;
    uint32_t compression = 0;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    // The only field written as 32 bits; the others are 16-bit words, except tileFlag, which is a
    // single byte.
    uint32_t tableOffset = 0;
    uint8_t tileFlag = 0;
};

// The 512-byte header: name of blanks at 0, rows 20, columns 22, type 24, compression 30, tile
// width 76, tile height 78, table offset 80, tile flag 88.
std::vector<uint8_t> HeaderBytes(const Header& h)
{
    // Every byte not set below stays zero; the depth test checks that our writer also leaves bytes
    // 26 to 511 zero.
    std::vector<uint8_t> bytes(512);
    // The 20-byte name field is all blanks; a control character here makes the reader refuse the
    // file.
    std::fill(bytes.begin(), bytes.begin() + 20, ' ');
    Set16(bytes, 20, h.rows);
    Set16(bytes, 22, h.columns);
    Set16(bytes, 24, h.type);
    Set16(bytes, 30, h.compression);
    Set16(bytes, 76, h.tileWidth);
    Set16(bytes, 78, h.tileHeight);
    Set32(bytes, 80, h.tableOffset);
    bytes[88] = h.tileFlag;
    return bytes;
}

// An untiled file is the header followed directly by the rows, which the caller passes already
// packed.
std::vector<uint8_t> RawFile(const Header& h, const std::vector<uint8_t>& rows)
{
    std::vector<uint8_t> file = HeaderBytes(h);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

// Each grey depth has its own type code: 1 bit is 0, 4 bits is 3, 8 bits is 1, 16 bits is 6 and 24
// bits is 5.
TEST(TopoLFiles, EveryGreyDepthSavesAsItsTypeAndLoadsBack)
{
    const struct {
        int pixelCode;
        uint32_t type;
        uint32_t maxValue;
    } cases[] = {
        {Grey1Code, 0, 1},
        {Grey4Code, 3, 15},
        {Grey8Code, 1, 255},
        {Grey16Code, 6, 65535},
        {Grey24Code, 5, 0xFFFFFF},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(c.pixelCode, 7, 3));
        // The pattern is reduced modulo maxValue + 1, so every sample fits the depth, for example
        // 0 or 1 at 1 bit.
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 7; ++x)
                frame.SetPixel(y, x,
                    static_cast<uint32_t>((x * 2654435761U + y * 40503U) % (uint64_t {c.maxValue} + 1)));
        const std::string path = dir.File("g.RAS");
        ASSERT_EQ(SaveWith(Format(".RAS", "topoL"), path.c_str(), frame), SaveOk);
        const std::vector<uint8_t> file = ReadFileBytes(path);
        const int bits = frame.Raster->GetBitsPerPixel();
        // Each row is padded to whole bytes; at 4 bits, 7 pixels take (28 + 7) / 8 = 4 bytes, so
        // the file is 512 + 3 * 4 = 524 bytes.
        ASSERT_EQ(file.size(), 512 + 3 * ((7 * bits + 7) / 8U));
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 20), std::vector<uint8_t>(20, ' '));
        EXPECT_EQ(Get16(file, 20), 3U);
        EXPECT_EQ(Get16(file, 22), 7U);
        EXPECT_EQ(Get16(file, 24), c.type);
        // Everything after the type word is zero, including the compression word and all the tile
        // fields.
        EXPECT_TRUE(std::all_of(file.begin() + 26, file.begin() + 512, [](uint8_t b) { return b == 0; }));
        const ImageFrame loaded = LoadWith(Format(".RAS", "topoL"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), bits);
        EXPECT_EQ(FramePixels(loaded), FramePixels(frame));
    }
}

// A grey raster with a palette is saved as type 2 at 8 bits or type 4 at 4 bits. Its palette goes
// into p.PAL beside p.RAS: a count byte, then one record per entry.
TEST(TopoLFiles, APaletteGoesToTheSideFileAndComesBack)
{
    TempDir dir;
    for (const int bits : {4, 8}) {
        SCOPED_TRACE(bits);
        const uint32_t entries = 1U << bits;
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(GreyCode(bits), 3, 2));
        frame.SetPixel(1, 2, entries - 1);
        frame.SetPixel(0, 1, 1);
        APalette* palette = BuildPalette(entries, 8);
        // Component i is (7i + 3) mod 256, so entry i has R = 21i + 3, G = 21i + 10 and B = 21i +
        // 17; entry 1, for example, is 24, 31, 38, which is the record checked below.
        for (uint32_t i = 0; i < 3 * entries; ++i)
            palette->SetComponent(i, (i * 7 + 3) % 256);
        frame.AttachPalette(palette);
        const std::string path = dir.File("p.RAS");
        ASSERT_EQ(SaveWith(Format(".RAS", "topoL"), path.c_str(), frame), SaveOk);
        EXPECT_EQ(Get16(ReadFileBytes(path), 24), bits == 8 ? 2U : 4U);
        const std::vector<uint8_t> side = ReadFileBytes(dir.File("p.PAL"));
        // The first byte holds entries - 1, which is 15 or 255, and each record that follows is
        // the index, R, G and B.
        ASSERT_EQ(side.size(), 1 + 4 * entries);
        EXPECT_EQ(side[0], entries - 1);
        for (uint32_t i = 0; i < entries; ++i)
            ASSERT_EQ(std::vector<uint8_t>(side.begin() + 1 + 4 * i, side.begin() + 5 + 4 * i),
                (std::vector<uint8_t> {static_cast<uint8_t>(i), static_cast<uint8_t>((21 * i + 3) % 256),
                    static_cast<uint8_t>((21 * i + 10) % 256), static_cast<uint8_t>((21 * i + 17) % 256)}));
        const ImageFrame loaded = LoadWith(Format(".RAS", "topoL"), path.c_str());
        ASSERT_NE(loaded.Palette, nullptr);
        // Checks the colours of index 0, index 1 and the last index, entries - 1.
        for (const auto& [y, x] : {std::pair {0U, 0U}, {0U, 1U}, {1U, 2U}})
            EXPECT_EQ(loaded.GetPixelRGB(y, x), frame.GetPixelRGB(y, x));
    }
}

TEST(TopoLReader, SidePalettesAreBoundedAndGreyOnesDropped)
{
    // A 4-bit palette image of two pixels in one byte: the high nibble comes first, so pixel 0 is
    // 1 and pixel 1 is 2.
    const std::vector<uint8_t> image = RawFile({.rows = 1, .columns = 2, .type = 4}, {0x12});
    // A grey ramp of 16 records with R = G = B = 17i; the case expects the reader to drop it and
    // attach no palette.
    std::vector<uint8_t> grey = {15};
    for (uint8_t i = 0; i < 16; ++i)
        grey.insert(grey.end(),
            {i, static_cast<uint8_t>(17 * i), static_cast<uint8_t>(17 * i), static_cast<uint8_t>(17 * i)});
    const struct {
        const char* name;
        const char* sideName;
        std::vector<uint8_t> side;
        bool palette;
        // The expected colour of pixel 1 (index 2). Without a palette it is 34 grey, which equals
        // ramp entry 2 and the result for the empty side file.
        uint32_t colourOf2;
    } cases[] = {
        {"lower-case name", "t.pal", {1, 2, 10, 20, 30, 1, 1, 2, 3}, true, 10 | 20 << 8 | 30 << 16},
        {"name without extension", "t", {0, 2, 10, 20, 30}, true, 10 | 20 << 8 | 30 << 16},
        {"an index past the entries", "t.PAL", {1, 200, 9, 9, 9, 2, 5, 6, 7}, true, 5 | 6 << 8 | 7 << 16},
        {"records cut short", "t.PAL", {5, 2, 1, 2, 3, 1, 4}, true, 1 | 2 << 8 | 3 << 16},
        {"grey ramp", "t.PAL", grey, false, 2 * 17 * 0x010101U},
        {"empty file", "t.PAL", {}, false, 2 * 17 * 0x010101U},
    };
    // The cases cover a lower-case .pal, a side file without extension, a record whose index 200
    // is out of range and is skipped, a count of 6 with only one whole record, and files that give
    // no palette.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh directory, so no side file from an earlier case is found.
        TempDir dir;
        const std::string path = dir.File("t.ras");
        WriteFileBytes(path, image);
        WriteFileBytes(dir.File(c.sideName), c.side);
        const ImageFrame frame = LoadWith(Format(".RAS", "topoL"), path.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Palette != nullptr, c.palette);
        EXPECT_EQ(frame.GetPixelRGB(0, 1), c.colourOf2);
    }
}

// A 3-byte .mez table maps samples 0, 1 and 2 to 50, 60 and 70; the samples 3 and 200 are past its
// length and stay as they are.
TEST(TopoLReader, AValueTableMapsTheSamplesBelowItsLength)
{
    TempDir dir;
    const std::string path = dir.File("m.RAS");
    WriteFileBytes(path, RawFile({.rows = 1, .columns = 5, .type = 1}, {0, 1, 2, 3, 200}));
    WriteFileBytes(dir.File("m.mez"), {50, 60, 70});
    EXPECT_EQ(FramePixels(LoadWith(Format(".RAS", "topoL"), path.c_str())),
        (std::vector<uint32_t> {50, 60, 70, 3, 200}));
    // Type 0 takes no table.
    WriteFileBytes(path, RawFile({.rows = 1, .columns = 8, .type = 0}, {0x80}));
    EXPECT_EQ(LoadWith(Format(".RAS", "topoL"), path.c_str()).GetPixel(0, 0), 1U);
}

// A tiled file: header, the table at 512, then the tiles in table order, each holding
// tileHeight lines of tileLineBytes bytes.
std::vector<uint8_t> TiledFile(
    Header h, uint32_t tileLineBytes, const std::vector<std::vector<uint8_t>>& tiles)
{
    // Compression 2 together with a table offset marks the file as tiled.
    h.compression = 2;
    h.tableOffset = 512;
    std::vector<uint8_t> file = HeaderBytes(h);
    // The table holds one 32-bit offset per tile and sits directly after the header.
    file.resize(512 + 4 * tiles.size());
    uint32_t offset = static_cast<uint32_t>(file.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
        Set32(file, 512 + 4 * i, offset);
        // Each tile is assumed to be tileHeight * tileLineBytes bytes long; with 6 tiles of 2
        // lines of 2 bytes, the table fills bytes 512 to 535 and the tiles start at 536, 540, 544
        // and so on.
        offset += h.tileHeight * tileLineBytes;
    }
    for (const auto& tile : tiles)
        file.insert(file.end(), tile.begin(), tile.end());
    return file;
}

TEST(TopoLReader, TiledFilesFillTheLastColumnFromTheStartOfEachTileLine)
{
    // 8 bits, 5 x 3 in tiles of 2 x 2: three tiles across, two down; the right column and the
    // bottom row of tiles reach past the image.
    const Header eight {.rows = 3, .columns = 5, .type = 1, .tileWidth = 2, .tileHeight = 2};
    const ImageFrame frame = ReadFromMemory(Format(".RAS", "topoL"),
        TiledFile(eight, 2,
            {{1, 2, 6, 7}, {3, 4, 8, 9}, {5, 99, 10, 99}, {11, 12, 99, 99}, {13, 14, 99, 99},
                {15, 99, 99, 99}}));
    EXPECT_EQ(
        FramePixels(frame), (std::vector<uint32_t> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    // 4 bits, 6 x 1 in tiles of 4 x 1: two bytes a tile line.
    const Header four {.rows = 1, .columns = 6, .type = 3, .tileWidth = 4, .tileHeight = 1};
    // At 4 bits, a tile 4 pixels wide has lines of 2 bytes; the second tile gives 5 and 6, and its
    // FF nibbles past column 5 are dropped.
    EXPECT_EQ(FramePixels(
                  ReadFromMemory(Format(".RAS", "topoL"), TiledFile(four, 2, {{0x12, 0x34}, {0x56, 0xFF}}))),
        (std::vector<uint32_t> {1, 2, 3, 4, 5, 6}));
}

TEST(TopoLReader, MalformedFilesGiveNoImageOrThePartRead)
{
    const Header tiled {.rows = 2, .columns = 2, .type = 1, .tileWidth = 2, .tileHeight = 2};
    // A 2 x 2 image in one 2 x 2 tile; the file is 512 + 4 + 4 = 520 bytes.
    const std::vector<uint8_t> goodTiled = TiledFile(tiled, 2, {{1, 2, 3, 4}});
    // Returns a copy of bytes with one 16-bit word replaced, so goodTiled stays unchanged for the
    // other cases.
    const auto changed = [](std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
        Set16(bytes, offset, value);
        return bytes;
    };
    std::vector<uint8_t> controlName = RawFile({}, {7});
    controlName[5] = '\t';
    std::vector<uint8_t> tileFlag = goodTiled;
    tileFlag[88] = 1;
    std::vector<uint8_t> tilePastEnd = goodTiled;
    // Points the only tile offset far past the 520-byte file.
    Set32(tilePastEnd, 512, 100000);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // The tiled cases reject a tile width of 0, a tile height of 0 and a 4-bit tile 1 pixel
        // wide (half a byte per line). They also reject a table at 600 in a 520-byte file, and a
        // table for 65535 x 65535 tiles of 1 x 1.
        uint32_t rows; // 0: no image
    } cases[] = {
        {"empty", {}, 0},
        {"header cut short", std::vector<uint8_t>(511, ' '), 0},
        {"header only", HeaderBytes({}), 0},
        {"control character in the name", controlName, 0},
        {"zero rows", RawFile({.rows = 0}, {7}), 0},
        {"zero columns", RawFile({.columns = 0}, {7}), 0},
        {"type 8", RawFile({.type = 8}, {7}), 0},
        {"compression 3", RawFile({.compression = 3}, {7}), 0},
        {"word at 32 set", changed(RawFile({}, {7}), 32, 1), 0},
        {"65535 x 65535 with one row of data",
            RawFile({.rows = 65535, .columns = 65535}, std::vector<uint8_t>(65535)), 1},
        {"rows cut short", RawFile({.rows = 3, .columns = 2}, {1, 2, 3, 4, 5}), 2},
        {"good tiled", goodTiled, 2},
        {"tile flag set", tileFlag, 0},
        {"tile width 0", changed(goodTiled, 76, 0), 0},
        {"tile height 0", changed(goodTiled, 78, 0), 0},
        {"tile width splitting a byte",
            TiledFile({.rows = 1, .columns = 5, .type = 3, .tileWidth = 1, .tileHeight = 1}, 1,
                {{0x10}, {0x20}, {0x30}, {0x40}, {0x50}}),
            0},
        {"table past the end", changed(goodTiled, 80, 600), 0},
        {"table of 65535 x 65535 tiles",
            changed(changed(changed(changed(goodTiled, 76, 1), 78, 1), 20, 65535), 22, 65535), 0},
        {"the only tile past the end", tilePastEnd, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".RAS", "topoL"), c.bytes);
        // The untiled cases keep the whole rows that were read: one of 65535 rows, and 2 of 3 rows
        // when 5 of 6 bytes are present.
        EXPECT_EQ(frame.Raster ? frame.Raster->Rows : 0, c.rows);
    }
}

TEST(TopoLWriter, ColoursAndPalettesWithoutAPaletteTypeAreStoredAs24BitColour)
{
    // Entry 0 is 10, 11, 12 and entry 1 is 200, 201, 202; only pixel 1 uses entry 1.
    Ref<APalette> palette(BuildPalette(2, 8));
    for (uint32_t c = 0; c < 3; ++c) {
        palette->SetComponent(c, 10 + c);
        palette->SetComponent(3 + c, 200 + c);
    }
    const auto indexed = [&palette](int pixelCode) {
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(pixelCode, 3, 1));
        frame.SetPixel(0, 1, 1);
        frame.AttachPalette(palette.get());
        return frame;
    };
    ImageFrame rgb;
    Raster2DAbstractRGB* raster = MakeRaster2DRGBA(Rgb16Code, 3, 1);
    rgb.AttachRaster(raster);
    // Component index 4 * 2 + 2 is blue of pixel 2; the 16-bit value 0xFFFF becomes the byte 255
    // in the 24-bit row.
    raster->SetPixelComponent(10, 0, 0xFFFF); // the third pixel blue
    const struct {
        const char* name;
        ImageFrame frame;
        std::vector<uint8_t> row;
    } cases[] = {
        {"16-bit RGBA", std::move(rgb), {0, 0, 0, 0, 0, 0, 0, 0, 255}},
        {"1-bit palette", indexed(Grey1Code), {10, 11, 12, 200, 201, 202, 10, 11, 12}},
        {"16-bit palette indexes", indexed(Grey16Code), {10, 11, 12, 200, 201, 202, 10, 11, 12}},
    };
    TempDir dir;
    const std::string path = dir.File("c.RAS");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SaveWith(Format(".RAS", "topoL"), path.c_str(), c.frame), SaveOk);
        const std::vector<uint8_t> file = ReadFileBytes(path);
        // 512 header bytes plus 3 pixels of 3 bytes each, stored in the order R, G, B, as the
        // expected rows show.
        ASSERT_EQ(file.size(), 512U + 9);
        EXPECT_EQ(Get16(file, 24), 5U);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 512, file.end()), c.row);
        const ImageFrame loaded = LoadWith(Format(".RAS", "topoL"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(loaded.GetPixelRGB(0, x), c.frame.GetPixelRGB(0, x));
    }
}

TEST(TopoLWriter, RefusesDepthsWithoutAFileTypeBeforeCreatingTheFile)
{
    TempDir dir;
    const std::string path = dir.File("r.ras");
    // Grey at 2 and 32 bits and the float rasters have no type code. The save returns -2, and the
    // test checks that no file is left at the path.
    for (Raster2DAbstract* raster : std::initializer_list<Raster2DAbstract*> {MakeRaster2D(Grey2Code, 3, 1),
             MakeRaster2D(Grey32Code, 3, 1), MakeRaster2D(GreyFloatCode, 3, 1),
             MakeRaster2DRGB(RgbFloatCode, 3, 1)}) {
        ImageFrame frame;
        frame.AttachRaster(raster);
        SCOPED_TRACE(raster->GetBitsPerPixel());
        EXPECT_EQ(SaveWith(Format(".RAS", "topoL"), path.c_str(), frame), -2);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    ImageFrame tooWide;
    // 65536 columns do not fit the 16-bit columns word, so nothing is written and no file is
    // created.
    tooWide.AttachRaster(MakeRaster2D(Grey1Code, 65536, 1));
    EXPECT_EQ(SaveWith(Format(".RAS", "topoL"), path.c_str(), tooWide), SaveNothingToWrite);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
