/*
 * Tests the PNG and MNG readers and the PNG writer. Reader tests assemble files in memory with the
 * png_bytes helpers and decode them through ReadFromMemory with the ".PNG" or ".MNG" format entry.
 * They then check the raster layout, palette and property blocks, and for large images the peak
 * charge in LastLoadHighestCharge. Writer tests save a frame with SaveWith into a TempDir and
 * split the file back into chunks with Chunks, which also checks every CRC. They then compare
 * chunk order, header fields, palette bytes and result codes, and PrintedBy checks that failures
 * print nothing.
 */
#include "formats/ImageFormatList.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/LoadBudget.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "PngBytes.h"
#include "PrintedBy.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

// The PNG and MNG readers on files built here chunk by chunk (stored deflate blocks, CRCs
// computed here), and the PNG writer's chunks, palettes and refusals.

namespace {

using namespace png_bytes;

// Builds an IHDR chunk with width and height big-endian, then depth and colour type, and
// compression, filter and interlace all 0, so images built with it are never interlaced; the data
// are always 13 bytes.
Bytes Header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType)
{
    return Chunk("IHDR", Concat({BigEndian32(width), BigEndian32(height), {depth, colourType, 0, 0, 0}}));
}

// A datastream without signature: IHDR, `before`, IDAT of the rows (each row gets filter 0), `after`, IEND.
Bytes Stream(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
    const std::vector<Bytes>& rows, const Bytes& before = {}, const Bytes& after = {})
{
    // Each scanline gets a leading filter byte 0 (None), so the reader takes the samples
    // unchanged; all rows go into a single IDAT chunk made by Stored.
    Bytes raw;
    for (const Bytes& row : rows)
        raw = Concat({raw, {0}, row});
    return Concat({Header(width, height, depth, colourType), before, Chunk("IDAT", Stored(raw)), after,
        Chunk("IEND", {})});
}

// A 3 x 2 RGB image of 8 bits.
Bytes SmallRgb(const Bytes& before = {}, const Bytes& after = {}, uint8_t shade = 10)
{
    // Three pixels of three 8-bit samples make the 9-byte row; shade sets only the first red
    // sample.
    const Bytes row = {shade, 20, 30, 40, 50, 60, 70, 80, 90};
    return Concat({PngSignature, Stream(3, 2, 8, Rgb, {row, row}, before, after)});
}

// Copies the first `bytes` bytes of raster row y; the caller must not ask for more than the row
// holds.
Bytes RowOf(const ImageFrame& frame, uint32_t y, size_t bytes)
{
    const uint8_t* row = frame.Raster->GetRow(y);
    return Bytes(row, row + bytes);
}

// Collects every property named `name` in the order Find yields them; the loop ends only when Find
// returns null, so it relies on Find moving cursor past each match.
std::vector<const PropertyItem*> Blocks(const ImageFrame& frame, const char* name)
{
    std::vector<const PropertyItem*> found;
    uint32_t cursor = 0;
    while (const PropertyItem* item = frame.Properties.Find(cursor, name))
        found.push_back(item);
    return found;
}

