/*
 * Tests the TIFF reader and writer of the format list. TiffBuilder assembles little- or big-endian
 * files in memory: a header, even-padded data blocks, then IFDs whose next pointers are patched
 * afterwards. Small helpers wrap it for one-strip and three-strip images. Reader tests feed these
 * bytes through ReadFromMemory and check the frame chain's rasters, palettes and samples,
 * including malformed and oversized inputs. Writer tests save frames into a temporary directory,
 * parse the written little-endian IFDs back with ParseIfd, and reload the files.
 */
#include "formats/ImageFormatList.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/LoadBudget.h"
#include "formats/internal/ReadGuard.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// TIFF field type codes for Entry::type: 1 is BYTE, 3 is SHORT and 4 is LONG.
constexpr uint16_t Byte = 1;
constexpr uint16_t Short = 3;
constexpr uint16_t Long = 4;

// One 12-byte IFD entry as TiffBuilder::Ifd writes it. `value` is either the data itself or, when
// the data need more than four bytes, an offset returned by Data.
struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value; // a SHORT stands in the first two bytes of the field
};

// Builds TIFF files piece by piece in either byte order; offsets count from the file start.
class TiffBuilder {
public:
    // Writes the 8-byte header: the byte-order mark, then 42 in that byte order, then a zero
    // first-IFD offset that SetFirst later patches at byte 4.
    explicit TiffBuilder(bool bigEndian)
        : big_(bigEndian)
    {
        bytes_ = bigEndian ? Bytes {'M', 'M', 0, 42} : Bytes {'I', 'I', 42, 0};
        Put32(0);
    }

