#pragma once

#include <cstdint>
#include <span>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"

// Reads `bytes` with one reader core, as the registry's memory walk hands them to it.
inline ImageFrame ReadFromMemory(ImageReadFunction read, std::span<const uint8_t> bytes)
{
    ByteSource in(bytes);
    return read(in);
}
