#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "raster/CpuFeatures.h"
#include "raster/PixelLineOps.h"

namespace {

constexpr uint32_t Samples = 4096;

struct EntryShape {
    const char* name;
    unsigned srcBits;
    unsigned dstBits;
};

// Sample widths of every table entry, in entry order: each dispatched variant is timed.
constexpr EntryShape Entries[PixelLineEntry::Count] = {
    {"Widen4To8", 4, 8},
    {"Widen4To16", 4, 16},
    {"Widen4To32", 4, 32},
    {"Widen4To64", 4, 64},
    {"Narrow8To4", 8, 4},
    {"Widen8To16", 8, 16},
    {"Widen8To32", 8, 32},
    {"Widen8To64", 8, 64},
    {"Narrow16To4", 16, 4},
    {"Narrow16To8", 16, 8},
    {"Widen16To32", 16, 32},
    {"Widen16To64", 16, 64},
    {"Narrow32To16", 32, 16},
    {"Widen32To64", 32, 64},
    {"UInt32ToFloat", 32, 32},
    {"FloatToInt32", 32, 32},
};

// Runs the plain routine, the variant the dispatch picks for this processor and a memcpy of
// the destination bytes in one benchmark, reporting each one's time relative to memcpy.
void BenchEntry(benchmark::State& state, size_t entry)
{
    // 0x4A4A4A4A read as a float is about 3.3e6, in range for the float entries.
    const EntryShape& shape = Entries[entry];
    std::vector<uint8_t> source(size_t {Samples} * shape.srcBits / CHAR_BIT, 0x4A);
    std::vector<uint8_t> destination(size_t {Samples} * shape.dstBits / CHAR_BIT);
    // The baseline writes as many bytes as the conversions do, from a run of that size.
    const std::vector<uint8_t> copySource(destination.size(), 0x4A);
    const PixelLineOp plain = PixelLineVariantOp(entry, PixelLineVariant::Plain);
    const PixelLineOp best = PixelLineTableFor(DetectCpuFeatures())[entry];
    using Clock = std::chrono::steady_clock;
    Clock::duration plainTime {}, bestTime {}, copyTime {};
    for (auto _ : state) {
        auto t0 = Clock::now();
        plain(destination.data(), source.data(), Samples);
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        best(destination.data(), source.data(), Samples);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        std::memcpy(destination.data(), copySource.data(), destination.size());
        benchmark::ClobberMemory();
        auto t3 = Clock::now();
        plainTime += t1 - t0;
        bestTime += t2 - t1;
        copyTime += t3 - t2;
    }
    const double copy = static_cast<double>(copyTime.count());
    state.counters["plain/memcpy"] = copy > 0 ? plainTime.count() / copy : 0.0;
    state.counters["best/memcpy"] = copy > 0 ? bestTime.count() / copy : 0.0;
    state.counters["plain/best"]
        = bestTime.count() > 0 ? static_cast<double>(plainTime.count()) / bestTime.count() : 0.0;
    state.SetItemsProcessed(state.iterations() * Samples);
}

[[maybe_unused]] const bool Registered = [] {
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry)
        benchmark::RegisterBenchmark(
            Entries[entry].name, [entry](benchmark::State& s) { BenchEntry(s, entry); });
    return true;
}();

} // namespace
