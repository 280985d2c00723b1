#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchTiming.h"
#include "raster/Raster1DRGB.h"

// Line conversions of the 8-bit grey and colour lines beside what a user would write instead: a
// plain loop doing the same arithmetic on the bytes, and a memcpy of the destination's bytes.
// Before timing, the conversion's line must equal the plain loop's bytes; otherwise the program
// ends with a failure. Counters line/loop and line/memcpy: medians of per-pair ratios, each pair
// timed in alternation (bench/BenchTiming.h).

namespace {

constexpr uint32_t Pixels = 4096;

struct LineCase {
    const char* name;
    std::function<std::unique_ptr<Raster1DAbstract>()> makeSource;
    std::function<std::unique_ptr<Raster1DAbstract>()> makeDestination;
    // The same conversion as a plain loop over the buffers.
    void (*plainLoop)(uint8_t* destination, const uint8_t* source, uint32_t pixels);
};

size_t BufferBytes(const Raster1DAbstract& line)
{
    const int64_t bits
        = line.GetBitsPerPixel() < 0 ? -int64_t {line.GetBitsPerPixel()} : line.GetBitsPerPixel();
    return static_cast<size_t>((line.Size * bits + 7) / 8);
}

void GreyToRgbLoop(uint8_t* destination, const uint8_t* source, uint32_t pixels)
{
    for (uint32_t x = 0; x < pixels; ++x)
        destination[3 * x] = destination[3 * x + 1] = destination[3 * x + 2] = source[x];
}

void RgbToGreyLoop(uint8_t* destination, const uint8_t* source, uint32_t pixels)
{
    for (uint32_t x = 0; x < pixels; ++x)
        destination[x] = static_cast<uint8_t>((source[3 * x] + source[3 * x + 1] + source[3 * x + 2]) / 3);
}

// 8 to 16 bits per sample, `Samples` per pixel.
template <uint32_t Samples> void WidenLoop(uint8_t* destination, const uint8_t* source, uint32_t pixels)
{
    for (uint32_t i = 0; i < pixels * Samples; ++i) {
        const auto wide = static_cast<uint16_t>(source[i] * 257);
        std::memcpy(destination + 2 * i, &wide, sizeof wide);
    }
}

template <class Line> std::function<std::unique_ptr<Raster1DAbstract>()> Maker()
{
    return [] {
        auto line = std::make_unique<Line>();
        line->AllocLine(Pixels);
        return line;
    };
}

void BenchLine(benchmark::State& state, const LineCase& line)
{
    const auto source = line.makeSource();
    const auto destination = line.makeDestination();
    for (size_t i = 0; i < BufferBytes(*source); ++i)
        source->Data[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> reference(BufferBytes(*destination));
    destination->SetLine(source.get());
    line.plainLoop(reference.data(), source->Data, Pixels);
    if (std::memcmp(destination->Data, reference.data(), reference.size()) != 0)
        FailBenchmark(std::string(line.name) + ": the line conversion differs from the plain loop");
    auto ours = [&] { destination->SetLine(source.get()); };
    auto loop = [&] { line.plainLoop(reference.data(), source->Data, Pixels); };
    auto copy = [&] { std::memcpy(reference.data(), destination->Data, reference.size()); };
    const int calls = std::max({CallsPerBatch(ours), CallsPerBatch(loop), CallsPerBatch(copy)});
    AlternatedPairs byLoop(calls), byCopy(calls);
    auto timePairs = [&] {
        byLoop.TimePair(ours, loop);
        byCopy.TimePair(ours, copy);
    };
    for (auto _ : state)
        timePairs();
    while (byLoop.Pairs() < LeastPairs)
        timePairs();
    byLoop.Report(state, "line/loop", "line", "loop");
    byCopy.Report(state, "line/memcpy", "line", "memcpy");
    state.SetItemsProcessed(state.iterations() * Pixels);
}

[[maybe_unused]] const bool Registered = [] {
    static const LineCase cases[] = {
        {"Grey8ToRGB24", Maker<Raster1D_8Bit>(), Maker<Raster1D_8BitRGB>(), GreyToRgbLoop},
        {"RGB24ToGrey8", Maker<Raster1D_8BitRGB>(), Maker<Raster1D_8Bit>(), RgbToGreyLoop},
        {"Grey8ToGrey16", Maker<Raster1D_8Bit>(), Maker<Raster1D_16Bit>(), WidenLoop<1>},
        {"RGB24ToRGB48", Maker<Raster1D_8BitRGB>(), Maker<Raster1D_16BitRGB>(), WidenLoop<3>},
    };
    for (const LineCase& c : cases)
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& s) { BenchLine(s, c); });
    return true;
}();

} // namespace
