// Image filters on frames: plane images, box and median windows, threshold, grey conversion and
// the edge filter. Window results are compared with a direct evaluation of the window's
// definition over the clamped neighbourhood of every pixel.

#include "raster/ImageFilters.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Raster2DCases.h"
#include "raster/ImageFrame.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// A frame holding a new raster of the class, filled with reproducible random bytes (whole pixels
// for packed depths).
ImageFrame RandomFrame(const RasterClassCase& c, uint32_t width, uint32_t height, unsigned seed)
{
    ImageFrame frame;
    Ref<Raster2DAbstract> raster = MakeRasterOf(c, width, height);
    std::mt19937 random(seed);
    const uint32_t depth = DepthOf(c);
    for (uint32_t y = 0; y < height; ++y) {
        // Depths that are whole bytes take random bytes directly. Packed depths set each pixel
        // masked to its width (0xF for 4 bits), so bits past a row's last pixel are not touched.
        if (depth % 8 == 0)
            for (size_t i = 0; i < RowBytesOf(*raster); ++i)
                raster->GetRow(y)[i] = static_cast<uint8_t>(random());
        else
            for (uint32_t x = 0; x < width; ++x)
                raster->SetPixel(y, x, random() & ((1U << depth) - 1));
    }
    frame.AttachRaster(raster.get());
    return frame;
}

ImageFrame FrameOf(int pixelCode, uint32_t width, uint32_t height, const std::vector<uint32_t>& samples)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(pixelCode, width, height));
    for (uint32_t i = 0; i < samples.size(); ++i)
        frame.Raster->SetPixel(i / width, i % width, samples[i]);
    return frame;
}

// Byte p of pixel (x, y) of a raster whose pixels are whole bytes, edges repeated.
uint32_t ClampedByte(const Raster2DAbstract& raster, int64_t y, int64_t x, uint32_t p, uint32_t pixelBytes)
{
    // Edges repeat: row -1 reads row 0, and column Size reads column Size - 1.
    const int64_t row = std::clamp<int64_t>(y, 0, raster.Rows - 1);
    const int64_t column = std::clamp<int64_t>(x, 0, raster.Size - 1);
    return raster.GetRow(static_cast<uint32_t>(row))[column * pixelBytes + p];
}

// The a x a window around (x, y): rows y - a/2 .. y - a/2 + a - 1, the same for columns.
std::vector<uint32_t> WindowBytes(
    const Raster2DAbstract& raster, uint32_t y, uint32_t x, uint32_t p, uint32_t pixelBytes, uint32_t a)
{
    std::vector<uint32_t> values;
    // An even window is off centre: a = 4 at y = 5 covers rows 3 to 6.
    const int64_t top = int64_t {y} - a / 2;
    const int64_t left = int64_t {x} - a / 2;
    for (int64_t row = top; row < top + a; ++row)
        for (int64_t column = left; column < left + a; ++column)
            values.push_back(ClampedByte(raster, row, column, p, pixelBytes));
    return values;
}

uint32_t RoundedMean(const std::vector<uint32_t>& values)
{
    uint32_t sum = 0;
    for (uint32_t v : values)
        sum += v;
    const auto count = static_cast<uint32_t>(values.size());
    // Rounds half up: values 1 and 2 give (3 + 1) / 2 = 2. Every window holds at least one value,
    // so count is never 0.
    return (sum + count / 2) / count;
}

uint32_t ElementAtHalf(std::vector<uint32_t> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper of the two middle values: with four values, index 2.
    return values[values.size() / 2];
}

