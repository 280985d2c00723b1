#include "formats/ImageFormatList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SampleImages.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "FormatEntry.h"

// Our QOI files read by netpbm, and netpbm's read by us, on odd sizes.

namespace {

const std::string PamToQoi = "/usr/bin/pamtoqoi";
const std::string QoiToPam = "/usr/bin/qoitopam";

constexpr uint32_t Width = 7;
constexpr uint32_t Height = 3;

// Varied samples in the first row (colour chunks); small steps that wrap past 255 in the second
// (DIFF and LUMA); a repeated colour and a colour seen before in the third (RUN and INDEX).
NetpbmImage ChunkPattern(uint32_t depth)
{
    NetpbmImage image = PatternImage(Width, Height, depth, 255);
    for (uint32_t x = 0; x < Width; ++x)
        for (uint32_t c = 0; c < depth; ++c) {
            const bool alpha = c == 3;
            image.samples[(Width + x) * depth + c] = alpha ? 255 : (250 + 2 * x + 7 * c) % 256;
            image.samples[(2 * Width + x) * depth + c] = image.samples[(x < 4 ? 0 : x - 4) * depth + c];
        }
    return image;
}

TEST(QoiOracle, NetpbmReadsOurFiles)
{
    if (!RequireOracle(QoiToPam))
        return;
    const LayoutCase cases[] = {
        {"RGB", Rgb8Code, 3},
        {"RGBA", Rgb8Code, 4},
        {"16-bit RGB", Rgb16Code, 3},
        {"grey", Grey8Code, 1},
    };
    TempDir dir;
    const std::string path = dir.File("ours.qoi");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t maxval = c.pixelCode == Rgb16Code ? 65535 : 255;
        const NetpbmImage source
            = c.depth == 4 ? ChunkPattern(4) : PatternImage(Width, Height, c.depth, maxval);
        ASSERT_EQ(SaveWith(Format(".QOI"), path.c_str(), FrameOfImage(source, c.pixelCode)), SaveOk);
        const OracleResult netpbm = RunOracle(QoiToPam, {path});
        ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
        // What the file holds: 8-bit colour, grey repeated into R, G and B, 16 bits cut to the high byte.
        NetpbmImage expected {Width, Height, c.depth == 4 ? 4U : 3U, 255, {}};
        for (size_t i = 0; i < source.samples.size(); ++i)
            for (int copies = c.depth == 1 ? 3 : 1; copies > 0; --copies)
                expected.samples.push_back(maxval == 255 ? source.samples[i] : source.samples[i] >> 8);
        ExpectSameImage(expected, ParseNetpbm(netpbm.out));
    }
    // A 1-bit raster is black and white.
    ImageFrame bits;
    bits.AttachRaster(MakeRaster2D(Grey1Code, Width, 1));
    bits.Raster->SetPixel(0, 2, 1);
    ASSERT_EQ(SaveWith(Format(".QOI"), path.c_str(), bits), SaveOk);
    const OracleResult netpbm = RunOracle(QoiToPam, {path});
    ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
    EXPECT_EQ(ParseNetpbm(netpbm.out).samples,
        (std::vector<uint32_t> {0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(QoiOracle, WeReadNetpbmFiles)
{
    if (!RequireOracle(PamToQoi))
        return;
    TempDir dir;
    const std::string pamPath = dir.File("source.pam");
    for (const uint32_t depth : {3U, 4U}) {
        SCOPED_TRACE(depth);
        const NetpbmImage source = ChunkPattern(depth);
        WriteFileText(pamPath, NetpbmText(source));
        const OracleResult netpbm = RunOracle(PamToQoi, {pamPath});
        ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
        const std::string qoiPath = dir.File("netpbm.qoi");
        WriteFileText(qoiPath, netpbm.out);
        ExpectSameImage(source, ImageOfFrame(LoadWith(Format(".QOI"), qoiPath.c_str()), 255));
    }
}

} // namespace
