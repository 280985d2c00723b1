#include "raster/internal/LineConvert.h"

#include "raster/Raster1D.h"

namespace {

constexpr uint32_t IntegerViewBits = 32;
constexpr uint32_t TwoBitMask = 0x3;
constexpr uint32_t TwoBitPerByte = 4;
constexpr uint32_t BitsPerByte = 8;
constexpr int32_t PackedColourBits = 16; // 5-6-5 pixels: 8 bits per channel in conversions
constexpr uint32_t PackedColourChannelBits = 8;

uint32_t Get2(const uint8_t* line, uint32_t x)
{
    const uint32_t shift = 6 - 2 * (x % TwoBitPerByte);
    return (line[x / TwoBitPerByte] >> shift) & TwoBitMask;
}

// Stores `bytes` low bytes of `value`, lowest first.
void StoreBytes(uint8_t* out, uint64_t value, size_t bytes)
{
    for (size_t b = 0; b < bytes; ++b)
        out[b] = static_cast<uint8_t>(value >> (BitsPerByte * b));
}

template <size_t Bytes, uint64_t Multiplier>
void Widen2(void* destination, const void* source, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t x = 0; x < count; ++x)
        StoreBytes(out + static_cast<size_t>(x) * Bytes, Get2(in, x) * Multiplier, Bytes);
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
    for (int32_t shift = static_cast<int32_t>(to - from); shift > -static_cast<int32_t>(from);
         shift -= static_cast<int32_t>(from))
        result |= shift >= 0 ? uint64_t { value } << shift : uint64_t { value } >> -shift;
    const uint64_t mask = (uint64_t { 1 } << to) - 1;
    return static_cast<uint32_t>(result & mask);
}

uint32_t ChannelWidth(const Raster1DAbstract& line)
{
    const int32_t bits = line.GetBitsPerPixel();
    const uint32_t channels = line.GetChannels();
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
    for (uint32_t x = 0; x < count; x += TwoBitPerByte) {
        uint8_t byte = 0;
        for (uint32_t k = 0; k < TwoBitPerByte && x + k < count; ++k) {
            const uint32_t i = x + k;
            if ((in[i / BitsPerByte] >> (7 - i % BitsPerByte)) & 1)
                byte |= static_cast<uint8_t>(TwoBitMask << (6 - 2 * k));
        }
        out[x / TwoBitPerByte] = byte;
    }
}

void Pack2To1(void* destination, const void* source, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t x = 0; x < count; x += BitsPerByte) {
        uint8_t byte = 0;
        for (uint32_t k = 0; k < BitsPerByte && x + k < count; ++k)
            if (Get2(in, x + k) >> 1)
                byte |= static_cast<uint8_t>(0x80U >> k);
        out[x / BitsPerByte] = byte;
    }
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
