/*
 * Unit tests for reading the Exif orientation and applying it to frames. ExifBuilder writes small
 * TIFF blocks in either byte order: a header, then IFDs of SHORT entries laid end to end, each
 * linked to the next. OrientationOf runs such blocks through ExifReader and FindExifOrientation to
 * test the tag search, including bad offsets, loops and truncated entries. ExifItem wraps a block
 * as an "Exif" property so that ApplyExifOrientation can turn the 3 x 2 picture made by Picture,
 * which Rows reads back as digits. Further tests cover 1-bit rows, chains of frames and HasExif.
 */
#include "raster/ExifOrientation.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"

namespace {

constexpr uint16_t OrientationTag = 0x112;
constexpr uint16_t WidthTag = 0x100;
constexpr uint16_t ShortType = 3;
// IFD0 starts at offset 8 and takes a 2-byte count, one 12-byte entry and a 4-byte next offset, so
// a following IFD starts at 26.
constexpr uint32_t SecondIfd = 8 + 2 + 12 + 4; // after a one-entry IFD0

struct IfdEntry {
    uint16_t tag;
    uint16_t value;
};

// A TIFF structure as held by an "Exif" property: header, then IFDs one after the other, each
// linked to the next (the last to `lastNext`). `firstIfd` overrides the header's IFD offset.
class ExifBuilder {
public:
    explicit ExifBuilder(bool bigEndian)
        : bigEndian_(bigEndian)
    {
    }

    // Each entry holds tag, type SHORT, count 1, and the value in the first two of its four value
    // bytes, padded with two zero bytes.
    std::vector<uint8_t> Build(const std::vector<std::vector<IfdEntry>>& ifds, uint32_t lastNext = 0,
        uint32_t firstIfd = HeaderBytes) const
    {
        std::vector<uint8_t> bytes;
        const uint8_t mark = bigEndian_ ? 'M' : 'I';
        bytes.insert(bytes.end(), {mark, mark});
        U16(bytes, 42);
        U32(bytes, firstIfd);
        for (size_t i = 0; i < ifds.size(); ++i) {
            U16(bytes, static_cast<uint16_t>(ifds[i].size()));
            for (const IfdEntry& entry : ifds[i]) {
                U16(bytes, entry.tag);
                U16(bytes, ShortType);
                U32(bytes, 1);
                U16(bytes, entry.value);
                U16(bytes, 0);
            }
            const bool last = i + 1 == ifds.size();
            // A link that is not last points just past its own 4-byte field, which is where the
            // next IFD is written.
            U32(bytes, last ? lastNext : static_cast<uint32_t>(bytes.size() + 4));
        }
        return bytes;
    }

    static constexpr uint32_t HeaderBytes = 8;

private:
    void U16(std::vector<uint8_t>& bytes, uint16_t value) const
    {
        // Big-endian ("MM") writes the high byte first, little-endian ("II") the low byte first.
        const auto high = static_cast<uint8_t>(value >> 8), low = static_cast<uint8_t>(value);
        bytes.insert(bytes.end(),
            bigEndian_ ? std::initializer_list<uint8_t> {high, low}
                       : std::initializer_list<uint8_t> {low, high});
    }
    void U32(std::vector<uint8_t>& bytes, uint32_t value) const
    {
        // The value is split into 16-bit halves. The high half goes first for big-endian, and U16
        // then orders the bytes inside each half the same way.
        const auto high = static_cast<uint16_t>(value >> 16), low = static_cast<uint16_t>(value);
        U16(bytes, bigEndian_ ? high : low);
        U16(bytes, bigEndian_ ? low : high);
    }

