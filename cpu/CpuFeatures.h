#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Processor features that select the routine variants (cpu/CpuDispatch.h), as bits of one 32-bit set.
using CpuFeatures = uint32_t;

constexpr CpuFeatures CpuFeatureMmx = 0x1; // CPUID leaf 1, EDX bit 23
constexpr CpuFeatures CpuFeatureSse = 0x2; // EDX bit 25
constexpr CpuFeatures CpuFeatureSse2 = 0x4; // EDX bit 26
constexpr CpuFeatures CpuFeatureSsse3 = 0x8; // ECX bit 9
constexpr CpuFeatures CpuFeatureSse41 = 0x10; // ECX bit 19
constexpr CpuFeatures CpuFeatureSse42 = 0x20; // ECX bit 20
// CPUID leaf 7 EBX bit 5, with the operating system saving the 256-bit registers (XCR0 bits 1, 2).
constexpr CpuFeatures CpuFeatureAvx2 = 0x40;
// CPUID leaf 7 EBX bits 16, 17, 30, 31 and ECX bit 1, with the operating system also saving the
// 512-bit registers and the mask registers (XCR0 bits 5, 6, 7).
constexpr CpuFeatures CpuFeatureAvx512F = 0x80;
constexpr CpuFeatures CpuFeatureAvx512Bw = 0x100;
constexpr CpuFeatures CpuFeatureAvx512Vbmi = 0x200;
constexpr CpuFeatures CpuFeatureAvx512Dq = 0x400;
constexpr CpuFeatures CpuFeatureAvx512Vl = 0x800;
constexpr CpuFeatures CpuFeatureCmov = 0x10000; // EDX bit 15

// The instruction-set levels routine variants are built for, in order: each level needs the
// features of the one below it and its own (CpuLevelFeatures), so a processor runs every variant
// up to the highest level whose features it has.
enum class CpuLevel { Plain, Mmx, Sse2, Ssse3, Avx2, Avx512, Avx512Vbmi };
inline constexpr CpuLevel CpuLevels[] = {CpuLevel::Plain, CpuLevel::Mmx, CpuLevel::Sse2, CpuLevel::Ssse3,
    CpuLevel::Avx2, CpuLevel::Avx512, CpuLevel::Avx512Vbmi};

// Every feature a variant of the level may use.
constexpr CpuFeatures CpuLevelFeatures(CpuLevel level)
{
    constexpr CpuFeatures sse2 = CpuFeatureMmx | CpuFeatureSse | CpuFeatureSse2;
    constexpr CpuFeatures ssse3 = sse2 | CpuFeatureSsse3;
    constexpr CpuFeatures avx2 = ssse3 | CpuFeatureSse41 | CpuFeatureSse42 | CpuFeatureAvx2;
    constexpr CpuFeatures avx512
        = avx2 | CpuFeatureAvx512F | CpuFeatureAvx512Bw | CpuFeatureAvx512Dq | CpuFeatureAvx512Vl;
    switch (level) {
    case CpuLevel::Plain:
        return 0;
    case CpuLevel::Mmx:
        return CpuFeatureMmx;
    case CpuLevel::Sse2:
        return sse2;
    case CpuLevel::Ssse3:
        return ssse3;
    case CpuLevel::Avx2:
        return avx2;
    case CpuLevel::Avx512:
        return avx512;
    case CpuLevel::Avx512Vbmi:
        return avx512 | CpuFeatureAvx512Vbmi;
    }
    return 0;
}

// The highest level all of whose features are in the set.
constexpr CpuLevel HighestCpuLevel(CpuFeatures features)
{
    CpuLevel highest = CpuLevel::Plain;
    for (const CpuLevel level : CpuLevels)
        if ((features & CpuLevelFeatures(level)) == CpuLevelFeatures(level))
            highest = level;
    return highest;
}

// The level's lower-case name, as PELORIN_CPU_FEATURES takes it: "plain", "mmx", "sse2", "ssse3",
// "avx2", "avx512", "avx512vbmi".
const char* CpuLevelName(CpuLevel level);

// The features of the processor running this code, read from CPUID; 0 when it has no CPUID or is
// not x86. Safe from any thread.
CpuFeatures DetectCpuFeatures();

// The mask PELORIN_CPU_FEATURES's text means: a level name's features or a number; none for any
// other text.
std::optional<CpuFeatures> CpuFeatureMaskFromText(std::string_view text);
