/*
 * Checks DetectCpuFeatures against two independent sources: the compiler's __builtin_cpu_supports
 * and the flags line of the first processor in /proc/cpuinfo. Each listed feature bit must match
 * the compiler's answer, and also the kernel's when a flags line was found. No bit outside the
 * listed ones may be set, and a second call must return the same mask.
 */
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "raster/CpuFeatures.h"

namespace {

// The flags of the first processor in /proc/cpuinfo.
std::set<std::string> KernelCpuFlags()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            std::set<std::string> flags;
            for (std::string w; words >> w;)
                flags.insert(w);
            return flags;
        }
    // Empty when the file cannot be read or has no flags line. The test then skips the kernel
    // comparison.
    return {};
}

TEST(CpuFeatures, AgreeWithTheCompilerAndTheKernel)
{
    const CpuFeatures features = DetectCpuFeatures();
    const std::set<std::string> kernel = KernelCpuFlags();
    // GCC requires __builtin_cpu_init before __builtin_cpu_supports outside constructors. Calling
    // it here makes the compiler column below valid.
    __builtin_cpu_init();
    // Each row pairs a feature bit with the compiler's answer and the kernel's flag name. The
    // kernel spells SSE4.1 and SSE4.2 as sse4_1 and sse4_2.
    const struct {
        CpuFeatures bit;
        bool compiler;
        const char* kernelName;
    } cases[] = {
        {CpuFeatureMmx, __builtin_cpu_supports("mmx") != 0, "mmx"},
        {CpuFeatureSse, __builtin_cpu_supports("sse") != 0, "sse"},
        {CpuFeatureSse2, __builtin_cpu_supports("sse2") != 0, "sse2"},
        {CpuFeatureSsse3, __builtin_cpu_supports("ssse3") != 0, "ssse3"},
        {CpuFeatureSse41, __builtin_cpu_supports("sse4.1") != 0, "sse4_1"},
        {CpuFeatureSse42, __builtin_cpu_supports("sse4.2") != 0, "sse4_2"},
        {CpuFeatureCmov, __builtin_cpu_supports("cmov") != 0, "cmov"},
        {CpuFeatureAvx2, __builtin_cpu_supports("avx2") != 0, "avx2"},
        {CpuFeatureAvx512F, __builtin_cpu_supports("avx512f") != 0, "avx512f"},
        {CpuFeatureAvx512Dq, __builtin_cpu_supports("avx512dq") != 0, "avx512dq"},
        {CpuFeatureAvx512Bw, __builtin_cpu_supports("avx512bw") != 0, "avx512bw"},
        {CpuFeatureAvx512Vl, __builtin_cpu_supports("avx512vl") != 0, "avx512vl"},
        {CpuFeatureAvx512Vbmi, __builtin_cpu_supports("avx512vbmi") != 0, "avx512vbmi"},
    };
    CpuFeatures known = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kernelName);
        known |= c.bit;
        EXPECT_EQ((features & c.bit) != 0, c.compiler);
        if (!kernel.empty()) {
            EXPECT_EQ((features & c.bit) != 0, kernel.count(c.kernelName) == 1);
        }
    }
    // known collects every listed bit, so any other bit set in features fails here.
    EXPECT_EQ(features & ~known, 0U);
    EXPECT_EQ(DetectCpuFeatures(), features);
}

} // namespace
