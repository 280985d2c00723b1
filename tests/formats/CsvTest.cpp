/*
 * Tests the CSV reader and writer, reached through the format table. The reader picks the smallest
 * integer depth of 1, 2, 4, 8, 16 or 32 bits that holds the largest value. Once any number has a
 * fraction, a sign or an exponent, it uses 64-bit doubles (bits per pixel -64). It treats
 * punctuation as separators and ';' as the start of a comment, pads short rows with zero, and
 * refuses text that is not a table. The writer puts each row on a line with ', ' between samples,
 * and it refuses rasters it cannot write before creating the file.
 */
#include "formats/ImageFormatList.h"

#include <chrono>
#include <cmath>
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

std::vector<uint8_t> Bytes(const std::string& text)
{
    // The text's bytes without a terminating NUL, as the reader would see a file.
    return {text.begin(), text.end()};
}

// Row-major samples through GetPixelD, so integer and double rasters compare alike as doubles.
std::vector<double> Samples(const ImageFrame& frame)
{
    std::vector<double> samples;
    for (uint32_t y = 0; y < frame.Raster->Rows; ++y)
        for (uint32_t x = 0; x < frame.Raster->Size; ++x)
            samples.push_back(frame.Raster->GetPixelD(y, x));
    return samples;
}

TEST(CsvReader, PicksTheDepthThatHoldsTheNumbers)
{
    // Width is the longest row and height the count of rows holding numbers. For example, 300 is
    // above 255, so it gives 16 bits, and 65536 is above 65535, so it gives 32 bits. A value too
    // large for 32 bits is held as 4294967295, and 2.0 still counts as an integer.
    const struct {
        const char* name;
        std::string text;
        int bitsPerPixel;
        uint32_t width;
        uint32_t height;
        std::vector<double> samples;
    } cases[] = {
        {"short second row left zero", "0, 1, 1\n1 0\n", 1, 3, 2, {0, 1, 1, 1, 0, 0}},
        {"2 and 3 give 2 bits", "3,2", 2, 2, 1, {3, 2}},
        {"4 to 15 give 4 bits", "15 4", 4, 2, 1, {15, 4}},
        {"16 to 255 give 8 bits", "16\n255\n", 8, 1, 2, {16, 255}},
        {"300 gives 16 bits", "1, 300\n", 16, 2, 1, {1, 300}},
        {"65536 gives 32 bits", "65536", 32, 1, 1, {65536}},
        {"40 digits clamp to 32 bits", "1234567890123456789012345678901234567890 7", 32, 2, 1,
            {4294967295.0, 7}},
        {"2.0 is an integer", "1 2.0 3", 2, 3, 1, {1, 2, 3}},
        {"2.5 makes every sample a double", "1 2.5\n300 4\n", -64, 2, 2, {1, 2.5, 300, 4}},
        {"a negative number is a double", "-1, 2", -64, 2, 1, {-1, 2}},
        {"an exponent is a double, either case", "1e2 2.5E-1 3e+1", -64, 3, 1, {100, 0.25, 30}},
        {"a comment after the numbers", "10, 20 ; thirty 30\n", 8, 2, 1, {10, 20}},
        {"comment and empty lines are no rows", "; note\n\n  \n5\n", 4, 1, 1, {5}},
        {"carriage returns and tabs", "1\t2\r\n3\t4\r\n", 4, 2, 2, {1, 2, 3, 4}},
        {"punctuation and a lone minus are separators", "(1) - [2] = 3", 2, 3, 1, {1, 2, 3}},
        {"a colon before the numbers is skipped", ": 7", 4, 1, 1, {7}},
        {"byte 128 is skipped", "1\x80 2", 2, 2, 1, {1, 2}},
        {"a fraction of digits", "0.125 1.5", -64, 2, 1, {0.125, 1.5}},
        {"underflow reads as 0", "1e-400, -1e-400, 2", -64, 3, 1, {0, 0, 2}},
        {"the smallest denormal", "4.9e-324", -64, 1, 1, {std::numeric_limits<double>::denorm_min()}},
        {"overflow reads as the largest double", "1e400 -1e400", -64, 2, 1,
            {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".CSV"), Bytes(c.text));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(frame.Raster->Size, c.width);
        EXPECT_EQ(frame.Raster->Rows, c.height);
        EXPECT_EQ(Samples(frame), c.samples);
    }
}

TEST(CsvReader, RefusesTextThatIsNoTable)
{
    // Letters outside a comment, bytes 0, 129 and 255, and a colon after any number refuse the
    // whole text, while byte 128 and a colon before the first number pass (see the cases above).
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no numbers", " , ;\n; 1 2 3\n"},
        {"a header line of names", "width, height\n1, 2\n"},
        {"a letter after the numbers", "1, 2, x\n"},
        {"a NUL byte", std::string("1 2\n3", 5) + std::string(1, '\0')},
        {"byte 129", "1 \x81 2"},
        {"byte 255", "1 2\n\xFF"},
        {"a colon after a number", "1 2: 3"},
        {"a colon after a number on a later line", "1 2\n3 4 : 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ReadFromMemory(Format(".CSV"), Bytes(c.text)).IsEmpty());
    }
}