// Compares every byte of a filtered raster of whole-byte pixels with `expected` of its window.
void ExpectWindowResult(const Raster2DAbstract& source, const Raster2DAbstract* filtered, uint32_t a,
    const std::function<uint32_t(const std::vector<uint32_t>&)>& expected)
{
    ASSERT_NE(filtered, nullptr);
    ASSERT_EQ(filtered->GetBitsPerPixel(), source.GetBitsPerPixel());
    ASSERT_EQ(filtered->GetChannels(), source.GetChannels());
    ASSERT_EQ(filtered->Size, source.Size);
    ASSERT_EQ(filtered->Rows, source.Rows);
    // Only whole-byte layouts reach here, so bytes per pixel is the bit depth divided by 8.
    const uint32_t pixelBytes = static_cast<uint32_t>(source.GetBitsPerPixel()) / 8;
    for (uint32_t y = 0; y < source.Rows; ++y)
        for (uint32_t x = 0; x < source.Size; ++x)
            for (uint32_t p = 0; p < pixelBytes; ++p)
                ASSERT_EQ(filtered->GetRow(y)[x * pixelBytes + p],
                    expected(WindowBytes(source, y, x, p, pixelBytes, a)))
                    << "row " << y << " pixel " << x << " byte " << p;
}

// Byte layouts that both window filters treat byte by byte: grey bytes, colour channels with
// alpha, and the three bytes of a 24-bit true-colour sample.
constexpr const char* ByteLayouts[] = {"8-bit grey", "8-bit RGB", "8-bit RGBA", "24-bit grey"};

TEST(BoxFilter, EveryByteIsTheRoundedMeanOfItsWindow)
{
    for (const char* name : ByteLayouts)
        for (uint32_t a : {1, 2, 3, 4, 5, 9}) {
            SCOPED_TRACE(std::string(name) + ", window " + std::to_string(a));
            const ImageFrame frame = RandomFrame(RasterClassNamed(name), 7, 5, a);
            const ImageFrame filtered = BoxFilter(frame, a);
            ExpectWindowResult(*frame.Raster, filtered.Raster, a, RoundedMean);
        }
}

TEST(BoxFilter, WideGreySamplesGoThroughTheirTopByte)
{
    const ImageFrame frame = FrameOf(Grey16Code, 3, 1, {0x1000, 0x20FF, 0x3000});
    const ImageFrame filtered = BoxFilter(frame, 3);
    ASSERT_NE(filtered.Raster, nullptr);
    // Means of the top bytes 0x10 0x10 0x20 / 0x10 0x20 0x30 / 0x20 0x30 0x30, widened again.
    EXPECT_EQ(filtered.Raster->GetPixel(0, 0), 0x1515U);
    // Top bytes give (0x10 + 0x10 + 0x20 + 1) / 3 = 0x15, (0x10 + 0x20 + 0x30 + 1) / 3 = 0x20 and
    // (0x20 + 0x30 + 0x30 + 1) / 3 = 0x2B. Each is widened by repeating the byte, and the low byte
    // FF of 0x20FF plays no part.
    EXPECT_EQ(filtered.Raster->GetPixel(0, 1), 0x2020U);
    EXPECT_EQ(filtered.Raster->GetPixel(0, 2), 0x2B2BU);
}

TEST(BoxFilter, FiltersEveryFrameOfAChainAndKeepsPlacement)
{
    ImageFrame chain = RandomFrame(RasterClassNamed("8-bit grey"), 4, 4, 1);
    chain.X = 12.5F;
    chain.Next = std::make_unique<ImageFrame>(RandomFrame(RasterClassNamed("8-bit RGB"), 3, 2, 2));
    const ImageFrame filtered = BoxFilter(chain, 3);
    // The filtered frame keeps the source's X placement.
    EXPECT_EQ(filtered.X, 12.5F);
    ExpectWindowResult(*chain.Raster, filtered.Raster, 3, RoundedMean);
    ASSERT_NE(filtered.Next, nullptr);
    ExpectWindowResult(*chain.Next->Raster, filtered.Next->Raster, 3, RoundedMean);
    // The two-frame chain gives a two-frame result, each frame filtered on its own raster.
    EXPECT_EQ(filtered.Next->Next, nullptr);
}

