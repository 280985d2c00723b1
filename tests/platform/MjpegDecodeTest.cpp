/*
 * Checks DecodeMjpegFrame against a reference decode of the same frame by ffmpeg, against that
 * frame with its Huffman tables removed, against damaged or mis-sized input, and for its output
 * layout of bottom-up BGR rows. The comparisons with reference images look only at pixels that
 * IsFlatPixel accepts, and they allow DecoderSlack per channel.
 */
#include "platform/mjpeg/MjpegDecode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/synthetic/SyntheticEncoders.h"
#include "platform/synthetic/SyntheticScene.h"
#include "platform/SyntheticTestPictures.h"
#include "support/TempFile.h"

namespace {

constexpr int FixtureWidth = 64;
constexpr int FixtureHeight = 48;
// libjpeg-turbo and ffmpeg upsample chroma and round the inverse DCT differently.
constexpr int DecoderSlack = 12;
constexpr int FlatReach = 3;
constexpr uint8_t JpegMarker = 0xFF;
constexpr uint8_t DefineHuffmanTables = 0xC4;
constexpr uint8_t StartOfScan = 0xDA;

// The frame without its DHT segments, as many cameras send it.
std::vector<uint8_t> WithoutHuffmanTables(const std::vector<uint8_t>& jpeg)
{
    // The two-byte start-of-image marker is copied first, and parsing begins after it.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t at = 2;
    // Walks the marker segments up to the start of scan. Each length field counts its own two
    // bytes but not the marker, so a field of 0x0043 gives a segment of 2 + 67 = 69 bytes.
    while (at + 4 <= jpeg.size() && jpeg[at] == JpegMarker && jpeg[at + 1] != StartOfScan) {
        const size_t segment = 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
        // Every segment except DHT is kept, and everything from the start of scan onward is copied
        // unchanged.
        if (jpeg[at + 1] != DefineHuffmanTables)
            out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + at + segment);
        at += segment;
    }
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}

TEST(MjpegDecode, AgreesWithFfmpegOnItsOwnFrame)
{
    const std::vector<uint8_t> jpeg = ReadFileBytes(SyntheticFixturePath("ffmpeg-mjpeg.jpg"));
    const std::vector<uint8_t> expected = ReadFileBytes(SyntheticFixturePath("ffmpeg-mjpeg-bottomup.bgr24"));
    std::vector<uint8_t> decoded(FixtureWidth * FixtureHeight * 3);
    ASSERT_TRUE(DecodeMjpegFrame(jpeg.data(), jpeg.size(), FixtureWidth, FixtureHeight, decoded.data()));
    ASSERT_EQ(decoded.size(), expected.size());
    const std::vector<uint8_t> source = ReadFileBytes(SyntheticFixturePath("source-64x48.rgb"));
    int flatPixels = 0;
    for (int y = 0; y < FixtureHeight; ++y)
        for (int x = 0; x < FixtureWidth; ++x) {
            if (!IsFlatPixel(source, FixtureWidth, FixtureHeight, x, y, FlatReach))
                continue;
            ++flatPixels;
            // The expected image is stored bottom-up, so picture row y is at row 47 - y; pixel (5,
            // 0) starts at byte (47 x 64 + 5) x 3 = 9039.
            const size_t at = (static_cast<size_t>(FixtureHeight - 1 - y) * FixtureWidth + x) * 3;
            for (size_t channel = at; channel < at + 3; ++channel)
                ASSERT_NEAR(decoded[channel], expected[channel], DecoderSlack) << x << "," << y;
        }
    // Keeps the test from passing after comparing almost nothing because few pixels counted as
    // flat.
    EXPECT_GE(flatPixels, 50);
}

TEST(MjpegDecode, FramesWithoutHuffmanTablesDecodeTheSame)
{
    const SyntheticScene scene(160, 120, {});
    const std::vector<uint8_t> jpeg = EncodePicture(RawLayout::Mjpg, scene.Render(3));
    const std::vector<uint8_t> stripped = WithoutHuffmanTables(jpeg);
    // A shorter result shows that the encoder did write DHT segments, so the test is not comparing
    // a frame with itself.
    ASSERT_LT(stripped.size(), jpeg.size());
    std::vector<uint8_t> full(160 * 120 * 3), bare(160 * 120 * 3);
    ASSERT_TRUE(DecodeMjpegFrame(jpeg.data(), jpeg.size(), 160, 120, full.data()));
    ASSERT_TRUE(DecodeMjpegFrame(stripped.data(), stripped.size(), 160, 120, bare.data()));
    EXPECT_EQ(full, bare);
}

TEST(MjpegDecode, RefusesDamagedOrMisSizedFrames)
{
    const SyntheticScene scene(64, 48, {});
    const std::vector<uint8_t> jpeg = EncodePicture(RawLayout::Mjpg, scene.Render(0));
    std::vector<uint8_t> corrupted = jpeg;
    // Overwrites from the middle up to, but not including, the final two bytes, so the
    // end-of-image marker survives while the entropy data is wrong.
    for (size_t i = corrupted.size() / 2; i < corrupted.size() - 2; ++i)
        corrupted[i] = static_cast<uint8_t>(i * 37);
    const std::vector<uint8_t> garbage(500, 0x5A);
    // Every case must fail, including an intact 64x48 frame decoded at a negotiated size that is
    // larger or smaller than its own.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height;
    } cases[] = {
        {"truncated to half", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), 64, 48},
        {"header only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20), 64, 48},
        {"scrambled entropy data", corrupted, 64, 48},
        {"not a JPEG", garbage, 64, 48},
        {"wider than negotiated", jpeg, 32, 48},
        {"taller than negotiated", jpeg, 64, 24},
        {"smaller than negotiated", jpeg, 128, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 3);
        EXPECT_FALSE(DecodeMjpegFrame(c.bytes.data(), c.bytes.size(), c.width, c.height, out.data()));
    }
    std::vector<uint8_t> out(64 * 48 * 3);
    // A zero length and a null data pointer must also be refused.
    EXPECT_FALSE(DecodeMjpegFrame(jpeg.data(), 0, 64, 48, out.data()));
    EXPECT_FALSE(DecodeMjpegFrame(nullptr, jpeg.size(), 64, 48, out.data()));
}

TEST(MjpegDecode, WritesRowsBottomUpInBgrOrder)
{
    const SyntheticScene scene(64, 48, {});
    const RgbPicture picture = scene.Render(0);
    const std::vector<uint8_t> jpeg = EncodePicture(RawLayout::Mjpg, picture);
    std::vector<uint8_t> out(64 * 48 * 3);
    ASSERT_TRUE(DecodeMjpegFrame(jpeg.data(), jpeg.size(), 64, 48, out.data()));
    // The red mark sits top left in the picture, so in the last rows of the output, as B, G, R.
    const uint8_t* markPixel = &out[(47 * 64 + 2) * 3];
    // Row 47, column 2 starts at byte (47 x 64 + 2) x 3 = 9030. Index 2 is red, and index 0 is
    // blue, which must stay below DecoderSlack.
    EXPECT_NEAR(markPixel[2], SceneMarkRed, DecoderSlack);
    EXPECT_LT(markPixel[0], DecoderSlack);
    const uint8_t* bottomLeft = &out[2 * 3]; // first output row: the white bar
    // Only the blue channel of the bar pixel is checked against SceneBarLevel.
    EXPECT_NEAR(bottomLeft[0], SceneBarLevel, DecoderSlack);
}

} // namespace
