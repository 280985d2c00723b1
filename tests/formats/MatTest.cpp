/*
 * Unit tests of the MAT readers and writer on bytes built in memory by mat_fixture. The level 5
 * reader is checked on grey, colour, signed, float, logical, small-element and cut matrices and on
 * malformed files. The level 4 reader, reached through the r4 entry, is checked on each precision,
 * on malformed files, and on other formats' files and every writer's output, none of which it may
 * take. Writer tests compare saved bytes with Mat5File's from offset 128 on, check exact float
 * round trips and check refusal of unsupported depths.
 */
#include "formats/ImageFormatList.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "MatFixtures.h"
#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

// Samples as doubles, row by row through GetPixelD, so float samples compare exactly.
std::vector<double> RealSamples(const ImageFrame& frame)
{
    std::vector<double> samples;
    for (uint32_t y = 0; y < frame.Raster->Rows; ++y)
        for (uint32_t x = 0; x < frame.Raster->Size; ++x)
            samples.push_back(frame.Raster->GetPixelD(y, x));
    return samples;
}

using mat_fixture::Mat4File;
using mat_fixture::Mat5File;
using mat_fixture::Matrix;

// Zero-fills or cuts a byte vector to size: two doubles become the 48 bytes a 2 x 3 level 4 matrix
// needs, and a level 5 file is cut to its 128-byte header.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size, 0);
    return bytes;
}

// File data is column-major, so {1, 4, 2, 5, 3, 6} at 2 x 3 is expected as rows 1 2 3 and 4 5 6.
// Signed cases add 2^(bits - 1): little-endian int32 0xF1020304 becomes 0x71020304, and int16
// colour 0x1234 becomes 0x9234, then its high byte 0x92. A logical 7 reads as 1. Five bytes of a 2
// x 3 uint8 part hold two whole columns, so that frame is 2 x 2.
TEST(Mat5Reader, ReadsGreyAndColourMatrices)
{
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int bitsPerPixel;
        uint32_t width;
        uint32_t height;
        std::vector<uint32_t> samples; // row by row
    } cases[] = {
        {"uint8 2 x 3, column by column", Mat5File(Matrix {9, 2, 3, 0, 2, {1, 4, 2, 5, 3, 6}}), 8, 3, 2,
            {1, 2, 3, 4, 5, 6}},
        {"a name of 7 characters in a normal element",
            Mat5File(Matrix {9, 2, 3, 0, 2, {1, 4, 2, 5, 3, 6}, "picture"}), 8, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"big-endian uint16", Mat5File(Matrix {11, 1, 2, 0, 4, {0x12, 0x34, 0xAB, 0xCD}}, true), 16, 2, 1,
            {0x1234, 0xABCD}},
        {"uint32", Mat5File(Matrix {13, 1, 1, 0, 6, {4, 3, 2, 1}}), 32, 1, 1, {0x01020304}},
        {"logical gives 1 bit", Mat5File(Matrix {9, 1, 3, 0x200, 2, {0, 1, 7}}), 1, 3, 1, {0, 1, 1}},
        {"a real part of 4 bytes in a small element",
            Mat5File(Matrix {9, 2, 2, 0, 2, {1, 3, 2, 4}, "m", true}), 8, 2, 2, {1, 2, 3, 4}},
        {"uint8 colour, plane by plane",
            Mat5File(Matrix {9, 1, 2, 0, 2, {1, 2, 10, 20, 100, 200}, "M", false, true}), 24, 2, 1,
            {1, 10, 100, 2, 20, 200}},
        {"uint16 colour reduced to 8 bits",
            Mat5File(Matrix {11, 1, 1, 0, 4, {0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x00}, "M", false, true}), 24, 1,
            1, {0x12, 0xAB, 0x00}},
        {"int8 offset by 2^7", Mat5File(Matrix {8, 1, 3, 0, 1, {0x80, 0xFF, 0x7F}}), 8, 3, 1,
            {0, 0x7F, 0xFF}},
        {"big-endian int16 offset by 2^15", Mat5File(Matrix {10, 1, 2, 0, 3, {0xFF, 0xFE, 0x00, 0x02}}, true),
            16, 2, 1, {0x7FFE, 0x8002}},
        {"int32 offset by 2^31", Mat5File(Matrix {12, 1, 1, 0, 5, {4, 3, 2, 0xF1}}), 32, 1, 1, {0x71020304}},
        {"int16 colour offset, then reduced to 8 bits",
            Mat5File(Matrix {10, 1, 1, 0, 3, {0x34, 0x12, 0xCD, 0xAB, 0xFF, 0xFF}, "M", false, true}), 24, 1,
            1, {0x92, 0x2B, 0x7F}},
        {"a cut real part keeps its whole columns", Mat5File(Matrix {9, 2, 3, 0, 2, {1, 4, 2, 5, 3}, "M"}), 8,
            2, 2, {1, 2, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".MAT"), c.file);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(frame.Raster->Size, c.width);
        EXPECT_EQ(frame.Raster->Rows, c.height);
        EXPECT_EQ(FrameSamples(frame), c.samples);
    }
}

