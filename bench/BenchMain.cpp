/*
 * Hooks run on the taken features before Initialize, so the option never reaches the library's
 * unrecognised-argument check and hooks can register cases first.
 */
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "BenchFeatures.h"

// The benchmark library's main with --features=MASK taken first.
int main(int argc, char** argv)
{
    RunFeaturesHooks(TakeFeaturesOption(argc, argv));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