TEST(MedianFilter, EveryValueIsTheMiddleOfItsWindow)
{
    for (const char* name : ByteLayouts)
        for (uint32_t a : {1, 2, 3, 4, 5, 9}) {
            SCOPED_TRACE(std::string(name) + ", window " + std::to_string(a));
            const ImageFrame frame = RandomFrame(RasterClassNamed(name), 7, 5, 100 + a);
            const ImageFrame filtered = MedianFilter(frame, a);
            ExpectWindowResult(*frame.Raster, filtered.Raster, a, ElementAtHalf);
        }
}

TEST(MedianFilter, KeepsWholeSamplesOfGreyAndWideChannels)
{
    // A lone spike goes (the middle of 1000-1003, 1005-1008 and 60000 is 1005) and the 16-bit values are kept
    // whole, in grey samples and colour channels.
    const ImageFrame grey
        = FrameOf(Grey16Code, 3, 3, {1000, 1001, 1002, 1003, 60000, 1005, 1006, 1007, 1008});
    const ImageFrame filtered = MedianFilter(grey, 3);
    ASSERT_NE(filtered.Raster, nullptr);
    EXPECT_EQ(filtered.Raster->GetPixel(1, 1), 1005U);

    ImageFrame colour;
    colour.AttachRaster(MakeRaster2DRGB(Rgb16Code, 3, 1));
    const PixelRGB pixels[] = {{100, 65535, 7, 0}, {300, 200, 7, 0}, {200, 100, 65000, 0}};
    for (uint32_t x = 0; x < 3; ++x)
        colour.Raster->SetPixelRGB(0, x, &pixels[x]);
    // On a one-row raster a window of 3 repeats row 0 three times. Channels are taken one by one:
    // R 100, 300, 200 gives 200; G 65535, 200, 100 gives 200; B 7, 7, 65000 gives 7.
    const ImageFrame colourFiltered = MedianFilter(colour, 3);
    ASSERT_NE(colourFiltered.Raster, nullptr);
    PixelRGB middle;
    colourFiltered.Raster->GetPixelRGB(0, 1, &middle);
    EXPECT_EQ(middle.R, 200U);
    EXPECT_EQ(middle.G, 200U);
    EXPECT_EQ(middle.B, 7U);
}

TEST(WindowFilters, RefuseWhatTheyCannotFilter)
{
    ImageFrame palette = RandomFrame(RasterClassNamed("8-bit grey"), 4, 4, 3);
    Ref<APalette> colours(BuildPalette(256, 8));
    const PixelRGB red {255, 0, 0, 0};
    colours->SetRGB(0, &red);
    palette.AttachPalette(colours.get());
    // The attached palette makes this grey raster a palette frame, which both filters must refuse.
    ASSERT_EQ(palette.GetKind(), ImageFrame::KindPalette);

    const struct {
        const char* name;
        ImageFrame frame;
        uint32_t window;
        bool medianOnly;
    } cases[] = {
        {"window 0", RandomFrame(RasterClassNamed("8-bit grey"), 4, 4, 4), 0, false},
        {"window 256", RandomFrame(RasterClassNamed("8-bit grey"), 4, 4, 4), 256, false},
        {"palette indexes", ImageFrame(palette), 3, false},
        {"frame without raster", ImageFrame(), 3, false},
        {"32-bit grey", RandomFrame(RasterClassNamed("32-bit grey"), 4, 4, 5), 3, true},
        {"float grey", RandomFrame(RasterClassNamed("32-bit float grey"), 4, 4, 6), 3, true},
        {"32-bit channels", RandomFrame(RasterClassNamed("32-bit RGB"), 4, 4, 7), 3, true},
    };
    // Windows 0 and 256, palette frames and frames without a raster are refused by both filters.
    // The 32-bit and float cases are only checked against MedianFilter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MedianFilter(c.frame, c.window).Raster, nullptr);
        if (!c.medianOnly) {
            EXPECT_EQ(BoxFilter(c.frame, c.window).Raster, nullptr);
        }
    }
}

