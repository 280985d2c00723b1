/*
 * Checks the PNM writers and reader against netpbm and ImageMagick on small odd sizes. Files saved
 * by our writers are turned into plain text by pnmtoplainpnm and by ImageMagickConvert, and
 * ParsePlain reduces that text to numbers for comparison with the samples we wrote. Plain files
 * written by the test are turned into raw files by pnmtopnm and ImageMagick, and our reader must
 * load them. Raw files with header comments must load the same as both tools read them. Each test
 * returns at once, checking nothing, when RequireOracle does not find one of its tools.
 */
#include "formats/ImageFormatList.h"

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "SampleImages.h"
#include "FormatEntry.h"

// Our PNM files read by netpbm and ImageMagick, and theirs read by us, on odd sizes.

namespace {

// Both programs read a PNM file and write it to standard output; pnmtoplainpnm writes the plain
// (text) form and pnmtopnm the raw form.
const std::string NetpbmToPlain = "/usr/bin/pnmtoplainpnm";
const std::string NetpbmCopy = "/usr/bin/pnmtopnm";

// With 7 columns a raw bitmap row takes one byte, the last bit of which is padding, so an odd
// width exercises the padding.
constexpr uint32_t Width = 7;
constexpr uint32_t Height = 3;

// A plain PNM text as numbers: magic digit, width, height, maxval (1 for bitmaps), then the
// samples. Bitmap digits may run together.
struct PlainImage {
    // The magic digit, left at 0 when the text does not start with a two-character token beginning
    // with 'P'.
    int type = 0;
    // Width and height for type 1, then the maxval for every other type.
    std::vector<uint32_t> header;
    std::vector<uint32_t> samples;
};

// Comments are cut from each '#' to its line end before any token is read, so they can stand
// anywhere. For example "P1\n3 1 # c\n101" gives type 1, header {3, 1} and samples {1, 0, 1}.
PlainImage ParsePlain(const std::string& text)
{
    PlainImage image;
    std::string cleaned;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        cleaned += line.substr(0, line.find('#')) + "\n";
    std::istringstream in(cleaned);
    std::string magic;
    in >> magic;
    if (magic.size() != 2 || magic[0] != 'P')
        return image;
    image.type = magic[1] - '0';
    // Bitmaps state no maxval, so only two numbers follow their magic.
    const size_t headerNumbers = image.type == 1 ? 2 : 3;
    for (size_t i = 0; i < headerNumbers; ++i) {
        // A number that fails to parse stays 0, so a short header still gives the expected count
        // of entries.
        uint32_t value = 0;
        in >> value;
        image.header.push_back(value);
    }
    if (image.type == 1) {
        // Reading single characters skips white space and lets bitmap digits run together: "101"
        // gives three samples, and any other character is ignored.
        for (char c; in >> c;)
            if (c == '0' || c == '1')
                image.samples.push_back(static_cast<uint32_t>(c - '0'));
    } else {
        // Reading stops at the first token that is not a number.
        for (uint32_t value; in >> value;)
            image.samples.push_back(value);
    }
    return image;
}

// What a writer was given: a raster of `pixelCode` with varied samples of up to `maxSample`.
struct WriterCase {
    const char* name;
    const char* extension; // the writer's registry row
    int pixelCode;
    // Selects three channels for PatternFrame instead of one.
    bool colour;
    // The largest sample PatternFrame may put in the raster.
    uint32_t maxSample;
    int plainType; // the plain form the tools convert the file into
    uint32_t maxval; // the maxval our file states
};

const WriterCase WriterCases[] = {
    {"PBM of 1 bit", ".PBM", Grey1Code, false, 1, 1, 1},
    {"PGM of 4 bits", ".PGM", Grey4Code, false, 15, 2, 15},
    {"PGM of 8 bits", ".PGM", Grey8Code, false, 255, 2, 255},
    {"PGM of 16 bits", ".PGM", Grey16Code, false, 65535, 2, 65535},
    {"PPM of 8-bit colour", ".PPM", Rgb8Code, true, 255, 3, 255},
    {"PPM of 16-bit colour", ".PPM", Rgb16Code, true, 65535, 3, 65535},
};

// Each writer's file is parsed twice: once from netpbm's plain output at the file's own maxval,
// and once from ImageMagick's output scaled to 65535.
TEST(PnmOracle, NetpbmAndImageMagickReadOurFiles)
{
    if (!RequireOracle(NetpbmToPlain) || !RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    for (const WriterCase& c : WriterCases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame
            = PatternFrame(c.pixelCode, c.colour ? 3 : 1, c.maxSample, false, Width, Height);
        const std::vector<uint32_t> samples = FrameSamples(frame);
        // The same path is overwritten for each case.
        const std::string path = dir.File("ours.pnm");
        ASSERT_EQ(SaveWith(Format(c.extension), path.c_str(), frame), SaveOk);
        // Bitmaps hold 1 for white in the raster and 1 for black in the file.
        std::vector<uint32_t> fileSamples = samples;
        // Only bitmaps are inverted; grey and colour samples go to the file as they are.
        if (c.plainType == 1)
            for (uint32_t& sample : fileSamples)
                sample = 1 - sample;

        const OracleResult netpbm = RunOracle(NetpbmToPlain, {path});
        ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
        const PlainImage plain = ParsePlain(netpbm.out);
        EXPECT_EQ(plain.type, c.plainType);
        const std::vector<uint32_t> size = {Width, Height};
        // The first two header numbers are width and height for every type.
        EXPECT_EQ(std::vector<uint32_t>(plain.header.begin(), plain.header.begin() + 2), size);
        // Only greymaps and pixmaps carry a maxval.
        if (c.plainType != 1) {
            ASSERT_EQ(plain.header.size(), 3U);
            EXPECT_EQ(plain.header[2], c.maxval);
        }
        EXPECT_EQ(plain.samples, fileSamples);

        // ImageMagick as 16-bit plain text: samples scaled from maxval to 65535.
        const char* kind = c.plainType == 3 ? "ppm:-" : "pgm:-";
        const OracleResult magick
            = RunOracle(ImageMagickConvert, {path, "-depth", "16", "-compress", "none", kind});
        ASSERT_EQ(magick.exitCode, 0) << magick.err;
        const PlainImage scaled = ParsePlain(magick.out);
        std::vector<uint32_t> expected;
        for (uint32_t sample : fileSamples)
            expected.push_back(c.plainType == 1 ? (1 - sample) * 65535 : sample * 65535 / c.maxval);
        EXPECT_EQ(scaled.samples, expected);
    }
}

TEST(PnmOracle, WeReadRawFilesOfNetpbmAndImageMagick)
{
    if (!RequireOracle(NetpbmCopy) || !RequireOracle(ImageMagickConvert))
        return;
    const struct {
        const char* name;
        int type;
        uint32_t maxval;
        // The depth our reader should report for this maxval: a maxval of 15 fits in 4 bits.
        int bitsPerPixel;
    } cases[] = {
        {"bitmap", 1, 1, 1},
        {"greymap 8 bits", 2, 255, 8},
        {"greymap 16 bits", 2, 65535, 16},
        {"greymap maxval 15", 2, 15, 4},
        {"pixmap 8 bits", 3, 255, 24},
        {"pixmap 16 bits", 3, 65535, 48},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t channels = c.type == 3 ? 3 : 1;
        std::vector<uint32_t> samples;
        for (uint32_t i = 0; i < channels * Width * Height; ++i)
            samples.push_back(PatternSample(i, c.maxval));
        const std::string plainPath = dir.File("plain.pnm");
        // PlainPnmText writes the plain form, and each tool converts it to raw.
        WriteFileText(plainPath, PlainPnmText(c.type, Width, Height, c.maxval, samples));

        const OracleResult netpbm = RunOracle(NetpbmCopy, {plainPath});
        ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
        const std::string netpbmPath = dir.File("netpbm.pnm");
        WriteFileText(netpbmPath, netpbm.out);
        const std::string magickPath = dir.File("magick.pnm");
        // ImageMagick chooses its output format from the ".pnm" extension of magickPath.
        const OracleResult magick = RunOracle(ImageMagickConvert, {plainPath, magickPath});
        ASSERT_EQ(magick.exitCode, 0) << magick.err;

        for (const std::string& path : {netpbmPath, magickPath}) {
            SCOPED_TRACE(path);
            const std::vector<uint8_t> bytes = ReadFileBytes(path);
            ASSERT_GE(bytes.size(), 2U);
            // A raw magic digit is the plain one plus 3: P1 becomes P4, P2 becomes P5 and P3
            // becomes P6.
            EXPECT_EQ(bytes[1], '0' + c.type + 3) << "a raw file";
            // The .PPM entry reads every PNM variant, not only pixmaps.
            const ImageFrame frame = LoadWith(Format(".PPM"), path.c_str());
            ASSERT_NE(frame.Raster, nullptr);
            ASSERT_EQ(frame.Raster->Size, Width);
            ASSERT_EQ(frame.Raster->Rows, Height);
            const uint32_t bits = static_cast<uint32_t>(frame.Raster->GetBitsPerPixel());
            const bool sameDepth = bits == static_cast<uint32_t>(c.bitsPerPixel);
            // ImageMagick may widen a small maxval; the samples then scale with it.
            const uint32_t fileMax = sameDepth ? c.maxval : (bits == 8 ? 255 : 65535);
            std::vector<uint32_t> loaded;
            const auto* colour = dynamic_cast<const Raster2DAbstractRGB*>(frame.Raster);
            for (uint32_t y = 0; y < Height; ++y)
                for (uint32_t i = 0; i < channels * Width; ++i)
                    loaded.push_back(colour ? colour->GetPixelComponent(i, y) : frame.Raster->GetPixel(y, i));
            std::vector<uint32_t> expected;
            for (uint32_t sample : samples)
                expected.push_back(c.type == 1 ? 1 - sample : sample * fileMax / c.maxval);
            EXPECT_EQ(loaded, expected);
        }
    }
}

// Raw files whose headers hold comments wherever netpbm allows white space, written byte by byte:
// we read what netpbm and ImageMagick read.
TEST(PnmOracle, HeaderCommentsReadAsNetpbmAndImageMagickReadThem)
{
    if (!RequireOracle(NetpbmToPlain) || !RequireOracle(ImageMagickConvert))
        return;
    // A 61 x 47 picture is large enough that the raw data holds many bytes that look like header
    // characters.
    constexpr uint32_t PictureWidth = 61;
    constexpr uint32_t PictureHeight = 47;
    const struct {
        const char* name;
        std::string header; // the size left out, as "{size}"
        uint32_t channels;
    } cases[] = {
        {"between the size line and the maxval", "P6\n{size}\n# c\n255\n", 3},
        {"inside the size line", "P6\n61 # c\n47\n255\n", 3},
        {"right after the magic", "P6# c\n{size}\n255\n", 3},
        {"right after the maxval", "P5\n{size}\n255# c\n", 1},
        {"right after the width, on each line", "P5\n61#\n47#\n255\n", 1},
    };
    TempDir dir;
    const std::string path = dir.File("comments.pnm");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.header;
        // "{size}" is 6 characters long, and it is replaced with "61 47".
        const size_t size = file.find("{size}");
        if (size != std::string::npos)
            file.replace(size, 6, std::to_string(PictureWidth) + " " + std::to_string(PictureHeight));
        // Each sample is one raw byte, since every case states a maxval of 255.
        for (uint32_t i = 0; i < c.channels * PictureWidth * PictureHeight; ++i)
            file += static_cast<char>(PatternSample(i, 255));
        WriteFileText(path, file);

        const OracleResult netpbm = RunOracle(NetpbmToPlain, {path});
        ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
        const PlainImage plain = ParsePlain(netpbm.out);
        const std::vector<uint32_t> header = {PictureWidth, PictureHeight, 255};
        // netpbm reporting 61, 47 and 255 shows that it skipped the comment wherever it stood.
        EXPECT_EQ(plain.header, header);
        const OracleResult magick
            = RunOracle(ImageMagickConvert, {path, "-compress", "none", c.channels == 3 ? "ppm:-" : "pgm:-"});
        ASSERT_EQ(magick.exitCode, 0) << magick.err;
        // ImageMagick must read the same samples as netpbm, which serves as the reference.
        EXPECT_EQ(ParsePlain(magick.out).samples, plain.samples) << "ImageMagick";

        const ImageFrame frame = LoadWith(Format(".PPM"), path.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Size, PictureWidth);
        EXPECT_EQ(frame.Raster->Rows, PictureHeight);
        // Our reader is held to netpbm's size and samples for the same bytes.
        EXPECT_EQ(FrameSamples(frame), plain.samples);
    }
}

} // namespace
