/*
 * Checks a table of routines that convert runs of samples between widths of 4, 8, 16, 32 and 64
 * bits and between unsigned 32-bit integers and floats. Each entry has a plain routine and may
 * also have MMX, SSE2 and AVX-512 variants; each variant this processor runs is compared byte for
 * byte with the plain one over many counts and misalignments, and against known outputs. Guard
 * bytes and guard pages catch accesses outside a run. The dispatch tests check which variant a
 * feature mask selects and that the global table matches the one built for this processor.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpu/CpuFeatures.h"
#include "raster/PixelLineOps.h"

namespace {

// The routine of an entry and level when it exists and this processor runs it, else null.
PixelLineOp RunnableOp(size_t entry, CpuLevel level)
{
    // Variants above the detected level return null, so the tests never execute instructions the
    // processor lacks.
    return level <= HighestCpuLevel(DetectCpuFeatures()) ? PixelLineVariantOp(entry, level) : nullptr;
}

// Widening to size_t before multiplying keeps large counts from overflowing; three 4-bit samples
// take (12 + 7) / 8 = 2 bytes.
size_t RunBytes(unsigned bits, uint32_t count)
{
    return (size_t {count} * bits + 7) / 8;
}

// Copying through memcpy reads the float's bit pattern without breaking aliasing rules.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Source words that probe saturation, sign bits and float edges; read as integers of any
// width or as floats.
const std::vector<uint32_t> EdgeWords = {
    0x00000000,
    0xFFFFFFFF,
    0x80000000,
    0x7FFFFFFF,
    0xFFFF0000,
    0x0000FFFF,
    0x00FF00FF,
    0xFF00FF00,
    0x01000001,
    0x80008000,
    0x7FFF7FFF,
    0xF0F0F0F0,
    0x0F0F0F0F,
    0x12345678,
    FloatBits(std::numeric_limits<float>::quiet_NaN()),
    FloatBits(-std::numeric_limits<float>::quiet_NaN()),
    FloatBits(std::numeric_limits<float>::infinity()),
    FloatBits(-std::numeric_limits<float>::infinity()),
    FloatBits(-0.0F),
    FloatBits(2147483648.0F),
    FloatBits(-2147483648.0F),
    FloatBits(4294967040.0F),
    FloatBits(4294967296.0F),
    FloatBits(4294968320.0F),
    FloatBits(-4294967808.0F),
    FloatBits(9.3e18F),
    FloatBits(-9.3e18F),
    FloatBits(3000000000.0F),
    FloatBits(-1.5F),
    FloatBits(0.999F),
    FloatBits(1e-40F),
    FloatBits(-2147483904.0F),
    FloatBits(2147483520.0F),
};

// Even-numbered words are random, odd ones come from EdgeWords shifted by the seed; a final
// partial word copies only the bytes that remain, so the result is exactly size bytes.
std::vector<uint8_t> SourceBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i += 4) {
        // Alternate edge words and random ones so every block meets some edge values.
        const uint32_t word = (i / 4) % 2 ? EdgeWords[(i / 4 + seed) % EdgeWords.size()] : random();
        std::memcpy(bytes.data() + i, &word, std::min<size_t>(4, size - i));
    }
    return bytes;
}

constexpr uint8_t Guard = 0xA5;
constexpr size_t GuardBytes = 16;

// Output of `op` on `count` samples of `source`, written at `offset` into a guarded buffer:
// the whole buffer is returned, guards included.
std::vector<uint8_t> RunGuarded(PixelLineOp op, const PixelLineEntryShape& shape,
    const std::vector<uint8_t>& source, size_t sourceOffset, size_t destinationOffset, uint32_t count)
{
    // The source is copied after sourceOffset zero bytes so it starts misaligned, and the
    // destination gets GuardBytes of Guard on each side plus destinationOffset Guard bytes before
    // the run.
    std::vector<uint8_t> in(sourceOffset, 0);
    in.insert(in.end(), source.begin(), source.end());
    std::vector<uint8_t> out(
        GuardBytes + destinationOffset + RunBytes(shape.dstBits, count) + GuardBytes, Guard);
    op(out.data() + GuardBytes + destinationOffset, in.data() + sourceOffset, count);
    return out;
}

TEST(PixelLineOps, EveryVariantMatchesPlainOnOddCountsAndUnalignedRuns)
{
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry) {
        const PixelLineEntryShape& shape = PixelLineEntryShapes[entry];
        const PixelLineOp plain = PixelLineVariantOp(entry, CpuLevel::Plain);
        ASSERT_NE(plain, nullptr);
        for (const CpuLevel variant : CpuLevels) {
            const PixelLineOp op = RunnableOp(entry, variant);
            if (variant == CpuLevel::Plain || op == nullptr)
                continue;
            const uint32_t block = PixelLineVariantBlock(entry, variant);
            ASSERT_GT(block, 0U);
            // Up to four whole blocks: every remainder of a loop taking four blocks a turn.
            std::vector<uint32_t> counts = {257, 1000};
            // With block 8 this gives counts 0 to 35 besides 257 and 1000.
            for (uint32_t c = 0; c <= 4 * block + 3; ++c)
                counts.push_back(c);
            for (uint32_t count : counts)
                for (size_t offset : {0, 1, 3, 7, 13}) {
                    SCOPED_TRACE(std::string(shape.name) + " " + CpuLevelName(variant) + " count "
                        + std::to_string(count) + " offset " + std::to_string(offset));
                    const auto source = SourceBytes(RunBytes(shape.srcBits, count), count * 31 + offset);
                    // Source offsets 0, 1, 3, 7 and 13 pair with destination offsets 0, 5, 15, 3
                    // and 1. The whole buffer is compared, so a variant writing a byte the plain
                    // routine leaves as guard also fails.
                    const auto expected = RunGuarded(plain, shape, source, offset, (offset * 5) % 16, count);
                    const auto actual = RunGuarded(op, shape, source, offset, (offset * 5) % 16, count);
                    ASSERT_EQ(actual, expected);
                }
        }
    }
}

// The first byte outside [runBegin, runEnd) of `out` that is not Guard; out.size() when none.
size_t FirstChangedGuard(const std::vector<uint8_t>& out, size_t runBegin, size_t runEnd)
{
    for (size_t i = 0; i < out.size(); ++i)
        if ((i < runBegin || i >= runEnd) && out[i] != Guard)
            return i;
    return out.size();
}

TEST(PixelLineOps, PlainRoutinesWriteOnlyTheirRun)
{
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry) {
        const PixelLineEntryShape& shape = PixelLineEntryShapes[entry];
        for (uint32_t count : {0U, 1U, 2U, 3U, 9U}) {
            SCOPED_TRACE(std::string(shape.name) + " count " + std::to_string(count));
            const auto source = SourceBytes(RunBytes(shape.srcBits, count), count);
            const auto out
                = RunGuarded(PixelLineVariantOp(entry, CpuLevel::Plain), shape, source, 1, 3, count);
            // The run starts after the leading guard and the destination offset of 3.
            const size_t runEnd = GuardBytes + 3 + RunBytes(shape.dstBits, count);
            ASSERT_EQ(FirstChangedGuard(out, GuardBytes + 3, runEnd), out.size());
        }
    }
}

// Two pages, the second inaccessible: runs placed to end exactly at the boundary fault on any
// read or write past their end, with or without a sanitizer.
class GuardPage {
public:
    GuardPage()
        : pageSize_(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
    {
        // Two pages are mapped and the second made inaccessible; EXPECT rather than ASSERT is used
        // inside the constructor.
        void* p = mmap(nullptr, 2 * pageSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        base_ = static_cast<uint8_t*>(p);
        EXPECT_EQ(mprotect(base_ + pageSize_, pageSize_, PROT_NONE), 0);
    }
    ~GuardPage() { munmap(base_, 2 * pageSize_); }
    GuardPage(const GuardPage&) = delete;
    GuardPage& operator=(const GuardPage&) = delete;
    // Returns the address from which a run of `bytes` ends exactly at the inaccessible page.
    uint8_t* EndMinus(size_t bytes) { return base_ + pageSize_ - bytes; }

private:
    size_t pageSize_;
    uint8_t* base_ = nullptr;
};

TEST(PixelLineOps, NoVariantTouchesBytesPastItsRuns)
{
    // Separate pages for source and destination let both the read past the input and the write
    // past the output fault.
    GuardPage sourcePage, destinationPage;
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry)
        for (const CpuLevel variant : CpuLevels) {
            const PixelLineOp op = RunnableOp(entry, variant);
            if (op == nullptr)
                continue;
            for (uint32_t count = 1; count <= 40; ++count) {
                SCOPED_TRACE(std::string(PixelLineEntryShapes[entry].name) + " " + CpuLevelName(variant)
                    + " count " + std::to_string(count));
                const size_t inBytes = RunBytes(PixelLineEntryShapes[entry].srcBits, count);
                const size_t outBytes = RunBytes(PixelLineEntryShapes[entry].dstBits, count);
                uint8_t* in = sourcePage.EndMinus(inBytes);
                std::memset(in, 0x5A, inBytes);
                // The output is placed to end at the boundary, so writing a byte beyond the run
                // faults.
                op(destinationPage.EndMinus(outBytes), in, count);
                // Guard bytes on both sides of a second destination show a stray write as a
                // failed expectation rather than only as a fault.
                const auto out = RunGuarded(
                    op, PixelLineEntryShapes[entry], std::vector<uint8_t>(in, in + inBytes), 0, 0, count);
                ASSERT_EQ(FirstChangedGuard(out, GuardBytes, GuardBytes + outBytes), out.size());
            }
        }
}

TEST(PixelLineOps, KnownValuesUnderEveryVariant)
{
    // Samples are little-endian and a byte's high nibble comes first: Widen4To8 repeats the
    // nibbles 1, F, A of 0x1F 0xA0 into 0x11, 0xFF, 0xAA; Narrow8To4 keeps the high nibbles of
    // 0x12, 0x34, 0x56 and pads with zero, giving 0x13 0x50; Narrow16To8 keeps the high byte,
    // 0x1234 to 0x12; widening by a whole multiple repeats the sample, 0x1234 to 0x12341234.
    const struct {
        size_t entry;
        std::vector<uint8_t> source;
        uint32_t count;
        std::vector<uint8_t> expected;
    } cases[] = {
        {PixelLineEntry::Widen4To8, {0x1F, 0xA0}, 3, {0x11, 0xFF, 0xAA}},
        {PixelLineEntry::Widen4To16, {0xF1}, 2, {0xFF, 0xFF, 0x11, 0x11}},
        {PixelLineEntry::Widen4To32, {0x7F}, 1, {0x77, 0x77, 0x77, 0x77}},
        {PixelLineEntry::Widen4To64, {0x0C}, 2,
            {0, 0, 0, 0, 0, 0, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
        {PixelLineEntry::Narrow8To4, {0x12, 0x34, 0x56}, 3, {0x13, 0x50}},
        {PixelLineEntry::Widen8To16, {0xFF, 0x01}, 2, {0xFF, 0xFF, 0x01, 0x01}},
        {PixelLineEntry::Widen8To32, {0x80}, 1, {0x80, 0x80, 0x80, 0x80}},
        {PixelLineEntry::Widen8To64, {0xFE}, 1, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}},
        {PixelLineEntry::Narrow16To4, {0xFF, 0x9F, 0x00, 0x10, 0xFF, 0xFF}, 3, {0x91, 0xF0}},
        {PixelLineEntry::Narrow16To8, {0x34, 0x12, 0xFF, 0x80}, 2, {0x12, 0x80}},
        {PixelLineEntry::Widen16To32, {0x34, 0x12}, 1, {0x34, 0x12, 0x34, 0x12}},
        {PixelLineEntry::Widen16To64, {0xCD, 0xAB}, 1, {0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB}},
        {PixelLineEntry::Narrow32To16, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80}, 2,
            {0xFF, 0xFF, 0x00, 0x80}},
        {PixelLineEntry::Widen32To64, {1, 2, 3, 4}, 1, {1, 2, 3, 4, 1, 2, 3, 4}},
        // 0x80000000 -> 2147483648.0f (0x4F000000); 0xFFFFFFFF rounds to 2^32 (0x4F800000).
        {PixelLineEntry::UInt32ToFloat, {0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}, 2,
            {0, 0, 0, 0x4F, 0, 0, 0x80, 0x4F}},
        // 3e9 (0x4F32D05E) -> 3000000000 = 0xB2D05E00; -1.5 -> 0xFFFFFFFF; NaN -> 0;
        // 2^32 + 1024 (0x4F800001 is 2^32 + 512) -> 0x200.
        {PixelLineEntry::FloatToInt32,
            {0x5E, 0xD0, 0x32, 0x4F, 0x00, 0x00, 0xC0, 0xBF, 0x00, 0x00, 0xC0, 0x7F, 0x01, 0x00, 0x80, 0x4F},
            4, {0x00, 0x5E, 0xD0, 0xB2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00}},
    };
    for (const auto& c : cases)
        for (const CpuLevel variant : CpuLevels) {
            const PixelLineOp op = RunnableOp(c.entry, variant);
            if (op == nullptr)
                continue;
            // Repeat the case to fill a few blocks, so the vector steps see it too.
            constexpr uint32_t Repeats = 8;
            const uint32_t srcBits = PixelLineEntryShapes[c.entry].srcBits;
            // Repeating an odd run of input nibbles byte-wise would put a padding nibble between
            // repeats, so those cases run only in the next test.
            const bool packed = srcBits == 4 && c.count % 2 != 0;
            if (packed)
                continue; // an odd run of nibbles does not repeat byte-wise
            std::vector<uint8_t> source, expected;
            for (uint32_t r = 0; r < Repeats; ++r) {
                source.insert(source.end(), c.source.begin(), c.source.end());
                expected.insert(expected.end(), c.expected.begin(), c.expected.end());
            }
            // An odd narrowing to nibbles ends in a half-filled byte, so repeating would misplace
            // the following samples; such a case runs once at its own count.
            const bool narrowsToOddNibbles = PixelLineEntryShapes[c.entry].dstBits == 4 && c.count % 2 != 0;
            const uint32_t count = narrowsToOddNibbles ? c.count : c.count * Repeats;
            if (narrowsToOddNibbles) {
                source = c.source;
                expected = c.expected;
            }
            SCOPED_TRACE(std::string(PixelLineEntryShapes[c.entry].name) + " " + CpuLevelName(variant));
            // The buffer starts as Guard, so the expected 0x50 shows the routine writes the unused
            // low nibble as zero instead of leaving it.
            std::vector<uint8_t> out(expected.size(), Guard);
            op(out.data(), source.data(), count);
            EXPECT_EQ(out, expected);
        }
}

// The fourth byte must stay Guard: three samples write only three bytes.
TEST(PixelLineOps, Widen4ToOddCountsReadOnlyCountedNibbles)
{
    // Three nibbles from 0x1F 0xA0: the low nibble of the second byte is not a sample.
    const uint8_t source[] = {0x1F, 0xA7};
    for (const CpuLevel variant : CpuLevels) {
        const PixelLineOp op = RunnableOp(PixelLineEntry::Widen4To8, variant);
        if (op == nullptr)
            continue;
        SCOPED_TRACE(CpuLevelName(variant));
        uint8_t out[4] = {Guard, Guard, Guard, Guard};
        op(out, source, 3);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t> {0x11, 0xFF, 0xAA, Guard}));
    }
}

// Masking with 0x7FFFFFFF keeps every value below 2^31; the full mask also covers values above it.
TEST(PixelLineOps, FloatConversionsAgreeWithTheCompilerOverManyValues)
{
    // The compiler's own unsigned-to-float conversion is the reference for entry 14; entry 15
    // is checked against the 64-bit truncation of values that are in range for it. Values
    // below 2^31 take the vector routines' signed-conversion path.
    constexpr size_t Values = 1 << 16;
    for (const uint32_t mask : {0xFFFFFFFFU, 0x7FFFFFFFU})
        for (const CpuLevel variant : CpuLevels) {
            const PixelLineOp toFloat = RunnableOp(PixelLineEntry::UInt32ToFloat, variant);
            const PixelLineOp toInt = RunnableOp(PixelLineEntry::FloatToInt32, variant);
            if (toFloat == nullptr || toInt == nullptr)
                continue;
            SCOPED_TRACE(std::string(CpuLevelName(variant)) + " mask " + std::to_string(mask));
            std::mt19937 random(7);
            std::vector<uint32_t> ints(Values);
            for (auto& v : ints)
                v = random() & mask;
            std::vector<float> floats(Values);
            toFloat(floats.data(), ints.data(), Values);
            std::vector<uint32_t> back(Values);
            toInt(back.data(), floats.data(), Values);
            for (size_t i = 0; i < Values; ++i) {
                ASSERT_EQ(floats[i], static_cast<float>(ints[i])) << ints[i];
                const double value = floats[i];
                // The reference truncates through int64 and keeps the low 32 bits: 0xFFFFFFFF
                // converts to 2^32, whose int64 4294967296 wraps to 0.
                ASSERT_EQ(back[i], static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value))))
                    << value;
            }
        }
}

// On x86 the MMX registers share the x87 register stack, so long double arithmetic after a variant
// only gives a third times three near 1 if the variant leaves that stack usable.
TEST(PixelLineOps, MmxVariantsLeaveTheFloatingPointUnitUsable)
{
    std::vector<uint8_t> source(64, 0x3C), out(512);
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry) {
        const PixelLineOp op = PixelLineVariantOp(entry, CpuLevel::Mmx);
        if (op == nullptr)
            continue;
        SCOPED_TRACE(PixelLineEntryShapes[entry].name);
        op(out.data(), source.data(), 16);
        // volatile forces the division and multiplication to run at this point rather than being
        // folded away.
        volatile long double third = 1.0L;
        third = third / 3.0L;
        EXPECT_NEAR(static_cast<double>(third * 3.0L), 1.0, 1e-15);
    }
}

// The entries with an AVX-512 variant.
bool HasAvx512Variant(size_t entry)
{
    for (size_t e : {PixelLineEntry::Widen8To16, PixelLineEntry::Narrow16To8, PixelLineEntry::Widen16To32,
             PixelLineEntry::Narrow32To16, PixelLineEntry::UInt32ToFloat, PixelLineEntry::FloatToInt32})
        if (e == entry)
            return true;
    return false;
}

TEST(PixelLineDispatch, TableFollowsTheFeatureMask)
{
    // The cases show MMX alone moves only the integer entries up; SSE and SSE2 bits alone are not
    // the Sse2 level; the full Sse2 set moves every entry to Sse2 and the AVX2 set adds nothing;
    // the six AVX-512 entries need the complete AVX-512 set, so dropping DQ, BW or AVX2 leaves
    // them on Sse2; removing MMX from that set drops every entry to plain.
    constexpr CpuFeatures sse2 = CpuLevelFeatures(CpuLevel::Sse2);
    constexpr CpuFeatures avx512 = CpuLevelFeatures(CpuLevel::Avx512);
    const struct {
        CpuFeatures mask;
        CpuLevel integerEntries; // entries 0-13
        CpuLevel floatEntries; // entries 14 and 15
        bool avx512; // the entries that have an AVX-512 variant take it
    } cases[] = {
        {0, CpuLevel::Plain, CpuLevel::Plain, false},
        {CpuFeatureMmx, CpuLevel::Mmx, CpuLevel::Plain, false},
        {CpuFeatureSse, CpuLevel::Plain, CpuLevel::Plain, false},
        {CpuFeatureSse | CpuFeatureSse2, CpuLevel::Plain, CpuLevel::Plain, false},
        {sse2, CpuLevel::Sse2, CpuLevel::Sse2, false},
        {CpuFeatureMmx | CpuFeatureSse | CpuFeatureCmov | CpuFeatureSsse3 | CpuFeatureSse41 | CpuFeatureSse42,
            CpuLevel::Mmx, CpuLevel::Plain, false},
        {CpuLevelFeatures(CpuLevel::Avx2), CpuLevel::Sse2, CpuLevel::Sse2, false},
        {avx512, CpuLevel::Sse2, CpuLevel::Sse2, true},
        {avx512 & ~CpuFeatureAvx512Dq, CpuLevel::Sse2, CpuLevel::Sse2, false},
        {avx512 & ~CpuFeatureAvx512Bw, CpuLevel::Sse2, CpuLevel::Sse2, false},
        {avx512 & ~CpuFeatureAvx2, CpuLevel::Sse2, CpuLevel::Sse2, false},
        {avx512 & ~CpuFeatureMmx, CpuLevel::Plain, CpuLevel::Plain, false},
        {0xFFFFFFFF, CpuLevel::Sse2, CpuLevel::Sse2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask));
        const PixelLineTable table = PixelLineTableFor(c.mask);
        for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry) {
            CpuLevel wanted = entry < PixelLineEntry::UInt32ToFloat ? c.integerEntries : c.floatEntries;
            if (c.avx512 && HasAvx512Variant(entry))
                wanted = CpuLevel::Avx512;
            EXPECT_EQ(table[entry], PixelLineVariantOp(entry, wanted)) << PixelLineEntryShapes[entry].name;
            EXPECT_NE(table[entry], nullptr);
        }
    }
}

TEST(PixelLineDispatch, VariantsExistExactlyWhereTheTableHasBlocks)
{
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry)
        for (const CpuLevel variant : CpuLevels) {
            SCOPED_TRACE(std::string(PixelLineEntryShapes[entry].name) + " " + CpuLevelName(variant));
            const bool integerEntry = entry < PixelLineEntry::UInt32ToFloat;
            // Plain and Sse2 variants exist for every entry, Mmx only for the integer entries, and
            // Avx512 only for the six listed; a block size is nonzero exactly where a routine
            // exists.
            const bool expected = variant == CpuLevel::Plain || variant == CpuLevel::Sse2
                || (integerEntry && variant == CpuLevel::Mmx)
                || (variant == CpuLevel::Avx512 && HasAvx512Variant(entry));
            EXPECT_EQ(PixelLineVariantOp(entry, variant) != nullptr, expected);
            EXPECT_EQ(PixelLineVariantBlock(entry, variant) != 0, expected);
        }
    // An entry index equal to Count is outside the table and gives null.
    EXPECT_EQ(PixelLineVariantOp(PixelLineEntry::Count, CpuLevel::Plain), nullptr);
}

TEST(PixelLineDispatch, GlobalTableHoldsTheDetectedVariantsBeforeMain)
{
    // The library's static initialiser has run by now; a second run installs the same table.
    const PixelLineTable expected = PixelLineTableFor(ProcessorCpuFeatures());
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry)
        EXPECT_EQ(PixelLineOps[entry], expected[entry]) << PixelLineEntryShapes[entry].name;
    // Running the initialiser again returns the feature mask it used and installs the same table.
    EXPECT_EQ(InitPixelLineOps(), ProcessorCpuFeatures());
    for (size_t entry = 0; entry < PixelLineEntry::Count; ++entry)
        EXPECT_EQ(PixelLineOps[entry], expected[entry]) << PixelLineEntryShapes[entry].name;

    const uint8_t source[] = {0x34, 0x12};
    uint8_t out = 0;
    // A call through the global table narrows the little-endian 0x1234 to its high byte 0x12.
    PixelLineOps[PixelLineEntry::Narrow16To8](&out, source, 1);
    EXPECT_EQ(out, 0x12);
}

} // namespace
