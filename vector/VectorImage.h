#pragma once

#include <cstdint>

// A vector image: objects drawn beside or instead of a frame's raster, shared by the frames that
// show it through a plain (not thread-safe) use count that only ImageFrame changes. Create it with
// new; the frame that drops the last use deletes it.
class VectorImage {
public:
    VectorImage() = default;
    virtual ~VectorImage();
    VectorImage(const VectorImage&) = delete;
    VectorImage& operator=(const VectorImage&) = delete;

    // True when the image holds at least one object.
    bool HoldsObjects() const { return ObjectCount > 0; }

    int16_t UseCount = 0; // frames sharing the image
    int32_t ObjectCount = 0;
};
