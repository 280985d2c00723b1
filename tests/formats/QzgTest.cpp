/*
 * Tests the QZG writer and reader on whole files. Helper-built frames are saved to a temporary
 * directory, read back from memory, and compared row by row, palette entry by palette entry and
 * property by property. Some cases compare the saved bytes with hand-built or stored files. Others
 * build files byte by byte, or with BitWriter through CodedImageFile, to drive the reader through
 * cut, damaged and oversized input and check what it keeps. FirstPlaneHead decodes the opening
 * fields of the first coded plane, so tests can see which coding the writer chose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "raster/PixelCode.h"
#include "support/TempFile.h"
#include "formats/QzgBitStream.h"
#include "formats/ImageFormatList.h"
#include "formats/internal/Qzg.h"
#include "raster/ImageFrame.h"
#include "raster/Palette.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"

#include "PrintedBy.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The six bytes of FileHeader, so the first chunk's type byte sits here and its four length bytes
// at 7 to 10.
constexpr size_t FirstChunkOffset = 6;
// 6 header bytes plus a 5-byte chunk header plus width (2), height (2), bit count (1) and a zero
// byte gives 17. This only holds when the first chunk is an image.
constexpr size_t CompressionOffset = 17; // header, chunk header, then the fifth image header field
// The seven-byte image header ends here (11 + 7 = 18), so coded plane data starts at this offset.
constexpr size_t FirstPlaneOffset = 18;

// ---- Frames ----

struct DepthKind {
    // Shown in SCOPED_TRACE output and turned into the golden file name by GoldenPath.
    const char* name;
    // Returns a new raster of the given width and height for this depth. The palette kinds reuse
    // grey rasters.
    std::function<Raster2DAbstract*(uint32_t, uint32_t)> make;
    // Total bits per pixel, e.g. 24 for three 8-bit channels. Only the flat-picture test reads it,
    // to size rows.
    int bits;
    // Zero means no palette. Otherwise MakeFrame attaches a palette with this many entries.
    uint32_t paletteEntries;
};

// Tests pick entries by index: 0 is 1-bit grey, 2 is 4-bit grey, 3 is 8-bit grey, 8 and 9 are the
// palette kinds, and 10 is 8-bit RGB.
const DepthKind DepthKinds[] = {
    {"1-bit grey", [](uint32_t w, uint32_t h) { return MakeRaster2D(Grey1Code, w, h); }, 1, 0},
    {"2-bit grey", [](uint32_t w, uint32_t h) { return MakeRaster2D(Grey2Code, w, h); }, 2, 0},
    {"4-bit grey", [](uint32_t w, uint32_t h) { return MakeRaster2D(Grey4Code, w, h); }, 4, 0},
    {"8-bit grey", [](uint32_t w, uint32_t h) { return MakeRaster2D(Grey8Code, w, h); }, 8, 0},
    {"16-bit grey", [](uint32_t w, uint32_t h) { return MakeRaster2D(Grey16Code, w, h); }, 16, 0},
    {"24-bit grey", [](uint32_t w, uint32_t h) { return MakeRaster2D(Grey24Code, w, h); }, 24, 0},
    {"32-bit grey", [](uint32_t w, uint32_t h) { return MakeRaster2D(Grey32Code, w, h); }, 32, 0},
    {"64-bit grey", [](uint32_t w, uint32_t h) { return MakeRaster2D(Grey64Code, w, h); }, 64, 0},
    {"8-bit with palette", [](uint32_t w, uint32_t h) { return MakeRaster2D(Grey8Code, w, h); }, 8, 256},
    {"4-bit with palette", [](uint32_t w, uint32_t h) { return MakeRaster2D(Grey4Code, w, h); }, 4, 16},
    {"8-bit RGB", [](uint32_t w, uint32_t h) { return MakeRaster2DRGB(Rgb8Code, w, h); }, 24, 0},
    {"8-bit RGBA", [](uint32_t w, uint32_t h) { return MakeRaster2DRGBA(Rgb8Code, w, h); }, 32, 0},
    {"5-6-5", [](uint32_t w, uint32_t h) { return MakeRaster2DRGB(Rgb565Code, w, h); }, 16, 0},
};

// Noise gives random bytes, Gradient a slow ramp, Sparse mostly zero bytes, and NoisyGradient a
// ramp with small random steps.
enum class Content { Noise, Gradient, Sparse, NoisyGradient };

// Bytes per row, rounded up: 9 one-bit pixels take 2 bytes, 9 four-bit pixels take 5.
size_t RowBytesOf(const Raster2DAbstract& raster)
{
    return (size_t {raster.Size} * static_cast<size_t>(raster.GetBitsPerPixel()) + 7) / 8;
}

// Fills the rows byte by byte, clearing the bits past the last pixel.
void Fill(Raster2DAbstract& raster, Content content, uint32_t seed)
{
    // A fixed seed makes each frame reproducible, which the golden comparison depends on.
    std::mt19937 random(seed);
    const size_t rowBytes = RowBytesOf(raster);
    // Bits used in the last byte. For 9 pixels at 1 bit this is 1, and the mask below becomes
    // 0x80.
    const unsigned tailBits = raster.Size * static_cast<unsigned>(raster.GetBitsPerPixel()) % 8;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        uint8_t* row = raster.GetRow(y);
        for (size_t i = 0; i < rowBytes; ++i) {
            switch (content) {
            case Content::Noise:
                row[i] = static_cast<uint8_t>(random());
                break;
            case Content::Gradient:
                row[i] = static_cast<uint8_t>((i + 2 * y) / 4);
                break;
            case Content::Sparse:
                // About one byte in 97 gets 0x10, leaving long zero stretches between set bits.
                row[i] = random() % 97 == 0 ? 0x10 : 0;
                break;
            case Content::NoisyGradient:
                row[i] = static_cast<uint8_t>((i + 2 * y) / 4 + random() % 3);
                break;
            }
        }
        // Without this step, padding bits the format does not store would differ after a round
        // trip and fail the memcmp in ExpectSameImage. The mask keeps the high bits, so pixels are
        // packed from the most significant bit.
        if (tailBits)
            row[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - tailBits));
    }
}

// Wraps raw bytes, which may contain NULs, in a PropertyItem and hands the item to the frame.
void AddProperty(ImageFrame& frame, const char* name, const std::string& data)
{
    auto* item = new PropertyItem(name, 0);
    EXPECT_TRUE(item->AddData(data.data(), static_cast<uint32_t>(data.size())));
    frame.AddProperty(item);
}

// Collects every property of one name in the order Find returns them. The loop ends only when Find
// returns null, so it depends on Find moving cursor past each match.
std::vector<std::string> PropertyTexts(const ImageFrame& frame, const char* name)
{
    std::vector<std::string> texts;
    uint32_t cursor = 0;
    while (const PropertyItem* item = frame.Properties.Find(cursor, name))
        texts.emplace_back(reinterpret_cast<const char*>(item->Data), item->Size);
    return texts;
}

// Builds one frame of the given kind and content. ASSERT failures return only from this helper, so
// callers continue with a partial frame.
void MakeFrame(
    ImageFrame& frame, const DepthKind& kind, uint32_t width, uint32_t height, Content content, uint32_t seed)
{
    Raster2DAbstract* raster = kind.make(width, height);
    ASSERT_TRUE(raster && raster->RowData);
    Fill(*raster, content, seed);
    frame.AttachRaster(raster);
    // The palette values are masked to 24 bits and offset by seed, so frames in one chain get
    // different palettes.
    if (kind.paletteEntries) {
        APalette* palette = BuildPalette(kind.paletteEntries, 8);
        ASSERT_NE(palette, nullptr);
        for (uint32_t i = 0; i < kind.paletteEntries; ++i)
            palette->SetValue(i, (i * 0x1F3A55U + seed) & 0xFFFFFF);
        frame.AttachPalette(palette);
    }
}

// Pixels, depth, channels and palette of two frames (one frame, not the chain).
void ExpectSameImage(const ImageFrame& loaded, const ImageFrame& original)
{
    // Only the first frame is compared. Callers walk the chains themselves.
    ASSERT_NE(loaded.Raster, nullptr);
    const Raster2DAbstract& a = *loaded.Raster;
    const Raster2DAbstract& b = *original.Raster;
    ASSERT_EQ(a.Size, b.Size);
    ASSERT_EQ(a.Rows, b.Rows);
    ASSERT_EQ(a.GetBitsPerPixel(), b.GetBitsPerPixel());
    EXPECT_EQ(a.GetChannels(), b.GetChannels());
    // Only RowBytesOf bytes are compared, so any padding past a row is ignored.
    for (uint32_t y = 0; y < a.Rows; ++y)
        ASSERT_EQ(std::memcmp(a.GetRow(y), b.GetRow(y), RowBytesOf(a)), 0) << "row " << y;
    // Both frames must have a palette or both lack one. Entries are then compared one by one.
    ASSERT_EQ(loaded.Palette != nullptr, original.Palette != nullptr);
    if (original.Palette) {
        ASSERT_EQ(loaded.Palette->Size, original.Palette->Size);
        for (uint32_t i = 0; i < original.Palette->Size; ++i)
            ASSERT_EQ(loaded.Palette->GetValue(i), original.Palette->GetValue(i)) << "entry " << i;
    }
}

// Counts frames that hold a raster, so an empty head with no followers counts as 0.
size_t ChainLength(const ImageFrame& head)
{
    size_t count = 0;
    for (const ImageFrame* frame = &head; frame; frame = frame->Next.get())
        count += frame->Raster != nullptr;
    return count;
}

// ---- Files ----

class QzgFiles : public testing::Test {
protected:
    // Saves through the QZG format entry and returns the file's bytes. When a failure code is
    // expected, it returns nothing instead of reading a file that may not exist.
    Bytes Save(const ImageFrame& frame, int expectedResult = 0)
    {
        const std::string path = dir_.File("saved.qzg");
        EXPECT_EQ(SaveWith(Format(".QZG"), path.c_str(), frame), expectedResult);
        return expectedResult == 0 ? ReadFileBytes(path) : Bytes {};
    }

    std::string Path(const char* name) const { return dir_.File(name); }

private:
    TempDir dir_;
};

// The head of the first plane of a file's first image (written with compression 19).
struct PlaneHead {
    // The plane's first bit: set when it is predicted, clear when stored raw.
    bool predicted = false;
    bool huffman = false;
    // The three bits after a set Huffman flag. Tests compare it only by size.
    unsigned sizeClass = 0;
};

// Reads only the first plane at FirstPlaneOffset, so the file must start with an image chunk using
// compression 19.
PlaneHead FirstPlaneHead(const Bytes& file)
{
    ByteSource source(std::span<const uint8_t>(file).subspan(FirstPlaneOffset));
    BitReader in(source);
    PlaneHead head;
    head.predicted = in.ReadBits(1) != 0;
    if (!head.predicted)
        return head;
    const auto mask = static_cast<uint16_t>(in.ReadBits(16));
    // Each bit cleared in the low eleven bits of the mask doubles the table. Mask 0x7FF gives 1
    // bit, and mask 0 gives 2048 bits.
    const unsigned tableBits = 1U << (11 - std::popcount(static_cast<unsigned>(mask & 0x7FF)));
    // Skips the table bits plus four more, at most 16 per read. For a 1-bit table that is one read
    // of 5 bits; for 2048 bits it is 129 reads.
    for (unsigned skipped = 0; skipped < tableBits + 4; skipped += 16)
        in.ReadBits(std::min(16U, tableBits + 4 - skipped));
    head.huffman = in.ReadBits(1) != 0;
    if (head.huffman)
        head.sizeClass = in.ReadBits(3);
    return head;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The six-byte file header. The reader tests show bytes 4 and 5 holding a little-endian version
// that must stay below 512.
const Bytes FileHeader = {0x51, 0x26, 0x5A, 0x67, 0x02, 0x00};

// A file of one image chunk whose coded data the caller writes.
Bytes CodedImageFile(
    uint16_t width, uint16_t height, uint8_t bits, const std::function<void(BitWriter&)>& write)
{
    // open_memstream collects everything BitWriter writes into a malloc'd buffer, freed below.
    char* data = nullptr;
    size_t size = 0;
    std::FILE* memory = open_memstream(&data, &size);
    {
        // The inner scope ends the writer before the stream is closed. data and size are read only
        // after fclose, when open_memstream has brought them up to date.
        BitWriter out(memory);
        write(out);
        EXPECT_TRUE(out.Finish());
    }
    std::fclose(memory);
    const Bytes stream(data, data + size);
    std::free(data);
    // The chunk length counts the seven image-header bytes that follow the chunk header, plus the
    // coded stream.
    const auto length = static_cast<uint32_t>(stream.size() + 7);
    // Chunk type 4 with a little-endian length, then width and height as little-endian 16-bit
    // values, the bit count, a zero byte and compression 19.
    return Concat({FileHeader, {4, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0},
        {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
            static_cast<uint8_t>(height >> 8), bits, 0, 19},
        stream});
}

// A predicted plane that predicts all zeros: mask 0x7FF, a one-bit table, no edge flags, gamma.
void WriteZeroPredictionHead(BitWriter& out)
{
    // Set predicted flag, mask 0x7FF (so FirstPlaneHead computes a one-bit table), a zero table
    // bit and four zero bits. The caller then writes the Huffman flag.
    out.WriteBits(1, 1);
    out.WriteBits(16, 0x7FF);
    out.WriteBits(1, 0);
    out.WriteBits(4, 0);
}

} // namespace

// Each case must be produced byte for byte by the writer and then read back to the same pixels,
// palette and comments.
TEST_F(QzgFiles, WriterAndReaderAgreeWithHandDerivedFiles)
{
    const struct {
        const char* name;
        std::function<void(ImageFrame&)> build;
        Bytes file;
    } cases[] = {
        {"9x9 zero 1-bit: one predicted plane, all-zero table, the single run 82",
            [](ImageFrame& frame) { frame.AttachRaster(MakeRaster2D(Grey1Code, 9, 9)); },
            ReadFileBytes(std::string(PELORIN_TEST_DATA_DIR) + "/formats/qzg/zero-9x9-1bit.qzg")},
        {"9x1 1-bit: a raw plane, the byte of the last pixel reversed and cut to one bit",
            [](ImageFrame& frame) {
                Raster2DAbstract* raster = MakeRaster2D(Grey1Code, 9, 1);
                for (uint32_t x : {0U, 2U, 3U, 8U})
                    raster->SetPixel(0, x, 1);
                frame.AttachRaster(raster);
            },
            Concat({FileHeader, {0x04, 0x09, 0, 0, 0}, {0x09, 0, 0x01, 0, 0x01, 0x00, 0x13}, {0x60, 0x03}})},
        {"2x2 8-bit raw rows, palette chunk and comment chunk",
            [](ImageFrame& frame) {
                Raster2DAbstract* raster = MakeRaster2D(Grey8Code, 2, 2);
                raster->SetPixel(0, 1, 1);
                raster->SetPixel(1, 0, 1);
                frame.AttachRaster(raster);
                APalette* palette = BuildPalette(2, 8);
                palette->SetValue(0, 0x0000FF);
                palette->SetValue(1, 0xFF0000);
                frame.AttachPalette(palette);
                AddProperty(frame, CommentProperty, "hi");
            },
            Concat({FileHeader, {0x04, 0x0B, 0, 0, 0}, {0x02, 0, 0x02, 0, 0x08, 0x14, 0x00},
                {0x00, 0x01, 0x01, 0x00}, {0x14, 0x0E, 0, 0, 0},
                {0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}, {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF},
                {0x01, 0x02, 0, 0, 0, 'h', 'i'}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        c.build(frame);
        // Checks the writer first, then reads the expected bytes, not the saved ones, so the
        // reader is tested even when the writer differs.
        EXPECT_EQ(Save(frame), c.file);
        const ImageFrame loaded = ReadFromMemory(Format(".QZG"), c.file);
        ExpectSameImage(loaded, frame);
        EXPECT_EQ(PropertyTexts(loaded, CommentProperty), PropertyTexts(frame, CommentProperty));
    }
}

// 13 depths times 8 sizes times 3 contents gives 312 round trips. Widths such as 7, 9, 17 and 33
// leave partial bytes at the ends of rows.
TEST_F(QzgFiles, EveryDepthRoundTripsAtEverySize)
{
    const struct {
        uint32_t width;
        uint32_t height;
    } sizes[] = {{1, 1}, {7, 7}, {8, 7}, {9, 3}, {17, 5}, {33, 20}, {1, 30}, {96, 64}};
    // Incremented before each use, so every round trip gets its own random data and palette.
    uint32_t seed = 1;
    for (const DepthKind& kind : DepthKinds) {
        for (const auto& size : sizes) {
            for (Content content : {Content::Noise, Content::Gradient, Content::Sparse}) {
                SCOPED_TRACE(testing::Message() << kind.name << " " << size.width << "x" << size.height
                                                << " content " << static_cast<int>(content));
                ImageFrame frame;
                MakeFrame(frame, kind, size.width, size.height, content, ++seed);
                const Bytes file = Save(frame);
                ExpectSameImage(ReadFromMemory(Format(".QZG"), file), frame);
            }
        }
    }
}

namespace {

// One chain per depth whose file the writer has always made: widths across the bytes and 64-pixel
// words of a plane row, contents that give raw planes and sparse and dense residuals.
void MakeGoldenChain(ImageFrame& head, const DepthKind& kind)
{
    // Seven images per chain, each with its own seed from 101 to 107. Any change to Fill,
    // MakeFrame or this list changes what the writer produces and breaks the byte comparison with
    // the stored files.
    const struct {
        uint32_t width;
        uint32_t height;
        Content content;
    } images[] = {
        {13, 9, Content::Noise},
        {1, 30, Content::Gradient},
        {13, 9, Content::NoisyGradient},
        {67, 12, Content::Gradient},
        {67, 12, Content::Sparse},
        {67, 12, Content::NoisyGradient},
        {130, 6, Content::NoisyGradient},
    };
    ImageFrame* frame = &head;
    uint32_t seed = 100;
    for (const auto& image : images) {
        // The first image goes into the head itself. Later ones get a new Next frame only once the
        // current frame holds a raster.
        if (frame->Raster) {
            frame->Next = std::make_unique<ImageFrame>();
            frame = frame->Next.get();
        }
        MakeFrame(*frame, kind, image.width, image.height, image.content, ++seed);
    }
}

std::string GoldenPath(const DepthKind& kind)
{
    std::string name = kind.name;
    // Spaces become dashes, so "8-bit with palette" maps to golden-8-bit-with-palette.qzg.
    std::replace(name.begin(), name.end(), ' ', '-');
    return std::string(PELORIN_TEST_DATA_DIR) + "/formats/qzg/golden-" + name + ".qzg";
}

} // namespace

TEST_F(QzgFiles, WriterMakesItsGoldenFilesByteForByteAndReaderReadsThem)
{
    for (const DepthKind& kind : DepthKinds) {
        SCOPED_TRACE(kind.name);
        ImageFrame head;
        MakeGoldenChain(head, kind);
        const Bytes golden = ReadFileBytes(GoldenPath(kind));
        ASSERT_FALSE(golden.empty());
        const Bytes saved = Save(head);
        // On a mismatch, the message reports both sizes and the first differing offset, measured
        // in the saved file.
        EXPECT_TRUE(saved == golden)
            << "written " << saved.size() << " bytes, golden " << golden.size() << ", first difference at "
            << std::mismatch(saved.begin(), saved.end(), golden.begin(), golden.end()).first - saved.begin();
        const ImageFrame loaded = ReadFromMemory(Format(".QZG"), golden);
        // The loop below advances both chains in step, so equal lengths are checked first.
        ASSERT_EQ(ChainLength(loaded), ChainLength(head));
        const ImageFrame* original = &head;
        for (const ImageFrame* frame = &loaded; frame;
             frame = frame->Next.get(), original = original->Next.get())
            ExpectSameImage(*frame, *original);
    }
}

TEST_F(QzgFiles, NoiseIsStoredRawAndSmoothPicturesArePredicted)
{
    const struct {
        const char* name;
        Content content;
        bool predicted;
    } cases[] = {
        {"noise", Content::Noise, false},
        {"gradient", Content::Gradient, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        // 8-bit grey, 64 by 64, seed 5, so the first plane's flag shows the writer's choice for
        // each content.
        MakeFrame(frame, DepthKinds[3], 64, 64, c.content, 5);
        const Bytes file = Save(frame);
        EXPECT_EQ(FirstPlaneHead(file).predicted, c.predicted);
        ExpectSameImage(ReadFromMemory(Format(".QZG"), file), frame);
    }
}

TEST_F(QzgFiles, LongGapsBetweenErrorsUseAWideHuffmanAlphabet)
{
    // Isolated dots 300 to 500 pixels apart: run values above 256 need 16-bit symbols.
    constexpr uint32_t Side = 200;
    Raster2DAbstract* raster = MakeRaster2D(Grey1Code, Side, Side);
    std::mt19937 random(11);
    // A 200 by 200 picture has 40000 pixels, so about a hundred dots fit after position 150 with
    // steps of 300 to 499.
    for (uint64_t position = 150; position < uint64_t {Side} * Side; position += 300 + random() % 200)
        raster->SetPixel(static_cast<uint32_t>(position / Side), static_cast<uint32_t>(position % Side), 1);
    ImageFrame frame;
    frame.AttachRaster(raster);
    const Bytes file = Save(frame);
    const PlaneHead head = FirstPlaneHead(file);
    EXPECT_TRUE(head.predicted);
    EXPECT_TRUE(head.huffman);
    // Size classes below 5 are taken to be too narrow for run values above 256.
    EXPECT_GE(head.sizeClass, 5U);
    ExpectSameImage(ReadFromMemory(Format(".QZG"), file), frame);
}

TEST_F(QzgFiles, SmallImagesAndTheCompressionPropertyGiveRawRows)
{
    const struct {
        const char* name;
        uint32_t width;
        uint32_t height;
        bool compressionOff;
        uint8_t compression;
    } cases[] = {
        {"7x7", 7, 7, false, 0},
        {"8x7", 8, 7, false, 19},
        {"7x8", 7, 8, false, 19},
        {"20x20", 20, 20, false, 19},
        {"20x20 with COMPRESSION 0", 20, 20, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        // 8-bit RGB, so raw rows take 3 bytes per pixel. Only 7 by 7 is written raw; 8 in either
        // dimension is enough for compression 19.
        MakeFrame(frame, DepthKinds[10], c.width, c.height, Content::Gradient, 3);
        if (c.compressionOff)
            frame.AddProperty(new PropertyItemInt(CompressionProperty, 0));
        const Bytes file = Save(frame);
        // The byte at CompressionOffset is the compression the writer picked for the first image.
        ASSERT_GT(file.size(), CompressionOffset);
        EXPECT_EQ(file[CompressionOffset], c.compression);
        if (c.compression == 0) {
            // The first chunk's little-endian length. For 7 by 7 it must be 7 * 3 * 7 + 7 = 154.
            const uint32_t length = file[7] | file[8] << 8 | file[9] << 16 | uint32_t {file[10]} << 24;
            EXPECT_EQ(length, c.width * 3 * c.height + 7);
            // 6 + 5 + length equal to the whole file shows the raw image is the only chunk
            // written.
            EXPECT_EQ(file.size(), FirstChunkOffset + 5 + length);
        }
        ExpectSameImage(ReadFromMemory(Format(".QZG"), file), frame);
    }
}

// Three frames with different depths and palettes, each carrying properties, so each must come
// back on its own frame.
TEST_F(QzgFiles, ChainsKeepEachFramesPaletteAndProperties)
{
    ImageFrame head;
    MakeFrame(head, DepthKinds[8], 30, 20, Content::Gradient, 1);
    AddProperty(head, CommentProperty, "first");
    AddProperty(head, CommentProperty, "second");
    // Built with an explicit length, so the two NUL bytes stay in the 8-byte value.
    AddProperty(head, ExifProperty, std::string("Exif\0\0MM", 8));
    head.Next = std::make_unique<ImageFrame>();
    MakeFrame(*head.Next, DepthKinds[3], 12, 9, Content::Noise, 2);
    AddProperty(*head.Next, XmpProperty, "<x:xmpmeta/>");
    // A 300-byte value, longer than any other property here.
    AddProperty(*head.Next, IccpProperty, std::string(300, '\x42'));
    head.Next->Next = std::make_unique<ImageFrame>();
    MakeFrame(*head.Next->Next, DepthKinds[9], 5, 4, Content::Noise, 3);

    const ImageFrame loaded = ReadFromMemory(Format(".QZG"), Save(head));
    ASSERT_EQ(ChainLength(loaded), 3U);
    const ImageFrame* frames[] = {&loaded, loaded.Next.get(), loaded.Next->Next.get()};
    const ImageFrame* originals[] = {&head, head.Next.get(), head.Next->Next.get()};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        ExpectSameImage(*frames[i], *originals[i]);
        for (const char* name : {CommentProperty, ExifProperty, XmpProperty, IccpProperty})
            EXPECT_EQ(PropertyTexts(*frames[i], name), PropertyTexts(*originals[i], name)) << name;
    }
}

// Each edit is checked twice: the full load must be empty exactly when opening fails, and
// OpenQzgFile must return the listed code.
TEST_F(QzgFiles, ReaderTakesOnlyItsOwnHeader)
{
    ImageFrame frame;
    MakeFrame(frame, DepthKinds[3], 4, 4, Content::Noise, 9);
    const Bytes good = Save(frame);
    const struct {
        const char* name;
        std::function<void(Bytes&)> change;
        int openResult;
    } cases[] = {
        {"unchanged", [](Bytes&) {}, QzgOpenOk},
        {"version 511", [](Bytes& b) { b[4] = 0xFF, b[5] = 0x01; }, QzgOpenOk},
        {"version 512", [](Bytes& b) { b[4] = 0x00, b[5] = 0x02; }, QzgBadHeader},
        {"wrong signature", [](Bytes& b) { b[3] = 'G'; }, QzgWrongSignature},
        {"header cut short", [](Bytes& b) { b.resize(5); }, QzgBadHeader},
        {"empty file", [](Bytes& b) { b.clear(); }, QzgBadHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        c.change(file);
        const ImageFrame loaded = ReadFromMemory(Format(".QZG"), file);
        EXPECT_EQ(loaded.IsEmpty(), c.openResult != QzgOpenOk);
        ByteSource in(file);
        QzgFile opened;
        EXPECT_EQ(OpenQzgFile(opened, in), c.openResult);
    }
    // Names a file in the temporary directory that is never created.
    ByteSource missingFile(Path("missing.qzg").c_str());
    QzgFile missing;
    EXPECT_EQ(OpenQzgFile(missing, missingFile), QzgCannotOpen);
    // Asking for a chunk after a failed open gives QzgNoFile, not a chunk result.
    EXPECT_EQ(QzgNextChunk(missing), QzgNoFile);
}

// The picture limit rejects the oversized images. The small image that follows must still load as
// the only frame.
TEST_F(QzgFiles, PlanesWithoutDataGiveNoImageAndCountAgainstTheBudget)
{
    // A 32-bit grey image chunk of bit planes (compression 0x13) with `data` after its header.
    const auto planes = [](uint16_t width, uint16_t height, const Bytes& data) {
        // The length byte is 7 plus the data size, so data must stay short enough to fit one byte.
        return Concat({{0x04, static_cast<uint8_t>(7 + data.size()), 0, 0, 0},
            {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
                static_cast<uint8_t>(height >> 8), 32, 0x00, 0x13},
            data});
    };
    // The same raw 2 by 2, 8-bit image as in the chunk-walk test. Its pixel (1,1) is 4.
    const Bytes small = {0x04, 0x0B, 0, 0, 0, 0x02, 0, 0x02, 0, 0x08, 0x00, 0x00, 1, 2, 3, 4};
    // Images over the picture limit (16384 x 16384 and 16384 x 15000) are passed over, planes or
    // not; the small image after them loads.
    const struct {
        const char* name;
        Bytes chunks;
        size_t frames;
    } cases[] = {
        {"header alone", Concat({planes(16384, 16384, {}), small}), 1},
        {"plane data that does not decode", Concat({planes(16384, 16384, {0x00}), small}), 1},
        {"no planes made: the next image fits",
            Concat({planes(16384, 16384, {}), planes(16384, 15000, {}), small}), 1},
        {"plane data, then another image over the limit",
            Concat({planes(16384, 16384, {0x00}), planes(16384, 15000, {}), small}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame loaded = ReadFromMemory(Format(".QZG"), Concat({FileHeader, c.chunks}));
        ASSERT_EQ(ChainLength(loaded), c.frames);
        if (c.frames > 0) {
            // The single frame must be the small image, not a piece of one that was passed over.
            EXPECT_EQ(loaded.Raster->Size, 2U);
            EXPECT_EQ(loaded.Raster->GetPixel(1, 1), 4U);
        }
    }
}

// Each case starts with a good 2 by 2 image followed by a damaged or unusual chunk. The image must
// load alone, with no properties, and QzgNextChunk must give the listed sequence.
TEST_F(QzgFiles, ChunkWalkEndsOnEveryBrokenChain)
{
    const Bytes image = {0x04, 0x0B, 0, 0, 0, 0x02, 0, 0x02, 0, 0x08, 0x00, 0x00, 1, 2, 3, 4};
    const struct {
        const char* name;
        Bytes chunks;
        std::vector<int> walk; // QzgNextChunk results in order
        size_t frames;
    } cases[] = {
        {"image then end", image, {4, QzgEndOfFile}, 1},
        {"unknown type skipped", Concat({{0x63, 0x02, 0, 0, 0, 9, 9}, image}), {0x63, 4, QzgEndOfFile}, 1},
        {"negative length left by a writer that died", Concat({image, {0x04, 0xFE, 0xFF, 0xFF, 0xFF, 1, 2}}),
            {4, QzgNoChunk}, 1},
        {"chunk header cut short", Concat({image, {0x01, 0x05}}), {4, QzgNoChunk}, 1},
        {"length past the end of the file", Concat({image, {0x01, 0x00, 0x00, 0x00, 0x70, 'a', 'b'}}),
            {4, 1, QzgEndOfFile}, 1},
        {"raw rows cut short", Concat({image, {0x04, 0x0B, 0, 0, 0, 0x02, 0, 0x02, 0, 0x08, 0x00, 0x00, 1}}),
            {4, 4, QzgEndOfFile}, 1},
        {"image too large to create",
            Concat({{0x04, 0x07, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 64, 0, 0}, image}), {4, 4, QzgEndOfFile},
            1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Concat({FileHeader, c.chunks});
        const ImageFrame loaded = ReadFromMemory(Format(".QZG"), file);
        EXPECT_EQ(ChainLength(loaded), c.frames);
        EXPECT_TRUE(loaded.Properties.IsEmpty());
        ASSERT_NE(loaded.Raster, nullptr);
        EXPECT_EQ(loaded.Raster->GetPixel(1, 1), 4U);

        ByteSource in(file);
        QzgFile opened;
        ASSERT_EQ(OpenQzgFile(opened, in), QzgOpenOk);
        std::vector<int> walk;
        // Records results until one is negative, capped at 10, so a walk that never ends fails the
        // comparison instead of hanging.
        for (int result = 0; result >= 0 && walk.size() < 10;) {
            result = QzgNextChunk(opened);
            walk.push_back(result);
        }
        EXPECT_EQ(walk, c.walk);
    }
}

TEST_F(QzgFiles, CorruptPlaneEndsTheImageWithTheRowsItsDataSettle)
{
    // 2-bit 9x9: plane 1 raw and all ones, then plane 0 broken. The rows before the point where
    // plane 0 breaks are kept, their pixels all 2; a plane cut short leaves none to the planes
    // after it.
    const auto planeOneOnes = [](BitWriter& out, int rows) {
        // Plane 1 is raw: a clear flag bit, then per row 8 one bits and a ninth one bit for the
        // last of 9 pixels.
        out.WriteBits(1, 0);
        for (int row = 0; row < rows; ++row) {
            out.WriteBits(8, 0xFF);
            out.WriteBits(1, 1);
        }
    };
    const struct {
        const char* name;
        std::function<void(BitWriter&)> planes;
        uint32_t rows;
    } cases[] = {
        {"runs ending inside a row past the end",
            [&](BitWriter& out) {
                planeOneOnes(out, 9);
                WriteZeroPredictionHead(out);
                out.WriteBits(1, 0);
                // 84 is 9 * 9 + 3, past the last row, so all 9 rows are settled and kept.
                WriteGamma(out, 85); // position 84: row 9, column 3
            },
            9},
        {"data ending after a run into row 4",
            [&](BitWriter& out) {
                planeOneOnes(out, 9);
                WriteZeroPredictionHead(out);
                out.WriteBits(1, 0);
                // 40 is 4 * 9 + 4, so rows 0 to 3 are complete before the data breaks.
                WriteGamma(out, 41); // position 40: row 4, column 4
                out.WriteBits(12, 0xFFF); // the start of a value, to the end of the last word
            },
            4},
        {"Huffman lengths that do not fill the code space",
            [&](BitWriter& out) {
                planeOneOnes(out, 9);
                WriteZeroPredictionHead(out);
                out.WriteBits(1, 1);
                out.WriteBits(3, 0);
                // Only one symbol has a length, so the code space is left unfilled.
                const uint8_t lengths[9] = {1};
                EXPECT_GT(WriteCodeLengths(&out, lengths), 0U);
            },
            0},
        {"a run value past 32 bits",
            [&](BitWriter& out) {
                planeOneOnes(out, 9);
                WriteZeroPredictionHead(out);
                out.WriteBits(1, 0);
                // Thirty-two one bits followed by zeros ask for a run value wider than 32 bits.
                out.WriteBits(32, 0xFFFFFFFF);
                out.WriteBits(32, 0);
            },
            0},
        {"data ending inside the first run",
            [&](BitWriter& out) {
                planeOneOnes(out, 9);
                WriteZeroPredictionHead(out);
                out.WriteBits(1, 0);
                out.WriteBits(20, 0xFFFFF); // the value's bits are missing
            },
            0},
        {"plane 1 ending after 5 rows", [&](BitWriter& out) { planeOneOnes(out, 5); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A 9 by 9, 2-bit image. Plane 1 comes first, and every kept pixel must read 2: plane 1
        // set, plane 0 clear.
        const Bytes file = CodedImageFile(9, 9, 2, c.planes);
        ImageFrame loaded;
        // PrintedBy must capture nothing, so the reader reports broken data only through what it
        // loads.
        EXPECT_EQ(PrintedBy([&] { loaded = ReadFromMemory(Format(".QZG"), file); }), "");
        ASSERT_EQ(loaded.Raster != nullptr, c.rows > 0);
        if (!loaded.Raster)
            continue;
        EXPECT_EQ(loaded.Raster->Rows, c.rows);
        for (uint32_t y = 0; y < loaded.Raster->Rows; ++y)
            for (uint32_t x = 0; x < 9; ++x)
                ASSERT_EQ(loaded.Raster->GetPixel(y, x), 2U) << x << "," << y;
    }
}

TEST_F(QzgFiles, CutOrDamagedFilesGiveWhatCompleted)
{
    ImageFrame head;
    MakeFrame(head, DepthKinds[10], 40, 30, Content::Gradient, 4);
    AddProperty(head, CommentProperty, "head");
    head.Next = std::make_unique<ImageFrame>();
    MakeFrame(*head.Next, DepthKinds[2], 33, 17, Content::Sparse, 5);
    const Bytes file = Save(head);

    // The second image chunk starts after the first frame's image and comment chunks.
    const size_t firstLength = file[7] | file[8] << 8 | file[9] << 16;
    // The first image chunk is 6 + 5 + firstLength bytes from the start. The comment chunk "head"
    // adds a 5-byte header and 4 bytes. firstLength uses only three length bytes.
    const size_t secondImage = FirstChunkOffset + 5 + firstLength + 5 + 4;
    ASSERT_EQ(file[secondImage], QzgChunkImage);
    // A cut every 7 bytes covers cuts inside headers, plane data and the comment chunk.
    for (size_t cut = 0; cut < file.size(); cut += 7) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        const ImageFrame loaded
            = ReadFromMemory(Format(".QZG"), Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut)));
        // Once the cut reaches the second image, the first frame and its comment must be complete.
        // Before that, only the frame count is bounded.
        if (cut >= secondImage) {
            ExpectSameImage(loaded, head);
            EXPECT_EQ(PropertyTexts(loaded, CommentProperty), std::vector<std::string> {"head"});
        }
        EXPECT_LE(ChainLength(loaded), 2U);
    }

    // A fixed seed makes the 300 trials of three single-bit flips the same on every run.
    std::mt19937 random(2024);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes damaged = file;
        for (int flips = 0; flips < 3; ++flips)
            damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1U << (random() % 8));
        ImageFrame loaded;
        // Damaged input must load without printing anything and never give more than the two
        // frames the file holds.
        EXPECT_EQ(PrintedBy([&] { loaded = ReadFromMemory(Format(".QZG"), damaged); }), "");
        EXPECT_LE(ChainLength(loaded), 2U);
    }
}

TEST_F(QzgFiles, FlatPicturesOfEveryDepthLoadBackWhole)
{
    // The writer codes a plane of one value in about ten bytes whatever its size: a 2000 x 2000
    // RGB picture in a few hundred. Black and white, one colour (planes of both values) and one
    // dot on black, whose planes are decoded pixel by pixel, at every depth; black and white RGB
    // at a size whose raster passes what a load may hold without data.
    const auto check = [&](const DepthKind& kind, uint32_t width, uint32_t height, size_t kinds) {
        // For 1-bit at width 256 this gives 32 bytes, and for 24-bit 768.
        const size_t rowBytes = (size_t {width} * static_cast<size_t>(kind.bits) + 7) / 8;
        const size_t pixelBytes = std::max(1, kind.bits / 8);
        Bytes colour(rowBytes);
        // Below 8 bits the pattern 0x55 mixes both values in every plane. Otherwise each byte of a
        // pixel differs; 24-bit gives 0xC9, 0x64, 0x32.
        for (size_t i = 0; i < rowBytes; ++i)
            colour[i] = kind.bits < 8 ? 0x55 : static_cast<uint8_t>(0xC9 >> (i % pixelBytes));
        // Two rows: a zero first row, and a second row with 0x81 at its middle byte.
        Bytes dot(rowBytes * 2);
        dot[rowBytes + rowBytes / 2] = 0x81;
        const struct {
            const char* name;
            Bytes rows; // repeated; a second row the middle one
        } pictures[] = {{"black", Bytes(rowBytes, 0)}, {"white", Bytes(rowBytes, 0xFF)}, {"colour", colour},
            {"dot", dot}};
        // kinds picks how many of the four pictures to try, in list order.
        for (const auto& picture : std::span(pictures).first(kinds)) {
            SCOPED_TRACE(
                testing::Message() << kind.name << " " << width << "x" << height << " " << picture.name);
            ImageFrame frame;
            frame.AttachRaster(kind.make(width, height));
            ASSERT_NE(frame.Raster->RowData, nullptr);
            // The middle row takes the last rowBytes of rows and all other rows take the first.
            // For one-row pictures both are the same row.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(frame.Raster->GetRow(y),
                    picture.rows.data() + (y == height / 2 ? picture.rows.size() - rowBytes : 0), rowBytes);
            const Bytes file = Save(frame);
            // Only the uniform pictures have to fit under 12 bytes per bit of depth plus 30; for
            // 24-bit that is below 318 bytes.
            if (picture.rows.size() == rowBytes) {
                EXPECT_LT(file.size(), 12U * static_cast<size_t>(kind.bits) + 30);
            }
            ExpectSameImage(ReadFromMemory(Format(".QZG"), file), frame);
        }
    };
    for (const DepthKind& kind : DepthKinds)
        check(kind, 256, 192, 4);
    // Only black and white at 2000 by 2000, the kinds that are one value per plane.
    check(DepthKinds[10], 2000, 2000, 2); // 8-bit RGB
}

TEST_F(QzgFiles, PlanesOfFewDotsOverAWholePictureAreRefused)
{
    // 32-bit grey 11585 x 11585, every plane one set pixel: 2^32 plane pixels to decode from 600
    // bytes, past what they allow (four times 2^30).
    constexpr uint16_t Side = 11585;
    // 11585 squared is 134212225 pixels. Times 32 planes that is just under 2^32.
    constexpr uint32_t Pixels = uint32_t {Side} * Side;
    // Every plane is a zero prediction head, gamma runs, and two run values that add up to Pixels
    // + 1.
    const Bytes file = CodedImageFile(Side, Side, 32, [&](BitWriter& out) {
        for (int plane = 0; plane < 32; ++plane) {
            WriteZeroPredictionHead(out);
            out.WriteBits(1, 0);
            WriteGamma(out, Pixels / 2);
            WriteGamma(out, Pixels - Pixels / 2 + 1);
        }
    });
    EXPECT_EQ(ReadFromMemory(Format(".QZG"), file).Raster, nullptr);
}

TEST_F(QzgFiles, ACutImageGivesTheRowsItsPlanesSettle)
{
    // 1-bit noise 64 x 48 is one raw plane of 8 bytes a row after its flag bit.
    ImageFrame frame;
    MakeFrame(frame, DepthKinds[0], 64, 48, Content::Noise, 7);
    const Bytes file = Save(frame);
    // 18 bytes before the plane, then 48 rows of 8 bytes, plus 2 bytes holding the flag bit and
    // the end of the last word.
    ASSERT_EQ(file.size(), FirstPlaneOffset + 48 * 8 + 2);
    for (size_t cut : {1, 2, 20, 100, 380}) {
        SCOPED_TRACE(testing::Message() << "cut by " << cut);
        const ImageFrame loaded
            = ReadFromMemory(Format(".QZG"), Bytes(file.begin(), file.end() - static_cast<ptrdiff_t>(cut)));
        // The bits left after the flag bit. A cut by 2 leaves 384 * 8 - 1 = 3071, enough for 47
        // rows.
        const size_t bits = (file.size() - cut - FirstPlaneOffset) * 8 - 1;
        // Below one full 64-pixel row nothing loads: a cut by 380 leaves 6 * 8 - 1 = 47 bits.
        ASSERT_EQ(loaded.Raster != nullptr, bits >= 64);
        if (!loaded.Raster)
            continue;
        // A cut by 100 leaves 2287 bits, so 35 rows. A cut by 1 leaves more than 48 rows' worth
        // and is capped at 48.
        EXPECT_EQ(loaded.Raster->Rows, std::min<size_t>(bits / 64, 48));
        for (uint32_t y = 0; y < loaded.Raster->Rows; ++y)
            ASSERT_EQ(std::memcmp(loaded.Raster->GetRow(y), frame.Raster->GetRow(y), 8), 0) << "row " << y;
    }
}

TEST_F(QzgFiles, WriterRefusesWhatItCannotStore)
{
    const struct {
        const char* name;
        std::function<Raster2DAbstract*()> make;
    } cases[] = {
        {"no raster", [] { return nullptr; }},
        {"raster without rows", [] { return MakeRaster2D(Grey8Code, 0, 0); }},
        {"32-bit float grey", [] { return MakeRaster2D(GreyFloatCode, 4, 4); }},
        {"16-bit RGB", [] { return MakeRaster2DRGB(Rgb16Code, 4, 4); }},
        {"wider than 16 bits", [] { return MakeRaster2D(Grey1Code, 65536, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(c.make());
        // Each raster the format cannot hold, or a missing raster, gives -5 and no file.
        EXPECT_EQ(SaveWith(Format(".QZG"), Path("refused.qzg").c_str(), frame), -5);
    }

    ImageFrame frame;
    MakeFrame(frame, DepthKinds[3], 64, 48, Content::Gradient, 6);
    // A directory that does not exist gives -1, and a device that refuses writes gives some
    // negative result.
    EXPECT_EQ(SaveWith(Format(".QZG"), Path("missing-dir/x.qzg").c_str(), frame), -1);
    EXPECT_LT(SaveWith(Format(".QZG"), "/dev/full", frame), 0);

    // A later frame that cannot be stored fails the whole file rather than leaving it out.
    frame.Next = std::make_unique<ImageFrame>();
    // A float raster on the second frame, after a first frame that saves on its own.
    frame.Next->AttachRaster(MakeRaster2D(GreyFloatCode, 4, 4));
    EXPECT_EQ(SaveWith(Format(".QZG"), Path("chain.qzg").c_str(), frame), -5);
}
