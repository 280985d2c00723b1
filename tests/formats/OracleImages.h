#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/Raster2D.h"
#include "support/Netpbm.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "FormatTestImages.h"
#include "SampleImages.h"

// Pictures as other tools show them: decoded to 8-bit RGB through PIL, ImageMagick or a netpbm
// tool's PNM output, compared with the colours of our frames.

// Frame `index` of the file as PIL shows it.
inline RgbImage DecodeWithPil(const std::string& path, int index = 0, const char* format = nullptr)
{
    const std::string formats = format ? std::string(", formats=['") + format + "']" : "";
    const std::string script = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]" + formats
        + ")\nim.seek(int(sys.argv[2]))\nim = im.convert('RGB')\nsys.stdout.buffer.write(b'P6 %d %d 255\\n' "
          "% im.size)\n"
          "sys.stdout.buffer.write(im.tobytes())\n";
    const OracleResult result = RunOracle(SystemPython, {"-c", script, path, std::to_string(index)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return ParsePnm(result.out);
}

inline RgbImage DecodeWithTool(const std::string& tool, const std::vector<std::string>& args)
{
    const OracleResult result = RunOracle(tool, args);
    EXPECT_EQ(result.exitCode, 0) << tool << ": " << result.err;
    return ParsePnm(result.out);
}

inline RgbImage DecodeWithMagick(const std::string& path, int index = 0)
{
    return DecodeWithTool(
        ImageMagickConvert, {path + "[" + std::to_string(index) + "]", "-depth", "8", "ppm:-"});
}

inline RgbImage FrameColours(const ImageFrame& frame)
{
    if (!frame.Raster)
        return {};
    RgbImage image {frame.Raster->Size, frame.Raster->Rows, {}};
    for (const uint32_t packed : PackedColours(frame))
        for (int c = 0; c < 3; ++c)
            image.rgb.push_back(static_cast<uint8_t>(packed >> (8 * c)));
    return image;
}

inline void ExpectSameImage(const RgbImage& expected, const RgbImage& actual, int tolerance = 0)
{
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.rgb.size(), expected.rgb.size());
    int mismatches = 0;
    for (size_t i = 0; i < expected.rgb.size() && mismatches < 5; ++i)
        if (std::abs(expected.rgb[i] - actual.rgb[i]) > tolerance) {
            ++mismatches;
            ADD_FAILURE() << "pixel " << i / 3 << " channel " << i % 3 << ": expected "
                          << int {expected.rgb[i]} << ", got " << int {actual.rgb[i]};
        }
}

// A picture of `colours` distinct colours (at most 256), varied enough that runs and single pixels
// both occur.
inline RgbImage Picture(uint32_t width, uint32_t height, uint32_t colours)
{
    RgbImage image {width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t index = ((x / 3) * 7 + y * 5 + (x * y) % 3) % colours;
            image.rgb.push_back(static_cast<uint8_t>(index * 37 + 11));
            image.rgb.push_back(static_cast<uint8_t>(index * 91 + 3));
            image.rgb.push_back(static_cast<uint8_t>(255 - index * 13));
        }
    return image;
}

// A picture of varied colours, or of grey levels (R = G = B), for the tools to convert.
inline RgbImage PatternPicture(uint32_t width, uint32_t height, bool grey, uint32_t levels = 256)
{
    RgbImage image {width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t index = (x * 7 + y * 13 + (x * y) % 5) % levels;
            const uint32_t step = 255 / (levels > 1 ? levels - 1 : 1);
            for (uint32_t c = 0; c < 3; ++c)
                image.rgb.push_back(
                    static_cast<uint8_t>(grey ? index * step : (index * step + 71 * c) % 256));
        }
    return image;
}

inline void WritePpm(const std::string& path, const RgbImage& image)
{
    const std::string header
        = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
    WriteFileBytes(path, bytes);
}

inline void RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& output)
{
    const OracleResult result = RunOracle(tool, args);
    ASSERT_EQ(result.exitCode, 0) << tool << ": " << result.err;
    if (!output.empty())
        WriteFileBytes(output, std::vector<uint8_t>(result.out.begin(), result.out.end()));
}

// `args` with "{in}" and "{out}" (whole or within an argument, as in "bmp3:{out}") replaced by the paths.
inline std::vector<std::string> Substitute(
    std::vector<std::string> args, const std::string& in, const std::string& out)
{
    for (std::string& arg : args) {
        if (const size_t at = arg.find("{in}"); at != std::string::npos)
            arg.replace(at, 4, in);
        if (const size_t at = arg.find("{out}"); at != std::string::npos)
            arg.replace(at, 5, out);
    }
    return args;
}

// Has `tool` make the file `output` from `picture`, written as the PPM `ppm`: "{in}" and "{out}" in
// `args` stand for the two paths. A tool that writes to standard output (`toStdout`) has that saved.
inline void MakeFileWithTool(const RgbImage& picture, const std::string& tool,
    const std::vector<std::string>& args, const std::string& ppm, const std::string& output, bool toStdout)
{
    WritePpm(ppm, picture);
    RunTool(tool, Substitute(args, ppm, output), toStdout ? output : "");
}

// Has `tool` make `output` from `picture` as MakeFileWithTool does, and checks that `load` reads
// the file as that picture.
inline void ExpectToolFileLoadsAsPicture(const RgbImage& picture, const std::string& tool,
    const std::vector<std::string>& args, const std::string& ppm, const std::string& output, bool toStdout,
    ImageFrame (*load)(const char*))
{
    ASSERT_NO_FATAL_FAILURE(MakeFileWithTool(picture, tool, args, ppm, output, toStdout));
    ExpectSameImage(picture, FrameColours(load(output.c_str())));
}

inline bool OraclesPresent(std::initializer_list<std::string> tools)
{
    for (const std::string& tool : tools)
        if (!RequireOracle(tool))
            return false;
    return true;
}
