#pragma once

#include <cstdint>

// The limits every image load keeps to. A picture (one raster) over `picturePixels` pixels or
// `pictureSide` pixels a side is refused; everything one load holds (rasters, palettes, work
// buffers, a codec's own memory) stays within `loadBytes`; a file gives at most `frames` frames,
// and a JPEG stream at most `jpegScans` scans.
struct LoadLimits {
    uint64_t picturePixels = uint64_t {1} << 27; // 134,217,728
    uint32_t pictureSide = uint32_t {1} << 20; // 1,048,576
    uint64_t loadBytes = uint64_t {5} << 28; // 1.25 GiB
    uint32_t frames = 10000;
    uint32_t jpegScans = 100;
};

inline constexpr LoadLimits DefaultLoadLimits {};
// The much lower limits of the fuzz targets: 1 megapixel pictures, 64 MiB a load.
inline constexpr LoadLimits FuzzLoadLimits {
    uint64_t {1} << 20, uint32_t {1} << 16, uint64_t {64} << 20, 256, 100};

// How a family codes its pictures, and so the most a load of it can hold for each byte of its
// source (CodecBound, formats/ImageFormatList.h, states each figure and its reason).
enum class Codec {
    Raw,
    Text,
    RunLength,
    Qoi,
    Lzw,
    Deflate,
    Jpeg,
    Webp,
    Qzg,
    PostScript,
};
