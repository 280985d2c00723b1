#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/Bytes.h"

// Metafiles built byte by byte for the metafile tests: a header, bitmap records and their bitmaps.

namespace metafile_bytes {

// A 2 x 2 24-bit bitmap whose first byte (blue of the bottom-left pixel) is `first`.
inline std::vector<uint8_t> Dib24(uint8_t first)
{
    std::vector<uint8_t> bytes;
    Put32(bytes, 40);
    Put32(bytes, 2);
    Put32(bytes, 2);
    Put16(bytes, 1);
    Put16(bytes, 24);
    for (int i = 0; i < 6; ++i)
        Put32(bytes, 0);
    bytes.insert(bytes.end(), {first, 20, 30, 40, 50, 60, 0, 0, 70, 80, 90, 100, 110, 120, 0, 0});
    return bytes;
}

// A 3 x 1 one-bit bitmap of pixels 1, 0, 1 whose palette (red, green) stores `coloursUsed`
// entries (0: both); the rows follow the stored entries.
inline std::vector<uint8_t> Dib1(uint32_t coloursUsed = 0)
{
    std::vector<uint8_t> bytes;
    Put32(bytes, 40);
    Put32(bytes, 3);
    Put32(bytes, 1);
    Put16(bytes, 1);
    Put16(bytes, 1);
    for (int i = 0; i < 4; ++i)
        Put32(bytes, 0);
    Put32(bytes, coloursUsed);
    Put32(bytes, 0);
    const std::vector<uint8_t> palette = {0, 0, 255, 0, 0, 255, 0, 0};
    bytes.insert(bytes.end(), palette.begin(), palette.begin() + 4 * (coloursUsed == 0 ? 2 : coloursUsed));
    bytes.insert(bytes.end(), {0xA0, 0, 0, 0});
    return bytes;
}

struct Record {
    uint16_t function = 0;
    std::vector<int16_t> words; // after the raster operation, in file order
    std::vector<uint8_t> bitmap;
    int64_t sizeWords = -1; // -1: the true size
};

// Header and records; the header's file size and largest record agree with them.
inline std::vector<uint8_t> Metafile(const std::vector<Record>& records, uint16_t headerWords = 9)
{
    std::vector<uint8_t> body;
    uint32_t largest = 0;
    for (const Record& record : records) {
        std::vector<uint8_t> fields;
        Put16(fields, record.function);
        if (record.function != 0)
            Put32(fields, 0xCC0020);
        for (int16_t word : record.words)
            Put16(fields, static_cast<uint16_t>(word));
        fields.insert(fields.end(), record.bitmap.begin(), record.bitmap.end());
        if (fields.size() % 2)
            fields.push_back(0);
        const auto words
            = static_cast<uint32_t>(record.sizeWords >= 0 ? record.sizeWords : (fields.size() + 4) / 2);
        largest = std::max(largest, words);
        Put32(body, words);
        body.insert(body.end(), fields.begin(), fields.end());
    }
    std::vector<uint8_t> file;
    Put16(file, 1);
    Put16(file, headerWords);
    Put16(file, 0x300);
    Put32(file, static_cast<uint32_t>((18 + body.size()) / 2));
    Put16(file, 0);
    Put32(file, largest);
    Put16(file, 0);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

inline const Record EndOfFile {0, {}, {}};

// Stretch DIB: colour usage, source h, w, y, x, destination h, w, y, x.
inline Record StretchDibRecord(uint8_t first, int16_t x = 4, int16_t y = 6)
{
    return {0x0F43, {0, 2, 2, 0, 0, 20, 30, y, x}, Dib24(first)};
}

} // namespace metafile_bytes
