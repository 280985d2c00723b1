/*
 * Checks the resources built into the program. Each embedded byte block must equal the committed
 * file of the same name in the resources directory. Lookup by name ignores case but needs the
 * exact name otherwise. The bitmap and cursor headers must hold the sizes and depths the windows
 * depend on. The two small helpers read little-endian header fields out of the byte span.
 */
#include "resources/ProgramResources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/TempFile.h"

namespace {

// PELORIN_TEST_DATA_DIR is a string literal, so it joins the literal after it at compile time.
const std::string ResourceDir = PELORIN_TEST_DATA_DIR "/../../resources/";

uint32_t U16At(std::span<const uint8_t> bytes, size_t offset)
{
    // Little-endian: the low byte comes first, so bytes 0x4F 0x00 give 79.
    return bytes[offset] | bytes[offset + 1] << 8;
}

uint32_t U32At(std::span<const uint8_t> bytes, size_t offset)
{
    // Two 16-bit halves, low half first, so a width of 291 is read from bytes 0x23 0x01 0x00 0x00.
    return U16At(bytes, offset) | U16At(bytes, offset + 2) << 16;
}

TEST(ProgramResources, EmbeddedBytesAreTheCommittedFiles)
{
    for (const char* name : {"bcgmodra.bmp", "ballshow.bmp", "needle.cur", "ball.ico"}) {
        SCOPED_TRACE(name);
        const auto embedded = FindProgramResource(name);
        const std::vector<uint8_t> file = ReadFileBytes(ResourceDir + name);
        // Makes sure the file really was read, so two empty vectors cannot compare equal for a
        // missing file.
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(std::vector<uint8_t>(embedded.begin(), embedded.end()), file);
    }
}

TEST(ProgramResources, NamesMatchWithoutRegardToCaseOnly)
{
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"BCGMODRA.BMP", true},
        {"BallShow.Bmp", true},
        {"needle.CUR", true},
        {"bcgmodra", false},
        {"bcgmodra.bmp ", false},
        {"images/bcgmodra.bmp", false},
        {"", false},
        {"needle.cu", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A name that is not found gives an empty span, so the test compares emptiness with the
        // expected result.
        EXPECT_EQ(!FindProgramResource(c.name).empty(), c.found);
    }
}

// The windows rely on these sizes and layouts: a 79 x 79 4-bit tile, a 291 x 374 8-bit picture.
TEST(ProgramResources, BitmapsHaveTheSizesAndDepthsTheWindowsExpect)
{
    // Fields of a BMP: after the 14-byte file header, the info header holds the width at 18, the
    // height at 22 and the bits per pixel at 28.
    constexpr size_t BmpWidthOffset = 18, BmpHeightOffset = 22, BmpBitsOffset = 28;
    const struct {
        const char* name;
        uint32_t width, height, bits;
    } cases[] = {{"bcgmodra.bmp", 79, 79, 4}, {"ballshow.bmp", 291, 374, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = FindProgramResource(c.name);
        // 54 bytes is the 14-byte file header plus a 40-byte info header; this covers every offset
        // read below.
        ASSERT_GT(bytes.size(), 54u);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(U32At(bytes, BmpWidthOffset), c.width);
        EXPECT_EQ(U32At(bytes, BmpHeightOffset), c.height);
        EXPECT_EQ(U16At(bytes, BmpBitsOffset), c.bits);
    }
}

TEST(ProgramResources, CursorIs32By32WithItsHotSpotAtTheNeedleTip)
{
    // Cursor file: 6-byte header (reserved, type, count), then 16-byte entries
    // (width, height, colours, reserved, hot spot x, hot spot y, size, offset).
    constexpr size_t TypeOffset = 2, CountOffset = 4, WidthOffset = 6, HeightOffset = 7;
    constexpr size_t HotSpotXOffset = 10, HotSpotYOffset = 12, FirstImageOffset = 22;
    constexpr uint32_t CursorType = 2;
    const auto bytes = FindProgramResource("needle.cur");
    // 22 bytes is the 6-byte header plus one 16-byte entry, which covers every field read here.
    ASSERT_GE(bytes.size(), FirstImageOffset);
    EXPECT_EQ(U16At(bytes, TypeOffset), CursorType);
    EXPECT_EQ(U16At(bytes, CountOffset), 1u);
    EXPECT_EQ(bytes[WidthOffset], 32);
    EXPECT_EQ(bytes[HeightOffset], 32);
    // For a 32 x 32 cursor, a hot spot at 15, 15 sits near the centre.
    EXPECT_EQ(U16At(bytes, HotSpotXOffset), 15u);
    EXPECT_EQ(U16At(bytes, HotSpotYOffset), 15u);
}

} // namespace
