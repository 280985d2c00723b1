/*
 * Runs CircularBuffer through scripted scenarios of puts, gets, count checks and clears, each on a
 * new ring of a given capacity. The expected values capture how it behaves at the edges. The count
 * comes out as (write - read) modulo the capacity, so a full ring reports 0. A fifth value
 * overwrites the oldest slot. Clear resets the count but leaves the stored values in place. A get
 * on an empty ring returns whatever its slot holds.
 */
#include "camera/CircularBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One step of a scenario: put a value, or get one and expect it.
struct Step {
    // Put stores `value`, Get expects `value`, Count expects `value` as a count, and Clear ignores
    // it.
    enum Kind { Put, Get, Count, Clear } kind;
    double value; // put value, expected get value or expected count
};

TEST(CircularBuffer, FollowsScenarios)
{
    const struct {
        const char* name;
        size_t capacity;
        std::vector<Step> steps;
    } cases[] = {
        {"three in, three out, then the unwritten slot again", 4,
            {{Step::Put, 1}, {Step::Put, 2}, {Step::Put, 3}, {Step::Count, 3}, {Step::Get, 1}, {Step::Get, 2},
                {Step::Get, 3}, {Step::Get, 0}, {Step::Count, 0}, {Step::Get, 0}}},
        {"a fifth value overwrites the first slot and the count under-reports", 4,
            {{Step::Put, 1}, {Step::Put, 2}, {Step::Put, 3}, {Step::Put, 4}, {Step::Count, 0}, {Step::Put, 5},
                {Step::Count, 1}, {Step::Get, 5}, {Step::Get, 2}}},
        {"the count wraps around the end of the ring", 4,
            {{Step::Put, 1}, {Step::Put, 2}, {Step::Put, 3}, {Step::Get, 1}, {Step::Get, 2}, {Step::Put, 4},
                {Step::Put, 5}, {Step::Count, 3}, {Step::Get, 3}, {Step::Get, 4}, {Step::Get, 5}}},
        {"clear empties the ring", 4,
            {{Step::Put, 7}, {Step::Put, 8}, {Step::Clear, 0}, {Step::Count, 0}, {Step::Get, 7}}},
        {"capacity 0 holds nothing", 0,
            {{Step::Put, 1}, {Step::Put, 2}, {Step::Count, 0}, {Step::Get, 0}, {Step::Clear, 0},
                {Step::Get, 0}}},
        {"capacity 1 keeps the last value", 1,
            {{Step::Put, 1}, {Step::Put, 2}, {Step::Count, 0}, {Step::Get, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CircularBuffer ring(c.capacity);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            switch (step.kind) {
            case Step::Put:
                ring.Put(step.value);
                break;
            case Step::Get:
                EXPECT_EQ(ring.Get(), step.value);
                break;
            case Step::Count:
                // The stored double is cast to unsigned because Count returns an unsigned number.
                EXPECT_EQ(ring.Count(), static_cast<unsigned>(step.value));
                break;
            case Step::Clear:
                ring.Clear();
                break;
            }
        }
    }
}

} // namespace