TEST(Mat5Reader, ReadsFloatMatricesInBothByteOrders)
{
    const double values[] = {0.1, -2.5e300, 5e-324};
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        std::vector<uint8_t> doubles;
        std::vector<uint8_t> singles;
        for (const double value : values) {
            const float single = static_cast<float>(value);
            const auto* d = reinterpret_cast<const uint8_t*>(&value);
            const auto* s = reinterpret_cast<const uint8_t*>(&single);
            doubles.insert(doubles.end(), d, d + 8);
            singles.insert(singles.end(), s, s + 4);
            // The host's bytes of each value are copied, then only the value just appended is
            // reversed for the big-endian file.
            if (bigEndian) {
                std::reverse(doubles.end() - 8, doubles.end());
                std::reverse(singles.end() - 4, singles.end());
            }
        }
        const ImageFrame wide
            = ReadFromMemory(Format(".MAT"), Mat5File(Matrix {6, 1, 3, 0, 9, doubles}, bigEndian));
        ASSERT_NE(wide.Raster, nullptr);
        EXPECT_EQ(wide.Raster->GetBitsPerPixel(), -64);
        // Doubles must come back bit for bit equal, the subnormal 5e-324 included.
        EXPECT_EQ(RealSamples(wide), std::vector<double>(std::begin(values), std::end(values)));
        const ImageFrame narrow
            = ReadFromMemory(Format(".MAT"), Mat5File(Matrix {7, 1, 3, 0, 7, singles}, bigEndian));
        ASSERT_NE(narrow.Raster, nullptr);
        EXPECT_EQ(narrow.Raster->GetBitsPerPixel(), -32);
        // Only the first single is checked, against 0.1 rounded to float; the other two values lie
        // outside what a float holds.
        EXPECT_EQ(RealSamples(narrow)[0], static_cast<double>(0.1F));
    }
}

TEST(Mat5Reader, RefusesMalformedFiles)
{
    std::vector<uint8_t> notMatlab = Mat5File(Matrix {9, 1, 1, 0, 2, {1}});
    notMatlab[0] = 'm';
    std::vector<uint8_t> badMark = Mat5File(Matrix {9, 1, 1, 0, 2, {1}});
    badMark[127] = 'I';
    std::vector<uint8_t> bigName = Mat5File(Matrix {9, 1, 1, 0, 2, {1}, "abcd", true});
    // Offset traced through Mat5File: the 128-byte header, 8-byte matrix tag, 16-byte flags
    // element and 16-byte dimensions element put the name's tag at 168, and its upper 16 bits, the
    // small-element size, start at 170 in little-endian order.
    bigName[128 + 40 + 2] = 5; // the name's small-element size: 5
    std::vector<uint8_t> notMatrix = Mat5File(Matrix {9, 1, 1, 0, 2, {1}});
    // Byte 128 is the low byte of the matrix element's type.
    notMatrix[128] = 15; // compressed
    std::vector<uint8_t> fourPlanes = Mat5File(Matrix {9, 1, 1, 0, 2, {1, 2, 3, 4}, "M", false, true});
    // With colour the dimensions element holds three values from 160 on, so 168 is the low byte of
    // the third dimension.
    fourPlanes[128 + 40] = 4;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"no MATLAB text", notMatlab},
        {"no byte-order mark", badMark},
        {"header only", Padded(Mat5File(Matrix {9, 1, 1, 0, 2, {1}}), 128)},
        {"not a matrix", notMatrix},
        {"complex", Mat5File(Matrix {9, 1, 1, 0x800, 2, {1}})},
        {"character class", Mat5File(Matrix {4, 1, 1, 0, 2, {1}})},
        {"single-precision colour",
            Mat5File(Matrix {7, 1, 1, 0, 7, std::vector<uint8_t>(12), "M", false, true})},
        {"third dimension 4", fourPlanes},
        {"a small name of 5 bytes", bigName},
        {"2^31 x 2^31 without data", Mat5File(Matrix {9, 0x80000000, 0x80000000, 0, 2, {}})},
        {"zero rows", Mat5File(Matrix {9, 0, 3, 0, 2, {1, 2, 3}})},
        {"no data", Mat5File(Matrix {9, 2, 2, 0, 2, {}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ReadFromMemory(Format(".MAT"), c.file).IsEmpty());
    }
}

