#include "formats/ImageFormatList.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/LoadBudget.h"
#include "fuzz/AttackInputs.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"
#include "HeapPeak.h"
#include "ReadFromMemory.h"

// WebP pictures through our writer and reader: rows, alpha, metadata chunks, quality, files whose
// RIFF and chunk sizes lie, cut files and animated ones.

#include "FormatTestImages.h"
#include "FormatEntry.h"

namespace {

constexpr int LossyTolerance = 24; // largest difference of a colour sample at the default quality

// A smooth picture (lossy coding keeps it within the tolerance) with alpha varying by pixel.
ImageFrame Gradient(uint32_t width, uint32_t height, bool alpha)
{
    ImageFrame frame;
    frame.AttachRaster(
        alpha ? MakeRaster2DRGBA(Rgb8Code, width, height) : MakeRaster2DRGB(Rgb8Code, width, height));
    const uint32_t channels = alpha ? 4 : 3;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = frame.Raster->GetRow(y) + channels * x;
            pixel[0] = static_cast<uint8_t>(40 + 6 * x);
            pixel[1] = static_cast<uint8_t>(200 - 5 * y);
            pixel[2] = static_cast<uint8_t>(90 + 2 * x + 3 * y);
            if (alpha)
                pixel[3] = static_cast<uint8_t>(17 * x + 29 * y);
        }
    return frame;
}

// The chunk codes of a RIFF file, in order; a chunk whose size passes the end ends the list.
std::vector<std::string> ChunkCodes(const std::vector<uint8_t>& file)
{
    std::vector<std::string> codes;
    for (size_t at = 12; at + 8 <= file.size();) {
        codes.emplace_back(reinterpret_cast<const char*>(file.data() + at), 4);
        uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        at += 8 + size + size % 2;
    }
    return codes;
}

std::vector<uint8_t> SaveToBytes(const ImageFrame& frame)
{
    TempDir dir;
    const std::string path = dir.File("picture.webp");
    EXPECT_EQ(SaveWith(Format(".WEBP"), path.c_str(), frame), 0);
    return ReadFileBytes(path);
}

TEST(WebpRoundTrip, RowsStayInPlaceAndAlphaIsKept)
{
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        const ImageFrame frame = Gradient(13, 7, alpha);
        const ImageFrame loaded = ReadFromMemory(Format(".WEBP"), SaveToBytes(frame));
        ASSERT_NE(loaded.Raster, nullptr);
        ASSERT_EQ(loaded.Raster->Size, 13u);
        ASSERT_EQ(loaded.Raster->Rows, 7u);
        ASSERT_EQ(loaded.Raster->GetChannels(), alpha ? 4 : 3);
        const uint32_t channels = alpha ? 4 : 3;
        for (uint32_t y = 0; y < 7; ++y)
            for (uint32_t i = 0; i < 13 * channels; ++i) {
                const int expected = frame.Raster->GetRow(y)[i];
                const int actual = loaded.Raster->GetRow(y)[i];
                if (alpha && i % 4 == 3)
                    ASSERT_EQ(actual, expected) << "alpha at " << i / 4 << "," << y;
                else
                    ASSERT_LE(std::abs(actual - expected), LossyTolerance) << i << "," << y;
            }
    }
}

