/*
 * Checks CPU feature detection against GCC's __builtin_cpu_supports and the kernel's /proc/cpuinfo
 * flags. It also checks the mapping from feature bits to CpuLevel, the choice among per-level
 * variants, the parsing of a feature mask from text, and CpuDispatch. Levels are cumulative:
 * HighestCpuLevel yields the top level whose own features and all lower levels' features are
 * present. The dispatch test runs in a child process because RestrictCpuFeatures narrows the
 * features for the rest of the process and chooses again for registered tables.
 */
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cpu/CpuDispatch.h"
#include "cpu/CpuFeatures.h"

namespace {

// The flags of the first processor in /proc/cpuinfo.
std::set<std::string> KernelCpuFlags()
{
    // A missing file, or one without a flags line, gives an empty set, and the test then skips the
    // kernel comparison.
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
    return {};
}

TEST(CpuFeatures, AgreeWithTheCompilerAndTheKernel)
{
    const CpuFeatures features = DetectCpuFeatures();
    const std::set<std::string> kernel = KernelCpuFlags();
    // Initialises the data __builtin_cpu_supports reads, before the table below queries it.
    __builtin_cpu_init();
    const struct {
        CpuFeatures bit;
        bool compiler;
        // The kernel spells some names differently from GCC, such as sse4_1 for sse4.1.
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
        // known collects every tested bit, so the check after the loop can require that no other
        // bit is set.
        known |= c.bit;
        EXPECT_EQ((features & c.bit) != 0, c.compiler);
        if (!kernel.empty()) {
            EXPECT_EQ((features & c.bit) != 0, kernel.count(c.kernelName) == 1);
        }
    }
    EXPECT_EQ(features & ~known, 0U);
    // Detecting a second time must give the same bits.
    EXPECT_EQ(DetectCpuFeatures(), features);
}

// Each level needs its own features and every lower level's; one feature fewer gives the level below.
TEST(CpuLevels, EachNeedsTheLevelBelowAndItsOwnFeatures)
{
    EXPECT_EQ(HighestCpuLevel(0), CpuLevel::Plain);
    EXPECT_EQ(HighestCpuLevel(~CpuFeatures {0}), CpuLevel::Avx512Vbmi);
    const struct {
        CpuLevel level;
        CpuFeatures lastFeature; // without it, the level below
    } cases[] = {
        {CpuLevel::Mmx, CpuFeatureMmx},
        {CpuLevel::Sse2, CpuFeatureSse2},
        {CpuLevel::Ssse3, CpuFeatureSsse3},
        {CpuLevel::Avx2, CpuFeatureAvx2},
        {CpuLevel::Avx512, CpuFeatureAvx512Dq},
        {CpuLevel::Avx512Vbmi, CpuFeatureAvx512Vbmi},
    };
    // Each case is checked against the previous case's level, starting from Plain. The feature
    // that lifts Avx2 to Avx512 here is DQ.
    CpuLevel below = CpuLevel::Plain;
    for (const auto& c : cases) {
        SCOPED_TRACE(CpuLevelName(c.level));
        const CpuFeatures features = CpuLevelFeatures(c.level);
        EXPECT_EQ(features & CpuLevelFeatures(below), CpuLevelFeatures(below));
        EXPECT_EQ(HighestCpuLevel(features), c.level);
        EXPECT_EQ(HighestCpuLevel(features & ~c.lastFeature), below);
        below = c.level;
    }
    // AVX-512 without AVX2 is no AVX-512 level; with VBMI but without DQ neither.
    EXPECT_EQ(HighestCpuLevel(CpuLevelFeatures(CpuLevel::Avx512Vbmi) & ~CpuFeatureAvx2), CpuLevel::Ssse3);
    EXPECT_EQ(HighestCpuLevel(CpuLevelFeatures(CpuLevel::Avx512Vbmi) & ~CpuFeatureAvx512Dq), CpuLevel::Avx2);
}

TEST(CpuLevels, RoutineForLevelTakesTheHighestNotAbove)
{
    // The last place pads the list: it is empty.
    constexpr LevelRoutine<int> variants[]
        = {{CpuLevel::Plain, 1}, {CpuLevel::Ssse3, 2}, {CpuLevel::Avx512, 3}, {CpuLevel::Plain, 0}};
    // Worked: Sse2 lies between Plain and Ssse3, so it gets 1. Avx2 is below Avx512, so it gets 2.
    // Avx512Vbmi is above the last real entry, so it gets 3.
    EXPECT_EQ(RoutineForLevel(variants, CpuLevel::Plain), 1);
    EXPECT_EQ(RoutineForLevel(variants, CpuLevel::Sse2), 1);
    EXPECT_EQ(RoutineForLevel(variants, CpuLevel::Ssse3), 2);
    EXPECT_EQ(RoutineForLevel(variants, CpuLevel::Avx2), 2);
    EXPECT_EQ(RoutineForLevel(variants, CpuLevel::Avx512Vbmi), 3);
}

TEST(CpuLevels, EnvironmentTextGivesAMask)
{
    // Level names, plain, decimal and 0x hex are accepted. An empty text, an unknown name, a
    // trailing space, a bad hex digit, a minus sign or a value past 32 bits gives nullopt.
    const struct {
        const char* text;
        std::optional<CpuFeatures> mask;
    } cases[] = {
        {"avx2", CpuLevelFeatures(CpuLevel::Avx2)},
        {"avx512", CpuLevelFeatures(CpuLevel::Avx512)},
        {"avx512vbmi", CpuLevelFeatures(CpuLevel::Avx512Vbmi)},
        {"plain", 0},
        {"0x7f", 0x7F},
        {"12", 12},
        {"0", 0},
        {"", std::nullopt},
        {"AVX3", std::nullopt},
        {"avx2 ", std::nullopt},
        {"0x1g", std::nullopt},
        {"-1", std::nullopt},
        {"0x100000000", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CpuFeatureMaskFromText(c.text), c.mask);
    }
}

// A record naming the level it was made for.
struct LevelRecord {
    CpuLevel level = CpuLevel::Plain;
};
// The factory CpuDispatch calls with a level, so each record it makes holds that level and shows
// which one the table chose.
constexpr LevelRecord RecordOf(CpuLevel level)
{
    return {level};
}

// Run in a fresh process: the restriction holds for the rest of it.
TEST(CpuDispatch, ChoosesAtRegistrationAndAgainOnEveryRestriction)
{
    // The threadsafe style re-executes the test binary for the child, so the process-wide
    // restriction starts fresh and does not reach other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, and ok turns false at the first failed check.
    // Before registration the table holds the Plain record. Registering returns the detected
    // level. Each restriction intersects with the earlier ones and chooses the table again, down
    // to Plain for a mask of 0.
    EXPECT_EXIT(
        {
            static constinit CpuDispatch<LevelRecord> table(RecordOf);
            const CpuLevel detected = HighestCpuLevel(ProcessorCpuFeatures());
            bool ok = table->level == CpuLevel::Plain && table.For(CpuLevel::Avx2).level == CpuLevel::Avx2;
            ok = ok && RegisterCpuDispatch(table) == detected && table->level == detected;
            const CpuFeatures avx2 = CpuLevelFeatures(CpuLevel::Avx2);
            RestrictCpuFeatures(avx2);
            const CpuLevel restricted = HighestCpuLevel(DetectCpuFeatures() & avx2);
            ok = ok && ProcessorCpuFeatures() == (DetectCpuFeatures() & avx2)
                && ProcessorCpuLevel() == restricted && table->level == restricted;
            // A second registration chooses again and does not link the table twice.
            ok = ok && RegisterCpuDispatch(table) == restricted;
            // Restrictions add up: the SSE2 level's features within the AVX2 level's.
            RestrictCpuFeatures(CpuLevelFeatures(CpuLevel::Sse2) | CpuFeatureAvx512F);
            const CpuLevel sse2 = HighestCpuLevel(DetectCpuFeatures() & CpuLevelFeatures(CpuLevel::Sse2));
            ok = ok && ProcessorCpuLevel() == sse2 && table->level == sse2
                && (ProcessorCpuFeatures() & CpuFeatureAvx512F) == 0;
            RestrictCpuFeatures(0);
            ok = ok && table->level == CpuLevel::Plain;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
