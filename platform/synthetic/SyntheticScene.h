#pragma once

#include <cstdint>

#include "platform/synthetic/SyntheticEncoders.h"

// What the synthetic camera shows. Every level but the ball's stays below 220, the default
// threshold of the ball search.
struct SceneSettings {
    int ballRadius = 0; // pixels; 0 = width / 32 (at least 2)
    int speedX = 3; // pixels per frame, bouncing off the edges
    int speedY = 2;
    uint8_t ballBrightness = 255;
    uint8_t backgroundLevel = 20; // background (L, L, 2L), L at most BackgroundLevelMax
};

inline constexpr uint8_t BackgroundLevelMax = 90;
inline constexpr uint8_t SceneBarLevel = 180;
inline constexpr uint8_t SceneMarkRed = 200;

struct BallPosition {
    int x;
    int y;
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

private:
    int width_;
    int height_;
    int radius_;
    SceneSettings settings_;
};
