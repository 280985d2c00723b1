#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// MAT-files laid out by hand from the format, for the reader tests and the oracle checks.
namespace mat_fixture {

// One matrix element of a level 5 file. `data` are the real part's bytes as they lie in the file.
struct Matrix {
    uint32_t matrixClass = 9;
    uint32_t rows = 1;
    uint32_t columns = 1;
    uint32_t flags = 0; // complex and logical bits besides the class
    uint32_t type = 2; // the real part's element type
    std::vector<uint8_t> data;
    std::string name = "M";
    bool smallData = false; // the real part as a small element (at most 4 bytes)
    bool colour = false; // rows x columns x 3
};

inline void PutNumber(std::vector<uint8_t>& out, uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

inline void PadTo8(std::vector<uint8_t>& out)
{
    out.resize((out.size() + 7) / 8 * 8, 0);
}

// A level 5 file of one matrix: a 128-byte header with the byte-order mark, the element.
inline std::vector<uint8_t> Mat5File(const Matrix& m, bool bigEndian = false)
{
    std::vector<uint8_t> body;
    const auto put = [&](uint32_t value) { PutNumber(body, value, bigEndian); };
    put(6);
    put(8);
    put(m.matrixClass | m.flags);
    put(0);
    put(5);
    put(m.colour ? 12 : 8);
    put(m.rows);
    put(m.columns);
    if (m.colour) {
        put(3);
        put(0);
    }
    const auto size = static_cast<uint32_t>(m.name.size());
    if (size <= 4) {
        put(size << 16 | 1);
        body.insert(body.end(), m.name.begin(), m.name.end());
    } else {
        put(1);
        put(size);
        body.insert(body.end(), m.name.begin(), m.name.end());
    }
    PadTo8(body);
    const auto dataSize = static_cast<uint32_t>(m.data.size());
    if (m.smallData) {
        put(dataSize << 16 | m.type);
    } else {
        put(m.type);
        put(dataSize);
    }
    body.insert(body.end(), m.data.begin(), m.data.end());
    PadTo8(body);

    std::string text = "MATLAB 5.0 MAT-file, made by hand";
    text.resize(124, ' ');
    std::vector<uint8_t> file(text.begin(), text.end());
    const std::vector<uint8_t> tail = {0, 1, 'I', 'M'};
    file.insert(file.end(), tail.begin(), tail.end());
    if (bigEndian) {
        std::swap(file[124], file[125]);
        std::swap(file[126], file[127]);
    }
    PutNumber(file, 14, bigEndian);
    PutNumber(file, static_cast<uint32_t>(body.size()), bigEndian);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A little-endian level 4 file: type, rows, columns, imaginary flag, name length, the name with
// its NUL, then the data bytes as given.
inline std::vector<uint8_t> Mat4File(uint32_t type, uint32_t rows, uint32_t columns,
    const std::vector<uint8_t>& data, uint32_t imaginary = 0, const std::string& name = "M")
{
    std::vector<uint8_t> file;
    for (const uint32_t value : {type, rows, columns, imaginary, static_cast<uint32_t>(name.size() + 1)})
        PutNumber(file, value, false);
    file.insert(file.end(), name.begin(), name.end());
    file.push_back(0);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

} // namespace mat_fixture
