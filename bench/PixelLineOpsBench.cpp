#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchFeatures.h"
#include "BenchTiming.h"
#include "cpu/CpuFeatures.h"
#include "raster/PixelLineOps.h"

// Every table entry with a variant, the plain routine beside the variant the dispatch picks for this
// processor, or for its features within --features=MASK (bench/BenchFeatures.h; e.g. --features=avx2, no
// AVX-512), over 4096 samples cut into lines of 16, 64 or 4096 samples, for several kinds of sample
// values. Counter plain/best: the median of the per-pair ratios plain time / dispatched time, the
// two timed in alternated pairs (bench/BenchTiming.h). Both outputs are compared before timing; a
// difference ends the program with a failure.

namespace {

constexpr uint32_t RunSamples = 4096;
constexpr uint32_t LineLengths[] = {16, 64, 4096};

// Bytes with every top bit set, so every sample of any width is at least half its range (and
// negative as a float).
std::vector<uint8_t> HighBitBytes(size_t size)
{
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random() | 0x80U);
    return bytes;
}

// 32-bit words cycling through floats no 32-bit integer holds: NaN, infinities and magnitudes
// of 2^32 and beyond, with the sign of both.
std::vector<uint8_t> OutOfRangeBytes(size_t size)
{
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), 5.0e9F, -3.0e9F, 1.0e19F, -7.5e12F, 1.0e30F};
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        const uint32_t word = std::bit_cast<uint32_t>(values[i / 4 % std::size(values)]);
        bytes[i] = static_cast<uint8_t>(word >> (i % 4 * CHAR_BIT));
    }
    return bytes;
}

std::vector<uint8_t> RandomBytes(size_t size)
{
    std::mt19937 random(5);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// 0x4A4A4A4A read as a float is about 3.3e6, in range for the float entries.
std::vector<uint8_t> ConstantBytes(size_t size)
{
    return std::vector<uint8_t>(size, 0x4A);
}

struct InputClass {
    const char* name;
    std::vector<uint8_t> (*bytes)(size_t size);
};
const InputClass InputClasses[] = {{"high_bit", HighBitBytes}, {"nan_out_of_range", OutOfRangeBytes},
    {"random", RandomBytes}, {"constant", ConstantBytes}};

constexpr size_t PageBytes = 4096;

// Bytes starting on a page of their own: each routine meets the same distances between the pages
// of its source and destination, which decide how the processor's memory accesses interfere.
using PageBytesBuffer = std::unique_ptr<uint8_t, decltype(&std::free)>;
PageBytesBuffer PageAligned(const std::vector<uint8_t>& bytes)
{
    const size_t pages = (bytes.size() + PageBytes - 1) / PageBytes;
    PageBytesBuffer buffer(
        static_cast<uint8_t*>(std::aligned_alloc(PageBytes, pages * PageBytes)), std::free);
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    return buffer;
}

// Converts RunSamples samples as consecutive lines of `length` samples.
void ConvertRun(PixelLineOp op, uint8_t* destination, const uint8_t* source, const PixelLineEntryShape& shape,
    uint32_t length)
{
    for (uint32_t start = 0; start < RunSamples; start += length)
        op(destination + size_t {start} * shape.dstBits / CHAR_BIT,
            source + size_t {start} * shape.srcBits / CHAR_BIT, length);
}

void BenchEntry(
    benchmark::State& state, size_t entry, const InputClass& input, uint32_t length, CpuFeatures features)
{
    const PixelLineEntryShape& shape = PixelLineEntryShapes[entry];
    const PageBytesBuffer source = PageAligned(input.bytes(size_t {RunSamples} * shape.srcBits / CHAR_BIT));
    const size_t outBytes = size_t {RunSamples} * shape.dstBits / CHAR_BIT;
    // Different fills, so a byte one routine leaves unwritten shows as a difference.
    const PageBytesBuffer plainOut = PageAligned(std::vector<uint8_t>(outBytes, 0x00));
    const PageBytesBuffer bestOut = PageAligned(std::vector<uint8_t>(outBytes, 0xFF));
    const PixelLineOp plain = PixelLineVariantOp(entry, CpuLevel::Plain);
    const PixelLineOp best = PixelLineTableFor(features)[entry];
    ConvertRun(plain, plainOut.get(), source.get(), shape, length);
    ConvertRun(best, bestOut.get(), source.get(), shape, length);
    if (std::memcmp(plainOut.get(), bestOut.get(), outBytes) != 0) {
        std::fprintf(stderr, "%s: the dispatched variant differs from the plain routine (%s, lines of %u)\n",
            shape.name, input.name, length);
        std::exit(EXIT_FAILURE);
    }
    auto plainRun = [&] { ConvertRun(plain, plainOut.get(), source.get(), shape, length); };
    auto bestRun = [&] { ConvertRun(best, bestOut.get(), source.get(), shape, length); };
    TimeAlternated(state, plainRun, bestRun, "plain/best", "plain", "best");
    state.SetItemsProcessed(state.iterations() * RunSamples * 2);
}

// The level of the variant the dispatch picks for an entry (Plain when it keeps the plain routine).
CpuLevel DispatchedLevel(size_t entry, CpuFeatures features)
{
    const PixelLineOp dispatched = PixelLineTableFor(features)[entry];
    for (const CpuLevel level : CpuLevels)
        if (PixelLineVariantOp(entry, level) == dispatched)
            return level;
    return CpuLevel::Plain;
}

// The entries whose dispatched variant is not the plain routine; the label names its level. A
// variant the dispatch does not pick on this path (MMX where SSE2 exists) is never timed.
void RegisterEntries(CpuFeatures features)
{
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry) {
        const CpuLevel level = DispatchedLevel(entry, features);
        if (level == CpuLevel::Plain)
            continue;
        for (const InputClass& input : InputClasses)
            for (uint32_t length : LineLengths) {
                const std::string name = std::string(PixelLineEntryShapes[entry].name) + "/" + input.name
                    + "/" + std::to_string(length);
                benchmark::RegisterBenchmark(
                    name.c_str(), [entry, &input, length, features, level](benchmark::State& s) {
                        s.SetLabel(CpuLevelName(level));
                        BenchEntry(s, entry, input, length, features);
                    });
            }
    }
}

[[maybe_unused]] const bool Hooked = AddFeaturesHook(RegisterEntries);

} // namespace
