// EPS pages checked by ghostscript (they run to their showpage with empty stacks, render the
// raster saved at every depth the writer takes, and declare the box they mark), and ImageMagick's
// PostScript (the DisplayImage layout) read as ImageMagick shows the picture.

#include "formats/ImageFormatList.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OracleImages.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "support/Ghostscript.h"
#include "support/Netpbm.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "vector/VectorImage.h"
#include "vector/VectorShapes.h"
#include "FormatEntry.h"

namespace {

const std::string PnmToPs = "/usr/bin/pnmtops";
const std::string PpmToPgm = "/usr/bin/ppmtopgm";
constexpr double PointsPerMillimetre = 71 / 25.4;
constexpr int PointsPerPixel = 4;

struct Box {
    int left = 0, bottom = 0, right = 0, top = 0;
};

// The first "%%BoundingBox:" line of `text` (the declared one, or the one the bbox device prints).
Box BoundingBoxOf(const std::string& text)
{
    Box box;
    const size_t at = text.find("%%BoundingBox:");
    if (at == std::string::npos
        || std::sscanf(text.c_str() + at, "%%%%BoundingBox: %d %d %d %d", &box.left, &box.bottom, &box.right,
               &box.top)
            != 4)
        ADD_FAILURE() << "no bounding box in " << text.substr(0, 200);
    return box;
}

std::string FileText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the page as RunPostScriptPage does, rendered on a page of its bounding box; the page must
// reach its showpage with nothing left on the stacks.
RgbImage RunAndRender(const std::string& page)
{
    const Box box = BoundingBoxOf(FileText(page));
    const PageRun outcome = RunPostScriptPage(page, PageSize {box.right, box.top});
    EXPECT_EQ(outcome.run.exitCode, 0) << outcome.run.err;
    EXPECT_EQ(outcome.run.out, ShowpageMarker);
    return outcome.render;
}

// The render's pixels at the centres of a width x height raster drawn `pointsPerPixel` points a
// pixel with its bottom edge `bottom` points above the page's and its left edge on the page's.
RgbImage Sampled(const RgbImage& render, uint32_t width, uint32_t height,
    double pointsPerPixel = PointsPerPixel, double bottom = 0)
{
    RgbImage sampled {width, height, {}};
    if (render.width < width * pointsPerPixel || render.height < bottom + height * pointsPerPixel) {
        ADD_FAILURE() << "render of " << render.width << " x " << render.height << " is too small";
        return sampled;
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows of the render count from the top of the page.
            const auto row
                = render.height - 1 - static_cast<uint32_t>(bottom + (height - y - 0.5) * pointsPerPixel);
            const auto column = static_cast<uint32_t>((x + 0.5) * pointsPerPixel);
            const size_t at = (static_cast<size_t>(row) * render.width + column) * 3;
            sampled.rgb.insert(sampled.rgb.end(), render.rgb.begin() + at, render.rgb.begin() + at + 3);
        }
    return sampled;
}

// A frame of the raster placed at the origin, PointsPerPixel points a pixel.
ImageFrame PlacedFrame(Raster2DAbstract* raster, APalette* palette)
{
    ImageFrame frame;
    frame.AttachRaster(raster);
    frame.AttachPalette(palette);
    frame.Width = static_cast<float>(raster->Size * PointsPerPixel / PointsPerMillimetre);
    frame.Height = static_cast<float>(raster->Rows * PointsPerPixel / PointsPerMillimetre);
    return frame;
}

// Every byte of every row set to a varied value.
void FillBytes(Raster2DAbstract& raster)
{
    const size_t rowBytes = (static_cast<size_t>(raster.Size) * std::abs(raster.GetBitsPerPixel()) + 7) / 8;
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (size_t i = 0; i < rowBytes; ++i)
            raster.GetRow(y)[i] = static_cast<uint8_t>(37 * (i + 11 * y) + 5);
}

APalette* ColourPalette(APalette* palette)
{
    for (uint32_t i = 0; i < palette->Size; ++i) {
        PixelRGB colour;
        colour.R = (i * 53 + 7) % 256;
        colour.G = (i * 101) % 256;
        colour.B = 255 - i % 256;
        if (palette->GetBitsPerPixel() > 24) {
            colour.R *= 257;
            colour.G *= 257;
            colour.B *= 257;
        }
        palette->SetRGB(i, &colour);
    }
    return palette;
}

TEST(EpsGhostscript, RendersEveryDepthAsTheFrameShowsIt)
{
    if (!RequireOracle(Ghostscript))
        return;
    constexpr uint32_t Width = 7;
    constexpr uint32_t Height = 3;
    const struct {
        const char* name;
        Raster2DAbstract* raster;
        APalette* palette;
    } cases[] = {
        {"grey 1", MakeRaster2D(Grey1Code, Width, Height), nullptr},
        {"grey 2", MakeRaster2D(Grey2Code, Width, Height), nullptr},
        {"grey 4", MakeRaster2D(Grey4Code, Width, Height), nullptr},
        {"grey 8", MakeRaster2D(Grey8Code, Width, Height), nullptr},
        {"grey 16", MakeRaster2D(Grey16Code, Width, Height), nullptr},
        {"grey 32", MakeRaster2D(Grey32Code, Width, Height), nullptr},
        {"palette of 256 on 8 bits", MakeRaster2D(Grey8Code, Width, Height),
            ColourPalette(new Palette_8bit(256))},
        {"palette of 16 on 4 bits", MakeRaster2D(Grey4Code, Width, Height),
            ColourPalette(new Palette_8bit(16))},
        {"palette of 2 on 1 bit", MakeRaster2D(Grey1Code, Width, Height), ColourPalette(new Palette_8bit(2))},
        {"16-bit palette", MakeRaster2D(Grey8Code, Width, Height), ColourPalette(new Palette_16bit(256))},
        {"palette on 16 bits", MakeRaster2D(Grey16Code, Width, Height), ColourPalette(new Palette_8bit(256))},
        {"RGB 8", MakeRaster2DRGB(Rgb8Code, Width, Height), nullptr},
        {"RGB 565", MakeRaster2DRGB(Rgb565Code, Width, Height), nullptr},
        {"RGB 16", MakeRaster2DRGB(Rgb16Code, Width, Height), nullptr},
        {"RGBA 8", MakeRaster2DRGBA(Rgb8Code, Width, Height), nullptr},
    };
    // One page of every depth, each frame a row of rasters above the previous one.
    constexpr uint32_t RowPoints = (Height + 1) * PointsPerPixel;
    ImageFrame page;
    ImageFrame* last = nullptr;
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        ImageFrame frame = PlacedFrame(cases[i].raster, cases[i].palette);
        FillBytes(*frame.Raster);
        frame.Y = static_cast<float>(i * RowPoints / PointsPerMillimetre);
        if (!last) {
            page = std::move(frame);
            last = &page;
        } else {
            last->Next = std::make_unique<ImageFrame>(std::move(frame));
            last = last->Next.get();
        }
    }
    TempDir dir;
    const std::string path = dir.File("page.eps");
    ASSERT_EQ(SaveWith(Format(".EPS"), path.c_str(), page), SaveOk);
    const RgbImage render = RunAndRender(path);
    uint32_t i = 0;
    for (const ImageFrame* frame = &page; frame; frame = frame->Next.get(), ++i) {
        SCOPED_TRACE(cases[i].name);
        ExpectSameImage(
            FrameColours(*frame), Sampled(render, Width, Height, PointsPerPixel, i * RowPoints), 1);
    }
}

