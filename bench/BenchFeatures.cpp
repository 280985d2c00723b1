/*
 * Takes --features= arguments out of argv and applies each to dispatch, then reports the features
 * chosen; hooks stored from static initialisers are later run in the order they were added.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "BenchFeatures.h"
#include "cpu/CpuDispatch.h"

namespace {

constexpr char FeaturesOption[] = "--features=";

std::vector<FeaturesHook>& Hooks()
{
    // A function-local static is built on first call, so hooks added from other files' static
    // initialisers never meet an unconstructed vector.
    static std::vector<FeaturesHook> hooks;
    return hooks;
}

} // namespace

CpuFeatures TakeFeaturesOption(int& argc, char** argv)
{
    // Compacts argv in place: argv[0] stays and the other arguments keep their order.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], FeaturesOption, std::strlen(FeaturesOption)) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::optional<CpuFeatures> mask = CpuFeatureMaskFromText(argv[i] + std::strlen(FeaturesOption));
        if (!mask) {
            std::fprintf(stderr, "%s: bad feature mask\n", argv[i]);
            std::exit(EXIT_FAILURE);
        }
        RestrictCpuFeatures(*mask);
    }
    argc = kept;
    argv[argc] = nullptr;
    const CpuFeatures features = ProcessorCpuFeatures();
    std::fprintf(stderr, "dispatch features 0x%X (%s)\n", features, CpuLevelName(HighestCpuLevel(features)));
    return features;
}

bool AddFeaturesHook(FeaturesHook hook)
{
    Hooks().push_back(hook);
    return true;
}

void RunFeaturesHooks(CpuFeatures features)
{
    for (const FeaturesHook hook : Hooks())
        hook(features);
}
