/*
 * Implements the byte, bit and 32-bit row operations and the sorted value arrays declared in the
 * header. The byte operations go through two templates that apply a standard functional operator
 * element by element. The sorted-array functions reach a block's capacity, count and values
 * through small accessors over the slot constants. Each of them keeps the first count values
 * ascending, which the binary searches and the two-pointer passes depend on.
 */
#include "raster/RowArithmetic.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

namespace {

// Bit of a packed byte that holds its first pixel.
constexpr uint8_t TopBit = 0x80;

// destination op= source, a 32-bit word at a time, then byte by byte.
template <class Op> void CombineBytes(void* destination, const void* source, size_t byteCount, Op op)
{
    if (!destination || !source)
        return;
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    size_t at = 0;
    // Words go through memcpy, so the rows need no 4-byte alignment, and OR and AND give the same
    // bytes in any byte order. For 10 bytes, two words cover bytes 0 to 7 and the byte loop does 8
    // and 9.
    for (; at + sizeof(uint32_t) <= byteCount; at += sizeof(uint32_t)) {
        uint32_t word = 0;
        uint32_t other = 0;
        std::memcpy(&word, out + at, sizeof word);
        std::memcpy(&other, in + at, sizeof other);
        word = op(word, other);
        std::memcpy(out + at, &word, sizeof word);
    }
    // The operator works on promoted values; the cast keeps the low 8 bits, which for OR and AND
    // is the whole result.
    for (; at < byteCount; ++at)
        out[at] = static_cast<uint8_t>(op(out[at], in[at]));
}

template <class Op> void CombineBytesInto32(uint32_t* destination, const uint8_t* source, size_t count, Op op)
{
    if (!destination || !source)
        return;
    // Each byte is widened to 32 bits before the operator, so sums and differences wrap modulo
    // 2^32 rather than 256.
    for (size_t i = 0; i < count; ++i)
        destination[i] = op(destination[i], uint32_t {source[i]});
}

// The accessors return references, so callers update capacity and count in place.
uint16_t& Capacity(uint16_t* array)
{
    return array[SortedCapacitySlot];
}
uint16_t& Count(uint16_t* array)
{
    return array[SortedCountSlot];
}
uint16_t* Values(uint16_t* array)
{
    return array + SortedFirstValue;
}
const uint16_t* Values(const uint16_t* array)
{
    return array + SortedFirstValue;
}

} // namespace

void OrBytes(void* destination, const void* source, size_t byteCount)
{
    CombineBytes(destination, source, byteCount, std::bit_or<uint32_t>());
}

void AndBytes(void* destination, const void* source, size_t byteCount)
{
    CombineBytes(destination, source, byteCount, std::bit_and<uint32_t>());
}

void ShiftBitsRight(uint8_t* row, size_t byteCount)
{
    if (!row || byteCount == 0)
        return;
    // Runs from the last byte down, so each byte reads its left neighbour before that neighbour
    // changes; the neighbour's low bit becomes this byte's top bit. Bytes 0x81, 0x00 become 0xC0,
    // 0x80.
    for (size_t at = byteCount - 1; at > 0; --at)
        row[at] = static_cast<uint8_t>(row[at] >> 1 | row[at - 1] << (CHAR_BIT - 1));
    // Putting the old top bit back duplicates the first pixel: 0x81 becomes 0xC0.
    row[0] = static_cast<uint8_t>(row[0] >> 1 | (row[0] & TopBit));
}

void ShiftBitsLeft(uint8_t* row, size_t byteCount, uint8_t mask)
{
    if (!row || byteCount == 0)
        return;
    // The carry into the last byte is read before the loop overwrites that byte. With mask 1,
    // bytes 0x80, 0x01 become 0x00, 0x03: the first pixel drops off and the last bit is repeated.
    uint8_t carry = row[byteCount - 1] & mask;
    // at-- > 0 visits byteCount - 1 down to 0 without the unsigned index wrapping in the test.
    for (size_t at = byteCount; at-- > 0;) {
        const uint8_t old = row[at];
        row[at] = static_cast<uint8_t>(old << 1 | carry);
        carry = old >> (CHAR_BIT - 1);
    }
}

void AddBytesTo32(uint32_t* destination, const uint8_t* source, size_t count)
{
    CombineBytesInto32(destination, source, count, std::plus<uint32_t>());
}

