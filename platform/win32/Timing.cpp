/*
 * Implements the Windows timing calls over CLOCK_MONOTONIC. Each public call uses the matching
 * installed hook when its pointer is set and the built-in function otherwise. SetTimingHooks swaps
 * the whole set in one plain assignment.
 */
#include "platform/win32/Timing.h"

#include <ctime>

namespace {

constexpr int64_t NanosecondsPerMicrosecond = 1000;
constexpr int64_t NanosecondsPerMillisecond = 1'000'000;
constexpr int64_t MicrosecondsPerSecond = 1'000'000;
constexpr int64_t MillisecondsPerSecond = 1000;

TimingHooks installedHooks;

timespec MonotonicNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

BOOL MonotonicCounter(LARGE_INTEGER* counter)
{
    if (counter == nullptr)
        return 0;
    const timespec now = MonotonicNow();
    // tv_sec 2 and tv_nsec 1,500,999 give 2,000,000 + 1,500 = 2,001,500 microseconds;
    // sub-microsecond parts are dropped.
    counter->QuadPart
        = static_cast<int64_t>(now.tv_sec) * MicrosecondsPerSecond + now.tv_nsec / NanosecondsPerMicrosecond;
    return 1;
}

BOOL MonotonicFrequency(LARGE_INTEGER* frequency)
{
    if (frequency == nullptr)
        return 0;
    frequency->QuadPart = PerformanceCounterFrequency;
    return 1;
}

DWORD MonotonicTickCount()
{
    const timespec now = MonotonicNow();
    const int64_t milliseconds
        = static_cast<int64_t>(now.tv_sec) * MillisecondsPerSecond + now.tv_nsec / NanosecondsPerMillisecond;
    // The conversion keeps the low 32 bits, so 4,294,967,296 ms reads as 0.
    return static_cast<DWORD>(milliseconds);
}

} // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter)
{
    return installedHooks.queryPerformanceCounter ? installedHooks.queryPerformanceCounter(counter)
                                                  : MonotonicCounter(counter);
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    return installedHooks.queryPerformanceFrequency ? installedHooks.queryPerformanceFrequency(frequency)
                                                    : MonotonicFrequency(frequency);
}

DWORD GetTickCount()
{
    return installedHooks.getTickCount ? installedHooks.getTickCount() : MonotonicTickCount();
}

TimingHooks SetTimingHooks(const TimingHooks& hooks)
{
    // Returning the previous set lets a test restore it when it is done.
    const TimingHooks previous = installedHooks;
    installedHooks = hooks;
    return previous;
}
