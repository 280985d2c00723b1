// Icon (.ICO) and cursor (.CUR) files: a directory of images, each a device-independent bitmap
// or a PNG stream.
//
// Every field is little-endian. Header (6 bytes): reserved 0, type (1 icon, 2 cursor), image
// count. Directory entry i (16 bytes at 6 + 16 i): width, height, colour count, reserved (bytes;
// a width or height byte 0 stands for 256), two 16-bit fields (icons: planes and bit count;
// cursors: hot spot x and y), the size and the file offset of the image data. A bitmap image is an
// info header whose height counts two row sets, the palette, the colour rows and the 1-bit
// transparency rows (set bit: transparent), both bottom-up and padded to 4 bytes.
//
// A loaded image with transparency comes as 8-bit RGBA whose fourth channel is the alpha (255
// opaque), as for PNG: 32-bit bitmaps with their own alpha, PNG images with alpha, and bitmaps of
// other depths whose transparency rows have a bit set. A fully opaque bitmap keeps its depth and
// palette. A cursor's hot spot travels as the "Hotspot" property: x and y as 32-bit integers.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/Dib.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster1DRGB.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint16_t IconType = 1;
constexpr uint16_t CursorType = 2;
constexpr uint64_t IconHeaderBytes = 6;
constexpr uint64_t DirEntryBytes = 16;
constexpr int HeaderRecordBytes = 6;
constexpr int DirEntryRecordBytes = 16;

constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t InfoHeaderSizes[] = {40, 52, 56, 64, 78, 108, 124};
constexpr size_t CoreWidthAt = 4; // 16-bit fields
constexpr size_t CoreHeightAt = 6;
constexpr size_t CoreBitCountAt = 10;
constexpr size_t InfoWidthAt = 4; // 32-bit width and height, 16-bit planes and bit count
constexpr size_t InfoHeightAt = 8;
constexpr size_t InfoBitCountAt = 14;
constexpr size_t InfoCompressionAt = 16;
constexpr size_t InfoColoursUsedAt = 32;
constexpr uint32_t CompressionNone = 0;
constexpr uint32_t CompressionBitFields = 3; // raw rows, colour masks after a 40-byte header
constexpr uint32_t CorePaletteEntryBytes = 3;
constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G'};

constexpr uint32_t FullSide = 256; // a size byte 0
constexpr uint32_t RowAlignment = 4;
constexpr uint32_t PaletteEntryBytes = 4;
constexpr int PaletteChannelBits = 8;

// Writer codes of this family besides the shared ones.
constexpr int IcoDepthRefused = -9; // 16 bits, more than 24 bits, float samples or a side above 256
constexpr int IcoWriteFailed = SaveCannotOpen;

struct IconDirEntry {
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t colourCount = 0;
    uint8_t reserved = 0;
    uint16_t planesOrHotspotX = 0;
    uint16_t bitCountOrHotspotY = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
};

int ReadIconHeader(ByteSource& in, uint16_t& reserved, uint16_t& type, uint16_t& count)
{
    return loadstruct(in, "www", &reserved, &type, &count);
}

int ReadIconDirEntry(ByteSource& in, IconDirEntry& entry)
{
    return loadstruct(in, "bbbbwwdd", &entry.width, &entry.height, &entry.colourCount, &entry.reserved,
        &entry.planesOrHotspotX, &entry.bitCountOrHotspotY, &entry.size, &entry.offset);
}

uint64_t PaddedRowBytes(uint32_t width, int bits)
{
    const uint64_t bytes = RowBytes(width, bits).Value();
    return (bytes + RowAlignment - 1) / RowAlignment * RowAlignment;
}

// The byte ranges of the file taken by the directory and the images read so far; an image whose
// data overlap one of them is not read, so every byte of the file is decoded at most once.
class TakenRanges {
public:
    explicit TakenRanges(uint64_t directoryEnd) { ranges_.emplace(0, directoryEnd); }