TEST(PngReader, KeepsSamplesInTheRastersOwnLayout)
{
    TempDir dir;
    const struct {
        const char* name;
        uint32_t width;
        uint8_t depth;
        uint8_t colourType;
        Bytes fileRow;
        int bitsPerPixel; // 0: no raster
        Bytes rasterRow;
    } cases[] = {
        {"grey 1, width 9", 9, 1, Grey, {0xA5, 0x80}, 1, {0xA5, 0x80}},
        {"grey 4", 3, 4, Grey, {0x1F, 0x70}, 4, {0x1F, 0x70}},
        {"grey 16, big-endian in the file", 2, 16, Grey, {0x12, 0x34, 0xAB, 0xCD}, 16,
            {0x34, 0x12, 0xCD, 0xAB}},
        {"RGB 8", 2, 8, Rgb, {1, 2, 3, 4, 5, 6}, 24, {1, 2, 3, 4, 5, 6}},
        {"RGB 16", 1, 16, Rgb, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 48,
            {0x02, 0x01, 0x04, 0x03, 0x06, 0x05}},
        {"RGBA 8", 1, 8, Rgba, {9, 8, 7, 6}, 32, {9, 8, 7, 6}},
        {"RGBA 16", 1, 16, Rgba, {0, 1, 0, 2, 0, 3, 0xFF, 0xFE}, 64, {1, 0, 2, 0, 3, 0, 0xFE, 0xFF}},
        {"grey with alpha as RGBA, R = G = B", 2, 8, GreyAlpha, {1, 2, 3, 4}, 32, {1, 1, 1, 2, 3, 3, 3, 4}},
        {"grey with alpha 16 as RGBA", 1, 16, GreyAlpha, {0x12, 0x34, 0xAB, 0xCD}, 64,
            {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0xCD, 0xAB}},
    };
    // The 16-bit cases show the raster keeps each sample low byte first: grey 0x1234, stored 12 34
    // in the file, reads back as 34 12. Grey with alpha is widened to four samples, so grey 1 with
    // alpha 2 becomes 1,1,1,2. A 9-pixel 1-bit row still takes 2 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".PNG"),
            Concat({PngSignature, Stream(c.width, 2, c.depth, c.colourType, {c.fileRow, c.fileRow})}));
        if (c.bitsPerPixel == 0) {
            EXPECT_EQ(frame.Raster, nullptr);
            continue;
        }
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Size, c.width);
        EXPECT_EQ(frame.Raster->Rows, 2u);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        // Comparing row 1 rather than row 0 also checks where the raster places rows after the
        // first.
        EXPECT_EQ(RowOf(frame, 1, c.rasterRow.size()), c.rasterRow);
        EXPECT_EQ(frame.Palette, nullptr);
    }
}

TEST(PngReader, AttachesThePaletteOfIndexedImages)
{
    TempDir dir;
    // Entries are red, green, blue. With 2 bits, 0x80 carries index 2 in its top two bits, entry
    // 0,0,255, which must read as 0xFF0000; with 1 bit, 0x80 is index 1, green. A 1-bit image
    // keeps only 2 of the 3 PLTE entries, so the palette is cut to 2 to the depth.
    const Bytes entries = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    const struct {
        const char* name;
        uint8_t depth;
        uint8_t firstPixel; // the row's first byte
        uint32_t paletteSize;
        uint32_t colour;
    } cases[] = {
        {"2 bits, 3 entries", 2, 0x80, 3, 0xFF0000},
        {"1 bit, 3 entries: 2 used", 1, 0x80, 2, 0x00FF00},
        {"8 bits", 8, 1, 3, 0x00FF00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes row = {c.firstPixel};
        const ImageFrame frame = ReadFromMemory(Format(".PNG"),
            Concat({PngSignature, Stream(1, 1, c.depth, Palette, {row}, Chunk("PLTE", entries))}));
        ASSERT_NE(frame.Raster, nullptr);
        ASSERT_NE(frame.Palette, nullptr);
        EXPECT_EQ(frame.Palette->Size, c.paletteSize);
        EXPECT_EQ(frame.GetKind(), ImageFrame::KindPalette);
        EXPECT_EQ(frame.GetPixelRGB(0, 0), c.colour);
    }
}

TEST(PngReader, TakesExifAndOrientationChunks)
{
    TempDir dir;
    Bytes exif(120);
    for (size_t i = 0; i < exif.size(); ++i)
        exif[i] = static_cast<uint8_t>(i * 3);
    const struct {
        const char* name;
        Bytes file;
        bool raster;
        size_t exifSize;
        int orientation; // -1: none
    } cases[] = {
        {"eXIf after the image data", SmallRgb({}, Chunk("eXIf", exif)), true, 120, -1},
        {"eXIf before the image data", SmallRgb(Chunk("eXIf", exif)), true, 120, -1},
        {"exIf", SmallRgb(Chunk("exIf", exif)), true, 120, -1},
        {"orNT 3", SmallRgb(Chunk("orNT", {3})), true, 0, 3},
        {"orNT 9", SmallRgb(Chunk("orNT", {9})), true, 0, -1},
        {"orNT of 2 bytes before the image data", SmallRgb(Chunk("orNT", {3, 3})), false, 0, -1},
        {"orNT of 2 bytes after the image data", SmallRgb({}, Chunk("orNT", {3, 3})), true, 0, -1},
        {"MHDR", SmallRgb(Chunk("MHDR", Bytes(28))), true, 0, -1},
        {"unknown critical chunk", SmallRgb(Chunk("ZZZZ", {1})), false, 0, -1},
        {"unknown ancillary chunk", SmallRgb(Chunk("zzZz", {1})), true, 0, -1},
    };
    // A lower-case first letter marks an ancillary chunk under the PNG rules: the unknown critical
    // ZZZZ costs the raster, while zzZz is skipped. Both eXIf and exIf yield one Exif block; orNT
    // 9 yields no orientation block; a 2-byte orNT loses the raster only before the image data;
    // MHDR inside a PNG stream changes nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".PNG"), c.file);
        EXPECT_EQ(frame.Raster != nullptr, c.raster);
        const auto blocks = Blocks(frame, "Exif");
        ASSERT_EQ(blocks.size(), c.exifSize ? 1u : 0u);
        if (c.exifSize) {
            EXPECT_EQ(Bytes(blocks[0]->Data, blocks[0]->Data + blocks[0]->Size), exif);
        }
        const auto orientation = Blocks(frame, "orientation");
        ASSERT_EQ(orientation.size(), c.orientation >= 0 ? 1u : 0u);
        if (c.orientation >= 0) {
            EXPECT_EQ(orientation[0]->Size, 1u);
            EXPECT_EQ(orientation[0]->Data[0], c.orientation);
        }
    }
}

