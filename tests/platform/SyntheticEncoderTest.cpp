/*
 * Compares each encoder's output with fixture files that ffmpeg produced from one 64x48 source
 * picture. Split unpacks both byte streams into samples of the same kind, such as bytes, packed
 * RGB fields or 10-bit words, so that they can be compared one by one. For each layout the test
 * finds the largest sample difference and reports where it lies, checking it against that case's
 * tolerance.
 */
#include "platform/synthetic/SyntheticEncoders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/SyntheticTestPictures.h"
#include "support/TempFile.h"

namespace {

constexpr int FixtureWidth = 64;
constexpr int FixtureHeight = 48;
// ffmpeg widens 8-bit RGB to 10 and 16 bits through its own intermediate precision: up to four
// 8-bit levels apart in 10 bits, two in 16 bits.
constexpr int TenBitOracleSlack = 16;
// An 8-bit level v widens to v*257 in 16 bits, so two levels are 514. In 10 bits a level is 4
// units, so four levels give TenBitOracleSlack's 16.
constexpr int WideOracleSlack = 2 * 257;

RgbPicture FixturePicture()
{
    // The test checks the fixture size: 64*48*3 bytes of RGB.
    return {FixtureWidth, FixtureHeight, ReadFileBytes(SyntheticFixturePath("source-64x48.rgb"))};
}

// How a frame is split into samples for comparison.
enum class Samples { Bytes, BytesWithoutFourth, Fields565, Fields555, Le16, Le32Fields10, Be32Fields10 };

// Unpacks the bytes into comparable numbers. Fields565 takes the top 5, middle 6 and low 5 bits of
// each little-endian word, so 0xF800 gives {31, 0, 0}. The 10-bit kinds take bits 20, 10 and 0 of
// each 32-bit word and drop the top two bits. Loops stop before an incomplete trailing unit, so a
// leftover byte is ignored.
std::vector<int> Split(Samples kind, const std::vector<uint8_t>& bytes)
{
    std::vector<int> out;
    auto le16 = [&](size_t i) { return bytes[i] | (bytes[i + 1] << 8); };
    auto le32 = [&](size_t i) {
        return static_cast<uint32_t>(le16(i)) | (static_cast<uint32_t>(le16(i + 2)) << 16);
    };
    auto be32 = [&](size_t i) {
        return (static_cast<uint32_t>(bytes[i]) << 24) | (bytes[i + 1] << 16) | (bytes[i + 2] << 8)
            | bytes[i + 3];
    };
    switch (kind) {
    case Samples::Bytes:
        out.assign(bytes.begin(), bytes.end());
        break;
    // The fourth byte of each group of four is left out of the comparison.
    case Samples::BytesWithoutFourth:
        for (size_t i = 0; i < bytes.size(); ++i)
            if (i % 4 != 3)
                out.push_back(bytes[i]);
        break;
    case Samples::Fields565:
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const int v = le16(i);
            out.insert(out.end(), {v >> 11, (v >> 5) & 0x3F, v & 0x1F});
        }
        break;
    case Samples::Fields555:
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const int v = le16(i);
            out.insert(out.end(), {(v >> 10) & 0x1F, (v >> 5) & 0x1F, v & 0x1F});
        }
        break;
    case Samples::Le16:
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(le16(i));
        break;
    case Samples::Le32Fields10:
    case Samples::Be32Fields10:
        for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
            // r210 stores its words big-endian; v210 and the 2:10:10:10 layouts store them
            // little-endian.
            const uint32_t v = kind == Samples::Be32Fields10 ? be32(i) : le32(i);
            out.insert(out.end(),
                {static_cast<int>((v >> 20) & 0x3FF), static_cast<int>((v >> 10) & 0x3FF),
                    static_cast<int>(v & 0x3FF)});
        }
        break;
    }
    return out;
}

struct EncoderCase {
    const char* fixture;
    RawLayout layout;
    RowOrder order;
    Samples samples;
    // tolerance is in split units: 1 for 565 is one step of a 5- or 6-bit field, not one 8-bit
    // level.
    int tolerance; // in units of the compared samples
};

