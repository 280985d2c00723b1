/*
 * Tests the PNM reader and the PBM, PGM and PPM writers without external tools. Byte images built
 * in memory are loaded through the .PPM entry with ReadFromMemory, and ExpectReadAs checks depth,
 * size, samples and that no second image follows. Frames filled by FrameOf are saved, and
 * SavedText replaces the path comment written after the magic with "# PATH", so expected files do
 * not depend on the temporary folder. The tests cover plain and raw variants, comments anywhere in
 * the header, refused headers, several images in one file, truncated data and failed saves.
 */
#include "formats/ImageFormatList.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text)
{
    // The text's characters only, with no terminating zero.
    return {text.begin(), text.end()};
}

// A header text followed by binary bytes.
std::string HeaderAnd(const std::string& header, std::initializer_list<uint8_t> bytes)
{
    // Each byte is turned into one char, so values from 0x80 to 0xFF pass through unchanged.
    return header + std::string(bytes.begin(), bytes.end());
}

struct ReadCase {
    const char* name;
    std::vector<uint8_t> file;
    // The depth the reader is expected to choose, which follows the maxval rather than the
    // variant.
    int bitsPerPixel;
    uint32_t width;
    uint32_t height;
    std::vector<uint32_t> samples;
};

// The file loads as one image of the case's depth, size and samples.
void ExpectReadAs(const ReadCase& c)
{
    SCOPED_TRACE(c.name);
    const ImageFrame frame = ReadFromMemory(Format(".PPM"), c.file);
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
    EXPECT_EQ(frame.Raster->Size, c.width);
    EXPECT_EQ(frame.Raster->Rows, c.height);
    EXPECT_EQ(FrameSamples(frame), c.samples);
    // A file holding one image gives a frame with no image chained after it.
    EXPECT_EQ(frame.Next, nullptr);
}