// The program saves camera pictures (1-bit, 8-bit grey, RGB) without placement: the picture then
// fills the width of a letter page.
TEST(EpsGhostscript, UnplacedPicturesFillTheLetterPageAsShown)
{
    if (!RequireOracle(Ghostscript))
        return;
    constexpr double LetterWidthPoints = 612;
    for (Raster2DAbstract* raster : std::initializer_list<Raster2DAbstract*> {
             MakeRaster2D(Grey1Code, 7, 3), MakeRaster2D(Grey8Code, 7, 3), MakeRaster2DRGB(Rgb8Code, 7, 3)}) {
        SCOPED_TRACE(raster->GetBitsPerPixel());
        ImageFrame frame;
        frame.AttachRaster(raster);
        FillBytes(*raster);
        TempDir dir;
        const std::string page = dir.File("page.eps");
        ASSERT_EQ(SaveWith(Format(".EPS"), page.c_str(), frame), SaveOk);
        ExpectSameImage(FrameColours(frame), Sampled(RunAndRender(page), 7, 3, LetterWidthPoints / 7), 1);
    }
}

// A colour page on an interpreter without colorimage: the prologue's replacement shows the
// colours as grey (20 R + 32 G + 12 B) / 64 through the string the image section defines.
TEST(EpsGhostscript, ColourPagesFallBackToGreyWithoutColorimage)
{
    if (!RequireOracle(Ghostscript))
        return;
    for (const int code : {Rgb8Code, Rgb16Code}) {
        SCOPED_TRACE(code);
        ImageFrame frame = PlacedFrame(MakeRaster2DRGB(code, 5, 3), nullptr);
        FillBytes(*frame.Raster);
        TempDir dir;
        const std::string page = dir.File("page.eps");
        ASSERT_EQ(SaveWith(Format(".EPS"), page.c_str(), frame), SaveOk);
        std::string text = FileText(page);
        const size_t at = text.find("/colorimage where");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 11, "/colorimageNOTDEFINED");
        const std::string levelOne = dir.File("level1.eps");
        WriteFileText(levelOne, text);
        const RgbImage render = RunAndRender(levelOne);
        RgbImage expected {5, 3, {}};
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 5; ++x) {
                const uint32_t colour = frame.GetPixelRGB(y, x);
                const auto grey = static_cast<uint8_t>(
                    (20 * (colour & 0xFF) + 32 * (colour >> 8 & 0xFF) + 12 * (colour >> 16 & 0xFF)) / 64);
                expected.rgb.insert(expected.rgb.end(), 3, grey);
            }
        ExpectSameImage(expected, Sampled(render, 5, 3), 1);
    }
}

