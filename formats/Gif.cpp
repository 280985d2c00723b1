// GIF files: every image of a file is one frame of a chain, and a chain is written as one file.
//
// Layout (16-bit fields little-endian): a 13-byte screen header ("GIF", version "87a" or "89a",
// screen width and height, flags, background index, aspect byte), an optional global colour
// table, then blocks: '!' extensions (a label, then data sub-blocks of 1..255 bytes ended by an
// empty one; label 254 is a comment), ',' images and the ';' trailer. An image is a 9-byte
// descriptor (left, top, width, height, flags), an optional local colour table and LZW data: the
// minimum code size m, then sub-blocks. Colour tables hold 2^(N+1) red, green, blue entries for
// the size field N in bits 0-2 of the flags, present when bit 7 is set; bit 6 of the image flags
// marks interlaced rows. A graphic control extension (label 249: a 4-byte block of flags, delay
// and transparent index) before an image gives that image a transparent colour when bit 0 of its
// flags is set.
//
// Frames: an image that fills the logical screen without a transparent colour is its palette
// indexes and colour table; any other is RGBA of the screen's size (grown to hold an image that
// passes its edge) with the image at its place, transparent where the image has its transparent
// colour or does not reach.
//
// LZW codes are packed least significant bit first. Clear code 2^m, end code 2^m + 1, the first
// free code 2^m + 2; codes start at m + 1 bits and grow to at most 12 bits (4096 entries). When
// the table is full the decoder adds nothing more until the next clear code.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/ImageFormatList.h"
#include "formats/QzgBitStream.h"
#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/IndexRowSink.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int GifHeaderWriteFailed = -3; // the screen header could not be written
constexpr int GifNegativeDepth = -6; // float samples
constexpr int GifTooDeep = -11; // more than 8 bits per pixel
constexpr int GifWriteFailed = SaveCannotOpen;

constexpr char GifSignature[] = {'G', 'I', 'F'};
constexpr char Version87a[] = {'8', '7', 'a'};
constexpr char Version89a[] = {'8', '9', 'a'};
constexpr int ScreenRecordBytes = 13;
constexpr int DescriptorRecordBytes = 9;

constexpr int ExtensionIntroducer = '!';
constexpr int ImageSeparator = ',';
constexpr int Trailer = ';';
constexpr uint8_t CommentLabel = 254;
constexpr uint8_t GraphicControlLabel = 249;
constexpr size_t GraphicControlBytes = 4; // flags, delay (2 bytes), transparent index
constexpr uint8_t TransparentColourFlag = 0x01;

constexpr uint8_t ColourTableFlag = 0x80; // a colour table follows
constexpr uint8_t InterlaceFlag = 0x40;
constexpr uint8_t TableSizeMask = 0x07; // 2^(N+1) entries
constexpr unsigned ColourResolutionShift = 4;
constexpr uint32_t RgbBytes = 3;
constexpr size_t MaxSubBlock = 255;
constexpr size_t TrailingRecordBytes = 9; // zeros written after the trailer

constexpr unsigned MaxCodeBits = 12;
constexpr uint32_t TableEntries = uint32_t {1} << MaxCodeBits;
constexpr unsigned MinCodeSize = 1; // smallest minimum code size accepted
constexpr unsigned MaxCodeSize = 11; // largest: the clear and end codes still fit the table
constexpr unsigned MinWrittenCodeSize = 2;

constexpr float PlacementScale = 0.2F;
constexpr int MaxGifBits = 8;
constexpr uint32_t RgbaBytes = 4;

// --- Reading ---

struct GifScreen {
    uint8_t signature[3] = {};
    uint8_t version[3] = {};
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t flags = 0;
    uint8_t background = 0;
    uint8_t aspect = 0;
};

struct GifImageDescriptor {
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t flags = 0;
};

int ReadGifHeader(ByteSource& in, GifScreen& screen)
{
    return loadstruct(in, "a3a3wwbbb", screen.signature, screen.version, &screen.width, &screen.height,
        &screen.flags, &screen.background, &screen.aspect);
}

int ReadGifImageDescriptor(ByteSource& in, GifImageDescriptor& descriptor)
{
    return loadstruct(in, "wwwwb", &descriptor.left, &descriptor.top, &descriptor.width, &descriptor.height,
        &descriptor.flags);
}

uint32_t TableEntriesOf(uint8_t flags)
{
    return uint32_t {2} << (flags & TableSizeMask);
}

