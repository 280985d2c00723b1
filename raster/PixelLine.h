#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/YuvMatrix.h"

// Routines over one run of samples in memory (a pixel line). Counts are samples (pixels)
// unless a routine says bytes; a count of 0 does nothing; nothing outside the given runs is
// read or written; no routine allocates or keeps state, so all are safe from any thread.
// Layouts are little-endian: 1-bit samples eight to a byte, the first in the most significant
// bit; 4-bit samples two to a byte, the first in the high nibble; 24-bit samples lowest byte
// first. Widening repeats the source bits, narrowing keeps the top bits.

// Width conversions (destination, source, count) besides those of PixelLineOps.
void Widen4To24(void* destination, const void* source, uint32_t count);
void Grey8ToRGB24(void* destination, const void* source, uint32_t count); // v in all 3 bytes
void Widen16To24(void* destination, const void* source, uint32_t count);
void Widen24To32(void* destination, const void* source, uint32_t count);
void Widen24To64(void* destination, const void* source, uint32_t count);
void Narrow24To4(void* destination, const void* source, uint32_t count);
void Narrow24To8(void* destination, const void* source, uint32_t count);
void Narrow24To16(void* destination, const void* source, uint32_t count);
void Narrow32To4(void* destination, const void* source, uint32_t count);
void Narrow32To8(void* destination, const void* source, uint32_t count);
void Narrow32To24(void* destination, const void* source, uint32_t count);
void Narrow64To16(void* destination, const void* source, uint32_t count);
void Narrow64To24(void* destination, const void* source, uint32_t count);
void Narrow64To32(void* destination, const void* source, uint32_t count);

// 1-bit samples to all zeros or all ones of the target width.
void Expand1To4(void* destination, const void* source, uint32_t count);
void Expand1To8(void* destination, const void* source, uint32_t count);
void Expand1To16(void* destination, const void* source, uint32_t count);
void Expand1To24(void* destination, const void* source, uint32_t count);
void Expand1To32(void* destination, const void* source, uint32_t count);
void Expand1To64(void* destination, const void* source, uint32_t count);

// The top bit of each sample into a packed 1-bit run; a partial last byte is zero below the
// run. A null pointer does nothing.
void Pack4To1(void* destination, const void* source, uint32_t count);
void Pack8To1(void* destination, const void* source, uint32_t count);
void Pack16To1(void* destination, const void* source, uint32_t count);
void Pack24To1(void* destination, const void* source, uint32_t count);
void Pack32To1(void* destination, const void* source, uint32_t count);

// Colour order and byte order.
void SwapRB24(void* line, uint32_t count); // bytes 0 and 2 of each 3-byte pixel
void SwapRB32(void* line, uint32_t count); // bytes 0 and 2 of each 4-byte pixel; alpha kept
void SwapRB64(void* line, uint32_t count); // 16-bit channels 0 and 2 of each 8-byte pixel
void CopySwapRB24(void* destination, const void* source, uint32_t count);
void CopySwapRB32To24(void* destination, const void* source, uint32_t count); // bytes 2, 1, 0
void Swap16(void* line, uint32_t count);
void Swap32(void* line, uint32_t count);
void Swap64(void* line, uint32_t count);
// Reverses the byte order of each of `count` samples of `sampleBytes` bytes (2, 3, 4 or 8; other
// sizes change nothing).
void SwapSampleBytes(void* samples, size_t count, uint32_t sampleBytes);
void InvertBytes(void* line, uint32_t byteCount);

// Grey from colour pixels of bytes b0, b1, b2.
// (4731 b0 + 46871 b1 + 13932 b2) >> 16 in all three bytes of each destination pixel.
void BGR24ToGrey24(void* destination, const void* source, uint32_t count);
void BGR32ToGrey24(void* destination, const void* source, uint32_t count);
// (b0 + b1 + b2) / 3.
void RGB24ToGreyAvg8(void* destination, const void* source, uint32_t count);
void RGB32ToGreyAvg8(void* destination, const void* source, uint32_t count);
void RGB24ToGreyAvg24(void* destination, const void* source, uint32_t count);

// YUV to 3-byte pixels R, G, B (raster/YuvMatrix.h; BT.601 limited range unless a matrix is
// given). Pairs of pixels share U and V; the packed and planar routines leave the last pixel of
// an odd count unwritten.
void YUY2ToRGB24(void* destination, const void* source, uint32_t count,
    YuvMatrix matrix = YuvMatrix::Bt601Limited); // Y0 U Y1 V
