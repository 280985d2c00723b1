#include "cpu/CpuFeatures.h"

#include <cstddef>
#include <cstdlib>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
namespace {

// A feature bit of one of the two registers a CPUID leaf reports it in.
struct RegisterBit {
    bool inFirst;
    unsigned bit;
    CpuFeatures feature;
};

// The features of `bits` that the registers `first` and `second` have set.
template <size_t Count>
CpuFeatures FeaturesOfRegisters(const RegisterBit (&bits)[Count], unsigned first, unsigned second)
{
    CpuFeatures features = 0;
    for (const RegisterBit& b : bits)
        if ((b.inFirst ? first : second) & b.bit)
            features |= b.feature;
    return features;
}

// The leaf-7 features: AVX2 needs the instructions and an operating system that saves the upper
// halves of the 256-bit registers (XSAVE enabled, XCR0 holding the SSE and AVX states); the AVX-512
// ones need it to save the 512-bit registers and the mask registers too.
CpuFeatures ExtendedFeatures(unsigned leaf1Ecx)
{
    constexpr unsigned ExtendedLeaf = 7;
    constexpr uint64_t SseAndAvxState = 0x6; // XCR0 bits 1, 2
    constexpr uint64_t Avx512State = 0xE0; // XCR0 bits 5-7: mask registers, all 512-bit registers
    if (!(leaf1Ecx & bit_OSXSAVE) || static_cast<unsigned>(__get_cpuid_max(0, nullptr)) < ExtendedLeaf)
        return 0;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(ExtendedLeaf, 0, eax, ebx, ecx, edx);
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    const uint64_t state = static_cast<uint64_t>(high) << 32 | low;
    if ((state & SseAndAvxState) != SseAndAvxState)
        return 0;
    CpuFeatures features = (ebx & bit_AVX2) ? CpuFeatureAvx2 : 0;
    if ((state & Avx512State) != Avx512State)
        return features;
    constexpr RegisterBit Avx512Bits[] = {
        {true, bit_AVX512F, CpuFeatureAvx512F},
        {true, bit_AVX512DQ, CpuFeatureAvx512Dq},
        {true, bit_AVX512BW, CpuFeatureAvx512Bw},
        {true, bit_AVX512VL, CpuFeatureAvx512Vl},
        {false, bit_AVX512VBMI, CpuFeatureAvx512Vbmi},
    };
    return features | FeaturesOfRegisters(Avx512Bits, ebx, ecx);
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
    constexpr RegisterBit FeatureBits[] = {
        {true, bit_MMX, CpuFeatureMmx},
        {true, bit_SSE, CpuFeatureSse},
        {true, bit_SSE2, CpuFeatureSse2},
        {false, bit_SSSE3, CpuFeatureSsse3},
        {false, bit_SSE4_1, CpuFeatureSse41},
        {false, bit_SSE4_2, CpuFeatureSse42},
        {true, bit_CMOV, CpuFeatureCmov},
    };
    return FeaturesOfRegisters(FeatureBits, edx, ecx) | ExtendedFeatures(ecx);
#else
    return 0;
#endif
}

const char* CpuLevelName(CpuLevel level)
{
    switch (level) {
    case CpuLevel::Plain:
        return "plain";
    case CpuLevel::Mmx:
        return "mmx";
    case CpuLevel::Sse2:
        return "sse2";
    case CpuLevel::Ssse3:
        return "ssse3";
    case CpuLevel::Avx2:
        return "avx2";
    case CpuLevel::Avx512:
        return "avx512";
    case CpuLevel::Avx512Vbmi:
        return "avx512vbmi";
    }
    return "";
}

std::optional<CpuFeatures> CpuFeatureMaskFromText(std::string_view text)
{
    for (const CpuLevel level : CpuLevels)
        if (text == CpuLevelName(level))
            return CpuLevelFeatures(level);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const std::string digits(text);
    char* end = nullptr;
    const unsigned long long mask = std::strtoull(digits.c_str(), &end, 0);
    if (*end != '\0' || mask > CpuFeatures(~0U))
        return std::nullopt;
    return static_cast<CpuFeatures>(mask);
}
