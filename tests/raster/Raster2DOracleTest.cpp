// Flips and transposes checked against netpbm's pamflip and ImageMagick: the raster is written as
// a PNM/PAM image from its bytes, the tool turns it, and the tool's pixels must equal ours.

#include "raster/Raster2D.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Raster2DCases.h"
#include "raster/PixelCode.h"
#include "raster/UsageCount.h"
#include "support/Netpbm.h"
#include "support/OracleRunner.h"

namespace {

constexpr const char* NetpbmFlip = "/usr/bin/pamflip";

// The image of a raster in the netpbm format that names its samples best: PBM rows are the
// 1-bit rows as stored; 2- and 4-bit samples become PGM values; 8- and 16-bit grey, RGB and
// RGBA are PGM, PPM and PAM with big-endian 16-bit samples; any other depth is a PAM whose
// tuples are the pixel's bytes, which is all a geometric operation may look at.
std::string EncodePnm(const Raster2DAbstract& raster, const RasterClassCase& c)
{
    const uint32_t width = raster.Size;
    const uint32_t height = raster.Rows;
    const uint32_t depth = DepthOf(c);
    const std::string size = std::to_string(width) + " " + std::to_string(height) + "\n";
    std::string out;
    if (depth == 1) {
        out = "P4\n" + size;
        for (uint32_t y = 0; y < height; ++y)
            out.append(reinterpret_cast<const char*>(raster.GetRow(y)), RowBytesOf(raster));
        return out;
    }
    if (depth < 8) {
        out = "P5\n" + size + std::to_string((1U << depth) - 1) + "\n";
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                out.push_back(static_cast<char>(raster.GetPixel(y, x)));
        return out;
    }
    const bool integer = c.bitsPerPixel > 0 && !(c.family == RasterFamily::RGB && c.pixelCode == Rgb565Code);
    const uint32_t sampleBits = integer ? depth / c.channels : 8;
    const bool standard = integer && (sampleBits == 8 || sampleBits == 16);
    const uint32_t pixelBytes = depth / 8;
    if (standard && c.channels == 1)
        out = "P5\n" + size + (sampleBits == 8 ? "255\n" : "65535\n");
    else if (standard && c.channels == 3)
        out = "P6\n" + size + (sampleBits == 8 ? "255\n" : "65535\n");
    else
        out = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH "
            + std::to_string(standard ? c.channels : pixelBytes) + "\nMAXVAL "
            + (standard && sampleBits == 16 ? "65535" : "255") + "\nTUPLTYPE "
            + (standard ? "RGB_ALPHA" : "PIXELBYTES") + "\nENDHDR\n";
    const bool swapWords = standard && sampleBits == 16; // netpbm samples are big-endian
    for (uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const char*>(raster.GetRow(y));
        for (size_t i = 0; i < static_cast<size_t>(width) * pixelBytes; ++i)
            out.push_back(swapWords ? row[i ^ 1] : row[i]);
    }
    return out;
}

// The bytes after the header of a netpbm image: its samples, with the padding bits of P4 rows;
// none when the header cannot be read.
std::string SampleBytes(const std::string& image, const NetpbmHeader& header)
{
    return header.dataOffset == 0 ? std::string() : image.substr(header.dataOffset);
}

using RasterOperation = void (*)(Ref<Raster2DAbstract>& raster);

void FlipLeftRight(Ref<Raster2DAbstract>& raster)
{
    FlipHorizontal(raster.get());
}

void FlipTopBottom(Ref<Raster2DAbstract>& raster)
{
    FlipVertical(raster.get());
}

void SwapAxes(Ref<Raster2DAbstract>& raster)
{
    raster.reset(Transpose(raster.get()));
}

struct Operation {
    const char* name;
    RasterOperation apply;
    const char* pamflipOption;
    const char* imageMagickOption;
};

constexpr Operation Operations[] = {
    {"mirror", FlipLeftRight, "-lr", "-flop"},
    {"upside down", FlipTopBottom, "-tb", "-flip"},
    {"transpose", SwapAxes, "-transpose", "-transpose"},
};

struct Size {
    uint32_t width;
    uint32_t height;
};

constexpr Size OddSizes[] = {{7, 5}, {1, 9}, {17, 2}};

void ExpectSameImage(const std::string& ours, const OracleResult& tool)
{
    ASSERT_TRUE(tool.started);
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    const NetpbmHeader expected = ParseNetpbmHeader(tool.out);
    const NetpbmHeader actual = ParseNetpbmHeader(ours);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    const std::string expectedBytes = SampleBytes(tool.out, expected);
    const std::string actualBytes = SampleBytes(ours, actual);
    EXPECT_EQ(actualBytes.size(), expectedBytes.size());
    EXPECT_TRUE(actualBytes == expectedBytes);
}

TEST(Raster2DGeometryOracle, MatchesNetpbmForEveryClass)
{
    if (!RequireOracle(NetpbmFlip))
        return;
    for (const auto& c : AllRasterClasses) {
        for (const Size& size : OddSizes) {
            for (const Operation& operation : Operations) {
                SCOPED_TRACE(testing::Message()
                    << c.name << ", " << size.width << " x " << size.height << ", " << operation.name);
                Ref<Raster2DAbstract> raster = MakeRasterOf(c, size.width, size.height);
                ASSERT_TRUE(raster);
                FillPattern(*raster);
                const OracleResult tool
                    = RunOracle(NetpbmFlip, {operation.pamflipOption}, EncodePnm(*raster, c));
                operation.apply(raster);
                ASSERT_TRUE(raster);
                ExpectSameImage(EncodePnm(*raster, c), tool);
            }
        }
    }
}

TEST(Raster2DGeometryOracle, MatchesImageMagickForGreyAndColour)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    const struct {
        RasterClassCase rasterClass;
        const char* format;
    } cases[] = {
        {RasterClassNamed("8-bit grey"), "pgm:-"},
        {RasterClassNamed("16-bit grey"), "pgm:-"},
        {RasterClassNamed("8-bit RGB"), "ppm:-"},
        {RasterClassNamed("16-bit RGB"), "ppm:-"},
    };
    for (const auto& c : cases) {
        for (const Operation& operation : Operations) {
            SCOPED_TRACE(testing::Message() << c.rasterClass.name << ", " << operation.name);
            Ref<Raster2DAbstract> raster = MakeRasterOf(c.rasterClass, 7, 5);
            ASSERT_TRUE(raster);
            FillPattern(*raster);
            const OracleResult tool = RunOracle(ImageMagickConvert,
                {"pnm:-", operation.imageMagickOption, c.format}, EncodePnm(*raster, c.rasterClass));
            operation.apply(raster);
            ASSERT_TRUE(raster);
            ExpectSameImage(EncodePnm(*raster, c.rasterClass), tool);
        }
    }
}

} // namespace
