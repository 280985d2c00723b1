/*
 * Checks the SGI writer and reader against outside tools, using a 7 x 3 pattern for each depth
 * case. The first test saves the pattern with SaveWith and compares what ImageMagick's convert (as
 * PAM), sgitopnm and PIL read back. The second has ImageMagick, pnmtosgi and PIL write SGI files
 * from the same pattern, then loads each one with LoadWith. Both tests build the pattern with
 * SourceOf and compare through ExpectSameImage. Each test returns without checking anything when
 * RequireOracle refuses one of its tools.
 */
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

// Our SGI files read by netpbm, ImageMagick and PIL, and theirs read by us, on odd sizes.

namespace {

const std::string PnmToSgi = "/usr/bin/pnmtosgi";
const std::string SgiToPnm = "/usr/bin/sgitopnm";

constexpr uint32_t Width = 7;
constexpr uint32_t Height = 3;

// PIL's picture of an image file: "mode width height", a line feed, then the raw bytes.
const char* const PilDump = "import sys\n"
                            "from PIL import Image\n"
                            "im = Image.open(sys.argv[1])\n"
                            "sys.stdout.write('%s %d %d\\n' % (im.mode, im.size[0], im.size[1]))\n"
                            "sys.stdout.flush()\n"
                            "sys.stdout.buffer.write(im.tobytes())\n";

// Arguments: mode, width, height, a file of raw samples, the SGI file to write.
const char* const PilSaveSgi
    = "import sys\n"
      "from PIL import Image\n"
      "mode, width, height, raw, out = sys.argv[1:6]\n"
      "data = open(raw, 'rb').read()\n"
      "Image.frombytes(mode, (int(width), int(height)), data).save(out, format='SGI')\n";

// Used only for 8-bit cases. Depth 1 gives "L", depth 3 gives "RGB", and any other depth gives
// "RGBA".
std::string PilMode(uint32_t depth)
{
    return depth == 1 ? "L" : depth == 3 ? "RGB" : "RGBA";
}

// `depth` is the channel count (1, 3 or 4), `pixelCode` is the raster the frame is saved from, and
// `maxval` is 255 or 65535, which picks one or two bytes per sample.
struct DepthCase {
    const char* name;
    int pixelCode;
    uint32_t depth;
    uint32_t maxval;
};

// ImageMagick reads the 16-bit sample 65535 as 0, so 16-bit patterns stop one below.
NetpbmImage SourceOf(const DepthCase& c)
{
    // The pattern is drawn in 0..65534 for 16-bit cases, and only afterwards is `maxval` set back
    // to 65535. The header therefore says 65535 while no sample reaches it. For 255 both steps
    // give the same value.
    NetpbmImage image = PatternImage(Width, Height, c.depth, c.maxval == 255 ? 255 : 65534);
    image.maxval = c.maxval;
    return image;
}

const DepthCase Depths[] = {
    {"grey", Grey8Code, 1, 255},
    {"16-bit grey", Grey16Code, 1, 65535},
    {"RGB", Rgb8Code, 3, 255},
    {"16-bit RGB", Rgb16Code, 3, 65535},
    {"RGBA", Rgb8Code, 4, 255},
    {"16-bit RGBA", Rgb16Code, 4, 65535},
};

TEST(SgiOracle, NetpbmImageMagickAndPilReadOurFiles)
{
    if (!RequireOracle(SgiToPnm) || !RequireOracle(ImageMagickConvert) || !RequireOracle(SystemPython))
        return;
    TempDir dir;
    // One path is overwritten by every case.
    const std::string path = dir.File("ours.sgi");
    for (const DepthCase& c : Depths) {
        SCOPED_TRACE(c.name);
        const NetpbmImage source = SourceOf(c);
        ASSERT_EQ(SaveWith(Format(".SGI"), path.c_str(), FrameOfImage(source, c.pixelCode)), SaveOk);

        // -depth makes convert write the PAM at the source's sample width, so its maxval can match
        // the source's.
        const std::string depth = c.maxval == 255 ? "8" : "16";
        const OracleResult magick = RunOracle(ImageMagickConvert, {path, "-depth", depth, "pam:-"});
        ASSERT_EQ(magick.exitCode, 0) << magick.err;
        // GreyAsRgb returns RGB and RGBA sources unchanged.
        ExpectSameImage(GreyAsRgb(source), ParseNetpbm(magick.out));

        if (c.depth != 4) { // sgitopnm drops alpha
            const OracleResult netpbm = RunOracle(SgiToPnm, {path});
            ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
            ExpectSameImage(source, ParseNetpbm(netpbm.out));
        }

        // PIL's bytes are compared one per sample, which fits only 8-bit cases.
        if (c.maxval == 255) {
            const OracleResult pil = RunOracle(SystemPython, {"-c", PilDump, path});
            ASSERT_EQ(pil.exitCode, 0) << pil.err;
            // The size in the expected header is written out by hand and must follow Width and
            // Height.
            const std::string header = PilMode(c.depth) + " 7 3\n";
            ASSERT_EQ(pil.out.substr(0, header.size()), header);
            std::vector<uint32_t> samples;
            // tobytes gives the samples interleaved by channel, top row first, which is the order
            // of `source.samples`.
            for (size_t i = header.size(); i < pil.out.size(); ++i)
                samples.push_back(static_cast<uint8_t>(pil.out[i]));
            EXPECT_EQ(samples, source.samples);
        }
    }
}

TEST(SgiOracle, WeReadFilesOfNetpbmImageMagickAndPil)
{
    if (!RequireOracle(PnmToSgi) || !RequireOracle(ImageMagickConvert) || !RequireOracle(SystemPython))
        return;
    TempDir dir;
    const std::string sourcePath = dir.File("source.pam");
    const std::string rawPath = dir.File("source.raw");
    for (const DepthCase& c : Depths) {
        SCOPED_TRACE(c.name);
        const NetpbmImage source = SourceOf(c);
        WriteFileText(sourcePath, NetpbmText(source));
        // Results are kept and checked after every tool has run, each under its own trace.
        struct Made {
            std::string tool;
            std::string file;
            OracleResult result;
        };
        std::vector<Made> made;
        for (const char* compression : {"RLE", "none"}) {
            const std::string file = dir.File(std::string("magick-") + compression + ".sgi");
            made.push_back({std::string("ImageMagick ") + compression, file,
                RunOracle(ImageMagickConvert, {sourcePath, "-compress", compression, "sgi:" + file})});
        }
        if (c.depth != 4) {
            for (const char* storage : {"-rle", "-verbatim"}) {
                const std::string file = dir.File(std::string("netpbm") + storage + ".sgi");
                const OracleResult netpbm = RunOracle(PnmToSgi, {storage, sourcePath});
                // pnmtosgi writes the SGI file to standard output, which is stored here under the
                // label's file name.
                WriteFileText(file, netpbm.out);
                made.push_back({std::string("netpbm ") + storage, file, netpbm});
            }
        }
        if (c.maxval == 255) {
            const std::string text = NetpbmText(source);
            // With maxval 255, the last samples.size() bytes of the netpbm text are the raw
            // samples after the header: 7 x 3 x 3 = 63 bytes for RGB.
            WriteFileText(rawPath, text.substr(text.size() - source.samples.size()));
            const std::string file = dir.File("pil.sgi");
            made.push_back({"PIL", file,
                RunOracle(SystemPython,
                    {"-c", PilSaveSgi, PilMode(c.depth), std::to_string(Width), std::to_string(Height),
                        rawPath, file})});
        }
        for (const Made& m : made) {
            SCOPED_TRACE(m.tool);
            // An ASSERT here ends the whole test, including the depth cases that have not run yet.
            ASSERT_EQ(m.result.exitCode, 0) << m.result.err;
            // The loaded frame is given the case's maxval, so only width, height, channel count
            // and samples can differ.
            ExpectSameImage(source, ImageOfFrame(LoadWith(Format(".SGI"), m.file.c_str()), c.maxval));
        }
    }
}

} // namespace