TEST(PlaneImages, TakeOnePlaneOfEverySampleAndShareThePalette)
{
    ImageFrame frame = FrameOf(Grey16Code, 3, 2, {0x0008, 0xFFF7, 0x1234, 0x8000, 0x00FF, 0xAB08});
    Ref<APalette> palette(BuildPalette(4, 8));
    frame.AttachPalette(palette.get());

    const ImageFrame bits = BitPlaneImage(frame, 3);
    ASSERT_NE(bits.Raster, nullptr);
    EXPECT_EQ(bits.Raster->GetBitsPerPixel(), 1);
    EXPECT_EQ(bits.Palette, palette.get());
    // Bit 3 of each sample: 0x0008 gives 1, 0xFFF7 gives 0 (F7 has bit 3 clear), 0x1234 gives 0,
    // 0x8000 gives 0, 0x00FF gives 1 and 0xAB08 gives 1.
    const uint32_t expectedBits[] = {1, 0, 0, 0, 1, 1};
    // Byte plane 1 of a 16-bit sample is its high byte: 0x1234 gives 0x12.
    const ImageFrame high = BytePlaneImage(frame, 1);
    ASSERT_NE(high.Raster, nullptr);
    EXPECT_EQ(high.Raster->GetBitsPerPixel(), 8);
    EXPECT_EQ(high.Palette, palette.get());
    const uint32_t expectedHigh[] = {0x00, 0xFF, 0x12, 0x80, 0x00, 0xAB};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(bits.Raster->GetPixel(i / 3, i % 3), expectedBits[i]) << i;
        EXPECT_EQ(high.Raster->GetPixel(i / 3, i % 3), expectedHigh[i]) << i;
    }

    // Byte planes beyond the sample's two bytes still give a raster, but one of zeros.
    for (uint8_t n : {2, 32, 255}) {
        const ImageFrame beyond = BytePlaneImage(frame, n);
        ASSERT_NE(beyond.Raster, nullptr);
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(beyond.Raster->GetPixel(i / 3, i % 3), 0U) << "plane " << int {n} << " pixel " << i;
    }
    // A frame without a raster gives no plane image.
    EXPECT_EQ(BitPlaneImage(ImageFrame(), 0).Raster, nullptr);
}