TEST(WebpRoundTrip, MetadataTravelsInItsChunks)
{
    ImageFrame frame = Gradient(5, 3, false);
    const std::string exif("II*\0\x08\0\0\0", 8);
    AddBlock(frame, ExifProperty, exif);
    AddBlock(frame, IccProperty, std::string("profile bytes\0\1\2", 16));
    AddBlock(frame, XmpProperty, "<x:xmpmeta/>");
    AddBlock(frame, CommentProperty, "not written");
    const std::vector<uint8_t> file = SaveToBytes(frame);
    EXPECT_EQ(ChunkCodes(file), std::vector<std::string>({"VP8X", "ICCP", "VP8 ", "EXIF", "XMP "}));
    const ImageFrame loaded = ReadFromMemory(Format(".WEBP"), file);
    ASSERT_NE(loaded.Raster, nullptr);
    EXPECT_EQ(BlockOf(loaded, ExifProperty), exif);
    EXPECT_EQ(BlockOf(loaded, IccProperty), std::string("profile bytes\0\1\2", 16));
    EXPECT_EQ(BlockOf(loaded, XmpProperty), "<x:xmpmeta/>");
    EXPECT_EQ(BlockOf(loaded, CommentProperty), "<none>");

    // An Exif chunk that starts with the APP1 header loses it; a comment alone writes a plain file.
    ImageFrame prefixed = Gradient(5, 3, false);
    AddBlock(prefixed, ExifProperty, std::string("Exif\0\0", 6) + exif);
    EXPECT_EQ(BlockOf(ReadFromMemory(Format(".WEBP"), SaveToBytes(prefixed)), ExifProperty), exif);
    ImageFrame commented = Gradient(5, 3, false);
    AddBlock(commented, CommentProperty, "plain");
    EXPECT_EQ(ChunkCodes(SaveToBytes(commented)), std::vector<std::string>({"VP8 "}));
}

TEST(WebpWriter, QualityComesFromItsProperty)
{
    const ImageFrame plain = Gradient(31, 17, false);
    const auto withQuality = [&plain](int32_t quality) {
        ImageFrame frame(plain);
        frame.AddProperty(new PropertyItemInt(QualityProperty, quality));
        return SaveToBytes(frame);
    };
    EXPECT_EQ(SaveToBytes(plain), withQuality(78));
    EXPECT_NE(withQuality(90), withQuality(78));
    EXPECT_GT(withQuality(100).size(), withQuality(10).size());
}

TEST(WebpReader, LyingAndShortFilesGiveNoPicture)
{
    const std::vector<uint8_t> good = SaveToBytes(Gradient(9, 5, true));
    ASSERT_NE(ReadFromMemory(Format(".WEBP"), good).Raster, nullptr);
    const auto changed = [&good](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return bytes;
    };
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() / 2);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"16 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 16)},
        {"not RIFF", changed(0, 0x46464952 + 1)},
        {"RIFF size tiny", changed(4, 4)},
        {"first chunk size huge", changed(16, 0xFFFFFFF0)},
        {"first chunk size short", changed(16, 4)},
        {"canvas huge", changed(24, 0xFFFFFFFF)},
        {"cut in half", cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadFromMemory(Format(".WEBP"), c.bytes).Raster, nullptr);
    }
}

// A picture of `channels` 8-bit channels with every sample different from its neighbours, so a
// file of it holds data for every macroblock.
ImageFrame Noise(uint32_t width, uint32_t height, uint32_t channels)
{
    ImageFrame frame;
    frame.AttachRaster(
        channels == 4 ? MakeRaster2DRGBA(Rgb8Code, width, height) : MakeRaster2DRGB(Rgb8Code, width, height));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width * channels; ++x)
            frame.Raster->GetRow(y)[x] = static_cast<uint8_t>((x * 7919 + y * 104729) >> 3);
    return frame;
}

// A lossless side x side picture whose green samples take 8 bits each (value x + y), the other
// channels none.
std::vector<uint8_t> LosslessGreenRamp(uint32_t side)
{
    attack::WebpBits bits;
    attack::PutLosslessHeader(bits, side, side);
    bits.Put(0, 3); // no transform, colour cache or entropy image
    bits.PutEightBitCode(256 + 24, 256);
    for (int code = 0; code < 4; ++code) // red, blue, alpha, distance
        bits.PutSingleSymbolCode(0);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            bits.PutCode((x + y) & 0xFF, 8);
    return attack::WebpFile({{"VP8L", bits.Data()}});
}

// The first `count` rows of two rasters hold the same bytes.
bool SameRows(const Raster2DAbstract& a, const Raster2DAbstract& b, uint32_t count)
{
    for (uint32_t y = 0; y < count; ++y)
        if (std::memcmp(a.GetRow(y), b.GetRow(y), a.RowStride()) != 0)
            return false;
    return true;
}

