#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/ImageFormatList.h"

// The shape of an input of the image-load fuzz target, shared by the target and the corpus replay
// test: an optional first line holding the file name's extension ("pgm\n"), then the file's bytes.
// The extension is the fuzzed part of the name: letters and digits only, at most
// MaxFuzzExtensionLength of them; without a line feed in reach the file has no extension.

inline constexpr size_t MaxFuzzExtensionLength = 8;

// The file name the input's bytes are read under, and where those bytes start.
inline std::string FuzzFileName(const uint8_t* data, size_t size, size_t& bodyStart)
{
    bodyStart = 0;
    std::string extension;
    for (size_t i = 0; i < size && i <= MaxFuzzExtensionLength; ++i) {
        if (data[i] == '\n') {
            bodyStart = i + 1;
            break;
        }
        const char c = static_cast<char>(data[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            extension += c;
    }
    if (bodyStart == 0)
        extension.clear();
    return "fuzz-input" + (extension.empty() ? "" : "." + extension);
}

// Loads the input's file bytes from memory through the registry's walk, under its file name.
inline ImageFrame LoadFuzzInput(const uint8_t* data, size_t size)
{
    size_t bodyStart = 0;
    const std::string name = FuzzFileName(data, size, bodyStart);
    return LoadImageMemory(std::span<const uint8_t>(data, size).subspan(bodyStart), name.c_str());
}
