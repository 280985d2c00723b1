#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/synthetic/SyntheticEncoders.h"

// What the synthetic camera shows. Every level but the ball's stays below 220, the default
// threshold of the ball search.
struct SceneSettings {
    int ballRadius = 0; // pixels; 0 = width / 32 (at least 2)
    int speedX = 3; // pixels per frame, bouncing off the edges
    int speedY = 2;
    uint8_t ballBrightness = 255;
    uint8_t backgroundLevel = 20; // background (L, L, 2L), L at most BackgroundLevelMax

    bool operator==(const SceneSettings&) const = default;
};

inline constexpr uint8_t BackgroundLevelMax = 90;
inline constexpr uint8_t SceneBarLevel = 180;
inline constexpr uint8_t SceneMarkRed = 200;

struct BallPosition {
    int x;
    int y;
};

// Rows [first, end) of a picture.
struct RowSpan {
    int first = 0;
    int end = 0;
};

// Draws the scene of a frame index: a background, colour bars over the bottom quarter, a red
// mark in the top-left corner (an eighth of each side), and the ball, a disc of the ball
// brightness over all of them. Thread-compatible (const methods may run concurrently).
class SyntheticScene {
public:
    SyntheticScene(int width, int height, const SceneSettings& settings);

    // The ball's centre at a frame index: starting at the middle of the picture, it moves by
    // the speeds each frame and bounces so that the whole disc stays inside the picture.
    BallPosition BallCentre(uint64_t frameIndex) const;
    int BallRadius() const { return radius_; }

    RgbPicture Render(uint64_t frameIndex) const;

    // The background, bars and mark without the ball.
    void DrawBackdrop(RgbPicture& picture) const;
    // The ball of a frame index over a picture of the scene's size, and the rows it covers.
    void DrawBall(RgbPicture& picture, uint64_t frameIndex) const;
    RowSpan BallRows(uint64_t frameIndex) const;

private:
    int width_;
    int height_;
    int radius_;
    SceneSettings settings_;
};

// The frames of a scene in one layout, made incrementally: the backdrop is drawn and encoded once
// (again when the layout, size, row order or settings change) and each frame is that encoded
// backdrop with only the rows the ball covers encoded over it; MJPG is compressed whole from the
// kept picture. Every frame equals EncodePicture(layout, scene.Render(index), order). For one
// thread at a time.
class SceneFrameMaker {
public:
    // Where a frame goes: a buffer of the frame's bytes, every one of which is written, or null for
    // none (the frame is then dropped).
    using FrameTarget = std::function<uint8_t*(size_t bytes)>;

    // Writes the frame of a frame index into the buffer `target` gives and returns its bytes; 0
    // (and no call of `target`) when the layout refuses the size.
    size_t WriteFrame(RawLayout layout, int width, int height, RowOrder order, const SceneSettings& settings,
        uint64_t frameIndex, const FrameTarget& target);

private:
    struct Key {
        RawLayout layout;
        int width;
        int height;
        RowOrder order;
        SceneSettings settings;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key_;
    RgbPicture backdrop_;
    RgbPicture picture_; // the backdrop with the last frame's ball
    RowSpan ballRows_; // rows of picture_ the ball covers
    std::vector<uint8_t> backdropFrame_;
};
