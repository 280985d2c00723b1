/*
 * Tests the QOI reader and writer on streams built in memory. QoiHeader builds the 14-byte header
 * and QoiFile adds the chunks and the 8-byte end marker. ReadFromMemory loads the bytes through
 * the .QOI entry, and Components flattens the result. The reader tests cover every chunk kind,
 * streams that end early, headers larger than their data, the load charge and refused inputs. The
 * writer tests compare saved bytes with the chunks expected, check depth conversion by reloading,
 * and check that refused saves leave no file.
 */
#include "formats/ImageFormatList.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/LoadBudget.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/TempFile.h"

#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

std::vector<uint8_t> QoiHeader(uint32_t width, uint32_t height, uint8_t channels = 3, uint8_t colourSpace = 0)
{
    std::vector<uint8_t> bytes = {'q', 'o', 'i', 'f'};
    // Width then height, each as four bytes with the most significant first: a width of 100 gives
    // 0, 0, 0, 100.
    for (const uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    bytes.push_back(channels);
    bytes.push_back(colourSpace);
    return bytes;
}

std::vector<uint8_t> Join(std::vector<uint8_t> head, const std::vector<uint8_t>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::vector<uint8_t> QoiFile(
    uint32_t width, uint32_t height, uint8_t channels, const std::vector<uint8_t>& chunks)
{
    std::vector<uint8_t> bytes = QoiHeader(width, height, channels);
    bytes.insert(bytes.end(), chunks.begin(), chunks.end());
    // The QOI end marker is seven zero bytes and a 1.
    bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return bytes;
}

// Every channel of every pixel, row by row.
std::vector<uint32_t> Components(const ImageFrame& frame)
{
    std::vector<uint32_t> values;
    const auto* colour = dynamic_cast<const Raster2DAbstractRGB*>(frame.Raster);
    // A raster that is not RGB yields an empty vector.
    if (!colour)
        return values;
    for (uint32_t y = 0; y < colour->Rows; ++y)
        for (uint32_t i = 0; i < colour->Size * colour->GetChannels(); ++i)
            values.push_back(colour->GetPixelComponent(i, y));
    return values;
}

TEST(QoiReader, DecodesEveryChunkKind)
{
    const struct {
        const char* name;
        uint8_t channels;
        std::vector<uint8_t> chunks;
        std::vector<uint32_t> components; // 2 x 1 pixels, 3 x 1 for the index
    } cases[] = {
        {"RGB then RUN", 3, {0xFE, 10, 20, 30, 0xC0}, {10, 20, 30, 10, 20, 30}},
        {"DIFF wraps around", 3, {0xFE, 255, 0, 1, 0x40 | 3 << 4 | 0 << 2 | 1}, {255, 0, 1, 0, 254, 0}},
        {"LUMA", 3, {0xFE, 100, 100, 100, 0x80 | 40, 0x0F << 4 | 0x00}, {100, 100, 100, 115, 108, 100}},
        {"INDEX of the table entry set by an earlier pixel", 3,
            {0xFE, 1, 2, 3, 0xFE, 9, 9, 9, static_cast<uint8_t>((3 * 1 + 5 * 2 + 7 * 3 + 11 * 255) % 64)},
            {1, 2, 3, 9, 9, 9, 1, 2, 3}},
        {"RGBA keeps its alpha", 4, {0xFF, 1, 2, 3, 0x40, 0xFE, 4, 5, 6}, {1, 2, 3, 64, 4, 5, 6, 64}},
        {"the first pixel is opaque black", 4, {0xC1}, {0, 0, 0, 255, 0, 0, 0, 255}},
        {"the table starts as transparent black, and RGB keeps that alpha", 4, {0x00, 0xFE, 1, 2, 3},
            {0, 0, 0, 0, 1, 2, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is one row: two pixels, or three for the INDEX case.
        const auto width = static_cast<uint32_t>(c.components.size() / c.channels);
        const ImageFrame frame = ReadFromMemory(Format(".QOI"), QoiFile(width, 1, c.channels, c.chunks));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetChannels(), c.channels);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 8 * c.channels);
        EXPECT_EQ(Components(frame), c.components);
    }
}

TEST(QoiReader, ShortStreamsKeepTheRowsReachedAndRunsStopAtTheImageEnd)
{
    // 3 x 2: the stream ends after two pixels, the rest of their row in the last one's colour.
    const ImageFrame cut = ReadFromMemory(Format(".QOI"), Join(QoiHeader(3, 2), {0xFE, 7, 8, 9, 0x41}));
    EXPECT_EQ(Components(cut), (std::vector<uint32_t> {7, 8, 9, 5, 6, 8, 5, 6, 8}));
    // 2 x 3: the stream ends with the first row.
    const ImageFrame rowEnd = ReadFromMemory(Format(".QOI"), Join(QoiHeader(2, 3), {0xFE, 7, 8, 9, 0xC0}));
    EXPECT_EQ(Components(rowEnd), (std::vector<uint32_t> {7, 8, 9, 7, 8, 9}));
    // The stream ends in the middle of an RGB chunk.
    const ImageFrame inChunk
        = ReadFromMemory(Format(".QOI"), Join(QoiHeader(3, 1), {0xFE, 7, 8, 9, 0xFE, 1}));
    // The partial RGB chunk adds nothing; the row is finished in the colour before it.
    EXPECT_EQ(Components(inChunk), (std::vector<uint32_t> {7, 8, 9, 7, 8, 9, 7, 8, 9}));
    // A run of 62 into an image of 5 pixels fills it and ends.
    const ImageFrame run
        = ReadFromMemory(Format(".QOI"), QoiFile(5, 1, 3, {0xFE, 1, 1, 1, 0xFD, 0xFE, 2, 2, 2}));
    // The RGB chunk after the run is never read.
    EXPECT_EQ(Components(run), std::vector<uint32_t>(15, 1));
    // One chunk byte cannot make a row of 63 pixels: the 62 it makes begin the row, which is kept.
    const ImageFrame longRow = ReadFromMemory(Format(".QOI"), Join(QoiHeader(63, 2, 4), {0xFD}));
    std::vector<uint32_t> opaqueBlack;
    for (int x = 0; x < 63; ++x)
        opaqueBlack.insert(opaqueBlack.end(), {0, 0, 0, 255});
    EXPECT_EQ(Components(longRow), opaqueBlack);
}

TEST(QoiReader, AHeaderLargerThanItsDataGivesTheRowsTheDataMakeAndTakesNoMore)
{
    // 8000 x 6000 RGBA whose chunks end after 100 rows of the longest runs.
    constexpr uint32_t Width = 8000, Height = 6000, RowsMade = 100, MaxRun = 62;
    constexpr uint32_t Pixels = Width * RowsMade;
    // 800000 pixels make 12903 runs of 62 (799986 pixels), and a last run of 14 is written as 0xC0
    // | 13.
    std::vector<uint8_t> chunks(Pixels / MaxRun, 0xC0 | (MaxRun - 1));
    chunks.push_back(static_cast<uint8_t>(0xC0 | (Pixels % MaxRun - 1)));
    // The charge is reset so that only this load is measured.
    LastLoadHighestCharge() = 0;
    const ImageFrame frame = ReadFromMemory(Format(".QOI"), Join(QoiHeader(Width, Height, 4), chunks));
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.Raster->Size, Width);
    EXPECT_EQ(frame.Raster->Rows, RowsMade);
    EXPECT_EQ(frame.GetPixelRGB(RowsMade - 1, Width - 1), 0u);
    // The rows the data can reach, their row table included, and nothing for the rows they cannot.
    EXPECT_LE(LastLoadHighestCharge(), uint64_t {RowsMade} * (Width * 4 + sizeof(uint8_t*)));
}

TEST(QoiReader, RefusesMalformedHeadersAndStreamsWithoutAPixel)
{
    std::vector<uint8_t> badMagic = QoiFile(1, 1, 3, {0xC0});
    badMagic[3] = 'g';
    const std::vector<uint8_t> header = QoiHeader(1, 1);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"short header", std::vector<uint8_t>(header.begin(), header.end() - 1)},
        {"header only", QoiHeader(1, 1)},
        {"wrong signature", badMagic},
        {"colour space 2", Join(QoiHeader(1, 1, 3, 2), {0xC0})},
        {"channels 2", Join(QoiHeader(1, 1, 2), {0xC0})},
        {"zero width", QoiFile(0, 1, 3, {0xC0})},
        {"height 65536", QoiFile(1, 65536, 3, {0xC0})},
        {"65535 x 65535 from 22 bytes", QoiFile(65535, 65535, 4, {0xC0})},
        {"no chunk complete", Join(QoiHeader(2, 1), {0xFE, 1, 2})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".QOI"), c.bytes);
        EXPECT_TRUE(frame.IsEmpty());
    }
    // One run that fills a 62 x 1 image is enough for an image.
    EXPECT_FALSE(ReadFromMemory(Format(".QOI"), Join(QoiHeader(62, 1), {0xFD})).IsEmpty());
}

