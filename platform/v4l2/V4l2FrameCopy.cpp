/*
 * Describes each uncompressed format as one to three planes of rows, then copies those rows from
 * the device's strided buffer into a packed target, converting pixels where the format requires
 * it. LayoutOf gives the source and target row sizes and the source stride of each plane.
 * AcceptsSize rejects sizes that a format's pixel pairs or chroma planes cannot divide.
 * V4l2SampleBytes adds up the packed plane sizes, and CopyV4l2Frame checks the source length
 * against the strides before it reads anything. MJPEG and JPEG skip the layout: their sample size
 * is a bound of three bytes per pixel, and their copy is byte for byte.
 */
#include "platform/v4l2/V4l2FrameCopy.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>

namespace {

// Plain copies a row with memcpy; SwapRedBlue reverses each 3-byte pixel; HighByte keeps the
// second byte of each 2-byte sample, which is the high byte of little-endian Y16.
enum class PixelCopy { Plain, SwapRedBlue, HighByte };

// A plane: `rows` rows of `rowBytes` bytes in the target, `sourceRowBytes` in the source.
struct Plane {
    int rows;
    size_t sourceRowBytes;
    size_t rowBytes;
    // The distance between the starts of consecutive source rows; it is never smaller than
    // sourceRowBytes.
    size_t sourceStride;
};

struct Layout {
    PixelCopy copy = PixelCopy::Plain;
    int planes = 0;
    Plane plane[3] {};
};

// The planes of a frame; no planes for compressed or unknown formats.
Layout LayoutOf(uint32_t pixelFormat, int width, int height, int bytesPerLine)
{
    const size_t w = static_cast<size_t>(width);
    // For example, YUYV at width 640 with bytesPerLine 1344 has source row 1280, target row 1280
    // and stride 1344; with bytesPerLine 0 the stride is 1280.
    auto packed = [&](size_t sourceBytes, size_t targetBytes, PixelCopy copy) {
        const size_t row = w * sourceBytes;
        return Layout {
            copy, 1, {{height, row, w * targetBytes, std::max(row, static_cast<size_t>(bytesPerLine))}}};
    };
    // Planar formats take their strides from the luma stride; a bytesPerLine of 0 or less is
    // clamped so that the luma stride becomes the width.
    const size_t lumaStride = std::max(w, static_cast<size_t>(std::max(bytesPerLine, 0)));
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_RGB565:
        return packed(2, 2, PixelCopy::Plain);
    case V4L2_PIX_FMT_GREY:
        return packed(1, 1, PixelCopy::Plain);
    case V4L2_PIX_FMT_Y16:
        return packed(2, 1, PixelCopy::HighByte);
    case V4L2_PIX_FMT_BGR24:
        return packed(3, 3, PixelCopy::Plain);
    case V4L2_PIX_FMT_RGB24:
        return packed(3, 3, PixelCopy::SwapRedBlue);
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420: {
        // At 640x480 with stride 640, the luma plane is 640 by 480 and each chroma plane is 320 by
        // 240 with stride 320.
        const Plane chroma {height / 2, w / 2, w / 2, lumaStride / 2};
        return {PixelCopy::Plain, 3, {{height, w, w, lumaStride}, chroma, chroma}};
    }
    case V4L2_PIX_FMT_NV12:
        // The interleaved chroma plane of NV12 has rows as wide as the luma rows but only half as
        // many.
        return {PixelCopy::Plain, 2, {{height, w, w, lumaStride}, {height / 2, w, w, lumaStride}}};
    default:
        return {};
    }
}

bool IsCompressed(uint32_t pixelFormat)
{
    return pixelFormat == V4L2_PIX_FMT_MJPEG || pixelFormat == V4L2_PIX_FMT_JPEG;
}

