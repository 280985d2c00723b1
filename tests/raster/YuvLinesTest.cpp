#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelLine.h"
#include "raster/YuvLines.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t Guard = 0xA5;

Bytes RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// The variants this processor can run beside the plain one.
std::vector<LineVariant> VectorVariants()
{
    std::vector<LineVariant> variants;
    const CpuFeatures features = DetectCpuFeatures();
    if (features & CpuFeatureSsse3)
        variants.push_back(LineVariant::Ssse3);
    if (features & CpuFeatureAvx2)
        variants.push_back(LineVariant::Avx2);
    if (BestLineVariant(features) == LineVariant::Avx512)
        variants.push_back(LineVariant::Avx512);
    return variants;
}

// Counts around the block sizes: tails of every length, a block and more, a long line.
constexpr uint32_t Counts[]
    = {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 97, 100, 1282};

// Random bytes, then the extremes that saturate the arithmetic: white and black luma with
// chroma at both ends.
Bytes PackedSource(uint32_t count)
{
    Bytes source = RandomBytes(2 * count, count);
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
    for (const LineVariant variant : VectorVariants())
        for (const PackedYuvOrder order : orders)
            for (const YuvMatrix matrix : matrices)
                for (const uint32_t count : Counts) {
                    SCOPED_TRACE("variant " + std::to_string(static_cast<int>(variant)) + " order "
                        + std::to_string(static_cast<int>(order)) + " matrix "
                        + std::to_string(static_cast<int>(matrix)) + " count " + std::to_string(count));
                    const Bytes source = PackedSource(count);
                    Bytes plain(3 * count + 8, Guard), vector(3 * count + 8, Guard);
                    PackedYuvToRgb24Variant(order, LineVariant::Plain)(
                        plain.data(), source.data(), count, matrix);
                    PackedYuvToRgb24Variant(order, variant)(vector.data(), source.data(), count, matrix);
                    EXPECT_EQ(vector, plain);
                }
}

// v210 lines of whole 48-pixel blocks of random samples, the first groups at the extremes: white
// and black luma with chroma at both ends.
TEST(YuvLines, V210VariantsGiveThePlainBytes)
{
    const YuvMatrix matrices[] = {YuvMatrix::Bt601Limited, YuvMatrix::Bt601Full, YuvMatrix::Bt709Limited};
    for (const LineVariant variant : VectorVariants())
        for (const YuvMatrix matrix : matrices)
            for (const uint32_t count : Counts) {
                SCOPED_TRACE("variant " + std::to_string(static_cast<int>(variant)) + " matrix "
                    + std::to_string(static_cast<int>(matrix)) + " count " + std::to_string(count));
                Bytes source = RandomBytes((count + 47) / 48 * 128, count + 2);
                for (size_t word = 0; word < 16 && 4 * word + 4 <= source.size(); ++word) {
                    const uint32_t high = word % 2 ? 0x3FF : 0, low = word % 3 ? 0x3FF : 0;
                    const uint32_t value = low | high << 10 | low << 20;
                    for (unsigned k = 0; k < 4; ++k)
                        source[4 * word + k] = static_cast<uint8_t>(value >> (8 * k));
                }
                Bytes plain(3 * count + 8, Guard), vector(3 * count + 8, Guard);
                V210ToRgb24Variant(LineVariant::Plain)(plain.data(), source.data(), count, matrix);
                V210ToRgb24Variant(variant)(vector.data(), source.data(), count, matrix);
                EXPECT_EQ(vector, plain);
            }
}

TEST(YuvLines, GreyAverageVariantsGiveThePlainBytes)
{
    for (const LineVariant variant : VectorVariants())
        for (const uint32_t count : Counts) {
            SCOPED_TRACE(
                "variant " + std::to_string(static_cast<int>(variant)) + " count " + std::to_string(count));
            Bytes source = RandomBytes(3 * count, count + 1);
            if (count >= 2)
                std::fill(source.begin(), source.begin() + 6, 255); // the largest sum
            Bytes plain(count + 8, Guard), vector(count + 8, Guard);
            RGB24ToGreyAvg8(plain.data(), source.data(), count);
            Rgb24ToGreyAvg8Variant(variant)(vector.data(), source.data(), count);
            EXPECT_EQ(vector, plain);
        }
}

TEST(YuvLines, BestVariantFollowsTheFeatures)
{
    EXPECT_EQ(BestLineVariant(0), LineVariant::Plain);
    EXPECT_EQ(BestLineVariant(CpuFeatureSse2 | CpuFeatureSsse3), LineVariant::Ssse3);
    EXPECT_EQ(BestLineVariant(CpuFeatureSsse3 | CpuFeatureAvx2), LineVariant::Avx2);
    constexpr CpuFeatures avx512 = CpuFeatureAvx512F | CpuFeatureAvx512Bw | CpuFeatureAvx512Vbmi;
    EXPECT_EQ(BestLineVariant(CpuFeatureSsse3 | CpuFeatureAvx2 | avx512), LineVariant::Avx512);
    EXPECT_EQ(BestLineVariant(CpuFeatureAvx2 | (avx512 & ~CpuFeatureAvx512Vbmi)), LineVariant::Avx2);
    EXPECT_EQ(ProcessorLineVariant(), BestLineVariant(DetectCpuFeatures()));
}

} // namespace
