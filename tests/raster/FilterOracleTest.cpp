// Box and median filters of small grey images checked against ImageMagick's -statistic Mean and
// -statistic Median, which take the same odd-sized window centred on the pixel and repeat the
// nearest edge pixel outside the image (its default virtual pixels), so whole images compare.

#include "raster/ImageFilters.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/Netpbm.h"
#include "support/OracleRunner.h"

namespace {

// Builds a binary PGM: the "P5" header with width, height and a maximum of 255, then one raw byte
// per pixel, row by row, so grey must hold exactly width times height bytes.
std::string EncodePgm(const GreyImage& image)
{
    std::string bytes = "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    bytes.append(image.grey.begin(), image.grey.end());
    return bytes;
}

TEST(FilterOracle, BoxAndMedianMatchImageMagick)
{
    // Without ImageMagick's convert the test returns here and passes without checking anything.
    if (!RequireOracle(ImageMagickConvert))
        return;
    const struct {
        uint32_t width;
        uint32_t height;
        uint32_t window;
    } sizes[] = {{7, 5, 3}, {11, 9, 5}, {5, 3, 7}};
    for (const auto& size : sizes)
        for (const bool median : {false, true}) {
            const std::string statistic = median ? "Median" : "Mean";
            SCOPED_TRACE(statistic + " " + std::to_string(size.window) + " on " + std::to_string(size.width)
                + " x " + std::to_string(size.height));
            GreyImage source {size.width, size.height, {}};
            // The seed depends only on the size, so the Mean and Median runs of one size filter
            // the same pixels, and every run is reproducible; for 7 x 5 with window 3 the seed is
            // 7 * 31 + 3 = 220.
            std::mt19937 random(size.width * 31 + size.window);
            for (uint32_t i = 0; i < size.width * size.height; ++i)
                source.grey.push_back(static_cast<uint8_t>(random()));

            const std::string window = std::to_string(size.window) + "x" + std::to_string(size.window);
            // "pgm:-" makes ImageMagick read the image from standard input and write the result to
            // standard output.
            const OracleResult run = RunOracle(
                ImageMagickConvert, {"pgm:-", "-statistic", statistic, window, "pgm:-"}, EncodePgm(source));
            ASSERT_TRUE(run.started);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const GreyImage expected = ParsePgm(run.out);
            ASSERT_EQ(expected.width, size.width);
            ASSERT_EQ(expected.height, size.height);

            ImageFrame frame;
            frame.AttachRaster(MakeRaster2D(Grey8Code, size.width, size.height));
            for (uint32_t i = 0; i < size.width * size.height; ++i)
                frame.Raster->SetPixel(i / size.width, i % size.width, source.grey[i]);
            const ImageFrame filtered
                = median ? MedianFilter(frame, size.window) : BoxFilter(frame, size.window);
            ASSERT_NE(filtered.Raster, nullptr);
            // Equality is exact, so the box filter's rounding of the mean has to agree with
            // ImageMagick's on every pixel.
            for (uint32_t i = 0; i < size.width * size.height; ++i)
                ASSERT_EQ(filtered.Raster->GetPixel(i / size.width, i % size.width), expected.grey[i])
                    << "row " << i / size.width << " pixel " << i % size.width;
        }
}

} // namespace
