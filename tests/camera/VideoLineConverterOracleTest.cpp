#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/MediaSubtypes.h"
#include "camera/VideoLineConverters.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/TempFile.h"

// Frames of every raw layout, made by ffmpeg from one asymmetric RGB picture (a red mark at the
// top left, colour blocks, a ramp; scripts/make-synthetic-fixtures.sh and
// scripts/make-converter-fixtures.sh), converted here and compared with that picture. RGB
// layouts must come out exact up to what the layout keeps; YUV layouts (limited-range BT.601 but
// for one full-range frame read as such) close to the picture; grey views of YUV give the luma
// byte.

namespace {

constexpr int PictureWidth = 64;
constexpr int PictureHeight = 48;

std::string FixturePath(const std::string& name)
{
    return std::string(PELORIN_TEST_DATA_DIR) + "/" + name;
}

struct Rgb {
    int r, g, b;
};

// How the expected picture is made from the source picture.
enum class Expect {
    Exact, // the picture itself
    Rgb565, // top 5, 6, 5 bits kept, repeated below
    Rgb555, // top 5 bits kept, repeated below
    Palette332, // 3-3-2 levels: within a level step
    Yuv, // the picture, through BT.601 YUV and back
    Luma, // the picture's BT.601 luma in all three channels
};

// Full-range BT.601, in doubles.
struct Yuv {
    double y, u, v;
};
Yuv ToYuv(const Rgb& c)
{
    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    return {y, 128 + (c.b - y) / 1.772, 128 + (c.r - y) / 1.402};
}

// A channel's top five bits widened back to eight by repeating them.
int Top5(int channel)
{
    return (channel & 0xF8) | channel >> 5;
}

Rgb Expected(Expect kind, const Rgb& c)
{
    switch (kind) {
    case Expect::Exact:
    case Expect::Palette332:
    case Expect::Yuv:
        return c;
    case Expect::Rgb565:
        return {Top5(c.r), (c.g & 0xFC) | c.g >> 6, Top5(c.b)};
    case Expect::Rgb555:
        return {Top5(c.r), Top5(c.g), Top5(c.b)};
    case Expect::Luma: {
        const int y = static_cast<int>(std::lround(ToYuv(c).y));
        return {y, y, y};
    }
    }
    return c;
}

struct OracleCase {
    const char* file;
    int bits;
    VideoFormatCode code;
    Expect expect;
    int tolerance; // per channel, colour view
    int greyTolerance; // grey 8 view against the expected picture's grey
    bool yuvGrey = false; // grey is the luma, not the channel average
    ChromaOrder order = ChromaOrder::UFirst;
    YuvMatrix matrix = YuvMatrix::Bt601Limited;
};

const OracleCase oracleCases[] = {
    {"platform/synthetic/bgr24-bottomup.raw", 24, VideoFormatOther, Expect::Exact, 0, 0},
    {"platform/synthetic/bgra-bottomup.raw", 32, VideoFormatOther, Expect::Exact, 0, 0},
    {"platform/synthetic/rgb565le-bottomup.raw", 16, VideoFormatRgb565, Expect::Rgb565, 0, 0},
    {"platform/synthetic/rgb555le-bottomup.raw", 16, VideoFormatRgb555, Expect::Rgb555, 0, 0},
    {"platform/synthetic/rgb8-bottomup.raw", 8, VideoFormatRgb8, Expect::Palette332, 85, 85},
    // ffmpeg's 10-bit and 16-bit samples are off the exact v * 1023 / 255 and v * 257 by a few
    // steps, so their top bytes may differ from the picture by up to 4 and 1.
    {"platform/synthetic/x2rgb10le.raw", 32, VideoFormatA2R10G10B10, Expect::Exact, 4, 4},
    {"platform/synthetic/x2bgr10le.raw", 32, VideoFormatA2B10G10R10, Expect::Exact, 4, 4},
    {"platform/synthetic/r210.raw", 32, VideoFormatR210, Expect::Exact, 1, 1},
    {"platform/synthetic/rgb48le.raw", 48, VideoFormatBr16, Expect::Exact, 1, 1},
    {"platform/synthetic/bgr48le.raw", 48, VideoFormatRb16, Expect::Exact, 1, 1},
    {"platform/synthetic/rgba64le.raw", 64, VideoFormatAb16, Expect::Exact, 1, 1},
    {"platform/synthetic/bgra64le.raw", 64, VideoFormatAr16, Expect::Exact, 1, 1},
    {"platform/synthetic/gray.raw", 8, VideoFormatOther, Expect::Luma, 1, 1, true},
    {"platform/synthetic/yuyv422.raw", 16, VideoFormatYuyv, Expect::Yuv, 3, 1, true},
    {"platform/synthetic/uyvy422.raw", 16, VideoFormatUyvy, Expect::Yuv, 3, 1, true},
    {"platform/synthetic/yvyu422.raw", 16, VideoFormatYvyu, Expect::Yuv, 3, 1, true},
    {"platform/synthetic/yuv420p.raw", 12, VideoFormatPlanar420, Expect::Yuv, 3, 1, true},
    {"platform/synthetic/yv12.raw", 12, VideoFormatPlanar420, Expect::Yuv, 3, 1, true, ChromaOrder::VFirst},
    {"platform/synthetic/nv12.raw", 12, VideoFormatNv12, Expect::Yuv, 3, 1, true},
    {"camera/converters/yuv422p.raw", 16, VideoFormatPlanar422, Expect::Yuv, 3, 1, true, ChromaOrder::UFirst,
        YuvMatrix::Bt601Full},
    {"platform/synthetic/ayuv.raw", 32, VideoFormatAyuv, Expect::Yuv, 3, 1, true},
    {"platform/synthetic/v210.raw", 20, VideoFormatV210, Expect::Yuv, 3, 1, true},
};

// 3-3-2 palette as the encoder and ffmpeg use it: index RRRGGGBB, each level spread over 0..255.
std::vector<uint8_t> Palette332()
{
    std::vector<uint8_t> palette(3 * 256);
    for (int k = 0; k < 256; ++k) {
        palette[3 * k] = static_cast<uint8_t>((k >> 5) * 255 / 7);
        palette[3 * k + 1] = static_cast<uint8_t>(((k >> 2) & 7) * 255 / 7);
        palette[3 * k + 2] = static_cast<uint8_t>((k & 3) * 255 / 3);
    }
    return palette;
}

Ref<Raster2DAbstract> Convert(const OracleCase& c, const std::vector<uint8_t>& frameBytes, ConvertMode mode,
    const std::vector<uint8_t>& palette)
{
    Ref<Raster2DAbstract> raster(
        mode < 0x10 ? MakeRaster2DRGB(Rgb8Code, 1, 1) : MakeRaster2D(Grey8Code, 1, 1));
    VideoFrameSource frame;
    frame.Data = frameBytes.data();
    frame.Length = frameBytes.size();
    frame.Width = PictureWidth;
    frame.Height = PictureHeight;
    frame.BitsPerPixel = c.bits;
    frame.FormatCode = c.code;
    frame.FramePalette = c.code == VideoFormatRgb8 ? palette.data() : nullptr;
    frame.PlanarChroma = c.order;
    frame.Matrix = c.matrix;
    ConvertedFrameSize size;
    EXPECT_TRUE(ConvertVideoFrame(raster.get(), mode, false, false, frame, 0, size));
    return raster;
}

} // namespace

