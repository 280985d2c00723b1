#pragma once

#include <cstdint>
#include <vector>

// Appends `more` to `bytes`. Defined out of line: GCC 12 at -O3 takes an inlined insert behind a
// vector of known size for a write out of bounds.
void AppendBytes(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more);

// Append a 16-bit and a 32-bit value, least significant byte first.
inline void Put16(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

inline void Put32(std::vector<uint8_t>& bytes, uint32_t value)
{
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}
