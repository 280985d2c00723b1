// Row arithmetic, bit-row shifts, index clamping and the sorted value arrays.

#include "raster/RowArithmetic.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A sorted array block of the given capacity holding `values` (sorted here).
std::vector<uint16_t> Block(uint16_t capacity, std::vector<uint16_t> values)
{
    // The values are sorted first because the sorted-array functions take an ascending block; the
    // layout is a capacity slot, a count slot, then the values from SortedFirstValue, with unused
    // capacity left at zero.
    std::sort(values.begin(), values.end());
    std::vector<uint16_t> block(SortedFirstValue + capacity, 0);
    block[SortedCapacitySlot] = capacity;
    block[SortedCountSlot] = static_cast<uint16_t>(values.size());
    std::copy(values.begin(), values.end(), block.begin() + SortedFirstValue);
    return block;
}

std::vector<uint16_t> Contents(const std::vector<uint16_t>& block)
{
    // Only the first count values are returned, so stale values in unused capacity never take part
    // in a comparison.
    return {block.begin() + SortedFirstValue, block.begin() + SortedFirstValue + block[SortedCountSlot]};
}

// The bits of a packed row, first pixel first.
std::vector<int> Bits(const std::vector<uint8_t>& row)
{
    std::vector<int> bits;
    // Each byte is read from bit 7 down, so the high bit of the first byte is pixel 0.
    for (uint8_t byte : row)
        for (int b = 7; b >= 0; --b)
            bits.push_back(byte >> b & 1);
    return bits;
}

TEST(RowArithmetic, OrAndCombineEveryByteOnly)
{
    // Lengths around the 32-bit step, on an odd start so the words are unaligned; the guard bytes
    // past the run must stay as they are.
    std::mt19937 random(7);
    // Length 0 must change nothing, and lengths 5, 8 and 11 mix whole 4-byte steps with leftover
    // bytes.
    for (size_t length : {0, 1, 3, 4, 5, 8, 11}) {
        SCOPED_TRACE("length " + std::to_string(length));
        // The two extra bytes are one guard before the run and one after it.
        std::vector<uint8_t> a(length + 2);
        std::vector<uint8_t> b(length + 2);
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<uint8_t>(random());
            b[i] = static_cast<uint8_t>(random());
        }
        std::vector<uint8_t> orred = a;
        std::vector<uint8_t> anded = a;
        OrBytes(orred.data() + 1, b.data() + 1, length);
        AndBytes(anded.data() + 1, b.data() + 1, length);
        for (size_t i = 0; i < a.size(); ++i) {
            const bool inside = i >= 1 && i <= length;
            EXPECT_EQ(orred[i], inside ? (a[i] | b[i]) : a[i]) << i;
            EXPECT_EQ(anded[i], inside ? (a[i] & b[i]) : a[i]) << i;
        }
    }
}

TEST(RowArithmetic, ShiftBitsMovesOnePixel)
{
    // The rows put set bits at byte edges, so a bit carried from one byte into the next shows up.
    const std::vector<std::vector<uint8_t>> rows
        = {{0x80}, {0x01}, {0x80, 0x01}, {0x01, 0x80}, {0x5A, 0xC3, 0x7E}};
    for (const auto& row : rows) {
        const std::vector<int> bits = Bits(row);
        SCOPED_TRACE("row of " + std::to_string(row.size()) + " bytes starting " + std::to_string(row[0]));

        std::vector<uint8_t> right = row;
        ShiftBitsRight(right.data(), right.size());
        std::vector<int> expectedRight = bits;
        // Shifting right moves each pixel one place later, keeps the first pixel's value in place
        // and drops the last; {0x80} becomes bits 1, 1, 0, ... which is 0xC0.
        expectedRight.insert(expectedRight.begin(), bits.front());
        expectedRight.pop_back();
        EXPECT_EQ(Bits(right), expectedRight);

        for (uint8_t mask : {0x00, 0x01, 0x80}) {
            SCOPED_TRACE("mask " + std::to_string(mask));
            std::vector<uint8_t> left = row;
            ShiftBitsLeft(left.data(), left.size(), mask);
            // Shifting left moves each pixel one place earlier and shifts a 0 in at the end, then
            // the masked bits are ORed in; {0x01} with mask 0x01 becomes 0x02 | 0x01 = 0x03.
            std::vector<int> expectedLeft(bits.begin() + 1, bits.end());
            expectedLeft.push_back(0);
            // The masked bits of the old last byte land in the new last byte.
            const std::vector<int> fed = Bits({static_cast<uint8_t>(row.back() & mask)});
            for (size_t b = 0; b < 8; ++b)
                expectedLeft[expectedLeft.size() - 8 + b] |= fed[b];
            EXPECT_EQ(Bits(left), expectedLeft);
        }
    }
}

