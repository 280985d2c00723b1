#pragma once

#include <cstdint>

#include "raster/CpuFeatures.h"
#include "raster/YuvMatrix.h"

// Whole-line camera conversions in a plain, an SSSE3, an AVX2 and an AVX-512 variant giving identical bytes:
// packed 4:2:2 YUV and v210 to 3-byte R, G, B (the plain variants are YUY2ToRGB24, UYVYToRGB24,
// YVYUToRGB24 and V210ToRGB24 of raster/PixelLine.h), and 3-byte pixels to the average of their
// three bytes (RGB24ToGreyAvg8). The vector variants convert whole blocks and leave the rest to the plain
// routine, so every count gives the plain result. Safe from any thread.

enum class PackedYuvOrder { Yuyv, Uyvy, Yvyu };
// Avx512 needs AVX-512 F, BW and VBMI; where a routine has no AVX-512 blocks it runs the AVX2 ones.
enum class LineVariant { Plain, Ssse3, Avx2, Avx512 };

using PackedYuvLine = void (*)(void* destination, const void* source, uint32_t count, YuvMatrix matrix);
using ByteLine = void (*)(void* destination, const void* source, uint32_t count);

// A routine's variant, whatever the processor (a test runs the ones the processor has).
PackedYuvLine PackedYuvToRgb24Variant(PackedYuvOrder order, LineVariant variant);
PackedYuvLine V210ToRgb24Variant(LineVariant variant);
ByteLine Rgb24ToGreyAvg8Variant(LineVariant variant);

// The fastest variant a processor with these features runs.
LineVariant BestLineVariant(CpuFeatures features);
// The fastest variant of this processor (detected once).
LineVariant ProcessorLineVariant();
