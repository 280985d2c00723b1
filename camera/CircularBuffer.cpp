/*
 * A ring of doubles whose every access goes through the inherited reader-writer lock: Put, Get and
 * Clear take it for writing, since each of them moves an index, and Count takes it for reading.
 */
#include "camera/CircularBuffer.h"

#include <limits>
#include <new>

CircularBuffer::CircularBuffer(size_t capacity)
{
    if (capacity > std::numeric_limits<unsigned>::max())
        return;
    try {
        Data.assign(capacity, 0.0);
        Capacity = static_cast<unsigned>(capacity);
    } catch (const std::bad_alloc&) {
        Data.clear();
    }
}

void CircularBuffer::Put(double value)
{
    WriteGuard guard(*this);
    if (Capacity == 0)
        return;
    Data[WriteIndex] = value;
    WriteIndex = (WriteIndex + 1) % Capacity;
}

double CircularBuffer::Get()
{
    WriteGuard guard(*this);
    if (Capacity == 0)
        return 0.0;
    const double value = Data[ReadIndex];
    if (ReadIndex != WriteIndex)
        ReadIndex = (ReadIndex + 1) % Capacity;
    return value;
}

unsigned CircularBuffer::Count()
{
    ReadGuard guard(*this);
    // Wraps the distance when the write index is behind the read index: capacity 8, read 6 and
    // write 2 give 4.
    return WriteIndex >= ReadIndex ? WriteIndex - ReadIndex : Capacity + WriteIndex - ReadIndex;
}

void CircularBuffer::Clear()
{
    WriteGuard guard(*this);
    ReadIndex = 0;
    WriteIndex = 0;
}
