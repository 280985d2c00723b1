/*
 * Exercises WriteRasterPostScript and VectorRaster by writing into an in-memory stream from
 * open_memstream and comparing the PostScript text. Written attaches the raster and palette to an
 * ImageFrame to get the frame kind the writer takes. DataOf cuts out the hexadecimal rows between
 * the image operator and the closing grestore. The cases cover placement, rotation, every pixel
 * depth, palette indexes in literal packets, mirroring by negative sizes, line breaking, refusal
 * of non-finite input, locale independence and prologue flags. The VectorRaster cases check its
 * axes, bounding box, transform, output and reference counting.
 */
#include "vector/RasterPostScript.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "vector/PsPrologue.h"

#include "TestTransforms.h"

namespace {

struct Placement {
    float centerX = 0;
    float centerY = 0;
    float halfWidth = 1;
    float halfHeight = 1;
    float angle = 0;
};

// What WriteRasterPostScript writes for a raster (and palette) with the frame kind they make.
std::string Written(const Raster2DAbstract* raster, const APalette* palette, const Placement& place = {})
{
    ImageFrame frame;
    // ImageFrame takes non-const pointers, so the const is cast away to attach them.
    frame.AttachRaster(const_cast<Raster2DAbstract*>(raster));
    frame.AttachPalette(const_cast<APalette*>(palette));
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    // A failed write is recorded by the expectation, but whatever text was written is still
    // returned.
    EXPECT_TRUE(WriteRasterPostScript(stream, raster, palette, place.centerX, place.centerY, place.halfWidth,
        place.halfHeight, place.angle, frame.GetKind()));
    // open_memstream updates buffer and size on close, so both are read only after fclose.
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// The text between the image operator and the closing grestore: the hexadecimal rows.
std::string DataOf(const std::string& text)
{
    const size_t start = text.find("image\n");
    const size_t end = text.rfind("\ngrestore");
    if (start == std::string::npos || end == std::string::npos)
        return {};
    // The 6 skips the length of "image\n".
    return text.substr(start + 6, end - start - 6);
}

void FillBytes(Raster2DAbstract& raster, const std::vector<uint8_t>& bytes)
{
    // Bytes per row round the bit count up, for example 9 one-bit pixels give (9 + 7) / 8 = 2. The
    // vector must hold Rows times this many bytes.
    const size_t rowBytes = (static_cast<size_t>(raster.Size) * std::abs(raster.GetBitsPerPixel()) + 7) / 8;
    for (uint32_t y = 0; y < raster.Rows; ++y)
        std::memcpy(raster.GetRow(y), bytes.data() + y * rowBytes, rowBytes);
}

Ref<APalette> ColourPalette(uint32_t entries)
{
    Ref<APalette> palette(new Palette_8bit(entries));
    for (uint32_t i = 0; i < entries; ++i)
        palette->SetValue(i, 0x102030 * (i + 1) & 0xFFFFFF);
    return palette;
}

TEST(RasterPostScript, WritesGreyImagePlacedByCornerAndScale)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 3, 2));
    FillBytes(*raster, {0x01, 0x02, 0x03, 0x04, 0x05, 0xFE});
    // Centre (10, 20) with half sizes 5 and 4 puts the lower left corner at 5.00 16.00 and the
    // scale at twice the half sizes, 10.00 8.00. The mapping matrix has a negative height so the
    // first data row is drawn at the top.
    EXPECT_EQ(Written(raster.get(), nullptr, {10, 20, 5, 4, 0}),
        "\n% define string to hold a scanline's worth of data\n/pix 3 string def\n\n"
        "% define space for color conversions\n/grays 3 string def  % space for gray scale line\n"
        "/npixls 0 def\n/rgbindx 0 def\n\ngsave\n% lower left corner\n5.00 16.00 translate\n\n"
        "% size of image (on paper, in 1/72inch coords)\n10.00 8.00 scale\n\n% dimensions of data\n3 2 8\n"
        "% mapping matrix\n[ 3 0 0 -2 0 2]\n\n{currentfile pix readhexstring pop}\nimage\n"
        "010203\n0405FE\n\ngrestore\n");
}