    // Appends raw bytes (padded to an even length); their offset.
    uint32_t Data(const Bytes& data)
    {
        // The offset is taken before the append. The zero pad keeps every later block and IFD on
        // an even offset: Data({7}) at 8 returns 8, and the next block starts at 10.
        const uint32_t offset = Here();
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        if (bytes_.size() % 2 != 0)
            bytes_.push_back(0);
        return offset;
    }
    // Packs each value as a 2-byte word in the builder's byte order, ready to pass to Data. Only
    // the low 16 bits of each value are kept.
    Bytes Shorts(std::initializer_list<uint32_t> values) const
    {
        Bytes out;
        for (const uint32_t v : values)
            Append(out, v, 2);
        return out;
    }
    // The same with 4-byte words, used for LONG offset tables.
    Bytes Longs(std::initializer_list<uint32_t> values) const
    {
        Bytes out;
        for (const uint32_t v : values)
            Append(out, v, 4);
        return out;
    }
    // Appends an IFD; the first one appended becomes the header's first IFD. Its offset.
    uint32_t Ifd(const std::vector<Entry>& entries, uint32_t next = 0)
    {
        // An IFD takes 2 + 12n + 4 bytes, which is always even, so no pad follows it. Its next
        // pointer is written as `next` and can be rewritten later with SetNext.
        const uint32_t offset = Here();
        Put16(static_cast<uint32_t>(entries.size()));
        for (const Entry& e : entries) {
            Put16(e.tag);
            Put16(e.type);
            Put32(e.count);
            // A lone SHORT is written as 16 bits followed by two zero bytes, so in a big-endian
            // file it sits at the front of the field rather than at the low end of a 32-bit word.
            // Everything else is one 32-bit write, including packed SHORT pairs and offsets.
            const bool inlineShort = e.type == Short && e.count == 1;
            inlineShort ? (Put16(e.value), Put16(0)) : Put32(e.value);
        }
        Put32(next);
        // first_ is still 0 only before the first IFD: offset 0 holds the header, so no IFD is
        // ever there.
        if (first_ == 0)
            SetFirst(offset);
        return offset;
    }
    // Records the offset and patches it into the header's first-IFD field at byte 4.
    void SetFirst(uint32_t offset)
    {
        first_ = offset;
        Patch32(4, offset);
    }
    void SetNext(uint32_t ifd, uint32_t next)
    {
        // Reads the entry count back in the file's byte order to find the next pointer at ifd + 2
        // + 12 * count. For example, a six-entry IFD at 8 has its pointer at 82. `ifd` must be an
        // offset returned by Ifd.
        const uint32_t count = big_ ? bytes_[ifd] << 8 | bytes_[ifd + 1] : bytes_[ifd + 1] << 8 | bytes_[ifd];
        Patch32(ifd + 2 + 12 * count, next);
    }
    const Bytes& File() const { return bytes_; }

private:
    // The current file length, which is the offset the next append receives.
    uint32_t Here() const { return static_cast<uint32_t>(bytes_.size()); }
    // Emits the low `size` bytes of value, most significant first when big_ is set and least
    // significant first otherwise.
    void Append(Bytes& out, uint32_t value, int size) const
    {
        for (int i = 0; i < size; ++i) {
            const int shift = big_ ? 8 * (size - 1 - i) : 8 * i;
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    void Put16(uint32_t value) { Append(bytes_, value, 2); }
    void Put32(uint32_t value) { Append(bytes_, value, 4); }
    // Overwrites four bytes in place. `at` must leave four bytes inside the file, because
    // std::copy does no bounds check.
    void Patch32(uint32_t at, uint32_t value)
    {
        Bytes word;
        Append(word, value, 4);
        std::copy(word.begin(), word.end(), bytes_.begin() + at);
    }

    // The byte order chosen at construction; every write goes through Append and follows it.
    bool big_;
    Bytes bytes_;
    uint32_t first_ = 0;
};

// The entries of a one-strip image whose rows lie at `strip`, in ascending tag order.
std::vector<Entry> Image(uint32_t width, uint32_t height, uint32_t bits, uint32_t photometric, uint32_t strip,
    std::initializer_list<Entry> more = {})
{
    // Compression 1 (none) is fixed. The `more` entries go after StripOffsets exactly as given, so
    // their order is up to the caller.
    std::vector<Entry> entries = {
        {256, Short, 1, width},
        {257, Short, 1, height},
        {258, Short, 1, bits},
        {259, Short, 1, 1},
        {262, Short, 1, photometric},
        {273, Long, 1, strip},
    };
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// One IFD with one strip of `rows` as the file's image.
Bytes OneStrip(bool big, uint32_t width, uint32_t height, uint32_t bits, uint32_t photometric,
    const Bytes& rows, std::initializer_list<Entry> more = {})
{
    // The rows go in first, at offset 8 right after the header, and the IFD follows them.
    TiffBuilder tiff(big);
    const uint32_t strip = tiff.Data(rows);
    tiff.Ifd(Image(width, height, bits, photometric, strip, more));
    return tiff.File();
}

// The same with the rows after the IFD, at the end of the file.
Bytes StripLast(uint32_t width, uint32_t height, const Bytes& rows, std::initializer_list<Entry> more = {})
{
    TiffBuilder tiff(false);
    // The IFD is the first append, so it sits at 8. The rows start after its count, its 6 + more
    // entries and its next pointer: with no extra entries, 8 + 2 + 72 + 4 = 86. The EXPECT
    // confirms that Data placed the rows there.
    const uint32_t strip = static_cast<uint32_t>(8 + 2 + 12 * (6 + more.size()) + 4);
    tiff.Ifd(Image(width, height, 8, 1, strip, more));
    EXPECT_EQ(tiff.Data(rows), strip);
    return tiff.File();
}

// Walks the Next chain and counts the frames whose Raster is set.
size_t FramesWithRasters(const ImageFrame& frame)
{
    size_t count = 0;
    for (const ImageFrame* f = &frame; f; f = f->Next.get())
        count += f->Raster ? 1 : 0;
    return count;
}

// Walks the Next chain and counts every frame, with or without a raster.
size_t Frames(const ImageFrame& frame)
{
    size_t count = 0;
    for (const ImageFrame* f = &frame; f; f = f->Next.get())
        ++count;
    return count;
}

// 25 rows of 3 grey bytes (row y holds y, y, y) in three strips of 10 rows, `stripCount` offsets.
Bytes ThreeStrips(bool big, uint32_t stripCount)
{
    TiffBuilder tiff(big);
    std::vector<uint32_t> offsets;
    // Strip k holds rows 10k to 10k + 9, cut off after row 24. The strips are therefore 30, 30 and
    // 15 bytes, and Data pads the last one to 16. RowsPerStrip 10 with height 25 calls for exactly
    // three strips.
    for (uint32_t strip = 0; strip < 3; ++strip) {
        Bytes rows;
        for (uint32_t y = 10 * strip; y < std::min(25U, 10 * strip + 10); ++y)
            rows.insert(
                rows.end(), {static_cast<uint8_t>(y), static_cast<uint8_t>(y), static_cast<uint8_t>(y)});
        offsets.push_back(tiff.Data(rows));
    }
    const uint32_t table = tiff.Data(tiff.Longs({offsets[0], offsets[1], offsets[2]}));
    // StripOffsets takes stripCount as its count, while the LONG table written before the IFD
    // always holds three offsets.
    tiff.Ifd({{256, Short, 1, 3}, {257, Short, 1, 25}, {258, Short, 1, 8}, {259, Short, 1, 1},
        {262, Short, 1, 1}, {273, Long, stripCount, table}, {277, Short, 1, 1}, {278, Short, 1, 10}});
    return tiff.File();
}

TEST(TiffReader, ReadsStripsInEitherByteOrder)
{
    // Expected grey samples for ThreeStrips: row y gives y three times.
    std::vector<uint32_t> rowsOf25;
    for (uint32_t y = 0; y < 25; ++y)
        rowsOf25.insert(rowsOf25.end(), {y, y, y});
    // Three 2-byte strips land at 8, 10 and 12, and their SHORT offset table at 14. RowsPerStrip
    // 1, given as a LONG, makes each row of the width-2, height-3 image its own strip.
    TiffBuilder shortOffsets(false);
    const uint32_t first = shortOffsets.Data({1, 2});
    const uint32_t second = shortOffsets.Data({3, 4});
    const uint32_t third = shortOffsets.Data({5, 6});
    const uint32_t table = shortOffsets.Data(shortOffsets.Shorts({first, second, third}));
    shortOffsets.Ifd({{256, Short, 1, 2}, {257, Short, 1, 3}, {258, Short, 1, 8}, {259, Short, 1, 1},
        {262, Short, 1, 1}, {273, Short, 3, table}, {278, Long, 1, 1}});
    // BitsPerSample and SampleFormat with a value a sample, both in a block, as libtiff writes colour.
    TiffBuilder formatPerSample(false);
    // Two 8-bit RGBA pixels. ExtraSamples 2 marks the fourth sample as alpha that is not
    // premultiplied. Four SHORTs do not fit in an entry, so both lists go into blocks.
    const uint32_t perSampleBits = formatPerSample.Data(formatPerSample.Shorts({8, 8, 8, 8}));
    const uint32_t perSampleFormat = formatPerSample.Data(formatPerSample.Shorts({1, 1, 1, 1}));
    const uint32_t perSampleStrip = formatPerSample.Data({1, 2, 3, 4, 5, 6, 7, 8});
    formatPerSample.Ifd({{256, Short, 1, 2}, {257, Short, 1, 1}, {258, Short, 4, perSampleBits},
        {259, Short, 1, 1}, {262, Short, 1, 2}, {273, Long, 1, perSampleStrip}, {277, Short, 1, 4},
        {338, Short, 1, 2}, {339, Short, 4, perSampleFormat}});
    // One big-endian 16-bit RGB pixel. The three BitsPerSample values need a 6-byte block, and the
    // expected samples 0x1234, 0x0001 and 0xFF00 read each pair of strip bytes high byte first.
    TiffBuilder rgb16(true);
    const uint32_t bitsWords = rgb16.Data(rgb16.Shorts({16, 16, 16}));
    const uint32_t rgbStrip = rgb16.Data({0x12, 0x34, 0x00, 0x01, 0xFF, 0x00});
    rgb16.Ifd({{256, Short, 1, 1}, {257, Short, 1, 1}, {258, Short, 3, bitsWords}, {259, Short, 1, 1},
        {262, Short, 1, 2}, {273, Long, 1, rgbStrip}, {277, Short, 1, 3}});
    // The same pixel again, with an added three-value SampleFormat block of unsigned samples.
    TiffBuilder rgb16Format(true);
    const uint32_t formatBits = rgb16Format.Data(rgb16Format.Shorts({16, 16, 16}));
    const uint32_t formatWords = rgb16Format.Data(rgb16Format.Shorts({1, 1, 1}));
    const uint32_t formatStrip = rgb16Format.Data({0x12, 0x34, 0x00, 0x01, 0xFF, 0x00});
    rgb16Format.Ifd({{256, Short, 1, 1}, {257, Short, 1, 1}, {258, Short, 3, formatBits}, {259, Short, 1, 1},
        {262, Short, 1, 2}, {273, Long, 1, formatStrip}, {277, Short, 1, 3}, {339, Short, 3, formatWords}});
    // bitsPerPixel covers the whole pixel of the returned raster, and channels is its channel
    // count. Grey with alpha comes back as four channels: 8-bit grey 10 with alpha 255 reads as
    // 10, 10, 10, 255 at 32 bits. samples lists FrameSamples in row order.
    const struct {
        // Numbers behind the associated-alpha cases: 7 * 255 / 40 = 44.6 truncates to 44, 200 *
        // 255 / 100 = 510 clamps to 255, and alpha 0 zeroes the colours. In 16 bits, 2298 * 65535
        // / 10280 = 14649.6 rounds to 14650. For WhiteIsZero, 15 * 255 / 64 = 59.8 gives 59, which
        // inverts to 196.
        const char* name;
        // The FillOrder 2 cases reverse each byte before reading it: 0x8C becomes 0x31, giving
        // 4-bit samples 3 and 1, and 0x48 0x2C become 0x12 0x34. The 1-bit WhiteIsZero case reads
        // 0xA0 as 1, 0, 1, 0 and inverts it to 0, 1, 0, 1.
        Bytes file;
        int bitsPerPixel;
        // In the 16-bit grey-and-alpha case SampleFormat has count 2, so Ifd writes 0x00010001 as
        // one 32-bit word. In big-endian order that is two SHORTs of 1 inside the entry itself.
        uint32_t channels;
        std::vector<uint32_t> samples;
    } cases[] = {
        {"big-endian, three strips of 10 rows for 25 rows", ThreeStrips(true, 3), 8, 1, rowsOf25},
        {"little-endian, three strips", ThreeStrips(false, 3), 8, 1, rowsOf25},
        {"SHORT strip offsets", shortOffsets.File(), 8, 1, {1, 2, 3, 4, 5, 6}},
        {"16-bit grey, little-endian", OneStrip(false, 2, 1, 16, 1, {0x34, 0x12, 0xCD, 0xAB}), 16, 1,
            {0x1234, 0xABCD}},
        {"16-bit grey, big-endian", OneStrip(true, 2, 1, 16, 1, {0x12, 0x34, 0xAB, 0xCD}), 16, 1,
            {0x1234, 0xABCD}},
        {"32-bit grey, big-endian", OneStrip(true, 1, 1, 32, 1, {0x12, 0x34, 0x56, 0x78}), 32, 1,
            {0x12345678}},
        {"16-bit RGB, big-endian, bits per sample in a block", rgb16.File(), 48, 3, {0x1234, 0x0001, 0xFF00}},
        {"8-bit RGB, one BitsPerSample value for all samples",
            OneStrip(false, 1, 1, 8, 2, {1, 2, 3}, {{277, Short, 1, 3}}), 24, 3, {1, 2, 3}},
        {"8-bit RGBA", OneStrip(false, 1, 1, 8, 2, {1, 2, 3, 4}, {{277, Short, 1, 4}}), 32, 4, {1, 2, 3, 4}},
        {"WhiteIsZero 1-bit is inverted: 1 is white", OneStrip(false, 4, 1, 1, 0, {0xA0}), 1, 1,
            {0, 1, 0, 1}},
        {"BlackIsZero 1-bit as stored", OneStrip(false, 4, 1, 1, 1, {0xA0}), 1, 1, {1, 0, 1, 0}},
        {"Orientation without SamplesPerPixel: one sample",
            OneStrip(true, 2, 1, 8, 1, {5, 6}, {{274, Short, 1, 1}}), 8, 1, {5, 6}},
        {"4-bit grey", OneStrip(false, 3, 1, 4, 1, {0x1F, 0x70}), 4, 1, {1, 15, 7}},
        {"8-bit RGBA, BitsPerSample and SampleFormat a value a sample", formatPerSample.File(), 32, 4,
            {1, 2, 3, 4, 5, 6, 7, 8}},
        {"16-bit RGB, big-endian, SampleFormat a value a sample", rgb16Format.File(), 48, 3,
            {0x1234, 0x0001, 0xFF00}},
        {"grey and alpha as RGBA", OneStrip(false, 2, 1, 8, 1, {10, 255, 20, 0}, {{277, Short, 1, 2}}), 32, 4,
            {10, 10, 10, 255, 20, 20, 20, 0}},
        {"16-bit grey and alpha, big-endian, SampleFormat in the entry",
            OneStrip(true, 1, 1, 16, 1, {0x12, 0x34, 0x80, 0x01},
                {{277, Short, 1, 2}, {338, Short, 1, 2}, {339, Short, 2, 0x00010001}}),
            64, 4, {0x1234, 0x1234, 0x1234, 0x8001}},
        {"WhiteIsZero grey and alpha: the alpha is not inverted",
            OneStrip(false, 1, 1, 8, 0, {0x0F, 0x40}, {{277, Short, 1, 2}}), 32, 4, {0xF0, 0xF0, 0xF0, 0x40}},
        {"associated alpha: colours divided by it, 8 bits truncated and clamped, alpha 0 gives 0",
            OneStrip(false, 3, 1, 8, 2, {0, 7, 9, 40, 60, 70, 200, 100, 5, 6, 7, 0},
                {{277, Short, 1, 4}, {338, Short, 1, 1}}),
            32, 4, {0, 44, 57, 40, 153, 178, 255, 100, 0, 0, 0, 0}},
        {"16-bit grey and associated alpha, big-endian: rounded",
            OneStrip(true, 1, 1, 16, 1, {0x08, 0xFA, 0x28, 0x28}, {{277, Short, 1, 2}, {338, Short, 1, 1}}),
            64, 4, {14650, 14650, 14650, 10280}},
        {"WhiteIsZero grey and associated alpha: divided, then inverted",
            OneStrip(false, 1, 1, 8, 0, {0x0F, 0x40}, {{277, Short, 1, 2}, {338, Short, 1, 1}}), 32, 4,
            {196, 196, 196, 0x40}},
        {"FillOrder 2, 1-bit", OneStrip(false, 12, 1, 1, 1, {0x05, 0x0C}, {{266, Short, 1, 2}}), 1, 1,
            {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"FillOrder 2, 4-bit", OneStrip(false, 2, 1, 4, 1, {0x8C}, {{266, Short, 1, 2}}), 4, 1, {3, 1}},
        {"FillOrder 2 reverses the bits of every byte, 8-bit too",
            OneStrip(false, 2, 1, 8, 1, {0x80, 0x0F}, {{266, Short, 1, 2}}), 8, 1, {0x01, 0xF0}},
        {"FillOrder 2, 16-bit big-endian", OneStrip(true, 1, 1, 16, 1, {0x48, 0x2C}, {{266, Short, 1, 2}}),
            16, 1, {0x1234}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".TIF"), c.file);
        // ASSERT returns from the whole test function, so a case that yields no raster also skips
        // every case after it.
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(frame.Raster->GetChannels(), c.channels);
        EXPECT_EQ(FrameSamples(frame), c.samples);
    }
}

TEST(TiffReader, OrientationTurnsTheImage)
{
    // The 3 x 2 image holds rows 1 2 3 and 4 5 6. Orientation 2 mirrors each row, 3 turns the
    // image half round, 4 swaps the rows, and 9, outside the TIFF range 1 to 8, leaves the image
    // as stored.
    const struct {
        uint32_t orientation;
        std::vector<uint32_t> samples;
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 6}},
        {2, {3, 2, 1, 6, 5, 4}},
        {3, {6, 5, 4, 3, 2, 1}},
        {4, {4, 5, 6, 1, 2, 3}},
        {9, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const Bytes file = OneStrip(false, 3, 2, 8, 1, {1, 2, 3, 4, 5, 6}, {{274, Short, 1, c.orientation}});
        EXPECT_EQ(FrameSamples(ReadFromMemory(Format(".TIF"), file)), c.samples);
    }
}

TEST(TiffReader, EveryDirectoryBecomesAFrame)
{
    TiffBuilder tiff(false);
    const uint32_t strip = tiff.Data({1, 2});
    const uint32_t first = tiff.Ifd(Image(2, 1, 8, 1, strip));
    // Compression 5 is LZW, which the malformed-file test shows the reader refuses. This directory
    // also gives no BitsPerSample.
    const uint32_t compressed = tiff.Ifd({{256, Short, 1, 2}, {257, Short, 1, 1}, {259, Short, 1, 5},
        {262, Short, 1, 1}, {273, Long, 1, strip}});
    const uint32_t third = tiff.Ifd(Image(1, 2, 8, 1, strip));
    const uint32_t last = tiff.Ifd({{256, Short, 1, 1}});
    // All four IFDs were written with next 0, so these patches chain them: first, compressed,
    // third, last.
    tiff.SetNext(first, compressed);
    tiff.SetNext(compressed, third);
    tiff.SetNext(third, last);
    const ImageFrame frame = ReadFromMemory(Format(".TIF"), tiff.File());
    // The compressed directory and the last one, without an image, add nothing.
    EXPECT_EQ(FramesWithRasters(frame), 2U);
    // Frames also counts 2, so the refused directories leave no empty frame behind. The second
    // frame is the third directory, the 1 x 2 page that reads the same two bytes as a column.
    ASSERT_EQ(Frames(frame), 2U);
    EXPECT_EQ(FrameSamples(*frame.Next), (std::vector<uint32_t> {1, 2}));
}

TEST(TiffReader, ColourMapsBecomeSixteenBitPalettes)
{
    TiffBuilder tiff(true);
    const uint32_t strip = tiff.Data({0x1B}); // indexes 0, 1, 2, 3 of 2 bits
    // A ColorMap stores all reds, then all greens, then all blues, with 2^bits entries each; for 2
    // bits that is 12 SHORTs. The palette returns them one colour at a time, so component 3i + c
    // is channel c of entry i.
    const uint32_t map = tiff.Data(tiff.Shorts({0, 0x1000, 0x2000, 0xFFFF, 1, 2, 3, 4, 0, 0, 0, 0x8000}));
    // Red, green and blue agree at every entry (0, 0x5555, 0xAAAA, 0xFFFF), which is the case the
    // second frame's check covers.
    const uint32_t greyMap = tiff.Data(
        tiff.Shorts({0, 0x5555, 0xAAAA, 0xFFFF, 0, 0x5555, 0xAAAA, 0xFFFF, 0, 0x5555, 0xAAAA, 0xFFFF}));
    const uint32_t withMap = tiff.Ifd(Image(4, 1, 2, 3, strip, {{320, Short, 12, map}}));
    // The second IFD is appended and chained in the same statement; the header already points at
    // withMap.
    tiff.SetNext(withMap, tiff.Ifd(Image(4, 1, 2, 3, strip, {{320, Short, 12, greyMap}})));
    const ImageFrame frame = ReadFromMemory(Format(".TIF"), tiff.File());
    ASSERT_NE(frame.Palette, nullptr);
    // Size is the entry count, 4 for 2 bits, and 48 bits per entry are three 16-bit components.
    EXPECT_EQ(frame.Palette->Size, 4U);
    EXPECT_EQ(frame.Palette->GetBitsPerPixel(), 48);
    std::vector<uint32_t> components;
    for (uint32_t i = 0; i < 12; ++i)
        components.push_back(frame.Palette->GetComponent(i));
    EXPECT_EQ(components, (std::vector<uint32_t> {0, 1, 0, 0x1000, 2, 0, 0x2000, 3, 0, 0xFFFF, 4, 0x8000}));
    EXPECT_EQ(FrameSamples(frame), (std::vector<uint32_t> {0, 1, 2, 3}));
    ASSERT_NE(frame.Next, nullptr);
    ASSERT_NE(frame.Next->Raster, nullptr);
    EXPECT_EQ(frame.Next->Palette, nullptr) << "a grey map is no palette";
}

// Pages that leave out tags at their defaults, as tiffcp writes them, after pages that gave them.
TEST(TiffReader, EveryPageStartsFromTheDefaults)
{
    // Data blocks shared by every case. Each case copies this builder, so both of its pages refer
    // to the same offsets.
    TiffBuilder strips(false);
    const uint32_t rgb = strips.Data({1, 2, 3, 4, 5, 6});
    // The bytes 0x80 and 0x41. Read as 8-bit grey they are two pixels. Read as 1-bit, most
    // significant bit first, the first nine bits are a 1 followed by eight 0s.
    const uint32_t grey = strips.Data({0x80, 0x41});
    // Two one-byte strips, one for each row of the 1 x 2 page with RowsPerStrip 1.
    const uint32_t twoStrips = strips.Data(strips.Longs({grey, grey + 1}));
    // A 1-bit colour map: two reds, two greens, two blues.
    const uint32_t map = strips.Data(strips.Shorts({0, 0xFFFF, 0, 0xFFFF, 0, 0}));
    const std::vector<Entry> rgbPage = {{256, Short, 1, 2}, {257, Short, 1, 1}, {258, Short, 1, 8},
        {262, Short, 1, 2}, {273, Long, 1, rgb}, {277, Short, 1, 3}};
    const std::vector<Entry> greyPage = {
        {256, Short, 1, 2}, {257, Short, 1, 1}, {258, Short, 1, 8}, {262, Short, 1, 1}, {273, Long, 1, grey}};
    const std::vector<Entry> twoStripPage = {{256, Short, 1, 1}, {257, Short, 1, 2}, {258, Short, 1, 8},
        {262, Short, 1, 1}, {273, Long, 2, twoStrips}, {278, Short, 1, 1}};
    const std::vector<Entry> palettePage = {{256, Short, 1, 2}, {257, Short, 1, 1}, {258, Short, 1, 1},
        {262, Short, 1, 3}, {273, Long, 1, grey}, {320, Short, 6, map}};
    // There is no BitsPerSample entry, so the depth defaults to 1. If this page's FillOrder 2
    // carried into the next page, 0x80 would be reversed to 0x01 and the row would start with 0.
    const std::vector<Entry> bitPage = {
        {256, Short, 1, 9}, {257, Short, 1, 1}, {262, Short, 1, 1}, {266, Short, 1, 2}, {273, Long, 1, grey}};
    const std::vector<Entry> greyBitPage
        = {{256, Short, 1, 9}, {257, Short, 1, 1}, {262, Short, 1, 1}, {273, Long, 1, grey}};
    const std::vector<Entry> tallGreyPage = {
        {256, Short, 1, 1}, {257, Short, 1, 2}, {258, Short, 1, 8}, {262, Short, 1, 1}, {273, Long, 1, grey}};
    // The copy keeps strips' data blocks and its first_ of 0, so each copy's first IFD becomes
    // that file's first. The original stays unchanged for the next case.
    const auto twoPages = [&strips](const std::vector<Entry>& first, const std::vector<Entry>& second) {
        TiffBuilder tiff = strips;
        const uint32_t page = tiff.Ifd(first);
        tiff.SetNext(page, tiff.Ifd(second));
        return tiff.File();
    };
    const struct {
        const char* name;
        Bytes file;
        int bitsPerPixel; // of the second page, which is grey
        std::vector<uint32_t> samples;
    } cases[] = {
        {"RGB, then grey without SamplesPerPixel", twoPages(rgbPage, greyPage), 8, {0x80, 0x41}},
        {"grey, then 1-bit without BitsPerSample", twoPages(greyPage, greyBitPage), 1,
            {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"two strips of one row, then one strip without RowsPerStrip", twoPages(twoStripPage, tallGreyPage),
            8, {0x80, 0x41}},
        {"palette, then grey without a colour map", twoPages(palettePage, greyPage), 8, {0x80, 0x41}},
        {"1-bit least significant bit first, then 1-bit without FillOrder", twoPages(bitPage, greyBitPage), 1,
            {1, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".TIF"), c.file);
        // Only the second page is checked. For example, a bitsPerPixel of 8 after an RGB page
        // shows that SamplesPerPixel fell back to 1.
        ASSERT_NE(frame.Next, nullptr);
        const ImageFrame& second = *frame.Next;
        ASSERT_NE(second.Raster, nullptr);
        EXPECT_EQ(second.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(FrameSamples(second), c.samples);
        EXPECT_EQ(second.Palette, nullptr);
    }
}

TEST(TiffReader, MalformedFilesGiveWhatCompletedOrNothing)
{
    // One IFD whose next pointer is its own offset. The case expects exactly one frame, so the
    // reader must not revisit the IFD.
    TiffBuilder selfLoop(false);
    const uint32_t selfStrip = selfLoop.Data({7});
    const uint32_t selfIfd = selfLoop.Ifd(Image(1, 1, 8, 1, selfStrip));
    selfLoop.SetNext(selfIfd, selfIfd);
    // Two IFDs that point at each other; the case expects two frames and no more.
    TiffBuilder pair(true);
    const uint32_t pairStrip = pair.Data({7});
    const uint32_t a = pair.Ifd(Image(1, 1, 8, 1, pairStrip));
    const uint32_t b = pair.Ifd(Image(1, 1, 8, 1, pairStrip));
    pair.SetNext(a, b);
    pair.SetNext(b, a);
    TiffBuilder manyEntries(false);
    manyEntries.Ifd({{256, Short, 1, 1}});
    Bytes manyEntriesFile = manyEntries.File();
    // The file holds one entry, but the count at offset 8 is patched to 0xFFFF, which claims 65535
    // * 12 bytes of entries.
    manyEntriesFile[8] = 0xFF; // the entry count
    manyEntriesFile[9] = 0xFF;
    const Bytes strip8 = {1, 2, 3, 4, 5, 6};
    TiffBuilder unequal(false);
    const uint32_t unequalBits = unequal.Data(unequal.Shorts({5, 6, 5}));
    const uint32_t unequalStrip = unequal.Data(strip8);
    unequal.Ifd(Image(1, 1, 8, 2, unequalStrip, {{258, Short, 3, unequalBits}, {277, Short, 1, 3}}));
    TiffBuilder mixedFormats(false);
    // SampleFormat 3 is floating point, so the samples mix unsigned and float formats.
    const uint32_t mixedWords = mixedFormats.Data(mixedFormats.Shorts({1, 1, 3}));
    const uint32_t mixedStrip = mixedFormats.Data(strip8);
    mixedFormats.Ifd(Image(1, 1, 8, 2, mixedStrip, {{277, Short, 1, 3}, {339, Short, 3, mixedWords}}));
    // frames counts the frames with a raster, and rows gives the Rows of the first one. In the
    // last case, 6 bytes fill row 0 of a width-4 image and half of row 1, so 2 rows are kept. At
    // width 70000 not even one row is covered.
    const struct {
        const char* name;
        Bytes file;
        size_t frames; // frames with a raster
        uint32_t rows; // of the first raster
    } cases[] = {
        {"empty", {}, 0, 0},
        {"byte-order mark only", {'I', 'I'}, 0, 0},
        {"unknown mark", {'I', 'M', 42, 0, 8, 0, 0, 0}, 0, 0},
        {"version 43", {'I', 'I', 43, 0, 8, 0, 0, 0}, 0, 0},
        {"first directory past the end", {'I', 'I', 42, 0, 0xFF, 0, 0, 0}, 0, 0},
        {"directory pointing to itself", selfLoop.File(), 1, 1},
        {"two directories pointing to each other", pair.File(), 2, 1},
        {"65535 entries in a short file", manyEntriesFile, 0, 0},
        {"grey and alpha of 4 bits", OneStrip(false, 1, 1, 4, 1, {1, 2}, {{277, Short, 1, 2}}), 0, 0},
        {"palette with alpha", OneStrip(false, 1, 1, 8, 3, {1, 2}, {{277, Short, 1, 2}}), 0, 0},
        {"five samples per pixel", OneStrip(false, 1, 1, 8, 2, strip8, {{277, Short, 1, 5}}), 0, 0},
        {"BitsPerSample block past the end",
            OneStrip(false, 1, 1, 8, 2, strip8, {{258, Short, 3, 0xF000}, {277, Short, 1, 3}}), 0, 0},
        {"bits per pixel above 128", OneStrip(false, 1, 1, 200, 1, strip8), 0, 0},
        {"unequal samples 5-6-5", unequal.File(), 0, 0},
        {"16 bits with a colour map too short for it",
            OneStrip(false, 1, 1, 16, 3, strip8, {{320, Short, 3, 8}}), 0, 0},
        {"colour map shorter than the depth asks", OneStrip(false, 2, 1, 2, 3, strip8, {{320, Short, 6, 8}}),
            0, 0},
        {"colour map past the end", OneStrip(false, 2, 1, 8, 3, strip8, {{320, Short, 768, 8}}), 0, 0},
        {"strip past the end", OneStrip(false, 1, 1, 8, 1, strip8, {{273, Long, 1, 0xF000}}), 0, 0},
        {"width and height of 2^32 - 1",
            OneStrip(false, 1, 1, 64, 1, strip8, {{256, Long, 1, 0xFFFFFFFF}, {257, Long, 1, 0xFFFFFFFF}}), 0,
            0},
        {"zero height", OneStrip(false, 1, 0, 8, 1, strip8), 0, 0},
        {"zero rows per strip", OneStrip(false, 1, 1, 8, 1, strip8, {{278, Short, 1, 0}}), 0, 0},
        {"two strips asked, one given", OneStrip(false, 1, 2, 8, 1, strip8, {{278, Short, 1, 1}}), 0, 0},
        {"strip offset table past the end",
            OneStrip(false, 1, 2, 8, 1, strip8, {{273, Long, 2, 0xF000}, {278, Short, 1, 1}}), 0, 0},
        {"100000 strip offsets in a small file",
            OneStrip(false, 1, 1, 8, 1, strip8,
                {{257, Long, 1, 100000}, {273, Long, 100000, 8}, {278, Short, 1, 1}}),
            0, 0},
        {"LZW strips", OneStrip(false, 1, 1, 8, 1, strip8, {{259, Short, 1, 5}}), 0, 0},
        {"planar samples", OneStrip(false, 1, 1, 8, 2, strip8, {{277, Short, 1, 3}, {284, Short, 1, 2}}), 0,
            0},
        {"float samples", OneStrip(false, 1, 1, 32, 1, strip8, {{339, Short, 1, 3}}), 0, 0},
        {"signed samples", OneStrip(false, 1, 1, 16, 1, strip8, {{339, Short, 1, 2}}), 0, 0},
        {"SampleFormat unsigned, unsigned, float", mixedFormats.File(), 0, 0},
        {"SampleFormat of two values for three samples",
            OneStrip(false, 1, 1, 8, 2, strip8, {{277, Short, 1, 3}, {339, Short, 2, 0x00010001}}), 0, 0},
        {"FillOrder 3", OneStrip(false, 1, 1, 8, 1, strip8, {{266, Short, 1, 3}}), 0, 0},
        {"separated (CMYK) samples", OneStrip(false, 1, 1, 8, 5, strip8, {{277, Short, 1, 4}}), 0, 0},
        {"width of 70000 as LONG, 6 bytes of a row: more than its strip pays for",
            StripLast(1, 4, strip8, {{256, Long, 1, 70000}}), 0, 0},
        {"rows cut short keep the rows begun", StripLast(4, 3, strip8), 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".TIF"), c.file);
        EXPECT_EQ(FramesWithRasters(frame), c.frames);
        // rows is checked only where a raster is expected.
        if (c.frames > 0) {
            ASSERT_NE(frame.Raster, nullptr);
            EXPECT_EQ(frame.Raster->Rows, c.rows);
        }
    }
}

TEST(TiffReader, DirectoriesRepeatingOnePageStopAtTheLoadBudget)
{
    TiffBuilder tiff(false);
    const uint32_t strip = tiff.Data({9});
    // All pages share one 1-byte strip; the reader must stop at exactly the frame limit, 500 pages
    // short of the file.
    constexpr uint32_t Pages = DefaultLoadLimits.frames + 500;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < Pages; ++i) {
        const uint32_t ifd = tiff.Ifd(Image(1, 1, 8, 1, strip));
        // The first IFD needs no patch, because Ifd made it the header's first; each later one is
        // chained from the one before.
        if (previous != 0)
            tiff.SetNext(previous, ifd);
        previous = ifd;
    }
    const ImageFrame frame = ReadFromMemory(Format(".TIF"), tiff.File());
    EXPECT_EQ(FramesWithRasters(frame), DefaultLoadLimits.frames);
}

// Pages of 1 x 1000000 grey whose one strip, shared by every page, starts near the file's start:
// a page takes rows for the bytes its strip has, each use of the strip is paid again, and rows
// no strip reaches are not taken.
TEST(TiffReader, PagesTakeMemoryForTheirOwnStripsOnly)
{
    // Each page claims a million rows from one strip at offset 8, and StripByteCounts says how
    // many bytes that strip has. With 1 byte, each page keeps one row. With 100000 the count
    // exceeds the file's 54010 bytes (8 + 2 + 600 * 90).
    constexpr uint32_t Pages = 600;
    const auto sharedStrip = [](uint32_t stripBytes) {
        TiffBuilder tiff(false);
        const uint32_t strip = tiff.Data({7});
        uint32_t previous = 0;
        for (uint32_t i = 0; i < Pages; ++i) {
            const uint32_t ifd = tiff.Ifd(Image(1, 1000000, 8, 1, strip, {{279, Long, 1, stripBytes}}));
            if (previous != 0)
                tiff.SetNext(previous, ifd);
            previous = ifd;
        }
        return tiff.File();
    };
    const struct {
        const char* name;
        Bytes file;
        uint32_t rows; // of each page
    } cases[] = {
        {"strips of one byte", sharedStrip(1), 1},
        {"strips said to run to the end of the file", sharedStrip(100000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed before each load, so the value compared afterwards comes from this load alone.
        LastLoadHighestCharge() = 0;
        const ImageFrame frame = ReadFromMemory(Format(".TIF"), c.file);
        // The highest charge must stay within what MostChargeForInput allows for a TIFF file of
        // this size.
        EXPECT_LE(LastLoadHighestCharge(), MostChargeForInput(Format(".TIF"), c.file.size()));
        ASSERT_NE(frame.Raster, nullptr);
        // A case with rows 0 checks only the charge and that the first frame has a raster.
        if (c.rows == 0)
            continue;
        EXPECT_EQ(FramesWithRasters(frame), Pages);
        for (const ImageFrame* f = &frame; f; f = f->Next.get())
            EXPECT_EQ(f->Raster ? f->Raster->Rows : 0, c.rows);
    }
}

// Seed files of the other families, as the fallback pass hands them to this reader.
TEST(TiffReader, RefusesFilesOfOtherFormats)
{
    // The corpus is reached from the test-data directory. An absent directory makes
    // recursive_directory_iterator throw.
    const std::filesystem::path corpus
        = std::filesystem::path(PELORIN_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus";
    size_t files = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(corpus)) {
        // Files directly inside a directory named tiff are skipped; every other regular file must
        // be refused.
        if (!item.is_regular_file() || item.path().parent_path().filename() == "tiff")
            continue;
        SCOPED_TRACE(item.path().string());
        const Bytes input = ReadFileBytes(item.path().string());
        // Everything up to and including the first newline is dropped. A file without a newline is
        // used whole.
        const auto body = std::find(input.begin(), input.end(), '\n');
        const Bytes file(body == input.end() ? input.begin() : body + 1, input.end());
        EXPECT_TRUE(ReadFromMemory(Format(".TIF"), file).IsEmpty());
        ++files;
    }
    // More than ten files must have been tried, so an empty or wrongly placed corpus fails instead
    // of passing.
    EXPECT_GT(files, 10U);
}

// Wraps a raster and an optional palette in a new one-frame ImageFrame for the save calls.
ImageFrame FrameOf(Raster2DAbstract* raster, APalette* palette = nullptr)
{
    ImageFrame frame;
    frame.AttachRaster(raster);
    frame.AttachPalette(palette);
    return frame;
}

// Little-endian reads through at(), so reading past the file throws std::out_of_range instead of
// reading beyond it.
uint32_t Le16(const Bytes& file, size_t at)
{
    return file.at(at) | file.at(at + 1) << 8;
}

uint32_t Le32(const Bytes& file, size_t at)
{
    return Le16(file, at) | Le16(file, at + 2) << 16;
}

// Tag, type, count and value of each entry of the IFD at `offset`, and the next IFD's offset.
struct WrittenIfd {
    // Each entry is {tag, type, count, value}. The value is the raw 32-bit field, so an inline
    // SHORT reads as its number because the file is little-endian.
    std::vector<std::vector<uint32_t>> entries;
    uint32_t next = 0;
};

// Reads the count at offset, then 12 bytes per entry starting at offset + 2, then the next pointer
// after the last entry. It handles only little-endian files, which is what the writer produces.
WrittenIfd ParseIfd(const Bytes& file, uint32_t offset)
{
    WrittenIfd ifd;
    const uint32_t count = Le16(file, offset);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = offset + 2 + 12 * size_t {i};
        ifd.entries.push_back({Le16(file, at), Le16(file, at + 2), Le32(file, at + 4), Le32(file, at + 8)});
    }
    ifd.next = Le32(file, offset + 2 + 12 * size_t {count});
    return ifd;
}

TEST(TiffWriter, WritesOneStripPerFrameWithItsEntries)
{
    TempDir dir;
    const std::string path = dir.File("grey.tif");
    Raster2DAbstract* grey = MakeRaster2D(Grey8Code, 3, 2);
    for (uint32_t i = 0; i < 6; ++i)
        grey->SetPixel(i / 3, i % 3, 10 + i);
    ASSERT_EQ(SaveWith(Format(".TIF"), path.c_str(), FrameOf(grey)), SaveOk);
    const Bytes file = ReadFileBytes(path);
    ASSERT_GE(file.size(), 8U);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes {'I', 'I', 42, 0, 8, 0, 0, 0}));
    const WrittenIfd ifd = ParseIfd(file, 8);
    // The writer puts its nine-entry IFD at 8 and the strip right after it: 8 + 2 + 108 + 4 = 122.
    const uint32_t strip = 8 + 2 + 12 * 9 + 4;
    // RowsPerStrip 2 and StripByteCounts 6 put both rows in one strip.
    EXPECT_EQ(ifd.entries,
        (std::vector<std::vector<uint32_t>> {{256, 3, 1, 3}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1},
            {262, 3, 1, 1}, {273, 4, 1, strip}, {277, 3, 1, 1}, {278, 4, 1, 2}, {279, 4, 1, 6}}));
    EXPECT_EQ(ifd.next, 0U);
    EXPECT_EQ(Bytes(file.begin() + strip, file.begin() + strip + 6), (Bytes {10, 11, 12, 13, 14, 15}));
}