    bool bigEndian_;
};

// The orientation found in the block, 0 when none.
uint16_t OrientationOf(const std::vector<uint8_t>& block)
{
    const ExifReader reader(block.data(), static_cast<uint32_t>(block.size()));
    const uint8_t* entry = FindExifOrientation(reader);
    // The value field sits 8 bytes into an entry, after the 2-byte tag, 2-byte type and 4-byte
    // count. It is read in the block's own byte order.
    return entry ? reader.ReadU16(entry + 8) : 0;
}

PropertyItem* ExifItem(const std::vector<uint8_t>& block)
{
    auto* item = new PropertyItem("Exif", 0);
    EXPECT_TRUE(item->AddData(block.data(), static_cast<uint32_t>(block.size())));
    return item;
}

// The 3 x 2 picture [1 2 3 / 4 5 6] in the raster of `code`, each value times `scale`.
Raster2DAbstract* Picture(bool colour, int code, uint32_t scale)
{
    // A null raster is returned unfilled, because the loop condition checks it before every row.
    Raster2DAbstract* raster = colour ? MakeRaster2DRGB(code, 3, 2) : MakeRaster2D(code, 3, 2);
    for (uint32_t y = 0; raster && y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            raster->SetPixel(y, x, (3 * y + x + 1) * scale);
    return raster;
}

// The picture's rows as digits, each row followed by '/'.
std::string Rows(const ImageFrame& frame, uint32_t scale)
{
    std::string text;
    for (uint32_t y = 0; y < frame.Raster->Rows; ++y) {
        for (uint32_t x = 0; x < frame.Raster->GetPixelCount(); ++x)
            text += static_cast<char>('0' + frame.GetPixel(y, x) / scale);
        text += '/';
    }
    return text;
}

} // namespace

TEST(ExifReader, NeedsByteOrderAndTwentyBytes)
{
    std::vector<uint8_t> block = ExifBuilder(false).Build({{{OrientationTag, 6}}});
    ASSERT_GE(block.size(), 20u);
    // IsValid goes by the length it is given rather than by the buffer: the same bytes pass at 20
    // and fail at 19.
    EXPECT_TRUE(ExifReader(block.data(), 20).IsValid());
    EXPECT_FALSE(ExifReader(block.data(), 19).IsValid());
    EXPECT_FALSE(ExifReader(nullptr, 20).IsValid());
    // Without the 'I' or 'M' byte-order mark the block is refused, whatever its length.
    block[0] = 'X';
    EXPECT_FALSE(ExifReader(block.data(), static_cast<uint32_t>(block.size())).IsValid());
}

TEST(ExifReader, FindsOrientationInEitherByteOrder)
{
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        const ExifBuilder builder(bigEndian);
        // With the 26-byte one-entry block, offset 25 leaves one byte, too few for the 2-byte
        // count. lastNext = SecondIfd links the second IFD to itself, or the third back to the
        // second. Offset 4 points into the header. None of these may yield an orientation.
        const struct {
            const char* name;
            std::vector<uint8_t> block;
            uint16_t orientation;
        } cases[] = {
            {"first entry", builder.Build({{{OrientationTag, 6}}}), 6},
            {"after another tag", builder.Build({{{WidthTag, 3}, {OrientationTag, 8}}}), 8},
            {"second IFD only", builder.Build({{{WidthTag, 7}}, {{OrientationTag, 3}}}), 3},
            {"no orientation", builder.Build({{{WidthTag, 2}}, {{WidthTag, 2}}}), 0},
            {"IFD offset past the end", builder.Build({{{OrientationTag, 6}}}, 0, 0xFFFFFFF0), 0},
            {"IFD offset on the last byte", builder.Build({{{OrientationTag, 6}}}, 0, 25), 0},
            {"IFD chained to itself", builder.Build({{{WidthTag, 1}}, {{WidthTag, 1}}}, SecondIfd), 0},
            {"IFDs in a loop", builder.Build({{{WidthTag, 1}}, {{WidthTag, 1}}, {{WidthTag, 1}}}, SecondIfd),
                0},
            {"next IFD inside the header", builder.Build({{{WidthTag, 1}}}, 4), 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(OrientationOf(c.block), c.orientation);
        }
    }
}

TEST(ExifReader, EntryCountPastTheEndStops)
{
    std::vector<uint8_t> block = ExifBuilder(false).Build({{{WidthTag, 1}, {OrientationTag, 6}}});
    // Byte 8 is the low byte of the little-endian entry count. Three entries claimed with two
    // present gives no orientation, even though it is the second entry.
    block[8] = 3; // three entries claimed, two present
    EXPECT_EQ(OrientationOf(block), 0);
    // The 38-byte block loses its 4-byte next-IFD offset, leaving both entries whole; with the
    // count back at 2, the orientation is found.
    block.erase(block.end() - 4, block.end()); // entries complete, next-IFD offset cut off
    block[8] = 2;
    EXPECT_EQ(OrientationOf(block), 6);
}

TEST(ExifOrientation, TurnsAndMirrorsEveryDepth)
{
    // Expected pictures as two independent tools (ImageMagick -auto-orient, PIL exif_transpose)
    // show [1 2 3 / 4 5 6] under each orientation.
    const char* expected[] = {
        "123/456/",
        "123/456/",
        "321/654/",
        "654/321/",
        "456/123/",
        "14/25/36/",
        "41/52/63/",
        "63/52/41/",
        "36/25/14/",
    };
    const struct {
        const char* name;
        bool colour;
        int code;
        uint32_t scale;
    } depths[] = {
        {"8-bit grey", false, Grey8Code, 1},
        {"16-bit grey", false, Grey16Code, 0x101},
        {"8-bit RGB", true, Rgb8Code, 0x010101},
        {"16-bit RGB", true, Rgb16Code, 0x010101},
    };
    for (const auto& depth : depths) {
        // Orientation 0 is not a valid value and must leave the picture as it is (expected[0]).
        for (uint16_t orientation = 0; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << depth.name << ", orientation " << orientation);
            // Odd orientations use big-endian blocks and even ones little-endian, so both byte
            // orders are covered by each depth.
            const bool bigEndian = orientation % 2 == 1;
            ImageFrame frame;
            frame.AttachRaster(Picture(depth.colour, depth.code, depth.scale));
            ASSERT_NE(frame.Raster, nullptr);
            frame.AddProperty(ExifItem(ExifBuilder(bigEndian).Build({{{OrientationTag, orientation}}})));
            ApplyExifOrientation(frame);
            EXPECT_EQ(Rows(frame, depth.scale), expected[orientation]);
        }
    }
}