// Level 4 data is column-major with matrix rows as image rows: uint8 1 to 6 at 2 x 3 gives rows 1
// 3 5 and 2 4 6. Signed types are offset by 2^(bits - 1), so int16 -1 reads as 0x7FFF and 1 as
// 0x8001.
TEST(Mat4Reader, ReadsEachPrecisionWithMatrixRowsAsImageRows)
{
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int bitsPerPixel;
        std::vector<double> samples; // width = matrix columns (3), height = rows (2); data column by column
    } cases[] = {
        {"double", Mat4File(0, 2, 3, Padded({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40}, 48)),
            -64, {1, 0, 0, 2, 0, 0}},
        {"single (type 10)", Mat4File(10, 2, 3, Padded({0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}, 24)), -32,
            {1, 0, 0, -2, 0, 0}},
        {"int32 offset by 2^31", Mat4File(20, 2, 3, Padded({1, 0, 0, 0, 0, 0, 0, 0x80}, 24)), 32,
            {0x80000001, 0x80000000, 0x80000000, 0, 0x80000000, 0x80000000}},
        {"int16 offset by 2^15: -1 below 0 below 1", Mat4File(30, 2, 3, Padded({1, 0, 0xFF, 0xFF}, 12)), 16,
            {0x8001, 0x8000, 0x8000, 0x7FFF, 0x8000, 0x8000}},
        {"uint16", Mat4File(40, 2, 3, Padded({1, 2}, 12)), 16, {513, 0, 0, 0, 0, 0}},
        {"uint8", Mat4File(50, 2, 3, {1, 2, 3, 4, 5, 6}), 8, {1, 3, 5, 2, 4, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".MAT", "r4"), c.file);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(frame.Raster->Size, 3U);
        EXPECT_EQ(frame.Raster->Rows, 2U);
        EXPECT_EQ(RealSamples(frame), c.samples);
    }
}

TEST(Mat4Reader, RefusesMalformedFiles)
{
    std::vector<uint8_t> noNul = Mat4File(50, 1, 1, {1});
    // Five 4-byte header words end at 20, so the name "M" sits at 20 and its NUL at 21.
    noNul[21] = 'x'; // the NUL after the name "M"
    std::vector<uint8_t> oneShort = Mat4File(50, 2, 2, {1, 2, 3, 4});
    // Drops the last data byte, leaving 3 of the 4 bytes a 2 x 2 uint8 matrix needs.
    oneShort.pop_back();
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"big-endian (type 1010)", Mat4File(1010, 1, 1, {0, 0, 0x80, 0x3F})},
        {"text matrix (T = 1)", Mat4File(51, 1, 1, {65})},
        {"sparse matrix (T = 2)", Mat4File(52, 1, 1, {1})},
        {"precision 6", Mat4File(60, 1, 1, {1})},
        {"O digit set", Mat4File(150, 1, 1, {1})},
        {"imaginary flag 2", Mat4File(50, 1, 1, {1}, 2)},
        {"imaginary part missing", Mat4File(50, 1, 1, {1}, 1)},
        {"name without its NUL", noNul},
        {"one byte short", oneShort},
        {"0x7FFFFFFF x 0x7FFFFFFF without data", Mat4File(50, 0x7FFFFFFF, 0x7FFFFFFF, {})},
        {"zero rows", Mat4File(50, 0, 1, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ReadFromMemory(Format(".MAT", "r4"), c.file).IsEmpty());
    }
}

