/*
 * Cross-checks the synthetic encoders against ffmpeg used as an outside decoder. One frame of the
 * scene is encoded in each layout and piped into ffmpeg, which converts it back to top-down RGB24.
 * The result is compared with the rendered picture only on flat pixels, within a tolerance per
 * layout. DecodeCases gives the ffmpeg input arguments for each layout, and LimitedRange chooses
 * between tv and pc range. The test returns early when ffmpeg is not available.
 */
#include "platform/synthetic/SyntheticEncoders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/SyntheticTestPictures.h"
#include "platform/synthetic/SyntheticScene.h"
#include "support/OracleRunner.h"

namespace {

constexpr int SceneWidth = 128;
constexpr int SceneHeight = 96;
// FlatReach is the neighbourhood passed to IsFlatPixel, and SceneFrame is the frame index that is
// rendered.
constexpr int FlatReach = 2;
constexpr uint64_t SceneFrame = 11;
// Our integer BT.601 and ffmpeg's own rounding, on flat pixels.
constexpr int YuvSlack = 6;
// Quality-90 JPEG rings near edges, up to 16x16 pixels away with halved chroma.
constexpr int JpegSlack = 24;

// bottomUp adds a vflip, since ffmpeg reads raw rows top-down, and luma compares each channel with
// the grey value of the source pixel.
struct DecodeCase {
    RawLayout layout;
    RowOrder order;
    std::vector<std::string> input; // ffmpeg arguments that describe the frame
    bool bottomUp;
    int tolerance; // 8-bit levels on flat pixels
    bool luma = false; // ffmpeg shows the luma as grey
};

// ffmpeg reads each of our frames back as top-down RGB, repeating chroma rather than filtering it
// (a filtered 4:2:0 chroma reaches two rows into a flat area). The rawvideo demuxer sizes packets by
// its pixel format, so v210, AYUV and r210 name one of the same frame size at 128x96.
const std::vector<DecodeCase>& DecodeCases()
{
    // Tolerances follow each format's precision: 8 levels for 5-bit fields (256/32), 4 for 10-bit
    // fields, 64 for the palettised RGB8, and JpegSlack for MJPG.
    static const std::vector<DecodeCase> cases = {
        {RawLayout::Rgb24, RowOrder::BottomUp, {"-f", "rawvideo", "-pix_fmt", "bgr24"}, true, 0},
        {RawLayout::Rgb24, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "bgr24"}, false, 0},
        {RawLayout::Rgb32, RowOrder::BottomUp, {"-f", "rawvideo", "-pix_fmt", "bgr0"}, true, 0},
        {RawLayout::Argb32, RowOrder::BottomUp, {"-f", "rawvideo", "-pix_fmt", "bgra"}, true, 0},
        {RawLayout::Rgb565, RowOrder::BottomUp, {"-f", "rawvideo", "-pix_fmt", "rgb565le"}, true, 8},
        {RawLayout::Rgb555, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "rgb555le"}, false, 8},
        {RawLayout::Rgb8, RowOrder::BottomUp, {"-f", "rawvideo", "-pix_fmt", "rgb8"}, true, 64},
        {RawLayout::Yuy2, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "yuyv422"}, false, YuvSlack},
        {RawLayout::Uyvy, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "uyvy422"}, false, YuvSlack},
        {RawLayout::Yvyu, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "yvyu422"}, false, YuvSlack},
        {RawLayout::I420, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "yuv420p"}, false, YuvSlack},
        {RawLayout::Nv12, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "nv12"}, false, YuvSlack},
        {RawLayout::Y800, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "gray"}, false, 2, true},
        {RawLayout::A2R10G10B10, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "x2rgb10le"}, false, 4},
        {RawLayout::A2B10G10R10, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "x2bgr10le"}, false, 4},
        {RawLayout::Br16, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "rgb48le"}, false, 2},
        {RawLayout::Rb16, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "bgr48le"}, false, 2},
        {RawLayout::Ab16, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "rgba64le"}, false, 2},
        {RawLayout::Ar16, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "bgra64le"}, false, 2},
        {RawLayout::Ayuv, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "yuva444p", "-c:v", "ayuv"},
            false, YuvSlack},
        {RawLayout::V210, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "yuv422p10le", "-c:v", "v210"},
            false, YuvSlack},
        {RawLayout::R210, RowOrder::TopDown, {"-f", "rawvideo", "-pix_fmt", "rgba", "-c:v", "r210"}, false,
            4},
        {RawLayout::Mjpg, RowOrder::TopDown, {"-f", "mjpeg"}, false, JpegSlack},
    };
    return cases;
}

