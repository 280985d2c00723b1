/*
 * Tests the FL32 reader and writer on files with a 16-byte header: the "FL32" signature followed
 * by little-endian 32-bit row, column and channel counts, then 32-bit float samples. Fl32File
 * builds such files through PutU32, and FloatSamples reads a loaded raster's rows back as floats
 * so they can be compared with the samples written. Reader cases go through ReadFromMemory. Writer
 * cases save with SaveWith into a temporary directory and either compare the raw bytes or load the
 * file again with LoadWith.
 */
#include "formats/ImageFormatList.h"

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

void PutU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    // Appends the value low byte first, so 0x01020304 becomes 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A file laid out by hand: signature, rows, columns, channels, then the samples.
std::vector<uint8_t> Fl32File(
    uint32_t rows, uint32_t columns, uint32_t channels, const std::vector<float>& samples)
{
    std::vector<uint8_t> bytes = {'F', 'L', '3', '2'};
    PutU32(bytes, rows);
    PutU32(bytes, columns);
    PutU32(bytes, channels);
    for (const float sample : samples) {
        uint32_t bits = 0;
        // Copies the float's bit pattern into an integer, so NaN, infinities and -0 are written
        // bit for bit.
        std::memcpy(&bits, &sample, sizeof bits);
        PutU32(bytes, bits);
    }
    return bytes;
}

std::vector<float> FloatSamples(const Raster2DAbstract& raster)
{
    std::vector<float> samples;
    // A row holds width times channels floats, for example 6 for a 2-wide RGB row.
    const size_t count = static_cast<size_t>(raster.Size) * raster.GetChannels();
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        // Reads the row bytes as floats, which assumes the raster holds 32-bit float samples.
        const auto* row = reinterpret_cast<const float*>(raster.GetRow(y));
        samples.insert(samples.end(), row, row + count);
    }
    return samples;
}

TEST(Fl32Reader, ReadsOneThreeAndFourChannels)
{
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t channels;
        uint32_t width;
        uint32_t height;
        std::vector<float> samples;
    } cases[] = {
        {"grey, rows before columns", Fl32File(2, 3, 1, {0, 0.5F, -1, 1e30F, 7, 8}), 1, 3, 2,
            {0, 0.5F, -1, 1e30F, 7, 8}},
        {"RGB", Fl32File(1, 2, 3, {1, 2, 3, 4, 5, 6}), 3, 2, 1, {1, 2, 3, 4, 5, 6}},
        {"RGBA", Fl32File(1, 1, 4, {0.25F, 0.5F, 0.75F, 1}), 4, 1, 1, {0.25F, 0.5F, 0.75F, 1}},
        {"a cut file keeps its top rows", Fl32File(3, 2, 1, {1, 2, 3, 4, 5}), 1, 2, 2, {1, 2, 3, 4}},
    };
    // The header gives rows before columns, so Fl32File(2, 3, ...) is 3 wide and 2 high. The cut
    // file of 3 rows, 2 wide, carries 5 samples, which is 2 whole rows, and these are kept top
    // first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".FL32"), c.file);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetChannels(), c.channels);
        // Float rasters report negative bits per pixel, -32 per channel, so RGB is -96.
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), -32 * static_cast<int>(c.channels));
        EXPECT_EQ(frame.Raster->Size, c.width);
        EXPECT_EQ(frame.Raster->Rows, c.height);
        EXPECT_EQ(FloatSamples(*frame.Raster), c.samples);
    }
}

TEST(Fl32Reader, RefusesMalformedFiles)
{
    // Changing the fourth byte breaks the signature. Dropping the last byte of a sample-less file
    // leaves a 15-byte header.
    std::vector<uint8_t> badSignature = Fl32File(1, 1, 1, {1});
    badSignature[3] = '3';
    std::vector<uint8_t> cutHeader = Fl32File(1, 1, 1, {});
    cutHeader.pop_back();
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"wrong signature", badSignature},
        {"cut header", cutHeader},
        {"two channels", Fl32File(1, 1, 2, {1, 2})},
        {"five channels", Fl32File(1, 1, 5, {1, 2, 3, 4, 5})},
        {"zero rows", Fl32File(0, 1, 1, {1})},
        {"zero columns", Fl32File(1, 0, 1, {1})},
        {"no data", Fl32File(1, 1, 1, {})},
        {"rows 0xFFFFFFFF without data", Fl32File(0xFFFFFFFF, 1, 1, {1})},
        {"columns 0xFFFFFFFF", Fl32File(1, 0xFFFFFFFF, 4, {1, 2, 3, 4})},
        {"less than one row", Fl32File(1, 3, 1, {1, 2})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must give an empty frame: a bad header, a channel count other than 1, 3 or 4,
        // a zero side, no data, or less than one whole row.
        EXPECT_TRUE(ReadFromMemory(Format(".FL32"), c.file).IsEmpty());
    }
}

