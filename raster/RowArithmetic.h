#pragma once

#include <cstddef>
#include <cstdint>

// Arithmetic on rows of bytes, packed bits and unsigned 32-bit values, and the sorted 16-bit
// value arrays of the median filter. Counts are elements (bytes for byte rows); a null pointer or
// a count of 0 does nothing; nothing outside the given rows is read or written.

// destination[i] |= source[i] / destination[i] &= source[i] over `byteCount` bytes.
void OrBytes(void* destination, const void* source, size_t byteCount);
void AndBytes(void* destination, const void* source, size_t byteCount);

// Shifts a packed bit row (first pixel in the most significant bit) right by one pixel; the first
// bit keeps its value, so it is duplicated.
void ShiftBitsRight(uint8_t* row, size_t byteCount);
// Shifts a packed bit row left by one pixel; the bits of the last byte that `mask` selects are
// fed in at the end (mask 1 keeps the row's last bit, mask 0 feeds in 0).
void ShiftBitsLeft(uint8_t* row, size_t byteCount, uint8_t mask);

// destination[i] += source[i] / destination[i] -= source[i], modulo 2^32.
void AddBytesTo32(uint32_t* destination, const uint8_t* source, size_t count);
void SubBytesFrom32(uint32_t* destination, const uint8_t* source, size_t count);

// a[i] = |a[i] - b[i]|.
void AbsDiffInPlace32(size_t count, uint32_t* a, const uint32_t* b);
// destination[i] = |b[i] - a[i]|; destination may be a or b.
void AbsDiff32(size_t count, uint32_t* destination, const uint32_t* a, const uint32_t* b);

// 0 for index <= 0, count - 1 for index >= count, else index: the nearest index inside 0..count-1.
int64_t ClampIndex(int64_t index, int64_t count);

// Sorted value array: one block of 16-bit numbers, [0] capacity, [1] count, then `capacity`
// values of which the first `count` are in ascending order.
inline constexpr size_t SortedCapacitySlot = 0;
inline constexpr size_t SortedCountSlot = 1;
inline constexpr size_t SortedFirstValue = 2;
// SortedRemove's result when the value was found and removed.
inline constexpr uint16_t SortedRemoved = 0xFFFF;

// Inserts the value in order (after equal values); a null or a full array is left as it is.
void SortedInsert(uint16_t* array, uint16_t value);
// Removes the first value equal to `value` and returns SortedRemoved; returns the count when the
// value is absent, and the value itself for a null array.
uint16_t SortedRemove(uint16_t* array, uint16_t value);
// Removes, in one merge pass, one equal value of the array for each value of `other`; values of
// other that the array lacks are passed over.
void SortedRemoveAll(uint16_t* array, const uint16_t* other);
// Merges the values of `other` into the array, which then holds min(capacity, count + other's
// count) values in order: the largest ones when not all fit. `other` must be another block.
void SortedMerge(uint16_t* array, const uint16_t* other);
