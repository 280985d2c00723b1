/*
 * Compares the colour count from ReduceColours with ImageMagick identify's %k count on the same
 * random images. Each case fills an 8-bit RGB frame and a binary PPM with matching pixels, writes
 * the PPM to a temp directory, runs identify on it and compares the two counts. The test returns
 * early when RequireOracle reports the tool unavailable.
 */
#include "raster/ColourReduction.h"

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

namespace {

// 2^24 is the number of 24-bit colours, far above any image here, so the limit is never reached
// and ReduceColours returns its full count.
constexpr uint32_t Unlimited = 1u << 24;

} // namespace

TEST(ReduceColoursOracle, CountsColoursAsImageMagickDoes)
{
    if (!RequireOracle(ImageMagickIdentify))
        return;
    const TempDir dir;
    // The fixed seed gives the same palettes and pixels on every run.
    std::mt19937 random(1234);
    const struct {
        uint32_t width;
        uint32_t height;
        uint32_t paletteSize; // colours drawn from
    } cases[] = {{7, 5, 3}, {9, 4, 16}, {16, 16, 40}, {31, 17, 700}, {3, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " from " << c.paletteSize);
        std::vector<uint32_t> palette;
        for (uint32_t i = 0; i < c.paletteSize; ++i)
            palette.push_back(random() & 0xFFFFFF);

        ImageFrame frame;
        frame.AttachRaster(MakeRaster2DRGB(Rgb8Code, c.width, c.height));
        ASSERT_NE(frame.Raster, nullptr);
        std::ostringstream ppm;
        ppm << "P6\n" << c.width << ' ' << c.height << "\n255\n";
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                const uint32_t colour = palette[random() % c.paletteSize];
                frame.SetPixel(y, x, colour);
                // The three bytes of each packed colour go to the file low byte first. Any fixed
                // byte order keeps distinct colours distinct, which is all the count comparison
                // needs.
                ppm.put(static_cast<char>(colour & 0xFF));
                ppm.put(static_cast<char>(colour >> 8 & 0xFF));
                ppm.put(static_cast<char>(colour >> 16 & 0xFF));
            }
        }
        const std::string path = dir.File("image.ppm");
        WriteFileText(path, ppm.str());
        const OracleResult counted = RunOracle(ImageMagickIdentify, {"-format", "%k", path});
        ASSERT_EQ(counted.exitCode, 0) << counted.err;

        // identify prints the count as text, which stoul parses.
        EXPECT_EQ(ReduceColours(&frame, Unlimited), std::stoul(counted.out));
    }
}
