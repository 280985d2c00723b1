#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <unordered_set>

#include "formats/internal/MeteredAllocator.h"

// Guards for readers of untrusted files. Promise: every size computed here is exact 64-bit
// arithmetic or reported as invalid (never wrapped); a ChainGuard stops any walk over linked structures
// after a bounded number of steps.

// Runs `body` and turns std::bad_alloc into `failure`: the one place where running out of memory
// becomes a failure result (the registry's loads and saves, and nested reads that must not end
// their container's). The body's result type must match `failure`.
template <class Result, class Body> Result ReturnOnBadAlloc(Result failure, Body&& body)
{
    static_assert(std::is_same_v<std::invoke_result_t<Body>, Result>);
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

// Deepest pixel a raster may have.
inline constexpr int MaxBitsPerPixel = 128; // RGBA with 32-bit float channels

// Links a chain walk may follow before it is taken for a loop.
inline constexpr uint32_t MaxChainLinks = 65536;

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

// Bytes a raster of `height` rows takes: its block of rows and its row table (a pointer a row).
CheckedSize RasterAllocationBytes(int64_t width, int64_t height, int bitsPerPixel);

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
