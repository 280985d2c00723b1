// Box and median filters of small grey images checked against ImageMagick's -statistic Mean and
// -statistic Median, which take the same odd-sized window centred on the pixel and repeat the
// nearest edge pixel outside the image (its default virtual pixels), so whole images compare.

#include "raster/ImageFilters.h"

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"

namespace {

struct GreyImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

std::string EncodePgm(const GreyImage& image)
{
    std::string bytes = "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    bytes.append(image.pixels.begin(), image.pixels.end());
    return bytes;
}

// A binary 8-bit PGM; an image without pixels when the bytes are anything else.
GreyImage DecodePgm(const std::string& bytes)
{
    size_t at = 0;
    const auto token = [&]() {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        const size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        return bytes.substr(start, at - start);
    };
    GreyImage image;
    if (token() != "P5")
        return image;
    const std::string width = token();
    const std::string height = token();
    if (token() != "255" || width.empty() || height.empty())
        return image;
    image.width = static_cast<uint32_t>(std::stoul(width));
    image.height = static_cast<uint32_t>(std::stoul(height));
    ++at; // the single white space after the maximum
    if (bytes.size() - at != size_t {image.width} * image.height)
        return image;
    image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return image;
}

TEST(FilterOracle, BoxAndMedianMatchImageMagick)
{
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
            std::mt19937 random(size.width * 31 + size.window);
            for (uint32_t i = 0; i < size.width * size.height; ++i)
                source.pixels.push_back(static_cast<uint8_t>(random()));

            const std::string window = std::to_string(size.window) + "x" + std::to_string(size.window);
            const OracleResult run = RunOracle(
                ImageMagickConvert, {"pgm:-", "-statistic", statistic, window, "pgm:-"}, EncodePgm(source));
            ASSERT_TRUE(run.started);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const GreyImage expected = DecodePgm(run.out);
            ASSERT_EQ(expected.width, size.width);
            ASSERT_EQ(expected.height, size.height);

            ImageFrame frame;
            frame.AttachRaster(MakeRaster2D(Grey8Code, size.width, size.height));
            for (uint32_t i = 0; i < size.width * size.height; ++i)
                frame.Raster->SetPixel(i / size.width, i % size.width, source.pixels[i]);
            const ImageFrame filtered
                = median ? MedianFilter(frame, size.window) : BoxFilter(frame, size.window);
            ASSERT_NE(filtered.Raster, nullptr);
            for (uint32_t i = 0; i < size.width * size.height; ++i)
                ASSERT_EQ(filtered.Raster->GetPixel(i / size.width, i % size.width), expected.pixels[i])
                    << "row " << i / size.width << " pixel " << i % size.width;
        }
}

} // namespace
