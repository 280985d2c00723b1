#pragma once

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Processor time of the calling thread, in seconds: a step that waits for the processor while
// other programs run does not count the wait.
inline double ThreadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The median of `values` (reordered), so a pass another process interrupts does not weigh on it.
template <typename T> T Median(std::vector<T>& values)
{
    std::nth_element(
        values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Ends the benchmark program with a failure: a wrong output must not pass as a timing.
[[noreturn]] inline void FailBenchmark(const std::string& what)
{
    std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
    std::exit(EXIT_FAILURE);
}

// Two steps timed in pairs, one after the other, the step that goes first changing from pair to
// pair, so neither gains from the caches the other leaves. The figure is the median of the
// per-pair ratios first / second: a pair another process interrupts does not weigh on it, and a
// step that is slower only when it follows the other does not hide in a sum.
class AlternatedPairs {
public:
    // Calls of each step in one timed batch (at least 1): batches long beside the clock's cost.
    explicit AlternatedPairs(int callsPerBatch = 1)
        : calls_(std::max(callsPerBatch, 1))
    {
    }

    template <class First, class Second> void TimePair(First& first, Second& second)
    {
        double firstSeconds = 0;
        double secondSeconds = 0;
        if (firstLeads_) {
            firstSeconds = Batch(first);
            secondSeconds = Batch(second);
        } else {
            secondSeconds = Batch(second);
            firstSeconds = Batch(first);
        }
        firstLeads_ = !firstLeads_;
        firstTimes_.push_back(firstSeconds);
        secondTimes_.push_back(secondSeconds);
        ratios_.push_back(secondSeconds > 0 ? firstSeconds / secondSeconds : 0.0);
    }

    size_t Pairs() const { return ratios_.size(); }

    // Counters: `ratioName` the median of the per-pair ratios, `firstName`_ms and `secondName`_ms
    // the median time of one call of each step, and the number of pairs.
    void Report(benchmark::State& state, const char* ratioName, const char* firstName, const char* secondName)
    {
        state.counters[ratioName] = Median(ratios_);
        state.counters[std::string(firstName) + "_ms"] = Median(firstTimes_) * 1e3 / calls_;
        state.counters[std::string(secondName) + "_ms"] = Median(secondTimes_) * 1e3 / calls_;
        state.counters["pairs"] = static_cast<double>(ratios_.size());
    }

private:
    template <class Step> double Batch(Step& step)
    {
        const double start = ThreadSeconds();
        for (int call = 0; call < calls_; ++call) {
            step();
            benchmark::ClobberMemory();
        }
        return ThreadSeconds() - start;
    }

    int calls_;
    bool firstLeads_ = true;
    std::vector<double> firstTimes_, secondTimes_, ratios_;
};

// The fewest pairs a figure is the median of.
inline constexpr size_t LeastPairs = 5;
// The shortest timed batch, in seconds: the processor-time clock costs well under a microsecond.
inline constexpr double LeastBatchSeconds = 5e-4;

// Calls of a step (run once here) that make a batch of at least LeastBatchSeconds.
template <class Step> int CallsPerBatch(Step& step)
{
    const double start = ThreadSeconds();
    step();
    const double once = ThreadSeconds() - start;
    return once >= LeastBatchSeconds ? 1
                                     : static_cast<int>(std::ceil(LeastBatchSeconds / std::max(once, 1e-8)));
}

// Times `ours` beside `reference` in alternated pairs, one pair per benchmark iteration and at
// least LeastPairs, and reports the median of the per-pair ratios ours/reference as `ratioName`.
// Both steps must do the same work each time they are called.
template <class Ours, class Reference>
void TimeAlternated(benchmark::State& state, Ours ours, Reference reference, const char* ratioName,
    const char* oursName = "ours", const char* referenceName = "reference")
{
    AlternatedPairs pairs(std::max(CallsPerBatch(ours), CallsPerBatch(reference)));
    for (auto _ : state)
        pairs.TimePair(ours, reference);
    while (pairs.Pairs() < LeastPairs)
        pairs.TimePair(ours, reference);
    pairs.Report(state, ratioName, oursName, referenceName);
}