void SubBytesFrom32(uint32_t* destination, const uint8_t* source, size_t count)
{
    CombineBytesInto32(destination, source, count, std::minus<uint32_t>());
}

void AbsDiffInPlace32(size_t count, uint32_t* a, const uint32_t* b)
{
    // Passing a as destination and as first input works because each element is read before it is
    // written.
    AbsDiff32(count, a, a, b);
}

void AbsDiff32(size_t count, uint32_t* destination, const uint32_t* a, const uint32_t* b)
{
    if (!destination || !a || !b)
        return;
    // The larger value is always the minuend, so the unsigned subtraction never wraps.
    for (size_t i = 0; i < count; ++i)
        destination[i] = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
}

int64_t ClampIndex(int64_t index, int64_t count)
{
    if (index <= 0)
        return 0;
    if (index >= count)
        return count - 1;
    return index;
}

void SortedInsert(uint16_t* array, uint16_t value)
{
    // Checking count against capacity first guarantees the one free slot that copy_backward needs.
    if (!array || Count(array) >= Capacity(array))
        return;
    uint16_t* first = Values(array);
    uint16_t* last = first + Count(array);
    // upper_bound puts the value after any equal ones: inserting 5 into 2, 5, 5, 7 writes it at
    // index 3.
    uint16_t* at = std::upper_bound(first, last, value);
    std::copy_backward(at, last, last + 1);
    *at = value;
    ++Count(array);
}

uint16_t SortedRemove(uint16_t* array, uint16_t value)
{
    if (!array)
        return value;
    uint16_t* first = Values(array);
    uint16_t* last = first + Count(array);
    uint16_t* at = std::lower_bound(first, last, value);
    // lower_bound finds the first of any equal values, the one that is removed.
    if (at == last || *at != value)
        return Count(array);
    std::copy(at + 1, last, at);
    --Count(array);
    return SortedRemoved;
}

void SortedRemoveAll(uint16_t* array, const uint16_t* other)
{
    if (!array || !other)
        return;
    uint16_t* values = Values(array);
    const uint16_t* removing = Values(other);
    // The count of other is read by slot because the accessors take a non-const block.
    const size_t removeCount = other[SortedCountSlot];
    size_t next = 0; // next value of other
    size_t kept = 0;
    // Both sequences ascend, so next only moves forward and each value of other consumes at most
    // one equal value. Array 1, 3, 3, 5 less 3, 4 keeps 1, 3, 5.
    for (size_t read = 0; read < Count(array); ++read) {
        const uint16_t value = values[read];
        while (next < removeCount && removing[next] < value)
            ++next;
        if (next < removeCount && removing[next] == value)
            ++next;
        else
            values[kept++] = value;
    }
    Count(array) = static_cast<uint16_t>(kept);
}

void SortedMerge(uint16_t* array, const uint16_t* other)
{
    if (!array || !other)
        return;
    uint16_t* values = Values(array);
    const uint16_t* adding = Values(other);
    size_t ownCount = Count(array);
    size_t addCount = other[SortedCountSlot];
    // The result never exceeds the capacity, however many values other brings.
    const size_t total = std::min<size_t>(Capacity(array), ownCount + addCount);

    // Drop the smallest values that do not fit, from whichever side holds them.
    size_t ownFirst = 0;
    size_t addFirst = 0;
    // Ties drop the own value first. Capacity 4, own 1, 6 and other 2, 3, 9 give one excess, so
    // own 1 goes.
    for (size_t excess = ownCount + addCount - total; excess > 0; --excess) {
        if (addFirst == addCount || (ownFirst < ownCount && values[ownFirst] <= adding[addFirst]))
            ++ownFirst;
        else
            ++addFirst;
    }
    // Moving the kept own values to the front lets the merge index them from 0.
    std::copy(values + ownFirst, values + ownCount, values);
    ownCount -= ownFirst;
    adding += addFirst;
    addCount -= addFirst;

    // Merge from the top down: the write position never passes the unread own values.
    size_t write = total;
    // write always exceeds ownCount by addCount, so when other runs out the unread own values
    // already sit in their places. The example above fills 9, 6, 3, 2 from the top, giving 2, 3,
    // 6, 9.
    while (addCount > 0) {
        if (ownCount > 0 && values[ownCount - 1] > adding[addCount - 1])
            values[--write] = values[--ownCount];
        else
            values[--write] = adding[--addCount];
    }
    Count(array) = static_cast<uint16_t>(total);
}
