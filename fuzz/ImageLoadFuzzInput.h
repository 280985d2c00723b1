#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/ImageFormatList.h"

// The shape of an input of the image-load fuzz target, shared by the target and the corpus replay
// test: an optional first line holding the file name's extension ("pgm\n"), then the file's bytes.
// The extension is the fuzzed part of the name: letters and digits only, at most
// MaxFuzzExtensionLength of them; without a line feed in reach the file has no extension.

inline constexpr size_t MaxFuzzExtensionLength = 8;

// The file name the input's bytes are written to, inside `directory`.
inline std::string FuzzFileName(
    const uint8_t* data, size_t size, const std::string& directory, size_t& bodyStart)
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
    return directory + "/fuzz-input" + (extension.empty() ? "" : "." + extension);
}

// Writes the input's file and loads it through LoadImageFile; the file is removed afterwards.
// An empty frame when the file cannot be written.
inline ImageFrame LoadFuzzInput(const uint8_t* data, size_t size, const std::string& directory)
{
    size_t bodyStart = 0;
    const std::string path = FuzzFileName(data, size, directory, bodyStart);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return {};
    const size_t bodySize = size - bodyStart;
    const bool written = std::fwrite(data + bodyStart, 1, bodySize, file) == bodySize;
    if (std::fclose(file) != 0 || !written) {
        std::remove(path.c_str());
        return {};
    }
    ImageFrame frame = LoadImageFile(path.c_str());
    std::remove(path.c_str());
    return frame;
}