void UYVYToRGB24(void* destination, const void* source, uint32_t count,
    YuvMatrix matrix = YuvMatrix::Bt601Limited); // U Y0 V Y1
void YVYUToRGB24(void* destination, const void* source, uint32_t count,
    YuvMatrix matrix = YuvMatrix::Bt601Limited); // Y0 V Y1 U
void PlanarYUVToRGB24(void* destination, const void* yLine, const void* uLine, const void* vLine,
    uint32_t count, YuvMatrix matrix = YuvMatrix::Bt601Limited);
// Chroma line: U, V per two pixels. A count below 2 does nothing.
void YUV422ToRGB24(uint32_t count, void* destination, const void* yLine, const void* chromaLine,
    YuvMatrix matrix = YuvMatrix::Bt601Limited);
// 4 bytes per pixel (ignored, Y, U, V) to 3-byte pixels B, G, R.
void YUV444ToBGR24(
    void* destination, const void* source, uint32_t count, YuvMatrix matrix = YuvMatrix::Bt601Limited);
// v210: four little-endian 32-bit words per six pixels. Converts exactly count pixels and
// reads only the words they need.
void V210ToRGB24(
    void* destination, const void* source, uint32_t count, YuvMatrix matrix = YuvMatrix::Bt601Limited);
void V210ToGrey24(void* destination, const void* source, uint32_t count); // Y >> 2, 3 bytes
void V210ToGrey8(void* destination, const void* source, uint32_t count); // Y >> 2, 1 byte

// Reverse the order of the samples of a line in place. A count below 2 does nothing.
// Mirror1 and Mirror2 clear the bits past the run in the last byte; Mirror4 keeps them.
void Mirror1(void* line, uint32_t count);
void Mirror2(void* line, uint32_t count);
void Mirror4(void* line, uint32_t count);
void Mirror8(void* line, uint32_t count);
void Mirror16(void* line, uint32_t count);
void Mirror24(void* line, uint32_t count);
void ReverseDwords(void* line, uint32_t count); // 32-bit samples, not pointers
void Mirror64(void* line, uint32_t count);

// Strided access. The stride is the low byte of its argument. Nothing happens when a pointer
// is null or the count is 0.
void ScatterBytes(const void* packedSource, void* destination, uint32_t count, uint32_t stride);
void ScatterWords(const void* packedSource, void* destination, uint32_t count, uint32_t stride);
void GatherBytes(void* packedDestination, const void* source, uint32_t count, uint32_t stride);
void GatherWords(void* packedDestination, const void* source, uint32_t count, uint32_t stride);
// bitAndStride = bit | stride << 8. Bit `bit` of every stride-th source byte into a packed
// 1-bit run (a partial last byte is zero below the run); a bit number above 7 reads zeros.
void GatherBits(void* bitDestination, const void* source, uint32_t count, uint32_t bitAndStride);
// Sets or clears bit `bit` of every stride-th destination byte from a packed 1-bit run,
// keeping the other bits; a bit number above 7 changes nothing.
void ScatterBits(const void* bitSource, void* destination, uint32_t count, uint32_t bitAndStride);

// Line arithmetic on unsigned 32-bit samples, modulo 2^32. Nothing happens when a pointer is
// null or the count is 0.
// 0x80000000 + (a >> 1) - (b >> 1).
void HalfDifference32(void* destination, const void* a, const void* b, uint32_t count);
// (s[i+1] >> 1) - (s[i-1] >> 1) + 0x80000000 with the edge samples repeated; the destination
// may be the source.
void GradientLine32(uint32_t count, void* destination, const void* source);
// `passes` times a 1-2-1 smoothing in place; a count below 2 does nothing.
void SmoothLine121(uint16_t passes, void* line, uint32_t count);
// (a >> 2) + (centre >> 1) + (b >> 2).
void SmoothLines121(uint32_t count, const void* a, void* destination, const void* centre, const void* b);
// Destination = the larger (smaller) of itself and the source, as bytes or unsigned 16-bit.
void MaxBytes(const void* source, uint32_t count, void* destination);
void MinBytes(const void* source, uint32_t count, void* destination);
void MaxWords(const void* source, uint32_t count, void* destination);
void MinWords(const void* source, uint32_t count, void* destination);
