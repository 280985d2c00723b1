/*
 * Checks that each vectorized variant of the line conversions writes exactly the bytes the plain
 * routine writes for the same source. Every comparison runs both routines on one source into two
 * buffers filled with Guard, then compares the whole buffers. The cases cover every CPU level this
 * machine supports above plain, the Counts line lengths and, where they apply, three matrices and
 * three packed orders. A separate test pins down the plain 16-bit expansion on two known pixels.
 * Another checks which routine each CPU level's lookup returns.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelLine.h"
#include "raster/YuvLines.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Fill for both output buffers, so a byte one routine writes past the line and the other does not
// shows up as a difference.
constexpr uint8_t Guard = 0xA5;

Bytes RandomBytes(size_t count, uint32_t seed)
{
    // The low byte of each mt19937 output is kept, so a given seed always yields the same bytes
    // and a failing case can be reproduced.
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// The levels above plain this processor runs (a routine's variant for each).
std::vector<CpuLevel> VectorVariants()
{
    // On a processor with no level above Plain this list is empty, and the variant tests compare
    // nothing.
    std::vector<CpuLevel> levels;
    for (const CpuLevel level : CpuLevels)
        if (level > CpuLevel::Plain && level <= HighestCpuLevel(DetectCpuFeatures()))
            levels.push_back(level);
    return levels;
}

// Counts around the block sizes: tails of every length, a block and more, a long line.
constexpr uint32_t Counts[] = {0, 1, 2, 6, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 42, 47, 48, 49, 50,
    63, 64, 65, 95, 96, 97, 100, 191, 192, 193, 1282, 1922};

// Random bytes, then the extremes that saturate the arithmetic: white and black luma with
// chroma at both ends.
Bytes PackedSource(uint32_t count)
{
    // The seed is the count, so each line length gets its own data.
    Bytes source = RandomBytes(2 * count, count);
    // Only the first 16 four-byte groups are overwritten, and only whole groups that fit: a
    // one-pixel line (two bytes) keeps its random bytes. For example, i = 0 gives bytes 0, 0, 0,
    // 255; i = 4 gives 255, 0, 255, 255; i = 8 gives 0, 255, 0, 255.
    for (uint32_t i = 0; i + 4 <= 2 * count && i < 64; i += 4) {
        const uint8_t level = (i / 4) % 2 ? 255 : 0;
        source[i] = source[i + 2] = level;
        source[i + 1] = (i / 8) % 2 ? 255 : 0;
        source[i + 3] = (i / 16) % 2 ? 0 : 255;
    }
    return source;
}

TEST(YuvLines, PackedVariantsGiveThePlainBytes)
{
    const PackedYuvOrder orders[] = {PackedYuvOrder::Yuyv, PackedYuvOrder::Uyvy, PackedYuvOrder::Yvyu};
    const YuvMatrix matrices[] = {YuvMatrix::Bt601Limited, YuvMatrix::Bt601Full, YuvMatrix::Bt709Limited};
    for (const CpuLevel variant : VectorVariants())
        for (const PackedYuvOrder order : orders)
            for (const YuvMatrix matrix : matrices)
                for (const uint32_t count : Counts) {
                    SCOPED_TRACE(std::string(CpuLevelName(variant)) + " order "
                        + std::to_string(static_cast<int>(order)) + " matrix "
                        + std::to_string(static_cast<int>(matrix)) + " count " + std::to_string(count));
                    const Bytes source = PackedSource(count);
                    // Three output bytes a pixel, plus eight guard bytes past the line.
                    Bytes plain(3 * count + 8, Guard), vector(3 * count + 8, Guard);
                    PackedYuvToRgb24Variant(order, CpuLevel::Plain)(
                        plain.data(), source.data(), count, matrix);
                    PackedYuvToRgb24Variant(order, variant)(vector.data(), source.data(), count, matrix);
                    EXPECT_EQ(vector, plain);
                }
}

// v210 lines of random samples, just the groups their pixels lie in (so that a read past them is
// caught), the first groups at the extremes: white and black luma with chroma at both ends.
TEST(YuvLines, V210VariantsGiveThePlainBytes)
{
    const YuvMatrix matrices[] = {YuvMatrix::Bt601Limited, YuvMatrix::Bt601Full, YuvMatrix::Bt709Limited};
    for (const CpuLevel variant : VectorVariants())
        for (const YuvMatrix matrix : matrices)
            for (const uint32_t count : Counts) {
                SCOPED_TRACE(std::string(CpuLevelName(variant)) + " matrix "
                    + std::to_string(static_cast<int>(matrix)) + " count " + std::to_string(count));
                // v210 packs six pixels in 16 bytes, so the size rounds up to whole groups: count
                // 7 gives (7 + 5) / 6 = 2 groups, 32 bytes. The seed is count + 2, so these bytes
                // differ from the other tests' sources for the same count.
                Bytes source = RandomBytes((count + 5) / 6 * 16, count + 2);
                // The first 16 32-bit words get their three 10-bit fields at 0 or 0x3FF. Odd words
                // set the middle field, and words not divisible by 3 set the outer two. Word 0
                // becomes 0, word 1 becomes 0x3FFFFFFF and word 3 becomes 0x000FFC00.
                for (size_t word = 0; word < 16 && 4 * word + 4 <= source.size(); ++word) {
                    const uint32_t high = word % 2 ? 0x3FF : 0, low = word % 3 ? 0x3FF : 0;
                    const uint32_t value = low | high << 10 | low << 20;
                    // Each word is stored least significant byte first.
                    for (unsigned k = 0; k < 4; ++k)
                        source[4 * word + k] = static_cast<uint8_t>(value >> (8 * k));
                }
                Bytes plain(3 * count + 8, Guard), vector(3 * count + 8, Guard);
                V210ToRgb24Variant(CpuLevel::Plain)(plain.data(), source.data(), count, matrix);
                V210ToRgb24Variant(variant)(vector.data(), source.data(), count, matrix);
                EXPECT_EQ(vector, plain);
            }
}

TEST(YuvLines, GreyAverageVariantsGiveThePlainBytes)
{
    for (const CpuLevel variant : VectorVariants())
        for (const uint32_t count : Counts) {
            SCOPED_TRACE(std::string(CpuLevelName(variant)) + " count " + std::to_string(count));
            Bytes source = RandomBytes(3 * count, count + 1);
            // Lines shorter than two pixels have fewer than six bytes, so they keep only random
            // data.
            if (count >= 2)
                std::fill(source.begin(), source.begin() + 6, 255); // the largest sum
            Bytes plain(count + 8, Guard), vector(count + 8, Guard);
            // The plain reference is called directly here, not through the variant lookup.
            RGB24ToGreyAvg8(plain.data(), source.data(), count);
            Rgb24ToGreyAvg8Variant(variant)(vector.data(), source.data(), count);
            EXPECT_EQ(vector, plain);
        }
}

TEST(YuvLines, Rgb16VariantsGiveThePlainBytes)
{
    // The two 16-bit layouts differ only in their variant lookup, so one loop body serves both.
    const struct {
        const char* name;
        ByteLine (*variant)(CpuLevel);
    } layouts[] = {{"565", Rgb565ToRgb24Variant}, {"555", Rgb555ToRgb24Variant}};
    for (const auto& layout : layouts)
        for (const CpuLevel variant : VectorVariants())
            for (const uint32_t count : Counts) {
                SCOPED_TRACE(std::string(layout.name) + " " + CpuLevelName(variant) + " count "
                    + std::to_string(count));
                Bytes source = RandomBytes(2 * count, count + 3);
                // White, black and each channel at its largest.
                const uint8_t extremes[] = {0xFF, 0xFF, 0, 0, 0x1F, 0, 0xE0, 0x07, 0x00, 0xF8, 0xFF, 0x7F};
                // A line shorter than the extremes gets only their first bytes; count 0 copies
                // none.
                std::copy_n(extremes, std::min(source.size(), sizeof extremes), source.begin());
                Bytes plain(3 * count + 8, Guard), vector(3 * count + 8, Guard);
                layout.variant(CpuLevel::Plain)(plain.data(), source.data(), count);
                layout.variant(variant)(vector.data(), source.data(), count);
                EXPECT_EQ(vector, plain);
            }
}

TEST(YuvLines, Rgb16PlainRepeatsTheTopBits)
{
    // 5-6-5 R 16, G 32, B 16 and x-5-5-5 R 31, G 16, B 1 with bit 15 set.
    const uint8_t source565[] = {0x10, 0x84}, source555[] = {0x01, 0xFE};
    // The fourth byte must stay Guard, which shows that one pixel writes exactly three bytes.
    uint8_t out[4] = {Guard, Guard, Guard, Guard};
    Rgb565ToRgb24Variant(CpuLevel::Plain)(out, source565, 1);
    // Top bits repeated into the low ones: a 5-bit 16 becomes 16 << 3 | 16 >> 2 = 132, and a 6-bit
    // 32 becomes 32 << 2 | 32 >> 4 = 130.
    EXPECT_EQ(Bytes(out, out + 4), (Bytes {132, 130, 132, Guard}));
    Rgb555ToRgb24Variant(CpuLevel::Plain)(out, source555, 1);
    // 31 widens to 255 and 1 to 1 << 3 = 8; bit 15 has no effect on the output.
    EXPECT_EQ(Bytes(out, out + 4), (Bytes {255, 132, 8, Guard}));
}

// Each level's variant is the one built for the highest level not above it.
TEST(YuvLines, LevelsChooseTheirVariants)
{
    const PackedYuvLine ssse3 = V210ToRgb24Variant(CpuLevel::Ssse3),
                        avx2 = V210ToRgb24Variant(CpuLevel::Avx2);
    const PackedYuvLine avx512 = V210ToRgb24Variant(CpuLevel::Avx512Vbmi);
    // Routines are compared as function pointers. Levels that share a routine must get the same
    // pointer, and levels with their own routine must get a different one.
    EXPECT_EQ(V210ToRgb24Variant(CpuLevel::Plain), V210ToRGB24);
    EXPECT_EQ(V210ToRgb24Variant(CpuLevel::Sse2), V210ToRGB24);
    EXPECT_NE(ssse3, V210ToRGB24);
    EXPECT_NE(avx2, ssse3);
    EXPECT_EQ(V210ToRgb24Variant(CpuLevel::Avx512), avx2);
    EXPECT_NE(avx512, avx2);
    EXPECT_EQ(Rgb24ToGreyAvg8Variant(CpuLevel::Sse2), RGB24ToGreyAvg8);
    EXPECT_EQ(Rgb24ToGreyAvg8Variant(CpuLevel::Avx512Vbmi), Rgb24ToGreyAvg8Variant(CpuLevel::Avx2));
    EXPECT_NE(Rgb24ToGreyAvg8Variant(CpuLevel::Avx2), Rgb24ToGreyAvg8Variant(CpuLevel::Ssse3));
    EXPECT_EQ(Rgb565ToRgb24Variant(CpuLevel::Avx512), Rgb565ToRgb24Variant(CpuLevel::Avx2));
    EXPECT_NE(Rgb565ToRgb24Variant(CpuLevel::Avx512Vbmi), Rgb565ToRgb24Variant(CpuLevel::Avx2));
}

} // namespace
