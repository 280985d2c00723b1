#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "raster/CpuFeatures.h"
#include "raster/PixelLineOps.h"

namespace {

constexpr uint32_t Samples = 4096;

// Runs the plain routine, the variant the dispatch picks for this processor and a memcpy of
// the destination bytes in one benchmark, reporting each one's time relative to memcpy.
void BenchEntry(benchmark::State& state, size_t entry)
{
    // 0x4A4A4A4A read as a float is about 3.3e6, in range for the float entries.
    const PixelLineEntryShape& shape = PixelLineEntryShapes[entry];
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
            PixelLineEntryShapes[entry].name, [entry](benchmark::State& s) { BenchEntry(s, entry); });
    return true;
}();

} // namespace