TEST(WebpReader, ACutFileGivesTheRowsBeforeItsEnd)
{
    const std::vector<uint8_t> lossy = SaveToBytes(Noise(64, 256, 3));
    const std::vector<uint8_t> lossless = LosslessGreenRamp(64);
    const auto cut = [](const std::vector<uint8_t>& file, size_t size) {
        return std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    };
    std::vector<uint8_t> riffClaimsMore = lossy;
    riffClaimsMore[7] = 0x7F;
    const struct {
        const char* name;
        std::vector<uint8_t> whole;
        std::vector<uint8_t> file;
        uint32_t fewestRows;
        uint32_t mostRows;
    } cases[] = {
        {"lossy cut in its last quarter", lossy, cut(lossy, lossy.size() * 3 / 4), 64, 255},
        {"lossy cut early", lossy, cut(lossy, lossy.size() / 4), 1, 128},
        {"lossless cut in half", lossless, cut(lossless, lossless.size() / 2), 16, 63},
        {"RIFF claiming more than the file holds", lossy, riffClaimsMore, 256, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame whole = ReadFromMemory(Format(".WEBP"), c.whole);
        const ImageFrame part = ReadFromMemory(Format(".WEBP"), c.file);
        ASSERT_NE(whole.Raster, nullptr);
        ASSERT_NE(part.Raster, nullptr);
        EXPECT_GE(part.Raster->Rows, c.fewestRows);
        EXPECT_LE(part.Raster->Rows, c.mostRows);
        EXPECT_EQ(part.Raster->Size, whole.Raster->Size);
        EXPECT_TRUE(SameRows(*part.Raster, *whole.Raster, part.Raster->Rows));
    }
}

TEST(WebpReader, FlatPicturesOfOurWriterLoadWhole)
{
    // A flat picture codes each macroblock in its few bits of modes alone: the first partition is
    // about all the file, and the rows it shows must still be every row. Black takes one step;
    // white, with rows past the first step's 48 MiB, two.
    for (const auto& [value, rows] : {std::pair {0, 256U}, std::pair {255, 1040U}}) {
        SCOPED_TRACE(value);
        ImageFrame frame = Gradient(16383, rows, false);
        for (uint32_t y = 0; y < frame.Raster->Rows; ++y)
            std::memset(frame.Raster->GetRow(y), value, frame.Raster->RowStride());
        const std::vector<uint8_t> file = SaveToBytes(frame);
        frame = ImageFrame();
        const ImageFrame loaded = ReadFromMemory(Format(".WEBP"), file);
        ASSERT_NE(loaded.Raster, nullptr);
        EXPECT_EQ(loaded.Raster->Size, 16383U);
        EXPECT_EQ(loaded.Raster->Rows, rows);
        EXPECT_EQ(loaded.Raster->GetRow(rows - 1)[0], value);
    }
}

TEST(WebpReader, AnimatedFilesAreRefusedBeforeTheirCanvasIsMade)
{
    LastLoadHighestCharge() = 1;
    EXPECT_EQ(ReadFromMemory(Format(".WEBP"), attack::WebpAnimatedCanvas(2048, 2048, 1024)).Raster, nullptr);
    EXPECT_EQ(LastLoadHighestCharge(), 0U);
}

TEST(WebpReader, AFileIsDecodedWhereItLies)
{
    // The heap of a load from a path: the raster and the lossless decoder's copy of the picture
    // with its rows of caches, never the file's 256 KiB beside them.
    constexpr uint32_t Side = 512;
    TempDir dir;
    const std::string path = dir.File("ramp.webp");
    const std::vector<uint8_t> file = LosslessGreenRamp(Side);
    WriteFileBytes(path, file);
    const auto [frame, peak] = WithHeapPeak([&path] { return LoadWith(Format(".WEBP"), path.c_str()); });
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.Raster->Rows, Side);
    if (peak < 0)
        GTEST_SKIP() << "the heap is measured in a sanitizer build";
    constexpr int64_t Slack = 64 << 10;
    const int64_t decoderCopy = 4 * int64_t {Side} * (Side + 17);
    EXPECT_LE(peak, decoderCopy + 3 * int64_t {Side} * Side + Slack) << "file of " << file.size() << " bytes";
}

} // namespace
