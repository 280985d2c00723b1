/*
 * Checks the Win32 timing functions. The performance counter reports a fixed 1 MHz frequency and
 * rejects null outputs. Both the counter and GetTickCount advance with std::chrono::steady_clock
 * over a sleep. SetTimingHooks swaps in a replacement tick source and returns the previous hooks
 * so they can be restored.
 */
#include "platform/win32/Timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(Win32Timing, FrequencyIsOneMegahertz)
{
    LARGE_INTEGER frequency {};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1'000'000);
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(Win32Timing, CounterAndTicksFollowTheMonotonicClock)
{
    constexpr auto Pause = std::chrono::milliseconds(30);
    LARGE_INTEGER before {}, after {};
    const auto steadyBefore = std::chrono::steady_clock::now();
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    const DWORD ticksBefore = GetTickCount();
    std::this_thread::sleep_for(Pause);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    const DWORD ticksAfter = GetTickCount();
    const auto steadyMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - steadyBefore)
                                        .count();

    // At 1 MHz one count is one microsecond, so the 30 ms pause gives at least 30'000 counts.
    const int64_t counted = after.QuadPart - before.QuadPart;
    EXPECT_GE(counted, 30'000);
    // The steady-clock span was taken around both counter reads, so the counter's delta cannot
    // exceed it.
    EXPECT_LE(counted, steadyMicroseconds);
    const DWORD tickDelta = ticksAfter - ticksBefore;
    EXPECT_GE(tickDelta, 29u);
    EXPECT_LE(tickDelta, static_cast<DWORD>(steadyMicroseconds / 1000 + 1));
    // Both come from one clock: the tick count is the counter in milliseconds, cut to 32 bits.
    EXPECT_LE(static_cast<DWORD>(static_cast<DWORD>(after.QuadPart / 1000) - ticksAfter) + 1u, 2u);
}

DWORD FixedTicks()
{
    return 1234;
}

TEST(Win32Timing, HooksReplaceAndRestore)
{
    // Null members keep the built-in counter and frequency, and only the tick source is replaced.
    // The returned value holds the hooks in force before the call.
    const TimingHooks previous = SetTimingHooks({nullptr, nullptr, FixedTicks});
    EXPECT_EQ(GetTickCount(), 1234u);
    LARGE_INTEGER frequency {};
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency)); // the built-in one stays
    EXPECT_EQ(frequency.QuadPart, 1'000'000);
    // Restoring the saved hooks brings back the clock-based tick count, which no longer returns
    // the fixed 1234.
    SetTimingHooks(previous);
    EXPECT_NE(GetTickCount(), 1234u);
}

} // namespace
