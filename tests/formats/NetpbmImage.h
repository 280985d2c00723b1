#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/Raster2D.h"

// Binary netpbm images (P5, P6 and P7 "PAM") as the oracle tools read and write them: samples row
// by row, channel after channel, big-endian when maxval is above 255.
struct NetpbmImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0; // channels
    uint32_t maxval = 0;
    std::vector<uint32_t> samples;
};

// Parses a P5, P6 or P7 file; an image with no samples when the text is none of them.
inline NetpbmImage ParseNetpbm(const std::string& bytes)
{
    NetpbmImage image;
    std::istringstream in(bytes);
    std::string magic;
    in >> magic;
    if (magic == "P7") {
        for (std::string key; in >> key && key != "ENDHDR";) {
            if (key == "WIDTH")
                in >> image.width;
            else if (key == "HEIGHT")
                in >> image.height;
            else if (key == "DEPTH")
                in >> image.depth;
            else if (key == "MAXVAL")
                in >> image.maxval;
            else
                in.ignore(bytes.size(), '\n');
        }
    } else if (magic == "P5" || magic == "P6") {
        in >> image.width >> image.height >> image.maxval;
        image.depth = magic == "P6" ? 3 : 1;
    } else {
        return image;
    }
    in.get(); // the one white-space character before the data
    const size_t sampleBytes = image.maxval > 255 ? 2 : 1;
    const size_t count = size_t {image.width} * image.height * image.depth;
    auto at = static_cast<size_t>(in.tellg());
    if (bytes.size() < at + count * sampleBytes)
        return image;
    for (size_t i = 0; i < count; ++i, at += sampleBytes) {
        const auto high = static_cast<uint8_t>(bytes[at]);
        image.samples.push_back(sampleBytes == 2 ? high << 8 | static_cast<uint8_t>(bytes[at + 1]) : high);
    }
    return image;
}

// The image as a file the tools read: P5 for one channel, P6 for three, P7 (PAM) otherwise.
inline std::string NetpbmText(const NetpbmImage& image)
{
    const std::string size = std::to_string(image.width) + " " + std::to_string(image.height);
    const std::string maxval = std::to_string(image.maxval);
    std::string text = image.depth == 1 ? "P5\n" + size + "\n" + maxval + "\n"
        : image.depth == 3
        ? "P6\n" + size + "\n" + maxval + "\n"
        : "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) + "\nDEPTH "
            + std::to_string(image.depth) + "\nMAXVAL " + maxval + "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (const uint32_t sample : image.samples) {
        if (image.maxval > 255)
            text += static_cast<char>(sample >> 8);
        text += static_cast<char>(sample);
    }
    return text;
}

// A varied sample for index i of 0..maxval.
inline uint32_t PatternSample(uint32_t index, uint32_t maxval)
{
    return static_cast<uint32_t>((uint64_t {index} * 2654435761U + 12345) % (uint64_t {maxval} + 1));
}

// A frame whose raster of `pixelCode` (grey, RGB or RGBA by the image's depth) holds the image's
// samples; the fourth channel holds maxval - alpha, as rasters hold transparency.
inline ImageFrame FrameOfImage(const NetpbmImage& image, int pixelCode)
{
    ImageFrame frame;
    Raster2DAbstract* raster = image.depth == 4 ? MakeRaster2DRGBA(pixelCode, image.width, image.height)
        : image.depth == 3                      ? MakeRaster2DRGB(pixelCode, image.width, image.height)
                                                : MakeRaster2D(pixelCode, image.width, image.height);
    frame.AttachRaster(raster);
    auto* colour = dynamic_cast<Raster2DAbstractRGB*>(raster);
    size_t i = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t c = 0; c < image.width * image.depth; ++c, ++i) {
            const bool alpha = image.depth == 4 && c % 4 == 3;
            const uint32_t value = alpha ? image.maxval - image.samples[i] : image.samples[i];
            if (colour)
                colour->SetPixelComponent(c, y, value);
            else
                raster->SetPixel(y, c, value);
        }
    return frame;
}

// The samples of a frame's raster as an image of `maxval`, alpha = maxval - the fourth channel.
inline NetpbmImage ImageOfFrame(const ImageFrame& frame, uint32_t maxval)
{
    NetpbmImage image;
    const Raster2DAbstract* raster = frame.Raster;
    if (!raster)
        return image;
    image.width = raster->Size;
    image.height = raster->Rows;
    image.depth = raster->GetChannels();
    image.maxval = maxval;
    const auto* colour = dynamic_cast<const Raster2DAbstractRGB*>(raster);
    for (uint32_t y = 0; y < raster->Rows; ++y)
        for (uint32_t c = 0; c < raster->Size * image.depth; ++c) {
            const uint32_t value = colour ? colour->GetPixelComponent(c, y) : raster->GetPixel(y, c);
            image.samples.push_back(image.depth == 4 && c % 4 == 3 ? maxval - value : value);
        }
    return image;
}

// An image of `depth` channels of varied samples; alpha, when there is one, also varied.
inline NetpbmImage PatternImage(uint32_t width, uint32_t height, uint32_t depth, uint32_t maxval)
{
    NetpbmImage image {width, height, depth, maxval, {}};
    for (uint32_t i = 0; i < width * height * depth; ++i)
        image.samples.push_back(PatternSample(i, maxval));
    return image;
}

// ImageMagick writes grey pictures as RGB tuples: a grey image with each sample in R, G and B.
inline NetpbmImage GreyAsRgb(const NetpbmImage& image)
{
    if (image.depth != 1)
        return image;
    NetpbmImage rgb {image.width, image.height, 3, image.maxval, {}};
    for (const uint32_t sample : image.samples)
        rgb.samples.insert(rgb.samples.end(), {sample, sample, sample});
    return rgb;
}

inline void ExpectSameImage(const NetpbmImage& expected, const NetpbmImage& actual)
{
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.depth, expected.depth);
    EXPECT_EQ(actual.maxval, expected.maxval);
    EXPECT_EQ(actual.samples, expected.samples);
}
