/*
 * Tests the BMP reader and writer end to end. Each reader test fills a Layout, lets BmpFile lay it
 * out as file bytes, loads those bytes from memory under a .bmp or .dib name and checks the
 * pixels. Colour rows are compared packed as R | G << 8 | B << 16, palette rows by index, and
 * deeper rasters per component through Raster2DAbstractRGB. Writer tests save small rasters
 * through the .BMP and .DIB formats, read header fields at fixed offsets of the written file and
 * load the file again.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/Bytes.h"
#include "support/TempFile.h"
#include "FormatEntry.h"

// Bitmaps built byte by byte: the row layouts, RLE commands, bit fields and malformed headers.

namespace {

// The fields a test may change before BmpFile builds the bytes; the defaults give a 1 x 1, 8-bit,
// uncompressed bitmap with a 40-byte header.
struct Layout {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    std::vector<uint32_t> masks; // inside the header (52 bytes and more) or after it
    std::vector<uint8_t> palette; // stored entries, 4 bytes each
    std::vector<uint8_t> pixels; // the rows or the compressed data
};

// A .BMP file: file header, info header, masks, palette, pixels.
std::vector<uint8_t> BmpFile(const Layout& layout)
{
    // The info header is written field by field in little-endian order, so its first 40 bytes
    // always have the same layout whatever headerSize says.
    std::vector<uint8_t> info;
    Put32(info, layout.headerSize);
    Put32(info, static_cast<uint32_t>(layout.width));
    Put32(info, static_cast<uint32_t>(layout.height));
    Put16(info, 1);
    Put16(info, layout.bitCount);
    Put32(info, layout.compression);
    // The image size field is the byte count of the pixel data as given, even when that data is
    // compressed or cut short.
    Put32(info, static_cast<uint32_t>(layout.pixels.size()));
    // Resolution, colours used and colours important are all written as 0; tests that need colours
    // used patch it afterwards at offset 14 + 32.
    for (int i = 0; i < 4; ++i)
        Put32(info, 0);
    // Masks always start at byte 40. With a header of 40 bytes they follow the header; with 56 or
    // more they sit inside it and the padding below fills the rest.
    for (uint32_t mask : layout.masks)
        Put32(info, mask);
    while (info.size() < layout.headerSize)
        info.push_back(0);
    // Example: a 40-byte header with a 1024-byte palette gives an offset of 14 + 40 + 1024 = 1078.
    const uint32_t dataOffset = static_cast<uint32_t>(14 + info.size() + layout.palette.size());
    std::vector<uint8_t> file = {'B', 'M'};
    Put32(file, static_cast<uint32_t>(dataOffset + layout.pixels.size()));
    Put32(file, 0);
    Put32(file, dataOffset);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), layout.palette.begin(), layout.palette.end());
    file.insert(file.end(), layout.pixels.begin(), layout.pixels.end());
    return file;
}

// Colours of row y as packed R | G << 8 | B << 16.
std::vector<uint32_t> RowColours(const ImageFrame& frame, uint32_t y)
{
    std::vector<uint32_t> colours;
    // The loop checks for a missing raster, so a failed load gives an empty vector, not a crash.
    for (uint32_t x = 0; frame.Raster && x < frame.Raster->Size; ++x)
        colours.push_back(frame.GetPixelRGB(y, x));
    return colours;
}

// Same walk as RowColours, but it returns the raw stored values, which are palette indices for
// indexed rasters.
std::vector<uint32_t> RowValues(const ImageFrame& frame, uint32_t y)
{
    std::vector<uint32_t> values;
    for (uint32_t x = 0; frame.Raster && x < frame.Raster->Size; ++x)
        values.push_back(frame.GetPixel(y, x));
    return values;
}

// A palette of 256 entries whose entry i is blue i, green 255 - i, red 7.
std::vector<uint8_t> DistinctPalette()
{
    std::vector<uint8_t> palette;
    for (uint32_t i = 0; i < 256; ++i)
        palette.insert(palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0});
    return palette;
}

// The row is 6 bytes of pixels padded to 8, which is why two zero bytes follow the three words.
TEST(BmpReader, SixteenBitRowsWithoutBitFieldsAre555)
{
    Layout layout;
    layout.width = 3;
    layout.bitCount = 16;
    layout.pixels = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}; // red, green, blue, padding
    const ImageFrame frame = LoadImageMemory(BmpFile(layout), "test.bmp");
    ASSERT_NE(frame.Raster, nullptr);
    // Red in bits 10-14, green in 5-9, blue in 0-4 of the file's words.
    EXPECT_EQ(RowColours(frame, 0), (std::vector<uint32_t> {0x0000FF, 0x00FF00, 0xFF0000}));
}

// Each 5- or 6-bit value is widened by repeating its high bits. Example: red 16 gives 16 << 3 | 16
// >> 2 = 132, and green 32 in 6 bits gives 32 << 2 | 32 >> 4 = 130.
TEST(BmpReader, SixteenBitFieldsWidenToTheFullRange)
{
    const std::vector<uint32_t> masks565 = {0xF800, 0x07E0, 0x001F, 0};
    const std::vector<uint32_t> masks555 = {0x7C00, 0x03E0, 0x001F, 0};
    // Without masks the header stays at 40 bytes; with masks it becomes 56 bytes, 40 + 16, so all
    // four masks sit inside it.
    const struct {
        const char* name;
        uint32_t compression;
        std::vector<uint32_t> masks; // in a 56-byte header
        uint16_t word;
        uint32_t colour; // R | G << 8 | B << 16
    } cases[] = {
        {"5-5-5 white", 0, {}, 0x7FFF, 0xFFFFFF},
        {"5-5-5 red 16, green 1, blue 31", 0, {}, 16 << 10 | 1 << 5 | 31, 132 | 8 << 8 | 255 << 16},
        {"5-6-5 white", 3, masks565, 0xFFFF, 0xFFFFFF},
        {"5-6-5 red 1, green 32, blue 16", 3, masks565, 1 << 11 | 32 << 5 | 16, 8 | 130 << 8 | 132 << 16},
        {"5-6-5 black", 3, masks565, 0, 0},
        {"5-5-5 bit fields white", 3, masks555, 0x7FFF, 0xFFFFFF},
        {"bit fields without colour masks are 5-5-5", 3, {0, 0, 0, 0}, 0x7FFF, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.bitCount = 16;
        layout.compression = c.compression;
        layout.headerSize = c.masks.empty() ? 40 : 56;
        layout.masks = c.masks;
        // The word is stored low byte first and padded to the 4-byte row.
        layout.pixels = {static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8), 0, 0};
        const ImageFrame frame = LoadImageMemory(BmpFile(layout), "test.bmp");
        EXPECT_EQ(RowColours(frame, 0), std::vector<uint32_t> {c.colour});
    }
}

// The raster gets only as many rows as the data present can fill, not the height the header
// declares. This keeps tiny files with huge heights from allocating memory for them.
TEST(BmpReader, MakesOnlyTheRowsTheDataReaches)
{
    Layout tall; // width 1, 190 million rows, no pixels: the header of 54 bytes alone
    tall.height = 190000000;
    tall.bitCount = 24;
    Layout tallRle = tall;
    tallRle.bitCount = 8;
    tallRle.compression = 1;
    tallRle.palette = DistinctPalette();
    // The 24-bit row of 2 pixels is 6 bytes padded to 8; the 3 bytes after it fall short of a
    // second row.
    Layout cut; // one whole row and half of the next, which buys no row
    cut.width = 2;
    cut.height = 1000;
    cut.bitCount = 24;
    cut.pixels = {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7};
    // The 4 data bytes can fill at most 4 * 128 = 512 output bytes, which is 128 rows of 4 pixels,
    // so 128 rows are made out of the 100000 declared.
    Layout runs; // one run of 4 bytes: 128 output bytes a data byte at most, 4 a row
    runs.width = 4;
    runs.height = 100000;
    runs.compression = 1;
    runs.palette = DistinctPalette();
    runs.pixels = {4, 9, 0, 1};
    const struct {
        const char* name;
        Layout layout;
        uint32_t rows; // 0: no raster
        std::vector<uint32_t> bottomRow;
    } cases[] = {
        {"header alone", tall, 0, {}},
        {"RLE header alone", tallRle, 0, {}},
        {"rows cut short keep the whole ones that came", cut, 1, {0x030201, 0x060504}},
        {"RLE rows bounded by the longest runs", runs, 128, {9, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = LoadImageMemory(BmpFile(c.layout), "test.bmp");
        // The raster either exists or not exactly as the case expects; a missing raster ends that
        // case here.
        ASSERT_EQ(frame.Raster != nullptr, c.rows != 0);
        if (!frame.Raster)
            continue;
        EXPECT_EQ(frame.Raster->Rows, c.rows);
        // Raster row 0 is the top of the picture, so the rows decoded first, the bottom of the
        // picture, sit at the last raster index.
        const uint32_t bottom = frame.Raster->Rows - 1;
        EXPECT_EQ(
            c.layout.bitCount == 24 ? RowColours(frame, bottom) : RowValues(frame, bottom), c.bottomRow);
    }
}

// All three layouts must give the same RGBA components, so the masks decide the byte order of the
// stored pixel.
TEST(BmpReader, ThirtyTwoBitRowsKeepColoursAndAlpha)
{
    const struct {
        const char* name;
        uint32_t headerSize;
        uint32_t compression;
        std::vector<uint32_t> masks;
    } cases[] = {
        {"no compression", 40, 0, {}},
        {"standard masks", 108, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"red first", 108, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.bitCount = 32;
        layout.headerSize = c.headerSize;
        layout.compression = c.compression;
        layout.masks = c.masks;
        // Red 0x11, green 0x22, blue 0x33 in the masks' byte order.
        const bool redFirst = !c.masks.empty() && c.masks[0] == 0xFF;
        layout.pixels = redFirst ? std::vector<uint8_t> {0x11, 0x22, 0x33, 0x40}
                                 : std::vector<uint8_t> {0x33, 0x22, 0x11, 0x40};
        const ImageFrame frame = LoadImageMemory(BmpFile(layout), "test.bmp");
        ASSERT_NE(frame.Raster, nullptr);
        // The cast fails, and the test stops, if the reader made anything other than an RGB
        // raster.
        auto* rgba = dynamic_cast<Raster2DAbstractRGB*>(frame.Raster);
        ASSERT_NE(rgba, nullptr);
        ASSERT_EQ(rgba->GetChannels(), 4);
        // GetPixelComponent takes a component offset within the row, then the row; a 4-channel
        // pixel holds R, G, B, A at offsets 0 to 3.
        EXPECT_EQ(rgba->GetPixelComponent(0, 0), 0x11U);
        EXPECT_EQ(rgba->GetPixelComponent(1, 0), 0x22U);
        EXPECT_EQ(rgba->GetPixelComponent(2, 0), 0x33U);
        EXPECT_EQ(rgba->GetPixelComponent(3, 0), 0x40U);
    }
}

// Most writers leave the fourth byte of uncompressed 32-bit rows 0: a fourth byte that is 0 in
// every pixel carries no opacity (masks apply to bit fields only). Bit fields with an alpha mask
// and bytes not all 0 are alpha. ImageMagick shows these files so; PIL ignores the fourth byte of
// uncompressed rows.
TEST(BmpReader, UncompressedThirtyTwoBitRowsWhoseFourthBytesAreAllZeroAreOpaque)
{
    const std::vector<uint32_t> bgraMasks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const struct {
        const char* name;
        uint32_t headerSize;
        uint32_t compression;
        std::vector<uint32_t> masks;
        // The stored fourth bytes of the two pixels; alpha holds the alpha read back for each.
        uint8_t fourth[2]; // of the two pixels
        uint32_t alpha[2];
    } cases[] = {
        {"no compression, all zero", 40, 0, {}, {0, 0}, {255, 255}},
        {"no compression, one not zero", 40, 0, {}, {0, 0x80}, {0, 0x80}},
        {"version 5 header, all zero", 124, 0, bgraMasks, {0, 0}, {255, 255}},
        {"bit fields with alpha mask, all zero", 108, 3, bgraMasks, {0, 0}, {0, 0}},
        {"version 5 bit fields with alpha mask, one not zero", 124, 3, bgraMasks, {0x40, 0}, {0x40, 0}},
    };
    for (const auto& c : cases) {
        // Each case runs twice: once as a full .BMP, and once as a .DIB that lacks the 14-byte
        // file header.
        for (const bool dib : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dib ? ", .DIB" : ", .BMP"));
            Layout layout;
            layout.width = 2;
            layout.bitCount = 32;
            layout.headerSize = c.headerSize;
            layout.compression = c.compression;
            layout.masks = c.masks;
            layout.pixels = {0x33, 0x22, 0x11, c.fourth[0], 0x66, 0x55, 0x44, c.fourth[1]};
            std::vector<uint8_t> file = BmpFile(layout);
            // Dropping the file header leaves the info header at offset 0, with the pixels right
            // behind it.
            if (dib)
                file.erase(file.begin(), file.begin() + 14);
            const ImageFrame frame = LoadImageMemory(file, dib ? "test.dib" : "test.bmp");
            auto* rgba = dynamic_cast<Raster2DAbstractRGB*>(frame.Raster);
            ASSERT_NE(rgba, nullptr);
            ASSERT_EQ(rgba->GetChannels(), 4);
            EXPECT_EQ(RowColours(frame, 0), (std::vector<uint32_t> {0x332211, 0x665544}));
            // Offsets 3 and 7 are the alpha components of pixels 0 and 1 in a row of two 4-channel
            // pixels.
            EXPECT_EQ(rgba->GetPixelComponent(3, 0), c.alpha[0]);
            EXPECT_EQ(rgba->GetPixelComponent(7, 0), c.alpha[1]);
        }
    }
}

// The 64-bit values are multiplied by 8 and clamped to 65535. Red 8191 becomes 65528, green 1
// becomes 8, and blue 8192 would be 65536, so it is clamped to 65535.
TEST(BmpReader, SixtyFourBitValuesAreWidenedAndClamped)
{
    Layout layout;
    layout.bitCount = 64;
    layout.pixels = {0x00, 0x20, 0x01, 0x00, 0xFF, 0x1F, 0x00, 0x00}; // blue 8192, green 1, red 8191, alpha 0
    const ImageFrame frame = LoadImageMemory(BmpFile(layout), "test.bmp");
    auto* rgba = dynamic_cast<Raster2DAbstractRGB*>(frame.Raster);
    ASSERT_NE(rgba, nullptr);
    // Components come back in R, G, B, A order, although the file stores blue first.
    EXPECT_EQ(rgba->GetPixelComponent(0, 0), 8191U * 8);
    EXPECT_EQ(rgba->GetPixelComponent(1, 0), 8U);
    EXPECT_EQ(rgba->GetPixelComponent(2, 0), 65535U);
    EXPECT_EQ(rgba->GetPixelComponent(3, 0), 0U);
}

// A negative height marks rows stored top row first. Storing the rows in reverse must give the
// same picture as the positive height.
TEST(BmpReader, TopDownRowsReadInTheSameOrderAsBottomUp)
{
    Layout bottomUp;
    bottomUp.width = 1;
    bottomUp.height = 2;
    bottomUp.bitCount = 24;
    bottomUp.pixels = {1, 2, 3, 0, 4, 5, 6, 0}; // bottom row first
    Layout topDown = bottomUp;
    topDown.height = -2;
    topDown.pixels = {4, 5, 6, 0, 1, 2, 3, 0};
    const ImageFrame a = LoadImageMemory(BmpFile(bottomUp), "test.bmp");
    const ImageFrame b = LoadImageMemory(BmpFile(topDown), "test.bmp");
    ASSERT_NE(a.Raster, nullptr);
    ASSERT_NE(b.Raster, nullptr);
    for (uint32_t y = 0; y < 2; ++y)
        EXPECT_EQ(RowColours(a, y), RowColours(b, y));
    // The top row holds stored bytes 4, 5, 6, read as B, G, R, which packs to 0x040506.
    EXPECT_EQ(RowColours(a, 0), std::vector<uint32_t> {0x040506});
}

// Only two palette entries are stored. Indices 2 and 200 lie past the colours used and must read
// as the grey whose level equals the index.
TEST(BmpReader, PaletteEntriesPastColoursUsedHoldTheirIndex)
{
    Layout layout;
    layout.width = 4;
    layout.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    std::vector<uint8_t> file;
    layout.pixels = {0, 1, 2, 200};
    file = BmpFile(layout);
    // Offset 14 + 32 is the colours-used field of the info header, which BmpFile leaves at 0.
    file[14 + 32] = 2; // colours used
    const ImageFrame frame = LoadImageMemory(file, "test.bmp");
    ASSERT_NE(frame.Palette, nullptr);
    // Index 200 gives grey 0xC8 in every channel.
    EXPECT_EQ(RowColours(frame, 0), (std::vector<uint32_t> {0, 0xFFFFFF, 0x020202, 0xC8C8C8}));
}

// Palette indices are compared directly, so each expected number is the index a command placed.
TEST(BmpReader, RunLengthCommandsLandWhereTheyPoint)
{
    const struct {
        const char* name;
        uint32_t compression;
        int32_t width;
        int32_t height;
        std::vector<uint8_t> data;
        // Each pair of bytes is a count and a value. A zero count starts an escape: 0 means end of
        // line, 1 end of bitmap, 2 a delta, and anything larger an absolute run.
        std::vector<std::vector<uint32_t>> rows; // top row first
    } cases[] = {
        {"RLE8 run past the row is cut", 1, 4, 1, {3, 9, 3, 8, 0, 1}, {{9, 9, 9, 8}}},
        {"RLE8 end of line moves one row up", 1, 3, 2, {2, 5, 0, 0, 1, 6, 0, 1}, {{6, 0, 0}, {5, 5, 0}}},
        {"RLE8 delta", 1, 4, 2, {1, 1, 0, 2, 2, 1, 1, 7, 0, 1}, {{0, 0, 0, 7}, {1, 0, 0, 0}}},
        {"RLE8 absolute run with pad byte", 1, 4, 1, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1}, {{1, 2, 3, 4}}},
        {"RLE8 absolute run longer than the row is consumed whole", 1, 2, 2,
            {0, 4, 1, 2, 3, 4, 0, 0, 2, 9, 0, 1}, {{9, 9}, {1, 2}}},
        {"RLE8 delta past the row and the image", 1, 2, 2, {0, 2, 200, 0, 1, 5, 0, 2, 0, 9, 1, 6},
            {{0, 0}, {0, 0}}},
        {"RLE4 run alternates nibbles", 2, 5, 1, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
        {"RLE4 absolute run", 2, 5, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, {{1, 2, 3, 4, 5}}},
        {"RLE4 end of line", 2, 2, 2, {1, 0x30, 0, 0, 2, 0x45, 0, 1}, {{4, 5}, {3, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.bitCount = c.compression == 1 ? 8 : 4;
        layout.compression = c.compression;
        layout.palette = DistinctPalette();
        // DistinctPalette is cut to 256 entries for RLE8 and 16 for RLE4, the full palette of each
        // depth.
        layout.palette.resize(c.compression == 1 ? 1024 : 64);
        layout.pixels = c.data;
        const ImageFrame frame = LoadImageMemory(BmpFile(layout), "test.bmp");
        ASSERT_NE(frame.Raster, nullptr);
        // Rows are checked from the top, so the first command's output shows up in the last
        // expected row.
        for (uint32_t y = 0; y < c.rows.size(); ++y)
            EXPECT_EQ(RowValues(frame, y), c.rows[y]) << "row " << y;
    }
}

// A run of 200 fills pixels 0 to 199. The next run of 100 fits only 56 pixels before the 256-pixel
// row ends, so it is cut there.
TEST(BmpReader, FullRowRunsOf256Pixels)
{
    Layout layout;
    layout.width = 256;
    layout.compression = 1;
    layout.palette = DistinctPalette();
    // The commands are a run of 200 ones, a run of 100 twos, then end of bitmap.
    layout.pixels = {200, 1, 100, 2, 0, 1};
    const ImageFrame frame = LoadImageMemory(BmpFile(layout), "test.bmp");
    ASSERT_NE(frame.Raster, nullptr);
    std::vector<uint32_t> expected(200, 1);
    expected.resize(256, 2);
    EXPECT_EQ(RowValues(frame, 0), expected);
}

// Compression 4 and 5 carry a whole JPEG or PNG file as the pixel data, and the picture comes from
// decoding that file.
TEST(BmpReader, EmbeddedJpegAndPngStreamsAreDecoded)
{
    // A 6 x 4 picture of one colour, written by our JPEG and PNG writers and stored as the data of
    // a bitmap with compression 4 (JPEG) or 5 (PNG).
    const Ref<Raster2DAbstract> raster(MakeRaster2DRGB(Rgb8Code, 6, 4));
    ASSERT_TRUE(raster && raster->RowData);
    for (uint32_t y = 0; y < raster->Rows; ++y)
        for (uint32_t x = 0; x < raster->Size; ++x)
            raster->SetPixel(y, x, 200 | 40 << 8 | 10 << 16);
    ImageFrame picture;
    picture.AttachRaster(raster.get());
    const TempDir dir;
    const struct {
        const char* extension;
        uint32_t compression;
        int tolerance; // JPEG is lossy
    } cases[] = {{".jpg", 4, 4}, {".png", 5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string path = dir.Path() + "/stream" + c.extension;
        ASSERT_EQ(SaveImageFile(path.c_str(), picture), SaveOk);
        Layout layout;
        layout.width = 6;
        layout.height = 4;
        // The bit count is 0 because the depth comes from the embedded stream.
        layout.bitCount = 0;
        layout.compression = c.compression;
        layout.pixels = ReadFileBytes(path);
        const ImageFrame frame = LoadImageMemory(BmpFile(layout), "test.bmp");
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Size, 6u);
        EXPECT_EQ(frame.Raster->Rows, 4u);
        // Row 3 is checked, and every pixel there must be near R 200, G 40, B 10.
        for (uint32_t colour : RowColours(frame, 3)) {
            EXPECT_NEAR(colour & 0xFF, 200, c.tolerance);
            EXPECT_NEAR(colour >> 8 & 0xFF, 40, c.tolerance);
            EXPECT_NEAR(colour >> 16 & 0xFF, 10, c.tolerance);
        }
    }
}

// A file that cannot produce a picture gives no raster. A run-length file that breaks off keeps
// what it decoded. No case may leave a following frame.
TEST(BmpReader, MalformedFilesGiveWhatCompletedOrNothing)
{
    Layout rle;
    rle.width = 3;
    rle.height = 3;
    rle.compression = 1;
    rle.palette = DistinctPalette();
    // After a run of three 1s fills the bottom row, deltas of 255 and 200 point far outside the 3
    // x 3 picture, and the data stops without an end of bitmap.
    rle.pixels = {3, 1, 0, 2, 255, 255, 3, 2, 0, 2, 0, 200, 3, 3};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool raster;
    } cases[] = {
        {"empty", {}, false},
        {"wrong magic", {'B', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"huge size",
            [] {
                // A single data byte for a 0x7FFFFFFF by 0x7FFFFFFF picture.
                Layout l;
                l.width = 0x7FFFFFFF;
                l.height = 0x7FFFFFFF;
                l.pixels = {1};
                return BmpFile(l);
            }(),
            false},
        {"negative width",
            [] {
                Layout l;
                l.width = -5;
                l.pixels = {1, 0, 0, 0};
                return BmpFile(l);
            }(),
            false},
        {"height of INT_MIN",
            [] {
                Layout l;
                // The smallest int32 height, which has no positive counterpart of the same type.
                l.height = INT32_MIN;
                l.pixels = {1, 0, 0, 0};
                return BmpFile(l);
            }(),
            false},
        {"unknown header size",
            [] {
                Layout l;
                // 44 bytes matches no known info header size.
                l.headerSize = 44;
                l.pixels = {1, 0, 0, 0};
                return BmpFile(l);
            }(),
            false},
        {"unknown compression",
            [] {
                Layout l;
                l.compression = 9;
                l.pixels = {1, 0, 0, 0};
                return BmpFile(l);
            }(),
            false},
        {"bit fields of 64 bits",
            [] {
                // Compression 3 with 64-bit pixels has to be refused even though the masks follow
                // the header.
                Layout l;
                l.bitCount = 64;
                l.compression = 3;
                l.masks = {1, 2, 4};
                l.pixels.resize(8);
                return BmpFile(l);
            }(),
            false},
        {"odd depth",
            [] {
                Layout l;
                l.bitCount = 7;
                l.pixels = {1, 0, 0, 0};
                return BmpFile(l);
            }(),
            false},
        {"truncated bit-field rows",
            [] {
                Layout l;
                l.width = 4;
                l.bitCount = 16;
                l.compression = 3;
                l.headerSize = 56;
                l.masks = {0x7C00, 0x3E0, 0x1F, 0};
                // A row of four 16-bit pixels is 8 bytes, and only 3 are present.
                l.pixels = {1, 2, 3};
                return BmpFile(l);
            }(),
            false},
        {"truncated rows: no whole row",
            [] {
                Layout l;
                l.width = 5;
                l.height = 50;
                l.bitCount = 24;
                // A 24-bit row of 5 pixels is 15 bytes padded to 16, so 3 bytes make no whole row.
                l.pixels = {1, 2, 3};
                return BmpFile(l);
            }(),
            false},
        {"RLE deltas past the end", BmpFile(rle), true},
        {"RLE cut short",
            [rle] {
                Layout l = rle;
                // An absolute run of 5 pixels that has only 1 data byte behind it.
                l.pixels = {0, 5, 1};
                return BmpFile(l);
            }(),
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = LoadImageMemory(c.bytes, "test.bmp");
        EXPECT_EQ(frame.Raster != nullptr, c.raster);
        // None of the inputs may produce a chained second bitmap.
        EXPECT_EQ(frame.Next, nullptr);
    }
}

// Bitmaps placed one after another in one file load as a chain of frames. A following header whose
// data offset lies past the end of the file ends the chain.
TEST(BmpReader, ChainEndsWithABitmapWhoseRowsArePastTheFile)
{
    Layout layout;
    layout.bitCount = 24;
    layout.pixels = {1, 2, 3, 0};
    const std::vector<uint8_t> one = BmpFile(layout);
    std::vector<uint8_t> file = one;
    file.insert(file.end(), one.begin(), one.end());
    std::vector<uint8_t> far = one;
    // Byte 13 is the highest byte of the data offset, at file offset 10, so the offset becomes at
    // least 0xFF000000.
    far[13] = 0xFF; // data offset far past the end of the file
    file.insert(file.end(), far.begin(), far.end());
    const ImageFrame frame = LoadImageMemory(file, "test.bmp");
    ASSERT_NE(frame.Next, nullptr);
    // The second bitmap's stored bytes 1, 2, 3 are B, G, R, which packs to 0x010203.
    EXPECT_EQ(RowColours(*frame.Next, 0), std::vector<uint32_t> {0x010203});
    EXPECT_EQ(frame.Next->Next, nullptr); // a header whose rows lie past the file is no bitmap
}

// Grey rasters of up to 2 bits are written at 1 or 4 bits; every deeper grey becomes 8 bits with
// 256 colours, and colour rasters become 24-bit.
TEST(BmpWriter, DepthsAreWrittenAsTheFileFormatHasThem)
{
    const struct {
        const char* name;
        int pixelCode;
        bool colour;
        uint16_t bitCount;
        uint32_t headerSize;
        uint32_t coloursUsed;
    } cases[] = {
        {"grey 1", Grey1Code, false, 1, 40, 0},
        {"grey 2", Grey2Code, false, 4, 40, 16},
        {"grey 8", Grey8Code, false, 8, 40, 256},
        {"grey 16", Grey16Code, false, 8, 40, 256},
        {"grey 64", Grey64Code, false, 8, 40, 256},
        {"grey float", GreyFloatCode, false, 8, 40, 256},
        {"RGB 16", Rgb16Code, true, 24, 40, 0},
        {"565", Rgb565Code, true, 24, 40, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(c.colour ? MakeRaster2DRGB(c.pixelCode, 3, 2) : MakeRaster2D(c.pixelCode, 3, 2));
        // The .DIB file has no 14-byte file header, so the info header fields are read at offset 0
        // instead of 14.
        for (const auto& [save, fileHeader, name] :
            {std::tuple {&Format(".BMP"), 14U, "out.bmp"}, std::tuple {&Format(".DIB"), 0U, "out.dib"}}) {
            const std::string path = dir.File(name);
            ASSERT_EQ(SaveWith(*save, path.c_str(), frame), SaveOk);
            const std::vector<uint8_t> bytes = ReadFileBytes(path);
            ASSERT_GE(bytes.size(), fileHeader + 40);
            // Only the low two bytes of the 32-bit header size and colours-used fields are
            // checked, and only the low byte of the bit count.
            EXPECT_EQ(bytes[fileHeader] | bytes[fileHeader + 1] << 8, static_cast<int>(c.headerSize));
            EXPECT_EQ(bytes[fileHeader + 14], c.bitCount);
            EXPECT_EQ(bytes[fileHeader + 32] | bytes[fileHeader + 33] << 8, static_cast<int>(c.coloursUsed));
            const ImageFrame loaded = LoadImageFile(path.c_str());
            ASSERT_NE(loaded.Raster, nullptr);
            EXPECT_EQ(loaded.Raster->Size, 3U);
        }
    }
}

// An empty frame is reported as nothing to write; failures to create or write the file give a
// negative result.
TEST(BmpWriter, ReportsWhatItCannotWrite)
{
    TempDir dir;
    const std::string path = dir.File("none.bmp");
    EXPECT_EQ(SaveWith(Format(".BMP"), path.c_str(), ImageFrame()), SaveNothingToWrite);
    EXPECT_EQ(SaveWith(Format(".DIB"), path.c_str(), ImageFrame()), SaveNothingToWrite);
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(Grey8Code, 300, 300));
    EXPECT_LT(SaveWith(Format(".BMP"), (dir.Path() + "/missing/x.bmp").c_str(), frame), 0);
    // /dev/full refuses every write, so the error has to come back from the writer and not be
    // lost.
    EXPECT_LT(SaveWith(Format(".BMP"), "/dev/full", frame), 0);
    EXPECT_LT(SaveWith(Format(".DIB"), "/dev/full", frame), 0);
}

} // namespace
