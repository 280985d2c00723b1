#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelLine.h"
#include "support/OracleRunner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Converts one raw line of `width` pixels from `inputFormat` to `outputFormat` with ffmpeg,
// YUV taken as limited-range BT.601, chroma repeated per pixel pair (no interpolation).
Bytes FfmpegConvert(const Bytes& input, const char* inputFormat, uint32_t width, const char* outputFormat)
{
    const OracleResult r = RunOracle(Ffmpeg,
        {"-v", "error", "-f", "rawvideo", "-pix_fmt", inputFormat, "-s", std::to_string(width) + "x1", "-i",
            "-", "-sws_flags", "neighbor+full_chroma_int+accurate_rnd", "-vf",
            std::string("scale=in_range=limited:out_range=full,format=") + outputFormat, "-f", "rawvideo",
            "-"},
        std::string(input.begin(), input.end()));
    EXPECT_TRUE(r.started && r.exitCode == 0) << r.err;
    return Bytes(r.out.begin(), r.out.end());
}

constexpr uint32_t Width = 64;
// Ours computes the matrix with 6 fractional bits and blue's factor capped at 2.0; with chroma
// within 12 of the centre that differs from ffmpeg's by rounding only. A U/V swap or a pixel
// taken from the wrong pair differs far more.
constexpr int ChromaSpread = 12;
constexpr int Tolerance = 5;

struct YuvPlanes {
    Bytes y, u, v; // u and v: one per pixel pair
};

YuvPlanes RandomPlanes()
{
    std::mt19937 random(11);
    YuvPlanes p;
    for (uint32_t i = 0; i < Width; ++i)
        p.y.push_back(static_cast<uint8_t>(random() % 256));
    for (uint32_t i = 0; i < Width / 2; ++i) {
        p.u.push_back(static_cast<uint8_t>(128 - ChromaSpread + random() % (2 * ChromaSpread + 1)));
        p.v.push_back(static_cast<uint8_t>(128 - ChromaSpread + random() % (2 * ChromaSpread + 1)));
    }
    return p;
}

// Packs the planes as 4-byte groups with Y0, U, Y1, V at the given offsets.
Bytes Packed(const YuvPlanes& p, unsigned y0, unsigned u, unsigned y1, unsigned v)
{
    Bytes out(Width * 2);
    for (uint32_t pair = 0; pair < Width / 2; ++pair) {
        out[pair * 4 + y0] = p.y[pair * 2];
        out[pair * 4 + y1] = p.y[pair * 2 + 1];
        out[pair * 4 + u] = p.u[pair];
        out[pair * 4 + v] = p.v[pair];
    }
    return out;
}

void ExpectClose(const Bytes& ours, const Bytes& theirs)
{
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], theirs[i], Tolerance) << "pixel " << i / 3 << " channel " << i % 3;
}

TEST(PixelLineOracle, PackedAndPlanarYuvMatchFfmpegLayouts)
{
    if (!RequireOracle(Ffmpeg))
        return;
    const YuvPlanes planes = RandomPlanes();
    const struct {
        const char* format;
        void (*routine)(void*, const void*, uint32_t);
        Bytes line;
    } cases[] = {
        {"yuyv422", [](void* d, const void* s, uint32_t n) { YUY2ToRGB24(d, s, n); },
            Packed(planes, 0, 1, 2, 3)},
        {"uyvy422", [](void* d, const void* s, uint32_t n) { UYVYToRGB24(d, s, n); },
            Packed(planes, 1, 0, 3, 2)},
        {"yvyu422", [](void* d, const void* s, uint32_t n) { YVYUToRGB24(d, s, n); },
            Packed(planes, 0, 3, 2, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Bytes ours(Width * 3);
        c.routine(ours.data(), c.line.data(), Width);
        ExpectClose(ours, FfmpegConvert(c.line, c.format, Width, "rgb24"));
    }

    SCOPED_TRACE("yuv422p");
    Bytes planar = planes.y;
    planar.insert(planar.end(), planes.u.begin(), planes.u.end());
    planar.insert(planar.end(), planes.v.begin(), planes.v.end());
    Bytes ours(Width * 3);
    PlanarYUVToRGB24(ours.data(), planes.y.data(), planes.u.data(), planes.v.data(), Width);
    ExpectClose(ours, FfmpegConvert(planar, "yuv422p", Width, "rgb24"));
}

TEST(PixelLineOracle, ColourAndByteOrderSwapsMatchFfmpeg)
{
    if (!RequireOracle(Ffmpeg))
        return;
    std::mt19937 random(5);
    Bytes source(Width * 4);
    for (auto& b : source)
        b = static_cast<uint8_t>(random());

    Bytes bgr(source.begin(), source.begin() + Width * 3), rgb(Width * 3);
    CopySwapRB24(rgb.data(), bgr.data(), Width);
    EXPECT_EQ(rgb, FfmpegConvert(bgr, "bgr24", Width, "rgb24"));

    CopySwapRB32To24(rgb.data(), source.data(), Width);
    EXPECT_EQ(rgb, FfmpegConvert(source, "bgra", Width, "rgb24"));

    Bytes swapped(source.begin(), source.begin() + Width * 2);
    Swap16(swapped.data(), Width);
    EXPECT_EQ(swapped,
        FfmpegConvert(Bytes(source.begin(), source.begin() + Width * 2), "gray16le", Width, "gray16be"));
}

} // namespace
