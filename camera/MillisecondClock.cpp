#include "camera/MillisecondClock.h"

#include <atomic>

#include "platform/win32/Timing.h"

namespace {

constexpr int64_t MillisecondsPerSecond = 1000;
constexpr int64_t FrequencyQueryFailed = 1;
constexpr int64_t LowestUsableFrequency = 2;

// The counter frequency: 0 before the first query. Two first calls racing store the same value.
std::atomic<int64_t> cachedFrequency {0};

} // namespace

int32_t MillisecondClock()
{
    int64_t frequency = cachedFrequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        LARGE_INTEGER queried {};
        if (!QueryPerformanceFrequency(&queried)) {
            cachedFrequency.store(FrequencyQueryFailed, std::memory_order_relaxed);
            return static_cast<int32_t>(GetTickCount());
        }
        frequency = queried.QuadPart;
        cachedFrequency.store(frequency, std::memory_order_relaxed);
    }
    if (frequency < LowestUsableFrequency)
        return static_cast<int32_t>(GetTickCount());
    LARGE_INTEGER counter {};
    QueryPerformanceCounter(&counter);
    // counter * 1000 / frequency in 128 bits: no overflow whatever the frequency, and the same
    // result wherever a 64-bit product would fit.
    const __int128 milliseconds = static_cast<__int128>(counter.QuadPart) * MillisecondsPerSecond / frequency;
    return static_cast<int32_t>(static_cast<uint32_t>(milliseconds));
}

void ResetMillisecondClockCache()
{
    cachedFrequency.store(0, std::memory_order_relaxed);
}
