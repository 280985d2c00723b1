#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Unaligned little-endian access to samples in a byte run, for the pixel-line routines.

template <typename T> inline T LoadSample(const uint8_t* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <typename T> inline void StoreSample(uint8_t* bytes, T value)
{
    std::memcpy(bytes, &value, sizeof(T));
}

inline uint32_t Load24(const uint8_t* bytes)
{
    return bytes[0] | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16;
}

inline void Store24(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
}

// Sample `index` of a run of 4-bit samples, the first in the high nibble.
inline uint32_t LoadNibble(const uint8_t* bytes, size_t index)
{
    constexpr uint32_t HighNibbleShift = 4;
    return (index & 1U) ? bytes[index >> 1] & 0x0FU : bytes[index >> 1] >> HighNibbleShift;
}

// The byte pair in which 8-bit, 16-bit... samples land when narrowed to 4 bits: `high` and
// `low` are the top nibbles already shifted down.
inline uint8_t NibblePair(uint32_t high, uint32_t low)
{
    return static_cast<uint8_t>(high << 4 | low);
}

inline const uint8_t* Bytes(const void* p)
{
    return static_cast<const uint8_t*>(p);
}
inline uint8_t* Bytes(void* p)
{
    return static_cast<uint8_t*>(p);
}
