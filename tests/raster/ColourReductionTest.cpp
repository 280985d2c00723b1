/*
 * Unit tests for ReduceColours on ImageFrame. Helpers build frames from packed colours and read
 * back either resolved RGB or raw samples. Each test checks the return value, whether the raster
 * and palette were replaced, the resulting bits per pixel, and that the visible colours stay the
 * same. The cases cover: turning few-colour RGB into a sorted palette image, stopping at the
 * maximum, depth choice around 16 and 256 colours, formats left untouched, packing used palette
 * entries, and empty or zero-limit inputs.
 */
#include "raster/ColourReduction.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"

namespace {

// A frame whose raster of `code` holds the packed colours row by row, `width` per row.
ImageFrame ColourFrame(
    const std::vector<uint32_t>& colours, uint32_t width, int code = Rgb8Code, bool alpha = false)
{
    ImageFrame frame;
    // Callers pass a whole number of rows, since height is colours.size() / width.
    const auto height = static_cast<uint32_t>(colours.size() / width);
    frame.AttachRaster(alpha ? MakeRaster2DRGBA(code, width, height) : MakeRaster2DRGB(code, width, height));
    EXPECT_NE(frame.Raster, nullptr);
    // Checking Raster in the loop condition means a failed allocation only fails the EXPECT above
    // and writes nothing.
    for (uint32_t i = 0; frame.Raster && i < colours.size(); ++i)
        frame.SetPixel(i / width, i % width, colours[i]);
    return frame;
}

// Reads every pixel as packed RGB, resolving palette indices, so images can be compared before and
// after a reduction.
std::vector<uint32_t> PixelColours(const ImageFrame& frame)
{
    std::vector<uint32_t> colours;
    for (uint32_t y = 0; y < frame.Raster->Rows; ++y)
        for (uint32_t x = 0; x < frame.Raster->GetPixelCount(); ++x)
            colours.push_back(frame.GetPixelRGB(y, x));
    return colours;
}

// Reads raw samples, which are palette indices once a frame has been reduced.
std::vector<uint32_t> Samples(const ImageFrame& frame)
{
    std::vector<uint32_t> samples;
    for (uint32_t y = 0; y < frame.Raster->Rows; ++y)
        for (uint32_t x = 0; x < frame.Raster->GetPixelCount(); ++x)
            samples.push_back(frame.GetPixel(y, x));
    return samples;
}

} // namespace

TEST(ReduceColours, FewColoursBecomeSortedPalette)
{
    const std::vector<uint32_t> colours = {0x0000FF, 0x00FF00, 0x0000FF, 0xFF0000, 0xFF0000, 0x00FF00};
    ImageFrame frame = ColourFrame(colours, 3);
    // There are three distinct colours. The palette is sorted ascending by packed value, so
    // 0x0000FF takes index 0.
    EXPECT_EQ(ReduceColours(&frame, 256), 3u);
    ASSERT_NE(frame.Palette, nullptr);
    // Three colours fit in 4 bits, and the palette then has 16 entries, one per 4-bit index.
    EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 4);
    EXPECT_EQ(frame.Palette->GetPixelCount(), 16u);
    EXPECT_EQ(frame.Palette->GetValue(0), 0x0000FFu);
    EXPECT_EQ(frame.Palette->GetValue(1), 0x00FF00u);
    EXPECT_EQ(frame.Palette->GetValue(2), 0xFF0000u);
    // Traced: 0x0000FF→0, 0x00FF00→1 and 0xFF0000→2 give the samples 0,1,0,2,2,1.
    EXPECT_EQ(Samples(frame), (std::vector<uint32_t> {0, 1, 0, 2, 2, 1}));
    EXPECT_EQ(frame.GetKind(), ImageFrame::KindPalette);
    EXPECT_EQ(PixelColours(frame), colours);
}

TEST(ReduceColours, StopsAtMaximum)
{
    ImageFrame frame = ColourFrame({1, 2, 3, 1}, 2);
    Raster2DAbstract* before = frame.Raster;
    // Three distinct colours reach the maximum of 3, so the count is returned but the frame keeps
    // its RGB raster and gets no palette.
    EXPECT_EQ(ReduceColours(&frame, 3), 3u);
    EXPECT_EQ(frame.Raster, before);
    EXPECT_EQ(frame.Palette, nullptr);
}

TEST(ReduceColours, ColourCountsAndDepths)
{
    const struct {
        const char* name;
        uint32_t distinct;
        uint32_t maxColours;
        uint32_t result;
        int bitsPerPixel; // 0: unchanged
    } cases[] = {
        {"16 colours", 16, 256, 16, 4},
        {"17 colours", 17, 256, 17, 8},
        {"255 colours", 255, 256, 255, 8},
        {"256 colours reach the maximum", 256, 256, 256, 0},
        {"256 colours under a higher maximum", 256, 1000, 256, 8},
        {"more than 256", 300, 1000, 300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> colours;
        for (uint32_t i = 0; i < c.distinct; ++i)
            colours.push_back(i * 0x010203 % 0x1000000);
        colours.push_back(colours.front());
        colours.push_back(colours.back());
        ImageFrame frame = ColourFrame(colours, 1);
        const std::vector<uint32_t> before = PixelColours(frame);
        EXPECT_EQ(ReduceColours(&frame, c.maxColours), c.result);
        // bitsPerPixel 0 means the raster stays 24-bit RGB. That happens at 256 colours under a
        // maximum of 256, and at 300 colours, more than a 256-entry palette holds.
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel ? c.bitsPerPixel : 24);
        EXPECT_EQ(PixelColours(frame), before);
    }
}