    [[nodiscard]] bool Take(uint64_t begin, uint64_t end)
    {
        const auto after = ranges_.lower_bound(begin); // the ranges held never overlap each other
        if ((after != ranges_.end() && after->first < end)
            || (after != ranges_.begin() && std::prev(after)->second > begin))
            return false;
        ranges_.emplace_hint(after, begin, end);
        return true;
    }

private:
    std::map<uint64_t, uint64_t, std::less<>, MeteredAllocator<std::pair<const uint64_t, uint64_t>>>
        ranges_; // begin to end
};

// The frame's raster as 8-bit RGBA whose alpha is opaque where the transparency bit is clear;
// `mask` holds the file's transparency rows, bottom row first.
void ApplyTransparencyMask(ImageFrame& frame, const Buffer<uint8_t>& mask, LoadBudget& budget)
{
    Raster2DAbstract& source = *frame.Raster;
    const uint32_t width = source.Size;
    const uint32_t rows = source.Rows;
    if (!budget.PictureFits(width, rows, RgbaChannels * CHAR_BIT))
        return;
    Ref<Raster2DAbstract> rgba(MakeRaster2DRGBA(Rgb8Code, width, rows));
    if (!rgba || !rgba->RowData)
        return;
    const bool indexed = frame.GetKind() == ImageFrame::KindPalette;
    const uint64_t maskRowBytes = PaddedRowBytes(width, 1);
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* row = rgba->GetRow(y);
        if (!indexed)
            rgba->SelectRow(y)->SetLine(source.SelectRow(y));
        const uint8_t* maskRow = mask.data() + (rows - 1 - y) * maskRowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = row + RgbaChannels * x;
            if (indexed) {
                const uint32_t rgb = frame.GetPixelRGB(y, x);
                for (uint32_t c = 0; c < RgbChannels; ++c)
                    pixel[c] = static_cast<uint8_t>(rgb >> (CHAR_BIT * c));
            }
            const bool transparent = (maskRow[x / CHAR_BIT] >> (CHAR_BIT - 1 - x % CHAR_BIT)) & 1;
            pixel[RgbaChannels - 1] = transparent ? 0 : Opaque;
        }
    }
    frame.AttachPalette(nullptr);
    frame.AttachRaster(rgba.get());
}

enum class EntryResult { Read, Skipped, Stop };

// The fields of a bitmap's header the icon reader needs, and where its height lies.
struct BitmapShape {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0; // both row sets
    int bitCount = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    size_t heightAt = 0;
    uint32_t paletteEntryBytes = PaletteEntryBytes;
};

// The header's fields; false for a header size the bitmap reader does not know.
bool ReadShape(const Buffer<uint8_t>& data, BitmapShape& shape)
{
    shape.headerSize = PeekDwordLE(data.data());
    if (shape.headerSize == CoreHeaderSize && data.size() >= CoreHeaderSize) {
        shape.width = PeekWordLE(data.data() + CoreWidthAt);
        shape.height = PeekWordLE(data.data() + CoreHeightAt);
        shape.bitCount = PeekWordLE(data.data() + CoreBitCountAt);
        shape.heightAt = CoreHeightAt;
        shape.paletteEntryBytes = CorePaletteEntryBytes;
        return true;
    }
    if (std::find(std::begin(InfoHeaderSizes), std::end(InfoHeaderSizes), shape.headerSize)
            == std::end(InfoHeaderSizes)
        || data.size() < InfoHeaderSize)
        return false;
    shape.width = static_cast<int32_t>(PeekDwordLE(data.data() + InfoWidthAt));
    shape.height = static_cast<int32_t>(PeekDwordLE(data.data() + InfoHeightAt));
    shape.bitCount = PeekWordLE(data.data() + InfoBitCountAt);
    shape.compression = PeekDwordLE(data.data() + InfoCompressionAt);
    shape.coloursUsed = PeekDwordLE(data.data() + InfoColoursUsedAt);
    shape.heightAt = InfoHeightAt;
    return true;
}