// ffmpeg's conversions of the fixture picture, made by scripts/make-synthetic-fixtures.sh.
const EncoderCase encoderCases[] = {
    {"bgr24-bottomup.raw", RawLayout::Rgb24, RowOrder::BottomUp, Samples::Bytes, 0},
    {"bgr24-topdown.raw", RawLayout::Rgb24, RowOrder::TopDown, Samples::Bytes, 0},
    {"bgra-bottomup.raw", RawLayout::Rgb32, RowOrder::BottomUp, Samples::BytesWithoutFourth, 0},
    {"bgra-topdown.raw", RawLayout::Argb32, RowOrder::TopDown, Samples::Bytes, 0},
    {"rgb565le-bottomup.raw", RawLayout::Rgb565, RowOrder::BottomUp, Samples::Fields565, 1},
    {"rgb565le-topdown.raw", RawLayout::Rgb565, RowOrder::TopDown, Samples::Fields565, 1},
    {"rgb555le-bottomup.raw", RawLayout::Rgb555, RowOrder::BottomUp, Samples::Fields555, 1},
    {"rgb555le-topdown.raw", RawLayout::Rgb555, RowOrder::TopDown, Samples::Fields555, 1},
    {"rgb8-bottomup.raw", RawLayout::Rgb8, RowOrder::BottomUp, Samples::Bytes, 0},
    {"rgb8-topdown.raw", RawLayout::Rgb8, RowOrder::TopDown, Samples::Bytes, 0},
    {"yuyv422.raw", RawLayout::Yuy2, RowOrder::TopDown, Samples::Bytes, 2},
    {"uyvy422.raw", RawLayout::Uyvy, RowOrder::TopDown, Samples::Bytes, 2},
    {"yvyu422.raw", RawLayout::Yvyu, RowOrder::TopDown, Samples::Bytes, 2},
    {"yuv420p.raw", RawLayout::I420, RowOrder::TopDown, Samples::Bytes, 2},
    {"yv12.raw", RawLayout::Yv12, RowOrder::TopDown, Samples::Bytes, 2},
    {"nv12.raw", RawLayout::Nv12, RowOrder::TopDown, Samples::Bytes, 2},
    {"ayuv.raw", RawLayout::Ayuv, RowOrder::TopDown, Samples::Bytes, 2},
    {"gray.raw", RawLayout::Y800, RowOrder::TopDown, Samples::Bytes, 2},
    {"v210.raw", RawLayout::V210, RowOrder::TopDown, Samples::Le32Fields10, 8},
    {"r210.raw", RawLayout::R210, RowOrder::TopDown, Samples::Be32Fields10, 4},
    {"x2rgb10le.raw", RawLayout::A2R10G10B10, RowOrder::TopDown, Samples::Le32Fields10, TenBitOracleSlack},
    {"x2bgr10le.raw", RawLayout::A2B10G10R10, RowOrder::TopDown, Samples::Le32Fields10, TenBitOracleSlack},
    {"rgb48le.raw", RawLayout::Br16, RowOrder::TopDown, Samples::Le16, WideOracleSlack},
    {"bgr48le.raw", RawLayout::Rb16, RowOrder::TopDown, Samples::Le16, WideOracleSlack},
    {"rgba64le.raw", RawLayout::Ab16, RowOrder::TopDown, Samples::Le16, WideOracleSlack},
    {"bgra64le.raw", RawLayout::Ar16, RowOrder::TopDown, Samples::Le16, WideOracleSlack},
};

TEST(SyntheticEncoder, MatchesFfmpegLayouts)
{
    const RgbPicture picture = FixturePicture();
    ASSERT_EQ(picture.rgb.size(), static_cast<size_t>(FixtureWidth * FixtureHeight * 3));
    for (const EncoderCase& c : encoderCases) {
        SCOPED_TRACE(c.fixture);
        const std::vector<uint8_t> ours = EncodePicture(c.layout, picture, c.order);
        const std::vector<uint8_t> theirs = ReadFileBytes(SyntheticFixturePath(c.fixture));
        // Equal sizes keep the indexing into b within bounds, and the size must also agree with
        // LayoutFrameBytes.
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_EQ(ours.size(), LayoutFrameBytes(c.layout, FixtureWidth, FixtureHeight));
        const std::vector<int> a = Split(c.samples, ours), b = Split(c.samples, theirs);
        int worst = 0;
        size_t worstAt = 0;
        // The strict > keeps the earliest index when differences tie, so the message points at the
        // first worst sample.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs(a[i] - b[i]) > worst) {
                worst = std::abs(a[i] - b[i]);
                worstAt = i;
            }
        EXPECT_LE(worst, c.tolerance)
            << "sample " << worstAt << ": ours " << a[worstAt] << ", ffmpeg " << b[worstAt];
    }
}

} // namespace
