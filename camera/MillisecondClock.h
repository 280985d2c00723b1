#pragma once

#include <cstdint>

// Milliseconds of the performance counter as a 32-bit value that wraps; only ever compared for
// equality or subtracted. Falls back to the tick count when the counter has no usable frequency.
// Thread-safe; called on the camera streaming threads.
int32_t MillisecondClock();

// Test seam: forgets the cached frequency, so the next call queries it again.
void ResetMillisecondClockCache();