TEST(PngReader, ReturnsWhatItCompletedOfMalformedFiles)
{
    TempDir dir;
    const Bytes good = SmallRgb();
    Bytes badCrc = good;
    // Offset 29 is the first CRC byte of IHDR: 8 signature bytes, 4 length, 4 type, 13 data;
    // flipping one bit makes the header fail its check.
    badCrc[8 + 8 + 13] ^= 1;
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"signature only", PngSignature},
        {"MNG signature", Concat({MngSignature, Stream(3, 2, 8, Rgb, {Bytes(9), Bytes(9)})})},
        {"header CRC wrong", badCrc},
        {"width 0", Concat({PngSignature, Header(0, 2, 8, Rgb), Chunk("IEND", {})})},
        {"grey of 3 bits", Concat({PngSignature, Stream(1, 1, 3, Grey, {{0}})})},
        {"1000000 x 1000000", Concat({PngSignature, Header(1000000, 1000000, 8, Rgba), Chunk("IEND", {})})},
    };
    // None of these may yield a raster: no data, a bare signature, a stream behind the MNG
    // signature, a bad header CRC, zero width, grey at depth 3, and a 1000000 x 1000000 RGBA
    // header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".PNG"), c.bytes);
        EXPECT_EQ(frame.Raster, nullptr);
    }
    // Image data cut short in its second chunk: the picture has the row that came.
    const Bytes rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    // Two scanlines, each a filter byte 0 and 9 samples.
    const Bytes zlib = Stored(rows);
    const Bytes split
        = Concat({PngSignature, Header(3, 2, 8, Rgb), Chunk("IDAT", Bytes(zlib.begin(), zlib.begin() + 17)),
            Chunk("IDAT", Bytes(zlib.begin() + 17, zlib.end())), Chunk("IEND", {})});
    // Dropping the last 20 bytes removes IEND (12 bytes), the second IDAT's CRC (4) and the last 4
    // bytes of its data. Only row 0 is expected, which is rows[1..10) without its filter byte.
    const ImageFrame cut = ReadFromMemory(Format(".PNG"), Bytes(split.begin(), split.end() - 20));
    ASSERT_NE(cut.Raster, nullptr);
    EXPECT_EQ(cut.Raster->Rows, 1u);
    EXPECT_EQ(RowOf(cut, 0, 9), Bytes(rows.begin() + 1, rows.begin() + 10));
}

