/*
 * Feeds HRZ and MacPaint files built in memory to the readers from Format(".HRZ") and
 * Format(".MAC") and checks the frames. HRZ files are headerless 256 x 240 RGB with 6-bit samples,
 * read only at exactly that length. MacPaint files are a 512-byte header, with an optional
 * 128-byte prefix, followed by PackBits packets that fill 576 x 720 one-bit rows with their bits
 * inverted. A short file keeps the rows it completed, and data past the last row are not used.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"

#include "support/Bytes.h"

#include "ReadFromMemory.h"
#include "FormatEntry.h"

// The two fixed-size readers: HRZ frames and MacPaint pictures.

namespace {

constexpr uint32_t HrzWidth = 256;
constexpr uint32_t HrzHeight = 240;
// 184,320 bytes, three samples per pixel, with nothing else in the file.
constexpr size_t HrzBytes = HrzWidth * HrzHeight * 3;

constexpr uint32_t MacWidth = 576;
constexpr uint32_t MacHeight = 720;
// 72 bytes a row, at one bit a pixel.
constexpr size_t MacRowBytes = MacWidth / 8;

TEST(Hrz, SixBitSamplesAreWidenedInPlace)
{
    std::vector<uint8_t> file(HrzBytes);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>((i * 7 + i / 768) % 64);
    const ImageFrame frame = ReadFromMemory(Format(".HRZ"), file);
    ASSERT_NE(frame.Raster, nullptr);
    ASSERT_EQ(frame.Raster->Size, HrzWidth);
    ASSERT_EQ(frame.Raster->Rows, HrzHeight);
    EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 24);
    const auto& rgb = dynamic_cast<const Raster2DAbstractRGB&>(*frame.Raster);
    for (const auto& [x, y] : {std::pair<uint32_t, uint32_t> {0, 0}, {255, 0}, {17, 101}, {255, 239}})
        for (uint32_t c = 0; c < 3; ++c) {
            const size_t i = (size_t {y} * HrzWidth + x) * 3 + c;
            // A sample s reads back as s << 2, so 63 becomes 252 (0xFC).
            EXPECT_EQ(rgb.GetPixelComponent(3 * x + c, y), uint32_t {file[i]} << 2) << x << "," << y;
        }

    const std::vector<uint8_t> white(HrzBytes, 63);
    EXPECT_EQ(ReadFromMemory(Format(".HRZ"), white).GetPixelRGB(120, 200), 0xFCFCFCu);
}

TEST(Hrz, AnyOtherLengthGivesNoImage)
{
    for (const size_t length : {size_t {0}, HrzBytes - 1, HrzBytes + 1, 2 * HrzBytes}) {
        const std::vector<uint8_t> file(length, 10);
        EXPECT_TRUE(ReadFromMemory(Format(".HRZ"), file).IsEmpty()) << length;
    }
}

// A MacPaint file: optional 128-byte prefix (second byte the name length), 512-byte header, then
// the packets.
std::vector<uint8_t> MacFile(const std::vector<uint8_t>& packets, bool prefix = false)
{
    std::vector<uint8_t> file(prefix ? 640 : 512, 0);
    if (prefix)
        file[1] = 5;
    AppendBytes(file, packets);
    return file;
}

// Runs of 128 copies of `value` (count byte -127) covering `rows` rows.
std::vector<uint8_t> RunPackets(uint8_t value, size_t rows)
{
    std::vector<uint8_t> packets;
    // 720 rows are 51,840 bytes, exactly 405 runs, and 16 rows take 9. A row count whose bytes are
    // not a multiple of 128 would be rounded down.
    for (size_t i = 0; i < rows * MacRowBytes / 128; ++i)
        AppendBytes(packets, {0x81, value});
    return packets;
}

uint32_t WhitePixels(const ImageFrame& frame)
{
    uint32_t white = 0;
    for (uint32_t y = 0; y < frame.Raster->Rows; ++y)
        for (uint32_t x = 0; x < frame.Raster->Size; ++x)
            white += frame.Raster->GetPixel(y, x);
    return white;
}

TEST(MacPaint, PacketsFillRowsInverted)
{
    for (const bool prefix : {false, true}) {
        SCOPED_TRACE(prefix ? "with prefix" : "plain");
        const ImageFrame frame = ReadFromMemory(Format(".MAC"), MacFile(RunPackets(0x00, MacHeight), prefix));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Size, MacWidth);
        EXPECT_EQ(frame.Raster->Rows, MacHeight);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 1);
        // Each run byte 0x00, once inverted, sets every bit, so the sum of pixel values equals the
        // pixel count.
        EXPECT_EQ(WhitePixels(frame), MacWidth * MacHeight);
    }

    // A literal packet, a run of -128 (129 bytes) and a run of -1 (2 bytes) in the first row.
    std::vector<uint8_t> packets = {0x01, 0x0F, 0xF0, 0x80, 0xFE, 0xFF, 0xAA};
    const ImageFrame frame = ReadFromMemory(Format(".MAC"), MacFile(packets));
    ASSERT_NE(frame.Raster, nullptr);
    const uint8_t* row0 = frame.Raster->GetRow(0);
    const uint8_t* row1 = frame.Raster->GetRow(1);
    // 0x01 is a literal of two bytes, 0x0F 0xF0, stored inverted as 0xF0 0x0F. The run of 0xFE
    // becomes 0x01 in bytes 2 to 130.
    EXPECT_EQ(row0[0], 0xF0);
    EXPECT_EQ(row0[1], 0x0F);
    EXPECT_EQ(row0[2], 0x01);
    EXPECT_EQ(row1[130 - MacRowBytes], 0x01); // the run of 129 crosses into row 1
    // 0xFF repeats 0xAA twice, stored inverted as 0x55 in bytes 131 and 132.
    EXPECT_EQ(row1[131 - MacRowBytes], 0x55);
    EXPECT_EQ(row1[132 - MacRowBytes], 0x55);
    EXPECT_EQ(row1[133 - MacRowBytes], 0x00); // never decoded
}

TEST(MacPaint, BadOrMissingDataGivesNoImage)
{
    std::vector<uint8_t> notMacPaint = MacFile(RunPackets(0x00, 10));
    notMacPaint[0] = 1;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"first byte not 0", notMacPaint},
        {"shorter than its header", std::vector<uint8_t>(300, 0)},
        {"header alone", MacFile({})},
        {"a literal packet with no bytes", MacFile({0x05})},
        {"a run without its byte", MacFile({0x81})},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(ReadFromMemory(Format(".MAC"), c.file).IsEmpty()) << c.name;
}

TEST(MacPaint, ShortFileKeepsItsDecodedRowsAndLongOneStopsAtTheLastRow)
{
    const ImageFrame partial = ReadFromMemory(Format(".MAC"), MacFile(RunPackets(0x00, 16)));
    ASSERT_NE(partial.Raster, nullptr);
    // The 16 rows of runs decode fully, so the frame is cut to those 16 rows.
    EXPECT_EQ(partial.Raster->Rows, 16U);
    EXPECT_EQ(WhitePixels(partial), 16 * MacWidth);

    // 752 rows of runs plus a 129-byte run reach past row 720, yet the frame still shows exactly
    // the full picture's pixels.
    std::vector<uint8_t> tooMany = RunPackets(0x00, MacHeight + 32);
    AppendBytes(tooMany, {0x80, 0x00});
    const ImageFrame full = ReadFromMemory(Format(".MAC"), MacFile(tooMany));
    ASSERT_NE(full.Raster, nullptr);
    EXPECT_EQ(WhitePixels(full), MacWidth * MacHeight);
}

} // namespace
