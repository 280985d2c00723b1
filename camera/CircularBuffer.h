#pragma once

#include <cstddef>
#include <vector>

#include "camera/CriticalSectionExt.h"

// A fixed ring of doubles under a reader-writer lock. A full ring overwrites its oldest values
// without moving the read position. A capacity of 0 (asked for, or when the allocation failed)
// holds nothing: Put does nothing, Get gives 0.0, Count 0. Thread-safe.
class CircularBuffer : public CriticalSectionExt {
public:
    explicit CircularBuffer(size_t capacity);

    void Put(double value);
    // The value at the read position; the position advances only while it differs from the
    // write position, so an empty ring gives the same slot again.
    double Get();
    unsigned Count();
    void Clear();

protected:
    std::vector<double> Data; // zero-filled; empty when Capacity is 0
    unsigned Capacity = 0;
    unsigned ReadIndex = 0;
    unsigned WriteIndex = 0;
};
