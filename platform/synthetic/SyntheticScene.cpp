/*
 * Draws a test scene into RGB pictures: a tinted background, a strip of seven colour bars, a red
 * corner mark and a ball that bounces between the edges as the frame index grows. The ball's
 * position depends only on the frame index, so any frame can be drawn directly. SceneFrameMaker
 * caches the encoded backdrop for one combination of layout, size, order and settings. Each frame
 * then restores the previous ball rows, draws the ball again and re-encodes only its rows over a
 * copy of that backdrop.
 */
#include "platform/synthetic/SyntheticScene.h"

#include <algorithm>

namespace {

constexpr int DefaultRadiusDivisor = 32;
constexpr int SmallestRadius = 2;
constexpr int BarCount = 7;
constexpr int MarkDivisor = 8;
constexpr int BarStripDivisor = 4;

struct Colour {
    uint8_t r, g, b;
};

constexpr Colour BarColours[BarCount] = {
    {SceneBarLevel, SceneBarLevel, SceneBarLevel},
    {SceneBarLevel, SceneBarLevel, 0},
    {0, SceneBarLevel, SceneBarLevel},
    {0, SceneBarLevel, 0},
    {SceneBarLevel, 0, SceneBarLevel},
    {SceneBarLevel, 0, 0},
    {0, 0, SceneBarLevel},
};

// A position moving by `speed` per step from `start`, reflected into [low, high].
int Bounce(int start, int speed, uint64_t steps, int low, int high)
{
    // A span of 0 or less, for example a ball as large as the picture, pins the position to low.
    const int64_t span = high - low;
    if (span <= 0)
        return low;
    const int64_t period = 2 * span;
    const int64_t velocity = (speed % period + period) % period;
    // Motion reflects with a period of twice the span. Example: start 20, low 10, high 30, speed
    // 7, 3 steps: (10 + 40 + 21) % 40 = 31, which is past the span of 20, so the phase becomes 40
    // - 31 = 9 and the position is 19.
    const int64_t phase = ((start - low) % period + period
                              + velocity * static_cast<int64_t>(steps % static_cast<uint64_t>(period)))
        % period;
    return low + static_cast<int>(phase <= span ? phase : period - phase);
}

void Fill(RgbPicture& picture, int x0, int y0, int x1, int y1, Colour colour)
{
    // Clips the rectangle to the picture, so callers may pass coordinates outside it.
    for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) {
            uint8_t* pixel = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
            pixel[0] = colour.r;
            pixel[1] = colour.g;
            pixel[2] = colour.b;
        }
}

} // namespace

SyntheticScene::SyntheticScene(int width, int height, const SceneSettings& settings)
    : width_(std::max(width, 1))
    , height_(std::max(height, 1))
    , settings_(settings)
{
    settings_.backgroundLevel = std::min(settings_.backgroundLevel, BackgroundLevelMax);
    // Example: with no radius set, a 640-pixel width gives 20, and widths under 64 fall back to 2.
    radius_ = settings_.ballRadius > 0 ? settings_.ballRadius
                                       : std::max(width_ / DefaultRadiusDivisor, SmallestRadius);
}

BallPosition SyntheticScene::BallCentre(uint64_t frameIndex) const
{
    return {Bounce(width_ / 2, settings_.speedX, frameIndex, radius_, width_ - 1 - radius_),
        Bounce(height_ / 2, settings_.speedY, frameIndex, radius_, height_ - 1 - radius_)};
}

void SyntheticScene::DrawBackdrop(RgbPicture& picture) const
{
    picture.width = width_;
    picture.height = height_;
    picture.rgb.assign(static_cast<size_t>(width_) * height_ * 3, 0);
    const uint8_t level = settings_.backgroundLevel;
    // Blue is twice the level; the level was capped in the constructor.
    Fill(picture, 0, 0, width_, height_, {level, level, static_cast<uint8_t>(2 * level)});
    // The bars fill the bottom quarter. Example: at 480 rows they start at row 360, and at 640
    // wide each bar is about 91 pixels.
    const int barTop = height_ - height_ / BarStripDivisor;
    for (int bar = 0; bar < BarCount; ++bar)
        Fill(picture, bar * width_ / BarCount, barTop, (bar + 1) * width_ / BarCount, height_,
            BarColours[bar]);
    Fill(picture, 0, 0, std::max(width_ / MarkDivisor, 1), std::max(height_ / MarkDivisor, 1),
        {SceneMarkRed, 0, 0});
}