TEST(VideoLineConverterOracle, EveryLayoutGivesTheUprightPicture)
{
    const std::vector<uint8_t> source = ReadFileBytes(FixturePath("platform/synthetic/source-64x48.rgb"));
    ASSERT_EQ(source.size(), 3u * PictureWidth * PictureHeight);
    const std::vector<uint8_t> palette = Palette332();
    for (const OracleCase& c : oracleCases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> frameBytes = ReadFileBytes(FixturePath(c.file));
        ASSERT_FALSE(frameBytes.empty());
        const Ref<Raster2DAbstract> colour = Convert(c, frameBytes, ConvertColour, palette);
        const Ref<Raster2DAbstract> grey = Convert(c, frameBytes, ConvertGrey8, palette);
        ASSERT_EQ(colour->Rows, static_cast<uint32_t>(PictureHeight));
        ASSERT_EQ(grey->Rows, static_cast<uint32_t>(PictureHeight));
        int worstColour = 0;
        int worstGrey = 0;
        for (int y = 0; y < PictureHeight; ++y) {
            const uint8_t* colourRow = colour->GetRow(static_cast<uint32_t>(y));
            const uint8_t* greyRow = grey->GetRow(static_cast<uint32_t>(y));
            for (int x = 0; x < PictureWidth; ++x) {
                const uint8_t* s = &source[3 * (static_cast<size_t>(y) * PictureWidth + x)];
                const Rgb picture {s[0], s[1], s[2]};
                const Rgb want = Expected(c.expect, picture);
                const uint8_t* got = colourRow + 3 * x;
                worstColour = std::max({worstColour, std::abs(got[0] - want.r), std::abs(got[1] - want.g),
                    std::abs(got[2] - want.b)});
                const Rgb greySource = c.expect == Expect::Yuv ? picture : want;
                const bool limitedLuma = c.expect == Expect::Yuv && c.matrix != YuvMatrix::Bt601Full;
                const int luma = Expected(Expect::Luma, greySource).r;
                const int wantGrey = !c.yuvGrey ? (greySource.r + greySource.g + greySource.b) / 3
                    : limitedLuma               ? static_cast<int>(std::lround(16 + luma * 219.0 / 255))
                                                : luma;
                worstGrey = std::max(worstGrey, std::abs(greyRow[x] - wantGrey));
            }
        }
        EXPECT_LE(worstColour, c.tolerance);
        EXPECT_LE(worstGrey, c.greyTolerance);
    }
}