// A colour table of the flags' size; empty when the data end first.
Ref<APalette> ReadColourTable(ByteSource& in, uint8_t flags)
{
    const uint32_t entries = TableEntriesOf(flags);
    Ref<APalette> palette(BuildPalette(entries, MaxGifBits));
    if (!palette || !palette->Data || !in.Read(palette->Data, static_cast<size_t>(entries) * RgbBytes))
        return {};
    return palette;
}

// Skips data sub-blocks up to and including the empty one.
void SkipSubBlocks(ByteSource& in)
{
    for (uint8_t length = in.U8(); length != 0 && !in.Failed(); length = in.U8())
        in.Skip(length);
}

// The transparent index a graphic control extension gives the next image, if any; reads the
// extension up to and including its empty sub-block.
std::optional<uint8_t> ReadGraphicControl(ByteSource& in)
{
    const uint8_t length = in.U8();
    if (length == 0)
        return std::nullopt;
    std::array<uint8_t, MaxSubBlock> block {};
    std::optional<uint8_t> transparent;
    if (in.Read(block.data(), length) && length >= GraphicControlBytes && (block[0] & TransparentColourFlag))
        transparent = block[3];
    SkipSubBlocks(in);
    return transparent;
}

// The data sub-blocks of one image, length bytes included, read up to and including the empty
// one, which is not kept; a sub-block cut short by the end of the file ends them and is not kept.
Buffer<uint8_t> ReadImageData(ByteSource& in)
{
    Buffer<uint8_t> data;
    for (uint8_t length = in.U8(); length != 0 && !in.Failed(); length = in.U8()) {
        const size_t at = data.size();
        data.resize(at + 1 + length);
        data[at] = length;
        if (!in.Read(data.data() + at + 1, length)) {
            data.resize(at);
            break;
        }
    }
    return data;
}

// The codes of one image: the bits of its data sub-blocks. An empty sub-block or a short one ends
// the data.
class GIFBitStream final : public ABitStream {
public:
    explicit GIFBitStream(ByteSource& in)
        : in_(in)
    {
    }

protected:
    std::span<const uint8_t> NextBlock() override
    {
        if (ended_)
            return {};
        const uint8_t length = in_.U8();
        if (length == 0 || in_.Failed() || !in_.Read(buffer_.data(), length)) {
            ended_ = true;
            return {};
        }
        return std::span<const uint8_t>(buffer_).first(length);
    }

private:
    ByteSource& in_;
    std::array<uint8_t, MaxSubBlock> buffer_ {};
    bool ended_ = false;
};

// The next code of `bits` bits; none once the data have ended.
std::optional<uint32_t> GifReadCode(GIFBitStream& bits, unsigned count)
{
    const uint32_t code = bits.ReadBits(count);
    if (bits.Overrun())
        return std::nullopt;
    return code;
}