RgbPicture SyntheticScene::Render(uint64_t frameIndex) const
{
    RgbPicture picture;
    DrawBackdrop(picture);
    DrawBall(picture, frameIndex);
    return picture;
}

RowSpan SyntheticScene::BallRows(uint64_t frameIndex) const
{
    const int y = BallCentre(frameIndex).y;
    // The end row is exclusive and clipped, matching the rows DrawBall can touch.
    return {std::max(y - radius_, 0), std::min(y + radius_, height_ - 1) + 1};
}

void SyntheticScene::DrawBall(RgbPicture& picture, uint64_t frameIndex) const
{
    const BallPosition centre = BallCentre(frameIndex);
    const uint8_t level = settings_.ballBrightness;
    const int64_t radiusSquared = static_cast<int64_t>(radius_) * radius_;
    for (int y = std::max(centre.y - radius_, 0); y <= std::min(centre.y + radius_, height_ - 1); ++y)
        for (int x = std::max(centre.x - radius_, 0); x <= std::min(centre.x + radius_, width_ - 1); ++x) {
            const int64_t dx = x - centre.x, dy = y - centre.y;
            if (dx * dx + dy * dy <= radiusSquared)
                Fill(picture, x, y, x + 1, y + 1, {level, level, level});
        }
}

size_t SceneFrameMaker::WriteFrame(RawLayout layout, int width, int height, RowOrder order,
    const SceneSettings& settings, uint64_t frameIndex, const FrameTarget& target)
{
    const SyntheticScene scene(width, height, settings);
    const Key key {layout, width, height, order, settings};
    // A new key rebuilds the backdrop and its encoded frame and resets ballRows_ to empty, so the
    // restoring copy below copies nothing on the first frame.
    if (key_ != key) {
        key_ = key;
        scene.DrawBackdrop(backdrop_);
        picture_ = backdrop_;
        ballRows_ = {};
        backdropFrame_
            = layout == RawLayout::Mjpg ? std::vector<uint8_t> {} : EncodePicture(layout, backdrop_, order);
    }
    // A refused size still updates the key, but returns 0 without calling the target.
    if (LayoutFrameBytes(layout, width, height) == 0)
        return 0;
    const size_t rowBytes = static_cast<size_t>(picture_.width) * 3;
    // Copies the rows the previous ball covered back from the backdrop, so picture_ again holds
    // only the backdrop before the new ball is drawn.
    std::copy(backdrop_.rgb.begin() + static_cast<ptrdiff_t>(ballRows_.first * rowBytes),
        backdrop_.rgb.begin() + static_cast<ptrdiff_t>(ballRows_.end * rowBytes),
        picture_.rgb.begin() + static_cast<ptrdiff_t>(ballRows_.first * rowBytes));
    scene.DrawBall(picture_, frameIndex);
    // Updated after drawing, so the next call restores the rows this frame's ball covers.
    ballRows_ = scene.BallRows(frameIndex);
    if (layout == RawLayout::Mjpg) {
        const std::vector<uint8_t> compressed = EncodePicture(layout, picture_, order);
        // A null target skips the copy but still reports the size.
        if (uint8_t* frame = target(compressed.size()))
            std::copy(compressed.begin(), compressed.end(), frame);
        return compressed.size();
    }
    if (uint8_t* frame = target(backdropFrame_.size())) {
        std::copy(backdropFrame_.begin(), backdropFrame_.end(), frame);
        // The backdrop frame contains no ball, so re-encoding only the new ball rows gives the
        // same bytes as encoding the whole picture.
        EncodeRows(layout, picture_, order, ballRows_.first, ballRows_.end, frame);
    }
    return backdropFrame_.size();
}