TEST(Fl32Writer, WritesFloatsOfTheRastersChannels)
{
    TempDir dir;
    const std::string path = dir.File("x.fl32");
    ImageFrame doubles;
    doubles.AttachRaster(MakeRaster2D(GreyDoubleCode, 3, 2));
    for (uint32_t i = 0; i < 6; ++i)
        doubles.Raster->SetPixelD(i / 3, i % 3, 0.25 * i - 0.5);
    ASSERT_EQ(SaveWith(Format(".FL32"), path.c_str(), doubles), SaveOk);
    EXPECT_EQ(ReadFileBytes(path), Fl32File(2, 3, 1, {-0.5F, -0.25F, 0, 0.25F, 0.5F, 0.75F}));

    ImageFrame colour;
    auto* rgb = MakeRaster2DRGB(Rgb8Code, 2, 1);
    colour.AttachRaster(rgb);
    for (uint32_t i = 0; i < 6; ++i)
        rgb->SetPixelComponent(i, 0, 40 * i);
    ASSERT_EQ(SaveWith(Format(".FL32"), path.c_str(), colour), SaveOk);
    const ImageFrame loaded = LoadWith(Format(".FL32"), path.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    EXPECT_EQ(loaded.Raster->GetChannels(), 3);
    // 16 header bytes plus two pixels of three 4-byte floats.
    ASSERT_EQ(ReadFileBytes(path).size(), 16U + 6 * 4);
    // The picture shows as it did.
    for (uint32_t x = 0; x < 2; ++x)
        EXPECT_EQ(loaded.GetPixelRGB(0, x), colour.GetPixelRGB(0, x)) << x;
}

TEST(Fl32Writer, FloatSamplesSurviveExactly)
{
    const float values[] = {0.1F, -3.5e30F, 1e-40F, std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), -0.0F, 123.456F, 7};
    TempDir dir;
    const std::string path = dir.File("x.fl32");
    // A 4-wide grey float raster and a 1-wide RGBA float raster both hold 4 floats a row, so the
    // same 8 values fill each of them.
    for (const int channels : {1, 4}) {
        SCOPED_TRACE(channels);
        ImageFrame frame;
        frame.AttachRaster(
            channels == 1 ? MakeRaster2D(GreyFloatCode, 4, 2) : MakeRaster2DRGBA(RgbFloatCode, 1, 2));
        for (uint32_t y = 0; y < 2; ++y)
            std::memcpy(frame.Raster->GetRow(y), values + 4 * y, 4 * sizeof(float));
        ASSERT_EQ(SaveWith(Format(".FL32"), path.c_str(), frame), SaveOk);
        const ImageFrame loaded = LoadWith(Format(".FL32"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        for (uint32_t y = 0; y < 2; ++y)
            EXPECT_EQ(std::memcmp(loaded.Raster->GetRow(y), values + 4 * y, 4 * sizeof(float)), 0);
    }
}

TEST(Fl32Writer, ReportsWhatItCannotWrite)
{
    ImageFrame grey;
    grey.AttachRaster(MakeRaster2D(Grey8Code, 3, 2));
    TempDir dir;
    const std::string path = dir.File("x.fl32");
    // A frame with no raster gives SaveNothingToWrite.
    EXPECT_EQ(SaveWith(Format(".FL32"), path.c_str(), ImageFrame()), SaveNothingToWrite);
    // Integer grey would load as a float picture of other levels.
    EXPECT_EQ(SaveWith(Format(".FL32"), path.c_str(), grey), SaveNothingToWrite);
    // Neither refusal may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    ImageFrame colour;
    colour.AttachRaster(MakeRaster2DRGB(Rgb8Code, 3, 2));
    EXPECT_EQ(SaveWith(Format(".FL32"), "/nonexistent-folder/x.fl32", colour), SaveCannotOpen);
    // /dev/full opens but fails on write, and that failure is expected as -3, distinct from
    // SaveCannotOpen.
    EXPECT_EQ(SaveWith(Format(".FL32"), "/dev/full", colour), -3);
}

} // namespace