TEST(RasterPostScript, RotatesAboutTheCentreAndSkipsACornerAtTheOrigin)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 1, 1));
    const std::string rotated = Written(raster.get(), nullptr, {10, 20, 5, 4, 30});
    // A non-zero angle turns the drawing about the centre: translate to it, rotate, then translate
    // back.
    EXPECT_NE(rotated.find("\ngsave\n10.00 20.00 translate\n30 rotate\n-10.00 -20.00 translate\n"),
        std::string::npos);
    // Half sizes of 0.0004 round to a 0.00 scale, and a corner this close to the origin gets no
    // corner translate.
    const std::string tiny = Written(raster.get(), nullptr, {0, 0, 0.0004f, 0.0004f, 0});
    EXPECT_EQ(tiny.find("lower left corner"), std::string::npos);
    EXPECT_NE(tiny.find("\n0.00 0.00 scale\n"), std::string::npos);
}

// Every depth: the bits per sample announced, the operator, the scan-line string and the first
// row of data, which together must describe exactly the bytes written.
TEST(RasterPostScript, AnnouncesWhatEachDepthWrites)
{
    struct Case {
        const char* name;
        Ref<Raster2DAbstract> raster;
        Ref<APalette> palette;
        std::vector<uint8_t> bytes; // the raster's rows
        const char* dimensions;
        const char* pix;
        bool colour;
        const char* firstRow;
    };
    auto grey = [](int code, uint32_t width) { return Ref<Raster2DAbstract>(MakeRaster2D(code, width, 1)); };
    auto rgb
        = [](int code, uint32_t width) { return Ref<Raster2DAbstract>(MakeRaster2DRGB(code, width, 1)); };
    Ref<APalette> deepPalette(new Palette_16bit(2));
    deepPalette->SetValue(1, 0x123456);
    // Each case gives the bytes of one row, the expected "width height bits" line, the scan-line
    // string length and the first row in hex. For example, 16-bit grey {34 12 CD AB} keeps the
    // second byte of each pair, giving 12AB. The deep palette maps index 1 to 563412 and indexes 0
    // and 7 to zeros, nine bytes for three pixels.
    const Case cases[] = {
        {"grey 1", grey(Grey1Code, 9), {}, {0xA5, 0x80}, "9 1 1", "2", false, "A580"},
        {"grey 2 packed", grey(Grey2Code, 5), {}, {0x1B, 0xC0}, "5 1 2", "2", false, "1BC0"},
        {"grey 4", grey(Grey4Code, 3), {}, {0x12, 0x30}, "3 1 4", "2", false, "1230"},
        {"grey 16 top byte", grey(Grey16Code, 2), {}, {0x34, 0x12, 0xCD, 0xAB}, "2 1 8", "2", false, "12AB"},
        {"grey 64 top byte", grey(Grey64Code, 1), {}, {1, 2, 3, 4, 5, 6, 7, 0x89}, "1 1 8", "1", false, "89"},
        {"RGB 8", rgb(Rgb8Code, 2), {}, {1, 2, 3, 4, 5, 6}, "2 1 8", "6", true, "010203040506"},
        {"RGB 565 as 8 a channel", rgb(Rgb565Code, 1), {}, {0x00, 0xF8}, "1 1 8", "3", true, "F80000"},
        {"RGB 16 top bytes", rgb(Rgb16Code, 1), {}, {0x11, 0xAA, 0x22, 0xBB, 0x33, 0xCC}, "1 1 8", "3", true,
            "AABBCC"},
        {"deep palette colours", grey(Grey8Code, 3), deepPalette, {1, 0, 7}, "3 1 8", "9", true,
            "563412000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillBytes(*c.raster, c.bytes);
        const std::string text = Written(c.raster.get(), c.palette.get());
        EXPECT_NE(text.find(std::string("\n/pix ") + c.pix + " string def"), std::string::npos);
        EXPECT_NE(text.find(std::string("% dimensions of data\n") + c.dimensions + "\n"), std::string::npos);
        // Colour data uses the three-component colorimage, and grey data uses plain image.
        EXPECT_NE(text.find(c.colour ? "pop}\nfalse 3 colorimage\n" : "pop}\nimage\n"), std::string::npos);
        EXPECT_EQ(DataOf(text), std::string(c.firstRow) + "\n");
    }
}

TEST(RasterPostScript, WritesPaletteIndexesInLiteralPackets)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 130, 1));
    for (uint32_t x = 0; x < 130; ++x)
        raster->SetPixel(0, x, x % 3);
    raster->SetPixel(0, 129, 200); // past the palette
    Ref<APalette> palette = ColourPalette(3);
    const std::string text = Written(raster.get(), palette.get());
    // rfind from position 0 matches only at the start, so the text must begin with the colour map.
    // Entry i is written low byte first, for example 0x102030 as 302010.
    EXPECT_EQ(text.rfind("% define the colormap\n/cmap 9 string def\n% load up the colormap\n"
                         "currentfile cmap readhexstring\n302010 604020 906030 \n"
                         "pop pop  % lose return values from readhexstring\n",
                  0),
        0u);
    EXPECT_NE(text.find("[ 130 0 0 -1 0 1]\n\nrlecmapimage\n"), std::string::npos);
    // A literal packet starts with FF and holds the first 128 indexes, and the remaining two
    // follow after 81.
    std::string row = "FF";
    for (uint32_t x = 0; x < 128; ++x)
        row += "0" + std::to_string(x % 3);
    row.insert(252, "\n"); // the line is broken once it holds more than 251 characters
    // Index 128 is 128 % 3 = 2, and index 200, which is past the palette, is expected as 00.
    row += "810200\n";
    // The 13 skips "rlecmapimage\n".
    const size_t start = text.find("rlecmapimage\n") + 13;
    EXPECT_EQ(text.substr(start, text.rfind("\ngrestore") - start), row);
}

