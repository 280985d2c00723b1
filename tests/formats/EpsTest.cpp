/*
 * Tests the EPS writer and the PostScript reader by saving frames to temporary files, checking the
 * text written, and parsing pages back from memory. SavedText and ReadText are the two ends of
 * that round trip, and most writer tests chain them to compare loaded pixels with the originals.
 * The writer tests check the header and bounding box, which procedures are emitted for which kind
 * of image, refusal before any file is created, and that saving leaves the frame untouched. The
 * reader tests feed hand-written pages in both layouts, plus malformed ones that must give an
 * empty frame or a bounded partial raster.
 */
#include "formats/ImageFormatList.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "ReadFromMemory.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "support/TempFile.h"
#include "vector/RasterPostScript.h"
#include "vector/VectorImage.h"
#include "FormatEntry.h"

namespace {

// Uses EXPECT rather than ASSERT on the save, so a failed save still returns whatever bytes the
// file holds (none if it was never created) and the caller's checks report the rest.
std::string SavedText(const ImageFrame& frame)
{
    TempDir dir;
    const std::string path = dir.File("page.eps");
    EXPECT_EQ(SaveWith(Format(".EPS"), path.c_str(), frame), SaveOk);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

ImageFrame ReadText(const std::string& text)
{
    // Parses the text with the ".PS" reader straight from memory, so reader tests need no files on
    // disk.
    return ReadFromMemory(
        Format(".PS"), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A width and height of 0 leave the frame unplaced, which makes the writer fit the raster to the
// page instead of using the frame's own size.
ImageFrame FrameOf(Raster2DAbstract* raster, float width = 0, float height = 0)
{
    ImageFrame frame;
    frame.AttachRaster(raster);
    frame.Width = width;
    frame.Height = height;
    return frame;
}

// Fills every pixel with a value that varies along both axes and stays below modulo; for example
// x=1, y=2, modulo 16 gives (7+6+1)%16 = 14.
void FillVaried(Raster2DAbstract& raster, uint32_t modulo)
{
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x)
            raster.SetPixel(y, x, (7 * x + 3 * y + 1) % modulo);
}

TEST(EpsWriter, BoxesPlacedFramesInPointsAndSkipsUnusedProcedures)
{
    // A 100 by 50 frame gives a high-resolution box of 279.53 by 139.76, and the integer box
    // rounds it to 280 by 140. A grey image needs no $F2psDict procedures, so none are written.
    const std::string text = SavedText(FrameOf(MakeRaster2D(Grey8Code, 100, 50), 100, 50));
    EXPECT_EQ(text.rfind("%!PS-Adobe-2.0 EPSF-2.0\n%%Title: ", 0), 0u);
    EXPECT_TRUE(Contains(text,
        "\n%%Creator: Vantrel\n%%BoundingBox:  0  0 280 140\n%%HiResBoundingBox: 0.00 0.00 279.53 "
        "139.76\n%%Pages: 1\n"));
    EXPECT_FALSE(Contains(text, "$F2psDict"));
    EXPECT_TRUE(EndsWith(text, "origstate restore\n\nshowpage\n\n%%Trailer"));
}

TEST(EpsWriter, FitsAnUnplacedRasterToTheLetterPage)
{
    // The page is 612 by 792 points. The wide 200 by 100 raster is limited by the width: 612/200 =
    // 3.06, so the height is 100*3.06 = 306. The tall 100 by 200 raster is limited by the height:
    // 792/200 = 3.96, so the width is 396.
    const std::string wide = SavedText(FrameOf(MakeRaster2D(Grey8Code, 200, 100)));
    EXPECT_TRUE(Contains(wide, "%%BoundingBox:  0  0 612 306\n"));
    const std::string tall = SavedText(FrameOf(MakeRaster2D(Grey8Code, 100, 200)));
    EXPECT_TRUE(Contains(tall, "%%BoundingBox:  0  0 396 792\n"));
}

TEST(EpsWriter, ColourPagesCarryTheColorimageProcedure)
{
    // An RGB raster needs the colorimage procedure inside the $F2psDict dictionary, but not
    // rlecmapimage, which is for palette images. The page must then close that dictionary before
    // showpage.
    const std::string text = SavedText(FrameOf(MakeRaster2DRGB(Rgb8Code, 3, 2)));
    EXPECT_TRUE(Contains(text, "\n/$F2psDict 200 dict def\n$F2psDict begin\n$F2psDict /mtrx matrix put\n\n"));
    EXPECT_TRUE(Contains(text, "/colorimage where"));
    EXPECT_FALSE(Contains(text, "/rlecmapimage"));
    EXPECT_TRUE(EndsWith(text, "\nend  %finish global function dictionary\nshowpage\n\n%%Trailer"));
}

TEST(EpsWriter, RefusesWhatItCannotWriteBeforeCreatingTheFile)
{
    // The first case has a NaN position on the first frame. The second has an infinite rotation
    // only on the chained Next frame, so the writer must check every frame before it opens the
    // file.
    ImageFrame notFinite = FrameOf(MakeRaster2D(Grey8Code, 2, 2), 10, 10);
    notFinite.X = std::numeric_limits<float>::quiet_NaN();
    ImageFrame laterNotFinite = FrameOf(MakeRaster2D(Grey8Code, 2, 2), 10, 10);
    laterNotFinite.Next = std::make_unique<ImageFrame>(FrameOf(MakeRaster2D(Grey8Code, 2, 2), 10, 10));
    laterNotFinite.Next->Rotation = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        const ImageFrame& frame;
    } cases[] = {
        {"empty", ImageFrame()},
        {"no pixels", FrameOf(MakeRaster2D(Grey8Code, 0, 0))},
        {"24-bit grey", FrameOf(MakeRaster2D(Grey24Code, 2, 2))},
        {"NaN position", notFinite},
        {"infinite rotation of a later frame", laterNotFinite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("refused.eps");
        // Each case must return a negative status and must leave no file at the path, which stat
        // confirms by failing.
        EXPECT_LT(SaveWith(Format(".EPS"), path.c_str(), c.frame), 0);
        struct stat status;
        EXPECT_NE(stat(path.c_str(), &status), 0);
    }
}

TEST(EpsWriter, LeavesTheFrameAsItWas)
{
    ImageFrame frame = FrameOf(MakeRaster2D(Grey4Code, 5, 3), -30, -20);
    FillVaried(*frame.Raster, 16);
    // Records the row pointers so the test can show the writer did not reorder or replace the
    // raster's rows to mirror the data.
    const std::vector<uint8_t*> rows(frame.Raster->RowData, frame.Raster->RowData + frame.Raster->Rows);
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            pixels.push_back(frame.GetPixel(y, x));

    // Negative sizes: the data are written mirrored both ways, so the page shows the picture.
    const ImageFrame loaded = ReadText(SavedText(frame));
    // The row pointers are unchanged, and the next loop shows that the original pixels are
    // unchanged too.
    EXPECT_EQ(std::vector<uint8_t*>(frame.Raster->RowData, frame.Raster->RowData + frame.Raster->Rows), rows);
    ASSERT_NE(loaded.Raster, nullptr);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(frame.GetPixel(y, x), pixels[y * 5 + x]);
            // With negative width and height the loaded image is the original turned by half a
            // turn; in the 5 by 3 image, loaded (0,0) is original (2,4), the last pixel of the
            // last row.
            EXPECT_EQ(loaded.GetPixel(y, x), pixels[(2 - y) * 5 + 4 - x]);
        }

    // Vector objects write themselves with a copy of the image's state.
    auto* vectors = new VectorImage;
    vectors->Append(new VectorRaster(frame.Raster, 5, 5, 4, 4, 0));
    vectors->State.LineCap = 2;
    vectors->State.LineJoin = 1;
    frame.AttachVectors(vectors);
    const std::string text = SavedText(frame);
    // Attaching vectors makes the page go through the vector objects, so the raster object writes
    // its own scanline procedure. The two checks after this confirm that its changes to a copy of
    // the state do not reach the image's LineCap and LineJoin.
    EXPECT_TRUE(Contains(text, "\n20 dict begin\n% \n% define string to hold a scanline's worth of data\n"));
    EXPECT_EQ(vectors->State.LineCap, 2);
    EXPECT_EQ(vectors->State.LineJoin, 1);
}

// Palette images go through rlecmapimage and come back with their palette: rows of 1 and 129
// pixels (a last packet of one index), 1-, 4- and 8-bit indexes.
TEST(EpsWriter, PaletteImagesLoadBackWithTheirPalette)
{
    const struct {
        int code;
        uint32_t width;
        uint32_t colours;
    } cases[] = {{Grey8Code, 129, 200}, {Grey8Code, 1, 3}, {Grey4Code, 7, 16}, {Grey1Code, 9, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.width));
        ImageFrame frame = FrameOf(MakeRaster2D(c.code, c.width, 3));
        FillVaried(*frame.Raster, c.colours);
        // Palette entries are spread-out 24-bit values, so a swapped or shifted entry on reload
        // would not match.
        APalette* palette = new Palette_8bit(c.colours);
        for (uint32_t i = 0; i < c.colours; ++i)
            palette->SetValue(i, (i * 0x3F1D27 + 0x10) & 0xFFFFFF);
        frame.AttachPalette(palette);
        // Guards the premise: without the palette kind the frame would be written as grey and the
        // palette checks would mean nothing.
        ASSERT_EQ(frame.GetKind(), ImageFrame::KindPalette);

        const ImageFrame loaded = ReadText(SavedText(frame));
        ASSERT_NE(loaded.Raster, nullptr);
        ASSERT_NE(loaded.Palette, nullptr);
        // The reader always builds 8-bit indexes, even from 1- and 4-bit sources, so only the
        // index values and the palette are compared, not the depth.
        EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), 8);
        ASSERT_EQ(loaded.Palette->Size, c.colours);
        for (uint32_t i = 0; i < c.colours; ++i)
            EXPECT_EQ(loaded.Palette->GetValue(i), palette->GetValue(i));
        ASSERT_EQ(loaded.Raster->Size, c.width);
        ASSERT_EQ(loaded.Raster->Rows, 3u);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                EXPECT_EQ(loaded.GetPixel(y, x), frame.GetPixel(y, x));
    }
}

