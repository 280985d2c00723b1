/*
 * Fixes the exact results of SampleMath's conversions and shifts on inputs where a plain cast or
 * shift would be undefined: doubles that are out of range or not finite, shift counts at or past
 * the width, and byte lengths that overflow. Each test is a table of inputs and exact results. One
 * test also checks that evaluating at compile time gives the same answer as evaluating at run
 * time.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "raster/SampleMath.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
// 2^63 and 2^64 are written out in full; both are exactly representable as doubles.
constexpr double TwoPow63 = 9223372036854775808.0;
constexpr double TwoPow64 = 18446744073709551616.0;

// The value is truncated toward zero to an int64 and its low 32 bits are kept, so -1.5 becomes -1
// and gives 0xFFFFFFFF. Values outside the int64 range, both infinities and NaN give 0.
TEST(SampleMath, TruncLow32KeepsTheLowWordOfTheInt64Truncation)
{
    const struct {
        double value;
        uint32_t expected;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.999, 0},
        {-0.999, 0},
        {-1.5, 0xFFFFFFFF},
        {3000000000.0, 3000000000U},
        {4294967296.0 + 1024.0, 0x400},
        {-(4294967296.0 + 512.0), 0xFFFFFE00},
        {-2147483648.0, 0x80000000},
        {1e18, 0xA7640000}, // 10^18 = 0x0DE0B6B3A7640000
        {TwoPow63 - 1024.0, 0xFFFFFC00},
        {TwoPow63, 0},
        {-TwoPow63, 0}, // INT64_MIN itself
        {1e300, 0},
        {-1e300, 0},
        {Inf, 0},
        {-Inf, 0},
        {NaN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TruncLow32(c.value), c.expected);
    }
}

// Non-negative values truncate and then saturate, giving UINT64_MAX from 2^64 upward and for +Inf.
// Negative values truncate to an int64 and wrap, so -2.5 becomes -2 and gives UINT64_MAX - 1. -Inf
// and -1e300 give the bit pattern of INT64_MIN, and NaN gives 0.
TEST(SampleMath, TruncU64SaturatesHighAndWrapsNegatives)
{
    const struct {
        double value;
        uint64_t expected;
    } cases[] = {
        {0.0, 0},
        {NaN, 0},
        {1.75, 1},
        {-0.5, 0},
        {-1.0, UINT64_MAX},
        {-2.5, UINT64_MAX - 1},
        {TwoPow63, 0x8000000000000000ULL},
        {TwoPow64 - 2048.0, 0xFFFFFFFFFFFFF800ULL},
        {TwoPow64, UINT64_MAX},
        {Inf, UINT64_MAX},
        {-Inf, 0x8000000000000000ULL},
        {-1e300, 0x8000000000000000ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TruncU64(c.value), c.expected);
    }
}

TEST(SampleMath, TruncationsGiveTheSameResultWhenFoldedAsAtRunTime)
{
    // Constant folding must not change results for out-of-range values.
    static_assert(TruncLow32(1e300) == 0);
    static_assert(TruncLow32(-1.5) == 0xFFFFFFFF);
    static_assert(TruncU64(-1.0) == UINT64_MAX);
    // volatile stops the compiler from folding this call, so the run-time path is compared with
    // the constant-folded one.
    volatile double big = 1e300;
    EXPECT_EQ(TruncLow32(big), TruncLow32(1e300));
}

// 32-bit counts are reduced modulo 32, so 36 acts as 4 and 255 acts as 31; for example, an
// arithmetic right shift of 0x80000001 by 31 gives -1. The 64-bit forms reduce modulo 64, so 64
// acts as 0 and 127 acts as 63.
TEST(SampleMath, ShiftCountsAreTakenModuloTheWidth)
{
    const struct {
        uint32_t count;
        uint32_t left;
        uint32_t right;
        int32_t arithmetic;
    } cases[] = {
        {0, 0x80000001, 0x80000001, static_cast<int32_t>(0x80000001)},
        {4, 0x00000010, 0x08000000, static_cast<int32_t>(0xF8000000)},
        {32, 0x80000001, 0x80000001, static_cast<int32_t>(0x80000001)},
        {36, 0x00000010, 0x08000000, static_cast<int32_t>(0xF8000000)},
        {255, 0x80000000, 0x00000001, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ShiftLeftMod32(0x80000001, c.count), c.left);
        EXPECT_EQ(ShiftRightMod32(0x80000001, c.count), c.right);
        EXPECT_EQ(ShiftRightArithmeticMod32(static_cast<int32_t>(0x80000001), c.count), c.arithmetic);
    }
    EXPECT_EQ(ShiftLeftMod64(1, 64), 1U);
    EXPECT_EQ(ShiftRightMod64(0x8000000000000000ULL, 127), 1U);
}

// The result is the bit product rounded up to whole bytes, or nullopt if the product overflows 64
// bits or exceeds the cap. For example, 9 one-bit samples need 2 bytes. 0x80000000 8-bit samples
// exceed MaxByteLength while 0x7FFFFFFF samples do not, and 10 bytes against a cap of 9 are
// refused.
TEST(SampleMath, CheckedByteLengthRoundsUpAndRefusesOverflow)
{
    const struct {
        uint64_t count;
        uint64_t bits;
        uint64_t cap;
        std::optional<uint64_t> expected;
    } cases[] = {
        {0, 24, MaxByteLength, 0},
        {1, 1, MaxByteLength, 1},
        {9, 1, MaxByteLength, 2},
        {3, 4, MaxByteLength, 2},
        {100, 24, MaxByteLength, 300},
        {0x7FFFFFFF, 8, MaxByteLength, 0x7FFFFFFF},
        {0x80000000, 8, MaxByteLength, std::nullopt},
        {0xFFFFFFFF, 128, MaxByteLength, std::nullopt}, // wraps in 32 bits, not in 64
        {0xFFFFFFFF, 128, UINT64_MAX, 0xFFFFFFFFULL * 16},
        {UINT64_MAX / 2, 64, UINT64_MAX, std::nullopt},
        {10, 8, 9, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.bits));
        EXPECT_EQ(CheckedByteLength(c.count, c.bits, c.cap), c.expected);
    }
}

} // namespace
