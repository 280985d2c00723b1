#pragma once

// The program's own bitmaps, cursor and icon, embedded at build time. Safe from any thread.

#include <cstdint>
#include <span>
#include <string_view>

// The bytes of the resource with this file name, compared without regard to case; empty when
// there is none. The bytes live as long as the program.
std::span<const uint8_t> FindProgramResource(std::string_view name);
