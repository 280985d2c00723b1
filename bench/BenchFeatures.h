#pragma once

#include "cpu/CpuFeatures.h"

// --features=MASK on a benchmark's command line: a set of CpuFeatures bits (decimal or 0x hex) or a
// level name ("avx2": the features of that level), as PELORIN_CPU_FEATURES takes it. Our routines
// are then chosen from the processor's features within the mask (RestrictCpuFeatures), and each
// benchmark masks the libraries it times beside ours alike, in a features hook; e.g.
// --features=avx2 times the path of a processor with AVX2 and no AVX-512 on both sides.

// Takes --features=MASK out of argv, restricts our dispatch to it and returns the features our
// routines are chosen by; ends the program on a bad mask.
CpuFeatures TakeFeaturesOption(int& argc, char** argv);

// A benchmark's step once the features are known: mask a library the same way, register cases.
using FeaturesHook = void (*)(CpuFeatures features);
// Adds a hook (from a static initialiser); bench/BenchMain.cpp runs them after taking the option.
bool AddFeaturesHook(FeaturesHook hook);
// Runs the hooks added, in order.
void RunFeaturesHooks(CpuFeatures features);