// One line of N numbers and N lines of one number would ask for an N x N picture.
TEST(CsvReader, RefusesMostlyEmptyTablesQuickly)
{
    // 8000 numbers on the first line, then 8000 one-number lines, give a width of 8000 and 8001
    // rows: about 64 million samples for 16000 numbers. The time limit checks that the reader
    // refuses without filling them.
    constexpr size_t N = 8000;
    std::string text;
    for (size_t i = 0; i < N; ++i)
        text += "0 ";
    text += '\n';
    for (size_t i = 0; i < N; ++i)
        text += "1\n";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadFromMemory(Format(".CSV"), Bytes(text)).IsEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A full table of the same count of numbers is a picture.
    std::string full;
    // 160 x 100 is the same 16000 numbers; the comma ending each row adds no column.
    for (size_t y = 0; y < 100; ++y) {
        for (size_t x = 0; x < 160; ++x)
            full += "1,";
        full += '\n';
    }
    const ImageFrame frame = ReadFromMemory(Format(".CSV"), Bytes(full));
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.Raster->Size, 160U);
    EXPECT_EQ(frame.Raster->Rows, 100U);
}

TEST(CsvWriter, WritesCommaSeparatedLines)
{
    TempDir dir;
    const std::string path = dir.File("x.csv");
    ImageFrame bytes;
    bytes.AttachRaster(MakeRaster2D(Grey8Code, 3, 2));
    // SetPixel takes the row first, then the column.
    bytes.Raster->SetPixel(0, 1, 128);
    bytes.Raster->SetPixel(0, 2, 255);
    bytes.Raster->SetPixel(1, 0, 7);
    ASSERT_EQ(SaveWith(Format(".CSV"), path.c_str(), bytes), SaveOk);
    const std::vector<uint8_t> text = ReadFileBytes(path);
    // Pixels never set are written as 0.
    EXPECT_EQ(std::string(text.begin(), text.end()), "0, 128, 255\n7, 0, 0\n");

    ImageFrame reals;
    reals.AttachRaster(MakeRaster2D(GreyDoubleCode, 3, 1));
    reals.Raster->SetPixelD(0, 0, 0.5);
    reals.Raster->SetPixelD(0, 1, -2.25);
    reals.Raster->SetPixelD(0, 2, 1e-300);
    ASSERT_EQ(SaveWith(Format(".CSV"), path.c_str(), reals), SaveOk);
    const std::vector<uint8_t> realText = ReadFileBytes(path);
    // Doubles are written in a short form that keeps 1e-300 as an exponent.
    EXPECT_EQ(std::string(realText.begin(), realText.end()), "0.5, -2.25, 1e-300\n");
}

TEST(CsvWriter, FloatSamplesSurviveExactly)
{
    const double values[] = {0.1, -2.5e30, 1e-40, 1.0 / 3, 123456789.123456789, 7};
    TempDir dir;
    const std::string path = dir.File("x.csv");
    // Float and double rasters both reload as doubles (-64) equal to what the frame itself
    // returns. A float raster is therefore compared after its own rounding.
    for (const int code : {GreyFloatCode, GreyDoubleCode}) {
        SCOPED_TRACE(code);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(code, 3, 2));
        for (uint32_t i = 0; i < 6; ++i)
            frame.Raster->SetPixelD(i / 3, i % 3, values[i]);
        ASSERT_EQ(SaveWith(Format(".CSV"), path.c_str(), frame), SaveOk);
        const ImageFrame loaded = LoadWith(Format(".CSV"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), -64);
        EXPECT_EQ(Samples(loaded), Samples(frame));
    }
}

TEST(CsvWriter, RefusesWhatItCannotWriteBeforeCreatingTheFile)
{
    const struct {
        const char* name;
        Raster2DAbstract* raster;
    } cases[] = {
        {"no raster", nullptr},
        {"colour", MakeRaster2DRGB(Rgb8Code, 2, 2)},
        {"24-bit grey", MakeRaster2D(Grey24Code, 2, 2)},
        {"64-bit grey", MakeRaster2D(Grey64Code, 2, 2)},
        {"a NaN sample",
            [] {
                Raster2DAbstract* raster = MakeRaster2D(GreyDoubleCode, 2, 2);
                raster->SetPixelD(1, 1, std::numeric_limits<double>::quiet_NaN());
                return raster;
            }()},
    };
    TempDir dir;
    const std::string path = dir.File("x.csv");
    // The path is shared, so a file left by any case would also fail the existence checks of the
    // cases after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(c.raster);
        EXPECT_EQ(SaveWith(Format(".CSV"), path.c_str(), frame), SaveNothingToWrite);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

} // namespace
