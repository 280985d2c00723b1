/*
 * Checks ApplyExifOrientation against two external tools. exiftool writes real Exif blocks for
 * orientations 1 to 8 in both byte orders. ImageMagick turns a 5 x 3 grey PGM by each orientation
 * to give the expected picture. WriteExifToolBlocks tags copies of one blank JPEG in a single
 * exiftool run, then extracts each block to a .exif file named by CarrierName. The test loads each
 * block into a frame's "Exif" property, applies it and compares the result pixel by pixel with
 * ImageMagick's output. When RequireOracle refuses either tool, the test returns before any check.
 */
#include "raster/ExifOrientation.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/Netpbm.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

namespace {

constexpr const char* ExifTool = "/usr/bin/exiftool";
constexpr uint32_t Width = 5;
constexpr uint32_t Height = 3;

// ImageMagick's names of the orientations 1 to 8.
constexpr const char* OrientationNames[] = {
    "TopLeft",
    "TopRight",
    "BottomRight",
    "BottomLeft",
    "LeftTop",
    "RightTop",
    "RightBottom",
    "LeftBottom",
};

std::string Pgm(const GreyImage& image)
{
    std::ostringstream out;
    // Binary PGM: magic "P5", width, height and maximum 255, then one byte per sample in row
    // order, taken straight from `grey`.
    out << "P5\n" << image.width << ' ' << image.height << "\n255\n";
    out.write(
        reinterpret_cast<const char*>(image.grey.data()), static_cast<std::streamsize>(image.grey.size()));
    return out.str();
}

std::string CarrierName(const std::string& byteOrder, int orientation)
{
    // For example "II" and 6 give "carrier-II6"; the same name ties each .jpg to the .exif
    // extracted from it.
    return "carrier-" + byteOrder + std::to_string(orientation);
}

// The Exif blocks exiftool writes for orientations 1 to 8 in both byte orders, as JPEG files carry
// them (without the "Exif\0\0" header), stored in the directory as <carrier>.exif.
void WriteExifToolBlocks(const TempDir& dir)
{
    const std::string blank = dir.File("blank.jpg");
    // One blank JPEG is made once and copied for each of the 16 carriers, so every block comes
    // from the same image.
    ASSERT_EQ(RunOracle(ImageMagickConvert, {"-size", "2x2", "xc:gray", blank}).exitCode, 0);
    const std::vector<uint8_t> blankBytes = ReadFileBytes(blank);
    std::vector<std::string> writeArgs {"-q", "-overwrite_original"};
    // -b writes binary data, and -w with %d%f puts each extracted block in the JPEG's own
    // directory under its base name with the .exif extension.
    std::vector<std::string> extractArgs {"-q", "-b", "-EXIF", "-w", "%d%f.exif"};
    for (const char* byteOrder : {"II", "MM"}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const std::string jpeg = dir.File(CarrierName(byteOrder, orientation) + ".jpg");
            WriteFileBytes(jpeg, blankBytes);
            // Each carrier gets its own argument group ending in -execute, so one exiftool process
            // writes all 16 files. -n makes the orientation a plain number rather than a printed
            // name.
            writeArgs.insert(writeArgs.end(),
                {std::string("-ExifByteOrder=") + byteOrder, "-Orientation=" + std::to_string(orientation),
                    "-n", jpeg, "-execute"});
            extractArgs.push_back(jpeg);
        }
    }
    // Only the separators between groups are wanted, so the trailing -execute is dropped.
    writeArgs.pop_back(); // no command after the last
    const OracleResult written = RunOracle(ExifTool, writeArgs);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const OracleResult extracted = RunOracle(ExifTool, extractArgs);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
}

} // namespace

TEST(ExifOrientationOracle, MatchesImageMagickForExifToolBlocks)
{
    if (!RequireOracle(ImageMagickConvert) || !RequireOracle(ExifTool))
        return;
    const TempDir dir;
    GreyImage source {Width, Height, {}};
    // Samples run 7, 20, 33 ... 189: all 15 are distinct and below 256, so any pixel moved to the
    // wrong place changes the comparison.
    for (uint32_t i = 0; i < Width * Height; ++i)
        source.grey.push_back(static_cast<uint8_t>(i * 13 + 7));
    WriteExifToolBlocks(dir);
    // A fatal assertion inside the helper only returns from the helper; this check stops the test
    // as well.
    if (HasFatalFailure())
        return;
    const std::string sourcePath = dir.File("source.pgm");
    WriteFileText(sourcePath, Pgm(source));

    for (int orientation = 1; orientation <= 8; ++orientation) {
        // -orient only sets the tag, and -auto-orient then moves the pixels by it, giving the
        // expected picture for this orientation.
        const OracleResult turned = RunOracle(ImageMagickConvert,
            {sourcePath, "-orient", OrientationNames[orientation - 1], "-auto-orient", "pgm:-"});
        ASSERT_EQ(turned.exitCode, 0) << turned.err;
        const GreyImage expected = ParsePgm(turned.out);
        EXPECT_FALSE(expected.grey.empty()) << "unreadable PGM from the oracle";

        for (const char* byteOrder : {"II", "MM"}) {
            SCOPED_TRACE(testing::Message() << byteOrder << " orientation " << orientation);
            const std::vector<uint8_t> block
                = ReadFileBytes(dir.File(CarrierName(byteOrder, orientation) + ".exif"));
            ASSERT_GE(block.size(), 2u);
            // The block must start with its byte-order mark, which shows it begins at the TIFF
            // header and that the byte order was written as asked.
            ASSERT_EQ(std::string(block.begin(), block.begin() + 2), byteOrder);

            ImageFrame frame;
            frame.AttachRaster(MakeRaster2D(Grey8Code, Width, Height));
            for (uint32_t i = 0; i < Width * Height; ++i)
                frame.SetPixel(i / Width, i % Width, source.grey[i]);
            auto* exif = new PropertyItem("Exif", 0);
            ASSERT_TRUE(exif->AddData(block.data(), static_cast<uint32_t>(block.size())));
            frame.AddProperty(exif);
            ApplyExifOrientation(frame);

            // GetPixelCount is the pixels per row. Orientations 5 to 8 swap the sides, so a 5 x 3
            // source becomes 3 wide and 5 high.
            ASSERT_EQ(frame.Raster->GetPixelCount(), expected.width);
            ASSERT_EQ(frame.Raster->Rows, expected.height);
            GreyImage ours {expected.width, expected.height, {}};
            for (uint32_t y = 0; y < ours.height; ++y)
                for (uint32_t x = 0; x < ours.width; ++x)
                    ours.grey.push_back(static_cast<uint8_t>(frame.GetPixel(y, x)));
            EXPECT_EQ(ours.grey, expected.grey);
        }
    }
}
