#include "fuzz/AttackInputs.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <iostream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "formats/ImageFormatList.h"
#include "formats/internal/LoadBudget.h"
#include "raster/ImageFrame.h"

#include "HeapPeak.h"
#include "ReadFromMemory.h"

// Loads each attack input (fuzz/AttackInputs.h) at full size with its reader under the default
// limits: frames of one decoded pixel, one row of data under a widening transform, containers of
// such members, one very long text line. Each loads within 64 MiB, and within 100 ms of processor
// time in an optimised build without sanitizers (the only build where the time means anything),
// or is refused as cheaply. Memory is the load budget's highest charge and, in a sanitizer build,
// the heap the load took.

#if defined(NDEBUG) && defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)                               \
    && !defined(__SANITIZE_THREAD__)
#define ATTACK_CPU_TIMED 1
#endif

namespace attack {

// Names a row in the test's messages.
void PrintTo(const AttackInput& input, std::ostream* out)
{
    *out << input.name;
}

} // namespace attack

namespace {

using attack::AttackInput;

constexpr uint64_t MostBytes = uint64_t {64} << 20;
constexpr double MostCpuSeconds = 0.1;

const ImageFormatEntry* ReaderEntry(const AttackInput& input)
{
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next)
        if (entry->Load && MatchesExtension(*entry, input.extension)
            && (!input.variant || (entry->Variant && std::strcmp(entry->Variant, input.variant) == 0)))
            return entry;
    return nullptr;
}

double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Outcome {
    uint64_t charge = 0;
    int64_t heapPeak = -1; // -1: not measured
    double cpuSeconds = 0;
    uint32_t frames = 0;
};

Outcome LoadUnderDefaultLimits(const ImageFormatEntry& entry, const attack::Bytes& bytes)
{
    Outcome outcome;
    LastLoadHighestCharge() = 0;
    const double start = ThreadCpuSeconds();
    const auto [frame, peak] = WithHeapPeak([&] { return ReadFromMemory(entry, bytes); });
    outcome.cpuSeconds = ThreadCpuSeconds() - start;
    outcome.heapPeak = peak;
    outcome.charge = LastLoadHighestCharge();
    for (const ImageFrame* f = &frame; f; f = f->Next.get())
        outcome.frames += f->Raster ? 1 : 0;
    return outcome;
}

class AttackClassTable : public testing::TestWithParam<AttackInput> { };

TEST_P(AttackClassTable, LoadsWithinMemoryAndTimeOrIsRefused)
{
    const AttackInput& input = GetParam();
    const ImageFormatEntry* entry = ReaderEntry(input);
    ASSERT_NE(entry, nullptr) << "no reader for " << input.extension;
    const attack::Bytes bytes = input.make(attack::Scale::Full);
    const Outcome outcome = LoadUnderDefaultLimits(*entry, bytes);
    std::cout << input.name << ": " << bytes.size() << " bytes, " << outcome.frames << " frames, charge "
              << outcome.charge << ", heap peak " << outcome.heapPeak << ", processor "
              << outcome.cpuSeconds * 1000 << " ms\n";
    EXPECT_LE(outcome.charge, MostBytes);
    EXPECT_LE(outcome.heapPeak, static_cast<int64_t>(MostBytes));
#ifdef ATTACK_CPU_TIMED
    EXPECT_LE(outcome.cpuSeconds, MostCpuSeconds);
#endif
}

INSTANTIATE_TEST_SUITE_P(AttackClass, AttackClassTable, testing::ValuesIn(attack::AttackInputs),
    [](const testing::TestParamInfo<AttackInput>& info) { return std::string(info.param.name); });

} // namespace