// The colour rows the data hold, at most the header's: raw rows after the header and the
// palette the bitmap reader reads (colour masks, which bit-field bitmaps hold instead of a
// palette, are not counted: at most one row more is taken). Compressed rows are left to the
// bitmap reader.
uint64_t ColourRowsPresent(const Buffer<uint8_t>& data, const BitmapShape& shape, uint64_t rows)
{
    if (shape.compression != CompressionNone && shape.compression != CompressionBitFields)
        return rows;
    const CheckedSize rowBytes = RowBytes(shape.width, shape.bitCount);
    if (!rowBytes.AtMost(UINT32_MAX))
        return 0;
    const uint32_t entries
        = shape.bitCount >= 1 && shape.bitCount <= CHAR_BIT ? uint32_t {1} << shape.bitCount : 0;
    const uint32_t stored
        = shape.coloursUsed == 0 || shape.coloursUsed > entries ? entries : shape.coloursUsed;
    const uint64_t rowsStart = uint64_t {shape.headerSize} + uint64_t {stored} * shape.paletteEntryBytes;
    const uint64_t paddedRow = PaddedRowBytes(static_cast<uint32_t>(shape.width), shape.bitCount);
    if (rowsStart >= data.size() || paddedRow == 0)
        return 0;
    return RowsFromData(data.size() - rowsStart, paddedRow, static_cast<uint32_t>(rows));
}

// Reads one bitmap image. The bitmap reader sees a copy of the data whose header height is the
// colour rows present (half the stored height when the data hold them all); the transparency
// rows after complete colour rows are then applied. A cut image gives its bottom rows.
EntryResult ReadBitmapEntry(
    ImageFrame& frame, Buffer<uint8_t>& data, const IconDirEntry& entry, LoadBudget& budget)
{
    BitmapShape shape;
    if (!ReadShape(data, shape))
        return EntryResult::Skipped;
    const bool widthAgrees = shape.headerSize == CoreHeaderSize
        ? shape.width == entry.width
        : shape.width == entry.width || shape.width == FullSide || entry.width == 0;
    if (!widthAgrees || shape.width <= 0 || shape.height < 2)
        return EntryResult::Stop;
    const uint64_t rows = static_cast<uint64_t>(shape.height) / 2;
    const uint64_t present = ColourRowsPresent(data, shape, rows);
    if (present == 0)
        return EntryResult::Stop; // a header without pixels
    if (shape.heightAt == CoreHeightAt) {
        const auto height = static_cast<uint16_t>(present);
        std::memcpy(data.data() + shape.heightAt, &height, sizeof height);
    } else {
        const auto height = static_cast<int32_t>(present);
        std::memcpy(data.data() + shape.heightAt, &height, sizeof height);
    }
    ByteSource bitmap(data);
    ReadDibBody(frame, bitmap, 0, budget, BlankAlpha::Transparent);
    if (!frame.Raster)
        return EntryResult::Stop;
    Raster2DAbstract& raster = *frame.Raster;
    if (raster.GetChannels() == RgbaChannels)
        return EntryResult::Read;
    if (present < rows || bitmap.Failed())
        return EntryResult::Read;
    std::optional<Buffer<uint8_t>> mask
        = budget.MakeBuffer<uint8_t>(PaddedRowBytes(raster.Size, 1) * raster.Rows);
    if (!mask)
        return EntryResult::Read;
    bitmap.ReadPartial(mask->data(), mask->size()); // rows missing at the end stay opaque
    if (std::any_of(mask->begin(), mask->end(), [](uint8_t bits) { return bits != 0; }))
        ApplyTransparencyMask(frame, *mask, budget);
    return EntryResult::Read;
}

EntryResult ReadEntry(ImageFrame& frame, ByteSource& in, const IconDirEntry& entry, uint64_t dataEnd,
    uint16_t type, LoadBudget& budget)
{
    const uint64_t size = dataEnd - entry.offset;
    std::optional<Buffer<uint8_t>> buffer
        = size < sizeof PngSignature ? std::nullopt : budget.MakeBuffer<uint8_t>(size);
    if (!buffer || !in.Seek(entry.offset))
        return EntryResult::Skipped;
    Buffer<uint8_t>& data = *buffer;
    in.Read(data.data(), data.size());
    EntryResult result = EntryResult::Read;
    const bool isPng = std::equal(std::begin(PngSignature), std::end(PngSignature), data.begin());
    // The entry's rasters come from its own bytes.
    const auto member = budget.Member(size, isPng ? Codec::Deflate : Codec::RunLength);
    if (isPng) {
        ByteSource png(data);
        ReadPngStream(png, frame, 0, budget);
        if (!frame.Raster)
            return EntryResult::Stop;
    } else {
        result = ReadBitmapEntry(frame, data, entry, budget);
        if (result != EntryResult::Read)
            return result;
    }
    if (type == CursorType) {
        auto* hotspot = new PropertyItem(HotspotProperty, 2 * sizeof(uint32_t));
        frame.AddProperty(hotspot);
        if (hotspot->Data) {
            const uint32_t spot[] = {entry.planesOrHotspotX, entry.bitCountOrHotspotY};
            std::memcpy(hotspot->Data, spot, sizeof spot);
        }
    }
    return result;
}

