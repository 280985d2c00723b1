/*
 * Keeps one meter pointer per thread; MeterScope saves and restores it, so scopes nest.
 */
#include "raster/AllocationMeter.h"

namespace {

thread_local AllocationMeter* ThreadMeter = nullptr;

} // namespace

AllocationMeter* CurrentAllocationMeter()
{
    return ThreadMeter;
}

MeterScope::MeterScope(AllocationMeter& meter)
    : previous_(ThreadMeter)
{
    ThreadMeter = &meter;
}

MeterScope::~MeterScope()
{
    ThreadMeter = previous_;
}
