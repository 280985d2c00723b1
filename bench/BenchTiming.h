#pragma once

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// Processor time of the calling thread, in seconds: a step that waits for the processor while
// other programs run does not count the wait.
inline double ThreadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The median of `values` (reordered), so a pass another process interrupts does not weigh on it.
template <typename T> T Median(std::vector<T>& values)
{
    std::nth_element(
        values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}