// Reads the entries, each from its own bytes, into the load's chain as each completes.
void ReadIconFile(ByteSource& in, uint16_t wantedType, LoadBudget& budget)
{
    uint16_t reserved = 0;
    uint16_t type = 0;
    uint16_t count = 0;
    if (ReadIconHeader(in, reserved, type, count) != HeaderRecordBytes || reserved != 0 || type != wantedType
        || count == 0)
        return;
    const uint64_t fileSize = in.Size();
    const uint64_t directoryEnd = IconHeaderBytes + DirEntryBytes * count;
    TakenRanges taken(directoryEnd);
    for (uint32_t i = 0; i < count; ++i) {
        IconDirEntry entry;
        if (!in.Seek(IconHeaderBytes + DirEntryBytes * i)
            || ReadIconDirEntry(in, entry) != DirEntryRecordBytes)
            break; // the directory ends here
        const uint64_t dataEnd = std::min<uint64_t>(uint64_t {entry.offset} + entry.size, fileSize);
        if (entry.offset >= dataEnd || !taken.Take(entry.offset, dataEnd))
            continue;
        ImageFrame image;
        const EntryResult result = ReadEntry(image, in, entry, dataEnd, type, budget);
        if (image.Raster)
            budget.NextFrame() = std::move(image);
        if (result == EntryResult::Stop)
            break;
    }
}

// --- Writing ---

int WriteIconHeader(std::FILE* stream)
{
    return savestruct(stream, "www", uint16_t {0}, IconType, uint16_t {1});
}

int WriteIconDirEntry(std::FILE* stream, const IconDirEntry& entry)
{
    return savestruct(stream, "bbbbwwdd", entry.width, entry.height, entry.colourCount, entry.reserved,
        entry.planesOrHotspotX, entry.bitCountOrHotspotY, entry.size, entry.offset);
}

bool HasPixels(const ImageFrame& frame)
{
    const Raster2DAbstract* raster = frame.Raster;
    return raster && raster->Size > 0 && raster->Rows > 0 && raster->RowData;
}

// The bit counts the writer stores: one-channel samples of up to 8 bits (palette or grey ramp)
// and 24-bit pixels, written as blue, green, red.
bool StorableDepth(const Raster2DAbstract& raster)
{
    const int bits = raster.GetBitsPerPixel();
    return (bits >= 1 && bits <= CHAR_BIT && raster.GetChannels() == 1) || bits == 24;
}

// 2^bits entries of blue, green, red, 0: the frame's palette, else the grey ramp.
Buffer<uint8_t> IconPalette(const ImageFrame& frame, int bits)
{
    const uint32_t entries = uint32_t {1} << bits;
    Buffer<uint8_t> bytes(size_t {entries} * PaletteEntryBytes);
    const APalette* palette = frame.GetKind() == ImageFrame::KindPalette ? frame.Palette : nullptr;
    const int shift
        = palette ? std::max(palette->GetBitsPerPixel() / palette->GetChannels() - PaletteChannelBits, 0) : 0;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* entry = bytes.data() + size_t {PaletteEntryBytes} * i;
        for (uint32_t c = 0; c < RgbChannels; ++c) {
            if (!palette)
                entry[c] = static_cast<uint8_t>(i * Opaque / (entries - 1));
            else if (i < palette->Size)
                entry[RgbChannels - 1 - c]
                    = static_cast<uint8_t>(palette->GetComponent(RgbChannels * i + c) >> shift);
        }
    }
    return bytes;
}