TEST(RowArithmetic, ByteSumsAndAbsoluteDifferences)
{
    const std::vector<uint8_t> bytes = {0, 1, 200, 255};
    // The sums show that adding 0 keeps 0xFFFFFFFF and 100 + 200 gives 300. The differences wrap
    // as unsigned with no clamping: 100 - 200 is 0xFFFFFF9C and 0 - 255 is 0xFFFFFF01.
    const std::vector<uint32_t> start = {0xFFFFFFFF, 5, 100, 0};
    std::vector<uint32_t> sums = start;
    std::vector<uint32_t> differences = start;
    AddBytesTo32(sums.data(), bytes.data(), bytes.size());
    SubBytesFrom32(differences.data(), bytes.data(), bytes.size());
    EXPECT_EQ(sums, (std::vector<uint32_t> {0xFFFFFFFF, 6, 300, 255}));
    EXPECT_EQ(differences, (std::vector<uint32_t> {0xFFFFFFFF, 4, 0xFFFFFF9C, 0xFFFFFF01}));

    const std::vector<uint32_t> a = {0, 7, 0xFFFFFFFF, 0x80000000};
    const std::vector<uint32_t> b = {0xFFFFFFFF, 3, 0, 0x80000000};
    // The absolute difference is taken on unsigned words, so 0 against 0xFFFFFFFF gives 0xFFFFFFFF
    // rather than a wrapped 1, and equal top-bit values give 0.
    const std::vector<uint32_t> expected = {0xFFFFFFFF, 4, 0xFFFFFFFF, 0};
    // The output starts at 1 so that any slot left unwritten shows up.
    std::vector<uint32_t> out(4, 1);
    AbsDiff32(a.size(), out.data(), a.data(), b.data());
    EXPECT_EQ(out, expected);
    std::vector<uint32_t> inPlace = a;
    AbsDiffInPlace32(inPlace.size(), inPlace.data(), b.data());
    EXPECT_EQ(inPlace, expected);
}

TEST(RowArithmetic, ClampIndexKeepsInsideTheRange)
{
    const struct {
        int64_t index;
        int64_t count;
        int64_t expected;
    } cases[] = {{-5, 10, 0}, {0, 10, 0}, {4, 10, 4}, {9, 10, 9}, {10, 10, 9}, {1LL << 40, 3, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampIndex(c.index, c.count), c.expected) << c.index << " of " << c.count;
}

TEST(SortedArray, InsertKeepsOrderUntilFull)
{
    std::vector<uint16_t> block = Block(3, {2, 5});
    // Inserting 4 fills the third slot in order. The array is then at capacity, so the 1 is not
    // taken, and a null block must be tolerated.
    SortedInsert(block.data(), 4);
    EXPECT_EQ(Contents(block), (std::vector<uint16_t> {2, 4, 5}));
    SortedInsert(block.data(), 1);
    EXPECT_EQ(Contents(block), (std::vector<uint16_t> {2, 4, 5}));
    SortedInsert(nullptr, 1);
}

TEST(SortedArray, RemoveReportsWhatHappened)
{
    const struct {
        const char* name;
        std::vector<uint16_t> values;
        uint16_t removing;
        uint16_t result;
        std::vector<uint16_t> left;
    } cases[] = {
        {"first of equal values", {3, 3, 9}, 3, SortedRemoved, {3, 9}},
        {"last value", {1, 4, 9}, 9, SortedRemoved, {1, 4}},
        {"absent value", {1, 4, 9}, 5, 3, {1, 4, 9}},
        {"empty array", {}, 5, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> block = Block(4, c.values);
        EXPECT_EQ(SortedRemove(block.data(), c.removing), c.result);
        EXPECT_EQ(Contents(block), c.left);
    }
    // With a null block the value passed is returned unchanged.
    EXPECT_EQ(SortedRemove(nullptr, 1234), 1234);
}

// Removing and merging against a multiset: random arrays of small values, so equal values are common.
TEST(SortedArray, RemoveAllAndMergeMatchAMultiset)
{
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The capacity runs from 1 to 12 and the own values fill at most that. The other array may
        // be longer than the capacity, and values from 0 to 7 make duplicates common.
        const auto capacity = static_cast<uint16_t>(1 + random() % 12);
        std::vector<uint16_t> own(random() % (capacity + 1));
        std::vector<uint16_t> other(random() % 10);
        for (auto& v : own)
            v = static_cast<uint16_t>(random() % 8);
        for (auto& v : other)
            v = static_cast<uint16_t>(random() % 8);

        std::vector<uint16_t> removed = Block(capacity, own);
        // The other block's capacity is exactly its count. Each value in it removes at most one
        // equal value, which is a multiset difference.
        SortedRemoveAll(removed.data(), Block(static_cast<uint16_t>(other.size()), other).data());
        std::multiset<uint16_t> expectedLeft(own.begin(), own.end());
        for (uint16_t v : other)
            if (auto at = expectedLeft.find(v); at != expectedLeft.end())
                expectedLeft.erase(at);
        EXPECT_EQ(Contents(removed), std::vector<uint16_t>(expectedLeft.begin(), expectedLeft.end()));

        std::vector<uint16_t> merged = Block(capacity, own);
        SortedMerge(merged.data(), Block(static_cast<uint16_t>(other.size()), other).data());
        std::vector<uint16_t> all = own;
        all.insert(all.end(), other.begin(), other.end());
        std::sort(all.begin(), all.end());
        // When the combined values overflow the capacity, the merge keeps the largest ones; with
        // capacity 2, {1} merged with {0, 3} leaves {1, 3}.
        all.erase(all.begin(), all.end() - std::min<size_t>(all.size(), capacity));
        EXPECT_EQ(Contents(merged), all);
    }
}

} // namespace
