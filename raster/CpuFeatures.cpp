#include "raster/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

CpuFeatures DetectCpuFeatures()
{
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned FeatureLeaf = 1;
    // On i386 this also checks that the ID flag can be toggled (no CPUID gives 0). GCC's
    // cpuid.h returns the highest leaf unsigned, clang's as int.
    if (static_cast<unsigned>(__get_cpuid_max(0, nullptr)) < FeatureLeaf)
        return 0;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(FeatureLeaf, &eax, &ebx, &ecx, &edx))
        return 0;
    struct FeatureBit {
        bool inEdx;
        unsigned bit;
        CpuFeatures feature;
    };
    constexpr FeatureBit FeatureBits[] = {
        {true, bit_MMX, CpuFeatureMmx},
        {true, bit_SSE, CpuFeatureSse},
        {true, bit_SSE2, CpuFeatureSse2},
        {false, bit_SSSE3, CpuFeatureSsse3},
        {false, bit_SSE4_1, CpuFeatureSse41},
        {false, bit_SSE4_2, CpuFeatureSse42},
        {true, bit_CMOV, CpuFeatureCmov},
    };
    CpuFeatures features = 0;
    for (const FeatureBit& f : FeatureBits)
        if ((f.inEdx ? edx : ecx) & f.bit)
            features |= f.feature;
    return features;
#else
    return 0;
#endif
}
