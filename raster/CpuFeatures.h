#pragma once

#include <cstdint>

// Processor features that select the pixel-line variants, as bits of one 32-bit set.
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

// The features of the processor running this code; 0 when it has no CPUID or is not x86.
// Safe from any thread.
CpuFeatures DetectCpuFeatures();
