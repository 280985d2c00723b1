/*
 * Checks the video line converters that MakeVideoLineConverter chooses from a bit depth, a format
 * code and a mode, each turning one source line into RGB24, grey or thresholded bytes. Hand-worked
 * lines fix the expected bytes of each family, and a table fixes which combinations have a
 * converter, whether it reads bottom-up and how far apart its lines lie. Wider tests compare every
 * whole-line routine with a pixel-by-pixel or plain-routine definition at many lengths and
 * matrices. They repeat that after each CPU feature restriction in a child process, run each
 * palette variant against the entries, and convert on several threads while the restriction
 * changes.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <libyuv.h>

#include "camera/MediaSubtypes.h"
#include "camera/VideoLineConverters.h"
#include "camera/VideoPixelFamilies.h"
#include "cpu/CpuDispatch.h"
#include "raster/PixelLine.h"
#include "raster/PixelLineOps.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "raster/YuvLines.h"
#include "raster/YuvMatrix.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A palette whose entry k is (k, 2k, 255 - k).
std::array<uint8_t, 768> RampPalette()
{
    std::array<uint8_t, 768> palette {};
    for (int k = 0; k < 256; ++k) {
        palette[3 * k] = static_cast<uint8_t>(k);
        // Green is 2k cut to a byte, so it wraps past k = 127: entry 200 is (200, 144, 55), which
        // the RGB8 colour case expects.
        palette[3 * k + 1] = static_cast<uint8_t>(2 * k);
        palette[3 * k + 2] = static_cast<uint8_t>(255 - k);
    }
    return palette;
}

// Least significant byte first, so Le32(0x01020304) gives 04 03 02 01; Be32 below gives the
// reverse order, the one the r210 cases use.
Bytes Le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
        static_cast<uint8_t>(v >> 24)};
}
Bytes Be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
        static_cast<uint8_t>(v)};
}
// Concatenates part the given number of times; zero or fewer times gives an empty vector.
Bytes Repeat(const Bytes& part, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// 10-bit channels R 0x3FF, G 0x200, B 0x004: top bytes 255, 128, 1.
constexpr uint32_t TenBitWord = 0x3FFu << 20 | 0x200u << 10 | 0x004u;

// One v210 block of 48 pixels with every luma 400 (top byte 100) and chroma 512.
Bytes V210GreyBlock(uint32_t luma)
{
    // Each group of four little-endian words packs six pixels, with 10-bit fields at bits 0, 10
    // and 20 alternating between chroma and luma. Every chroma is 512, the middle of the 10-bit
    // range, so the pixels are grey at the given luma.
    const uint32_t chroma = 512;
    const Bytes group = [&] {
        Bytes words;
        for (uint32_t w : {chroma | luma << 10 | chroma << 20, luma | chroma << 10 | luma << 20,
                 chroma | luma << 10 | chroma << 20, luma | chroma << 10 | luma << 20}) {
            const Bytes le = Le32(w);
            words.insert(words.end(), le.begin(), le.end());
        }
        return words;
    }();
    // Eight groups of six pixels make one 48-pixel, 128-byte block, the whole block a v210 line
    // needs even for a width of 1. Luma 400 has the top byte 400 >> 2 = 100, the value the grey
    // and threshold cases expect.
    return Repeat(group, 8);
}

// Builds the converter for one case and runs it over width pixels; an empty result means no
// converter exists for the combination, which then fails the comparison.
Bytes ConvertLine(int bits, VideoFormatCode code, ConvertMode mode, uint8_t threshold, const Bytes& source,
    int width, bool withPalette)
{
    const std::array<uint8_t, 768> palette = RampPalette();
    // The ramp palette is passed only when withPalette is set, so a case can check how RGB8
    // indexes are read without one.
    const std::unique_ptr<AConvertVideoLine> converter
        = MakeVideoLineConverter(bits, code, mode, threshold, withPalette ? palette.data() : nullptr);
    if (!converter)
        return {};
    // The output is sized from the mode's bytes per pixel and prefilled with 0xEE, so any byte the
    // converter leaves unwritten stays 0xEE and fails the comparison.
    Bytes out(static_cast<size_t>(width) * DestinationBytesPerPixel(mode), 0xEE);
    converter->Convert(out.data(), source.data(), width);
    return out;
}

// One hand-worked line: the converter's inputs, the raw source bytes, the pixel count and the
// exact bytes it must produce.
struct LineCase {
    const char* name;
    int bits;
    VideoFormatCode code;
    ConvertMode mode;
    // Grey and luma layouts turn a byte of at least t into 255, while RGB layouts compare the
    // channel sum with 3t. With t = 88 and the ramp palette, entry 5 sums to 265 and is white, and
    // entry 4 sums to 263 and is black.
    uint8_t threshold;
    Bytes source;
    int width;
    Bytes expected;
    // When false, no palette reaches the converter and an RGB8 line reads as grey bytes copied
    // through.
    bool withPalette = true;
};

// Expected bytes worked out by hand from the channel layouts and limited-range BT.601, within a
// level of R = 1.164 (Y - 16) + 1.596 (V - 128), G = 1.164 (Y - 16) - 0.392 (U - 128)
// - 0.813 (V - 128), B = 1.164 (Y - 16) + 2.017 (U - 128), clamped.
const LineCase lineCases[] = {
    {"RGB8 colour is the palette entry", 8, VideoFormatRgb8, ConvertColour, 0, {5, 200}, 2,
        {5, 10, 250, 200, 144, 55}},
    {"RGB8 grey of the entry", 8, VideoFormatRgb8, ConvertGrey8, 0, {5, 200}, 2, {88, 133}},
    {"RGB8 sum reaches 3t", 8, VideoFormatRgb8, ConvertThreshold8, 88, {5, 4}, 2, {255, 0}},
    {"grey colour repeats the byte", 8, VideoFormatOther, ConvertColour, 0, {7, 250}, 2,
        {7, 7, 7, 250, 250, 250}},
    {"grey mode 01 repeats the byte", 8, VideoFormatOther, ConvertGrey24, 0, {7, 250}, 2,
        {7, 7, 7, 250, 250, 250}},
    {"grey 8 copies", 8, VideoFormatOther, ConvertGrey8, 0, {7, 250, 3}, 3, {7, 250, 3}},
    {"grey at threshold is white", 8, VideoFormatOther, ConvertThreshold8, 100, {100, 99}, 2, {255, 0}},
    {"grey threshold in 24 bits", 8, VideoFormatOther, ConvertThreshold24, 100, {100, 99}, 2,
        {255, 255, 255, 0, 0, 0}},
    {"RGB8 without palette reads grey", 8, VideoFormatRgb8, ConvertGrey8, 0, {5, 200}, 2, {5, 200}, false},
    {"565 white", 16, VideoFormatRgb565, ConvertColour, 0, {0xFF, 0xFF}, 1, {255, 255, 255}},
    {"565 channels repeat their top bits", 16, VideoFormatRgb565, ConvertColour, 0, {0x1F, 0xF8, 0xE0, 0x42},
        2, {255, 0, 255, 66, 93, 0}},
    {"565 grey of white", 16, VideoFormatRgb565, ConvertGrey24, 0, {0xFF, 0xFF}, 1, {255, 255, 255}},
    {"565 grey 8", 16, VideoFormatRgb565, ConvertGrey8, 0, {0xE0, 0x07}, 1, {85}},
    {"565 threshold on the sum", 16, VideoFormatRgb565, ConvertThreshold8, 84, {0xE0, 0x07, 0xC0, 0x07}, 2,
        {255, 0}},
    {"555 ignores bit 15", 16, VideoFormatRgb555, ConvertColour, 0, {0xFF, 0xFF, 0x1F, 0x80}, 2,
        {255, 255, 255, 0, 0, 255}},
    {"555 grey", 16, VideoFormatRgb555, ConvertGrey8, 0, {0x00, 0x7C}, 1, {85}},
    {"UYVY colour", 16, VideoFormatUyvy, ConvertColour, 0, {128, 100, 228, 100}, 2,
        {255, 17, 98, 255, 17, 98}},
    {"UYVY grey 24", 16, VideoFormatUyvy, ConvertGrey24, 0, {128, 10, 128, 200}, 2,
        {10, 10, 10, 200, 200, 200}},
    {"UYVY grey 8", 16, VideoFormatUyvy, ConvertGrey8, 0, {128, 10, 128, 200}, 2, {10, 200}},
    {"UYVY threshold", 16, VideoFormatUyvy, ConvertThreshold8, 200, {128, 199, 128, 200}, 2, {0, 255}},
    {"YUYV colour", 16, VideoFormatYuyv, ConvertColour, 0, {100, 128, 100, 228}, 2,
        {255, 17, 98, 255, 17, 98}},
    {"YVYU colour", 16, VideoFormatYvyu, ConvertColour, 0, {100, 128, 100, 228}, 2,
        {98, 59, 255, 98, 59, 255}},
    {"YxYx grey", 16, VideoFormatYuyv, ConvertGrey8, 0, {10, 128, 200, 128}, 2, {10, 200}},
    {"YxYx threshold 24", 16, VideoFormatYvyu, ConvertThreshold24, 200, {199, 128, 200, 128}, 2,
        {0, 0, 0, 255, 255, 255}},
    {"RGB24 colour swaps", 24, VideoFormatOther, ConvertColour, 0, {1, 2, 3}, 1, {3, 2, 1}},
    {"RGB24 grey 24 weighted", 24, VideoFormatOther, ConvertGrey24, 0, {255, 255, 255}, 1, {254, 254, 254}},
    {"RGB24 grey 8 averaged", 24, VideoFormatMjpg, ConvertGrey8, 0, {255, 255, 255, 0, 0, 90}, 2, {255, 30}},
    {"RGB24 sum at 3t", 24, VideoFormatOther, ConvertThreshold8, 100, {100, 100, 100, 99, 100, 100}, 2,
        {255, 0}},
    {"RGB32 colour", 32, VideoFormatOther, ConvertColour, 0, {1, 2, 3, 4}, 1, {3, 2, 1}},
    {"RGB32 grey 24 weighted", 32, VideoFormatOther, ConvertGrey24, 0, {255, 255, 255, 0}, 1,
        {254, 254, 254}},
    {"RGB32 grey 8", 32, VideoFormatOther, ConvertGrey8, 0, {0, 0, 90, 255}, 1, {30}},
    {"RGB32 sum ignores alpha", 32, VideoFormatOther, ConvertThreshold24, 100, {100, 100, 99, 255}, 1,
        {0, 0, 0}},
    {"AYUV colour", 32, VideoFormatAyuv, ConvertColour, 0, {228, 128, 100, 0}, 1, {255, 17, 98}},
    {"AYUV luma is byte 2", 32, VideoFormatAyuv, ConvertGrey8, 0, {1, 2, 3, 4}, 1, {3}},
    {"AYUV threshold", 32, VideoFormatAyuv, ConvertThreshold8, 3, {9, 9, 3, 9, 9, 9, 2, 9}, 2, {255, 0}},
    {"r210 big-endian", 32, VideoFormatR210, ConvertColour, 0, Be32(TenBitWord), 1, {255, 128, 1}},
    {"r210 grey", 32, VideoFormatR210, ConvertGrey8, 0, Be32(TenBitWord), 1, {128}},
    {"A2R10G10B10", 32, VideoFormatA2R10G10B10, ConvertColour, 0, Le32(TenBitWord), 1, {255, 128, 1}},
    {"A2B10G10R10", 32, VideoFormatA2B10G10R10, ConvertColour, 0, Le32(TenBitWord), 1, {1, 128, 255}},
    {"10-bit threshold on the sum", 32, VideoFormatA2B10G10R10, ConvertThreshold8, 128, Le32(TenBitWord), 1,
        {255}},
    {"10-bit threshold just short", 32, VideoFormatA2R10G10B10, ConvertThreshold24, 129, Le32(TenBitWord), 1,
        {0, 0, 0}},
    {"BR16 high bytes", 48, VideoFormatBr16, ConvertColour, 0, {0xAB, 0x12, 0xCD, 0x34, 0xEF, 0x56}, 1,
        {0x12, 0x34, 0x56}},
    {"RB16 high bytes swapped", 48, VideoFormatRb16, ConvertColour, 0, {0xAB, 0x12, 0xCD, 0x34, 0xEF, 0x56},
        1, {0x56, 0x34, 0x12}},
    {"48-bit grey", 48, VideoFormatRb16, ConvertGrey24, 0, {0xFF, 0x03, 0xFF, 0x06, 0xFF, 0x09}, 1,
        {6, 6, 6}},
    {"AB16 high bytes", 64, VideoFormatAb16, ConvertColour, 0, {0, 0x12, 0, 0x34, 0, 0x56, 0, 0x78}, 1,
        {0x12, 0x34, 0x56}},
    {"AR16 high bytes swapped", 64, VideoFormatAr16, ConvertColour, 0, {0, 0x12, 0, 0x34, 0, 0x56, 0, 0x78},
        1, {0x56, 0x34, 0x12}},
    {"64-bit threshold steps 8 bytes", 64, VideoFormatAb16, ConvertThreshold8, 2,
        {0, 2, 0, 2, 0, 2, 0, 0, 0, 2, 0, 2, 0, 1, 0, 255}, 2, {255, 0}},
    {"v210 colour", 20, VideoFormatV210, ConvertColour, 0, V210GreyBlock(400), 2, {97, 97, 97, 97, 97, 97}},
    {"v210 grey 8", 20, VideoFormatV210, ConvertGrey8, 0, V210GreyBlock(400), 3, {100, 100, 100}},
    {"v210 threshold at t", 20, VideoFormatV210, ConvertThreshold24, 100, V210GreyBlock(400), 1,
        {255, 255, 255}},
    {"v210 threshold above", 20, VideoFormatV210, ConvertThreshold8, 101, V210GreyBlock(400), 2, {0, 0}},
};

} // namespace

TEST(VideoLineConverter, ConvertsEachFamilyAndMode)
{
    // A few traced cases. The 565 bytes E0 42 make the word 0x42E0, whose red field 8 widens to 8
    // << 3 | 8 >> 2 = 66 and whose green field 23 widens to 23 << 2 | 23 >> 4 = 93. UYVY 128, 100,
    // 228, 100 has Y 100 and V 228, so R = 1.164 * 84 + 1.596 * 100 clamps to 255, G = 97.8 - 81.3
    // is about 17 and B is about 98. For 64-bit pixels, the high bytes 2, 2, 1 sum to 5, below 3t
    // = 6, and the alpha byte 255 is ignored.
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            ConvertLine(c.bits, c.code, c.mode, c.threshold, c.source, c.width, c.withPalette), c.expected);
    }
}

TEST(VideoLineConverter, ChoiceFollowsDepthCodeAndMode)
{
    const std::array<uint8_t, 768> palette = RampPalette();
    const struct {
        int bits;
        VideoFormatCode code;
        ConvertMode mode;
        bool withPalette;
        bool exists;
        uint8_t bottomUp;
        size_t offsetOfLine3Width10;
    } cases[] = {
        {8, VideoFormatRgb8, ConvertGrey8, true, true, 1, 30},
        {8, VideoFormatRgb8, ConvertGrey8, false, true, 0, 30},
        {8, VideoFormatOther, ConvertGrey24, false, true, 0, 30},
        {8, VideoFormatPlanar420, ConvertColour, false, false, 0, 0},
        {8, VideoFormatNv12, ConvertThreshold8, false, true, 0, 30},
        {12, VideoFormatPlanar420, ConvertColour, false, false, 0, 0},
        {12, VideoFormatNv12, ConvertGrey8, false, true, 0, 30},
        {12, VideoFormatOther, ConvertGrey8, false, false, 0, 0},
        {16, VideoFormatRgb565, ConvertColour, false, true, 1, 60},
        {16, VideoFormatRgb565, ConvertThreshold8, false, true, 1, 60},
        {16, VideoFormatRgb555, ConvertGrey24, false, true, 1, 60},
        {16, VideoFormatUyvy, ConvertGrey8, false, true, 0, 60},
        {16, VideoFormatPlanar422, ConvertColour, false, false, 0, 0},
        {16, VideoFormatPlanar422, ConvertGrey8, false, true, 0, 30},
        {16, VideoFormatV210, ConvertColour, false, false, 0, 0},
        {16, VideoFormatOther, ConvertGrey8, false, false, 0, 0},
        {24, VideoFormatDvsd, ConvertThreshold24, false, true, 1, 90},
        {32, VideoFormatOther, ConvertGrey8, false, true, 1, 120},
        {32, VideoFormatAyuv, ConvertColour, false, true, 0, 120},
        {32, VideoFormatR210, ConvertColour, false, true, 0, 120},
        {48, VideoFormatBr16, ConvertGrey8, false, true, 0, 180},
        {48, VideoFormatOther, ConvertColour, false, false, 0, 0},
        {64, VideoFormatAr16, ConvertThreshold8, false, true, 0, 240},
        {64, VideoFormatOther, ConvertColour, false, false, 0, 0},
        {20, VideoFormatV210, ConvertGrey8, false, true, 0, 384},
        {20, VideoFormatOther, ConvertGrey8, false, false, 0, 0},
        {24, VideoFormatOther, 0x03, false, false, 0, 0},
        {24, VideoFormatOther, 0x10, false, false, 0, 0},
        {24, VideoFormatOther, ConvertColour | ConvertCentreSquare, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, code " << c.code << ", mode " << c.mode);
        const std::unique_ptr<AConvertVideoLine> converter
            = MakeVideoLineConverter(c.bits, c.code, c.mode, 0, c.withPalette ? palette.data() : nullptr);
        // No converter exists for planar colour, for v210 at 16 bits, for Other at 12, 16, 20, 48
        // or 64 bits, for modes 0x03 and 0x10, or for ConvertColour combined with
        // ConvertCentreSquare.
        ASSERT_EQ(converter != nullptr, c.exists);
        if (!converter)
            continue;
        // BottomUp is 1 for RGB8 with a palette, 565, 555 and the 24- and 32-bit RGB rows. It is 0
        // for RGB8 without a palette, 8-bit grey, the YUV layouts, r210 and the 16-bit-channel
        // layouts.
        EXPECT_EQ(converter->BottomUp, c.bottomUp);
        EXPECT_EQ(converter->LineOffset(3, 10), c.offsetOfLine3Width10);
    }
}

TEST(VideoLineConverter, V210LinesHoldWholeBlocks)
{
    const ConvertVideoLine_11_V210 converter;
    EXPECT_EQ(converter.LineOffset(1, 1), 128u);
    EXPECT_EQ(converter.LineOffset(1, 48), 128u);
    EXPECT_EQ(converter.LineOffset(2, 49), 512u);
}

TEST(VideoLineConverter, ThresholdFieldHoldsTOrThreeT)
{
    // Threshold holds t where a converter compares one grey or luma byte, and 3t where it compares
    // the R + G + B sum, so t = 255 becomes 765, which needs a field wider than a byte.
    EXPECT_EQ(ConvertVideoLine_12_Gray8(40).Threshold, 40);
    EXPECT_EQ(ConvertVideoLine_02_UYVY(40).Threshold, 40);
    EXPECT_EQ(ConvertVideoLine_12_RGB565(255).Threshold, 765);
    EXPECT_EQ(ConvertVideoLine_02_ARGB(40).Threshold, 120);
}

namespace {

// A 16-bit channel of `bits` bits at `shift`, widened to 8 bits by repeating its bits.
uint8_t Widened(uint32_t pixel, int shift, int bits)
{
    // Shifting the field to the top of the byte and filling the low bits with its own top bits
    // maps 0 to 0 and all ones to 255: the 5-bit 31 becomes 248 | 7 = 255.
    const uint32_t field = pixel >> shift & ((1U << bits) - 1);
    return static_cast<uint8_t>(field << (8 - bits) | field >> (2 * bits - 8));
}

// What a line of `count` pixels must become, pixel by pixel (or by the plain v210 routines).
using LineDefinition = std::function<void(uint8_t* out, const uint8_t* in, uint32_t count, YuvMatrix matrix)>;

using Channels = std::array<uint8_t, 3> (*)(const uint8_t* pixel);

// Pixels of pixelBytes bytes to their R, G, B channels, or the channels' average.
LineDefinition ByPixel(size_t pixelBytes, Channels channels, bool grey)
{
    // The matrix is ignored because these layouts are RGB or palette indexes. Grey here is the
    // truncated mean of the three channels, the rule the RGB8, 565 and 555 grey cases check by
    // hand.
    return [=](uint8_t* out, const uint8_t* in, uint32_t count, YuvMatrix) {
        for (uint32_t x = 0; x < count; ++x) {
            const std::array<uint8_t, 3> rgb = channels(in + pixelBytes * x);
            if (grey)
                out[x] = static_cast<uint8_t>((rgb[0] + rgb[1] + rgb[2]) / 3);
            else
                std::copy(rgb.begin(), rgb.end(), out + 3 * x);
        }
    };
}

uint32_t Le16(const uint8_t* p)
{
    // Assembles a little-endian 16-bit value; p[1] << 8 is computed in int, which holds it.
    return p[0] | p[1] << 8;
}

// Red sits at bit 11 with 5 bits, green at bit 5 with 6 bits, and blue at bit 0 with 5 bits.
const Channels rgb565 = [](const uint8_t* p) -> std::array<uint8_t, 3> {
    return {Widened(Le16(p), 11, 5), Widened(Le16(p), 5, 6), Widened(Le16(p), 0, 5)};
};
// Bit 15 is left out, as the case that ignores bit 15 requires.
const Channels rgb555 = [](const uint8_t* p) -> std::array<uint8_t, 3> {
    return {Widened(Le16(p), 10, 5), Widened(Le16(p), 5, 5), Widened(Le16(p), 0, 5)};
};
// High bytes of 16-bit samples.
const Channels rgba64 = [](const uint8_t* p) -> std::array<uint8_t, 3> { return {p[1], p[3], p[5]}; };
// Blue is the first sample here, so its high byte p[1] goes last. The same pickers serve the
// 48-bit layouts, whose pixels hold only the first three samples, which is why ByPixel is given 6
// bytes for them.
const Channels bgra64 = [](const uint8_t* p) -> std::array<uint8_t, 3> { return {p[5], p[3], p[1]}; };
// Top bytes of 10-bit channels: red, green, blue at bits 20, 10, 0 (or blue and red swapped).
std::array<uint8_t, 3> TopBytes(uint32_t word, int redShift, int blueShift)
{
    // Shifting by two more than the field's offset and cutting to a byte keeps the field's top
    // eight bits. For TenBitWord, red 0x3FF gives 255, green 0x200 gives 128 and blue 0x004 gives
    // 1.
    return {static_cast<uint8_t>(word >> (redShift + 2)), static_cast<uint8_t>(word >> 12),
        static_cast<uint8_t>(word >> (blueShift + 2))};
}
const Channels r210 = [](const uint8_t* p) {
    // The r210 word is assembled big-endian; casting p[0] to uint32_t first keeps the shift by 24
    // out of signed int.
    return TopBytes(static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3], 20, 0);
};
const Channels ar30 = [](const uint8_t* p) {
    // A2R10G10B10 words are little-endian with red at bit 20; ab30 below reads the same word with
    // red and blue swapped.
    return TopBytes(static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0], 20, 0);
};
const Channels ab30 = [](const uint8_t* p) {
    return TopBytes(static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0], 0, 20);
};
// An index into RampPalette().
const Channels rampEntry = [](const uint8_t* p) -> std::array<uint8_t, 3> {
    // Mirrors RampPalette, including the wrap of 2k, so the palette cases compare against the
    // entries directly.
    return {p[0], static_cast<uint8_t>(2 * p[0]), static_cast<uint8_t>(255 - p[0])};
};

// The vector and libyuv routines of the chosen level against the plain definition, at lengths
// around their blocks (so that the AVX2 blocks, the SSE2 blocks and the plain tail each get pixels)
// and across the pieces they convert at a time, with every matrix.
void ExpectWholeLinesMatchTheirDefinition()
{
    const LineDefinition ayuvColour = [](uint8_t* out, const uint8_t* in, uint32_t count, YuvMatrix matrix) {
        for (uint32_t x = 0; x < count; ++x) {
            const uint8_t* p = in + 4 * x;
            // Byte 0 is V, byte 1 is U and byte 2 is Y, as the hand-worked AYUV colour case shows.
            // The luma goes through Luma16, and the coefficients of the case's matrix are used, so
            // all three matrices are checked.
            const RgbBytes rgb = YuvToRgb(Luma16(p[2]), p[1], p[0], CoefficientsOf(matrix));
            out[3 * x] = rgb.r;
            out[3 * x + 1] = rgb.g;
            out[3 * x + 2] = rgb.b;
        }
    };
    const LineDefinition ayuvLuma = [](uint8_t* out, const uint8_t* in, uint32_t count, YuvMatrix) {
        // AYUV grey is byte 2 copied as it is, whatever the matrix.
        for (uint32_t x = 0; x < count; ++x)
            out[x] = in[4 * x + 2];
    };
    // v210 colour and grey and RGB32 grey are defined by the plain routines themselves, so the
    // converter's chosen routines must agree with them byte for byte.
    const LineDefinition v210Colour = [](uint8_t* out, const uint8_t* in, uint32_t count, YuvMatrix matrix) {
        V210ToRGB24(out, in, count, matrix);
    };
    const LineDefinition bgraGrey
        = [](uint8_t* out, const uint8_t* in, uint32_t count, YuvMatrix) { RGB32ToGreyAvg8(out, in, count); };
    const LineDefinition v210Luma
        = [](uint8_t* out, const uint8_t* in, uint32_t count, YuvMatrix) { V210ToGrey8(out, in, count); };
    const struct {
        const char* name;
        int bits;
        VideoFormatCode code;
        ConvertMode mode;
        LineDefinition definition;
    } cases[] = {
        {"565 colour", 16, VideoFormatRgb565, ConvertColour, ByPixel(2, rgb565, false)},
        {"565 grey", 16, VideoFormatRgb565, ConvertGrey8, ByPixel(2, rgb565, true)},
        {"555 colour", 16, VideoFormatRgb555, ConvertColour, ByPixel(2, rgb555, false)},
        {"555 grey", 16, VideoFormatRgb555, ConvertGrey8, ByPixel(2, rgb555, true)},
        {"AB16 colour", 64, VideoFormatAb16, ConvertColour, ByPixel(8, rgba64, false)},
        {"AR16 colour", 64, VideoFormatAr16, ConvertColour, ByPixel(8, bgra64, false)},
        {"64-bit grey", 64, VideoFormatAr16, ConvertGrey8, ByPixel(8, bgra64, true)},
        {"BR16 colour", 48, VideoFormatBr16, ConvertColour, ByPixel(6, rgba64, false)},
        {"RB16 colour", 48, VideoFormatRb16, ConvertColour, ByPixel(6, bgra64, false)},
        {"48-bit grey", 48, VideoFormatRb16, ConvertGrey8, ByPixel(6, bgra64, true)},
        {"r210 colour", 32, VideoFormatR210, ConvertColour, ByPixel(4, r210, false)},
        {"r210 grey", 32, VideoFormatR210, ConvertGrey8, ByPixel(4, r210, true)},
        {"A2R10G10B10 colour", 32, VideoFormatA2R10G10B10, ConvertColour, ByPixel(4, ar30, false)},
        {"A2B10G10R10 colour", 32, VideoFormatA2B10G10R10, ConvertColour, ByPixel(4, ab30, false)},
        {"2-10-10-10 grey", 32, VideoFormatA2B10G10R10, ConvertGrey8, ByPixel(4, ab30, true)},
        {"palette colour", 8, VideoFormatRgb8, ConvertColour, ByPixel(1, rampEntry, false)},
        {"palette grey", 8, VideoFormatRgb8, ConvertGrey8, ByPixel(1, rampEntry, true)},
        {"RGB32 grey", 32, VideoFormatOther, ConvertGrey8, bgraGrey},
        {"AYUV colour", 32, VideoFormatAyuv, ConvertColour, ayuvColour},
        {"AYUV grey", 32, VideoFormatAyuv, ConvertGrey8, ayuvLuma},
        {"v210 colour", 20, VideoFormatV210, ConvertColour, v210Colour},
        {"v210 grey", 20, VideoFormatV210, ConvertGrey8, v210Luma},
    };
    // Every length up to 40, lengths on and around 48, 64 and 96, and a few long ones, so whole
    // blocks, tails and partial v210 blocks all get pixels.
    std::vector<uint32_t> counts;
    for (uint32_t count = 0; count <= 40; ++count)
        counts.push_back(count);
    counts.insert(
        counts.end(), {47, 48, 49, 50, 63, 64, 65, 66, 95, 96, 97, 98, 129, 3071, 3072, 3100, 6150});
    // The fixed seed makes the sources repeat from run to run. The generator keeps running across
    // cases, so each case's bytes depend on its place in the table.
    std::mt19937 random(7);
    const std::array<uint8_t, 768> palette = RampPalette();
    for (const auto& c : cases) {
        for (YuvMatrix matrix : {YuvMatrix::Bt601Limited, YuvMatrix::Bt601Full, YuvMatrix::Bt709Limited}) {
            const std::unique_ptr<AConvertVideoLine> converter
                = MakeVideoLineConverter(c.bits, c.code, c.mode, 0, palette.data(), matrix);
            ASSERT_TRUE(converter);
            for (uint32_t count : counts) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " pixels, matrix "
                    + std::to_string(static_cast<int>(matrix)));
                // LineOffset(1, count) is one line's size in the layout, so v210 sources hold
                // whole blocks.
                Bytes source(converter->LineOffset(1, static_cast<int>(count)));
                for (uint8_t& byte : source)
                    byte = static_cast<uint8_t>(random());
                const size_t outBytes = count * DestinationBytesPerPixel(c.mode);
                // Both outputs start as 0xEE, so bytes a routine leaves alone must also agree.
                Bytes got(outBytes, 0xEE);
                Bytes want(outBytes, 0xEE);
                converter->Convert(got.data(), source.data(), static_cast<int>(count));
                c.definition(want.data(), source.data(), count, matrix);
                // ASSERT stops at the first mismatching length, keeping the trace to one failure.
                ASSERT_EQ(got, want);
            }
        }
    }
}

} // namespace

TEST(VideoLineConverter, WholeLineRoutinesMatchThePlainDefinitionAtEveryLength)
{
    ExpectWholeLinesMatchTheirDefinition();
}

// Run in a fresh process: a restriction holds for the rest of it. After conversions have chosen
// the routines, each restriction chooses every table again, level by level down to the plain one:
// the pixel lines, the YUV lines, the camera's kernels and palette lines, and libyuv's flags; the
// lines of each level match their definition.
TEST(VideoLineConverter, EveryRestrictionChoosesEveryTableAgain)
{
    // The threadsafe style runs the test binary again for the child, so the child starts with no
    // routines chosen and no earlier restriction, and the parent's features stay as they were.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the exit code crosses from the child to the parent, so the child exits with 1 on any
    // failure and the expectation requires 0.
    EXPECT_EXIT(
        {
            ExpectWholeLinesMatchTheirDefinition();
            const CpuLevel highest = ProcessorCpuLevel();
            for (auto level = std::rbegin(CpuLevels); level != std::rend(CpuLevels); ++level) {
                // CpuLevels is walked from its end, so levels are visited from the highest
                // downward and those above the processor are skipped; each restriction narrows the
                // features to one level's set.
                if (*level > highest)
                    continue;
                SCOPED_TRACE(CpuLevelName(*level));
                RestrictCpuFeatures(CpuLevelFeatures(*level));
                EXPECT_EQ(ProcessorCpuLevel(), *level);
                // Each dispatch table's current entry must be the very table that For returns at
                // the level, compared by address.
                EXPECT_EQ(&*PixelLineOps, &PixelLineOps.For(*level));
                EXPECT_EQ(&*YuvLines, &YuvLines.For(*level));
                EXPECT_EQ(&*VideoPixel::Kernels, &VideoPixel::Kernels.For(*level));
                // libyuv must report AVX2 only from the Avx2 level up, and SSSE3 only from the
                // Ssse3 level up.
                EXPECT_EQ(libyuv::TestCpuFlag(libyuv::kCpuHasAVX2) != 0, *level >= CpuLevel::Avx2);
                EXPECT_EQ(libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) != 0, *level >= CpuLevel::Ssse3);
                ExpectWholeLinesMatchTheirDefinition();
            }
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

// Every palette line variant this processor runs, the plain one included, against the entries
// themselves: random palettes and indexes, at lengths around the vector blocks and their tails.
// Bytes past the line stay untouched.
TEST(VideoLineConverter, PaletteVariantsGiveTheEntries)
{
    // Each line gets 8 bytes of guard past its end, so any write beyond count shows as a mismatch
    // with want.
    constexpr uint8_t guard = 0xA5;
    const struct {
        const char* name;
        VideoPixel::IndexedLine (*variant)(CpuLevel);
        bool grey;
    } routines[] = {
        {"colour", VideoPixel::IndexedRgb24Variant, false}, {"grey", VideoPixel::IndexedGreyVariant, true}};
    std::mt19937 random(11);
    Bytes palette(768);
    for (uint8_t& byte : palette)
        byte = static_cast<uint8_t>(random());
    // Entry 0 sums to 765, so the grey mean must hold the full sum before dividing: 765 / 3 = 255.
    palette[0] = palette[1] = palette[2] = 255; // the largest sum
    // The tables are built once from the palette and shared by every variant and length.
    const VideoPixel::PaletteTables tables(palette.data());
    // The best level comes from the detected features. Each variant up to it is taken directly
    // from IndexedRgb24Variant or IndexedGreyVariant rather than through the dispatch, so all
    // variants run in this one process.
    const CpuLevel best = HighestCpuLevel(DetectCpuFeatures());
    for (const auto& routine : routines)
        for (const CpuLevel variant : CpuLevels) {
            if (variant > best)
                continue;
            // The lengths sit on and around 8, 32, 64 and 128, with two odd long ones, so every
            // block size meets a tail.
            for (const uint32_t count : {0u, 1u, 2u, 7u, 8u, 9u, 10u, 11u, 12u, 19u, 31u, 32u, 33u, 63u, 64u,
                     65u, 66u, 127u, 128u, 129u, 647u, 1283u}) {
                SCOPED_TRACE(std::string(routine.name) + " " + CpuLevelName(variant) + ", "
                    + std::to_string(count) + " pixels");
                Bytes indexes(count);
                for (uint8_t& index : indexes)
                    index = static_cast<uint8_t>(random());
                const size_t outBytes = count * (routine.grey ? 1 : 3);
                Bytes want(outBytes + 8, guard);
                for (uint32_t x = 0; x < count; ++x) {
                    // size_t keeps 3 * index wide; grey is the truncated mean of the entry and
                    // colour is the entry's three bytes.
                    const uint8_t* entry = &palette[3 * size_t {indexes[x]}];
                    if (routine.grey)
                        want[x] = static_cast<uint8_t>((entry[0] + entry[1] + entry[2]) / 3);
                    else
                        std::copy(entry, entry + 3, want.begin() + 3 * x);
                }
                Bytes got(outBytes + 8, guard);
                routine.variant(variant)(got.data(), indexes.data(), count, tables);
                ASSERT_EQ(got, want);
            }
        }
}

namespace {

// Converts lines on several threads while the features are restricted level by level; true when
// every line kept its bytes.
bool LinesKeepTheirBytesWhileRestricting()
{
    const struct {
        int bits;
        VideoFormatCode code;
        ConvertMode mode;
    } kinds[] = {{16, VideoFormatUyvy, ConvertColour}, {16, VideoFormatRgb565, ConvertGrey8},
        {32, VideoFormatR210, ConvertColour}, {20, VideoFormatV210, ConvertGrey8},
        {8, VideoFormatRgb8, ConvertColour}, {48, VideoFormatBr16, ConvertColour}};
    // 1282 is not a whole number of 32-, 48- or 64-pixel blocks, so every line also runs tails and
    // a partial v210 block.
    constexpr int width = 1282;
    const std::array<uint8_t, 768> palette = RampPalette();
    // restricting stays true until the main thread has stepped through every level; changedLines
    // counts the converted lines that differ from each thread's first one.
    std::atomic<bool> restricting {true};
    std::atomic<int> changedLines {0};
    std::vector<std::thread> threads;
    for (const auto& kind : kinds)
        threads.emplace_back([&, kind] {
            const std::unique_ptr<AConvertVideoLine> converter
                = MakeVideoLineConverter(kind.bits, kind.code, kind.mode, 0, palette.data());
            Bytes source(converter->LineOffset(1, width));
            // Each thread has its own generator seeded with its depth, so no generator is shared
            // between threads.
            std::mt19937 random(static_cast<uint32_t>(kind.bits));
            for (uint8_t& byte : source)
                byte = static_cast<uint8_t>(random());
            Bytes first(width * DestinationBytesPerPixel(kind.mode));
            Bytes line(first.size());
            // The first line is the reference, since every routine level must give the same bytes
            // for the same source.
            converter->Convert(first.data(), source.data(), width);
            // The do-while converts at least once more, even if the restrictions end first.
            do {
                converter->Convert(line.data(), source.data(), width);
                if (line != first)
                    ++changedLines;
            } while (restricting.load());
        });
    const CpuLevel highest = ProcessorCpuLevel();
    for (auto level = std::rbegin(CpuLevels); level != std::rend(CpuLevels); ++level)
        if (*level <= highest) {
            RestrictCpuFeatures(CpuLevelFeatures(*level));
            // The 5 ms pause lets the threads convert lines under each level before the next
            // restriction.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    restricting = false;
    for (std::thread& thread : threads)
        thread.join();
    // True only when no conversion on any thread differed from its reference.
    return changedLines == 0;
}

} // namespace

// Run in a fresh process: a restriction holds for the rest of it. Each conversion meets the routines
// of one level or the next (ThreadSanitizer runs this, scripts/tsan.sh).
TEST(VideoLineDispatchThreads, ConversionsGoOnWhileTheFeaturesAreRestricted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code carries the result: 0 when every line kept its bytes, and 1 otherwise.
    EXPECT_EXIT(std::exit(LinesKeepTheirBytesWhileRestricting() ? 0 : 1), testing::ExitedWithCode(0), "");
}
