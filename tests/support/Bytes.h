#pragma once

#include <cstdint>
#include <vector>

// Appends `more` to `bytes`. Defined out of line: GCC 12 at -O3 takes an inlined insert behind a
// vector of known size for a write out of bounds.
void AppendBytes(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more);