bool AcceptsSize(uint32_t pixelFormat, int width, int height)
{
    // Every format not listed here, the compressed ones included, needs an even width.
    const bool halvesWidth = pixelFormat != V4L2_PIX_FMT_GREY && pixelFormat != V4L2_PIX_FMT_Y16
        && pixelFormat != V4L2_PIX_FMT_RGB24 && pixelFormat != V4L2_PIX_FMT_BGR24
        && pixelFormat != V4L2_PIX_FMT_RGB565;
    const bool halvesHeight = pixelFormat == V4L2_PIX_FMT_YUV420 || pixelFormat == V4L2_PIX_FMT_YVU420
        || pixelFormat == V4L2_PIX_FMT_NV12;
    return width > 0 && height > 0 && (!halvesWidth || width % 2 == 0) && (!halvesHeight || height % 2 == 0);
}

void CopyRow(PixelCopy copy, const uint8_t* source, const Plane& plane, uint8_t* target)
{
    switch (copy) {
    case PixelCopy::Plain:
        std::memcpy(target, source, plane.rowBytes);
        break;
    case PixelCopy::SwapRedBlue:
        for (size_t x = 0; x < plane.rowBytes; x += 3) {
            target[x] = source[x + 2];
            target[x + 1] = source[x + 1];
            target[x + 2] = source[x];
        }
        break;
    case PixelCopy::HighByte:
        for (size_t x = 0; x < plane.rowBytes; ++x)
            target[x] = source[2 * x + 1];
        break;
    }
}

} // namespace

size_t V4l2SampleBytes(uint32_t pixelFormat, int width, int height)
{
    if (!AcceptsSize(pixelFormat, width, height))
        return 0;
    if (IsCompressed(pixelFormat))
        return static_cast<size_t>(width) * height * 3;
    const Layout layout = LayoutOf(pixelFormat, width, height, 0);
    size_t bytes = 0;
    for (int i = 0; i < layout.planes; ++i)
        bytes += layout.plane[i].rowBytes * layout.plane[i].rows;
    return bytes;
}

size_t CopyV4l2Frame(uint32_t pixelFormat, int width, int height, int bytesPerLine, const uint8_t* source,
    size_t bytes, uint8_t* target, size_t capacity)
{
    if (!AcceptsSize(pixelFormat, width, height))
        return 0;
    if (IsCompressed(pixelFormat)) {
        if (bytes == 0 || bytes > capacity)
            return 0;
        std::memcpy(target, source, bytes);
        return bytes;
    }
    const Layout layout = LayoutOf(pixelFormat, width, height, bytesPerLine);
    size_t needed = 0, written = 0;
    for (int i = 0; i < layout.planes; ++i) {
        const Plane& plane = layout.plane[i];
        // A plane needs full strides for all of its rows except the last, plus that last row's
        // bytes. For NV12 at 640x480 with stride 704: plane 0 needs 704*479+640, plus 64 bytes of
        // padding, which is 337920; plane 1 needs 704*239+640, which is 168896; the total is
        // 506816.
        needed += plane.sourceStride * (plane.rows - 1) + plane.sourceRowBytes;
        written += plane.rowBytes * plane.rows;
        if (i + 1 < layout.planes)
            needed += plane.sourceStride - plane.sourceRowBytes; // the last row's padding
    }
    // A zero plane count catches formats that passed AcceptsSize but have no layout.
    if (layout.planes == 0 || bytes < needed || written > capacity)
        return 0;
    for (int i = 0; i < layout.planes; ++i) {
        const Plane& plane = layout.plane[i];
        for (int row = 0; row < plane.rows; ++row) {
            CopyRow(layout.copy, source, plane, target);
            target += plane.rowBytes;
            // The source moves on by the stride after each row, except after the last row of the
            // last plane, so the pointer never steps past the checked length; the step after a
            // plane's last row lands on the next plane.
            source += row + 1 < plane.rows || i + 1 < layout.planes ? plane.sourceStride : 0;
        }
    }
    return written;
}
