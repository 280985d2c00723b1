#pragma once

#include <cstdint>
#include <span>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"

// Reads `bytes` with the entry's reader, as the registry's memory walk hands them to it.
inline ImageFrame ReadFromMemory(const ImageFormatEntry& format, std::span<const uint8_t> bytes)
{
    ByteSource in(bytes);
    return ReadWith(format, in);
}