// The level 4 reader runs on files of any extension: it must take none of another format.
TEST(Mat4Reader, RefusesEveryOtherFormatsFiles)
{
    // The repository root, two levels above the test data directory, from which the test-data and
    // fuzz-corpus trees are walked.
    const std::filesystem::path root = std::filesystem::path(PELORIN_TEST_DATA_DIR) / ".." / "..";
    int files = 0;
    for (const char* folder : {"tests/data", "fuzz/corpus"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            // Files in a folder named mat are skipped; every other regular file must be refused.
            if (!entry.is_regular_file() || entry.path().parent_path().filename() == "mat")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            EXPECT_TRUE(ReadFromMemory(Format(".MAT", "r4"), bytes).IsEmpty());
            if (std::string(folder) == "fuzz/corpus") { // the bytes after the extension line
                const auto lineEnd = std::find(bytes.begin(), bytes.end(), '\n');
                // A corpus file without a newline has no such tail and is only checked whole.
                if (lineEnd != bytes.end()) {
                    EXPECT_TRUE(
                        ReadFromMemory(Format(".MAT", "r4"), std::vector<uint8_t>(lineEnd + 1, bytes.end()))
                            .IsEmpty());
                }
            }
            ++files;
        }
    // More than 20 files must have been seen, so a wrong root that walks nothing fails instead of
    // passing.
    EXPECT_GT(files, 20);

    TempDir dir;
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2DRGB(Rgb8Code, 5, 3));
    for (uint32_t i = 0; i < 15; ++i)
        dynamic_cast<Raster2DAbstractRGB*>(frame.Raster)->SetPixelComponent(i, i % 3, 17 * i);
    // Every registered format with a writer saves the colour frame; formats that fail to save it
    // are skipped, and each saved file must be refused by the r4 entry.
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
        if (!entry->Save)
            continue;
        SCOPED_TRACE(entry->Extension);
        const std::string path = dir.File(std::string("ours") + entry->Extension);
        if (SaveWith(*entry, path.c_str(), frame) != SaveOk)
            continue;
        EXPECT_TRUE(LoadWith(Format(".MAT", "r4"), path.c_str()).IsEmpty());
    }
}

// Grey samples 1 to 6 set row by row must appear column-major as {1, 4, 2, 5, 3, 6}. The 192 bytes
// are the 128-byte header, an 8-byte matrix tag, 40 bytes of flags, dimensions and name, and a
// data tag with 6 bytes padded to 8.
TEST(Mat5Writer, WritesTheLayoutOfAGreyMatrix)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(Grey8Code, 3, 2));
    for (uint32_t i = 0; i < 6; ++i)
        frame.Raster->SetPixel(i / 3, i % 3, i + 1);
    TempDir dir;
    const std::string path = dir.File("x.mat");
    ASSERT_EQ(SaveWith(Format(".MAT"), path.c_str(), frame), SaveOk);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 192U);
    const std::string text(file.begin(), file.begin() + 124);
    EXPECT_TRUE(text.starts_with("MATLAB 5.0 MAT-file, Platform: PCWIN, Created on: ")) << text;
    // The header text must end in a NUL followed only by spaces up to byte 124.
    const size_t nul = text.find('\0');
    ASSERT_NE(nul, std::string::npos);
    EXPECT_EQ(text.find_first_not_of(' ', nul + 1), std::string::npos);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 124, file.begin() + 128),
        (std::vector<uint8_t> {0, 1, 'I', 'M'}));
    // From byte 128 on, the writer's element must equal Mat5File's byte for byte.
    const std::vector<uint8_t> expected = Mat5File(Matrix {9, 2, 3, 0, 2, {1, 4, 2, 5, 3, 6}});
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 128, file.end()),
        std::vector<uint8_t>(expected.begin() + 128, expected.end()));
}

