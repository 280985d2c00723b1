#include "Netpbm.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The header followed by the sample bytes.
std::string NetpbmFile(const std::string& header, const std::vector<uint8_t>& samples)
{
    return header + std::string(samples.begin(), samples.end());
}

} // namespace

TEST(ParsePnm, ReadsEightBitPixmapsGreymapsAndBitmapsAsRgb)
{
    const struct {
        const char* name;
        std::string file;
        RgbImage expected;
    } cases[] = {
        {"pixmap with comments", NetpbmFile("P6\n# made by\n2 1\n# a tool\n255\n", {1, 2, 3, 250, 251, 252}),
            {2, 1, {1, 2, 3, 250, 251, 252}}},
        {"greymap", NetpbmFile("P5 1 2 255\n", {7, 200}), {1, 2, {7, 7, 7, 200, 200, 200}}},
        {"bitmap, set bits black", NetpbmFile("P4\n3 1\n", {0b01000000}),
            {3, 1, {255, 255, 255, 0, 0, 0, 255, 255, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage image = ParsePnm(c.file);
        EXPECT_EQ(image.width, c.expected.width);
        EXPECT_EQ(image.height, c.expected.height);
        EXPECT_EQ(image.rgb, c.expected.rgb);
    }
    const RgbImage pixmap = ParsePnm(cases[0].file);
    EXPECT_EQ(pixmap.At(1, 0)[2], 252);
}

TEST(ParsePnm, GivesAnEmptyImageForWhatItCannotRead)
{
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"too few samples", NetpbmFile("P6\n2 1\n255\n", {1, 2, 3, 4, 5})},
        {"sixteen-bit samples", NetpbmFile("P6\n1 1\n65535\n", {1, 2, 3, 4, 5, 6})},
        {"maxval below 255", NetpbmFile("P5\n1 1\n15\n", {9})},
        {"plain text pixmap", "P3\n1 1\n255\n1 2 3\n"},
        {"no pixels", "P6\n0 0\n255\n"},
        {"not netpbm", "GIF89a"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage image = ParsePnm(c.file);
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_TRUE(image.rgb.empty());
    }
}