// The rows a cut file leaves unwritten read 0. Under AddressSanitizer new memory is filled with a
// non-zero byte (its first 4096 bytes), so a row left as allocated shows.
TEST(PngReader, ZeroesWhatACutInterlacedImageLeavesUnwritten)
{
    // 8 x 8 grey, Adam7: rows and widths of the seven passes, each pass's samples 100 + pass.
    constexpr uint32_t PassRows[] = {1, 1, 1, 2, 2, 4, 4};
    constexpr uint32_t PassWidths[] = {1, 1, 2, 2, 4, 4, 8};
    // With filter bytes the passes take 1*2 + 1*2 + 1*3 + 2*3 + 2*5 + 4*5 + 4*9 = 79 bytes.
    Bytes raw;
    for (size_t pass = 0; pass < std::size(PassRows); ++pass)
        for (uint32_t row = 0; row < PassRows[pass]; ++row)
            raw = Concat({raw, {0}, Bytes(PassWidths[pass], static_cast<uint8_t>(101 + pass))});
    // The last two rows of the last pass (rows 5 and 7, in that pass alone) in a second chunk,
    // which the cut file loses: the 61 bytes the passes decode make six rows of 9 bytes.
    const Bytes zlib = Stored(raw);
    // Step back 4 bytes for the zlib checksum and 2 * 9 for the last two rows of pass 7 (filter
    // byte plus 8 samples), so the second IDAT holds exactly those rows and the trailer.
    const auto split = zlib.end() - 4 - 2 * 9;
    const Bytes file
        = Concat({PngSignature, Chunk("IHDR", Concat({BigEndian32(8), BigEndian32(8), {8, Grey, 0, 0, 1}})),
            Chunk("IDAT", Bytes(zlib.begin(), split)), Chunk("IDAT", Bytes(split, zlib.end())),
            Chunk("IEND", {})});
    const ImageFrame cut = ReadFromMemory(Format(".PNG"), Bytes(file.begin(), file.end() - 20));
    ASSERT_NE(cut.Raster, nullptr);
    ASSERT_EQ(cut.Raster->Rows, 6u);
    // Adam7 assigns row 4 to passes 3, 6, 4, 6, 3, 6, 4, 6 in columns 0 to 7, hence 103, 106, 104,
    // 106 and so on. Row 5 belongs to pass 7 alone, whose data were cut, so it must read zeros.
    EXPECT_EQ(RowOf(cut, 4, 8), Bytes({103, 106, 104, 106, 103, 106, 104, 106}));
    EXPECT_EQ(RowOf(cut, 5, 8), Bytes(8, 0));
}

TEST(PngLibrary, ErrorsAndWarningsAreNotPrinted)
{
    Bytes badHeaderCrc = SmallRgb();
    badHeaderCrc[8 + 8 + 13] ^= 1;
    // The gAMA value 45455 is valid; flipping the last CRC byte gives an ancillary chunk with a
    // wrong CRC, the warning case.
    Bytes badGammaCrc = Chunk("gAMA", BigEndian32(45455));
    badGammaCrc.back() ^= 1;
    const Bytes good = SmallRgb();
    const struct {
        const char* name;
        Bytes bytes;
    } reads[] = {
        {"error: header CRC wrong", badHeaderCrc},
        {"error: data cut short", Bytes(good.begin(), good.end() - 20)},
        {"warning: ancillary chunk CRC wrong", SmallRgb(badGammaCrc)},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.name);
        // PrintedBy returns what the call printed, and every read here must print nothing, whether
        // it fails or only warns.
        EXPECT_EQ(PrintedBy([&] { static_cast<void>(ReadFromMemory(Format(".PNG"), c.bytes)); }), "");
    }

    // The library itself refuses a 32-bit grey header.
    TempDir dir;
    ImageFrame grey32;
    grey32.AttachRaster(MakeRaster2D(Grey32Code, 3, 3));
    int result = 0;
    EXPECT_EQ(
        PrintedBy([&] { result = SaveWith(Format(".PNG"), dir.File("grey32.png").c_str(), grey32); }), "");
    // -4 is the same code RefusesWhatPngCannotHold expects for depths PNG cannot store.
    EXPECT_EQ(result, -4);
}

