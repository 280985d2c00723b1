#include "cpu/CpuDispatch.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

constexpr char FeaturesVariable[] = "PELORIN_CPU_FEATURES";

// The detected features less those the environment leaves out.
CpuFeatures FeaturesOfThisRun()
{
    const CpuFeatures detected = DetectCpuFeatures();
    const char* text = std::getenv(FeaturesVariable);
    if (!text)
        return detected;
    const std::optional<CpuFeatures> mask = CpuFeatureMaskFromText(text);
    if (!mask) {
        std::fprintf(stderr, "%s=%s: neither a level name nor a number; ignored\n", FeaturesVariable, text);
        return detected;
    }
    return detected & *mask;
}

std::atomic<CpuFeatures> Restriction {~CpuFeatures {0}};

// Guards Tables and every choice, so that the tables are chosen for one level at a time.
std::mutex DispatchLock;
CpuDispatchTable* Tables = nullptr; // the table registered last; each links to the one before

} // namespace

CpuFeatures ProcessorCpuFeatures()
{
    static const CpuFeatures features = FeaturesOfThisRun();
    return features & Restriction.load(std::memory_order_acquire);
}

CpuLevel ProcessorCpuLevel()
{
    return HighestCpuLevel(ProcessorCpuFeatures());
}

CpuLevel RegisterCpuDispatch(CpuDispatchTable& table)
{
    const std::lock_guard<std::mutex> lock(DispatchLock);
    if (!table.registered_) {
        table.next_ = Tables;
        table.registered_ = true;
        Tables = &table;
    }
    const CpuLevel level = ProcessorCpuLevel();
    table.Choose(level);
    return level;
}

void RestrictCpuFeatures(CpuFeatures mask)
{
    const std::lock_guard<std::mutex> lock(DispatchLock);
    Restriction.fetch_and(mask, std::memory_order_acq_rel);
    const CpuLevel level = ProcessorCpuLevel();
    for (CpuDispatchTable* table = Tables; table; table = table->next_)
        table->Choose(level);
}
