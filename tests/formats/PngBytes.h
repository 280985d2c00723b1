#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// PNG datastreams built chunk by chunk for the reader tests: stored deflate blocks, CRCs computed
// here.

namespace png_bytes {

using Bytes = std::vector<uint8_t>;

inline const Bytes PngSignature = {137, 80, 78, 71, 13, 10, 26, 10};
inline const Bytes MngSignature = {138, 77, 78, 71, 13, 10, 26, 10};
inline constexpr uint8_t Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6;

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes BigEndian32(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

inline uint32_t Crc32(const Bytes& bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

inline Bytes Chunk(const std::string& type, const Bytes& data)
{
    const Bytes typed = Concat({Bytes(type.begin(), type.end()), data});
    return Concat({BigEndian32(static_cast<uint32_t>(data.size())), typed, BigEndian32(Crc32(typed))});
}

// A zlib stream of stored blocks.
inline Bytes Stored(const Bytes& raw)
{
    constexpr size_t LongestBlock = 65535;
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Bytes stream = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t length = std::min(raw.size() - at, LongestBlock);
        const auto inverse = static_cast<uint16_t>(~length);
        stream = Concat({stream,
            {static_cast<uint8_t>(at + length == raw.size()), static_cast<uint8_t>(length),
                static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(inverse),
                static_cast<uint8_t>(inverse >> 8)},
            Bytes(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + length))});
        at += length;
    } while (at < raw.size());
    return Concat({stream, BigEndian32(b << 16 | a)});
}

inline Bytes SquareHeader(uint32_t side, uint8_t depth, uint8_t colourType, uint8_t interlace = 0)
{
    return Chunk(
        "IHDR", Concat({BigEndian32(side), BigEndian32(side), {depth, colourType, 0, 0, interlace}}));
}

// Image data holding `rows` rows of `rowBytes` file bytes each (filter byte 0, then bytes of
// 0xFF), with `trailing` zero bytes after the zlib stream in the chunk.
inline Bytes ImageData(uint64_t rows, uint64_t rowBytes, size_t trailing = 0)
{
    Bytes raw;
    for (uint64_t y = 0; y < rows; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rowBytes, 0xFF);
    }
    return Chunk("IDAT", Concat({Stored(raw), Bytes(trailing)}));
}

// A datastream (no signature) of a side x side 1-bit grey picture whose grey 0 is transparent,
// read as 8-bit RGBA, with image data for its first row only.
inline Bytes OneRowOfTransparentGrey(uint32_t side)
{
    return Concat({SquareHeader(side, 1, Grey), Chunk("tRNS", {0, 0}), ImageData(1, (side + 7) / 8),
        Chunk("IEND", {})});
}

} // namespace png_bytes