TEST(PngReader, MakesOnlyTheRowsTheImageDataCanDecodeTo)
{
    // 16384 x 16384 RGBA whose image data is ten zero bytes, not one whole 65537-byte row.
    const auto header
        = [](uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace) {
              return Chunk("IHDR",
                  Concat({BigEndian32(width), BigEndian32(height), {depth, colourType, 0, 0, interlace}}));
          };
    // Ten bytes are far short of one 65537-byte row (1 filter byte + 16384 * 4), so neither the
    // plain nor the interlaced header may produce a raster.
    const Bytes tiny = Concat({Chunk("IDAT", Stored(Bytes(10))), Chunk("IEND", {})});
    EXPECT_EQ(
        ReadFromMemory(Format(".PNG"), Concat({PngSignature, header(16384, 16384, 8, Rgba, 0), tiny})).Raster,
        nullptr);
    EXPECT_EQ(
        ReadFromMemory(Format(".PNG"), Concat({PngSignature, header(16384, 16384, 8, Rgba, 1), tiny})).Raster,
        nullptr);

    // Two rows of a 1024 x 100000 grey image.
    Bytes rows;
    for (uint32_t y = 0; y < 2; ++y) {
        rows.push_back(0);
        for (uint32_t x = 0; x < 1024; ++x)
            rows.push_back(static_cast<uint8_t>(x + y));
    }
    // The header declares 100000 rows but only two decode, so the raster must have 2 rows, not the
    // header's height.
    const ImageFrame cut = ReadFromMemory(Format(".PNG"),
        Concat({PngSignature, header(1024, 100000, 8, Grey, 0), Chunk("IDAT", Stored(rows)),
            Chunk("IEND", {})}));
    ASSERT_NE(cut.Raster, nullptr);
    EXPECT_EQ(cut.Raster->Rows, 2U);
    // Row 1's samples start at 1026, because row 0 takes 1025 bytes (filter + 1024 samples) and
    // row 1's filter byte sits at 1025.
    EXPECT_EQ(RowOf(cut, 1, 1024), Bytes(rows.begin() + 1026, rows.end()));
}

