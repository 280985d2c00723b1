/*
 * Checks the synthetic scene and SceneFrameMaker: the ball's bouncing path per frame number, that
 * only the ball's disc reaches the threshold brightness, the backdrop's corner mark, colour bars
 * and background, and that each frame the maker writes is exactly EncodePicture of the scene
 * rendered for that index. Expected bytes always come from SyntheticScene::Render, so the maker is
 * held to that one reference.
 */
#include "platform/synthetic/SyntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every pixel outside the ball must stay below this, while the ball itself is drawn at its
// settings' ballBrightness.
constexpr int BallThreshold = 220;

// Start of pixel (x, y) in a packed top-down RGB picture, three bytes per pixel; there is no
// bounds check, so x and y must lie inside the picture.
const uint8_t* Pixel(const RgbPicture& picture, int x, int y)
{
    return &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
}

// Each coordinate moves by its speed per frame and reflects off its limit: speedX 3 at frame 10
// gives 62, one past 61, so 60; at frame 13 x reaches 71, ten past, so 51, and y reaches 50, five
// past 45, so 40. Speed -5 at frame 7 gives -3, five under 2, so 7. The x span of 59 makes a round
// trip of 118 frames and y's 43 one of 86, so 118 × 86 × 1000 + 3 lands three steps from the
// start.
TEST(SyntheticScene, BallFollowsABouncingPath)
{
    // 64x48 with the default radius 2: the centre stays in [2, 61] x [2, 45], starting at (32, 24).
    const struct {
        const char* name;
        int speedX, speedY;
        uint64_t frame;
        BallPosition expected;
    } cases[] = {
        {"start", 3, 2, 0, {32, 24}},
        {"moving", 3, 2, 5, {47, 34}},
        {"bounced off the right", 3, 2, 10, {60, 44}},
        {"bounced once more", 3, 2, 13, {51, 40}},
        {"negative speeds", -5, -1, 7, {7, 17}},
        {"a full round trip of x", 1, 0, 118, {32, 24}},
        {"far frames wrap", 1, 1, 118ull * 86 * 1000 + 3, {35, 27}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneSettings settings;
        settings.speedX = c.speedX;
        settings.speedY = c.speedY;
        const SyntheticScene scene(64, 48, settings);
        const BallPosition centre = scene.BallCentre(c.frame);
        EXPECT_EQ(centre.x, c.expected.x);
        EXPECT_EQ(centre.y, c.expected.y);
    }
}

// For each size and settings set, including one whose background is asked too bright, and for
// three frames, the whole disc lies inside the picture, and a pixel has the ball's brightness
// exactly when it lies within the radius.
TEST(SyntheticScene, OnlyTheBallReachesTheThreshold)
{
    const struct {
        int width, height;
        SceneSettings settings;
    } cases[] = {
        {640, 480, {}}, {320, 240, {12, 7, -4, 250, 90}},
        {64, 48, {0, 3, 2, 255, 200}}, // background asked too bright: limited
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const SyntheticScene scene(c.width, c.height, c.settings);
        const int r = scene.BallRadius();
        for (const uint64_t frame : {0ull, 17ull, 400ull}) {
            SCOPED_TRACE(frame);
            const RgbPicture picture = scene.Render(frame);
            const BallPosition centre = scene.BallCentre(frame);
            ASSERT_GE(centre.x - r, 0);
            ASSERT_LT(centre.x + r, c.width);
            ASSERT_GE(centre.y - r, 0);
            ASSERT_LT(centre.y + r, c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const uint8_t* p = Pixel(picture, x, y);
                    const bool inDisc
                        = (x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y) <= r * r;
                    const int brightest = std::max({p[0], p[1], p[2]});
                    if (inDisc) {
                        ASSERT_EQ(brightest, c.settings.ballBrightness) << x << "," << y;
                        ASSERT_EQ(p[0], p[2]);
                    } else {
                        // Marks and bars count as outside too, so they must also stay below the
                        // threshold.
                        ASSERT_LT(brightest, BallThreshold) << x << "," << y;
                    }
                }
        }
    }
}

// Red appears only in the top-left mark, which on 640x480 ends at (79, 59); a flipped or mirrored
// picture would move it to another corner, and demanding zero green and blue tells it apart from a
// red-blue swap.
TEST(SyntheticScene, MarksShowFlipsAndColourSwaps)
{
    const SyntheticScene scene(640, 480, {});
    RgbPicture picture;
    scene.DrawBackdrop(picture);
    const struct {
        const char* name;
        int x, y;
        bool red;
    } cases[] = {
        {"top left", 0, 0, true},
        {"mark corner", 79, 59, true},
        {"past mark", 80, 59, false},
        {"top right", 639, 0, false},
        {"bottom left", 0, 479, false},
        {"bottom right", 639, 479, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* p = Pixel(picture, c.x, c.y);
        const bool red = p[0] == SceneMarkRed && p[1] == 0 && p[2] == 0;
        EXPECT_EQ(red, c.red);
    }
    // The bars along the bottom run white, yellow, cyan, green, magenta, red, blue, left to right.
    const uint8_t expected[7][3]
        = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    for (int bar = 0; bar < 7; ++bar) {
        SCOPED_TRACE(bar);
        // Samples the middle of each seventh of the width, ten rows above the bottom: bar 0 at x
        // 45, bar 6 at 3840 / 7 = 548 plus 45, so 593.
        const uint8_t* p = Pixel(picture, bar * 640 / 7 + 640 / 14, 470);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_EQ(p[channel], expected[bar][channel] * SceneBarLevel);
    }
    const uint8_t* background = Pixel(picture, 320, 100);
    EXPECT_EQ(background[0], 20);
    EXPECT_EQ(background[2], 40);
}

} // namespace

namespace {

// The index runs on across all nine steps of 12 frames, so the maker sees layout, size, settings
// and row order change mid-sequence; each target is filled with 0xA5 plus the index, so any byte
// the maker skips differs from the expected encoding.
TEST(SceneFrameMaker, EveryFrameIsTheWholeEncodingOfItsPicture)
{
    // Frames in a row (the ball moving, bouncing, leaving rows behind), then a change of
    // settings and of layout, each frame against the scene drawn and encoded whole.
    SceneSettings fast;
    fast.speedX = 7;
    fast.speedY = -9;
    const struct {
        RawLayout layout;
        RowOrder order;
        int width, height;
        SceneSettings settings;
    } steps[] = {
        {RawLayout::Yuy2, RowOrder::TopDown, 64, 48, {}}, {RawLayout::Yuy2, RowOrder::TopDown, 64, 48, fast},
        {RawLayout::I420, RowOrder::TopDown, 64, 48, fast}, {RawLayout::Nv12, RowOrder::TopDown, 66, 50, {}},
        {RawLayout::Uyvy, RowOrder::TopDown, 64, 48, fast},
        {RawLayout::Rgb24, RowOrder::BottomUp, 63, 47, fast},
        {RawLayout::V210, RowOrder::TopDown, 64, 48, fast},
        {RawLayout::Mjpg, RowOrder::TopDown, 64, 48, fast},
        {RawLayout::Yuy2, RowOrder::TopDown, 63, 48, {}}, // refused size
    };
    SceneFrameMaker maker;
    uint64_t index = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.layout));
        const SyntheticScene scene(s.width, s.height, s.settings);
        for (int n = 0; n < 12; ++n, ++index) {
            SCOPED_TRACE(index);
            // The target holds stale bytes, as a reused buffer does: every byte must be written.
            std::vector<uint8_t> frame;
            // The callback gets the byte count needed and returns where to write; the returned
            // count is compared with the vector the callback sized.
            const size_t bytes
                = maker.WriteFrame(s.layout, s.width, s.height, s.order, s.settings, index, [&](size_t size) {
                      frame.assign(size, static_cast<uint8_t>(0xA5 + index));
                      return frame.data();
                  });
            EXPECT_EQ(bytes, frame.size());
            EXPECT_EQ(frame, EncodePicture(s.layout, scene.Render(index), s.order));
        }
    }
}

} // namespace
