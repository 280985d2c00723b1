#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "raster/ImageFrame.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"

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
    ToolImage image;
    const Raster2DAbstract* raster = frame.Raster;
    if (!raster)
        return image;
    image.width = raster->Size;
    image.height = raster->Rows;
    const auto* colour = dynamic_cast<const Raster2DAbstractRGB*>(raster);
    const uint32_t channels = raster->GetChannels();
    for (uint32_t y = 0; y < raster->Rows; ++y)
        for (uint32_t x = 0; x < raster->Size; ++x) {
            if (!colour) {
                image.samples.push_back(raster->GetPixel(y, x));
                continue;
            }
            for (uint32_t c = 0; c < channels; ++c)
                image.samples.push_back(colour->GetPixelComponent(channels * x + c, y));
        }
    return image;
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

// A varied sample for position `index`, in 0..maxSample.
inline uint32_t PatternSample(uint32_t index, uint32_t maxSample)
{
    return static_cast<uint32_t>((uint64_t {index} * 2654435761U + 12345) % (uint64_t {maxSample} + 1));
}
