#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

// Pictures with alpha as independent tools show them, for the oracle tests of formats with
// transparency: every tool is asked for a PAM file of 8-bit RGBA.

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // 4 bytes a pixel, top row first
};

// A PAM file of depth 3 (RGB, made opaque) or 4 (RGB_ALPHA) with maxval 255; empty on anything else.
inline RgbaImage ParsePam(const std::string& data)
{
    std::istringstream in(data);
    std::string word;
    uint32_t depth = 0;
    uint32_t maxval = 0;
    RgbaImage image;
    in >> word;
    if (word != "P7")
        return {};
    while (in >> word && word != "ENDHDR") {
        if (word == "WIDTH")
            in >> image.width;
        else if (word == "HEIGHT")
            in >> image.height;
        else if (word == "DEPTH")
            in >> depth;
        else if (word == "MAXVAL")
            in >> maxval;
    }
    in.get();
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    const std::string body = in ? data.substr(static_cast<size_t>(in.tellg())) : std::string();
    if ((depth != 3 && depth != 4) || maxval != 255 || body.size() < pixels * depth)
        return {};
    for (size_t i = 0; i < pixels; ++i) {
        for (uint32_t c = 0; c < 3; ++c)
            image.rgba.push_back(static_cast<uint8_t>(body[depth * i + c]));
        image.rgba.push_back(depth == 4 ? static_cast<uint8_t>(body[depth * i + 3]) : 255);
    }
    return image;
}

inline RgbaImage DecodeRgbaWithTool(const std::string& tool, const std::vector<std::string>& args)
{
    const OracleResult result = RunOracle(tool, args);
    EXPECT_EQ(result.exitCode, 0) << tool << ": " << result.err;
    return ParsePam(result.out);
}

// The file's first picture as PIL shows it.
inline RgbaImage DecodeRgbaWithPil(const std::string& path)
{
    const std::string script
        = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
          "sys.stdout.buffer.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH 4\\nMAXVAL 255\\n"
          "TUPLTYPE RGB_ALPHA\\nENDHDR\\n' % im.size)\n"
          "sys.stdout.buffer.write(im.tobytes())\n";
    return DecodeRgbaWithTool(SystemPython, {"-c", script, path});
}

// The file's first picture as ImageMagick shows it.
inline RgbaImage DecodeRgbaWithMagick(const std::string& path)
{
    return DecodeRgbaWithTool(ImageMagickConvert, {path + "[0]", "-depth", "8", "pam:-"});
}

// The first picture of each file as ffmpeg shows it, in one run (its start is slow): each
// picture goes to a PAM file beside its file. A file without a picture from that run (a file it
// refuses stops the run) is read again alone.
inline std::vector<RgbaImage> DecodeRgbaWithFfmpeg(const std::vector<std::string>& paths)
{
    const auto run = [](const std::vector<std::string>& some) {
        std::vector<std::string> args {"-v", "error", "-y"};
        for (const std::string& path : some)
            args.insert(args.end(), {"-i", path});
        for (size_t i = 0; i < some.size(); ++i)
            args.insert(args.end(),
                {"-map", std::to_string(i) + ":v", "-frames:v", "1", "-f", "image2pipe", "-c:v", "pam",
                    "-pix_fmt", "rgba", some[i] + ".pam"});
        return RunOracle(Ffmpeg, args);
    };
    const auto read = [](const std::string& path) {
        if (!std::filesystem::exists(path + ".pam"))
            return RgbaImage {};
        const std::vector<uint8_t> bytes = ReadFileBytes(path + ".pam");
        return ParsePam(std::string(bytes.begin(), bytes.end()));
    };
    for (const std::string& path : paths)
        std::filesystem::remove(path + ".pam");
    run(paths);
    std::vector<RgbaImage> images;
    for (const std::string& path : paths) {
        images.push_back(read(path));
        if (!images.back().rgba.empty())
            continue;
        const OracleResult alone = run({path});
        EXPECT_EQ(alone.exitCode, 0) << "ffmpeg: " << alone.err;
        images.back() = read(path);
    }
    return images;
}

// The file's first picture as ffmpeg shows it.
inline RgbaImage DecodeRgbaWithFfmpeg(const std::string& path)
{
    return DecodeRgbaWithFfmpeg(std::vector<std::string> {path}).front();
}