TEST(TiffWriter, PaletteFramesCarryAColourMap)
{
    TempDir dir;
    const std::string path = dir.File("palette.tif");
    Raster2DAbstract* indexes = MakeRaster2D(Grey8Code, 3, 1);
    indexes->SetPixel(0, 1, 1);
    indexes->SetPixel(0, 2, 255);
    APalette* palette = BuildPalette(256, 8);
    for (uint32_t c = 0; c < 3; ++c) {
        // Component 3i + c sets channel c of entry i, so entry 1 gets 10 to 12 and entry 255 gets
        // 200 to 202.
        palette->SetComponent(3 + c, 10 + c);
        palette->SetComponent(3 * 255 + c, 200 + c);
    }
    ASSERT_EQ(SaveWith(Format(".TIF"), path.c_str(), FrameOf(indexes, palette)), SaveOk);
    const Bytes file = ReadFileBytes(path);
    const WrittenIfd ifd = ParseIfd(file, 8);
    ASSERT_EQ(ifd.entries.size(), 10U);
    EXPECT_EQ(ifd.entries[4], (std::vector<uint32_t> {262, 3, 1, 3}));
    const std::vector<uint32_t>& map = ifd.entries[9];
    ASSERT_EQ(map[0], 320U);
    EXPECT_EQ(map[2], 768U);
    // The written map holds 256 reds, then 256 greens, then 256 blues. Each 8-bit value is scaled
    // by 257, so 255 becomes 0xFFFF. The green of entry 255 lies 2 * (256 + 255) bytes into the
    // map.
    EXPECT_EQ(Le16(file, map[3] + 2 * 1), 10U * 257) << "red of entry 1";
    EXPECT_EQ(Le16(file, map[3] + 2 * (256 + 255)), 201U * 257) << "green of entry 255";

    const ImageFrame loaded = LoadWith(Format(".TIF"), path.c_str());
    ASSERT_NE(loaded.Palette, nullptr);
    EXPECT_EQ(loaded.Palette->GetBitsPerPixel(), 48);
    // Loading returns the 16-bit values: the blue of entry 255 is 202 * 257.
    EXPECT_EQ(loaded.Palette->GetComponent(3 * 255 + 2), 202U * 257);
    EXPECT_EQ(FrameSamples(loaded), (std::vector<uint32_t> {0, 1, 255}));
}