TEST(ThresholdImage, OneWhereTheSampleIsAboveTheLevel)
{
    ImageFrame chain = FrameOf(Grey8Code, 4, 1, {0, 128, 129, 255});
    chain.Next = std::make_unique<ImageFrame>();
    chain.Next->AttachRaster(MakeRaster2DRGB(Rgb8Code, 3, 1));
    // Grey levels 128, 129 and 85: the colour frame goes by the mean of its channels.
    const PixelRGB colours[] = {{128, 128, 128, 0}, {0, 132, 255, 0}, {255, 0, 0, 0}};
    for (uint32_t x = 0; x < 3; ++x)
        chain.Next->Raster->SetPixelRGB(0, x, &colours[x]);
    chain.Next->Next = std::make_unique<ImageFrame>();

    // The threshold is strict: 128 gives 0 and 129 gives 1. The colour means are 128, (0 + 132 +
    // 255) / 3 = 129 and 255 / 3 = 85, giving 0, 1 and 0. The third frame has no raster and stays
    // in the chain without one.
    const ImageFrame result = ThresholdImage(chain, 128);
    ASSERT_NE(result.Raster, nullptr);
    EXPECT_EQ(result.Raster->GetBitsPerPixel(), 1);
    const uint32_t expectedGrey[] = {0, 0, 1, 1};
    for (uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(result.Raster->GetPixel(0, x), expectedGrey[x]) << x;
    ASSERT_NE(result.Next, nullptr);
    ASSERT_NE(result.Next->Raster, nullptr);
    const uint32_t expectedColour[] = {0, 1, 0};
    for (uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(result.Next->Raster->GetPixel(0, x), expectedColour[x]) << x;
    ASSERT_NE(result.Next->Next, nullptr);
    EXPECT_EQ(result.Next->Next->Raster, nullptr);
}

TEST(ConvertToGrey, ColourFramesBecomeTheMeanOfTheirColourBytes)
{
    const struct {
        const char* name;
        int paletteBits; // 0: a true-colour frame
    } cases[] = {{"8-bit palette", 8}, {"16-bit palette", 16}, {"true colour", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Colours (R, G, B) as bytes; a 16-bit palette holds them widened.
        const uint32_t colours[][3] = {{0, 0, 0}, {30, 60, 91}, {255, 255, 255}, {200, 1, 2}};
        ImageFrame frame;
        if (c.paletteBits) {
            frame = FrameOf(Grey8Code, 4, 1, {3, 1, 2, 0});
            Ref<APalette> palette(BuildPalette(4, c.paletteBits));
            const uint32_t scale = c.paletteBits == 16 ? 257 : 1;
            for (uint32_t i = 0; i < 4; ++i) {
                const PixelRGB entry {colours[i][0] * scale, colours[i][1] * scale, colours[i][2] * scale, 0};
                palette->SetRGB(i, &entry);
            }
            frame.AttachPalette(palette.get());
            ASSERT_EQ(frame.GetKind(), ImageFrame::KindPalette);
        } else {
            frame.AttachRaster(MakeRaster2DRGB(Rgb8Code, 4, 1));
            const uint32_t order[] = {3, 1, 2, 0};
            for (uint32_t x = 0; x < 4; ++x) {
                const PixelRGB pixel {colours[order[x]][0], colours[order[x]][1], colours[order[x]][2], 0};
                frame.Raster->SetPixelRGB(0, x, &pixel);
            }
        }
        frame.Next = std::make_unique<ImageFrame>(FrameOf(Grey8Code, 2, 1, {7, 9}));
        Ref<APalette> greyPalette(BuildPalette(256, 8));
        FillGreyPalette(8, greyPalette.get());
        frame.Next->AttachPalette(greyPalette.get());
        const Raster2DAbstract* greyRaster = frame.Next->Raster;

        ConvertToGrey(frame);

        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 8);
        EXPECT_EQ(frame.Palette, nullptr);
        // Pixels use colours 3, 1, 2 and 0: (200 + 1 + 2) / 3 = 67 (the fraction is dropped), (30
        // + 60 + 91) / 3 = 60, 255 and 0. The 16-bit palette holds the same colours ×257 and must
        // give the same bytes.
        const uint32_t expected[] = {67, 60, 255, 0};
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(frame.Raster->GetPixel(0, x), expected[x]) << x;
        // The frame with the grey palette keeps its own raster and only loses its palette.
        EXPECT_EQ(frame.Next->Raster, greyRaster);
        EXPECT_EQ(frame.Next->Palette, nullptr);
    }
}

TEST(RotateRowsUp, MovesTheFirstRowToTheEnd)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 2, 3));
    uint8_t* rows[] = {raster->GetRow(0), raster->GetRow(1), raster->GetRow(2)};
    // Only the row addresses move, not the bytes: row 0's storage becomes the last row. A null
    // raster is accepted.
    RotateRowsUp(raster.get());
    EXPECT_EQ(raster->GetRow(0), rows[1]);
    EXPECT_EQ(raster->GetRow(1), rows[2]);
    EXPECT_EQ(raster->GetRow(2), rows[0]);
    RotateRowsUp(nullptr);
}

std::vector<uint32_t> Pixels(const Raster2DAbstract& raster)
{
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x)
            pixels.push_back(raster.GetPixel(y, x));
    return pixels;
}

// The seven edge modes, 0 to 6, that the tests run through.
constexpr int AllEdgeModes[] = {0, 1, 2, 3, 4, 5, 6};

