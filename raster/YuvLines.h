#pragma once

#include <cstdint>

#include "cpu/CpuDispatch.h"
#include "raster/YuvMatrix.h"

// Whole-line camera conversions in variants for several levels (cpu/CpuFeatures.h) giving
// identical bytes: packed 4:2:2 YUV and v210 to 3-byte R, G, B (the plain variants are YUY2ToRGB24,
// UYVYToRGB24, YVYUToRGB24 and V210ToRGB24 of raster/PixelLine.h), and 3-byte pixels to the average
// of their three bytes (RGB24ToGreyAvg8), and 16-bit RGB to R, G, B. The vector variants convert whole blocks
// and leave the rest to the plain routine, so every count gives the plain result. Safe from any thread.

enum class PackedYuvOrder { Yuyv, Uyvy, Yvyu };

using PackedYuvLine = void (*)(void* destination, const void* source, uint32_t count, YuvMatrix matrix);
using ByteLine = void (*)(void* destination, const void* source, uint32_t count);

// The variant a processor of this level runs: the routine's variant of the highest level not above
// it (packed and grey: plain, SSSE3, AVX2; v210: those and AVX-512 VBMI). Whatever the processor: a
// test runs the ones the processor has. YuvLines holds those of this processor's level.
PackedYuvLine PackedYuvToRgb24Variant(PackedYuvOrder order, CpuLevel level);
PackedYuvLine V210ToRgb24Variant(CpuLevel level);
// 16-bit little-endian RGB, five bits of red and blue and six (5-6-5) or five (x-5-5-5) of green, to
// R, G, B bytes, each channel widened by repeating its top bits (plain, SSSE3, AVX2, AVX-512 VBMI).
ByteLine Rgb565ToRgb24Variant(CpuLevel level);
ByteLine Rgb555ToRgb24Variant(CpuLevel level);
ByteLine Rgb24ToGreyAvg8Variant(CpuLevel level);

// The variants of one level.
struct YuvLineRoutines {
    PackedYuvLine packedToRgb24[3]; // by PackedYuvOrder
    PackedYuvLine v210ToRgb24;
    ByteLine rgb565ToRgb24;
    ByteLine rgb555ToRgb24;
    ByteLine rgb24ToGreyAvg8;
};
// Those this processor runs (cpu/CpuDispatch.h): YuvLines->v210ToRgb24(destination, source, count,
// matrix). Chosen while this library's statics are initialised, and again by RestrictCpuFeatures.
extern constinit CpuDispatch<YuvLineRoutines> YuvLines;
