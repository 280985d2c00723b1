#include "camera/CameraTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int FrameWidth = 640;
constexpr int FrameHeight = 480;

struct Rect {
    int x, y, width, height;
};

// A tool whose working image is a thresholded frame drawn by the test.
class BallSearchImage {
public:
    explicit BallSearchImage(int width = FrameWidth, int height = FrameHeight)
    {
        tool.Image.AllocRows(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        tool.LastWidth = width;
        tool.LastHeight = height;
    }
    void Clear() { tool.Image.ZeroFill(); }
    void Fill(const Rect& r, uint8_t value = 255)
    {
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                tool.Image.SetPixel(static_cast<uint32_t>(y), static_cast<uint32_t>(x), value);
    }
    int Search()
    {
        x = -1;
        y = -1;
        return tool.SearchImage(&x, &y);
    }

    CameraTool tool;
    int x = -1;
    int y = -1;
};

// The middle pixel of a solid extent; the upper one of the two middles of an even extent.
int Middle(int start, int extent)
{
    return start + extent / 2;
}

TEST(CameraToolBallSearch, FindsBlobsAndRejectsOthers)
{
    const Rect square {305, 225, 30, 30}; // top-left on the 5 x 5 grid, middle at (320, 240)
    const struct {
        const char* name;
        std::vector<Rect> set;
        std::vector<Rect> cleared;
        int result;
        int x, y; // expected centre when found
        int tolerance; // pixels; blobs cut by a border are measured from their first inner step
        uint8_t level; // of the set pixels
    } cases[] = {
        {"square on the grid", {square}, {}, BallFound, 320, 240, 0, 255},
        {"odd extents off the grid", {{402, 123, 31, 21}}, {}, BallFound, Middle(402, 31), Middle(123, 21), 0,
            255},
        {"small blob before the ball", {{50, 50, 10, 10}, {300, 300, 30, 30}}, {}, BallFound, 315, 315, 0,
            255},
        {"one-row break bridged", {square}, {{305, 245, 30, 1}}, BallFound, 320, 240, 0, 255},
        {"two-row break ends the run", {square}, {{305, 245, 30, 2}}, BallFound, 320, Middle(225, 20), 0,
            255},
        {"hole in the scan column is neutral", {square}, {{305, 245, 1, 2}}, BallFound, 320, 240, 0, 255},
        {"touching left and top", {{0, 0, 30, 30}}, {}, BallFound, 15, 15, 2, 255},
        {"touching right and bottom", {{610, 450, 30, 30}}, {}, BallFound, 625, 465, 2, 255},
        {"nothing set", {}, {}, BallNotFound, 0, 0, 0, 255},
        {"only a small blob", {{50, 50, 10, 10}}, {}, BallNotFound, 0, 0, 0, 255},
        {"taller than the largest run", {{100, 100, 20, 120}}, {}, BallTooLarge, 0, 0, 0, 255},
        {"wider than the largest run", {{100, 100, 150, 20}}, {}, BallTooLarge, 0, 0, 0, 255},
        {"too large before a ball", {{0, 0, 200, 150}, {300, 300, 30, 30}}, {}, BallTooLarge, 0, 0, 0, 255},
        {"line along the left edge", {{0, 0, 1, FrameHeight}}, {}, BallTooLarge, 0, 0, 0, 255},
        {"last column never starts", {{FrameWidth - 1, 0, 1, FrameHeight}}, {}, BallNotFound, 0, 0, 0, 255},
        {"last row never starts", {{0, FrameHeight - 1, FrameWidth, 1}}, {}, BallNotFound, 0, 0, 0, 255},
        {"any non-zero byte is set", {square}, {}, BallFound, 320, 240, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BallSearchImage image;
        for (const Rect& r : c.set)
            image.Fill(r, c.level);
        for (const Rect& r : c.cleared)
            image.Fill(r, 0);
        ASSERT_EQ(image.Search(), c.result);
        EXPECT_EQ(image.tool.FoundLast, c.result == BallFound);
        if (c.result == BallFound) {
            EXPECT_LE(std::abs(image.x - c.x), c.tolerance) << image.x;
            EXPECT_LE(std::abs(image.y - c.y), c.tolerance) << image.y;
        } else {
            // Without a ball the outputs keep the last centre.
            EXPECT_EQ(image.x, InitialCentre);
            EXPECT_EQ(image.y, InitialCentre);
        }
    }
}

TEST(CameraToolBallSearch, RunLimitsScaleWithTheWidth)
{
    // Runs of a solid extent with clear borders are the extent plus two.
    const struct {
        int width, height;
        int minRun, maxRun;
    } widths[] = {
        {640, 480, 16, 100},
        {320, 240, 8, 50},
        {480, 360, 12, 75},
        {960, 720, 24, 150},
    };
    for (const auto& w : widths) {
        const struct {
            int extent;
            int result;
        } extents[] = {
            {w.maxRun - 2, BallFound},
            {w.maxRun - 1, BallTooLarge},
            {w.minRun - 2, BallFound},
            {w.minRun - 3, BallNotFound},
        };
        for (const auto& e : extents) {
            SCOPED_TRACE(std::to_string(w.width) + " wide, extent " + std::to_string(e.extent));
            BallSearchImage image(w.width, w.height);
            image.Fill({100, 100, e.extent, e.extent});
            ASSERT_EQ(image.Search(), e.result);
            if (e.result == BallFound) {
                EXPECT_EQ(image.x, Middle(100, e.extent));
                EXPECT_EQ(image.y, Middle(100, e.extent));
            }
        }
    }
}

TEST(CameraToolBallSearch, TracksAroundThePrediction)
{
    BallSearchImage image;
    image.Fill({200, 200, 30, 30});
    ASSERT_EQ(image.Search(), BallFound);
    EXPECT_EQ(image.x, 215);

    // The next frame is searched near the ball first, so a large blob elsewhere that the whole
    // scan would meet first does not hide it.
    image.Clear();
    image.Fill({0, 0, 200, 150});
    image.Fill({230, 240, 30, 30});
    ASSERT_EQ(image.Search(), BallFound);
    EXPECT_EQ(image.x, 245);
    EXPECT_EQ(image.y, 255);

    // Without a ball near the prediction the whole scan meets the large blob: the track is lost.
    image.Clear();
    image.Fill({0, 0, 200, 150});
    EXPECT_EQ(image.Search(), BallTooLarge);
    EXPECT_FALSE(image.tool.FoundLast);

    // Lost: a ball near the old place is not preferred over the large blob any more.
    image.Fill({250, 260, 30, 30});
    EXPECT_EQ(image.Search(), BallTooLarge);
}

TEST(CameraToolBallSearch, PredictionStaysAWindowAwayFromTheBorders)
{
    BallSearchImage image;
    const struct {
        Rect ball;
        int predictedX, predictedY;
    } frames[] = {
        {{305, 225, 30, 30}, 2 * 320 - InitialCentre, 2 * 240 - InitialCentre},
        {{585, 225, 30, 30}, FrameWidth - 80, 240}, // 880 limited to w - r
        {{85, 425, 30, 30}, 80, FrameHeight - 80}, // -400 limited to r; 640 limited to h - r
    };
    for (const auto& f : frames) {
        image.Clear();
        image.Fill(f.ball);
        ASSERT_EQ(image.Search(), BallFound);
        EXPECT_EQ(image.tool.PredictedX, f.predictedX);
        EXPECT_EQ(image.tool.PredictedY, f.predictedY);
    }
}

TEST(CameraToolBallSearch, ImageWithoutRowsHasNoFrame)
{
    CameraTool tool;
    tool.LastWidth = FrameWidth;
    int x = 0;
    int y = 0;
    EXPECT_EQ(tool.SearchImage(&x, &y), BallNoFrame);
    EXPECT_FALSE(tool.FoundLast);
}

} // namespace