TEST(TiffWriter, ChainsAreWrittenAsDirectories)
{
    TempDir dir;
    const std::string path = dir.File("chain.tif");
    Raster2DAbstractRGB* first = MakeRaster2DRGB(Rgb8Code, 3, 3);
    Raster2DAbstractRGBA* second = MakeRaster2DRGBA(Rgb16Code, 1, 1);
    // The 3 x 3 RGB frame's components take 0 to 26 and the 16-bit RGBA pixel takes 0x1111 to
    // 0x4444, so every sample is distinct in the round trip.
    for (uint32_t i = 0; i < 27; ++i)
        first->SetPixelComponent(i % 9, i / 9, i);
    for (uint32_t i = 0; i < 4; ++i)
        second->SetPixelComponent(i, 0, 0x1111 * (i + 1));
    ImageFrame frame = FrameOf(first);
    frame.Next = std::make_unique<ImageFrame>(FrameOf(second));
    ASSERT_EQ(SaveWith(Format(".TIF"), path.c_str(), frame), SaveOk);
    const Bytes file = ReadFileBytes(path);
    const WrittenIfd one = ParseIfd(file, 8);
    ASSERT_NE(one.next, 0U);
    EXPECT_EQ(one.next % 2, 0U) << "directories start on a word boundary";
    const WrittenIfd two = ParseIfd(file, one.next);
    EXPECT_EQ(two.next, 0U);
    // Entries 5 and 8 are taken as StripOffsets and StripByteCounts, in the order the grey test
    // showed, so their sum is where the first frame's rows end.
    const uint32_t firstRowsEnd = one.entries[5][3] + one.entries[8][3];
    // Entry 2 is BitsPerSample, whose four values need a block.
    EXPECT_GT(two.entries[2][3], firstRowsEnd) << "the second BitsPerSample block lies past the first rows";
    ASSERT_EQ(two.entries.size(), 10U);
    // ExtraSamples 2 marks the fourth sample as alpha that is not premultiplied.
    EXPECT_EQ(two.entries[9], (std::vector<uint32_t> {338, 3, 1, 2})) << "alpha as an extra sample";

    const ImageFrame loaded = LoadWith(Format(".TIF"), path.c_str());
    EXPECT_EQ(FrameSamples(loaded), FrameSamples(frame));
    ASSERT_NE(loaded.Next, nullptr);
    EXPECT_EQ(FrameSamples(*loaded.Next), FrameSamples(*frame.Next));
}