// Writes `frame` and returns the file's bytes.
std::vector<uint8_t> SavedBytes(const ImageFrame& frame)
{
    TempDir dir;
    const std::string path = dir.File("out.qoi");
    // A failed save is reported but the file is still read, so the byte comparison shows what was
    // left.
    EXPECT_EQ(SaveWith(Format(".QOI"), path.c_str(), frame), SaveOk);
    return ReadFileBytes(path);
}

TEST(QoiWriter, ChoosesTheChunksOfThePublishedEncoder)
{
    ImageFrame red;
    Raster2DAbstractRGB* raster = MakeRaster2DRGB(Rgb8Code, 100, 1);
    red.AttachRaster(raster);
    for (uint32_t x = 0; x < 100; ++x)
        raster->SetPixelComponent(3 * x, 0, 255);
    // The first pixel: red 255 from 0 is not a DIFF without wrap-around, so RGB; then RUN 62 and
    // RUN 37.
    EXPECT_EQ(SavedBytes(red), QoiFile(100, 1, 3, {0xFE, 255, 0, 0, 0xFD, 0xC0 | 36}));

    ImageFrame mixed;
    Raster2DAbstractRGBA* rgba = MakeRaster2DRGBA(Rgb8Code, 5, 1);
    mixed.AttachRaster(rgba);
    const uint32_t pixels[5][4]
        = {{1, 1, 1, 255}, {2, 0, 1, 255}, {12, 10, 11, 255}, {1, 1, 1, 255}, {1, 1, 1, 200}};
    for (uint32_t x = 0; x < 5; ++x)
        for (uint32_t c = 0; c < 4; ++c)
            rgba->SetPixelComponent(4 * x + c, 0, pixels[x][c]);
    // INDEX position of (1, 1, 1, 255) by the QOI hash r * 3 + g * 5 + b * 7 + a * 11 modulo 64.
    const uint8_t firstIndex = (3 + 5 + 7 + 11 * 255) % 64;
    // Pixel 3 differs from pixel 2 by (10, 10, 10): too far for DIFF, but LUMA with dr - dg = db -
    // dg = 0. Pixel 4 repeats pixel 1 and is written as INDEX. Pixel 5 changes alpha, which needs
    // RGBA.
    EXPECT_EQ(SavedBytes(mixed),
        QoiFile(5, 1, 4,
            {0x40 | 3 << 4 | 3 << 2 | 3, // DIFF +1 +1 +1
                0x40 | 3 << 4 | 1 << 2 | 2, // DIFF +1 -1 0
                0x80 | (10 + 32), 0x88, // LUMA dg 10, dr - dg 0, db - dg 0
                firstIndex, 0xFF, 1, 1, 1, 200}));

    // Opaque black after another colour is not in the table, which starts as transparent black.
    ImageFrame whiteBlack;
    Raster2DAbstractRGB* pair = MakeRaster2DRGB(Rgb8Code, 2, 1);
    whiteBlack.AttachRaster(pair);
    for (uint32_t c = 0; c < 3; ++c)
        pair->SetPixelComponent(c, 0, 255);
    // After white, opaque black cannot be a DIFF without wrap-around, and its table slot holds
    // transparent black, so it is written as RGB.
    EXPECT_EQ(SavedBytes(whiteBlack), QoiFile(2, 1, 3, {0xFE, 255, 255, 255, 0xFE, 0, 0, 0}));
}