// The file's picture as libvips shows it, through its own format (a 64-byte header, then the
// samples): 8 or 16 bits (shown at 8), one or two bands grey (and opacity), three or four colour
// (and opacity). Empty on anything else.
inline RgbaImage DecodeRgbaWithVips(const std::string& path)
{
    const std::string copy = path + ".v";
    const OracleResult result = RunOracle(Vips, {"copy", path, copy});
    EXPECT_EQ(result.exitCode, 0) << "libvips: " << result.err;
    const std::vector<uint8_t> bytes = ReadFileBytes(copy);
    const auto field = [&](size_t at) {
        return static_cast<uint32_t>(
            bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    constexpr uint32_t UnsignedByte = 0, UnsignedShort = 2;
    if (bytes.size() < 64 || bytes[0] != 0xb6 || bytes[3] != 0x08)
        return {}; // not the little-endian form
    RgbaImage image {field(4), field(8), {}};
    const uint32_t bands = field(12);
    const uint32_t format = field(20);
    const size_t sampleBytes = format == UnsignedShort ? 2 : 1;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    if ((format != UnsignedByte && format != UnsignedShort) || bands < 1 || bands > 4
        || bytes.size() < 64 + pixels * bands * sampleBytes)
        return {};
    const auto sample = [&](size_t index) {
        const size_t at = 64 + index * sampleBytes;
        return static_cast<uint8_t>(
            sampleBytes == 1 ? bytes[at] : ((bytes[at] | bytes[at + 1] << 8) + 128) / 257);
    };
    for (size_t i = 0; i < pixels; ++i) {
        const size_t first = i * bands;
        for (uint32_t c = 0; c < 3; ++c)
            image.rgba.push_back(sample(first + (bands >= 3 ? c : 0)));
        image.rgba.push_back(bands == 2 || bands == 4 ? sample(first + bands - 1) : 255);
    }
    return image;
}

// A frame as 8-bit RGBA: an RGBA raster through a line of 8-bit channels, any other one opaque.
inline RgbaImage FrameRgba(const ImageFrame& frame)
{
    RgbaImage image;
    if (!frame.Raster)
        return image;
    const Raster2DAbstract& raster = *frame.Raster;
    image.width = raster.Size;
    image.height = raster.Rows;
    Ref<Raster1DAbstract> line(raster.GetChannels() == 4 ? MakeRaster1DRGBA(Rgb8Code, raster.Size) : nullptr);
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        if (line) {
            line->SetLine(frame.Raster->SelectRow(y));
            image.rgba.insert(image.rgba.end(), line->Data, line->Data + size_t {4} * raster.Size);
            continue;
        }
        for (uint32_t x = 0; x < raster.Size; ++x) {
            const uint32_t rgb = frame.GetPixelRGB(y, x);
            image.rgba.insert(image.rgba.end(),
                {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16),
                    255});
        }
    }
    return image;
}

// Same size, alpha within `alphaTolerance` and, where the expected pixel is not fully transparent,
// colour within `colourTolerance`; also the mean colour difference at most `meanTolerance`.
inline void ExpectSameRgba(const RgbaImage& expected, const RgbaImage& actual, int colourTolerance = 0,
    int alphaTolerance = 0, double meanTolerance = 0)
{
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.rgba.size(), expected.rgba.size());
    ASSERT_FALSE(expected.rgba.empty());
    double sum = 0;
    for (size_t i = 0; i < expected.rgba.size(); i += 4) {
        const size_t x = i / 4 % expected.width;
        const size_t y = i / 4 / expected.width;
        ASSERT_LE(std::abs(expected.rgba[i + 3] - actual.rgba[i + 3]), alphaTolerance)
            << "alpha at " << x << "," << y;
        if (expected.rgba[i + 3] == 0)
            continue;
        for (size_t c = 0; c < 3; ++c) {
            const int difference = std::abs(expected.rgba[i + c] - actual.rgba[i + c]);
            sum += difference;
            ASSERT_LE(difference, colourTolerance) << "channel " << c << " at " << x << "," << y;
        }
    }
    EXPECT_LE(sum / static_cast<double>(expected.rgba.size() / 4 * 3), meanTolerance);
}
