#pragma once

// Copies a frame from a device buffer into the layout its media subtype has: rows without the
// driver's padding, red and blue of RGB3 swapped into the B, G, R order of RGB24, the high byte
// of each Y16 sample as Y800. Compressed frames are copied as they are. Pure, thread-safe.

#include <cstddef>
#include <cstdint>

// The bytes of one frame as the media type states it (for MJPG the most a frame may take);
// 0 for a size or format the copy does not handle.
size_t V4l2SampleBytes(uint32_t pixelFormat, int width, int height);

// Copies `bytes` of a frame of the format and size, rows `bytesPerLine` apart in the source (0 or
// less: packed), into `target` of `capacity` bytes. Returns the bytes written; 0 when the frame
// is shorter than its format needs or does not fit.
size_t CopyV4l2Frame(uint32_t pixelFormat, int width, int height, int bytesPerLine, const uint8_t* source,
    size_t bytes, uint8_t* target, size_t capacity);
