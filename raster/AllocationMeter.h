#pragma once

#include <cstdint>

// What the raster library asks before it takes memory for pixels. A load sets the meter of its
// thread for as long as its reader runs; rows, lines and palettes made then are charged to it,
// and a refusal makes the allocation fail as if memory had run out. Without a meter nothing is
// charged.
class AllocationMeter {
public:
    // A raster of `width` x `rows` pixels taking `bytes` (its rows and its row table); false
    // refuses it.
    virtual bool ChargeRaster(uint64_t width, uint64_t rows, uint64_t bytes) = 0;
    // `bytes` of other memory (a line, a palette, a work buffer); false refuses them.
    virtual bool ChargeBytes(uint64_t bytes) = 0;
    // Gives back a charge of ChargeBytes whose memory was freed.
    virtual void RefundBytes(uint64_t bytes) = 0;

protected:
    ~AllocationMeter() = default;
};

// The meter of the calling thread, or null.
AllocationMeter* CurrentAllocationMeter();

// Makes `meter` the thread's meter for the scope's life, then restores the one before.
class MeterScope {
public:
    explicit MeterScope(AllocationMeter& meter);
    ~MeterScope();

    MeterScope(const MeterScope&) = delete;
    MeterScope& operator=(const MeterScope&) = delete;

private:
    AllocationMeter* previous_;
};
