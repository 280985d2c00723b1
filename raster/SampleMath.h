#pragma once

#include <climits>
#include <cstdint>
#include <optional>

// Numeric helpers shared by every raster class: shifts with the processor's count rule,
// float-to-integer truncations with defined results for every input, and checked byte lengths.

// Shifts whose count is taken modulo the operand width, as the shift instructions do.
constexpr uint32_t ShiftLeftMod32(uint32_t value, uint32_t count)
{
    return value << (count & 31U);
}
constexpr uint32_t ShiftRightMod32(uint32_t value, uint32_t count)
{
    return value >> (count & 31U);
}
constexpr int32_t ShiftRightArithmeticMod32(int32_t value, uint32_t count)
{
    return value >> (count & 31U); // arithmetic (flooring) for negative values in C++20
}
constexpr uint64_t ShiftLeftMod64(uint64_t value, uint32_t count)
{
    return value << (count & 63U);
}
constexpr uint64_t ShiftRightMod64(uint64_t value, uint32_t count)
{
    return value >> (count & 63U);
}

// The value the processor gives for a float-to-int64 conversion it cannot represent.
constexpr int64_t IndefiniteInt64 = INT64_MIN;

// Truncates toward zero to a 64-bit integer; NaN and values outside the int64 range give
// IndefiniteInt64, as the processor's conversion does.
constexpr int64_t TruncInt64(double value)
{
    constexpr double Int64Limit = 9223372036854775808.0; // 2^63
    // -2^63 itself converts to INT64_MIN, which is also the indefinite value; NaN fails both.
    if (!(value > -Int64Limit && value < Int64Limit))
        return IndefiniteInt64;
    return static_cast<int64_t>(value);
}

// The low 32 bits of the value truncated toward zero to a 64-bit integer. NaN and values
// outside the int64 range give 0 (the low word of the processor's indefinite value).
constexpr uint32_t TruncLow32(double value)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(TruncInt64(value)));
}

// Truncates toward zero to an unsigned 64-bit integer: NaN gives 0, values of 2^64 and above
// all ones, negative values the two's complement of their int64 truncation.
constexpr uint64_t TruncU64(double value)
{
    constexpr double U64Limit = 18446744073709551616.0; // 2^64
    constexpr double Int64Limit = 9223372036854775808.0; // 2^63
    if (value != value)
        return 0;
    if (value >= U64Limit)
        return UINT64_MAX;
    if (value >= Int64Limit)
        return static_cast<uint64_t>(value);
    return static_cast<uint64_t>(TruncInt64(value));
}

// The largest buffer the raster library allocates for one line or image.
constexpr uint64_t MaxByteLength = 0x7FFFFFFFU;

// Bytes that `count` samples of `bitsPerSample` bits take, rounded up to whole bytes.
// Empty when the length passes `cap` (or could not be computed in 64 bits).
constexpr std::optional<uint64_t> CheckedByteLength(
    uint64_t count, uint64_t bitsPerSample, uint64_t cap = MaxByteLength)
{
    if (bitsPerSample != 0 && count > (UINT64_MAX - (CHAR_BIT - 1)) / bitsPerSample)
        return std::nullopt;
    const uint64_t bytes = (count * bitsPerSample + CHAR_BIT - 1) / CHAR_BIT;
    if (bytes > cap)
        return std::nullopt;
    return bytes;
}