// The YUV layouts but the luma-only one are limited range, as a camera's.
bool LimitedRange(RawLayout layout)
{
    // Sets ffmpeg's in_range: tv for these layouts, pc for the RGB layouts and Y800.
    switch (layout) {
    case RawLayout::Yuy2:
    case RawLayout::Uyvy:
    case RawLayout::Yvyu:
    case RawLayout::I420:
    case RawLayout::Nv12:
    case RawLayout::Ayuv:
    case RawLayout::V210:
        return true;
    default:
        return false;
    }
}

TEST(SyntheticEncoderOracle, FfmpegReadsEveryLayoutAsTheScene)
{
    if (!RequireOracle(Ffmpeg))
        return;
    const SyntheticScene scene(SceneWidth, SceneHeight, {});
    const RgbPicture picture = scene.Render(SceneFrame);
    const std::string size = std::to_string(SceneWidth) + "x" + std::to_string(SceneHeight);
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        // The last input argument is the pixel format or codec name, which tells the cases apart
        // in a failure.
        SCOPED_TRACE(c.input[c.input.size() - 1]);
        const std::vector<uint8_t> frame = EncodePicture(c.layout, picture, c.order);
        ASSERT_FALSE(frame.empty());
        std::vector<std::string> args = {"-v", "error"};
        args.insert(args.end(), c.input.begin(), c.input.end());
        if (c.layout != RawLayout::Mjpg) // a JPEG states its own size
            args.insert(args.end(), {"-s", size});
        // neighbor scaling repeats chroma instead of interpolating it, and BT.601 matches the
        // encoders' matrix.
        args.insert(args.end(),
            {"-i", "-", "-sws_flags", "neighbor+full_chroma_int+accurate_rnd", "-vf",
                std::string("scale=in_range=") + (LimitedRange(c.layout) ? "tv" : "pc")
                    + ":in_color_matrix=bt601" + (c.bottomUp ? ",vflip" : ""),
                "-pix_fmt", "rgb24", "-f", "rawvideo", "-"});
        const OracleResult result = RunOracle(Ffmpeg, args, std::string(frame.begin(), frame.end()));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The output must be exactly 128*96*3 bytes of RGB24; otherwise the indexing below would
        // read past it.
        ASSERT_EQ(result.out.size(), picture.rgb.size());
        int flatPixels = 0;
        for (int y = 0; y < SceneHeight; ++y)
            for (int x = 0; x < SceneWidth; ++x) {
                if (!IsFlatPixel(picture.rgb, SceneWidth, SceneHeight, x, y, FlatReach))
                    continue;
                ++flatPixels;
                const size_t at = (static_cast<size_t>(y) * SceneWidth + x) * 3;
                // Integer BT.601 luma with weights 77+150+29 = 256, rounded by adding 128: white
                // gives (255*256+128)>>8 = 255.
                const int grey
                    = (picture.rgb[at] * 77 + picture.rgb[at + 1] * 150 + picture.rgb[at + 2] * 29 + 128)
                    >> 8;
                for (size_t channel = 0; channel < 3; ++channel) {
                    const int theirs = static_cast<uint8_t>(result.out[at + channel]);
                    const int expected = c.luma ? grey : picture.rgb[at + channel];
                    ASSERT_NEAR(theirs, expected, c.tolerance) << x << "," << y << " channel " << channel;
                }
            }
        // More than 6144 of the 12288 pixels must be flat, so the comparison covers most of the
        // frame.
        EXPECT_GT(flatPixels, SceneWidth * SceneHeight / 2);
    }
}

} // namespace
