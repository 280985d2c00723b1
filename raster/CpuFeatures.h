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
// Leaf 7 EBX bit 16, with the operating system also saving the opmask and 512-bit registers
// (XCR0 bits 5-7).
constexpr CpuFeatures CpuFeatureAvx512F = 0x80;
constexpr CpuFeatures CpuFeatureAvx512Dq = 0x100; // leaf 7 EBX bit 17, only with CpuFeatureAvx512F
constexpr CpuFeatures CpuFeatureAvx512Bw = 0x200; // EBX bit 30, only with CpuFeatureAvx512F
constexpr CpuFeatures CpuFeatureAvx512Vl = 0x400; // EBX bit 31, only with CpuFeatureAvx512F
constexpr CpuFeatures CpuFeatureCmov = 0x10000; // EDX bit 15

// The features of the processor running this code; 0 when it has no CPUID or is not x86.
// Safe from any thread.
CpuFeatures DetectCpuFeatures();