TEST(QoiWriter, WritesEveryDepthAsEightBitColour)
{
    // A 1-bit raster is black and white, not the raw 0 and 1; a palette frame gives its colours.
    ImageFrame bits;
    bits.AttachRaster(MakeRaster2D(Grey1Code, 3, 1));
    bits.Raster->SetPixel(0, 1, 1);
    ImageFrame indexed;
    indexed.AttachRaster(MakeRaster2D(Grey8Code, 2, 1));
    indexed.Raster->SetPixel(0, 1, 1);
    Ref<APalette> palette(BuildPalette(2, 8));
    palette->SetComponent(0, 200);
    // Component 5 is the blue of entry 1, as the expected colours show.
    palette->SetComponent(5, 77);
    indexed.AttachPalette(palette.get());
    ImageFrame wide;
    wide.AttachRaster(MakeRaster2D(Grey16Code, 1, 1));
    wide.Raster->SetPixel(0, 0, 0xABCD);
    const struct {
        const char* name;
        const ImageFrame* frame;
        std::vector<uint32_t> components;
    } cases[] = {
        {"1-bit grey", &bits, {0, 0, 0, 255, 255, 255, 0, 0, 0}},
        {"palette indexes", &indexed, {200, 0, 0, 0, 0, 77}},
        {"16-bit grey keeps the high byte", &wide, {0xAB, 0xAB, 0xAB}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("depth.qoi");
        ASSERT_EQ(SaveWith(Format(".QOI"), path.c_str(), *c.frame), SaveOk);
        // Each case is checked by reloading, so only the colours reach the test, not the chunks.
        EXPECT_EQ(Components(LoadWith(Format(".QOI"), path.c_str())), c.components);
    }
}

TEST(QoiWriter, RefusesWhatItCannotWriteWithoutLeavingAFile)
{
    ImageFrame floats;
    floats.AttachRaster(MakeRaster2D(GreyFloatCode, 2, 2));
    ImageFrame tooWide;
    // A width of 65536 is refused even for a 1-bit raster.
    tooWide.AttachRaster(MakeRaster2D(Grey1Code, 65536, 1));
    TempDir dir;
    const std::string path = dir.File("refused.qoi");
    EXPECT_EQ(SaveWith(Format(".QOI"), path.c_str(), floats), SaveNothingToWrite);
    EXPECT_EQ(SaveWith(Format(".QOI"), path.c_str(), tooWide), SaveNothingToWrite);
    EXPECT_EQ(SaveWith(Format(".QOI"), path.c_str(), ImageFrame()), SaveNothingToWrite);
    // None of the three refused saves leaves a file at the path.
    EXPECT_FALSE(std::filesystem::exists(path));
    ImageFrame grey;
    grey.AttachRaster(MakeRaster2D(Grey8Code, 3, 3));
    // The save to /dev/full fails, and the test expects -3.
    EXPECT_EQ(SaveWith(Format(".QOI"), "/dev/full", grey), -3);
}

} // namespace