// Components 1, 11, 21 and 31, 41, 51 form two pixels, stored plane by plane as red {1, 31}, green
// {11, 41}, blue {21, 51}.
TEST(Mat5Writer, WritesColourAsThreePlanesAndOneBitAsLogical)
{
    TempDir dir;
    const std::string path = dir.File("x.mat");
    ImageFrame colour;
    auto* rgb = MakeRaster2DRGB(Rgb8Code, 2, 1);
    colour.AttachRaster(rgb);
    for (uint32_t i = 0; i < 6; ++i)
        rgb->SetPixelComponent(i, 0, 10 * i + 1);
    ASSERT_EQ(SaveWith(Format(".MAT"), path.c_str(), colour), SaveOk);
    std::vector<uint8_t> expected
        = Mat5File(Matrix {9, 1, 2, 0, 2, {1, 31, 11, 41, 21, 51}, "M", false, true});
    std::vector<uint8_t> file = ReadFileBytes(path);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 128, file.end()),
        std::vector<uint8_t>(expected.begin() + 128, expected.end()));

    ImageFrame bits;
    bits.AttachRaster(MakeRaster2D(Grey1Code, 3, 1));
    // Only pixel 1 is set, so the matrix with the 0x200 logical flag holds 0, 1, 0.
    bits.Raster->SetPixel(0, 1, 1);
    ASSERT_EQ(SaveWith(Format(".MAT"), path.c_str(), bits), SaveOk);
    expected = Mat5File(Matrix {9, 1, 3, 0x200, 2, {0, 1, 0}});
    file = ReadFileBytes(path);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 128, file.end()),
        std::vector<uint8_t>(expected.begin() + 128, expected.end()));
    const ImageFrame loaded = LoadWith(Format(".MAT"), path.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), 1);
}

// Infinity, -0.0, a subnormal and a huge value pass through save and load; memcmp of raw row bytes
// tells -0.0 from 0.0, which a double comparison would not.
TEST(Mat5Writer, FloatSamplesSurviveExactly)
{
    const double values[] = {0.1, -2.5e300, 5e-324, std::numeric_limits<double>::infinity(), -0.0, 7};
    TempDir dir;
    const std::string path = dir.File("x.mat");
    for (const int code : {GreyFloatCode, GreyDoubleCode}) {
        SCOPED_TRACE(code);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(code, 3, 2));
        for (uint32_t i = 0; i < 6; ++i)
            frame.Raster->SetPixelD(i / 3, i % 3, values[i]);
        ASSERT_EQ(SaveWith(Format(".MAT"), path.c_str(), frame), SaveOk);
        const ImageFrame loaded = LoadWith(Format(".MAT"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), code == GreyFloatCode ? -32 : -64);
        // Three samples per row: 3 x 4 bytes for single, 3 x 8 for double.
        const size_t rowBytes = code == GreyFloatCode ? 12 : 24;
        for (uint32_t y = 0; y < 2; ++y)
            EXPECT_EQ(std::memcmp(loaded.Raster->GetRow(y), frame.Raster->GetRow(y), rowBytes), 0);
    }
}

// 64-bit grey, single-precision colour and a frame with no raster must each give
// SaveNothingToWrite and leave no file at the path.
TEST(Mat5Writer, RefusesDepthsNoReaderTakesBackBeforeCreatingTheFile)
{
    TempDir dir;
    const std::string path = dir.File("x.mat");
    ImageFrame wide;
    wide.AttachRaster(MakeRaster2D(Grey64Code, 2, 2));
    ImageFrame floatColour; // single-precision colour arrays are refused by readers
    floatColour.AttachRaster(MakeRaster2DRGB(RgbFloatCode, 2, 2));
    ImageFrame none;
    for (const ImageFrame* frame : {&wide, &floatColour, &none}) {
        EXPECT_EQ(SaveWith(Format(".MAT"), path.c_str(), *frame), SaveNothingToWrite);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

} // namespace
