/*
 * Drives ConvertVideoFrame, which converts one camera frame described by a VideoFrameSource into a
 * grey or RGB raster, resizing the raster to the frame. The tests cover orientation from the flip
 * and mirror flags and from signed sizes, agreement between colour and threshold modes, the inputs
 * it refuses, and the read and write marks that block it. They also cover formats it leaves
 * untouched, the centre-square crop, exact frame-length checks and planar chroma order. The
 * helpers build rasters and frame sources and read rasters back row by row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camera/MediaSubtypes.h"
#include "camera/VideoLineConverters.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

using Bytes = std::vector<uint8_t>;

Ref<Raster2DAbstract> MakeRaster(int bits, uint32_t width, uint32_t height)
{
    // Asking for 24 bits gives an RGB raster of 3 bytes per pixel; anything else gives an 8-bit
    // grey raster. The tests ask for 24 for modes below 0x10 and 8 for the rest.
    return Ref<Raster2DAbstract>(
        bits == 24 ? MakeRaster2DRGB(Rgb8Code, width, height) : MakeRaster2D(Grey8Code, width, height));
}

// Rows of the raster as bytes, top first.
std::vector<Bytes> Rows(const Raster2DAbstract& raster, size_t bytesPerPixel)
{
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        const uint8_t* row = raster.GetRow(y);
        // Size is the width in pixels, so one row is Size * bytesPerPixel bytes.
        rows.emplace_back(row, row + raster.Size * bytesPerPixel);
    }
    return rows;
}

VideoFrameSource Frame(const Bytes& bytes, int width, int height, int bits, VideoFormatCode code)
{
    // Fields not set here, such as PlanarChroma, keep their VideoFrameSource defaults.
    VideoFrameSource frame;
    frame.Data = bytes.data();
    frame.Length = bytes.size();
    frame.Width = width;
    frame.Height = height;
    frame.BitsPerPixel = bits;
    frame.FormatCode = code;
    return frame;
}

} // namespace

TEST(ConvertVideoFrame, TurnsEveryViewUpright)
{
    // Grey values 10, 20 in the picture's top row and 30, 40 below, stored bottom-up as BGR and
    // RGB565 (the 565 pixels are grey 8 * v, v = 1..4), top-down as luma.
    const Bytes bgrBottomUp {30, 30, 30, 40, 40, 40, 10, 10, 10, 20, 20, 20};
    const Bytes lumaTopDown {10, 20, 30, 40};
    const struct {
        const char* name;
        const Bytes& bytes;
        int bits;
        int width;
        int height;
        bool flip;
        bool mirror;
        std::vector<Bytes> expected;
    } cases[] = {
        {"bottom-up upright", bgrBottomUp, 24, 2, 2, false, false, {{10, 20}, {30, 40}}},
        {"bottom-up asked to flip", bgrBottomUp, 24, 2, 2, true, false, {{30, 40}, {10, 20}}},
        {"negative height inverts the flip", bgrBottomUp, 24, 2, -2, false, false, {{30, 40}, {10, 20}}},
        {"negative height and flip", bgrBottomUp, 24, 2, -2, true, false, {{10, 20}, {30, 40}}},
        {"negative width mirrors", bgrBottomUp, 24, -2, 2, false, false, {{20, 10}, {40, 30}}},
        {"negative width and mirror", bgrBottomUp, 24, -2, 2, false, true, {{10, 20}, {30, 40}}},
        {"top-down luma upright", lumaTopDown, 8, 2, 2, false, false, {{10, 20}, {30, 40}}},
        {"top-down luma mirrored", lumaTopDown, 8, 2, 2, false, true, {{20, 10}, {40, 30}}},
        {"top-down luma flipped", lumaTopDown, 8, 2, 2, true, false, {{30, 40}, {10, 20}}},
    };
    // A negative height reverses the storage order and a negative width reverses each row. The
    // flip and mirror flags each undo one of those again. In every case LastWidth and LastHeight
    // come back as 2, the absolute sizes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> raster = MakeRaster(8, 1, 1);
        ConvertedFrameSize size;
        ASSERT_TRUE(ConvertVideoFrame(raster.get(), ConvertGrey8, c.flip, c.mirror,
            Frame(c.bytes, c.width, c.height, c.bits, VideoFormatOther), 0, size));
        EXPECT_EQ(Rows(*raster, 1), c.expected);
        EXPECT_EQ(size.LastWidth, 2);
        EXPECT_EQ(size.LastHeight, 2);
    }
}

TEST(ConvertVideoFrame, ColourAndThresholdViewsOfRgbFormatsAgree)
{
    // One white pixel at the top left of the picture; the frame is stored bottom-up.
    const struct {
        const char* name;
        int bits;
        VideoFormatCode code;
        // In each 2 x 2 frame the first stored row is the picture's bottom row, so the white pixel
        // opens the second row. For RGB565 it is bytes 4 and 5 as little-endian 0xFFFF, for RGB555
        // it is 0x7FFF, and for RGB24 it is bytes 6 to 8.
        Bytes bytes;
    } cases[] = {
        {"RGB565", 16, VideoFormatRgb565, {0, 0, 0, 0, 0xFF, 0xFF, 0, 0}},
        {"RGB555", 16, VideoFormatRgb555, {0, 0, 0, 0, 0xFF, 0x7F, 0, 0}},
        {"RGB24", 24, VideoFormatOther, {0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> colour = MakeRaster(24, 2, 2);
        Ref<Raster2DAbstract> threshold = MakeRaster(8, 2, 2);
        ConvertedFrameSize size;
        const VideoFrameSource frame = Frame(c.bytes, 2, 2, c.bits, c.code);
        // Both calls pass 200: the threshold raster gets 255 for the white pixel and 0 for black,
        // while the colour raster gets the pixel itself.
        ASSERT_TRUE(ConvertVideoFrame(colour.get(), ConvertColour, false, false, frame, 200, size));
        ASSERT_TRUE(ConvertVideoFrame(threshold.get(), ConvertThreshold8, false, false, frame, 200, size));
        EXPECT_EQ(Rows(*colour, 3)[0], (Bytes {255, 255, 255, 0, 0, 0}));
        EXPECT_EQ(colour->GetRow(1)[0], 0);
        EXPECT_EQ(threshold->GetRow(0)[0], 255);
        EXPECT_EQ(threshold->GetRow(1)[0], 0);
    }
}

TEST(ConvertVideoFrame, RefusesWhatItCannotDo)
{
    const Bytes grey(16, 77);
    const struct {
        const char* name;
        int rasterBits;
        uint32_t rasterSide;
        ConvertMode mode;
        int width;
        int height;
        bool nullData;
        int lastWidth;
    } cases[] = {
        {"no frame bytes", 8, 4, ConvertGrey8, 4, 4, true, 0},
        {"zero width", 8, 4, ConvertGrey8, 0, 4, false, 0},
        {"zero height", 8, 4, ConvertGrey8, 4, 0, false, 4},
        {"8-bit mode into 24 bits", 24, 4, ConvertThreshold8, 4, 4, false, 4},
        {"24-bit mode into 8 bits", 8, 4, ConvertColour, 4, 4, false, 4},
        {"mode 12 into 24 bits with the square flag", 24, 4, ConvertThreshold8 | ConvertCentreSquare, 4, 4,
            false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> raster = MakeRaster(c.rasterBits, c.rasterSide, c.rasterSide);
        VideoFrameSource frame = Frame(grey, c.width, c.height, 8, VideoFormatOther);
        if (c.nullData)
            frame.Data = nullptr;
        ConvertedFrameSize size;
        EXPECT_FALSE(ConvertVideoFrame(raster.get(), c.mode, false, false, frame, 0, size));
        EXPECT_EQ(size.LastWidth, c.lastWidth);
        EXPECT_EQ(raster->GetRow(0)[0], 0);
    }
    ConvertedFrameSize size;
    // A null raster is refused as well.
    EXPECT_FALSE(ConvertVideoFrame(nullptr, ConvertGrey8, false, false, Frame(grey, 4, 4, 8, 0), 0, size));
}

TEST(ConvertVideoFrame, NeverResizesUnderAnotherUsersMark)
{
    const Bytes grey(16, 77);
    Ref<Raster2DAbstract> raster = MakeRaster(8, 2, 2);
    ConvertedFrameSize size;
    {
        // The marks stand for another user of the raster. Under a read mark the 2 x 2 raster is
        // not resized, and under a write mark nothing is written even though the sizes already
        // match. LastWidth is still updated in both cases.
        ReadMark reader(*raster);
        ASSERT_TRUE(reader);
        EXPECT_FALSE(
            ConvertVideoFrame(raster.get(), ConvertGrey8, false, false, Frame(grey, 4, 4, 8, 0), 0, size));
        EXPECT_EQ(raster->Size, 2u);
        EXPECT_EQ(raster->Rows, 2u);
        EXPECT_EQ(size.LastWidth, 4);
    }
    {
        Ref<Raster2DAbstract> sized = MakeRaster(8, 4, 4);
        WriteMark writer(*sized);
        ASSERT_TRUE(writer);
        EXPECT_FALSE(
            ConvertVideoFrame(sized.get(), ConvertGrey8, false, false, Frame(grey, 4, 4, 8, 0), 0, size));
        EXPECT_EQ(sized->GetRow(0)[0], 0);
    }
    // With both marks released, the same call resizes the raster to 4 x 4 and writes the grey
    // value 77. UsageCount is then back to 1, the reference raster holds.
    EXPECT_TRUE(
        ConvertVideoFrame(raster.get(), ConvertGrey8, false, false, Frame(grey, 4, 4, 8, 0), 0, size));
    EXPECT_EQ(raster->Size, 4u);
    EXPECT_EQ(raster->Rows, 4u);
    EXPECT_EQ(raster->GetRow(3)[3], 77);
    EXPECT_EQ(raster->UsageCount.load(), 1);
}

TEST(ConvertVideoFrame, LeavesRowsOfUnsupportedFormats)
{
    // Thirty-two bytes of 200 cover a 4 x 4 frame of up to 16 bits.
    const Bytes frameBytes(4 * 4 * 2, 200);
    const struct {
        const char* name;
        int bits;
        VideoFormatCode code;
        ConvertMode mode;
        bool flip;
        uint8_t expectedTopLeft;
    } cases[] = {
        {"12 bits of no planar code", 12, VideoFormatOther, ConvertGrey8, false, 1},
        {"16 bits of an unknown code", 16, VideoFormatMjpg, ConvertGrey8, false, 1},
        {"mode without converters", 8, VideoFormatOther, 0x05, false, 1},
        {"flip still applies", 16, VideoFormatMjpg, ConvertGrey24, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Column 0 of each row is marked with its row number plus one, so any reordering of rows
        // shows up.
        Ref<Raster2DAbstract> raster = MakeRaster(c.mode < 0x10 ? 24 : 8, 4, 4);
        for (uint32_t y = 0; y < 4; ++y)
            raster->GetRow(y)[0] = static_cast<uint8_t>(y + 1);
        ConvertedFrameSize size;
        // Unsupported combinations still return true and leave the pixels as they were: 12 bits
        // with no planar code, a code the 16-bit path does not know, or a mode without converters.
        // Only the flip is still applied, which moves row 4's mark to the top. Column 1 staying 0
        // shows no frame byte was written.
        EXPECT_TRUE(ConvertVideoFrame(
            raster.get(), c.mode, c.flip, false, Frame(frameBytes, 4, 4, c.bits, c.code), 0, size));
        EXPECT_EQ(raster->GetRow(0)[0], c.expectedTopLeft);
        EXPECT_EQ(raster->GetRow(0)[1], 0);
    }
}

// Every path (line converters of packed, bottom-up and 8-bit formats, the planar path) keeps the
// same centre columns a whole conversion gives; each frame is exactly as long as a whole
// conversion reads, so the cropped one cannot read further unnoticed.
TEST(ConvertVideoFrame, CentreSquareKeepsTheMiddleColumnsOfEveryPath)
{
    constexpr int width = 6;
    constexpr int height = 2;
    const struct {
        const char* name;
        int bits;
        VideoFormatCode code;
        ConvertMode mode;
        // Each length is exactly what a whole 6 x 2 conversion reads. That is 12 at 8 bits, 36 for
        // RGB24, 24 for 16 bits and for 4:2:2 (12 luma plus two 6-byte chroma planes), and 18 for
        // NV12 and 4:2:0 (12 luma plus 6 chroma). For v210 it is 256, since each line takes 128
        // bytes.
        size_t length;
        bool mirror;
    } cases[] = {
        {"8-bit luma", 8, VideoFormatOther, ConvertGrey8, 12, false},
        {"8-bit luma in colour, mirrored", 8, VideoFormatOther, ConvertColour, 12, true},
        {"RGB24 bottom-up", 24, VideoFormatOther, ConvertColour, 36, false},
        {"RGB565 thresholded", 16, VideoFormatRgb565, ConvertThreshold8, 24, false},
        {"YUY2 pairs", 16, VideoFormatYuyv, ConvertColour, 24, false},
        {"v210 blocks", 20, VideoFormatV210, ConvertGrey24, 256, false},
        {"NV12", 12, VideoFormatNv12, ConvertColour, 18, false},
        {"planar 4:2:0", 12, VideoFormatPlanar420, ConvertColour, 18, false},
        {"planar 4:2:2", 16, VideoFormatPlanar422, ConvertColour, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes(c.length);
        // 37 * i + 11, taken mod 256, gives neighbouring bytes different values, so a column shift
        // would show.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(37 * i + 11);
        const VideoFrameSource frame = Frame(bytes, width, height, c.bits, c.code);
        const int rasterBits = c.mode < 0x10 ? 24 : 8;
        const size_t pixelBytes = static_cast<size_t>(rasterBits / 8);
        Ref<Raster2DAbstract> whole = MakeRaster(rasterBits, 1, 1);
        Ref<Raster2DAbstract> square = MakeRaster(rasterBits, 1, 1);
        ConvertedFrameSize size;
        ASSERT_TRUE(ConvertVideoFrame(whole.get(), c.mode, false, c.mirror, frame, 100, size));
        ASSERT_TRUE(
            ConvertVideoFrame(square.get(), c.mode | ConvertCentreSquare, false, c.mirror, frame, 100, size));
        // The square's side is the frame height, 2, so it keeps columns (6 - 2) / 2 = 2 and 3 of
        // the whole conversion, the slice taken below.
        EXPECT_EQ(size.LastWidth, height);
        EXPECT_EQ(size.LastHeight, height);
        ASSERT_EQ(square->Size, static_cast<uint32_t>(height));
        ASSERT_EQ(square->Rows, static_cast<uint32_t>(height));
        std::vector<Bytes> centre = Rows(*whole, pixelBytes);
        for (Bytes& row : centre)
            row = Bytes(row.begin() + 2 * pixelBytes, row.begin() + 4 * pixelBytes);
        EXPECT_EQ(Rows(*square, pixelBytes), centre);
        // Without the flag the same raster gets the whole frame back.
        ASSERT_TRUE(ConvertVideoFrame(square.get(), c.mode, false, c.mirror, frame, 100, size));
        EXPECT_EQ(size.LastWidth, width);
        EXPECT_EQ(Rows(*square, pixelBytes), Rows(*whole, pixelBytes));
    }
}

TEST(ConvertVideoFrame, CentreSquareOfAFrameNotWiderThanHighIsTheWholeFrame)
{
    const Bytes grey(4 * 6, 90);
    Ref<Raster2DAbstract> raster = MakeRaster(8, 1, 1);
    ConvertedFrameSize size;
    ASSERT_TRUE(ConvertVideoFrame(
        raster.get(), ConvertGrey8 | ConvertCentreSquare, false, false, Frame(grey, 4, 6, 8, 0), 0, size));
    EXPECT_EQ(size.LastWidth, 4);
    EXPECT_EQ(raster->Size, 4u);
    EXPECT_EQ(raster->Rows, 6u);
}

// Each frame buffer is exactly as long as the conversion may read, so a read past it is caught
// by the address sanitizer; one byte less is refused.
TEST(ConvertVideoFrame, ReadsNoFurtherThanTheFrameLength)
{
    const struct {
        const char* name;
        int bits;
        VideoFormatCode code;
        ConvertMode mode;
        int width;
        int height;
        size_t bytesNeeded;
    } cases[] = {
        {"YUY2", 16, VideoFormatYuyv, ConvertColour, 4, 3, 24},
        {"v210 pads lines to blocks", 20, VideoFormatV210, ConvertColour, 6, 2, 256},
        {"4:2:0 chosen at 8 bits", 8, VideoFormatPlanar420, ConvertColour, 4, 2, 12},
        {"4:2:0 of odd height", 12, VideoFormatPlanar420, ConvertColour, 4, 3, 19},
        {"NV12 of odd height", 12, VideoFormatNv12, ConvertColour, 4, 3, 20},
        {"planar 4:2:2", 16, VideoFormatPlanar422, ConvertColour, 4, 2, 16},
        {"luma plane of NV12", 12, VideoFormatNv12, ConvertGrey8, 4, 3, 12},
        {"NV12 cropped", 12, VideoFormatNv12, ConvertColour | ConvertCentreSquare, 10, 3, 50},
        {"4:2:0 cropped", 12, VideoFormatPlanar420, ConvertColour | ConvertCentreSquare, 10, 3, 47},
        {"RGB32", 32, VideoFormatOther, ConvertThreshold24, 3, 2, 24},
        {"64-bit", 64, VideoFormatAb16, ConvertGrey8, 3, 1, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case converts once with one byte too few, which must be refused, and once with
        // exactly bytesNeeded, which must succeed. YUY2 at 4 x 3 is 4 * 3 * 2 = 24 bytes. NV12 at
        // 4 x 3 is 12 luma plus two rounded-up chroma rows of 4, giving 20, though grey needs only
        // the 12 luma bytes. At 4 x 2, 4:2:0 is 8 luma plus two 2-byte planes, giving 12, chosen
        // by the code even at 8 bits. Cropped NV12 still needs its whole 30 + 20 = 50 bytes.
        for (const size_t length : {c.bytesNeeded - 1, c.bytesNeeded}) {
            SCOPED_TRACE(length);
            const Bytes bytes(length, 128);
            // The centre-square flag is masked off before choosing the raster depth, since it does
            // not change the depth a mode needs.
            Ref<Raster2DAbstract> raster = MakeRaster((c.mode & ~ConvertCentreSquare) < 0x10 ? 24 : 8, 1, 1);
            ConvertedFrameSize size;
            EXPECT_EQ(ConvertVideoFrame(raster.get(), c.mode, false, false,
                          Frame(bytes, c.width, c.height, c.bits, c.code), 0, size),
                length == c.bytesNeeded);
        }
    }
}

TEST(ConvertVideoFrame, PlaneOrderOfPlanarFramesGivesTrueColours)
{
    // 2 x 2, luma 100, U 128 and V 228: (255, 17, 98) whichever plane comes first.
    const struct {
        const char* name;
        Bytes bytes;
        ChromaOrder order;
    } cases[] = {
        {"I420", {100, 100, 100, 100, 128, 228}, ChromaOrder::UFirst},
        {"YV12", {100, 100, 100, 100, 228, 128}, ChromaOrder::VFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Raster2DAbstract> raster = MakeRaster(24, 2, 2);
        VideoFrameSource frame = Frame(c.bytes, 2, 2, 12, VideoFormatPlanar420);
        // PlanarChroma says which chroma plane comes first; swapping both the bytes and the order
        // must give the same colour.
        frame.PlanarChroma = c.order;
        ConvertedFrameSize size;
        ASSERT_TRUE(ConvertVideoFrame(raster.get(), ConvertColour, false, false, frame, 0, size));
        EXPECT_EQ(
            Rows(*raster, 3), (std::vector<Bytes> {{255, 17, 98, 255, 17, 98}, {255, 17, 98, 255, 17, 98}}));
    }
}