TEST(RasterPostScript, BreaksColourMapLinesEvery16Entries)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 1, 1));
    Ref<APalette> palette = ColourPalette(17);
    const std::string text = Written(raster.get(), palette.get());
    const size_t map = text.find("readhexstring\n") + 14;
    // Each entry takes seven characters, six hex digits and a space, so the first newline follows
    // 16 entries at 112 characters.
    EXPECT_EQ(text.find('\n', map), map + 16 * 7);
    // Entry 16 is 0x102030 * 17 masked to 0x122330, which is written as 302312.
    EXPECT_EQ(text.substr(map + 16 * 7, 9), "\n302312 \n");
}

TEST(RasterPostScript, NegativeSizesMirrorTheDataAndLeaveTheRasterAlone)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey4Code, 3, 2));
    FillBytes(*raster, {0x12, 0x30, 0x45, 0x60});
    // The row pointers and two bytes are compared afterwards to show the raster itself is neither
    // reordered nor changed.
    const std::vector<uint8_t*> rows(raster->RowData, raster->RowData + raster->Rows);
    const std::string text = Written(raster.get(), nullptr, {5, 5, -2, -3, 0});
    EXPECT_NE(text.find("\n-4.00 -6.00 scale\n"), std::string::npos);
    // Negative half sizes give a negative scale and reversed data. Rows 123 and 456 come out as
    // 654 and 321, and each four-bit row is padded with a zero nibble.
    EXPECT_EQ(DataOf(text), "6540\n3210\n");
    EXPECT_EQ(std::vector<uint8_t*>(raster->RowData, raster->RowData + raster->Rows), rows);
    EXPECT_EQ(raster->GetRow(0)[0], 0x12);
    EXPECT_EQ(raster->GetRow(1)[1], 0x60);
}

TEST(RasterPostScript, LongRowsBreakLinesAtTheirLimit)
{
    Ref<Raster2DAbstract> grey(MakeRaster2D(Grey8Code, 200, 1));
    const std::string greyData = DataOf(Written(grey.get(), nullptr));
    // 200 grey bytes make 400 hex digits, and the first break follows 127 bytes, at offset 254.
    EXPECT_EQ(greyData.find("\r\n"), 254u);
    // 16-bit colour is written at 8 bits a channel, six digits per pixel, so a break falls only
    // between whole pixels.
    Ref<Raster2DAbstract> colour(MakeRaster2DRGB(Rgb16Code, 100, 1));
    const std::string colourData = DataOf(Written(colour.get(), nullptr));
    EXPECT_EQ(colourData.find("\r\n"), 252u); // 42 whole triples
}