int WriteIcon(OutputFile& file, const ImageFrame& frame)
{
    if (!HasPixels(frame))
        return SaveNothingToWrite;
    Raster2DAbstract& raster = *frame.Raster;
    if (!StorableDepth(raster) || raster.Size > FullSide || raster.Rows > FullSide)
        return IcoDepthRefused;
    // 2-bit entries are written as 4-bit ones, which every icon reader takes.
    const int rasterBits = raster.GetBitsPerPixel();
    const int bits = rasterBits == 2 ? 4 : rasterBits;
    const bool colour = bits == 24;
    std::unique_ptr<Raster1DAbstractRGB> bgr(colour ? MakeRaster1DRGB(Rgb8Code, raster.Size) : nullptr);
    if (colour && (!bgr || !bgr->Data))
        return IcoWriteFailed;
    Buffer<uint8_t> palette = colour ? Buffer<uint8_t>() : IconPalette(frame, rasterBits);
    palette.resize(colour ? 0 : (size_t {1} << bits) * PaletteEntryBytes);
    const uint64_t colourRowBytes = RowBytes(raster.Size, bits).Value();
    const uint64_t colourRow = PaddedRowBytes(raster.Size, bits);
    const uint64_t maskRow = PaddedRowBytes(raster.Size, 1);

    IconDirEntry entry;
    entry.width = static_cast<uint8_t>(raster.Size % FullSide);
    entry.height = static_cast<uint8_t>(raster.Rows % FullSide);
    entry.colourCount = bits == 1 ? 2 : bits == 4 ? 16 : 0;
    entry.bitCountOrHotspotY = static_cast<uint16_t>(bits);
    entry.size = static_cast<uint32_t>(InfoHeaderSize + (colourRow + maskRow) * raster.Rows + palette.size());
    entry.offset = IconHeaderBytes + DirEntryBytes;
    BmpInfoHeader header;
    header.size = InfoHeaderSize;
    header.width = static_cast<int32_t>(raster.Size);
    header.height = static_cast<int32_t>(2 * raster.Rows);
    header.planes = 1;
    header.bitCount = static_cast<uint16_t>(bits);
    header.imageSize = static_cast<uint32_t>(colourRow * raster.Rows);
    header.coloursUsed = header.coloursImportant = colour ? 0 : uint32_t {1} << bits;

    if (WriteIconHeader(file.get()) != HeaderRecordBytes
        || WriteIconDirEntry(file.get(), entry) != DirEntryRecordBytes
        || WriteBmpInfoHeader(file.get(), header) != static_cast<int>(InfoHeaderSize))
        return IcoWriteFailed;
    file.Write(palette.data(), palette.size());
    Buffer<uint8_t> row(colourRow);
    for (uint32_t y = raster.Rows; y-- > 0;) {
        if (colour) {
            bgr->SetLine(raster.SelectRow(y));
            for (uint32_t x = 0; x < raster.Size; ++x)
                for (uint32_t c = 0; c < RgbChannels; ++c)
                    row[RgbChannels * x + c] = bgr->Data[RgbChannels * x + RgbChannels - 1 - c];
        } else if (rasterBits != bits) {
            std::fill(row.begin(), row.end(), uint8_t {0});
            for (uint32_t x = 0; x < raster.Size; ++x)
                row[x / 2] |= static_cast<uint8_t>(raster.GetPixel(y, x) << (x % 2 == 0 ? 4 : 0));
        } else {
            std::memcpy(row.data(), raster.GetRow(y), colourRowBytes);
        }
        file.Write(row.data(), row.size());
    }
    const Buffer<uint8_t> opaqueMask(maskRow * raster.Rows);
    file.Write(opaqueMask.data(), opaqueMask.size());
    return SaveOk;
}

void ReadIcoFile(ByteSource& in, LoadBudget& budget)
{
    ReadIconFile(in, IconType, budget);
}

void ReadCurFile(ByteSource& in, LoadBudget& budget)
{
    ReadIconFile(in, CursorType, budget);
}

} // namespace

const ImageFormatHandler IcoFormat {.read = ReadIcoFile, .write = WriteIcon, .writeFailed = IcoWriteFailed};

const ImageFormatHandler CurFormat {.read = ReadCurFile};