TEST(ExifOrientation, OneBitRowsOfOddWidth)
{
    // 3 x 2 picture [1 0 0 / 1 1 0] turned clockwise: [1 1 / 1 0 / 0 0].
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(Grey1Code, 3, 2));
    // Pixels (0,0), (1,0) and (1,1) are set. Turned by orientation 6 the picture becomes 2 wide
    // and 3 high, and the 3-pixel 1-bit rows fill only part of a byte.
    for (const auto& [y, x] : {std::pair {0u, 0u}, {1u, 0u}, {1u, 1u}})
        frame.SetPixel(y, x, 1);
    frame.AddProperty(ExifItem(ExifBuilder(false).Build({{{OrientationTag, 6}}})));
    ApplyExifOrientation(frame);
    EXPECT_EQ(Rows(frame, 1), "11/10/00/");
}

TEST(ExifOrientation, FrameWithoutExifEndsTheWalk)
{
    const std::vector<uint8_t> turnHalf = ExifBuilder(false).Build({{{OrientationTag, 3}}});
    const std::vector<uint8_t> noOrientation = ExifBuilder(true).Build({{{WidthTag, 3}}});
    ImageFrame head;
    ImageFrame* frames[4] = {&head};
    for (int i = 1; i < 4; ++i) {
        frames[i - 1]->Next = std::make_unique<ImageFrame>();
        frames[i] = frames[i - 1]->Next.get();
    }
    for (ImageFrame* frame : frames)
        frame->AttachRaster(Picture(false, Grey8Code, 1));
    // Frame 0 has Exif but no orientation and stays as it is. Frame 1 is turned half round
    // (orientation 3). Frame 2 has no Exif, so frames after it, frame 3 included, are left
    // unturned.
    frames[0]->AddProperty(ExifItem(noOrientation));
    frames[1]->AddProperty(ExifItem(turnHalf));
    frames[3]->AddProperty(ExifItem(turnHalf)); // after a frame without Exif

    EXPECT_TRUE(HasExif(head));
    ApplyExifOrientation(head);
    EXPECT_EQ(Rows(*frames[0], 1), "123/456/");
    EXPECT_EQ(Rows(*frames[1], 1), "654/321/");
    EXPECT_EQ(Rows(*frames[2], 1), "123/456/");
    EXPECT_EQ(Rows(*frames[3], 1), "123/456/");
}

TEST(ExifOrientation, HasExifLooksAtEveryFrame)
{
    ImageFrame head;
    head.Next = std::make_unique<ImageFrame>();
    EXPECT_FALSE(HasExif(head));
    // A property named "Exif" with no data at all is enough for HasExif.
    head.Next->AddProperty(new PropertyItem("Exif", 0)); // the name alone counts
    EXPECT_TRUE(HasExif(head));
    // A lone frame without properties has no Exif.
    EXPECT_FALSE(HasExif(ImageFrame()));
}