TEST(ReduceColours, LeavesAlphaAndWideChannelsAlone)
{
    const struct {
        const char* name;
        int code;
        bool alpha;
    } cases[] = {
        {"8-bit RGBA", Rgb8Code, true},
        {"16-bit RGB", Rgb16Code, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0x80000001 and 0x00000001 differ only in the top byte. With alpha or 16-bit channels,
        // the frame must be left as it is and 0 returned.
        ImageFrame frame = ColourFrame({0x80000001, 0x00000001, 2, 2}, 2, c.code, c.alpha);
        Raster2DAbstract* before = frame.Raster;
        EXPECT_EQ(ReduceColours(&frame, 256), 0u);
        EXPECT_EQ(frame.Raster, before);
        EXPECT_EQ(frame.Palette, nullptr);
    }
}

TEST(ReduceColours, ReducesExactPackedDepths)
{
    // Every channel byte here has its low bits clear, so the 5-6-5 packing keeps these colours
    // exactly and reading them back after reduction gives the same RGB.
    ImageFrame rgb565 = ColourFrame({0xF8FC00, 0x0000F8, 0xF8FC00, 0x000000}, 2, Rgb565Code);
    const std::vector<uint32_t> before = PixelColours(rgb565);
    EXPECT_EQ(ReduceColours(&rgb565, 256), 3u);
    EXPECT_EQ(PixelColours(rgb565), before);

    ImageFrame grey24;
    // Grey24 frames are reduced too. Their two samples become a palette in ascending order,
    // 0x123456 at 0 and 0xABCDEF at 1.
    grey24.AttachRaster(MakeRaster2D(Grey24Code, 2, 1));
    grey24.SetPixel(0, 0, 0x123456);
    grey24.SetPixel(0, 1, 0xABCDEF);
    EXPECT_EQ(ReduceColours(&grey24, 256), 2u);
    EXPECT_EQ(grey24.Palette->GetValue(1), 0xABCDEFu);
    EXPECT_EQ(grey24.GetPixelRGB(0, 0), 0x123456u);
}

TEST(ReduceColours, PacksUsedPaletteEntries)
{
    // A maximum of 1 gives the same outcome, so repacking a palette image does not depend on the
    // limit, and 0 is returned either way.
    for (const uint32_t maxColours : {256u, 1u}) {
        SCOPED_TRACE(maxColours);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(Grey8Code, 3, 1));
        APalette* palette = BuildPalette(256, 8);
        ASSERT_NE(palette, nullptr);
        // Only entries 5 and 9 are used. They become 0 and 1 in their old order, so the samples
        // 9,5,9 turn into 1,0,1 in a 4-bit raster.
        palette->SetValue(5, 0x050505 + 0x10);
        palette->SetValue(9, 0x0A0B0C);
        frame.AttachPalette(palette);
        frame.SetPixel(0, 0, 9);
        frame.SetPixel(0, 1, 5);
        frame.SetPixel(0, 2, 9);

        EXPECT_EQ(ReduceColours(&frame, maxColours), 0u);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 4);
        EXPECT_EQ(Samples(frame), (std::vector<uint32_t> {1, 0, 1}));
        ASSERT_NE(frame.Palette, palette);
        ASSERT_GE(frame.Palette->GetPixelCount(), 2u) << "every used colour keeps an entry";
        EXPECT_EQ(frame.Palette->GetValue(0), 0x050515u);
        EXPECT_EQ(frame.Palette->GetValue(1), 0x0A0B0Cu);
    }
}

TEST(ReduceColours, KeepsPaletteImageUsingMoreThanSixteenEntries)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(Grey8Code, 17, 1));
    // 17 distinct entries are used, one more than 4 bits can index, so the raster must stay as it
    // is.
    frame.AttachPalette(BuildPalette(256, 16));
    for (uint32_t x = 0; x < 17; ++x)
        frame.SetPixel(0, x, x * 3);
    Raster2DAbstract* before = frame.Raster;
    EXPECT_EQ(ReduceColours(&frame, 256), 0u);
    EXPECT_EQ(frame.Raster, before);
}

TEST(ReduceColours, KeepsSixteenBitPaletteExact)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(Grey8Code, 2, 1));
    APalette* palette = BuildPalette(256, 16);
    ASSERT_NE(palette, nullptr);
    // 16-bit channel values here have nonzero low bytes. The test checks that the entry the pixel
    // points to after reduction still holds all 16 bits of each channel.
    const PixelRGB deep {0x1234, 0x5678, 0x9ABC, 0};
    palette->SetRGB(200, &deep);
    frame.AttachPalette(palette);
    frame.SetPixel(0, 0, 200);
    ReduceColours(&frame, 256);
    PixelRGB kept;
    frame.Palette->GetRGB(static_cast<uint32_t>(frame.GetPixel(0, 0)), &kept);
    EXPECT_EQ(kept.R, deep.R);
    EXPECT_EQ(kept.G, deep.G);
    EXPECT_EQ(kept.B, deep.B);
}

TEST(ReduceColours, NothingToReduce)
{
    // A null frame, a frame with no raster, and a zero maximum all return 0. With a zero maximum
    // the raster is also kept.
    EXPECT_EQ(ReduceColours(nullptr, 256), 0u);
    ImageFrame empty;
    EXPECT_EQ(ReduceColours(&empty, 256), 0u);
    ImageFrame frame = ColourFrame({1, 2}, 2);
    Raster2DAbstract* before = frame.Raster;
    EXPECT_EQ(ReduceColours(&frame, 0), 0u);
    EXPECT_EQ(frame.Raster, before);
    ImageFrame grey;
    grey.CreateRaster(8, 2, 2);
    EXPECT_EQ(ReduceColours(&grey, 256), 0u) << "grey without palette";
}
