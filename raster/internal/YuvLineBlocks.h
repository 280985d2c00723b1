#pragma once

#include <cstdint>

#include "raster/YuvLines.h"

// The vector blocks behind raster/YuvLines.h, each in a file compiled for its instruction set.
// Those files call nothing inline from elsewhere, so no code built for a newer processor can
// stand in for a shared inline function.

inline constexpr uint32_t YuvBlockSsse3 = 8; // pixels per packed 4:2:2 block
inline constexpr uint32_t YuvBlockAvx2 = 16;
inline constexpr uint32_t V210BlockPixels = 6; // pixels per v210 group, one group a lane
inline constexpr uint32_t V210BlockBytes = 16;
inline constexpr uint32_t GreyBlockSsse3 = 16; // pixels per average-grey block
inline constexpr uint32_t GreyBlockAvx2 = 32;
inline constexpr uint32_t Rgb16Lane = 8; // 16-bit RGB pixels a lane

void PackedYuvBlocksSsse3(
    PackedYuvOrder order, uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c);
void PackedYuvBlocksAvx2(
    PackedYuvOrder order, uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c);
// Whole v210 groups, one a lane.
void V210BlocksSsse3(uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c);
// Whole v210 lines: AVX2 48 pixels a block, eight a lane; AVX-512 VBMI 96 a block, 32 a register.
void V210LineAvx2(uint8_t* out, const uint8_t* in, uint32_t count, const YuvCoefficients& c);
void V210LineAvx512(uint8_t* out, const uint8_t* in, uint32_t count, const YuvCoefficients& c);
void GreyAvgBlocksSsse3(uint8_t* out, const uint8_t* in, uint32_t blocks);
void GreyAvgBlocksAvx2(uint8_t* out, const uint8_t* in, uint32_t blocks);
// 16-bit RGB pixels, 5-6-5 (GreenBits 6) or x-5-5-5 (5), 8 a lane.
void Rgb16BlocksSsse3(int greenBits, uint8_t* out, const uint8_t* in, uint32_t blocks);
void Rgb16BlocksAvx2(int greenBits, uint8_t* out, const uint8_t* in, uint32_t blocks);
void Rgb16BlocksAvx512(int greenBits, uint8_t* out, const uint8_t* in, uint32_t blocks);