// Hand-made pages of both layouts, and what each may give.
TEST(PsReader, ReadsBothLayouts)
{
    // Each case gives the expected depth, size and first-row colours; a 24-bit case such as bytes
    // 12 34 56 reads back as 0x563412, with the first byte in the low bits of GetPixelRGB.
    const struct {
        const char* name;
        std::string text;
        int bits;
        uint32_t width;
        uint32_t rows;
        std::vector<uint32_t> firstRowRgb;
    } cases[] = {
        {"grey image", "%!PS\n2 1 8\n[2 0 0 -1 0 1]\n{currentfile pix readhexstring pop}\nimage\n10FF\n", 8,
            2, 1, {0x101010, 0xFFFFFF}},
        {"colorimage two lines on",
            "%!PS\n1 1 8\n[1 0 0 -1 0 1]\n{ currentfile pix readhexstring pop }\nfalse "
            "3\ncolorimage\n123456\n",
            24, 1, 1, {0x563412}},
        {"DisplayImage direct colour", "%!PS\nDisplayImage\n0 0\n2 1\n12\n2 1\n0\n0\nFF0000\n00FF00\n", 24, 2,
            1, {0x0000FF, 0x00FF00}},
        {"DisplayImage direct colour counted",
            "%!PS-Adobe-3.0\nDisplayImage\n0 0\n3 1\n12\n3 1\n0\n1\nFF000001 0000FF00\n", 24, 3, 1,
            {0x0000FF, 0x0000FF, 0xFF0000}},
        {"DisplayImage colour map counted",
            "%!PS\nDisplayImage\n0 0\n4 1\n12\n4 1\n1\n1\n0\n2\nFF0000\n00FF00\n0002 0500\n", 8, 4, 1,
            {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}},
        {"DisplayImage grey 1 bit", "%!PS\nDisplayImage\n0 0\n3 2\n12\n3 2\n1\n1\n1\n1\n60\nA0\n", 1, 3, 2,
            {0x000000, 0xFFFFFF, 0xFFFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadText(c.text);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bits);
        EXPECT_EQ(frame.Raster->Size, c.width);
        EXPECT_EQ(frame.Raster->Rows, c.rows);
        for (uint32_t x = 0; x < c.firstRowRgb.size(); ++x)
            EXPECT_EQ(frame.GetPixelRGB(0, x), c.firstRowRgb[x]) << "pixel " << x;
    }
}

TEST(PsReader, BoundsEveryMalformedPage)
{
    // Longer than the reader's token buffer, which is used both for an overlong token and for a
    // procedure whose braces never close.
    const std::string tooLong(300, 'x');
    const struct {
        const char* name;
        std::string text;
        // The row counts show how far each page may be read: "truncated data" has 8 bytes for
        // 2-pixel rows, so 4 of the 40 rows are made.
        uint32_t rows; // rows of the raster made; 0 for an empty frame
    } cases[] = {
        {"no PostScript signature", "%PS\n2 1 8\n[2 0 0 -1 0 1]\n{x}\nimage\n1010\n", 0},
        {"header alone", "%!PS\n4000 4000 8\n[4000 0 0 -4000 0 4000]\n{x}\nimage\n", 0},
        {"truncated data", "%!PS\n2 40 8\n[2 0 0 -40 0 40]\n{x}\nimage\n0102030405060708", 4},
        {"side past 65535", "%!PS\n70000 1 8\n[70000 0 0 -1 0 1]\n{x}\nimage\n00", 0},
        {"12 bits a sample", "%!PS\n1 1 12\n[1 0 0 -1 0 1]\n{x}\nimage\n000", 0},
        {"no matrix", "%!PS\n1 1 8\nimage\n00", 0},
        {"colour map larger than 256 entries",
            "%!PS\n/cmap 900 string def\ncurrentfile cmap readhexstring\n00", 0},
        {"runs past the row",
            "%!PS\n/cmap 6 string def\ncurrentfile cmap readhexstring\n000000 FFFFFF\n"
            "3 2 8\n[3 0 0 -2 0 2]\nrlecmapimage\n7F01 8301010101\n",
            2},
        {"unclosed procedure", "%!PS\n/p { { { " + tooLong, 0},
        {"token longer than the buffer", "%!PS\n" + tooLong + " 1 1 8\n[1 0 0 -1 0 1]\n{x}\nimage\n00", 1},
        {"DisplayImage with too many colours", "%!PS\nDisplayImage\n0 0\n1 1\n12\n1 1\n1\n0\n0\n300\n00", 0},
        {"DisplayImage index past the map", "%!PS\nDisplayImage\n0 0\n2 1\n12\n2 1\n1\n0\n0\n1\n102030\n0501",
            1},
        {"DisplayImage huge counted runs", "%!PS\nDisplayImage\n0 0\n300 300\n12\n300 300\n0\n1\nFFFFFFFF",
            1},
        {"binary data", "%!PS\n2 1 8\n[2 0 0 -1 0 1]\n{currentfile pix readstring pop}\nimage\n\x01\xFF\n",
            0},
        {"ASCII85 data", "%!PS\n2 1 8\n[2 0 0 -1 0 1]\n{x}\nimage\n<~9jqo^~>\n", 0},
        {"data through a filter",
            "%!PS\n2 1 8\n[2 0 0 -1 0 1]\n{ currentfile /ASCIIHexDecode filter\nimage } exec\n10FF>\n", 0},
        {"one procedure a channel",
            "%!PS\n1 1 8\n[1 0 0 -1 0 1]\n{ r readhexstring }\n{ g readhexstring }\n{ b readhexstring "
            "}\ntrue "
            "3\ncolorimage\n12\n34\n56\n",
            0},
        {"DisplayImage with binary packets",
            "%!PS\nDisplayImage\n0 0\n2 1\n12\n2 1\n0\n0\n0\n\x03\x01\x02\x03", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadText(c.text);
        // A missing raster counts as 0 rows, so empty frames and partial rasters are checked by
        // the same comparison.
        EXPECT_EQ(frame.Raster ? frame.Raster->Rows : 0u, c.rows);
        // When a palette came back, every index in the first row must be below the palette size,
        // so a bad index or overlong run cannot point past the map.
        if (frame.Raster && frame.Palette) {
            for (uint32_t x = 0; x < frame.Raster->Size; ++x)
                EXPECT_LT(frame.GetPixel(0, x), frame.Palette->Size);
        }
    }
}

} // namespace