// Pictures whose every row the transforms widen, of 11585 x 11585 pixels (the largest square the
// limits admit), with image data for a row or for the first pass: each is made of the rows its
// data reach, however many bytes follow the data.
TEST(PngReader, WidenedRowsAreMadeOnlyAsTheDataReachThem)
{
    constexpr uint32_t Side = 11585;
    // 64 MiB, the ceiling every load's peak charge must stay under.
    constexpr uint64_t LargestCharge = uint64_t {64} << 20;
    // 17 KiB of extra bytes, after IEND or after the stream inside the image data, which must not
    // add rows.
    const Bytes padding(17 << 10);
    // A 2-byte tRNS for grey makes grey 0 transparent; tRNS {0} below makes palette entry 0
    // transparent.
    const Bytes greyKey = Chunk("tRNS", {0, 0});
    const Bytes twoColours = Chunk("PLTE", {0, 0, 0, 255, 255, 255});
    // Pass 1 of Adam7 holds every eighth row and column: 1449 rows of 182 bytes.
    const uint64_t firstPassRows = (Side + 7) / 8;
    // For the 1-bit first pass, (1449 + 7) / 8 = 182 bytes per row.
    const uint64_t firstPassBytes = (firstPassRows + 7) / 8;
    // The interlaced case expects the first pass's 1449 * 183 = 265167 bytes, filter bytes
    // included, divided by 1450, the size of one plain 1-bit row (1 + 1449): 182 rows. Every case
    // widens to 32 bits per pixel, except 16-bit grey, which widens to 64.
    const struct {
        const char* name;
        Bytes file;
        uint32_t rows;
        uint32_t bitsPerPixel;
    } cases[] = {
        {"1-bit grey with a transparent grey, bytes after the file",
            Concat({PngSignature, SquareHeader(Side, 1, Grey), greyKey, ImageData(1, 1449), Chunk("IEND", {}),
                padding}),
            1, 32},
        {"1-bit grey with a transparent grey, bytes after the stream in the image data",
            Concat({PngSignature, SquareHeader(Side, 1, Grey), greyKey, ImageData(1, 1449, padding.size()),
                Chunk("IEND", {})}),
            1, 32},
        {"1-bit palette with a transparent entry",
            Concat({PngSignature, SquareHeader(Side, 1, Palette), twoColours, Chunk("tRNS", {0}),
                ImageData(1, 1449), Chunk("IEND", {}), padding}),
            1, 32},
        {"8-bit grey with a transparent grey",
            Concat({PngSignature, SquareHeader(Side, 8, Grey), greyKey, ImageData(1, Side), Chunk("IEND", {}),
                padding}),
            1, 32},
        {"8-bit grey with alpha",
            Concat({PngSignature, SquareHeader(Side, 8, GreyAlpha), ImageData(1, 2 * Side), Chunk("IEND", {}),
                padding}),
            1, 32},
        {"16-bit grey with a transparent grey",
            Concat({PngSignature, SquareHeader(Side, 16, Grey), greyKey, ImageData(1, 2 * Side),
                Chunk("IEND", {}), padding}),
            1, 64},
        {"1-bit grey with a transparent grey, 300 rows: more than the first rows made",
            Concat({PngSignature, SquareHeader(Side, 1, Grey), greyKey, ImageData(300, 1449),
                Chunk("IEND", {}), padding}),
            300, 32},
        {"interlaced 1-bit grey with a transparent grey, the first pass only",
            Concat({PngSignature, SquareHeader(Side, 1, Grey, 1), greyKey,
                ImageData(firstPassRows, firstPassBytes), Chunk("IEND", {}), padding}),
            static_cast<uint32_t>(firstPassRows * (firstPassBytes + 1) / 1450), 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so the peak read afterwards belongs to this load alone.
        LastLoadHighestCharge() = 0;
        const ImageFrame frame = ReadFromMemory(Format(".PNG"), c.file);
        EXPECT_LT(LastLoadHighestCharge(), LargestCharge);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Size, Side);
        EXPECT_EQ(frame.Raster->Rows, c.rows);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), static_cast<int>(c.bitsPerPixel));
        // Only the first pixel of every eighth row is checked, and each must read 0xFFFFFF.
        for (uint32_t y = 0; y < frame.Raster->Rows; y += 8)
            ASSERT_EQ(frame.GetPixelRGB(y, 0), 0xFFFFFFu) << y;
    }
}