TEST(EdgeFilter, LeavesSmallRastersAndUnknownModesAlone)
{
    const struct {
        const char* name;
        uint32_t width;
        uint32_t height;
        int mode;
    } cases[] = {{"9 x 9", 9, 9, 4}, {"9 wide", 9, 20, 4}, {"9 high", 20, 9, 4}, {"mode 7", 12, 12, 7},
        {"mode -1", 12, 12, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = RandomFrame(RasterClassNamed("8-bit grey"), c.width, c.height, 9);
        const std::vector<uint32_t> before = Pixels(*frame.Raster);
        EdgeFilter(frame.Raster, c.mode, 1);
        EXPECT_EQ(Pixels(*frame.Raster), before);
    }
}

TEST(EdgeFilter, FlatPicturesHaveNoEdges)
{
    // Absolute gradients of a flat picture are 0 (no division by a zero maximum); biased gradients
    // sit at 0x80000000, their own maximum, which the scaling maps to 128; a flat picture stays flat.
    constexpr uint32_t BiasedFlat = 128;
    for (uint32_t level : {0, 90})
        for (int mode : AllEdgeModes) {
            SCOPED_TRACE("level " + std::to_string(level) + ", mode " + std::to_string(mode));
            ImageFrame frame = FrameOf(Grey8Code, 12, 10, std::vector<uint32_t>(120, level));
            EdgeFilter(frame.Raster, mode, 2);
            const std::vector<uint32_t> pixels = Pixels(*frame.Raster);
            EXPECT_EQ(pixels, std::vector<uint32_t>(120, pixels[0]));
            // Modes 1 and 2 settle at 128. Mode 0 on a non-zero level goes above 128. Every other
            // case gives 0.
            if (mode == 1 || mode == 2)
                EXPECT_EQ(pixels[0], BiasedFlat);
            else if (mode == 0 && level != 0)
                EXPECT_GT(pixels[0], BiasedFlat);
            else
                EXPECT_EQ(pixels[0], 0U);
        }
}

TEST(EdgeFilter, AVerticalStepPeaksAtTheStep)
{
    // Columns 0-7 dark, 8-15 bright: the horizontal change peaks beside the step, far columns stay 0,
    // and nothing changes down the columns.
    std::vector<uint32_t> samples;
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            samples.push_back(x < 8 ? 20 : 220);
    for (int mode : {3, 4, 6}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ImageFrame frame = FrameOf(Grey8Code, 16, 12, samples);
        EdgeFilter(frame.Raster, mode, 1);
        // The scale factor 0xFFFFFFFF / maximum is an integer, so the peak lands between 128 and 255.
        const uint32_t peak = frame.Raster->GetPixel(0, 7);
        EXPECT_GT(peak, 128U);
        for (uint32_t y = 0; y < 12; ++y) {
            EXPECT_EQ(frame.Raster->GetPixel(y, 7), peak) << y;
            EXPECT_EQ(frame.Raster->GetPixel(y, 8), peak) << y;
            // The outer columns show no change, the values rise toward the step from column 0 to
            // 7, and column 15 - x mirrors column x.
            EXPECT_EQ(frame.Raster->GetPixel(y, 0), 0U) << y;
            EXPECT_EQ(frame.Raster->GetPixel(y, 15), 0U) << y;
            for (uint32_t x = 1; x < 8; ++x) {
                EXPECT_LE(frame.Raster->GetPixel(y, x - 1), frame.Raster->GetPixel(y, x)) << y << ", " << x;
                EXPECT_EQ(frame.Raster->GetPixel(y, 15 - x), frame.Raster->GetPixel(y, x)) << y << ", " << x;
            }
        }
    }
    ImageFrame frame = FrameOf(Grey8Code, 16, 12, samples);
    // Mode 5 turns this picture to 0 everywhere, in line with there being no change down the
    // columns.
    EdgeFilter(frame.Raster, 5, 1);
    EXPECT_EQ(Pixels(*frame.Raster), std::vector<uint32_t>(16 * 12, 0));
}

} // namespace