TEST(RasterPostScript, RefusesNonFinitePlacementAndWritesNothing)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 2, 2));
    for (const float bad :
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&buffer, &size);
        // Both a non-finite centre and a non-finite angle are refused.
        EXPECT_FALSE(
            WriteRasterPostScript(stream, raster.get(), nullptr, bad, 0, 1, 1, 0, ImageFrame::KindGrey));
        EXPECT_FALSE(
            WriteRasterPostScript(stream, raster.get(), nullptr, 0, 0, 1, 1, bad, ImageFrame::KindGrey));
        std::fclose(stream);
        // Refusal comes before any output, so the stream stays empty.
        EXPECT_EQ(size, 0u);
        std::free(buffer);
    }
}

TEST(RasterPostScript, NumbersKeepTheDotInAnyLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // If the locale cannot be set, the test is skipped before anything has changed.
    if (!std::setlocale(LC_ALL, "cs_CZ.UTF-8"))
        GTEST_SKIP() << "no Czech locale";
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 1, 1));
    const std::string text = Written(raster.get(), nullptr, {10.5f, 3, 2.25f, 1, 12.5f});
    // The locale is restored as soon as the text is written, before the checks.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(text.find("10.50 3.00 translate\n12.5 rotate\n-10.50 -3.00 translate"), std::string::npos);
    // Centre 10.5 with half width 2.25 puts the corner at 10.5 - 2.25 = 8.25, and the scale is
    // 4.50 by 2.00.
    EXPECT_NE(text.find("8.25 2.00 translate"), std::string::npos);
    EXPECT_NE(text.find("4.50 2.00 scale"), std::string::npos);
}

TEST(RasterPostScript, PrologueFlagsFollowTheDataWritten)
{
    Ref<Raster2DAbstract> index(MakeRaster2D(Grey8Code, 2, 2));
    Ref<Raster2DAbstract> deepIndex(MakeRaster2D(Grey16Code, 2, 2));
    Ref<Raster2DAbstract> colour(MakeRaster2DRGB(Rgb8Code, 2, 2));
    Ref<APalette> palette = ColourPalette(4);
    // A grey frame needs no prologue procedures, and an 8-bit palette image needs both
    // rlecmapimage and colorimage. A 16-bit palette image needs only colorimage, since it is
    // written as colours.
    EXPECT_EQ(RasterPrologueFlags(index.get(), nullptr, ImageFrame::KindGrey), 0u);
    EXPECT_EQ(RasterPrologueFlags(index.get(), palette.get(), ImageFrame::KindPalette),
        PrologueRleCmapImage | PrologueColorImage);
    EXPECT_EQ(
        RasterPrologueFlags(deepIndex.get(), palette.get(), ImageFrame::KindPalette), PrologueColorImage);
    EXPECT_EQ(RasterPrologueFlags(colour.get(), nullptr, ImageFrame::KindTrueColour), PrologueColorImage);
    // A null raster needs nothing.
    EXPECT_EQ(RasterPrologueFlags(nullptr, nullptr, ImageFrame::KindTrueColour), 0u);
}

TEST(VectorRaster, DerivesHalfAxesFromTheRotatedBox)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 4, 2));
    const struct {
        float angle;
        float axis1X, axis1Y, axis2X, axis2Y;
    } cases[] = {
        {0, 15, 20, 10, 22},
        {90, 10, 22, 15, 20},
        // Near the diagonal the raster's shape decides: r = 2, a = 5 sqrt(0.5) / 3, b = 2a.
        {45, 10 + 5.0f / 6, 20 + 5.0f / 6, 10 + 5.0f / 3, 20 + 5.0f / 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // Width 10 and height 4 are full sizes. At 0 degrees the axis points lie 5 along x and 2
        // along y from (10, 20), and at 90 degrees the two swap.
        const VectorRaster placed(raster.get(), 10, 20, 10, 4, c.angle);
        EXPECT_NEAR(placed.Axis1X, c.axis1X, 1e-4);
        EXPECT_NEAR(placed.Axis1Y, c.axis1Y, 1e-4);
        EXPECT_NEAR(placed.Axis2X, c.axis2X, 1e-4);
        EXPECT_NEAR(placed.Axis2Y, c.axis2Y, 1e-4);
    }
    const VectorRaster turned(raster.get(), 10, 20, 10, 4, 90);
    FloatBBox box;
    // At 90 degrees the box still spans half the given width in x and half the height in y: x from
    // 5 to 15, y from 18 to 22.
    turned.UpdateBoundingBox(box);
    EXPECT_NEAR(box.MinX, 5, 1e-4);
    EXPECT_NEAR(box.MaxX, 15, 1e-4);
    EXPECT_NEAR(box.MinY, 18, 1e-4);
    EXPECT_NEAR(box.MaxY, 22, 1e-4);
}

