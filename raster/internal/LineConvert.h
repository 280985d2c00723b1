#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "raster/PixelLineOps.h"

class Raster1DAbstract;

// Pieces shared by the grey and colour line conversions.

// A whole-run conversion (destination, source, sample count).
using LineRoutine = void (*)(void* destination, const void* source, uint32_t count);

// The routine a line uses for another line of depth `bits`.
struct LineRoute {
    int32_t bits;
    LineRoutine convert;
};

// The routine of LineRoute list `routes` for depth `bits`, or null.
template <class Routes> constexpr LineRoutine FindRoute(const Routes& routes, int32_t bits)
{
    for (const LineRoute& route : routes)
        if (route.bits == bits)
            return route.convert;
    return nullptr;
}

// Calls the current routine of a PixelLineOps entry, so the processor's variant is used.
template <size_t Entry> void ViaPixelLineOps(void* destination, const void* source, uint32_t count)
{
    PixelLineOps[Entry](destination, source, count);
}

// Copies `count` samples of `Bytes` bytes.
template <size_t Bytes> void CopySamples(void* destination, const void* source, uint32_t count)
{
    std::memcpy(destination, source, static_cast<size_t>(count) * Bytes);
}

// Samples of fewer than 8 bits, packed from the top bit of each byte.
template <uint32_t Bits> struct PackedSample {
    static constexpr uint32_t PerByte = CHAR_BIT / Bits;
    static constexpr uint32_t Mask = (1U << Bits) - 1;
    static uint32_t Shift(uint32_t x) { return CHAR_BIT - Bits * (x % PerByte + 1); }
    static uint32_t Get(const uint8_t* row, uint32_t x) { return (row[x / PerByte] >> Shift(x)) & Mask; }
    static void Put(uint8_t* row, uint32_t x, uint32_t value)
    {
        uint8_t& byte = row[x / PerByte];
        byte = static_cast<uint8_t>((byte & ~(Mask << Shift(x))) | (value & Mask) << Shift(x));
    }
};

// Moves an integer value of `from` bits to `to` bits (both 1..32): widening repeats the source
// bits (the largest value becomes the largest), narrowing keeps the top bits. Either width 0
// (not an integer scale) leaves the value as it is.
uint32_t MoveBits(uint32_t value, uint32_t from, uint32_t to);

// Bits per channel of a line for conversions: 0 for floats and palette indexes (moved unscaled),
// 8 for 5-6-5 pixels, bits / channels otherwise, at most 32 (the integer view of wider
// samples is their top 32 bits).
uint32_t ChannelWidth(const Raster1DAbstract& line);

// 2-bit samples, four to a byte, the first in bits 7-6.
void Expand1To2(void* destination, const void* source, uint32_t count); // 0 or 3
void Pack2To1(void* destination, const void* source, uint32_t count); // the top bit
void Widen2To8(void* destination, const void* source, uint32_t count); // v * 0x55
void Widen2To16(void* destination, const void* source, uint32_t count); // v * 0x5555
void Widen2To24(void* destination, const void* source, uint32_t count); // v * 0x555555
void Widen2To32(void* destination, const void* source, uint32_t count); // v * 0x55555555
