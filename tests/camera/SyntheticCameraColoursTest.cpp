/*
 * Renders one frame of the synthetic scene and encodes it in each layout the synthetic cameras
 * offer. Each frame is converted to a 24-bit colour raster, and the middle of every colour bar is
 * compared with the rendered picture. DeliveredFrame sits between encoder and converter and hands
 * over what a camera of that layout delivers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "camera/MediaSubtypes.h"
#include "camera/VideoLineConverters.h"
#include "platform/mjpeg/MjpegDecode.h"
#include "platform/synthetic/SyntheticEncoders.h"
#include "platform/synthetic/SyntheticScene.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

// The synthetic cameras' frames of every colour layout, converted as the program converts them
// (MJPG decoded to bottom-up BGR first), paint the scene's colour bars within 3 levels.

namespace {

// 224 / 7 = 32, so each bar spans 32 columns.
constexpr int Width = 224; // seven bars of 32 pixels
constexpr int Height = 96;
constexpr int BarCount = 7;
constexpr int Tolerance = 3;

struct CameraMode {
    const char* name;
    RawLayout layout;
    int bits;
    VideoFormatCode code;
};

// The frame as the program's converter receives it: MJPG arrives decoded to RGB24.
std::vector<uint8_t> DeliveredFrame(const CameraMode& mode, const RgbPicture& picture)
{
    const std::vector<uint8_t> frame = EncodePicture(mode.layout, picture);
    if (mode.layout != RawLayout::Mjpg)
        return frame;
    // The decoded buffer holds three bytes per pixel with no row padding. The converter therefore
    // reads it at 24 bits with VideoFormatOther, exactly like RGB24.
    std::vector<uint8_t> decoded(static_cast<size_t>(Width) * Height * 3);
    EXPECT_TRUE(DecodeMjpegFrame(frame.data(), frame.size(), Width, Height, decoded.data()));
    return decoded;
}

TEST(SyntheticCameraColours, EveryLayoutPaintsTheBarsTrue)
{
    const CameraMode modes[] = {
        {"YUY2", RawLayout::Yuy2, 16, VideoFormatYuyv},
        {"I420", RawLayout::I420, 12, VideoFormatPlanar420},
        {"NV12", RawLayout::Nv12, 12, VideoFormatNv12},
        {"MJPG", RawLayout::Mjpg, 24, VideoFormatOther},
        {"RGB24", RawLayout::Rgb24, 24, VideoFormatOther},
    };
    const SyntheticScene scene(Width, Height, {});
    const RgbPicture picture = scene.Render(0);
    // 96 - 96 / 8 = 84.
    const int barRow = Height - Height / 8; // the middle of the bar strip
    for (const CameraMode& mode : modes) {
        SCOPED_TRACE(mode.name);
        const std::vector<uint8_t> frame = DeliveredFrame(mode, picture);
        VideoFrameSource source;
        source.Data = frame.data();
        source.Length = frame.size();
        source.Width = Width;
        source.Height = Height;
        source.BitsPerPixel = mode.bits;
        source.FormatCode = mode.code;
        // The raster starts at 1 x 1; ConvertVideoFrame resizes it to the frame.
        Ref<Raster2DAbstract> raster(MakeRaster2DRGB(Rgb8Code, 1, 1));
        ConvertedFrameSize size;
        ASSERT_TRUE(ConvertVideoFrame(raster.get(), ConvertColour, false, false, source, 0, size));
        const uint8_t* row = raster->GetRow(barRow);
        for (int bar = 0; bar < BarCount; ++bar) {
            SCOPED_TRACE(bar);
            // This is the byte offset of the bar's centre pixel; for example, bar 2 gives (64 +
            // 16) * 3 = 240. The same row index and offset are used in the top-down picture, so
            // the raster must come out upright.
            const size_t at = (static_cast<size_t>(bar) * Width / BarCount + Width / BarCount / 2) * 3;
            const uint8_t* want = &picture.rgb[static_cast<size_t>(barRow) * Width * 3 + at];
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(row[at + channel], want[channel], Tolerance) << "channel " << channel;
        }
    }
}

} // namespace
