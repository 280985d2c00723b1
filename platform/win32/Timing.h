#pragma once

#include <cstdint>

// Windows timing services over CLOCK_MONOTONIC. The performance counter counts microseconds, so
// its frequency is 1,000,000 and `counter * 1000` stays far from the 64-bit limit. Thread-safe.

using BOOL = int32_t;
using DWORD = uint32_t;

struct LARGE_INTEGER {
    int64_t QuadPart;
};

inline constexpr int64_t PerformanceCounterFrequency = 1'000'000;

// Microseconds since an arbitrary fixed start; never wraps. Returns 0 (failure) for null.
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
// Always PerformanceCounterFrequency. Returns 0 (failure) for null.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Milliseconds of the monotonic clock, cut to 32 bits (wraps after 49.7 days as on Windows).
DWORD GetTickCount();

// Test seam: replaces the three functions above; a null member keeps the built-in one.
struct TimingHooks {
    BOOL (*queryPerformanceCounter)(LARGE_INTEGER*) = nullptr;
    BOOL (*queryPerformanceFrequency)(LARGE_INTEGER*) = nullptr;
    DWORD (*getTickCount)() = nullptr;
};
// Installs `hooks` and returns the ones installed before. Not meant to be called while other
// threads read the clock.
TimingHooks SetTimingHooks(const TimingHooks& hooks);
