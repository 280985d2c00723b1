/*
 * Tests the netpbm readers on files built by hand. Each case joins a text header and raw sample
 * bytes. ParsePnm and ParsePgm are expected to give RGB or grey pixels, or an empty image when
 * they refuse a file. ParseNetpbmHeader and ParseNetpbm are expected to give the header fields,
 * the data offset and the decoded samples. Each table runs in a loop, and SCOPED_TRACE names the
 * case that failed.
 */
#include "Netpbm.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The header followed by the sample bytes.
std::string NetpbmFile(const std::string& header, const std::vector<uint8_t>& samples)
{
    // The samples follow the header directly, so each header string must end with the single
    // white-space character that closes a netpbm header. Zero bytes are copied like any other
    // byte.
    return header + std::string(samples.begin(), samples.end());
}

} // namespace

TEST(ParsePnmAndPgm, ReadEightBitPixmapsGreymapsAndBitmaps)
{
    // For a grey or bitmap file the expected RGB repeats each grey value three times, once per
    // channel.
    const struct {
        const char* name;
        std::string file;
        RgbImage expected;
        GreyImage grey; // empty where ParsePgm refuses the file
    } cases[] = {
        {"pixmap with comments", NetpbmFile("P6\n# made by\n2 1\n# a tool\n255\n", {1, 2, 3, 250, 251, 252}),
            {2, 1, {1, 2, 3, 250, 251, 252}}, {}},
        {"greymap", NetpbmFile("P5 1 2 255\n", {7, 200}), {1, 2, {7, 7, 7, 200, 200, 200}}, {1, 2, {7, 200}}},
        {"bitmap, set bits black", NetpbmFile("P4\n3 1\n", {0b01000000}),
            {3, 1, {255, 255, 255, 0, 0, 0, 255, 255, 255}}, {3, 1, {255, 0, 255}}},
        {"PAM of one channel", NetpbmFile("P7\nWIDTH 1\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\n", {3, 4}),
            {1, 2, {3, 3, 3, 4, 4, 4}}, {1, 2, {3, 4}}},
    };
    // Case three shows the bitmap rule: width 3 takes the top three bits of 0b01000000, which are
    // 0, 1, 0; a set bit is black, so the greys are 255, 0, 255.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage image = ParsePnm(c.file);
        EXPECT_EQ(image.width, c.expected.width);
        EXPECT_EQ(image.height, c.expected.height);
        EXPECT_EQ(image.rgb, c.expected.rgb);
        const GreyImage grey = ParsePgm(c.file);
        EXPECT_EQ(grey.width, c.grey.width);
        EXPECT_EQ(grey.height, c.grey.height);
        EXPECT_EQ(grey.grey, c.grey.grey);
    }
    // At(1, 0) indexes (0 * 2 + 1) * 3 = 3, so element [2] is byte 5 of the pixmap, which is 252.
    const RgbImage pixmap = ParsePnm(cases[0].file);
    EXPECT_EQ(pixmap.At(1, 0)[2], 252);
}

// Each case breaks one condition: 5 of 6 pixmap bytes, 1 of 2 grey bytes, a maxval other than 255,
// plain-text P3, a zero width or height, a foreign signature, or no bytes at all.
TEST(ParsePnmAndPgm, GiveAnEmptyImageForWhatTheyCannotRead)
{
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"too few samples", NetpbmFile("P6\n2 1\n255\n", {1, 2, 3, 4, 5})},
        {"too few grey samples", NetpbmFile("P5\n2 1\n255\n", {1})},
        {"sixteen-bit samples", NetpbmFile("P6\n1 1\n65535\n", {1, 2, 3, 4, 5, 6})},
        {"maxval below 255", NetpbmFile("P5\n1 1\n15\n", {9})},
        {"plain text pixmap", "P3\n1 1\n255\n1 2 3\n"},
        {"no pixels", "P6\n0 0\n255\n"},
        {"no grey pixels", "P5\n0 3\n255\n"},
        {"not netpbm", "GIF89a"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage image = ParsePnm(c.file);
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_TRUE(image.rgb.empty());
        const GreyImage grey = ParsePgm(c.file);
        EXPECT_EQ(grey.width, 0u);
        EXPECT_EQ(grey.height, 0u);
        EXPECT_TRUE(grey.grey.empty());
    }
}

// The expected offsets are header lengths. For example, "P6\n" (3) + "# made by\n" (10) + "2 1\n"
// (4) + "# a tool\n" (9) + "255\n" (4) = 30. The 9-pixel bitmap rows take two bytes each, and
// their bits are inverted into 1 for white. When the header stops before its white space, the
// fields are still filled in but the offset is 0.
TEST(ParseNetpbm, ReadsHeadersAndSamplesOfEveryDepthAndMaxval)
{
    const struct {
        const char* name;
        std::string file;
        NetpbmHeader header;
        std::vector<uint32_t> samples;
    } cases[] = {
        {"pixmap with comments", NetpbmFile("P6\n# made by\n2 1\n# a tool\n255\n", {1, 2, 3, 4, 5, 6}),
            {2, 1, 3, 255, false, 30}, {1, 2, 3, 4, 5, 6}},
        {"sixteen-bit pixmap, big-endian", NetpbmFile("P6 1 1 65535\n", {1, 2, 3, 4, 5, 6}),
            {1, 1, 3, 65535, false, 13}, {0x0102, 0x0304, 0x0506}},
        {"bitmap rows padded to bytes, 1 for white", NetpbmFile("P4\n9 2\n", {0x80, 0x7f, 0x00, 0x80}),
            {9, 2, 1, 1, true, 7}, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"PAM with a tuple type",
            NetpbmFile("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 15\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n",
                {1, 2, 3, 4}),
            {2, 1, 2, 15, false, 70}, {1, 2, 3, 4}},
        {"too few samples", NetpbmFile("P5\n2 2\n255\n", {1, 2, 3}), {2, 2, 1, 255, false, 11}, {}},
        {"no white space after the header", "P5\n1 1\n255", {1, 1, 1, 255, false, 0}, {}},
        {"not netpbm", "GIF89a", {}, {}},
    };
    // The generic lambda reads the four size fields shared by NetpbmHeader and NetpbmImage, so one
    // tuple comparison covers both and prints all four on a mismatch.
    const auto sizeFields
        = [](const auto& image) { return std::tuple(image.width, image.height, image.depth, image.maxval); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NetpbmHeader header = ParseNetpbmHeader(c.file);
        EXPECT_EQ(sizeFields(header), sizeFields(c.header));
        EXPECT_EQ(header.bitmap, c.header.bitmap);
        EXPECT_EQ(header.dataOffset, c.header.dataOffset);
        const NetpbmImage image = ParseNetpbm(c.file);
        // The image is expected to carry the header's sizes even when it has no samples, as in the
        // "too few samples" case.
        EXPECT_EQ(sizeFields(image), sizeFields(c.header));
        EXPECT_EQ(image.samples, c.samples);
    }
}
