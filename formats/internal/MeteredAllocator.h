#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "raster/AllocationMeter.h"

// An allocator charging the meter of the thread where it was made, for work buffers a reader frees
// before it returns. A refused charge throws std::bad_alloc, which ends the read
// (ReadChainWithBudget keeps what it completed).
template <class T> class MeteredAllocator {
public:
    using value_type = T;

    MeteredAllocator() = default;
    explicit MeteredAllocator(AllocationMeter* meter)
        : meter_(meter)
    {
    }
    template <class U>
    MeteredAllocator(const MeteredAllocator<U>& other)
        : meter_(other.Meter())
    {
    }

    T* allocate(size_t count)
    {
        size_t bytes = 0;
        if (__builtin_mul_overflow(count, sizeof(T), &bytes) || (meter_ && !meter_->ChargeBytes(bytes)))
            throw std::bad_alloc();
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* pointer, size_t count)
    {
        if (meter_)
            meter_->RefundBytes(count * sizeof(T));
        std::allocator<T>().deallocate(pointer, count);
    }

    AllocationMeter* Meter() const { return meter_; }
    template <class U> bool operator==(const MeteredAllocator<U>& other) const
    {
        return meter_ == other.Meter();
    }

private:
    AllocationMeter* meter_ = CurrentAllocationMeter();
};

// A work buffer charged to the load.
template <class T> using Buffer = std::vector<T, MeteredAllocator<T>>;