TEST(PnmReader, ReadsEveryVariant)
{
    // Worked cases. The raw bitmap row 0x80 0x40 holds the bits 1000000001 plus padding, which
    // inverts to 0,1,...,1,0. A maxval of 100 maps 50 to 50 * 255 / 100 = 127.5, shown as 128.
    // Values of -5, 101 and overflow clamp to 0, 100 and 100, and so to 0, 255 and 255. A raw byte
    // of 200 above maxval 15 clamps to 15. Sixteen-bit raw samples take their high byte first.
    const ReadCase cases[] = {
        {"plain bitmap, 1 = black", Bytes("P1\n# c\n3 2\n1 0 1\n0 1 0\n"), 1, 3, 2, {0, 1, 0, 1, 0, 1}},
        {"plain bitmap with digits run together", Bytes("P1 3 2 101\n010"), 1, 3, 2, {0, 1, 0, 1, 0, 1}},
        {"raw bitmap, 10 wide", {'P', '4', '\n', '1', '0', ' ', '2', '\n', 0x80, 0x40, 0xFF, 0xC0}, 1, 10, 2,
            {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"plain greymap maxval 15 gives 4 bits", Bytes("P2 2 2 15\n0 15\n7 8\n"), 4, 2, 2, {0, 15, 7, 8}},
        {"plain greymap maxval 100 rescales to the full range", Bytes("P2 3 1 100 0 50 100"), 8, 3, 1,
            {0, 128, 255}},
        {"plain greymap 16 bits", Bytes("P2 2 1 65535 65535 258"), 16, 2, 1, {65535, 258}},
        {"plain fraction is dropped", Bytes("P2 2 1 255 12.7 3"), 8, 2, 1, {12, 3}},
        {"plain samples clamp to 0..maxval", Bytes("P2 3 1 100 -5 101 99999999999"), 8, 3, 1, {0, 255, 255}},
        {"comments inside plain data", Bytes("P2 2 1 255 # one\n 1 #two\n2"), 8, 2, 1, {1, 2}},
        {"plain pixmap", Bytes("P3 2 1 255 1 2 3 255 128 0"), 24, 2, 1, {1, 2, 3, 255, 128, 0}},
        {"plain pixmap component above 255 does not bleed", Bytes("P3 1 1 255 300 0 7"), 24, 1, 1,
            {255, 0, 7}},
        {"plain pixmap 16 bits", Bytes("P3 1 1 65535 65535 4660 1"), 48, 1, 1, {65535, 4660, 1}},
        {"raw greymap maxval 15 one byte a sample",
            {'P', '5', ' ', '3', ' ', '1', ' ', '1', '5', '\n', 1, 15, 200}, 4, 3, 1, {1, 15, 15}},
        {"raw greymap 8 bits", {'P', '5', ' ', '2', ' ', '1', ' ', '2', '5', '5', '\n', 0, 254}, 8, 2, 1,
            {0, 254}},
        {"raw greymap 16 bits, most significant byte first",
            {'P', '5', ' ', '2', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0x12, 0x34, 0xFF, 0x01}, 16, 2,
            1, {0x1234, 0xFF01}},
        {"raw pixmap 8 bits", {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\r', 9, 8, 7}, 24, 1, 1,
            {9, 8, 7}},
        {"raw pixmap 16 bits",
            {'P', '6', ' ', '1', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 1, 2, 3, 4, 5, 6}, 48, 1, 1,
            {0x0102, 0x0304, 0x0506}},
        {"raw pixmap maxval 100", {'P', '6', ' ', '1', ' ', '1', ' ', '1', '0', '0', '\n', 100, 0, 50}, 24, 1,
            1, {255, 0, 128}},
        {"truncated raw data keeps the rows read",
            {'P', '5', ' ', '2', ' ', '2', ' ', '2', '5', '5', '\n', 1, 2, 3}, 8, 2, 2, {1, 2, 3, 0}},
        {"truncated plain data keeps the samples read", Bytes("P2 2 2 255 1 2 3"), 8, 2, 2, {1, 2, 3, 0}},
        {"header comments on several lines", Bytes("P2\n#a\n  # b c\r\n#\n2 1\n255\n4 5"), 8, 2, 1, {4, 5}},
    };
    for (const auto& c : cases)
        ExpectReadAs(c);
}

// Comments stand wherever white space may, as netpbm reads them: one that ends the header ends it
// with its line end.
TEST(PnmReader, ReadsCommentsAnywhereInTheHeader)
{
    // In "P5 2 1 255# c\r" the single line end after the comment is the white space that ends the
    // header, so the data starts at 1. For "P4 8 1#c\n", 0x0F is 00001111, which inverts to
    // 1,1,1,1,0,0,0,0.
    const ReadCase cases[] = {
        {"between the size line and the maxval", Bytes(HeaderAnd("P6\n1 1\n# c\n255\n", {9, 8, 7})), 24, 1, 1,
            {9, 8, 7}},
        {"between width and height", Bytes(HeaderAnd("P5 2\n# c\n1 255\n", {1, 2})), 8, 2, 1, {1, 2}},
        {"right after the width", Bytes(HeaderAnd("P5 2# c\n1 255\n", {1, 2})), 8, 2, 1, {1, 2}},
        {"between height and maxval", Bytes(HeaderAnd("P5 2 1 # c\n255\n", {1, 2})), 8, 2, 1, {1, 2}},
        {"right after the magic", Bytes(HeaderAnd("P5# c d\n2 1 255\n", {1, 2})), 8, 2, 1, {1, 2}},
        {"right after the maxval, its line end ending the header",
            Bytes(HeaderAnd("P5 2 1 255# c\r", {1, 2})), 8, 2, 1, {1, 2}},
        {"right after a bitmap's height", Bytes(HeaderAnd("P4 8 1#c\n", {0x0F})), 1, 8, 1,
            {1, 1, 1, 1, 0, 0, 0, 0}},
        {"after a plain maxval", Bytes("P2 2 1 255# c\n4 5"), 8, 2, 1, {4, 5}},
    };
    for (const auto& c : cases)
        ExpectReadAs(c);
}

TEST(PnmReader, RefusesBadHeaders)
{
    // "raster over the size cap" has width and height within 65535 yet is still refused by its
    // total size. "maxval run into the data" shows that a raw header needs white space after its
    // maxval.
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"empty file", ""},
        {"only white space", " \n\t "},
        {"unknown digit", "P7 1 1 255\n\x01"},
        {"digit zero", "P0 1 1 255\n\x01"},
        {"magic too long", "P66 1 1 255\n\x01"},
        {"magic too short", "P 1 1 255\n\x01"},
        {"wrong letter", "Q6 1 1 255\n\x01\x02\x03"},
        {"zero width", "P5 0 1 255\n\x01"},
        {"zero height", "P5 1 0 255\n\x01"},
        {"width above 65535", "P5 70000 1 255\n\x01"},
        {"height above 65535", "P5 1 65536 255\n\x01"},
        {"width past 64 bits", "P5 99999999999999999999999 1 255\n\x01"},
        {"negative width", "P5 -3 1 255\n\x01"},
        {"negative height", "P5 3 -1 255\n\x01"},
        {"zero maxval", "P5 1 1 0\n\x01"},
        {"maxval above 65535", "P5 1 1 70000\n\x01"},
        {"raster over the size cap", "P6 65535 65535 255\n\x01"},
        {"header ends in the width", "P5 1"},
        {"header ends in the maxval", "P5 1 1 25"},
        {"maxval run into the data", "P5 1 1 255\x01"},
        {"letters for the width", "P2 abc 1 255 1"},
        {"comment to the end of the file", "P5 # 1 1 255\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".PPM"), Bytes(c.file));
        EXPECT_EQ(frame.Raster, nullptr);
        EXPECT_EQ(frame.Next, nullptr);
    }
    // A file that cannot be opened also yields no raster.
    EXPECT_EQ(LoadWith(Format(".PPM"), "/nonexistent-folder/x.pgm").Raster, nullptr);
}

TEST(PnmReader, ChainsImagesUntilAHeaderFails)
{
    std::vector<uint8_t> file = {'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 1, 2, 3, 'P', '5',
        ' ', '2', ' ', '1', ' ', '2', '5', '5', '\n', 4, 5};
    // The third image is plain, 1 x 1 with maxval 9 and sample 7. The P7 header after it fails,
    // which ends the chain without discarding the three images before it.
    const std::string rest = "P2 1 1 9 7\nP7 1 1 255\n\x01";
    file.insert(file.end(), rest.begin(), rest.end());
    const ImageFrame chain = ReadFromMemory(Format(".PPM"), file);
    // The three images are the raw pixmap, the raw greymap and the plain greymap.
    ASSERT_EQ(ChainLength(chain), 3U);
    EXPECT_EQ(FrameSamples(chain), (std::vector<uint32_t> {1, 2, 3}));
    EXPECT_EQ(FrameSamples(*chain.Next), (std::vector<uint32_t> {4, 5}));
    EXPECT_EQ(FrameSamples(*chain.Next->Next), (std::vector<uint32_t> {12})); // 7 of 9 in 4 bits
    EXPECT_EQ(chain.Next->Next->Next, nullptr);
}

TEST(PnmReader, StrayTextEndsPlainSamples)
{
    // The "," stops the plain samples, and the two not read stay 0 while the row is kept.
    const ImageFrame frame = ReadFromMemory(Format(".PPM"), Bytes("P2 3 1 255 1 , 2 3"));
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(FrameSamples(frame), (std::vector<uint32_t> {1, 0, 0}));
}

TEST(PnmReader, MakesOnlyTheRowsTheDataReaches)
{
    const struct {
        const char* name;
        std::string file;
        // A header with no data makes no image, even for sizes of 16384 x 16384.
        uint32_t rows; // 0: no image
        std::vector<uint32_t> samples;
    } cases[] = {
        {"raw greymap header alone", "P5 16384 16384 254\n", 0, {}},
        {"plain greymap header alone", "P2 16384 16384 254\n", 0, {}},
        {"raw pixmap header alone", "P6 9459 9459 254\n", 0, {}},
        {"raw rows cut short keep the rows that came, rescaled", HeaderAnd("P5 2 1000 254\n", {254, 127, 1}),
            2, {255, 128, 1, 0}},
        {"plain samples cut short: the rows they reach", "P2 2 1000 254 254 127 1", 2, {255, 128, 1, 0}},
        {"plain bitmap digits run together", "P1 3 500 010 1", 2, {1, 0, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".PPM"), Bytes(c.file));
        // A raster exists exactly when the case expects rows.
        ASSERT_EQ(frame.Raster != nullptr, c.rows != 0);
        if (!frame.Raster)
            continue;
        // Only rows the data reaches are made, not the rows the header states. For example, three
        // samples of width 2 reach row 2, and the missing fourth sample is 0. With maxval 254, 127
        // scales to 127.5, shown as 128.
        EXPECT_EQ(frame.Raster->Rows, c.rows);
        EXPECT_EQ(FrameSamples(frame), c.samples);
    }
}

// Fills the raster row by row from `values`. `values.at` throws if there are fewer values than
// pixels. For RGB rasters each value is a packed pixel, and the PPM case shows 0x030201 written as
// R 1, G 2, B 3.
ImageFrame FrameOf(Raster2DAbstract* raster, const std::vector<uint32_t>& values)
{
    ImageFrame frame;
    frame.AttachRaster(raster);
    uint32_t i = 0;
    for (uint32_t y = 0; y < raster->Rows; ++y)
        for (uint32_t x = 0; x < raster->Size; ++x)
            raster->SetPixel(y, x, values.at(i++));
    return frame;
}

std::string SavedText(const ImageFormatEntry& format, const ImageFrame& frame, const std::string& name,
    int expectedResult = SaveOk)
{
    TempDir dir;
    const std::string path = dir.File(name);
    // The save result is checked, but the file is read whether or not the save succeeded.
    EXPECT_EQ(SaveWith(format, path.c_str(), frame), expectedResult);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::string comment = "# " + path + "\n";
    const size_t at = text.find(comment);
    // Offset 3 is right after a magic such as "P4\n".
    EXPECT_EQ(at, 3U) << "the path comment follows the magic";
    // If no path comment is found, the text is returned unchanged, so the comparison shows the
    // whole file.
    return at == std::string::npos ? text
                                   : text.substr(0, at) + "# PATH\n" + text.substr(at + comment.size());
}

TEST(PnmWriter, WritesTheFileLayouts)
{
    const struct {
        const char* name;
        const ImageFormatEntry& format;
        ImageFrame frame;
        std::string file;
    } cases[] = {
        {"PBM of 1 bit, padding zero", Format(".PBM"),
            FrameOf(
                MakeRaster2D(Grey1Code, 10, 2), {1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
            HeaderAnd("P4\n# PATH\n10 2\n", {0x40, 0x40, 0xFF, 0x80})},
        {"PBM of 8-bit grey keeps the top bit", Format(".PBM"),
            FrameOf(MakeRaster2D(Grey8Code, 3, 1), {127, 128, 255}), HeaderAnd("P4\n# PATH\n3 1\n", {0x80})},
        {"PGM of 4 bits", Format(".PGM"), FrameOf(MakeRaster2D(Grey4Code, 3, 2), {0, 15, 7, 1, 2, 3}),
            "P2\n# PATH\n3 2\n15\n0 15 7\n1 2 3\n"},
        {"PGM of 1 bit", Format(".PGM"), FrameOf(MakeRaster2D(Grey1Code, 2, 1), {1, 0}),
            "P2\n# PATH\n2 1\n1\n1 0\n"},
        {"PGM of 16 bits", Format(".PGM"), FrameOf(MakeRaster2D(Grey16Code, 2, 1), {65535, 258}),
            "P2\n# PATH\n2 1\n65535\n65535 258\n"},
        {"PGM of 24-bit grey keeps the top 16 bits", Format(".PGM"),
            FrameOf(MakeRaster2D(Grey24Code, 1, 1), {0x123456}), "P2\n# PATH\n1 1\n65535\n4660\n"},
        {"PGM of colour is the mean of R, G and B", Format(".PGM"),
            FrameOf(MakeRaster2DRGB(Rgb8Code, 2, 1), {0x030201, 0xFFFFFF}), "P2\n# PATH\n2 1\n255\n2 255\n"},
        {"PPM of 8-bit colour", Format(".PPM"),
            FrameOf(MakeRaster2DRGB(Rgb8Code, 2, 1), {0x030201, 0x0A0B0C}),
            HeaderAnd("P6\n# PATH\n2 1\n255\n", {1, 2, 3, 0x0C, 0x0B, 0x0A})},
        {"PPM of 8-bit grey", Format(".PPM"), FrameOf(MakeRaster2D(Grey8Code, 1, 1), {9}),
            HeaderAnd("P6\n# PATH\n1 1\n255\n", {9, 9, 9})},
        {"PPM of 1-bit grey", Format(".PPM"), FrameOf(MakeRaster2D(Grey1Code, 2, 1), {1, 0}),
            HeaderAnd("P6\n# PATH\n2 1\n255\n", {0xFF, 0xFF, 0xFF, 0, 0, 0})},
        {"PPM of 16-bit grey, most significant byte first", Format(".PPM"),
            FrameOf(MakeRaster2D(Grey16Code, 1, 1), {0x1234}),
            HeaderAnd("P6\n# PATH\n1 1\n65535\n", {0x12, 0x34, 0x12, 0x34, 0x12, 0x34})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SavedText(c.format, c.frame, "out.pnm"), c.file);
    }
}

TEST(PnmWriter, WritesThePaletteColoursOfAPaletteImage)
{
    // Indexes 1 and 2 of a 16-colour palette: a dark red (grey 80) and a light yellow (grey 230).
    ImageFrame frame = FrameOf(MakeRaster2D(Grey4Code, 2, 1), {1, 2});
    // The grey ramp of 17 * i fills the palette before entries 1 and 2 are overwritten.
    APalette* palette = BuildPalette(16, 8);
    for (uint32_t i = 0; i < 16; ++i) {
        const PixelRGB colour {17 * i, 17 * i, 17 * i, 0};
        palette->SetRGB(i, &colour);
    }
    const PixelRGB dark {200, 10, 30, 0};
    const PixelRGB light {250, 240, 200, 0};
    palette->SetRGB(1, &dark);
    palette->SetRGB(2, &light);
    frame.AttachPalette(palette);
    // Attaching the palette makes the frame a palette frame, so the writers write the colours
    // rather than the raw indexes.
    ASSERT_EQ(frame.GetKind(), ImageFrame::KindPalette);
    const struct {
        const char* name;
        const ImageFormatEntry& format;
        std::string file;
    } cases[] = {
        {"PPM holds the colours", Format(".PPM"),
            HeaderAnd("P6\n# PATH\n2 1\n255\n", {200, 10, 30, 250, 240, 200})},
        {"PGM holds their grey", Format(".PGM"), "P2\n# PATH\n2 1\n255\n80 230\n"},
        {"PBM holds the top bit of their grey", Format(".PBM"), HeaderAnd("P4\n# PATH\n2 1\n", {0x80})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SavedText(c.format, frame, "palette.pnm"), c.file);
    }
}

TEST(PnmWriter, WritesSixteenBitColourMostSignificantByteFirst)
{
    ImageFrame frame;
    auto* raster = MakeRaster2DRGB(Rgb16Code, 1, 1);
    frame.AttachRaster(raster);
    // The first argument is the component index along the row; 0, 1 and 2 are R, G and B of pixel
    // 0.
    raster->SetPixelComponent(0, 0, 0x0102);
    raster->SetPixelComponent(1, 0, 0x0304);
    raster->SetPixelComponent(2, 0, 0xFFFE);
    EXPECT_EQ(SavedText(Format(".PPM"), frame, "wide.ppm"),
        HeaderAnd("P6\n# PATH\n1 1\n65535\n", {1, 2, 3, 4, 0xFF, 0xFE}));
}

TEST(PnmWriter, LineEndsInThePathStayOutOfTheHeader)
{
    TempDir dir;
    // A line end inside the path would end the header's path comment early. Loading back 42 shows
    // the header still parses.
    const std::string path = dir.File("two\nlines\r.pgm");
    const ImageFrame frame = FrameOf(MakeRaster2D(Grey8Code, 1, 1), {42});
    ASSERT_EQ(SaveWith(Format(".PGM"), path.c_str(), frame), SaveOk);
    // The PGM file is read back through the .PPM entry, which reads every variant.
    const ImageFrame loaded = LoadWith(Format(".PPM"), path.c_str());
    EXPECT_EQ(FrameSamples(loaded), std::vector<uint32_t> {42});
}

TEST(PnmWriter, ReportsWhatItCannotWrite)
{
    ImageFrame floatFrame;
    floatFrame.AttachRaster(MakeRaster2D(GreyFloatCode, 2, 2));
    ImageFrame zeroWidth;
    zeroWidth.AttachRaster(MakeRaster2D(Grey8Code, 0, 3));
    const ImageFrame grey = FrameOf(MakeRaster2D(Grey8Code, 1, 1), {1});
    const struct {
        const char* name;
        const char* path;
        const ImageFrame* frame;
        int result;
    } cases[] = {
        {"no raster", "x.pnm", nullptr, SaveNothingToWrite},
        {"zero width", "x.pnm", &zeroWidth, SaveNothingToWrite},
        {"missing folder", "/nonexistent-folder/x.pnm", &grey, SaveCannotOpen},
        {"full disk", "/dev/full", &grey, SaveCannotOpen},
    };
    // The empty frame stands in for the "no raster" case.
    const ImageFrame none;
    TempDir dir;
    for (const ImageFormatEntry* format : {&Format(".PBM"), &Format(".PGM"), &Format(".PPM")}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Absolute paths are used as they are, and relative ones go in the temporary folder.
            const std::string path = c.path[0] == '/' ? c.path : dir.File(c.path);
            EXPECT_EQ(SaveWith(*format, path.c_str(), c.frame ? *c.frame : none), c.result);
        }
    }
    const std::string floatPath = dir.File("float.pgm");
    // Neither PGM nor PPM accepts a floating-point raster.
    EXPECT_EQ(SaveWith(Format(".PGM"), floatPath.c_str(), floatFrame), SaveNothingToWrite);
    EXPECT_EQ(SaveWith(Format(".PPM"), floatPath.c_str(), floatFrame), SaveNothingToWrite);
}

} // namespace
