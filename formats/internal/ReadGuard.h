#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "formats/internal/MeteredAllocator.h"

// Guards for readers of untrusted files. Promise: every size computed here is exact 64-bit
// arithmetic or reported as invalid (never wrapped); a raster size accepted by RasterSizeOk can be
// allocated and addressed without overflow; a ChainGuard stops any walk over linked structures
// after a bounded number of steps.

// Largest raster a file header may ask for.
inline constexpr uint64_t MaxRasterBytes = uint64_t {1} << 30; // 1 GiB of pixel data
inline constexpr uint64_t MaxRasterPixels = uint64_t {1} << 28; // 16384 x 16384
inline constexpr int MaxBitsPerPixel = 128; // RGBA with 32-bit float channels

// Frames one load gives at most (LoadLimits::frames by default).
inline constexpr uint32_t MaxFramesPerLoad = 10000;

// Links a chain walk may follow before it is taken for a loop.
inline constexpr uint32_t MaxChainLinks = 65536;

// Memory a raster takes per row beyond its pixels: the row table's pointer.
inline constexpr uint64_t RowAllocationOverhead = sizeof(uint8_t*);

// Largest output of one input byte of a codec: deflate (a 258-byte match in about two bits) and
// run-length codes whose 2-byte command repeats a unit up to 255 times.
inline constexpr uint64_t DeflateMaxExpansion = 1032;
inline constexpr uint64_t ByteRunMaxExpansion = 128;

// The least share of a row (as 1 / this) that data must fill for a partly filled row to be made.
inline constexpr uint64_t PartialRowShare = 64;

// A 64-bit unsigned size whose arithmetic remembers overflow: once a product or sum has wrapped,
// or a negative value was given, the result stays invalid.
class CheckedSize {
public:
    constexpr CheckedSize() = default;
    constexpr CheckedSize(uint64_t value)
        : value_(value)
    {
    }
    // Negative values make an invalid size.
    static constexpr CheckedSize FromSigned(int64_t value)
    {
        CheckedSize size(static_cast<uint64_t>(value));
        size.valid_ = value >= 0;
        return size;
    }

    constexpr bool Valid() const { return valid_; }
    // The value; meaningful only when Valid().
    constexpr uint64_t Value() const { return value_; }
    // True when valid and at most `limit`.
    constexpr bool AtMost(uint64_t limit) const { return valid_ && value_ <= limit; }

    friend constexpr CheckedSize operator*(CheckedSize a, CheckedSize b)
    {
        CheckedSize result;
        result.valid_ = a.valid_ && b.valid_ && !__builtin_mul_overflow(a.value_, b.value_, &result.value_);
        return result;
    }
    friend constexpr CheckedSize operator+(CheckedSize a, CheckedSize b)
    {
        CheckedSize result;
        result.valid_ = a.valid_ && b.valid_ && !__builtin_add_overflow(a.value_, b.value_, &result.value_);
        return result;
    }

private:
    uint64_t value_ = 0;
    bool valid_ = true;
};

// Bytes of one row of `width` pixels of |bitsPerPixel| bits, rounded up to whole bytes (negative
// depths stand for float samples and palette indexes of that many bits).
CheckedSize RowBytes(int64_t width, int bitsPerPixel);

// True when a raster of this size may be created from file data: width and height positive,
// depth 1..128 bits (either sign), at most MaxRasterPixels pixels and MaxRasterBytes bytes.
[[nodiscard]] bool RasterSizeOk(int64_t width, int64_t height, int bitsPerPixel);

// Bytes a raster of `height` rows takes: its block of rows and its row table.
CheckedSize RasterAllocationBytes(int64_t width, int64_t height, int bitsPerPixel);

// The most bytes `bytes` of coded data can decode to at `expansion` output bytes an input byte;
// UINT64_MAX when that passes 64 bits (an unknown size stays unknown).
uint64_t MostDecodedBytes(uint64_t bytes, uint64_t expansion);

// Rows of `rowBytes` bytes that `bytes` of data can fill, at most `rows`: the rows worth allocating
// for data of that size. A partly filled last row counts when the data fill at least
// 1 / PartialRowShare of it. An unknown size (UINT64_MAX, as
// ByteSource::Remaining gives for a pipe) holds every row.
uint32_t RowsHeld(uint64_t bytes, uint64_t rowBytes, uint32_t rows);

// Remembers the places a walk over a chain has visited (offsets of IFDs, chunks, records).
// Visit() refuses a place seen before and any link beyond the limit, so a walk that follows
// links only while Visit() agrees always ends. The places are charged to the running load.
class ChainGuard {
public:
    explicit ChainGuard(uint32_t maxLinks = MaxChainLinks)
        : linksLeft_(maxLinks)
    {
    }

    [[nodiscard]] bool Visit(uint64_t place);

private:
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<>, MeteredAllocator<uint64_t>> visited_;
    uint32_t linksLeft_;
};
