#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/Codecs.h"
#include "raster/ImageFrame.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

// Pictures as the tools and our readers show them: 8-bit R, G, B bytes, row by row, compared
// pixel for pixel.

struct RgbPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

inline RgbPicture FramePicture(const ImageFrame& frame)
{
    RgbPicture picture;
    if (!frame.Raster)
        return picture;
    picture.width = frame.Raster->Size;
    picture.height = frame.Raster->Rows;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint32_t packed = frame.GetPixelRGB(y, x);
            for (int c = 0; c < 3; ++c)
                picture.rgb.push_back(static_cast<uint8_t>(packed >> (8 * c)));
        }
    return picture;
}

inline void ExpectSamePicture(const RgbPicture& expected, const RgbPicture& actual)
{
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.rgb.size(), expected.rgb.size());
    int mismatches = 0;
    for (size_t i = 0; i < expected.rgb.size() && mismatches < 5; ++i)
        if (expected.rgb[i] != actual.rgb[i]) {
            ++mismatches;
            ADD_FAILURE() << "pixel " << i / 3 << " channel " << i % 3 << ": expected "
                          << int {expected.rgb[i]} << ", got " << int {actual.rgb[i]};
        }
}

// ImageMagick's view of frame `index`; its size is taken from `width` x `height`.
inline RgbPicture MagickPicture(const std::string& path, uint32_t width, uint32_t height, int index = 0)
{
    const OracleResult result
        = RunOracle(ImageMagickConvert, {path + "[" + std::to_string(index) + "]", "-depth", "8", "rgb:-"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return {width, height, std::vector<uint8_t>(result.out.begin(), result.out.end())};
}

// PIL's view of frame `index`.
inline RgbPicture PilPicture(const std::string& path, uint32_t width, uint32_t height, int index = 0)
{
    const std::string script
        = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
          "im.seek(int(sys.argv[2]))\nsys.stdout.buffer.write(im.convert('RGB').tobytes())\n";
    const OracleResult result = RunOracle(SystemPython, {"-c", script, path, std::to_string(index)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return {width, height, std::vector<uint8_t>(result.out.begin(), result.out.end())};
}

// A netpbm converter's PNM output, read with our PNM reader (checked against netpbm on its own).
inline RgbPicture NetpbmPicture(const std::string& tool, const std::string& path)
{
    const OracleResult result = RunOracle(tool, {path});
    EXPECT_EQ(result.exitCode, 0) << tool << ": " << result.err;
    TempDir dir;
    const std::string pnm = dir.File("netpbm.pnm");
    WriteFileBytes(pnm, std::vector<uint8_t>(result.out.begin(), result.out.end()));
    return FramePicture(LoadPNM(pnm.c_str()));
}

// Runs a tool that writes its file to standard output, into `path`.
inline void RunToFile(const std::string& tool, const std::vector<std::string>& args, const std::string& path)
{
    const OracleResult result = RunOracle(tool, args);
    ASSERT_EQ(result.exitCode, 0) << tool << ": " << result.err;
    WriteFileBytes(path, std::vector<uint8_t>(result.out.begin(), result.out.end()));
}

// A P6 file of varied colours, or of grey levels (R = G = B), for the tools to convert.
inline RgbPicture PatternPicture(uint32_t width, uint32_t height, bool grey, uint32_t levels = 256)
{
    RgbPicture picture {width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t index = (x * 7 + y * 13 + (x * y) % 5) % levels;
            const uint32_t step = 255 / (levels > 1 ? levels - 1 : 1);
            for (uint32_t c = 0; c < 3; ++c)
                picture.rgb.push_back(
                    static_cast<uint8_t>(grey ? index * step : (index * step + 71 * c) % 256));
        }
    return picture;
}

inline void WritePpmFile(const std::string& path, const RgbPicture& picture)
{
    const std::string header
        = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), picture.rgb.begin(), picture.rgb.end());
    WriteFileBytes(path, bytes);
}
