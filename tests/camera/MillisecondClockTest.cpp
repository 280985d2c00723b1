/*
 * Tests MillisecondClock, which scales a performance counter to a wrapping 32-bit millisecond
 * count and falls back to the tick count when the counter frequency is unusable. FakeClock's
 * static fields script what the timing hooks return. Each fixture test installs those hooks with
 * SetTimingHooks and restores the previous ones afterwards. The clock cache is reset on both
 * sides, so every test starts with a fresh frequency query.
 */
#include "camera/MillisecondClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/win32/Timing.h"

namespace {

// A scripted clock behind the timing seam.
struct FakeClock {
    // Counts frequency queries so a test can prove the answer is cached after the first call, a
    // failed answer included.
    static inline int frequencyQueries = 0;
    static inline bool frequencyFails = false;
    static inline int64_t frequency = 0;
    static inline int64_t counter = 0;
    static inline DWORD ticks = 0;

    static BOOL Frequency(LARGE_INTEGER* value)
    {
        ++frequencyQueries;
        value->QuadPart = frequency;
        return frequencyFails ? 0 : 1;
    }
    static BOOL Counter(LARGE_INTEGER* value)
    {
        value->QuadPart = counter;
        return 1;
    }
    static DWORD Ticks() { return ticks; }
};

class MillisecondClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClock::frequencyQueries = 0;
        FakeClock::frequencyFails = false;
        // SetTimingHooks returns the hooks it replaces; TearDown puts them back.
        previous_ = SetTimingHooks({FakeClock::Counter, FakeClock::Frequency, FakeClock::Ticks});
        ResetMillisecondClockCache();
    }
    void TearDown() override
    {
        SetTimingHooks(previous_);
        ResetMillisecondClockCache();
    }

private:
    TimingHooks previous_;
};

TEST_F(MillisecondClockTest, FailedFrequencyQueryFallsBackToTicksForGood)
{
    FakeClock::frequencyFails = true;
    FakeClock::counter = 123456789;
    // The counter is set but ignored once the frequency query fails. 0xFFFFFFF0 checks that a tick
    // count past the signed range comes back as its wrapped int32 value.
    for (const DWORD ticks : {5u, 77u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(ticks);
        FakeClock::ticks = ticks;
        EXPECT_EQ(MillisecondClock(), static_cast<int32_t>(ticks));
    }
    EXPECT_EQ(FakeClock::frequencyQueries, 1);
}

TEST_F(MillisecondClockTest, FrequencyBelowTwoUsesTicks)
{
    // A frequency of 1 is treated like a failed query: the ticks are returned, and the frequency
    // is asked only once across two calls.
    FakeClock::frequency = 1;
    FakeClock::counter = 5000;
    FakeClock::ticks = 42;
    EXPECT_EQ(MillisecondClock(), 42);
    EXPECT_EQ(MillisecondClock(), 42);
    EXPECT_EQ(FakeClock::frequencyQueries, 1);
}

TEST_F(MillisecondClockTest, ScalesTheCounterWithoutOverflow)
{
    const struct {
        const char* name;
        int64_t frequency;
        int64_t counter;
        int32_t expected; // worked out by hand from counter * 1000 / frequency
    } cases[] = {
        {"microseconds", 1'000'000, 2'500'999, 2500},
        {"truncates", 3, 2, 666},
        {"wraps to the low 32 bits", 1'000'000, 4'294'967'296'000 + 7'000, 7},
        // 2^62 ns = 4,611,686,018,427 ms, whose low 32 bits are
        // 4,611,686,018,427 - 1073 * 2^32 = 3,186,109,819, i.e. -1,108,857,477 as signed.
        {"nanosecond counter after 146 years", 1'000'000'000, int64_t {1} << 62, -1'108'857'477},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset makes each row read its own frequency. For example, 2,500,999 * 1000 /
        // 1,000,000 = 2500.999, truncated to 2500, and 2 * 1000 / 3 = 666. For the last row, 2^62
        // * 1000 exceeds int64, so it passes only if the scaling never forms that product.
        ResetMillisecondClockCache();
        FakeClock::frequency = c.frequency;
        FakeClock::counter = c.counter;
        EXPECT_EQ(MillisecondClock(), c.expected);
    }
}

TEST(MillisecondClockReal, NeverDecreasesAndFollowsTime)
{
    ResetMillisecondClockCache();
    const int32_t start = MillisecondClock();
    int32_t last = start;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < until) {
        const int32_t now = MillisecondClock();
        // The difference is taken in uint32 and cast back, so a reading that wraps past 2^31 or
        // 2^32 still counts as a small forward step.
        EXPECT_GE(static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(last)), 0);
        last = now;
    }
    // The last reading inside the loop may come well before its end when the thread is preempted.
    last = MillisecondClock();
    const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(last) - static_cast<uint32_t>(start));
    // Using 49 rather than 50 allows for millisecond truncation at both ends; the 5000 bound only
    // catches a runaway clock.
    EXPECT_GE(elapsed, 49);
    EXPECT_LT(elapsed, 5000);
}

} // namespace