// The raster rows in the order the image stores them: top to bottom, or the four interlace passes
// (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1).
Buffer<uint32_t> StoredRowOrder(uint32_t height, bool interlaced)
{
    Buffer<uint32_t> order;
    order.reserve(height);
    if (!interlaced) {
        for (uint32_t y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    constexpr struct {
        uint32_t start;
        uint32_t step;
    } passes[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& pass : passes)
        for (uint32_t y = pass.start; y < height; y += pass.step)
            order.push_back(y);
    return order;
}

// Decodes the LZW data of a `width` x `height` image (rows in stored order, one index a pixel)
// into `raster`, made without rows, which takes its rows as the decoded pixels reach them. False
// when no row was reached.
bool DecodeImage(ByteSource& data, unsigned minCodeSize, uint32_t pixelMask, bool interlaced,
    Raster2DAbstract& raster, uint32_t width, uint32_t height)
{
    const uint32_t clearCode = uint32_t {1} << minCodeSize;
    const uint32_t endCode = clearCode + 1;
    const uint32_t firstFree = clearCode + 2;
    unsigned codeBits = minCodeSize + 1;
    GIFBitStream bits(data);
    RowsAsReached reached(raster, width, height);
    const Buffer<uint32_t> order = StoredRowOrder(height, interlaced);
    IndexRowSink rows(raster, width, height, [&](size_t row) { return reached.Reach(order[row]); });
    ByteSink& sink = rows.Sink();
    // On the stack: a file of thousands of images pays no allocation per image for them.
    std::array<uint16_t, TableEntries> prefix {};
    std::array<uint16_t, TableEntries> suffix {};
    std::array<uint16_t, TableEntries> stack {};
    uint32_t next = firstFree;
    constexpr uint32_t NoPrevious = UINT32_MAX; // after a clear code (a std::optional trips a false
                                                // -Wmaybe-uninitialized of GCC 12 at -O3)
    uint32_t previous = NoPrevious;
    for (std::optional<uint32_t> code = GifReadCode(bits, codeBits); code && *code != endCode && !sink.Full();
         code = GifReadCode(bits, codeBits)) {
        if (*code == clearCode) {
            codeBits = minCodeSize + 1;
            next = firstFree;
            previous = NoPrevious;
            continue;
        }
        if (*code > next || (*code == next && previous == NoPrevious))
            break; // a code the table cannot have yet
        // Walk the string of the code (of the previous code when it is the next free one) back
        // to its root, at most one step per table entry.
        uint32_t walk = *code == next ? previous : *code;
        size_t depth = 0;
        if (*code == next)
            depth = 1; // the string ends with its own first byte, filled in below
        while (walk >= firstFree && depth < TableEntries) {
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        if (walk >= firstFree)
            break; // a chain that reaches no root
        const auto root = static_cast<uint16_t>(walk);
        if (*code == next)
            stack[0] = root;
        if (!sink.Put(static_cast<uint8_t>(root & pixelMask)))
            break;
        while (depth > 0 && sink.Put(static_cast<uint8_t>(stack[depth - 1] & pixelMask)))
            --depth;
        if (previous != NoPrevious && next < TableEntries) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = root;
            ++next;
            if (next == (uint32_t {1} << codeBits) && codeBits < MaxCodeBits)
                ++codeBits;
        }
        previous = *code;
    }
    rows.Finish();
    return reached.Finish();
}

// Where an image lies on the logical screen and the screen's size grown to hold it.
struct Placement {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0; // of the screen
    uint32_t height = 0;

    Placement(const GifScreen& screen, const GifImageDescriptor& image)
        : left(image.left)
        , top(image.top)
        , width(std::max<uint32_t>(screen.width, uint32_t {image.left} + image.width))
        , height(std::max<uint32_t>(screen.height, uint32_t {image.top} + image.height))
    {
    }
    bool Fills(const GifImageDescriptor& image) const
    {
        return left == 0 && top == 0 && image.width == width && image.height == height;
    }
};

// The RGBA of each 8-bit index: its colour in the palette (a grey ramp of `depth` bits without
// one, black past its end), opaque but for the transparent index.
std::array<uint8_t, 256 * RgbaBytes> RgbaOfIndexes(
    const APalette* palette, int depth, std::optional<uint8_t> transparent)
{
    std::array<uint8_t, 256 * RgbaBytes> colours {};
    const uint32_t greyTop = (uint32_t {1} << depth) - 1;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t packed = 0;
        if (palette)
            packed = i < palette->Size ? palette->GetValue(i) : 0;
        else
            packed = std::min(i, greyTop) * UINT8_MAX / greyTop * 0x010101U;
        uint8_t* colour = colours.data() + RgbaBytes * i;
        for (uint32_t c = 0; c < RgbBytes; ++c)
            colour[c] = static_cast<uint8_t>(packed >> (CHAR_BIT * c));
        colour[RgbBytes] = Opaque;
    }
    if (transparent)
        std::fill_n(colours.begin() + RgbaBytes * *transparent, RgbaBytes, 0);
    return colours;
}

// The first `rows` rows of the screen holding an image of 8-bit indexes: RGBA, the image's
// colours at their place and the rest transparent. Null when memory or the budget refuses it.
Ref<Raster2DAbstract> PlaceOnScreen(const Raster2DAbstract& indexes, const Placement& place, uint32_t rows,
    const std::array<uint8_t, 256 * RgbaBytes>& colours)
{
    Ref<Raster2DAbstract> canvas(MakeRaster2DRGBA(Rgb8Code, place.width, rows));
    if (!canvas || !canvas->RowData)
        return {};
    for (uint32_t y = 0; y < indexes.Rows; ++y) {
        const uint8_t* index = indexes.GetRow(y);
        uint8_t* pixel = canvas->GetRow(place.top + y) + size_t {place.left} * RgbaBytes;
        for (uint32_t x = 0; x < indexes.Size; ++x, pixel += RgbaBytes)
            std::memcpy(pixel, colours.data() + RgbaBytes * size_t {index[x]}, RgbaBytes);
    }
    return canvas;
}

// A comment extension's text (at most the file's own bytes).
std::unique_ptr<PropertyItem> ReadComment(ByteSource& in)
{
    auto comment = std::make_unique<PropertyItem>(CommentProperty, 0);
    std::array<uint8_t, MaxSubBlock> block {};
    for (uint8_t length = in.U8(); length != 0 && !in.Failed(); length = in.U8()) {
        if (!in.Read(block.data(), length) || !comment->AddData(block.data(), length))
            break;
    }
    return comment;
}

// The transparent screen area around images that their decoded pixels do not pay for, shared by
// the frames of one load: each decoded pixel pays for as many pixels of its screen as one 12-bit
// code can stand for, and the rest is taken from a fixed allowance.
class ScreenAllowance {
public:
    // Takes what a screen of `screenPixels` holding `decodedPixels` needs; false when too little
    // is left.
    bool Take(uint64_t screenPixels, uint64_t decodedPixels)
    {
        const uint64_t uncovered = screenPixels - decodedPixels;
        const uint64_t paid = decodedPixels * LzwCodeExpansion;
        if (uncovered <= paid)
            return true;
        const uint64_t bytes = (uncovered - paid) * RgbaBytes;
        if (bytes > left_)
            return false;
        left_ -= bytes;
        return true;
    }

private:
    uint64_t left_ = FixedAllowance;
};

void ReadGifFile(ByteSource& in, LoadBudget& budget)
{
    GifScreen screen;
    if (ReadGifHeader(in, screen) != ScreenRecordBytes
        || !std::equal(std::begin(GifSignature), std::end(GifSignature), std::begin(screen.signature))
        || screen.width == 0 || screen.height == 0)
        return;
    Ref<APalette> globalPalette;
    if (screen.flags & ColourTableFlag) {
        globalPalette = ReadColourTable(in, screen.flags);
        if (!globalPalette)
            return;
    }
    ScreenAllowance screenAllowance;
    ImageFrame* last = nullptr;
    std::unique_ptr<PropertyItem> comment; // goes with the next image
    std::optional<uint8_t> transparent; // of the next image
    for (int introducer = in.GetChar(); introducer != EndOfData; introducer = in.GetChar()) {
        if (introducer == ExtensionIntroducer) {
            const uint8_t label = in.U8();
            if (label == CommentLabel)
                comment = ReadComment(in);
            else if (label == GraphicControlLabel)
                transparent = ReadGraphicControl(in);
            else
                SkipSubBlocks(in);
            if (in.Failed())
                break;
            continue;
        }
        if (introducer != ImageSeparator)
            break;
        GifImageDescriptor descriptor;
        if (ReadGifImageDescriptor(in, descriptor) != DescriptorRecordBytes)
            break;
        const bool local = descriptor.flags & ColourTableFlag;
        const uint8_t sizeFlags = local ? descriptor.flags : screen.flags;
        const int depth = NormalizePlanes(static_cast<int>(sizeFlags & TableSizeMask) + 1);
        const Placement place(screen, descriptor);
        const bool onCanvas = transparent || !place.Fills(descriptor);
        const std::optional<uint8_t> imageTransparent = std::exchange(transparent, std::nullopt);
        const int indexBits = onCanvas ? CHAR_BIT : depth; // the screen reads whole bytes
        Ref<APalette> localPalette;
        if (local) {
            localPalette = ReadColourTable(in, descriptor.flags);
            if (!localPalette)
                break;
        }
        const unsigned minCodeSize = in.U8();
        if (in.Failed() || minCodeSize < MinCodeSize || minCodeSize > MaxCodeSize
            || !budget.PictureFits(place.width, place.height, onCanvas ? RgbaBytes * CHAR_BIT : depth))
            break;
        const uint8_t maskFlags = (descriptor.flags & TableSizeMask) != 0 ? descriptor.flags : screen.flags;
        // The image's indexes, paid by its own data; a frame only when they give pixels.
        Ref<Raster2DAbstract> raster(MakeRaster2D(GreyCodeBase + indexBits, descriptor.width, 0));
        {
            const Buffer<uint8_t> data = ReadImageData(in);
            const auto member = budget.Member(data.size(), Codec::Lzw);
            ByteSource codes(std::span<const uint8_t>(data.data(), data.size()));
            if (!raster || data.empty()
                || !DecodeImage(codes, minCodeSize, TableEntriesOf(maskFlags) - 1,
                    descriptor.flags & InterlaceFlag, *raster, descriptor.width, descriptor.height))
                raster.reset();
        }
        APalette* palette = local ? localPalette.get() : globalPalette.get();
        if (raster && onCanvas) {
            // A short image gives the screen's rows down to its last; a complete one the whole screen.
            const uint32_t rows = raster->Rows == descriptor.height ? place.height : place.top + raster->Rows;
            if (!screenAllowance.Take(uint64_t {place.width} * rows, uint64_t {raster->Size} * raster->Rows))
                break;
            raster = PlaceOnScreen(*raster, place, rows, RgbaOfIndexes(palette, depth, imageTransparent));
            if (!raster)
                break;
        }
        if (raster) {
            ImageFrame& frame = budget.NextFrame();
            last = &frame;
            frame.Width = static_cast<float>(place.width) * PlacementScale;
            frame.Height = static_cast<float>(place.height) * PlacementScale;
            frame.AttachRaster(raster.get());
            if (!onCanvas)
                frame.AttachPalette(palette);
            if (comment)
                frame.AddProperty(comment.release());
        }
        const int after = in.GetChar();
        if (after == EndOfData)
            break;
        if (after != 0)
            in.UngetChar();
    }
    if (comment && last)
        last->AddProperty(comment.release());
}

// --- Writing ---

constexpr int GifNoMemory = -10; // a work line, index raster or colour table could not be made
constexpr int GifTooManyColours = -12; // a picture with opacity of more colours than a table holds
constexpr uint8_t HalfOpaque = 128;
constexpr uint8_t RestoreBackground = 2 << 2; // disposal: the image's area is cleared once shown

// One image as it is written: a frame of indexes (or grey) as it is, or for a frame of colour with
// opacity an index raster and colour table made from its colours, and its transparent index.
struct GifPicture {
    const ImageFrame* frame = nullptr; // comments
    const Raster2DAbstract* raster = nullptr;
    const APalette* palette = nullptr;
    std::optional<uint8_t> transparent;
    Ref<Raster2DAbstract> indexes;
    Ref<APalette> colourTable;
};

// Bits needed for the values below n: 0 for n = 0, 1 up to n = 2, else ceil(log2 n).
unsigned BitLength(uint32_t n)
{
    if (n == 0)
        return 0;
    unsigned bits = 1;
    while ((uint64_t {1} << bits) < n)
        ++bits;
    return bits;
}

bool HasPixels(const ImageFrame& frame)
{
    const Raster2DAbstract* raster = frame.Raster;
    return raster && raster->Size > 0 && raster->Rows > 0 && raster->RowData;
}

// A colour table of 2^bits entries as red, green, blue bytes: the palette's entries (top byte of
// each channel) and zeros after its end, or a grey ramp without a palette.
Buffer<uint8_t> ColourTableBytes(const APalette* palette, int bits)
{
    const uint32_t entries = uint32_t {1} << bits;
    Buffer<uint8_t> bytes(static_cast<size_t>(entries) * RgbBytes);
    Ref<APalette> ramp;
    if (!palette) {
        ramp.reset(BuildPalette(entries, MaxGifBits));
        if (!ramp || !FillGreyPalette(0, ramp.get()))
            return {};
        palette = ramp.get();
    }
    for (uint32_t i = 0; i < entries && i < palette->Size; ++i) {
        const uint32_t packed = palette->GetValue(i);
        for (uint32_t c = 0; c < RgbBytes; ++c)
            bytes[RgbBytes * i + c] = static_cast<uint8_t>(packed >> (8 * c));
    }
    return bytes;
}

bool HasComment(const ImageFrame& frame)
{
    uint32_t cursor = 0;
    return frame.Properties.Find(cursor, CommentProperty) != nullptr;
}

void WriteComments(OutputFile& file, const ImageFrame& frame)
{
    uint32_t cursor = 0;
    for (const PropertyItem* item = frame.Properties.Find(cursor, CommentProperty); item;
         item = frame.Properties.Find(cursor, CommentProperty)) {
        file.Put(ExtensionIntroducer);
        file.Put(CommentLabel);
        for (uint32_t done = 0; done < item->Size;) {
            const auto length = static_cast<uint8_t>(std::min<size_t>(MaxSubBlock, item->Size - done));
            file.Put(length);
            file.Write(item->Data + done, length);
            done += length;
        }
        file.Put(0);
    }
}

int WriteGifImageDescriptor(OutputFile& file, const GifImageDescriptor& descriptor)
{
    return savestruct(file.get(), "wwwwb", descriptor.left, descriptor.top, descriptor.width,
        descriptor.height, descriptor.flags);
}

// The LZW coder of one image: codes packed least significant bit first into 255-byte sub-blocks;
// the string table is found through an open-addressing hash of (prefix, byte).
class GifLzwEncoder {
public:
    GifLzwEncoder(OutputFile& file, const Raster2DAbstract& raster, unsigned codeSize)
        : file_(file)
        , raster_(raster)
        , codeSize_(codeSize)
        , clearCode_(uint32_t {1} << codeSize)
    {
    }

    void Encode()
    {
        TableReset();
        width_ = codeSize_ + 1;
        WriteCode(clearCode_);
        std::optional<uint32_t> string;
        for (uint32_t y = 0; y < raster_.Rows; ++y) {
            const uint8_t* row = raster_.GetRow(y);
            for (uint32_t x = 0; x < raster_.Size; ++x) {
                const auto pixel = static_cast<uint8_t>(raster_.GetValueRaw(row, x));
                if (!string) {
                    string = pixel;
                    continue;
                }
                if (const std::optional<uint32_t> found = TableLookup(*string, pixel)) {
                    string = found;
                    continue;
                }
                WriteCode(*string);
                const uint32_t index = TableAdd(*string, pixel);
                string = pixel;
                if (index > (uint32_t {1} << width_) - 1) {
                    if (width_ == MaxCodeBits) {
                        WriteCode(clearCode_);
                        TableReset();
                        width_ = codeSize_ + 1;
                    } else {
                        ++width_;
                    }
                }
            }
        }
        if (string)
            WriteCode(*string);
        WriteCode(clearCode_ + 1);
        FlushBlock();
    }

private:
    static constexpr uint16_t EmptySlot = 0xFFFF;
    static constexpr uint32_t HashSlots = 9973;
    static constexpr uint32_t HashProbe = 2039;

    void TableReset()
    {
        std::fill(hash_.begin(), hash_.end(), EmptySlot);
        next_ = clearCode_ + 2;
    }

    static uint32_t Slot(uint32_t prefix, uint8_t byte)
    {
        return ((uint32_t {byte} << CHAR_BIT) ^ prefix) % HashSlots;
    }

    // The index given to (prefix, byte); TableEntries when the table is full.
    uint32_t TableAdd(uint32_t prefix, uint8_t byte)
    {
        if (next_ >= TableEntries)
            return TableEntries;
        uint32_t slot = Slot(prefix, byte);
        while (hash_[slot] != EmptySlot)
            slot = (slot + HashProbe) % HashSlots;
        hash_[slot] = static_cast<uint16_t>(next_);
        prefix_[next_] = static_cast<uint16_t>(prefix);
        suffix_[next_] = byte;
        return next_++;
    }

    std::optional<uint32_t> TableLookup(uint32_t prefix, uint8_t byte) const
    {
        for (uint32_t slot = Slot(prefix, byte); hash_[slot] != EmptySlot;
             slot = (slot + HashProbe) % HashSlots)
            if (prefix_[hash_[slot]] == prefix && suffix_[hash_[slot]] == byte)
                return hash_[slot];
        return std::nullopt;
    }

    void WriteCode(uint32_t code)
    {
        bitBuffer_ |= uint64_t {code} << bitCount_;
        bitCount_ += width_;
        while (bitCount_ >= CHAR_BIT) {
            PutByte(static_cast<uint8_t>(bitBuffer_));
            bitBuffer_ >>= CHAR_BIT;
            bitCount_ -= CHAR_BIT;
        }
    }

    void PutByte(uint8_t byte)
    {
        block_[blockBytes_++] = byte;
        if (blockBytes_ == MaxSubBlock)
            WriteBlock();
    }

    void WriteBlock()
    {
        file_.Put(static_cast<uint8_t>(blockBytes_));
        file_.Write(block_.data(), blockBytes_);
        blockBytes_ = 0;
    }

    // The partly filled last byte and the last, shorter sub-block.
    void FlushBlock()
    {
        if (bitCount_ > 0)
            PutByte(static_cast<uint8_t>(bitBuffer_));
        bitBuffer_ = 0;
        bitCount_ = 0;
        if (blockBytes_ > 0)
            WriteBlock();
    }

    OutputFile& file_;
    const Raster2DAbstract& raster_;
    unsigned codeSize_;
    uint32_t clearCode_;
    unsigned width_ = 0;
    uint32_t next_ = 0;
    std::array<uint16_t, HashSlots> hash_ {};
    std::array<uint16_t, TableEntries> prefix_ {};
    std::array<uint8_t, TableEntries> suffix_ {};
    std::array<uint8_t, MaxSubBlock> block_ {};
    size_t blockBytes_ = 0;
    uint64_t bitBuffer_ = 0;
    unsigned bitCount_ = 0;
};

// The logical screen holds every picture of the chain: the widest and the tallest.
int WriteGifScreen(OutputFile& file, std::span<const GifPicture> pictures, bool version89a)
{
    const GifPicture& picture = pictures.front();
    const bool chain = pictures.size() > 1;
    uint32_t width = 0;
    uint32_t height = 0;
    for (const GifPicture& each : pictures) {
        width = std::max(width, each.raster->Size);
        height = std::max(height, each.raster->Rows);
    }
    const int bits = picture.raster->GetBitsPerPixel();
    // A single frame always gives a global table (its palette or a grey ramp); a chain gives one
    // only where the flags ask for it (8 bits). The table covers every pixel value, whatever the
    // palette's length.
    const unsigned sizeField = BitLength(uint32_t {1} << bits) - 1;
    const auto flags = static_cast<uint8_t>(
        (((chain ? bits : bits | MaxGifBits) << ColourResolutionShift) & 0xFF) | (sizeField & TableSizeMask));
    if (savestruct(file.get(), "a3a3wwbbb", GifSignature, version89a ? Version89a : Version87a,
            static_cast<uint16_t>(width), static_cast<uint16_t>(height), flags, uint8_t {0}, uint8_t {0})
        != ScreenRecordBytes)
        return GifHeaderWriteFailed;
    if (flags & ColourTableFlag) {
        const Buffer<uint8_t> table = ColourTableBytes(picture.palette, bits);
        if (table.empty())
            return GifWriteFailed;
        file.Write(table.data(), table.size());
    }
    return SaveOk;
}

// A graphic control extension naming the picture's transparent index: introducer, label, the
// block's length, the block (flags, no delay, the index) and the empty block that ends it.
void WriteGraphicControl(OutputFile& file, uint8_t transparent)
{
    constexpr size_t FramingBytes = 4;
    const std::array<uint8_t, GraphicControlBytes + FramingBytes> extension
        = {ExtensionIntroducer, GraphicControlLabel, GraphicControlBytes,
            RestoreBackground | TransparentColourFlag, 0, 0, transparent, 0};
    file.Write(extension.data(), extension.size());
}

int WriteImage(OutputFile& file, const GifPicture& picture, bool chain)
{
    const Raster2DAbstract& raster = *picture.raster;
    const int bits = raster.GetBitsPerPixel();
    WriteComments(file, *picture.frame);
    if (picture.transparent)
        WriteGraphicControl(file, *picture.transparent);
    file.Put(ImageSeparator);
    GifImageDescriptor descriptor;
    descriptor.width = static_cast<uint16_t>(raster.Size);
    descriptor.height = static_cast<uint16_t>(raster.Rows);
    if (chain)
        descriptor.flags = static_cast<uint8_t>(ColourTableFlag | ((bits - 1) & TableSizeMask));
    if (WriteGifImageDescriptor(file, descriptor) != DescriptorRecordBytes)
        return GifWriteFailed;
    if (chain) {
        const Buffer<uint8_t> table = ColourTableBytes(picture.palette, bits);
        if (table.empty())
            return GifWriteFailed;
        file.Write(table.data(), table.size());
    }
    const unsigned codeSize = std::max<unsigned>(static_cast<unsigned>(bits), MinWrittenCodeSize);
    file.Put(static_cast<uint8_t>(codeSize));
    GifLzwEncoder(file, raster, codeSize).Encode();
    file.Put(0);
    return file.Failed() ? GifWriteFailed : SaveOk;
}

// GIF holds one transparent colour and no partial opacity: pixels with opacity below half become
// the transparent colour and the others are written opaque. The opaque colours take the first
// indexes in ascending packed order (R | G << 8 | B << 16) and the transparent colour the index
// after them, which no opaque colour uses. GifTooManyColours when they do not fit one table.
int IndexColours(const Raster2DAbstract& raster, GifPicture& picture)
{
    Ref<Raster1DAbstractRGBA> line(MakeRaster1DRGBA(Rgb8Code, raster.Size));
    if (!line || !line->Data)
        return GifNoMemory;
    const auto clearAt = [&](uint32_t x) { return line->Data[RgbaBytes * x + 3] < HalfOpaque; };
    const auto colourAt = [&](uint32_t x) {
        const uint8_t* pixel = line->Data + RgbaBytes * x;
        return uint32_t {pixel[0]} | uint32_t {pixel[1]} << 8 | uint32_t {pixel[2]} << 16;
    };
    constexpr uint32_t MaxEntries = uint32_t {1} << MaxGifBits;
    Buffer<uint32_t> colours;
    bool clear = false;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        raster.GetRowTo(y, line.get());
        for (uint32_t x = 0; x < raster.Size; ++x) {
            if (clearAt(x)) {
                clear = true;
                continue;
            }
            const uint32_t colour = colourAt(x);
            const auto at = std::lower_bound(colours.begin(), colours.end(), colour);
            if (at != colours.end() && *at == colour)
                continue;
            if (colours.size() == MaxEntries)
                return GifTooManyColours;
            colours.insert(at, colour);
        }
    }
    const auto opaqueColours = static_cast<uint32_t>(colours.size());
    const uint32_t entries = opaqueColours + (clear ? 1 : 0);
    if (entries > MaxEntries)
        return GifTooManyColours;
    picture.colourTable.reset(BuildPalette(entries, MaxGifBits));
    const int bits = NormalizePlanes(static_cast<int>(std::max(BitLength(entries), 1U)));
    picture.indexes.reset(MakeRaster2D(GreyCode(bits), raster.Size, raster.Rows));
    if (!picture.colourTable || !picture.indexes || !picture.indexes->RowData)
        return GifNoMemory;
    for (uint32_t i = 0; i < opaqueColours; ++i)
        picture.colourTable->SetValue(i, colours[i]);
    if (clear)
        picture.transparent = static_cast<uint8_t>(opaqueColours);
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        raster.GetRowTo(y, line.get());
        uint8_t* row = picture.indexes->GetRow(y);
        for (uint32_t x = 0; x < raster.Size; ++x) {
            const auto index = clearAt(x)
                ? opaqueColours
                : static_cast<uint32_t>(
                    std::lower_bound(colours.begin(), colours.end(), colourAt(x)) - colours.begin());
            picture.indexes->SetValueRaw(row, x, index);
        }
    }
    picture.raster = picture.indexes.get();
    picture.palette = picture.colourTable.get();
    return SaveOk;
}

