#include "raster/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
namespace {

// The operating system saves the register states of `state` across task switches: XSAVE
// enabled and those bits set in XCR0.
bool OsSavesState(unsigned leaf1Ecx, uint64_t state)
{
    if (!(leaf1Ecx & bit_OSXSAVE))
        return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return ((static_cast<uint64_t>(high) << 32 | low) & state) == state;
}

// EBX of CPUID leaf 7 (the extended features), 0 when the processor has no such leaf.
unsigned ExtendedFeatures()
{
    constexpr unsigned ExtendedLeaf = 7;
    if (static_cast<unsigned>(__get_cpuid_max(0, nullptr)) < ExtendedLeaf)
        return 0;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(ExtendedLeaf, 0, eax, ebx, ecx, edx);
    return ebx;
}

constexpr uint64_t SseAndAvxState = 0x6; // XCR0 bits 1, 2: XMM and the upper halves of YMM
constexpr uint64_t ZmmState = 0xE0; // XCR0 bits 5-7: opmask, upper halves of ZMM0-15, ZMM16-31

// AVX2 needs the instructions and an operating system that saves the 256-bit registers.
bool HasAvx2(unsigned leaf1Ecx)
{
    return (ExtendedFeatures() & bit_AVX2) && OsSavesState(leaf1Ecx, SseAndAvxState);
}

// AVX-512 Foundation needs the instructions and an operating system that saves the opmask and
// 512-bit registers besides the 256-bit ones.
bool HasAvx512F(unsigned leaf1Ecx)
{
    return (ExtendedFeatures() & bit_AVX512F) && OsSavesState(leaf1Ecx, SseAndAvxState | ZmmState);
}

} // namespace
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
    if (HasAvx2(ecx))
        features |= CpuFeatureAvx2;
    if (HasAvx512F(ecx)) {
        constexpr FeatureBit Avx512Bits[] = {
            {false, bit_AVX512DQ, CpuFeatureAvx512Dq},
            {false, bit_AVX512BW, CpuFeatureAvx512Bw},
            {false, bit_AVX512VL, CpuFeatureAvx512Vl},
        };
        const unsigned extended = ExtendedFeatures();
        features |= CpuFeatureAvx512F;
        for (const FeatureBit& f : Avx512Bits)
            if (extended & f.bit)
                features |= f.feature;
    }
    return features;
#else
    return 0;
#endif
}
