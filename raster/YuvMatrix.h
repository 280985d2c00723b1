#pragma once

#include <algorithm>
#include <cstdint>

// How Y'CbCr samples become R, G, B. Cameras send BT.601 with luma in 16-235 and chroma in
// 16-240 unless they say otherwise; JPEG pictures use the full 0-255 range.
enum class YuvMatrix : uint8_t { Bt601Limited, Bt601Full, Bt709Limited };

// A matrix in the fixed point every YUV line routine computes with, so that the plain and the
// vector routines (and libyuv's routines of the same matrix) give identical bytes:
//   y1 = (Y16 * LumaScale >> 16) + LumaBias, Y16 the luma widened to 16 bits (Y * 0x101),
//   u = U - 128, v = V - 128,
//   R = (y1 + RedV v) >> 6, G = (y1 - GreenU u - GreenV v) >> 6, B = (y1 + BlueU u) >> 6,
// clamped to 0-255. Coefficients are the matrix's times 64, the blue one capped at 128 (2.0).
struct YuvCoefficients {
    int16_t LumaScale;
    int16_t LumaBias;
    uint8_t BlueU;
    uint8_t GreenU;
    uint8_t GreenV;
    uint8_t RedV;
};

inline constexpr unsigned YuvFractionBits = 6;

constexpr YuvCoefficients CoefficientsOf(YuvMatrix matrix)
{
    switch (matrix) {
    case YuvMatrix::Bt601Full:
        return {16320, 32, 113, 22, 46, 90};
    case YuvMatrix::Bt709Limited:
        return {18997, -1160, 128, 14, 34, 115};
    case YuvMatrix::Bt601Limited:
        break;
    }
    return {18997, -1160, 128, 25, 52, 102};
}

struct RgbBytes {
    uint8_t r, g, b;
};

// One pixel from a 16-bit luma and 8-bit chroma.
constexpr RgbBytes YuvToRgb(uint32_t luma16, int u8, int v8, const YuvCoefficients& c)
{
    const int32_t y1 = static_cast<int32_t>((luma16 * static_cast<uint32_t>(c.LumaScale)) >> 16) + c.LumaBias;
    const int32_t u = u8 - 128;
    const int32_t v = v8 - 128;
    auto clamp = [](int32_t sum) { return static_cast<uint8_t>(std::clamp(sum >> YuvFractionBits, 0, 255)); };
    return {clamp(y1 + c.RedV * v), clamp(y1 - c.GreenU * u - c.GreenV * v), clamp(y1 + c.BlueU * u)};
}

// An 8-bit luma widened to 16 bits.
constexpr uint32_t Luma16(uint8_t y)
{
    return y * 0x101U;
}
