/*
 * Checks one-bit WBMP files against netpbm's pbmtowbmp and wbmptopbm and against ImageMagick,
 * returning early unless all three tools are accepted. For each width, one pattern is saved by us
 * and decoded by both tools. The same pattern is also saved as PBM so that both tools can turn it
 * into WBMP files that we load. Every result must match the same colours.
 */
#include "formats/ImageFormatList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "OracleImages.h"
#include "FormatEntry.h"

// WBMP files of ImageMagick and netpbm read by us, and ours read by them.

namespace {

const std::string PbmToWbmp = "/usr/bin/pbmtowbmp";
const std::string WbmpToPbm = "/usr/bin/wbmptopbm";

TEST(WbmpOracle, FilesGoBothWays)
{
    if (!RequireOracle(PbmToWbmp) || !RequireOracle(WbmpToPbm) || !RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    // Width 1 gives a single bit per row, 13 ends rows mid-byte, and 200 needs a two-byte width
    // field.
    for (const uint32_t width : {1U, 13U, 200U}) {
        SCOPED_TRACE(width);
        constexpr uint32_t Height = 3;
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(Grey1Code, width, Height));
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                frame.Raster->SetPixel(y, x, (x * 3 + y) % 5 < 2 ? 1 : 0);
        const RgbImage picture = FrameColours(frame);

        const std::string ours = dir.File("ours.wbmp");
        ASSERT_EQ(SaveWith(Format(".WBMP"), ours.c_str(), frame), SaveOk);
        ExpectSameImage(picture, DecodeWithTool(WbmpToPbm, {ours}));
        ExpectSameImage(picture, DecodeWithMagick(ours));

        const std::string pbm = dir.File("in.pbm");
        ASSERT_EQ(SaveWith(Format(".PBM"), pbm.c_str(), frame), SaveOk);
        const std::string netpbm = dir.File("netpbm.wbmp");
        RunTool(PbmToWbmp, {pbm}, netpbm);
        ExpectSameImage(picture, FrameColours(LoadWith(Format(".WBMP"), netpbm.c_str())));
        const std::string magick = dir.File("magick.wbmp");
        // The wbmp: prefix names the output format for ImageMagick.
        ASSERT_EQ(RunOracle(ImageMagickConvert, {pbm, "wbmp:" + magick}).exitCode, 0);
        ExpectSameImage(picture, FrameColours(LoadWith(Format(".WBMP"), magick.c_str())));
    }
}

} // namespace
