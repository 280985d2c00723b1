#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Encoders from an RGB picture into the raw frame layouts cameras deliver. Pure functions,
// thread-safe. YUV is limited-range BT.601 as cameras send it, in libyuv's integers:
//   Y = (66 R + 129 G + 25 B + 0x1080) >> 8, U = (112 B - 74 G - 38 R + 0x8080) >> 8,
//   V = (112 R - 94 G - 18 B + 0x8080) >> 8, chroma of subsampled layouts averaged; the
// luma-only Y800 is full range, (77 R + 150 G + 29 B + 128) >> 8. MJPG is a JPEG (full range).

// A picture of 8-bit R, G, B triplets, rows top first, no padding.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

enum class RawLayout {
    Rgb24, // B, G, R
    Rgb32, // B, G, R, 0
    Argb32, // B, G, R, 255
    Rgb565, // little-endian RRRRRGGG GGGBBBBB
    Rgb555, // little-endian 0RRRRRGG GGGBBBBB
    Rgb8, // index RRRGGGBB into Rgb8Palette
    Yuy2, // Y0 U Y1 V
    Uyvy, // U Y0 V Y1 (also HDYC and the packed Y422)
    Yvyu, // Y0 V Y1 U
    I420, // Y plane, U plane, V plane, chroma halved both ways (also IYUV)
    Yv12, // Y plane, V plane, U plane
    Nv12, // Y plane, then U V pairs, chroma halved both ways
    Ayuv, // V, U, Y, A per pixel
    V210, // 10-bit 4:2:2, 6 pixels in four little-endian words, 48 pixels per 128 bytes
    R210, // big-endian words 00RRRRRRRRRRGGGGGGGGGGBBBBBBBBBB
    A2R10G10B10, // little-endian words AARRRRRRRRRRGGGGGGGGGGBBBBBBBBBB
    A2B10G10R10, // little-endian words AABBBBBBBBBBGGGGGGGGGGRRRRRRRRRR
    Br16, // 16-bit little-endian R, G, B
    Rb16, // 16-bit little-endian B, G, R
    Ab16, // 16-bit little-endian R, G, B, A
    Ar16, // 16-bit little-endian B, G, R, A
    Y800, // 8-bit luma
    Mjpg, // one baseline JPEG image
    Dvsd, // a dummy payload of the size of a DV frame
};

// Row order of the RGB layouts (Rgb24 to Rgb8); every other layout is always top-down.
enum class RowOrder { TopDown, BottomUp };

// Whether the layout halves the chroma horizontally, so that the width must be even; I420,
// Yv12 and Nv12 halve it vertically too, so that their height must be even.
bool HalvesChromaWidth(RawLayout layout);
bool HalvesChromaHeight(RawLayout layout);

// Whether the width and height can be encoded in the layout (positive, even where the chroma
// is halved).
bool LayoutAcceptsSize(RawLayout layout, int width, int height);

// Bits per pixel as a capture format states it (12 for the 4:2:0 layouts, 24 for MJPG, ...).
int LayoutBitsPerPixel(RawLayout layout);

// The bytes of one frame (for Mjpg the most one frame can take); 0 when the size is refused.
size_t LayoutFrameBytes(RawLayout layout, int width, int height);

// The frame; empty when the picture is inconsistent or its size is refused.
std::vector<uint8_t> EncodePicture(
    RawLayout layout, const RgbPicture& picture, RowOrder order = RowOrder::BottomUp);

// Encodes rows [first, end) of the picture into `frame`, a frame of a raw layout (not Mjpg) of the
// picture's size, leaving its other rows as they are; the 4:2:0 layouts widen the rows to even
// bounds. Bands encode exactly as the whole picture does.
void EncodeRows(
    RawLayout layout, const RgbPicture& picture, RowOrder order, int first, int end, uint8_t* frame);

// The 3-3-2 palette of Rgb8 as 256 RGBQUADs (B, G, R, 0), each level spread over 0..255.
std::array<uint8_t, 256 * 4> Rgb8Palette();

// The size of a DV frame of 525-line video, the payload of Dvsd.
inline constexpr size_t DvFrameBytes = 120000;
