/*
 * Tests reading and writing of Palm image databases, using byte images built by PdbFile.
 * PdbLayout's defaults describe an 8 x 1 raw 1-bit picture. Tests change fields with designated
 * initialisers, and PdbFile turns them into a database header, a record list, an optional two-byte
 * gap, a 58-byte image header, pixel data and an optional comment record. Read tests use
 * ReadFromMemory, and write tests save with SaveWith, reload and sometimes inspect the raw bytes.
 * CommentOf returns the comment property including any trailing zero byte, so round trips compare
 * exactly.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

// These are the sizes of the database header, of each record-list entry and of the image record's
// header.
constexpr size_t DatabaseHeaderBytes = 78;
constexpr size_t EntryBytes = 8;
constexpr size_t ImageHeaderBytes = 58;

// Writes big-endian, as every multi-byte field here is stored. PutDword writes the high word
// first.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

void PutDword(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    PutWord(bytes, at, value >> 16);
    PutWord(bytes, at + 2, value);
}

// type 255 falls into the 1-bit case. data is copied unchanged after the image header, whether it
// is raw or packed.
struct PdbLayout {
    uint16_t width = 8;
    uint16_t height = 1;
    uint8_t version = 0; // 0 raw, 1 packed
    uint8_t type = 255; // 0 2 bits, 2 4 bits, else 1 bit
    std::vector<uint8_t> data = {};
    std::string comment = {}; // a second record when not empty
    bool gap = true; // two bytes between the record list and the first record, as Palm tools write
    const char* type4 = "vIMG";
    const char* creator = "View";
};

// A database laid out as Palm tools lay it out: header, record list, gap, image record, comment.
std::vector<uint8_t> PdbFile(const PdbLayout& p)
{
    // One record with the gap puts the image at 78 + 8 + 2 = 88, and a comment record moves it to
    // 96. The comment starts right after the image data.
    const size_t records = p.comment.empty() ? 1 : 2;
    const size_t imageOffset = DatabaseHeaderBytes + EntryBytes * records + (p.gap ? 2 : 0);
    std::vector<uint8_t> file(imageOffset + ImageHeaderBytes, 0);
    // The name, the type at 60 and the creator at 64 are what the reader checks; other type or
    // creator values give no image.
    std::memcpy(file.data(), "picture", 7);
    std::memcpy(&file[60], p.type4, 4);
    std::memcpy(&file[64], p.creator, 4);
    PutWord(file, 76, static_cast<uint32_t>(records));
    const size_t commentOffset = imageOffset + ImageHeaderBytes + p.data.size();
    for (size_t r = 0; r < records; ++r) {
        const size_t at = DatabaseHeaderBytes + EntryBytes * r;
        PutDword(file, at, static_cast<uint32_t>(r == 0 ? imageOffset : commentOffset));
        // The four bytes after each offset are fixed values. Changing the third from 0x80 to 0x81
        // makes the reader refuse the file, as badEntry shows.
        file[at + 4] = 0x40;
        file[at + 5] = 0x6F;
        file[at + 6] = 0x80;
        file[at + 7] = static_cast<uint8_t>(r);
    }
    // Version sits at +32 and type at +33; width and height are 16-bit values at +54 and +56 of
    // the image header.
    file[imageOffset + 32] = p.version;
    file[imageOffset + 33] = p.type;
    PutWord(file, imageOffset + 54, p.width);
    PutWord(file, imageOffset + 56, p.height);
    file.insert(file.end(), p.data.begin(), p.data.end());
    file.insert(file.end(), p.comment.begin(), p.comment.end());
    return file;
}

std::string CommentOf(const ImageFrame& frame)
{
    // Search starts from cursor 0, so the first comment property is returned. Its stored size is
    // kept, trailing zero included.
    uint32_t cursor = 0;
    const PropertyItem* item = frame.Properties.Find(cursor, CommentProperty);
    return item ? std::string(reinterpret_cast<const char*>(item->Data), item->Size) : std::string();
}

TEST(Pdb, RawAndPackedImagesOfEveryDepthReadInverted)
{
    const struct {
        const char* name;
        PdbLayout layout;
        int bits;
        uint32_t pixel1; // row 0, pixel 1
        uint32_t lastPixel; // last row, last pixel
    } cases[] = {
        {"raw 1 bit", {.width = 8, .height = 2, .data = {0x40, 0xFE}}, 1, 0, 1},
        {"raw 2 bits", {.width = 4, .height = 1, .type = 0, .data = {0x1B}}, 2, 2, 0},
        {"raw 4 bits", {.width = 2, .height = 1, .type = 2, .data = {0x3C}}, 4, 3, 3},
        {"packed runs and literals",
            {.width = 16, .height = 2, .version = 1, .data = {0x82, 0x00, 0x01, 0xBF, 0xFF}}, 1, 1, 0},
        {"no gap before the record", {.width = 8, .height = 1, .data = {0x40}, .gap = false}, 1, 0, 1},
    };
    // Stored bits read inverted. Raw 0x40 has pixel 1 set, read as 0, and 0xFE's last bit 0 reads
    // as 1. 2-bit 0x1B holds 0, 1, 2, 3 and reads as 3, 2, 1, 0. In the packed case, 0x82 is a run
    // of (0x82 & 0x7F) + 1 = 3 zero bytes and 0x01 a literal of two bytes. The first four decoded
    // bytes fill the two 16-pixel rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".PDB"), PdbFile(c.layout));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bits);
        EXPECT_EQ(frame.Raster->Size, c.layout.width);
        EXPECT_EQ(frame.Raster->Rows, c.layout.height);
        EXPECT_EQ(frame.Raster->GetPixel(0, 1), c.pixel1);
        EXPECT_EQ(frame.Raster->GetPixel(c.layout.height - 1u, c.layout.width - 1u), c.lastPixel);
    }
}

TEST(Pdb, CommentRecordBecomesTheCommentProperty)
{
    for (const bool gap : {true, false}) {
        // The record ends in a zero byte, and CommentOf must return it too, with and without the
        // gap.
        const std::string comment("a note\0", 7);
        const ImageFrame frame = ReadFromMemory(
            Format(".PDB"), PdbFile({.width = 8, .data = {0x00}, .comment = comment, .gap = gap}));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(CommentOf(frame), comment) << gap;
    }
}

TEST(Pdb, OtherDatabasesAndBadDataGiveNoImage)
{
    std::vector<uint8_t> badEntry = PdbFile({.data = {0x00}});
    // This changes the third fixed byte of the first record entry.
    badEntry[DatabaseHeaderBytes + 6] = 0x81;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"other type", PdbFile({.data = {0x00}, .type4 = "TEXt"})},
        {"other creator", PdbFile({.data = {0x00}, .creator = "REAd"})},
        {"record attributes not an image's", badEntry},
        {"unknown version", PdbFile({.version = 2, .data = {0x00}})},
        {"header alone", PdbFile({.width = 160, .height = 160})},
        {"packed header alone, the largest size", PdbFile({.width = 65535, .height = 65535, .version = 1})},
        {"cut inside the database header", std::vector<uint8_t>(40, 0)},
    };
    // A 160 x 160 raw header has no pixel data. The packed 65535 x 65535 header has no packets, so
    // not even one row can be made.
    for (const auto& c : cases)
        EXPECT_TRUE(ReadFromMemory(Format(".PDB"), c.file).IsEmpty()) << c.name;
}

TEST(Pdb, ShortPackedDataMakesOnlyTheRowsItCanFill)
{
    // 65535 x 65535 declared; two run packets can fill at most 256 bytes: 1 row of 8192 bytes.
    const ImageFrame frame = ReadFromMemory(Format(".PDB"),
        PdbFile({.width = 65535, .height = 65535, .version = 1, .data = {0xFF, 0x00, 0xFF, 0x00}}));
    ASSERT_NE(frame.Raster, nullptr);
    // The row is partial. Bytes 0..255 come from the two runs and read as 1, so pixel 2040 is 1;
    // byte 256 onward stays 0, so pixel 2048 is 0.
    EXPECT_EQ(frame.Raster->Rows, 1u);
    EXPECT_EQ(frame.Raster->GetPixel(0, 255 * 8), 1u);
    EXPECT_EQ(frame.Raster->GetPixel(0, 256 * 8), 0u);
}

TEST(Pdb, RowsComeFromTheImageRecordAloneNotTheCommentAfterIt)
{
    // One run packet of 128 bytes fills the first row of 8192 bytes by its share; the 100000
    // bytes of the comment record fill none.
    const ImageFrame frame = ReadFromMemory(Format(".PDB"),
        PdbFile({.width = 65535,
            .height = 65535,
            .version = 1,
            .data = {0xFF, 0x00},
            .comment = std::string(100000, '\x80')}));
    ASSERT_NE(frame.Raster, nullptr);
    // The 0x80 bytes would decode as packets of their own, yet no second row appears.
    EXPECT_EQ(frame.Raster->Rows, 1u);
}

TEST(Pdb, WriterPadsRowsWithTheLastRealByteAndPacksRuns)
{
    TempDir dir;
    const std::string path = dir.File("out.pdb");
    ImageFrame narrow;
    // Row 1 has pixels 0, 3, ..., 18 set. The loaded width of 32 shows the 20-pixel row padded to
    // four bytes.
    narrow.AttachRaster(MakeRaster2D(Grey1Code, 20, 2));
    for (uint32_t x = 0; x < 20; x += 3)
        narrow.Raster->SetPixel(1, x, 1);
    ASSERT_EQ(SaveWith(Format(".PDB"), path.c_str(), narrow), 0);
    const ImageFrame loaded = LoadWith(Format(".PDB"), path.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    EXPECT_EQ(loaded.Raster->Size, 32u);
    EXPECT_TRUE(CommentOf(loaded).empty());
    for (uint32_t x = 0; x < 20; ++x)
        EXPECT_EQ(loaded.Raster->GetPixel(1, x), x % 3 == 0 ? 1u : 0u) << x;
    for (uint32_t x = 24; x < 32; ++x) // a copy of the third byte, pixels 16..23
        EXPECT_EQ(loaded.Raster->GetPixel(1, x), loaded.Raster->GetPixel(1, x - 8)) << x;

    ImageFrame flat;
    flat.AttachRaster(MakeRaster2D(Grey1Code, 2400, 1)); // 300 equal bytes
    ASSERT_EQ(SaveWith(Format(".PDB"), path.c_str(), flat), 0);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const std::vector<uint8_t> packets(
        bytes.begin() + DatabaseHeaderBytes + EntryBytes + ImageHeaderBytes, bytes.end());
    // Zero pixels are written inverted, as 0xFF bytes. The 300 bytes pack as runs of 128, 128 and
    // 44, each count byte being 0x80 | (n - 1): 255, 255, 171. The packets start right after the
    // image header, so the writer leaves no gap.
    EXPECT_EQ(packets, (std::vector<uint8_t> {255, 0xFF, 255, 0xFF, 171, 0xFF}));
}

TEST(Pdb, CommentAndFourBitsRoundTrip)
{
    TempDir dir;
    const std::string path = dir.File("note.pdb");
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(Grey4Code, 16, 3));
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            frame.Raster->SetPixel(y, x, (x * 5 + y) % 16);
    // The trailing zero byte is included so the stored record and the loaded comment compare byte
    // for byte.
    const std::string comment("kept\0", 5);
    auto* item = new PropertyItem(CommentProperty, 0);
    ASSERT_TRUE(item->AddData(comment.data(), static_cast<uint32_t>(comment.size())));
    frame.AddProperty(item);
    ASSERT_EQ(SaveWith(Format(".PDB"), path.c_str(), frame), 0);
    const ImageFrame loaded = LoadWith(Format(".PDB"), path.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), 4);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(loaded.Raster->GetPixel(y, x), (x * 5 + y) % 16);
    EXPECT_EQ(CommentOf(loaded), comment);
}

TEST(Pdb, DepthsItCannotStoreAreRefusedBeforeTheFileIsMade)
{
    TempDir dir;
    const std::string path = dir.File("refused.pdb");
    ImageFrame grey8;
    grey8.AttachRaster(MakeRaster2D(Grey8Code, 4, 4));
    ImageFrame colour;
    colour.AttachRaster(MakeRaster2DRGB(Rgb8Code, 4, 4));
    ImageFrame wide;
    wide.AttachRaster(MakeRaster2D(Grey1Code, 65530, 1));
    for (const ImageFrame* frame : {&grey8, &colour, &wide}) {
        // The writer returns -6 for 8-bit grey, for colour, and for a 65530-pixel 1-bit row, which
        // padding like the first writer test's would widen past a 16-bit width. No file may be
        // left behind.
        EXPECT_EQ(SaveWith(Format(".PDB"), path.c_str(), *frame), -6);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

} // namespace
