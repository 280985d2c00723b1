#include "formats/ImageFormatList.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MetafileBytes.h"
#include "RgbaOracle.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "FormatEntry.h"

// Metafiles read by us and by libwmf's converter, which writes each bitmap it meets to a PNG file
// beside the metafile: our picture is the last of them.

namespace {

using namespace metafile_bytes;

const std::string Wmf2svg = "/usr/bin/wmf2svg";

TEST(WmfOracle, PictureIsTheLastBitmapLibwmfExtracts)
{
    if (!RequireOracle(Wmf2svg) || !RequireOracle(SystemPython))
        return;
    TempDir dir;
    // libwmf reads no palette for a one-bit bitmap whose colours-used field is 0 (which stands for
    // both entries), so the one-bit fixture here says 2.
    const struct {
        const char* name;
        std::vector<Record> records;
    } cases[] = {
        {"stretch DIB", {StretchDibRecord(10), EndOfFile}},
        {"one-bit bit-block transfer", {{0x0940, {0, 0, 1, 3, 5, 7}, Dib1(2)}, EndOfFile}},
        {"two bitmaps",
            {{0x0940, {0, 0, 1, 3, 5, 7}, Dib1()}, {0x0B41, {2, 2, 0, 0, 40, 50, 60, 70}, Dib24(99)},
                EndOfFile}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir.File(std::string("case") + std::to_string(&c - cases));
        WriteFileBytes(name + ".wmf", Metafile(c.records));
        const OracleResult converted = RunOracle(Wmf2svg, {"-o", name + ".svg", name + ".wmf"});
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        const std::string lastBitmap = name + "-" + std::to_string(c.records.size() - 1) + ".png";
        const ImageFrame frame = LoadWith(Format(".WMF"), (name + ".wmf").c_str());
        ASSERT_NE(frame.Raster, nullptr);
        ExpectSameRgba(DecodeRgbaWithPil(lastBitmap), FrameRgba(frame));
    }
}

} // namespace