TEST(TiffWriter, ReportsWhatItCannotWrite)
{
    TempDir dir;
    const std::string floats = dir.File("float.tif");
    // A float raster has no TIFF form here, so the save returns SaveNothingToWrite and must not
    // create the file.
    EXPECT_EQ(SaveWith(Format(".TIF"), floats.c_str(), FrameOf(MakeRaster2D(GreyFloatCode, 2, 2))),
        SaveNothingToWrite);
    EXPECT_FALSE(std::filesystem::exists(floats)) << "refused before the file is made";
    ImageFrame floatSecond = FrameOf(MakeRaster2D(Grey8Code, 2, 2));
    // A float second frame refuses the whole chain, again before the file exists, even though the
    // first frame alone could be written.
    floatSecond.Next = std::make_unique<ImageFrame>(FrameOf(MakeRaster2DRGB(RgbFloatCode, 2, 2)));
    EXPECT_EQ(SaveWith(Format(".TIF"), floats.c_str(), floatSecond), SaveNothingToWrite);
    EXPECT_FALSE(std::filesystem::exists(floats));
    // An empty frame also has nothing to write.
    EXPECT_EQ(SaveWith(Format(".TIF"), floats.c_str(), ImageFrame()), SaveNothingToWrite);
    // Every write to /dev/full fails for lack of space, so the save must report a negative status.
    EXPECT_LT(SaveWith(Format(".TIF"), "/dev/full", FrameOf(MakeRaster2D(Grey8Code, 2, 2))), 0);
}

} // namespace
