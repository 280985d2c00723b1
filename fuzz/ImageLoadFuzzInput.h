#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "formats/ImageFormatList.h"

// The shape of an input of the image-load fuzz target, shared by the target and the corpus replay
// test: an optional first line holding the file name's extension ("pgm\n"), then the file's bytes.
// The extension is the fuzzed part of the name: letters and digits only, at most
// MaxFuzzExtensionLength of them; without a line feed in reach the file has no extension.
//
// Inputs come in families, one folder fuzz/corpus/<family>/ each. A family's extensions are the
// first lines of its seeds (the files named seed-*); an input of the family is always read under
// one of them, so fuzzing one family never drifts into the readers of another.

inline constexpr size_t MaxFuzzExtensionLength = 8;
inline constexpr std::string_view FuzzFileStem = "fuzz-input";
inline constexpr std::string_view FuzzSeedPrefix = "seed-";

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
    return std::string(FuzzFileStem) + (extension.empty() ? "" : "." + extension);
}

// The extension the input's first line names (empty when none), and where the file's bytes start.
inline std::string FuzzExtension(const uint8_t* data, size_t size, size_t& bodyStart)
{
    return GetFileExtension(FuzzFileName(data, size, bodyStart).c_str());
}

// The extensions of the family whose corpus folder this is, sorted, each once.
inline std::vector<std::string> FuzzFamilyExtensions(const std::filesystem::path& familyFolder)
{
    std::vector<std::string> extensions;
    for (const auto& item : std::filesystem::directory_iterator(familyFolder)) {
        if (!item.is_regular_file() || !item.path().filename().string().starts_with(FuzzSeedPrefix))
            continue;
        std::array<char, MaxFuzzExtensionLength + 1> firstLine {};
        std::ifstream seed(item.path(), std::ios::binary);
        seed.read(firstLine.data(), firstLine.size());
        size_t bodyStart = 0;
        const std::string extension = FuzzExtension(reinterpret_cast<const uint8_t*>(firstLine.data()),
            static_cast<size_t>(seed.gcount()), bodyStart);
        if (!extension.empty())
            extensions.push_back(extension);
    }
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    return extensions;
}

// The file name an input of a family is read under: its first line's extension when that is one
// of the family's, otherwise the family's first extension. `familyExtensions` is not empty.
inline std::string FuzzFamilyFileName(
    const uint8_t* data, size_t size, size_t& bodyStart, std::span<const std::string> familyExtensions)
{
    const std::string extension = FuzzExtension(data, size, bodyStart);
    const bool inFamily
        = std::find(familyExtensions.begin(), familyExtensions.end(), extension) != familyExtensions.end();
    return std::string(FuzzFileStem) + "." + (inFamily ? extension : familyExtensions.front());
}

// The signatures of the chunked datastreams whose chunks end in a CRC-32 of their type and data.
inline constexpr size_t ChunkSignatureSize = 8;
inline constexpr std::array<std::array<uint8_t, ChunkSignatureSize>, 3> CheckedChunkSignatures = {{
    {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
    {0x8a, 'M', 'N', 'G', '\r', '\n', 0x1a, '\n'},
    {0x8b, 'J', 'N', 'G', '\r', '\n', 0x1a, '\n'},
}};

// Rewrites the CRC of every chunk of a PNG, MNG or JNG datastream to match the chunk, so that
// mutated chunks reach the reader instead of all failing their checksum. The walk stops at the
// first chunk that does not fit in the bytes; other files are left as they are.
inline void FixChunkChecksums(std::span<uint8_t> bytes)
{
    constexpr size_t LengthSize = 4;
    constexpr size_t TypeSize = 4;
    constexpr size_t CrcSize = 4;
    const bool chunked = bytes.size() >= ChunkSignatureSize
        && std::any_of(
            CheckedChunkSignatures.begin(), CheckedChunkSignatures.end(), [bytes](const auto& signature) {
                return std::equal(signature.begin(), signature.end(), bytes.begin());
            });
    if (!chunked)
        return;
    for (size_t start = ChunkSignatureSize; bytes.size() - start >= LengthSize + TypeSize + CrcSize;) {
        const uint64_t length = uint64_t {bytes[start]} << 24 | uint64_t {bytes[start + 1]} << 16
            | uint64_t {bytes[start + 2]} << 8 | bytes[start + 3];
        if (length > bytes.size() - start - LengthSize - TypeSize - CrcSize)
            return;
        const size_t checked = TypeSize + static_cast<size_t>(length);
        const uLong crc = crc32(0, bytes.data() + start + LengthSize, static_cast<uInt>(checked));
        uint8_t* stored = bytes.data() + start + LengthSize + checked;
        for (size_t i = 0; i < CrcSize; ++i)
            stored[i] = static_cast<uint8_t>(crc >> (8 * (CrcSize - 1 - i)));
        start += LengthSize + checked + CrcSize;
    }
}

// The file's bytes of an input of a family, with the chunk checksums of PNG-like datastreams made
// right, and the family's file name it is read under.
inline std::vector<uint8_t> FuzzFileBody(
    const uint8_t* data, size_t size, std::span<const std::string> familyExtensions, std::string& name)
{
    size_t bodyStart = 0;
    name = FuzzFamilyFileName(data, size, bodyStart, familyExtensions);
    std::vector<uint8_t> body(data + bodyStart, data + size);
    FixChunkChecksums(body);
    return body;
}

// Loads an input of a family as the family's fuzz target does by default: its file body under the
// family's file name, with the fuzz targets' lower limits.
inline ImageFrame LoadFuzzInput(
    const uint8_t* data, size_t size, std::span<const std::string> familyExtensions)
{
    std::string name;
    const std::vector<uint8_t> body = FuzzFileBody(data, size, familyExtensions, name);
    return LoadImageMemory(body, name.c_str(), FuzzLoadLimits);
}
