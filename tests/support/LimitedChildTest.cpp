/*
 * Checks that RunLimitedChild tells apart work that returns, work that sleeps past the time limit,
 * work that grows past the memory limit and work that aborts. Each case is run in turn and its
 * outcome flags are compared with what the case expects. The report is compared only when the work
 * is within its limits, and the signal only when one is expected. A further test holds 128 MiB in
 * the parent before forking, more than the limit. It checks that this memory is not counted
 * against the child, because the child's baseline is taken after the fork.
 */
#include "support/LimitedChild.h"

#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr uint64_t MiB = 1024 * 1024;
// Generous time so a loaded machine does not end the memory cases first.
constexpr ChildLimits SmallLimits {10s, 64 * MiB};
constexpr ChildLimits ShortLimits {300ms, 64 * MiB};

// Touches `bytes` fresh bytes so they become resident, and returns one of them.
std::string Touch(size_t bytes)
{
    // Filling the vector with 'x' writes every byte, so its pages become resident. Returning one
    // byte keeps the block in use.
    std::vector<char> block(bytes, 'x');
    return std::string(1, block[bytes / 2]);
}

TEST(LimitedChild, TellsWorkWithinTheLimitsFromWorkPastThem)
{
    const struct {
        const char* name;
        std::function<std::string()> work;
        ChildLimits limits;
        bool withinLimits;
        bool timedOut;
        bool overMemory;
        int signal; // checked when not 0
        std::string report;
    } cases[] = {
        {"returns its report", [] { return std::string("done"); }, SmallLimits, true, false, false, 0,
            "done"},
        {"stays under the memory limit", [] { return Touch(16 * MiB); }, SmallLimits, true, false, false, 0,
            "x"},
        {"sleeps past the time limit",
            [] {
                // Five seconds is far past the 300 ms limit. The later wall-time check expects the
                // kill to come well before the sleep would end.
                std::this_thread::sleep_for(5s);
                return std::string("late");
            },
            ShortLimits, false, true, false, SIGKILL, ""},
        {"touches memory past the limit", [] { return Touch(160 * MiB); }, SmallLimits, false, false, true, 0,
            ""},
        {"aborts", []() -> std::string { std::abort(); }, SmallLimits, false, false, false, SIGABRT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = RunLimitedChild(c.work, c.limits);
        EXPECT_EQ(outcome.WithinLimits(), c.withinLimits) << Describe(outcome);
        EXPECT_EQ(outcome.timedOut, c.timedOut) << Describe(outcome);
        EXPECT_EQ(outcome.overMemory, c.overMemory) << Describe(outcome);
        if (c.withinLimits) {
            EXPECT_EQ(outcome.report, c.report);
        }
        if (c.signal != 0) {
            EXPECT_EQ(outcome.signal, c.signal) << Describe(outcome);
        }
        if (c.timedOut) {
            EXPECT_LT(outcome.wallTime, 5s) << "the child was not killed at the limit";
        }
    }
}

TEST(LimitedChild, MemoryTheParentHeldBeforeTheForkDoesNotCount)
{
    // 128 MiB is twice the 64 MiB limit, so counting this memory would fail the test.
    std::vector<char> held(128 * MiB, 'p');
    // The child only reads a byte of the parent's block, so its pages are shared with the parent
    // rather than copied.
    const ChildOutcome outcome = RunLimitedChild([&] { return std::string(1, held[MiB]); }, SmallLimits);
    EXPECT_TRUE(outcome.WithinLimits()) << Describe(outcome);
    EXPECT_EQ(outcome.report, "p");
}

} // namespace
