#pragma once

#include <utility>

#include <gtest/gtest.h>

#include "fuzz/HeapPeak.h"

// MeasureHeapPeak, where a sanitizer build that cannot install its hooks fails the test.
template <class Work> auto WithHeapPeak(Work work) -> std::pair<decltype(work()), int64_t>
{
#ifdef HEAP_PEAK_MEASURED
    EXPECT_TRUE(heap_peak::HooksInstalled());
#endif
    return MeasureHeapPeak(work);
}