// The frame as it is written, or the code for a frame that cannot be written.
int MakePicture(const ImageFrame& frame, GifPicture& picture)
{
    const Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    const bool fits = raster.Size <= MaxDimension && raster.Rows <= MaxDimension;
    picture.frame = &frame;
    if (raster.GetChannels() == RgbaBytes && bits > 0 && fits)
        return IndexColours(raster, picture);
    if (bits > MaxGifBits)
        return GifTooDeep;
    if (bits < 0)
        return GifNegativeDepth;
    if (bits == 0 || raster.GetChannels() != 1 || !fits)
        return SaveNothingToWrite;
    picture.raster = &raster;
    picture.palette = frame.Palette;
    return SaveOk;
}

int WriteGifFile(OutputFile& file, const ImageFrame& frame)
{
    if (!HasPixels(frame))
        return SaveNothingToWrite;
    Buffer<GifPicture> pictures;
    bool extensions = false; // comments or transparent colours, which need version 89a
    for (const ImageFrame* current = &frame; current; current = current->Next.get()) {
        if (!HasPixels(*current))
            continue; // a frame without pixels is left out
        if (const int code = MakePicture(*current, pictures.emplace_back()); code != SaveOk)
            return code;
        extensions = extensions || HasComment(*current) || pictures.back().transparent;
    }
    const bool chain = pictures.size() > 1;
    if (const int code = WriteGifScreen(file, pictures, extensions); code != SaveOk)
        return code;
    for (const GifPicture& picture : pictures)
        if (const int code = WriteImage(file, picture, chain); code != SaveOk)
            return code;
    file.Put(Trailer);
    const std::array<uint8_t, TrailingRecordBytes> emptyRecord {};
    file.Write(emptyRecord.data(), emptyRecord.size());
    return SaveOk;
}

} // namespace

const ImageFormatHandler GifFormat {
    .read = ReadGifFile, .write = WriteGifFile, .writeFailed = GifWriteFailed};
