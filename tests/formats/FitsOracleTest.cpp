/*
 * Checks FITS files against external tools: fitsverify must accept every header we write, netpbm
 * and ImageMagick must read our grey files with the expected samples, and we must read files those
 * tools write. The frames carry known sample patterns kept in top-row-first vectors, and Flipped
 * turns them over where netpbm's row order differs. PlainNumbers turns plain PGM output into
 * numbers so whole images compare as one vector. Each test returns early when RequireOracle
 * reports a missing tool.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "FormatTestImages.h"
#include "FormatEntry.h"

// FITS files we write checked by fitsverify and read by netpbm and ImageMagick; theirs read by
// us. ImageMagick keeps the standard's bottom-row-first order, as we do; netpbm stores and reads
// the top row first, so its images are ours upside down.

namespace {

const std::string FitsVerify = "/usr/bin/fitsverify";
const std::string FitsToPnm = "/usr/bin/fitstopnm";
const std::string PamToFits = "/usr/bin/pamtofits";
const std::string ToPlain = "/usr/bin/pnmtoplainpnm";

constexpr uint32_t Width = 5;
constexpr uint32_t Height = 3;

// The numbers of a plain PGM text after its magic: width, height, maxval, samples.
std::vector<uint64_t> PlainNumbers(const std::string& text)
{
    // Reads the magic as a word and then collects numbers until the stream fails, so "P2 5 3 255
    // ..." yields 5, 3, 255 and the samples.
    std::istringstream in(text);
    std::string magic;
    in >> magic;
    std::vector<uint64_t> numbers;
    for (uint64_t value; in >> value;)
        numbers.push_back(value);
    return numbers;
}

// `rows` rows of `rowSamples` samples in the other order.
std::vector<uint64_t> Flipped(
    const std::vector<uint64_t>& samples, uint32_t rowSamples = Width, uint32_t rows = Height)
{
    std::vector<uint64_t> flipped;
    // Counts y down from rows-1 to 0 and appends each row, so with 3 rows the output holds rows 2,
    // 1, 0.
    for (uint32_t y = rows; y-- > 0;)
        flipped.insert(
            flipped.end(), samples.begin() + y * rowSamples, samples.begin() + (y + 1) * rowSamples);
    return flipped;
}

// A grey frame of the depth with varied samples of up to maxSample, top row first.
ImageFrame PatternFrame(int pixelCode, uint64_t maxSample, std::vector<uint64_t>& samples)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(pixelCode, Width, Height));
    for (uint32_t i = 0; i < Width * Height; ++i) {
        // Taking the value modulo maxSample+1 keeps each sample within the raster's depth while
        // spreading the values across the range.
        samples.push_back((uint64_t {i} * 2654435761U + 977) % (maxSample + 1));
        frame.Raster->SetPixel(i / Width, i % Width, static_cast<uint32_t>(samples.back()));
    }
    return frame;
}

TEST(FitsOracle, FitsverifyPassesEveryHeaderWeWrite)
{
    if (!RequireOracle(FitsVerify))
        return;
    TempDir dir;
    const std::string path = dir.File("ours.fits");
    const struct {
        const char* name;
        int channels;
        int code;
    } cases[] = {
        {"grey 8", 1, Grey8Code},
        {"grey 16", 1, Grey16Code},
        {"grey 32", 1, Grey32Code},
        {"grey 64", 1, Grey64Code},
        {"float", 1, GreyFloatCode},
        {"double", 1, GreyDoubleCode},
        {"RGB 8", 3, Rgb8Code},
        {"RGB 16", 3, Rgb16Code},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(
            c.channels == 3 ? MakeRaster2DRGB(c.code, Width, Height) : MakeRaster2D(c.code, Width, Height));
        // One non-zero pixel keeps the data from being all zeros, so the data part is not
        // trivially uniform.
        frame.Raster->SetPixel(1, 2, 100);
        ASSERT_EQ(SaveWith(Format(".FITS"), path.c_str(), frame), SaveOk);
        // The exit code and the "verification OK" text are both required; the tool's output is
        // printed when either check fails.
        const OracleResult verify = RunOracle(FitsVerify, {"-q", path});
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        EXPECT_NE(verify.out.find("verification OK"), std::string::npos) << verify.out;
    }
}

TEST(FitsOracle, NetpbmAndImageMagickReadOurGreyFiles)
{
    if (!RequireOracle(FitsToPnm) || !RequireOracle(ToPlain) || !RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string path = dir.File("ours.fits");
    for (const auto& [code, maxSample] : {std::pair(Grey8Code, 255U), std::pair(Grey16Code, 65535U)}) {
        SCOPED_TRACE(maxSample);
        std::vector<uint64_t> samples;
        ASSERT_EQ(SaveWith(Format(".FITS"), path.c_str(), PatternFrame(code, maxSample, samples)), SaveOk);

        const OracleResult netpbm = RunOracle(FitsToPnm, {path});
        ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
        // Converts fitstopnm's output to plain text with netpbm's output as input, so the samples
        // can be compared as numbers.
        const OracleResult plain = RunOracle(ToPlain, {}, netpbm.out);
        // netpbm gives our image with its rows reversed, so the expected samples are flipped,
        // while ImageMagick's are expected in our order.
        std::vector<uint64_t> expected = {Width, Height, maxSample};
        const std::vector<uint64_t> flipped = Flipped(samples);
        expected.insert(expected.end(), flipped.begin(), flipped.end());
        EXPECT_EQ(PlainNumbers(plain.out), expected);

        // The depth option keeps ImageMagick's maxval at 255 or 65535, so the maxval in its header
        // matches the one expected.
        const OracleResult magick = RunOracle(ImageMagickConvert,
            {path, "-depth", maxSample == 255 ? "8" : "16", "-compress", "none", "pgm:-"});
        ASSERT_EQ(magick.exitCode, 0) << magick.err;
        expected = {Width, Height, maxSample};
        expected.insert(expected.end(), samples.begin(), samples.end());
        EXPECT_EQ(PlainNumbers(magick.out), expected);
    }
}

TEST(FitsOracle, WeReadFilesOfNetpbmAndImageMagickAndOurOwn)
{
    if (!RequireOracle(PamToFits) || !RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    // Grey, and colour as they all write it: three planes, also 3 wide (3 entries on the first axis).
    const struct {
        // The 3-wide colour cases make the first axis hold 3 entries, the same count as the colour
        // planes, so a reader that treats that axis as the channels would go wrong.
        uint32_t maxval, channels, width, height;
    } cases[] = {{255, 1, Width, Height}, {65535, 1, Width, Height}, {255, 3, Width, Height},
        {65535, 3, Width, Height}, {255, 3, 3, 5}, {255, 3, 3, 3}, {65535, 3, 3, 3}};
    for (const auto& [maxval, channels, width, height] : cases) {
        SCOPED_TRACE(std::to_string(maxval) + " x " + std::to_string(channels) + ", " + std::to_string(width)
            + " x " + std::to_string(height));
        const uint32_t rowSamples = width * channels;
        std::vector<uint64_t> samples;
        std::ostringstream text;
        // Plain PGM (P2) for grey and plain PPM (P3) for colour, with the samples written in one
        // line, top row first.
        text << (channels == 1 ? "P2\n" : "P3\n") << width << ' ' << height << '\n' << maxval << '\n';
        for (uint32_t i = 0; i < rowSamples * height; ++i) {
            // Like PatternFrame, this keeps every sample at most maxval while spreading the
            // values.
            samples.push_back((uint64_t {i} * 40503U + 11) % (maxval + 1));
            text << samples.back() << ' ';
        }
        const std::string pnm = dir.File("in.pnm");
        WriteFileText(pnm, text.str());
        const OracleResult netpbm = RunOracle(PamToFits, {pnm});
        ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
        const std::string netpbmPath = dir.File("netpbm.fits");
        WriteFileText(netpbmPath, netpbm.out);
        const std::string magickPath = dir.File("magick.fits");
        ASSERT_EQ(
            RunOracle(ImageMagickConvert, {pnm, "-depth", maxval == 255 ? "8" : "16", magickPath}).exitCode,
            0);
        const std::string oursPath = dir.File("ours.fits");
        // Reads ImageMagick's file and writes it back with our writer, so colour and 16-bit output
        // of ours is checked against the same samples.
        ASSERT_EQ(SaveWith(Format(".FITS"), oursPath.c_str(), LoadWith(Format(".FITS"), magickPath.c_str())),
            SaveOk);

        // netpbm's file holds the rows in the other order, so its expected samples are flipped;
        // ImageMagick's and ours match the PNM order.
        for (const auto& [file, expected] : {std::pair(netpbmPath, Flipped(samples, rowSamples, height)),
                 std::pair(magickPath, samples), std::pair(oursPath, samples)}) {
            SCOPED_TRACE(file);
            const ImageFrame frame = LoadWith(Format(".FITS"), file.c_str());
            ASSERT_NE(frame.Raster, nullptr);
            // Bits per pixel are the channel count times 8 or 16, so RGB at maxval 65535 reads
            // back as 48 bits.
            EXPECT_EQ(frame.Raster->GetBitsPerPixel(), static_cast<int>(channels) * (maxval == 255 ? 8 : 16));
            ASSERT_EQ(frame.Raster->Size, width);
            ASSERT_EQ(frame.Raster->Rows, height);
            const std::vector<uint32_t> read = FrameSamples(frame);
            EXPECT_EQ(std::vector<uint64_t>(read.begin(), read.end()), expected);
        }
    }
}

} // namespace
