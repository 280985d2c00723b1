#pragma once

#include <cstdint>

// Counted COM start and end for the camera driver. GUI thread only: the count is process-wide
// while COM's state is per thread.

// COM initialisations made by ComInitialize and not yet undone; never negative.
extern int32_t ComInitCount;

// When the count is above 0 only counts. Otherwise initialises COM (multithreaded, OLE1 DDE off)
// on the calling thread: S_OK counts; S_FALSE and RPC_E_CHANGED_MODE are success without a count;
// any other result is false.
bool ComInitialize();

// Undoes one counted start; the one that brings the count to 0 uninitialises COM.
void ComUninitialize();