TEST(EpsGhostscript, DeclaredBoxHoldsWhatThePageMarks)
{
    if (!RequireOracle(Ghostscript))
        return;
    const struct {
        const char* name;
        float x, y, width, height, rotation;
        bool raster;
        bool vectors; // a rectangle from (150, 120) to (250, 220) points
    } cases[] = {
        {"unplaced raster on a letter page", 0, 0, 0, 0, 0, true, false},
        {"placed", 10, 20, 30, 15, 0, true, false},
        {"rotated", 40, 30, 30, 15, 30, true, false},
        {"mirrored both ways", 40, 30, -30, -15, 0, true, false},
        {"mirrored and rotated", 40, 30, -30, 15, 30, true, false},
        {"vector objects only", 0, 0, 0, 0, 0, false, true},
        {"raster and vector objects", 10, 20, 30, 15, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        if (c.raster) {
            frame.AttachRaster(MakeRaster2DRGB(Rgb8Code, 9, 5));
            FillBytes(*frame.Raster);
        }
        if (c.vectors) {
            auto* vectors = new VectorImage;
            vectors->Append(new VectorRectangle(120, 220, 150, 250));
            frame.AttachVectors(vectors);
        }
        frame.X = c.x;
        frame.Y = c.y;
        frame.Width = c.width;
        frame.Height = c.height;
        frame.Rotation = c.rotation;
        TempDir dir;
        const std::string page = dir.File("page.eps");
        ASSERT_EQ(SaveWith(Format(".EPS"), page.c_str(), frame), SaveOk);
        const Box declared = BoundingBoxOf(FileText(page));
        const OracleResult run = RunBoundingBoxDevice(page);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Box marked = BoundingBoxOf(run.err);
        EXPECT_NEAR(marked.left, declared.left, 1);
        EXPECT_NEAR(marked.bottom, declared.bottom, 1);
        EXPECT_NEAR(marked.right, declared.right, 1);
        EXPECT_NEAR(marked.top, declared.top, 1);
    }
}

// ImageMagick writes PostScript through its DisplayImage procedure: direct colour, colour map
// and grey classes, with and without run-length packets. Each picture is one ImageMagick keeps
// as it is (few colours, grey levels, black and white), so it shows the picture itself.
TEST(EpsImageMagick, DisplayImagePagesLoadAsImageMagickShowsThem)
{
    if (!OraclesPresent({ImageMagickConvert}))
        return;
    const struct {
        const char* name;
        RgbImage picture;
        std::vector<std::string> options;
    } cases[] = {
        {"direct colour in runs", PatternPicture(37, 5, false), {"-compress", "RLE"}},
        {"colour map", Picture(37, 5, 7), {"-type", "Palette"}},
        {"colour map in runs", Picture(37, 5, 7), {"-type", "Palette", "-compress", "RLE"}},
        {"grey", PatternPicture(37, 5, true), {"-type", "Grayscale"}},
        {"bilevel", PatternPicture(37, 5, true, 2), {"-monochrome"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> make = c.options;
        make.insert(make.begin(), "{in}");
        make.push_back("epsf:{out}");
        const std::string page = dir.File("magick.eps");
        ExpectToolFileLoadsAsPicture(
            c.picture, ImageMagickConvert, make, dir.File("source.ppm"), page, false, LoadImageFile);
        // The PS row shares the reader.
        const std::string copy = dir.File("magick.ps");
        WriteFileBytes(copy, ReadFileBytes(page));
        ExpectSameImage(c.picture, FrameColours(LoadImageFile(copy.c_str())));
    }
}

// Pages of netpbm and ImageMagick load as the picture when their data are hexadecimal straight
// from the file, and give nothing when the reader cannot decode them.
TEST(EpsOracle, OtherToolsPagesLoadRightOrNotAtAll)
{
    if (!OraclesPresent({PnmToPs, PpmToPgm, ImageMagickConvert}))
        return;
    const struct {
        const char* name;
        bool grey;
        std::string tool;
        std::vector<std::string> args; // {in} and {out}; netpbm writes to standard output
        bool loads;
    } cases[] = {
        {"netpbm grey", true, PnmToPs, {"{in}"}, true},
        {"netpbm colour, one procedure a channel", false, PnmToPs, {"{in}"}, false},
        {"netpbm filtered colour", false, PnmToPs, {"-psfilter", "{in}"}, false},
        {"netpbm filtered grey", true, PnmToPs, {"-psfilter", "{in}"}, false},
        {"ImageMagick level 2, binary", false, ImageMagickConvert, {"{in}", "eps2:{out}"}, false},
        {"ImageMagick level 3, binary", false, ImageMagickConvert, {"{in}", "eps3:{out}"}, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage picture = PatternPicture(7, 5, c.grey);
        const std::string ppm = dir.File("in.ppm");
        WritePpm(ppm, picture);
        const std::string source = c.grey ? dir.File("in.pgm") : ppm; // netpbm writes grey pages from PGM
        if (c.grey) {
            ASSERT_NO_FATAL_FAILURE(RunTool(PpmToPgm, {ppm}, source));
        }
        const std::string page = dir.File("tool.eps");
        ASSERT_NO_FATAL_FAILURE(
            RunTool(c.tool, Substitute(c.args, source, page), c.tool == PnmToPs ? page : ""));
        const ImageFrame frame = LoadWith(Format(".PS"), page.c_str());
        if (c.loads) {
            ExpectSameImage(picture, FrameColours(frame));
        } else {
            EXPECT_TRUE(frame.IsEmpty());
        }
    }
}

} // namespace
