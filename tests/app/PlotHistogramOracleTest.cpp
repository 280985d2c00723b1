/*
 * Checks CountHistogram against the external pgmhist tool. Each test fills a Width by Height
 * raster with seeded random bytes and counts it. It then pipes each 8-bit channel to pgmhist as a
 * binary PGM and compares every level's count with the bin for that channel's series. When
 * RequireOracle reports pgmhist as unavailable, the tests return without checking.
 */
#include "app/PlotHistogram.h"

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/OracleRunner.h"

namespace {

constexpr const char* PgmHist = "/usr/bin/pgmhist";
constexpr uint32_t Width = 37;
constexpr uint32_t Height = 23;

// Counts of one 8-bit channel as pgmhist reports them for a PGM of `samples`.
std::vector<double> OracleCounts(const std::string& samples)
{
    // The header holds the magic, the size, then a maximum value of 255, followed by raw bytes, so
    // samples must hold exactly Width * Height bytes, one per pixel.
    const std::string pgm
        = "P5\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n" + samples;
    const OracleResult result = RunOracle(PgmHist, {"-machine"}, pgm);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<double> counts(HistogramLevels, 0.0);
    std::istringstream lines(result.out);
    int level = 0;
    double count = 0.0;
    // Reads whitespace-separated level and count pairs until the first token that does not parse
    // as a number. Levels outside 0 to HistogramLevels - 1 are dropped, and levels never reported
    // stay at zero.
    while (lines >> level >> count)
        if (level >= 0 && level < HistogramLevels)
            counts[static_cast<size_t>(level)] = count;
    return counts;
}

// Fills every row with random bytes, skewed so that many levels repeat.
void FillRandom(Raster2DAbstract& raster, size_t rowBytes, std::mt19937& random)
{
    // With 255 trials at p = 0.3 the mean is 76.5 and the spread about 7.3, so most bytes fall in
    // a narrow band and each level there is hit many times.
    std::binomial_distribution<int> byte(255, 0.3);
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (size_t i = 0; i < rowBytes; ++i)
            raster.GetRow(y)[i] = static_cast<uint8_t>(byte(random));
}

// Pixel x of a row starts at byte x * stride, so stride 3 with channel 1 reads bytes 1, 4, 7 and
// so on. Only the first Width pixels of each row are read.
std::string Channel(const Raster2DAbstract& raster, size_t stride, size_t channel)
{
    std::string samples;
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            samples.push_back(static_cast<char>(raster.GetRow(y)[x * stride + channel]));
    return samples;
}

TEST(HistogramCountOracle, GreyCountsMatchPgmhist)
{
    if (!RequireOracle(PgmHist))
        return;
    std::mt19937 random(7);
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, Width, Height));
    ASSERT_TRUE(raster);
    FillRandom(*raster, Width, random);
    HistogramBins bins;
    ASSERT_TRUE(CountHistogram(*raster, true, bins));
    const std::vector<double> expected = OracleCounts(Channel(*raster, 1, 0));
    for (int level = 0; level < HistogramLevels; ++level) {
        SCOPED_TRACE(level);
        // The grey count for each level is expected in column 1 + BlueSeries of that level's bin.
        EXPECT_EQ(bins[static_cast<size_t>(level)][1 + BlueSeries], expected[static_cast<size_t>(level)]);
    }
}

TEST(HistogramCountOracle, ColourChannelsMatchPgmhistPerChannel)
{
    if (!RequireOracle(PgmHist))
        return;
    std::mt19937 random(11);
    Ref<Raster2DAbstractRGB> raster(MakeRaster2DRGB(Rgb8Code, Width, Height));
    ASSERT_TRUE(raster);
    FillRandom(*raster, Width * 3, random);
    HistogramBins bins;
    ASSERT_TRUE(CountHistogram(*raster, true, bins));
    // Byte order within a pixel is red, green, blue, and this table maps each channel index to the
    // series whose column holds its counts.
    const int seriesOfChannel[] = {RedSeries, GreenSeries, BlueSeries};
    for (size_t channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        const std::vector<double> expected = OracleCounts(Channel(*raster, 3, channel));
        for (int level = 0; level < HistogramLevels; ++level)
            EXPECT_EQ(bins[static_cast<size_t>(level)][1 + static_cast<size_t>(seriesOfChannel[channel])],
                expected[static_cast<size_t>(level)])
                << "level " << level;
    }
}

} // namespace
