#include "formats/ImageFormatList.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "OracleImages.h"
#include "FormatEntry.h"

// HRZ, MacPaint and PDB files of ImageMagick and netpbm read by us as those tools show them, and
// our PDB files read by ImageMagick as we show them.

namespace {

const std::string PbmToMacPaint = "/usr/bin/pbmtomacp";
const std::string MacPaintToPbm = "/usr/bin/macptopbm";

// A plain PBM of a pattern of black and white pixels.
std::string PlainBitmap(uint32_t width, uint32_t height)
{
    std::string text = "P1\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            text += ((x / 5 + y / 3) % 3 == 0 || x == y) ? "1" : "0";
        text += "\n";
    }
    return text;
}

TEST(HrzOracle, ImageMagickFramesLoadAsItShowsThem)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string ppm = dir.File("in.ppm");
    const std::string hrz = dir.File("frame.hrz");
    WritePpm(ppm, Picture(256, 240, 200));
    RunTool(ImageMagickConvert, {ppm, hrz}, "");
    ExpectSameImage(DecodeWithMagick(hrz), FrameColours(LoadWith(Format(".HRZ"), hrz.c_str())));
}

// ImageMagick 6 is not asked: it shows every MacPaint picture as its negative (it takes a set bit
// for white), where the format and netpbm take it for black.
TEST(MacPaintOracle, NetpbmPicturesLoadAsNetpbmShowsThem)
{
    if (!OraclesPresent({PbmToMacPaint, MacPaintToPbm}))
        return;
    TempDir dir;
    const std::string pbm = dir.File("in.pbm");
    const std::string mac = dir.File("picture.mac");
    WriteFileText(pbm, PlainBitmap(576, 720));
    RunTool(PbmToMacPaint, {pbm}, mac);
    ExpectSameImage(
        DecodeWithTool(MacPaintToPbm, {mac}), FrameColours(LoadWith(Format(".MAC"), mac.c_str())));
}

TEST(PdbOracle, ImageMagickDatabasesLoadAsItShowsThem)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string pbm = dir.File("in.pbm");
    const std::string pdb = dir.File("picture.pdb");
    WriteFileText(pbm, PlainBitmap(37, 11));
    RunTool(ImageMagickConvert, {pbm, pdb}, "");
    const ImageFrame frame = LoadWith(Format(".PDB"), pdb.c_str());
    ASSERT_FALSE(frame.IsEmpty());
    ExpectSameImage(DecodeWithMagick(pdb), FrameColours(frame));
}

TEST(PdbOracle, OurDatabasesOfEveryDepthLoadInImageMagick)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    for (const int code : {Grey1Code, Grey2Code, Grey4Code}) {
        SCOPED_TRACE(code);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(code, 37, 9));
        const uint32_t levels = 1u << (code - Grey1Code + 1);
        for (uint32_t y = 0; y < 9; ++y)
            for (uint32_t x = 0; x < 37; ++x)
                frame.Raster->SetPixel(y, x, (x / 3 + y) % levels);
        const std::string pdb = dir.File("ours.pdb");
        ASSERT_EQ(SaveWith(Format(".PDB"), pdb.c_str(), frame), 0);
        ExpectSameImage(DecodeWithMagick(pdb), FrameColours(LoadWith(Format(".PDB"), pdb.c_str())));
    }
}

} // namespace
