/*
 * Bit-width helpers for line conversions. MoveBits rescales one integer between widths,
 * ChannelWidth gives the per-channel width a line converts at, and the 2-bit routines convert
 * whole runs through PackedSample, which puts the first sample in the top bits of a byte.
 */
#include "raster/internal/LineConvert.h"

#include <climits>
#include <cstring>

#include "raster/Raster1D.h"

namespace {

constexpr uint32_t IntegerViewBits = 32;
constexpr int32_t PackedColourBits = 16; // 5-6-5 pixels: 8 bits per channel in conversions
constexpr uint32_t PackedColourChannelBits = 8;

using Bits1 = PackedSample<1>;
using Bits2 = PackedSample<2>;

// Stores `bytes` low bytes of `value`, lowest first.
void StoreBytes(uint8_t* out, uint64_t value, size_t bytes)
{
    for (size_t b = 0; b < bytes; ++b)
        out[b] = static_cast<uint8_t>(value >> (CHAR_BIT * b));
}

// Multiplier repeats the 2-bit value in every bit pair, so 3 becomes all ones and 1 becomes 0x55
// per byte; StoreBytes writes the lowest byte first.
template <size_t Bytes, uint64_t Multiplier>
void Widen2(void* destination, const void* source, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t x = 0; x < count; ++x)
        StoreBytes(out + static_cast<size_t>(x) * Bytes, Bits2::Get(in, x) * Multiplier, Bytes);
}

} // namespace

uint32_t MoveBits(uint32_t value, uint32_t from, uint32_t to)
{
    if (from == 0 || to == 0 || from == to)
        return value;
    if (from > to)
        return value >> (from - to);
    // Place copies of the source pattern from the top down; the last one may be cut.
    uint64_t result = 0;
    // For example, 5 (101) moved from 3 to 8 bits places copies at shifts 5, 2 and -1, giving
    // 10100000 | 10100 | 10 = 182; the loop stops once a copy would lie wholly below bit 0.
    for (int32_t shift = static_cast<int32_t>(to - from); shift > -static_cast<int32_t>(from);
         shift -= static_cast<int32_t>(from))
        result |= shift >= 0 ? uint64_t {value} << shift : uint64_t {value} >> -shift;
    // A 64-bit shift keeps the mask defined when to is 32.
    const uint64_t mask = (uint64_t {1} << to) - 1;
    return static_cast<uint32_t>(result & mask);
}

uint32_t ChannelWidth(const Raster1DAbstract& line)
{
    const int32_t bits = line.GetBitsPerPixel();
    const uint32_t channels = line.GetChannels();
    // A 48-bit three-channel line gives 16, and a 64-bit one-channel line is capped at 32.
    if (bits <= 0 || channels == 0)
        return 0;
    if (channels > 1 && bits == PackedColourBits)
        return PackedColourChannelBits;
    const uint32_t width = static_cast<uint32_t>(bits) / channels;
    return width < IntegerViewBits ? width : IntegerViewBits;
}

void Expand1To2(void* destination, const void* source, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    // Put keeps a byte's other samples, so the output is cleared first; a count of 5 clears 2
    // bytes, and the unused positions of the last byte stay zero.
    std::memset(out, 0, (size_t {count} + Bits2::PerByte - 1) / Bits2::PerByte);
    for (uint32_t x = 0; x < count; ++x)
        Bits2::Put(out, x, Bits1::Get(in, x) ? Bits2::Mask : 0);
}

void Pack2To1(void* destination, const void* source, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    std::memset(out, 0, (size_t {count} + Bits1::PerByte - 1) / Bits1::PerByte);
    // Dropping the low bit maps 2 and 3 to 1, and 0 and 1 to 0.
    for (uint32_t x = 0; x < count; ++x)
        Bits1::Put(out, x, Bits2::Get(in, x) >> 1);
}

void Widen2To8(void* destination, const void* source, uint32_t count)
{
    Widen2<1, 0x55>(destination, source, count);
}

void Widen2To16(void* destination, const void* source, uint32_t count)
{
    Widen2<2, 0x5555>(destination, source, count);
}

void Widen2To24(void* destination, const void* source, uint32_t count)
{
    Widen2<3, 0x555555>(destination, source, count);
}

void Widen2To32(void* destination, const void* source, uint32_t count)
{
    Widen2<4, 0x55555555>(destination, source, count);
}
