/*
 * Tests the AAI, AVS and ART readers and writers on files built byte by byte and on the bytes our
 * writer produces. AppendAai, AppendAvs and ArtFile lay out images in each format. ReadFromMemory
 * or LoadWith reads them into a chain of ImageFrame linked through Next. RasterPixel reads back
 * one pixel's four samples for comparison. The AAI cases also pin down how alpha 254 and 255 are
 * told apart in each image. The malformed cases fix which damaged input yields no image, and which
 * stops a chain after its whole images.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/Bytes.h"
#include "support/TempFile.h"
#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

// AAI, AVS and ART files built byte by byte from their layouts, and our own files taken apart.

namespace {

// Writes value most significant byte first.
void Put32BE(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

struct Rgba {
    // fileAlpha is the opacity byte exactly as it is stored in the file, before any AAI 254
    // handling.
    uint8_t r, g, b, fileAlpha;
};

// One AAI image: sizes little-endian, pixels B, G, R, alpha.
void AppendAai(std::vector<uint8_t>& file, uint32_t width, uint32_t height, const std::vector<Rgba>& pixels)
{
    Put32(file, width);
    Put32(file, height);
    for (const Rgba& p : pixels)
        file.insert(file.end(), {p.b, p.g, p.r, p.fileAlpha});
}

// One AVS image: sizes big-endian, pixels alpha, R, G, B.
void AppendAvs(std::vector<uint8_t>& file, uint32_t width, uint32_t height, const std::vector<Rgba>& pixels)
{
    Put32BE(file, width);
    Put32BE(file, height);
    for (const Rgba& p : pixels)
        file.insert(file.end(), {p.fileAlpha, p.r, p.g, p.b});
}

// The raster's four samples of pixel x in row y.
std::vector<uint32_t> RasterPixel(const ImageFrame& frame, uint32_t y, uint32_t x)
{
    // Gives an empty vector for a missing or non-RGB raster. Components are indexed along the row,
    // so pixel x's samples are at 4x to 4x+3.
    auto* rgba = dynamic_cast<Raster2DAbstractRGB*>(frame.Raster);
    std::vector<uint32_t> samples;
    for (uint32_t c = 0; rgba && c < 4; ++c)
        samples.push_back(rgba->GetPixelComponent(4 * x + c, y));
    return samples;
}

ImageFrame RgbaFrame(uint32_t width, uint32_t height, uint32_t seed)
{
    ImageFrame frame;
    Raster2DAbstractRGBA* raster = MakeRaster2DRGBA(Rgb8Code, width, height);
    frame.AttachRaster(raster);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t i = 0; i < 4 * width; ++i)
            raster->SetPixelComponent(i, y, (seed + 29 * i + 71 * y) % 256);
    return frame;
}

TEST(AaiAvsReader, PixelsReorderAndKeepTheirOpacity)
{
    // This image also holds 255, so its 254 must read back as 254 and not be made opaque.
    const std::vector<Rgba> pixels = {{10, 20, 30, 255}, {40, 50, 60, 254}, {70, 80, 90, 0}, {1, 2, 3, 100}};
    const struct {
        const char* name;
        const ImageFormatEntry& format;
        void (*append)(std::vector<uint8_t>&, uint32_t, uint32_t, const std::vector<Rgba>&);
    } formats[] = {{"AAI", Format(".AAI"), AppendAai}, {"AVS", Format(".AVS"), AppendAvs}};
    for (const auto& [name, format, append] : formats) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> file;
        // 2 x 2 pixels, row by row: pixel 2 is row 1, column 0.
        append(file, 2, 2, pixels);
        const ImageFrame frame = ReadFromMemory(format, file);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 32);
        EXPECT_EQ(RasterPixel(frame, 0, 0), (std::vector<uint32_t> {10, 20, 30, 255}));
        EXPECT_EQ(RasterPixel(frame, 0, 1), (std::vector<uint32_t> {40, 50, 60, 254}));
        EXPECT_EQ(RasterPixel(frame, 1, 0), (std::vector<uint32_t> {70, 80, 90, 0}));
        EXPECT_EQ(RasterPixel(frame, 1, 1), (std::vector<uint32_t> {1, 2, 3, 100}));
    }
}

TEST(AaiFiles, Alpha254IsOpaqueInImagesWithout255AndBothRoundTrip)
{
    std::vector<uint8_t> file;
    AppendAai(file, 2, 1, {{1, 2, 3, 254}, {4, 5, 6, 7}}); // as other programs write opaque pixels
    AppendAai(file, 1, 1, {{7, 8, 9, 255}});
    // Each image is judged on its own. The first has a 254 and no 255, so the 254 reads as 255.
    // The second image is not affected.
    const ImageFrame chain = ReadFromMemory(Format(".AAI"), file);
    ASSERT_EQ(ChainLength(chain), 2U);
    EXPECT_EQ(RasterPixel(chain, 0, 0), (std::vector<uint32_t> {1, 2, 3, 255}));
    EXPECT_EQ(RasterPixel(chain, 0, 1), (std::vector<uint32_t> {4, 5, 6, 7}));
    EXPECT_EQ(RasterPixel(*chain.Next, 0, 0), (std::vector<uint32_t> {7, 8, 9, 255}));

    // Opaque is written as 254 unless the image holds alpha 254.
    TempDir dir;
    const std::string path = dir.File("a.aai");
    ImageFrame opaque = RgbaFrame(1, 1, 0);
    opaque.Next = std::make_unique<ImageFrame>(RgbaFrame(2, 1, 0));
    auto* second = dynamic_cast<Raster2DAbstractRGB*>(opaque.Next->Raster);
    dynamic_cast<Raster2DAbstractRGB*>(opaque.Raster)->SetPixelComponent(3, 0, 255);
    second->SetPixelComponent(3, 0, 255);
    second->SetPixelComponent(7, 0, 254);
    ASSERT_EQ(SaveWith(Format(".AAI"), path.c_str(), opaque), SaveOk);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Image one is 8 header bytes plus 4 pixel bytes, so its alpha is at 11. Image two starts at
    // 12, and its pixels' alphas are at 12 + 11 and 12 + 15. The first image's 255 is written as
    // 254. The second image holds a 254, so its 255 stays 255.
    ASSERT_EQ(bytes.size(), 12U + 16U);
    EXPECT_EQ(bytes[11], 254);
    EXPECT_EQ(bytes[12 + 11], 255);
    EXPECT_EQ(bytes[12 + 15], 254);
    // Reading back reverses this: image one's lone 254 becomes 255, while image two's 255 and 254
    // stay distinct.
    const ImageFrame loaded = LoadWith(Format(".AAI"), path.c_str());
    ASSERT_EQ(ChainLength(loaded), 2U);
    EXPECT_EQ(RasterPixel(loaded, 0, 0)[3], 255U);
    EXPECT_EQ(RasterPixel(*loaded.Next, 0, 0)[3], 255U);
    EXPECT_EQ(RasterPixel(*loaded.Next, 0, 1)[3], 254U);
}

TEST(AaiAvsReader, ImagesOneAfterAnotherMakeAChainAndAShortOneEndsIt)
{
    std::vector<uint8_t> file;
    AppendAvs(file, 3, 1, {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}});
    AppendAvs(file, 1, 2, {{4, 4, 4, 255}, {5, 5, 5, 0}});
    const ImageFrame chain = ReadFromMemory(Format(".AVS"), file);
    ASSERT_EQ(ChainLength(chain), 2U);
    EXPECT_EQ(chain.Raster->Size, 3U);
    EXPECT_EQ(chain.Next->Raster->Rows, 2U);
    EXPECT_EQ(RasterPixel(*chain.Next, 1, 0), (std::vector<uint32_t> {5, 5, 5, 0}));

    file.pop_back(); // the second image is one byte short of its sizes
    // A cut image ends the chain, but the whole image before it is kept.
    EXPECT_EQ(ChainLength(ReadFromMemory(Format(".AVS"), file)), 1U);
}

TEST(AaiAvsReader, MalformedFilesGiveNoImageOrTheImagesBefore)
{
    std::vector<uint8_t> one;
    AppendAvs(one, 1, 1, {{9, 9, 9, 255}});
    // Appends the given bytes after a whole 1 x 1 AVS image of 12 bytes.
    const auto withTail = [&one](std::vector<uint8_t> tail) {
        std::vector<uint8_t> file = one;
        file.insert(file.end(), tail.begin(), tail.end());
        return file;
    };
    // Sizes are big-endian in AVS and little-endian in AAI. So 0,1,0,0 in AVS is width 65536, and
    // FF,FF,0,0 in AAI is 65535. Damage after a whole first image still keeps that one frame.
    const struct {
        const char* name;
        const ImageFormatEntry& format;
        std::vector<uint8_t> bytes;
        size_t frames;
    } cases[] = {
        {"empty", Format(".AVS"), {}, 0},
        {"sizes only", Format(".AVS"), {0, 0, 0, 2, 0, 0, 0, 2}, 0},
        {"one byte short", Format(".AVS"), std::vector<uint8_t>(one.begin(), one.end() - 1), 0},
        {"zero width", Format(".AVS"), {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
        {"width above 65535", Format(".AVS"), {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
        {"65535 x 65535 with an 8-byte body", Format(".AAI"),
            {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {"size product past 32 bits", Format(".AAI"), {0xFF, 0xFF, 0, 0, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0}, 0},
        {"a second header cut short", Format(".AVS"), withTail({0, 0, 0}), 1},
        {"a second image with a zero height", Format(".AVS"), withTail({0, 0, 0, 1, 0, 0, 0, 0}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChainLength(ReadFromMemory(c.format, c.bytes)), c.frames);
    }
}

TEST(AaiAvsWriter, ChainsOfDifferentWidthsSaveWholeAndLoadBack)
{
    TempDir dir;
    const struct {
        const ImageFormatEntry& format;
        const char* name;
    } formats[] = {{Format(".AAI"), "x.aai"}, {Format(".AVS"), "x.avs"}};
    for (const auto& [format, name] : formats) {
        SCOPED_TRACE(name);
        ImageFrame chain = RgbaFrame(3, 2, 1);
        chain.Next = std::make_unique<ImageFrame>(RgbaFrame(5, 1, 2));
        const std::string path = dir.File(name);
        ASSERT_EQ(SaveWith(format, path.c_str(), chain), SaveOk);
        // Each image is an 8-byte header plus 4 bytes a pixel: 32 bytes for 3 x 2 and 28 for 5 x
        // 1, with no padding and no shared header.
        EXPECT_EQ(ReadFileBytes(path).size(), (8 + 3 * 2 * 4) + (8 + 5 * 1 * 4U));
        const ImageFrame loaded = LoadWith(format, path.c_str());
        ASSERT_EQ(ChainLength(loaded), 2U);
        // Both frames of each chain are compared pixel by pixel.
        for (const auto& [original, back] :
            {std::pair {&chain, &loaded}, {chain.Next.get(), loaded.Next.get()}})
            for (uint32_t y = 0; y < original->Raster->Rows; ++y)
                for (uint32_t x = 0; x < original->Raster->Size; ++x) {
                    EXPECT_EQ(RasterPixel(*back, y, x), RasterPixel(*original, y, x));
                }
    }
}

TEST(AaiAvsWriter, OpaqueAaiPixelsAreWrittenWith254AndGreyIsOpaque)
{
    TempDir dir;
    ImageFrame grey;
    // A grey image has no alpha, so every pixel is written opaque: 254 in AAI, since no pixel
    // holds 254, and 255 in AVS.
    grey.AttachRaster(MakeRaster2D(Grey8Code, 2, 1));
    grey.SetPixel(0, 0, 17);
    grey.SetPixel(0, 1, 200);
    const std::string aai = dir.File("g.aai");
    ASSERT_EQ(SaveWith(Format(".AAI"), aai.c_str(), grey), SaveOk);
    // AAI has width 2 and height 1 little-endian, then B, G, R and alpha per pixel. AVS, below,
    // has big-endian sizes, then alpha, R, G and B.
    EXPECT_EQ(ReadFileBytes(aai),
        (std::vector<uint8_t> {2, 0, 0, 0, 1, 0, 0, 0, 17, 17, 17, 254, 200, 200, 200, 254}));
    const std::string avs = dir.File("g.avs");
    ASSERT_EQ(SaveWith(Format(".AVS"), avs.c_str(), grey), SaveOk);
    EXPECT_EQ(ReadFileBytes(avs),
        (std::vector<uint8_t> {0, 0, 0, 2, 0, 0, 0, 1, 255, 17, 17, 17, 255, 200, 200, 200}));
}

TEST(AaiArtAvsWriter, RefusesWhatItCannotStoreBeforeCreatingTheFile)
{
    TempDir dir;
    ImageFrame tooWide;
    // Width 65536 is one past the largest width the reader tests accept, and all three writers
    // must refuse it.
    tooWide.AttachRaster(MakeRaster2D(Grey1Code, 65536, 1));
    ImageFrame noRaster;
    const struct {
        const ImageFormatEntry& format;
        const char* name;
    } formats[] = {{Format(".AAI"), "a.aai"}, {Format(".AVS"), "a.avs"}, {Format(".ART"), "a.art"}};
    for (const auto& [format, name] : formats) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        EXPECT_EQ(SaveWith(format, path.c_str(), noRaster), SaveNothingToWrite);
        EXPECT_EQ(SaveWith(format, path.c_str(), tooWide), SaveNothingToWrite);
        // The refusal comes before the file is created, so no empty or partial file is left
        // behind.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// An ART file: the four header words, then each row's bytes and a zero pad after odd counts.
std::vector<uint8_t> ArtFile(uint32_t width, const std::vector<std::vector<uint8_t>>& rows)
{
    std::vector<uint8_t> file;
    // The header words are 0, the width, 0 and the row count, each written with Put16.
    for (uint32_t word : {0U, width, 0U, static_cast<uint32_t>(rows.size())})
        Put16(file, word);
    for (const auto& row : rows) {
        file.insert(file.end(), row.begin(), row.end());
        // An odd byte count gets one zero byte, so every row ends on an even offset.
        if (row.size() % 2)
            file.push_back(0);
    }
    return file;
}

TEST(ArtFiles, RowsArePaddedToEvenByteCountsBothWays)
{
    TempDir dir;
    // Widths 1 and 8 give one byte a row and need a pad, 9 gives two bytes and no pad, and 17
    // gives three bytes and a pad. Bits beyond the width are zero in every row, so the writer's
    // output can equal the hand-built file byte for byte.
    const struct {
        uint32_t width;
        std::vector<std::vector<uint8_t>> rows; // (width + 7) / 8 bytes each
    } cases[] = {
        {1, {{0x80}, {0x00}, {0x80}}},
        {8, {{0xA5}, {0x5A}}},
        {9, {{0xFF, 0x80}, {0x12, 0x00}}},
        {17, {{0x01, 0x02, 0x80}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const std::vector<uint8_t> file = ArtFile(c.width, c.rows);
        const ImageFrame frame = ReadFromMemory(Format(".ART"), file);
        ASSERT_NE(frame.Raster, nullptr);
        ASSERT_EQ(frame.Raster->GetBitsPerPixel(), 1);
        ASSERT_EQ(frame.Raster->Size, c.width);
        ASSERT_EQ(frame.Raster->Rows, c.rows.size());
        for (uint32_t y = 0; y < c.rows.size(); ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                EXPECT_EQ(frame.GetPixel(y, x), (c.rows[y][x / 8] >> (7 - x % 8)) & 1U) << y << "," << x;
        const std::string path = dir.File("a.art");
        ASSERT_EQ(SaveWith(Format(".ART"), path.c_str(), frame), SaveOk);
        // Saving the frame that was read must reproduce the hand-built file, pads included.
        EXPECT_EQ(ReadFileBytes(path), file);
    }
}

TEST(ArtFiles, ColourIsReducedByTheLineConversion)
{
    ImageFrame colour;
    Raster2DAbstractRGB* raster = MakeRaster2DRGB(Rgb8Code, 5, 2);
    colour.AttachRaster(raster);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t i = 0; i < 15; ++i)
            raster->SetPixelComponent(i, y, (i * 53 + y * 97) % 256);
    TempDir dir;
    const std::string path = dir.File("c.art");
    ASSERT_EQ(SaveWith(Format(".ART"), path.c_str(), colour), SaveOk);
    const ImageFrame loaded = LoadWith(Format(".ART"), path.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    // Each colour row fed through a Grey1 line gives the expected one-bit values, and the saved
    // and reloaded pixels must equal them.
    Ref<Raster1DAbstract> line(MakeRaster1D(Grey1Code, 5));
    for (uint32_t y = 0; y < 2; ++y) {
        line->SetLine(raster->SelectRow(y));
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(loaded.GetPixel(y, x), line->GetValue(x));
    }
}

TEST(ArtFiles, MalformedFilesGiveNoImage)
{
    // Width 9 gives two bytes a row, so good is 8 header bytes plus 4 row bytes, with no pads.
    std::vector<uint8_t> good = ArtFile(9, {{1, 2}, {3, 4}});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The file must match its header exactly. Missing or extra bytes, an absent pad, a zero width
    // or row count, or a size its bytes cannot fill each give an empty frame. The pad case has
    // width 1 and two rows, but only two row bytes where four are needed.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header cut short", {0, 0, 9, 0, 0}},
        {"header only", ArtFile(9, {})},
        {"zero width", {0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"one byte long", longer},
        {"pad missing after an odd row", {0, 0, 1, 0, 0, 0, 2, 0, 0x80, 0x80}},
        {"huge size with few bytes", {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ReadFromMemory(Format(".ART"), c.bytes).IsEmpty());
    }
}

} // namespace