// Streams whose image data hold one row of a 4096 x 4096 picture widened 32 times, each followed
// by a chunk of 4096 bytes: each stream's rows come from its own data.
TEST(MngReader, EachStreamMakesOnlyTheRowsOfItsOwnData)
{
    constexpr int Streams = 4;
    // The MNG signature and a 28-byte MHDR open the file; MEND closes it after the streams.
    Bytes file = Concat({MngSignature, Chunk("MHDR", Bytes(28))});
    for (int i = 0; i < Streams; ++i)
        file = Concat({file, OneRowOfTransparentGrey(4096), Chunk("zzZz", Bytes(4096))});
    file = Concat({file, Chunk("MEND", {})});
    // Reset so the peak covers only this load of four streams.
    LastLoadHighestCharge() = 0;
    const ImageFrame chain = ReadFromMemory(Format(".MNG"), file);
    EXPECT_LT(LastLoadHighestCharge(), uint64_t {64} << 20);
    int frames = 0;
    // Frames are chained through Next; counting stops at a null link or a frame without a raster,
    // so exactly Streams frames of one row each must come out.
    for (const ImageFrame* frame = &chain; frame && frame->Raster; frame = frame->Next.get(), ++frames) {
        EXPECT_EQ(frame->Raster->Size, 4096u);
        EXPECT_EQ(frame->Raster->Rows, 1u);
    }
    EXPECT_EQ(frames, Streams);
}

// The chunks of a PNG file: type and data.
std::vector<std::pair<std::string, Bytes>> Chunks(const Bytes& file, bool& crcsOk)
{
    std::vector<std::pair<std::string, Bytes>> chunks;
    crcsOk = true;
    // Skips the 8-byte signature; each chunk takes 12 bytes beyond its data (length, type, CRC),
    // and a chunk whose length runs past the end stops the scan without being returned.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = uint32_t {file[at]} << 24 | uint32_t {file[at + 1]} << 16
            | uint32_t {file[at + 2]} << 8 | file[at + 3];
        if (at + 12 + length > file.size())
            break;
        // Type plus data, the span the PNG CRC covers.
        const Bytes typed(
            file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at + 8 + length));
        // Once any CRC mismatches, crcsOk stays false for the rest of the file.
        crcsOk = crcsOk
            && Bytes(file.begin() + static_cast<long>(at + 8 + length),
                   file.begin() + static_cast<long>(at + 12 + length))
                == BigEndian32(Crc32(typed));
        chunks.emplace_back(
            std::string(typed.begin(), typed.begin() + 4), Bytes(typed.begin() + 4, typed.end()));
        at += 12 + length;
    }
    return chunks;
}

void AddBlock(ImageFrame& frame, const char* name, const Bytes& data)
{
    // The item is sized to the data and filled by memcpy, then passed to AddProperty as a raw
    // pointer.
    auto* item = new PropertyItem(name, static_cast<uint32_t>(data.size()));
    std::memcpy(item->Data, data.data(), data.size());
    frame.AddProperty(item);
}

TEST(PngWriter, WritesTheFirstExifBlockAfterTheImageData)
{
    TempDir dir;
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2DRGB(Rgb8Code, 5, 3));
    // first counts down from 255 and second is ten 7s, so the two blocks cannot be taken for each
    // other.
    Bytes first(120), second(10, 7);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<uint8_t>(255 - i);
    AddBlock(frame, "Exif", first);
    AddBlock(frame, "Exif", second);
    const std::string path = dir.File("exif.png");
    ASSERT_EQ(SaveWith(Format(".PNG"), path.c_str(), frame), SaveOk);
    bool crcsOk = false;
    const auto chunks = Chunks(ReadFileBytes(path), crcsOk);
    EXPECT_TRUE(crcsOk);
    std::vector<std::string> types;
    for (const auto& chunk : chunks)
        types.push_back(chunk.first);
    // Only the first Exif block is written, and it comes after IDAT; the writer also emits sBIT
    // for this RGB raster.
    EXPECT_EQ(types, (std::vector<std::string> {"IHDR", "sBIT", "IDAT", "eXIf", "IEND"}));
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[3].second, first);
    // Reading the file back yields a single Exif block.
    EXPECT_EQ(Blocks(LoadWith(Format(".PNG"), path.c_str()), "Exif").size(), 1u);
}

