#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// The bounded output of a decoder (RLE, LZW, Huffman, packets). Promise: no call writes outside
// the rowBytes x rows bytes the sink was made for; a run or copy longer than what is left writes
// the part that fits and returns false, and once the image is full every call returns false
// without writing. A decoder loop that stops at the first false, or runs while !Full(), ends
// after at most rowBytes x rows bytes of output.
//
// Bytes are addressed in row order: the sink starts at row 0, column 0 and moves left to right,
// row after row. Which raster row a sink row lands in (bottom-up files, interlacing) is up to the
// row provider. Bytes the decoder never writes keep what the rows held (zeros for new rasters).
class ByteSink {
public:
    // Gives the rowBytes writable bytes of a row, or null to drop that row's output. Called
    // once per row, in row order, when the row is first written.
    using RowProvider = std::function<uint8_t*(size_t row)>;

    ByteSink(size_t rowBytes, size_t rows, RowProvider provider);
    // Rows laid out one after another in `buffer`, as many whole rows as it holds.
    ByteSink(std::span<uint8_t> buffer, size_t rowBytes);

    bool Put(uint8_t value) { return PutRun(value, 1); }
    // `count` copies of one byte.
    bool PutRun(uint8_t value, size_t count);
    // `count` copies of a unit of several bytes (one pixel of a packet).
    bool PutRun(std::span<const uint8_t> unit, size_t count);
    bool PutBytes(std::span<const uint8_t> bytes);
    // Moves over `count` bytes without writing them.
    bool Skip(size_t count);
    // Moves to the start of the next row; false when there is none.
    bool EndRow();

    size_t RowBytes() const { return rowBytes_; }
    size_t Rows() const { return rows_; }
    size_t Row() const { return rowBytes_ ? position_ / rowBytes_ : 0; }
    size_t Column() const { return rowBytes_ ? position_ % rowBytes_ : 0; }
    // Bytes between the current place and the end of the image.
    size_t Left() const { return total_ - position_; }
    bool Full() const { return position_ == total_; }

private:
    // Writes `count` bytes, taking byte i from `source(i)`; the core of every Put.
    template <class Source> bool Write(size_t count, Source source);
    uint8_t* RowPointer(size_t row);

    size_t rowBytes_;
    size_t rows_;
    size_t total_;
    size_t position_ = 0;
    RowProvider provider_;
    size_t currentRow_ = SIZE_MAX;
    uint8_t* currentRowData_ = nullptr;
};
