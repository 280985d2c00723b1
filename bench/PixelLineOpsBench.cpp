#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "raster/CpuFeatures.h"
#include "raster/PixelLineOps.h"

namespace {

constexpr uint32_t Samples = 4096;

struct HotEntry {
    size_t entry;
    unsigned srcBytesPerSample;
    unsigned dstBytesPerSample;
};

// The entries the raster lines and video converters use most.
constexpr HotEntry HotEntries[] = {
    {PixelLineEntry::Widen8To16, 1, 2},
    {PixelLineEntry::Narrow16To8, 2, 1},
    {PixelLineEntry::Widen8To32, 1, 4},
    {PixelLineEntry::Narrow32To16, 4, 2},
    {PixelLineEntry::UInt32ToFloat, 4, 4},
    {PixelLineEntry::FloatToInt32, 4, 4},
};

// Runs the plain routine, the variant the dispatch picks for this processor and a memcpy of
// the destination bytes in one benchmark, reporting each one's time relative to memcpy.
void BenchEntry(benchmark::State& state, const HotEntry& hot)
{
    // 0x4A4A4A4A read as a float is about 3.3e6, in range for the float entries.
    std::vector<uint8_t> source(size_t {Samples} * hot.srcBytesPerSample, 0x4A);
    std::vector<uint8_t> destination(size_t {Samples} * hot.dstBytesPerSample);
    const PixelLineOp plain = PixelLineVariantOp(hot.entry, PixelLineVariant::Plain);
    const PixelLineOp best = PixelLineTableFor(DetectCpuFeatures())[hot.entry];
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
        std::memcpy(destination.data(), source.data(), std::min(source.size(), destination.size()));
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

constexpr const char* EntryNames[PixelLineEntry::Count] = {"Widen4To8", "Widen4To16", "Widen4To32",
    "Widen4To64", "Narrow8To4", "Widen8To16", "Widen8To32", "Widen8To64", "Narrow16To4", "Narrow16To8",
    "Widen16To32", "Widen16To64", "Narrow32To16", "Widen32To64", "UInt32ToFloat", "FloatToInt32"};

[[maybe_unused]] const bool Registered = [] {
    for (const HotEntry& hot : HotEntries)
        benchmark::RegisterBenchmark(
            EntryNames[hot.entry], [hot](benchmark::State& s) { BenchEntry(s, hot); });
    return true;
}();

} // namespace