TEST(PngWriter, WritesAPaletteOfTheRastersDepth)
{
    TempDir dir;
    const struct {
        const char* name;
        int pixelCode;
        uint32_t entries;
        uint8_t depth;
    } cases[] = {
        {"1 bit", Grey1Code, 2, 1},
        {"4 bits", Grey4Code, 16, 4},
        {"8 bits", Grey8Code, 256, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(c.pixelCode, 7, 2));
        // Two entries are set; their fourth component is 0.
        APalette* palette = BuildPalette(2, 8);
        const PixelRGB colours[] = {{1, 2, 3, 0}, {250, 100, 7, 0}};
        palette->SetRGB(0, &colours[0]);
        palette->SetRGB(1, &colours[1]);
        frame.AttachPalette(palette);
        const std::string path = dir.File("palette.png");
        // Every case writes to the same path, so each save replaces the last; the PLTE must hold 2
        // to the depth entries, 2, 16 or 256, whatever size the frame's palette has.
        ASSERT_EQ(SaveWith(Format(".PNG"), path.c_str(), frame), SaveOk);
        bool crcsOk = false;
        const auto chunks = Chunks(ReadFileBytes(path), crcsOk);
        ASSERT_GE(chunks.size(), 2u);
        // Bytes 8 and 9 of the IHDR data are depth and colour type.
        EXPECT_EQ(chunks[0].second[8], c.depth);
        EXPECT_EQ(chunks[0].second[9], Palette);
        ASSERT_EQ(chunks[1].first, "PLTE");
        Bytes expected(3 * c.entries, 0); // entries past the frame's palette are black
        // The first six bytes are the two colours set above.
        std::memcpy(expected.data(), "\x01\x02\x03\xFA\x64\x07", 6);
        EXPECT_EQ(chunks[1].second, expected);
    }
}

TEST(PngWriter, RefusesWhatPngCannotHold)
{
    TempDir dir;
    auto frameOf = [](Raster2DAbstract* raster, bool palette) {
        ImageFrame frame;
        frame.AttachRaster(raster);
        if (palette)
            frame.AttachPalette(BuildPalette(2, 8));
        return frame;
    };
    const struct {
        const char* name;
        ImageFrame frame;
        std::string path;
        int code; // 0: any negative code
    } cases[] = {
        {"no raster", ImageFrame(), dir.File("a.png"), -5},
        {"zero size", frameOf(MakeRaster2D(Grey8Code, 0, 0), false), dir.File("b.png"), -5},
        {"palette of 16 bits", frameOf(MakeRaster2D(Grey16Code, 3, 3), true), dir.File("c.png"), -4},
        {"grey of 32 bits", frameOf(MakeRaster2D(Grey32Code, 3, 3), false), dir.File("d.png"), -4},
        {"grey float", frameOf(MakeRaster2D(GreyFloatCode, 3, 3), false), dir.File("e.png"), -4},
        {"RGB 5-6-5", frameOf(MakeRaster2DRGB(Rgb565Code, 3, 3), false), dir.File("f.png"), -4},
        {"grey of 24 bits", frameOf(MakeRaster2D(Grey24Code, 3, 3), false), dir.File("g.png"), -8},
        {"missing folder", frameOf(MakeRaster2D(Grey8Code, 3, 3), false), dir.File("missing/h.png"), -1},
        {"full disk", frameOf(MakeRaster2D(Grey8Code, 3, 3), false), "/dev/full", 0},
    };
    // Expected codes: -5 with no raster or zero size, -4 for a palette over 16-bit samples, 32-bit
    // or float grey and 5-6-5 RGB, -8 for 24-bit grey, -1 for a missing folder. On Linux,
    // /dev/full fails writes with no space left, so that case only requires a negative code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = SaveWith(Format(".PNG"), c.path.c_str(), c.frame);
        if (c.code) {
            EXPECT_EQ(result, c.code);
        } else {
            EXPECT_LT(result, 0);
        }
        // Only a -4 refusal is checked for a leftover file.
        if (result == -4) {
            EXPECT_FALSE(std::filesystem::exists(c.path)) << "a refused depth leaves no file";
        }
    }
}

} // namespace
