/*
 * Checks WBMP writing byte by byte and reading from memory. SavedBytes writes a frame to a
 * temporary file and returns its bytes. The writer tests check the multi-byte width and height in
 * the header, the packed rows, and the reduction of other depths and palettes by grey level. The
 * reader test walks good files, a truncated one and a list of refused headers.
 */
#include "formats/ImageFormatList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

std::vector<uint8_t> SavedBytes(const ImageFrame& frame)
{
    TempDir dir;
    const std::string path = dir.File("image.wbmp");
    // EXPECT rather than ASSERT, so a failed save is reported and the file is still read.
    EXPECT_EQ(SaveWith(Format(".WBMP"), path.c_str(), frame), SaveOk);
    return ReadFileBytes(path);
}

TEST(WbmpWriter, WritesSizesAsMultiByteIntegersAndRowsAsTheyAre)
{
    // The header is type 0 and fixed header 0, then width and height in 7-bit groups, high group
    // first, with the top bit marking continuation: 200 is 0x81 0x48 (128 + 72), 128 is 0x81 0x00,
    // and 100 fits in 0x64.
    const struct {
        uint32_t width;
        uint32_t height;
        std::vector<uint8_t> header;
    } cases[] = {
        {200, 1, {0, 0, 0x81, 0x48, 0x01}},
        {100, 2, {0, 0, 0x64, 0x02}},
        {9, 128, {0, 0, 0x09, 0x81, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(Grey1Code, c.width, c.height));
        // 0xA5 in the first row byte must appear unchanged right after the header.
        frame.Raster->GetRow(0)[0] = 0xA5;
        const std::vector<uint8_t> bytes = SavedBytes(frame);
        // Rows are padded to whole bytes: width 200 gives 25 bytes and width 9 gives 2.
        const size_t rowBytes = (c.width + 7) / 8;
        ASSERT_EQ(bytes.size(), c.header.size() + rowBytes * c.height);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.header.size()), c.header);
        EXPECT_EQ(bytes[c.header.size()], 0xA5);
        EXPECT_EQ(ReadFromMemory(Format(".WBMP"), bytes).Raster->Size, c.width);
    }
}

TEST(WbmpWriter, OtherDepthsAndPalettesGoThroughTheirGreyLevels)
{
    ImageFrame grey;
    grey.AttachRaster(MakeRaster2D(Grey8Code, 3, 1));
    grey.Raster->SetPixel(0, 0, 127);
    grey.Raster->SetPixel(0, 1, 128);
    grey.Raster->SetPixel(0, 2, 255);
    // 127 stays clear while 128 and 255 are set; bits are packed from the top, so 0 1 1 gives
    // 0x60.
    EXPECT_EQ(SavedBytes(grey).back(), 0x60); // 0 1 1

    // Index 0 is white and index 1 dark in this palette: the colours decide, not the indexes.
    ImageFrame indexed;
    indexed.AttachRaster(MakeRaster2D(Grey1Code, 2, 1));
    indexed.Raster->SetPixel(0, 1, 1);
    // Index 0 gets components 250, 240 and 230, and index 1 starts at 10, so pixel 0 must come out
    // set and pixel 1 clear.
    APalette* palette = BuildPalette(2, 8);
    palette->SetComponent(0, 250);
    palette->SetComponent(1, 240);
    palette->SetComponent(2, 230);
    palette->SetComponent(3, 10);
    indexed.AttachPalette(palette);
    EXPECT_EQ(SavedBytes(indexed).back(), 0x80); // 1 0
}

TEST(WbmpReader, ReadsRowsAndRefusesBadHeaders)
{
    // The two-byte width case has 128 pixels, 16 bytes per row, of which only two are compared;
    // the truncated 8 x 5 body has two bytes and keeps 2 rows. 0x90 0x80 0x80 0x80 0x00 decodes to
    // 16 x 2^28, which is 2^32, and 0x8F 0xFF 0xFF 0xFF 0x7F decodes to 0xFFFFFFFF for both sizes.
    // In the height-cut-off case, 0x81 promises a further byte that never comes.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t width; // 0: no image
        uint32_t height;
        std::vector<uint8_t> firstRow;
    } cases[] = {
        {"10 x 2", {0, 0, 10, 2, 0xFF, 0xC0, 0x12, 0x40}, 10, 2, {0xFF, 0xC0}},
        {"two-byte width", {0, 0, 0x81, 0x00, 1, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 128, 1,
            {0xAA, 0}},
        {"truncated body keeps the rows it holds", {0, 0, 8, 5, 0x0F, 0xF0}, 8, 2, {0x0F}},
        {"type 1", {1, 0, 8, 1, 0xFF}, 0, 0, {}},
        {"fixed header not 0", {0, 1, 8, 1, 0xFF}, 0, 0, {}},
        {"zero width", {0, 0, 0, 1, 0xFF}, 0, 0, {}},
        {"zero height", {0, 0, 8, 0, 0xFF}, 0, 0, {}},
        {"header without rows", {0, 0, 8, 8}, 0, 0, {}},
        {"width of ten continuation bytes",
            {0, 0, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01, 1, 0xFF}, 0, 0, {}},
        {"width above 32 bits", {0, 0, 0x90, 0x80, 0x80, 0x80, 0x00, 1, 0xFF}, 0, 0, {}},
        {"width and height past the size cap",
            {0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0}, 0, 0, {}},
        {"height cut off", {0, 0, 8, 0x81}, 0, 0, {}},
        {"empty file", {}, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".WBMP"), c.file);
        if (c.width == 0) {
            EXPECT_TRUE(frame.IsEmpty());
            continue;
        }
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 1);
        EXPECT_EQ(frame.Raster->Size, c.width);
        EXPECT_EQ(frame.Raster->Rows, c.height);
        const uint8_t* row = frame.Raster->GetRow(0);
        // Only the first firstRow.size() bytes of row 0 are compared.
        EXPECT_EQ(std::vector<uint8_t>(row, row + c.firstRow.size()), c.firstRow);
    }
}

} // namespace
