#pragma once

// Synthetic cameras as the tests describe them.

#include <utility>
#include <vector>

#include "platform/synthetic/SyntheticCamera.h"

// A mode of `subtype` at width x height streaming `fps` frames per second, also its highest rate.
inline SyntheticMode ModeOf(const GUID& subtype, int width, int height, double fps = 30)
{
    SyntheticMode mode;
    mode.subtype = subtype;
    mode.width = width;
    mode.height = height;
    mode.framesPerSecond = fps;
    mode.maxFramesPerSecond = fps;
    return mode;
}

// A camera with these modes whose frames the test delivers by hand (DeliverFrames).
inline SyntheticCameraConfig ManualCamera(
    std::vector<SyntheticMode> modes, const wchar_t* name = L"Synthetic test")
{
    SyntheticCameraConfig config;
    config.friendlyName = name;
    config.modes = std::move(modes);
    config.manualClock = true;
    return config;
}
