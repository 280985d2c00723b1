#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/Palette.h"
#include "raster/Raster2D.h"
#include "support/Netpbm.h"
#include "support/OracleRunner.h"

#include "FormatTestImages.h"

// Images at their full sample depth as the oracle tools read and write them: ToolImage for PIL's
// and plain PNM text, NetpbmImage for binary netpbm files.

// A varied sample for position `index`, in 0..maxSample.
inline uint32_t PatternSample(uint32_t index, uint32_t maxSample)
{
    return static_cast<uint32_t>((uint64_t {index} * 2654435761U + 12345) % (uint64_t {maxSample} + 1));
}

// A frame of `channels` (1 grey, 3 RGB, 4 RGBA) of varied samples in 0..maxSample; with `palette`,
// a palette of 256 varied colours too.
inline ImageFrame PatternFrame(
    int pixelCode, uint32_t channels, uint32_t maxSample, bool palette, uint32_t width, uint32_t height)
{
    ImageFrame frame;
    if (channels == 1) {
        Raster2DAbstract* raster = MakeRaster2D(pixelCode, width, height);
        frame.AttachRaster(raster);
        for (uint32_t i = 0; i < width * height; ++i)
            raster->SetPixel(i / width, i % width, PatternSample(i, maxSample));
    } else {
        Raster2DAbstractRGB* raster = channels == 4 ? MakeRaster2DRGBA(pixelCode, width, height)
                                                    : MakeRaster2DRGB(pixelCode, width, height);
        frame.AttachRaster(raster);
        for (uint32_t i = 0; i < channels * width * height; ++i)
            raster->SetPixelComponent(
                i % (channels * width), i / (channels * width), PatternSample(i, maxSample));
    }
    if (palette) {
        APalette* colours = BuildPalette(256, 8);
        for (uint32_t i = 0; i < 3 * 256; ++i)
            colours->SetComponent(i, PatternSample(i + 1000, 255));
        frame.AttachPalette(colours);
    }
    return frame;
}

// Images as the oracle tools see them: a mode or magic, the size and the samples row by row
// (grey values, or every channel of each pixel).
struct ToolImage {
    std::string mode;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> samples;
};

// The first frame's raster as a ToolImage (mode left empty).
inline ToolImage OurImage(const ImageFrame& frame)
{
    if (!frame.Raster)
        return {};
    return {"", frame.Raster->Size, frame.Raster->Rows, FrameSamples(frame)};
}

// "mode width height" and the samples as PIL reads the file; palette images are given as their
// RGB colours (mode still "P").
inline const char* PilReadScript = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
mode = im.mode
if mode == 'P':
    im = im.convert('RGB')
print(mode, im.size[0], im.size[1])
for value in im.getdata():
    print(*(value if isinstance(value, tuple) else (value,)))
)";

// Makes an image of mode, width and height from the samples on standard input (and a palette
// of R, G, B values for mode P) and saves it with the keyword arguments given as Python text.
inline const char* PilWriteScript = R"(
import sys
from PIL import Image
mode, width, height, path, options = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
values = [int(v) for v in sys.stdin.read().split()]
im = Image.new(mode, (width, height))
if mode == 'P':
    im.putpalette(values[:768])
    values = values[768:]
bands = len(im.getbands())
pixels = values if bands == 1 else [tuple(values[i:i + bands]) for i in range(0, len(values), bands)]
im.putdata(pixels)
im.save(path, **eval('dict(' + options + ')'))
)";

inline ToolImage ParseToolImage(const std::string& text)
{
    ToolImage image;
    std::istringstream in(text);
    in >> image.mode >> image.width >> image.height;
    for (uint32_t value; in >> value;)
        image.samples.push_back(value);
    return image;
}

inline ToolImage PilRead(const std::string& path)
{
    const OracleResult result = RunOracle(SystemPython, {"-c", PilReadScript, path});
    return result.exitCode == 0 ? ParseToolImage(result.out) : ToolImage {"error: " + result.err, 0, 0, {}};
}

inline bool PilWrite(const std::string& path, const ToolImage& image, const std::string& options,
    const std::vector<uint32_t>& palette = {})
{
    std::string input;
    for (const uint32_t value : palette)
        input += std::to_string(value) + ' ';
    for (const uint32_t value : image.samples)
        input += std::to_string(value) + ' ';
    const OracleResult result = RunOracle(SystemPython,
        {"-c", PilWriteScript, image.mode, std::to_string(image.width), std::to_string(image.height), path,
            options},
        input);
    return result.exitCode == 0;
}

// A plain PNM text (P1, P2 or P3, comments removed) as a ToolImage of mode "P1", "P2" or "P3".
inline ToolImage ParsePlainPnm(const std::string& text)
{
    std::string cleaned;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        cleaned += line.substr(0, line.find('#')) + "\n";
    ToolImage image;
    std::istringstream in(cleaned);
    in >> image.mode >> image.width >> image.height;
    if (image.mode == "P1") {
        for (char c; in >> c;)
            image.samples.push_back(static_cast<uint32_t>(c - '0'));
        return image;
    }
    uint32_t maxval = 0;
    in >> maxval;
    for (uint32_t value; in >> value;)
        image.samples.push_back(value);
    return image;
}

inline std::string PlainPnmText(
    int type, uint32_t width, uint32_t height, uint32_t maxval, const std::vector<uint32_t>& samples)
{
    std::ostringstream text;
    text << 'P' << type << '\n' << width << ' ' << height << '\n';
    if (type != 1)
        text << maxval << '\n';
    for (const uint32_t sample : samples)
        text << sample << ' ';
    text << '\n';
    return text.str();
}

// A raster to write: its pixel code and how many channels its samples have.
struct LayoutCase {
    const char* name;
    int pixelCode;
    uint32_t depth;
};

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

// A frame whose raster of `pixelCode` (grey, RGB or RGBA by the image's depth) holds the image's
// samples, alpha (opacity) in the fourth channel.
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
            if (colour)
                colour->SetPixelComponent(c, y, image.samples[i]);
            else
                raster->SetPixel(y, c, image.samples[i]);
        }
    return frame;
}

// The samples of a frame's raster as an image of `maxval`.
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
    image.samples = FrameSamples(frame);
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