TEST(VectorRaster, TurnsWithItsAxes)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 4, 2));
    VectorRaster placed(raster.get(), 10, 20, 10, 4, 0);
    QuarterTurn turn;
    // The centre and both axis points are mapped, which makes three calls, and (10, 20) becomes
    // (-20, 10).
    placed.Transform(turn);
    EXPECT_EQ(turn.calls, 3);
    EXPECT_FLOAT_EQ(placed.CenterX, -20);
    EXPECT_FLOAT_EQ(placed.CenterY, 10);
    FloatBBox box;
    placed.UpdateBoundingBox(box);
    EXPECT_NEAR(box.MinX, -22, 1e-4);
    EXPECT_NEAR(box.MaxX, -18, 1e-4);
    EXPECT_NEAR(box.MinY, 5, 1e-4);
    EXPECT_NEAR(box.MaxY, 15, 1e-4);
}

TEST(VectorRaster, WritesItselfThroughTheRasterWriter)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 3, 2));
    FillBytes(*raster, {0x01, 0x02, 0x03, 0x04, 0x05, 0xFE});
    const VectorRaster placed(raster.get(), 10, 20, 10, 8, 0);
    // PostScriptText yields nothing for a raster; the raster is written through WritePostScript
    // instead.
    EXPECT_EQ(placed.PostScriptText(nullptr), String());
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    EXPECT_TRUE(placed.WritePostScript(stream, nullptr));
    std::fclose(stream);
    // Full sizes of 10 by 8 match the writer's half sizes of 5 and 4.
    EXPECT_EQ(std::string(buffer, size), Written(raster.get(), nullptr, {10, 20, 5, 4, 0}));
    std::free(buffer);

    // The angle reaches the writer as a rotate about the centre.
    const VectorRaster turned(raster.get(), 10, 20, 8, 10, 90);
    stream = open_memstream(&buffer, &size);
    EXPECT_TRUE(turned.WritePostScript(stream, nullptr));
    std::fclose(stream);
    EXPECT_NE(std::string(buffer, size).find("\n90 rotate\n"), std::string::npos);
    std::free(buffer);
}

TEST(VectorRaster, ClonesShareRasterAndPalette)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 2, 2));
    Ref<APalette> palette = ColourPalette(2);
    auto placed = std::make_unique<VectorRaster>(raster.get(), 0, 0, 2, 2, 0);
    placed->Palette = palette;
    EXPECT_EQ(placed->GetKind(), ImageFrame::KindPalette);
    uint32_t flags = 0;
    placed->CollectPrologueFlags(flags);
    EXPECT_EQ(flags, PrologueRleCmapImage | PrologueColorImage);
    std::unique_ptr<VectorObject> clone(placed->Clone());
    ASSERT_NE(clone, nullptr);
    // The test's Ref, the original and its clone each hold one use.
    EXPECT_EQ(raster->UsageCount, 3);
    EXPECT_EQ(palette->UsageCount, 3);
    placed.reset();
    clone.reset();
    EXPECT_EQ(raster->UsageCount, 1);
    EXPECT_EQ(palette->UsageCount, 1);
    // Without a raster there is no frame kind.
    EXPECT_EQ(VectorRaster(nullptr, 0, 0, 1, 1, 0).GetKind(), ImageFrame::KindNone);
}

} // namespace
