// Device-independent bitmaps: .BMP and .RLE files (a file header, then a bitmap), .DIB files (the
// bitmap alone) and several .BMP bitmaps one after another in one file.
//
// Every field is little-endian. File header (14 bytes): "BM", file size, two reserved words, the
// offset of the pixel rows from the first byte of this header. A bitmap is an info header (its
// 32-bit size first: 12 for the core header with 16-bit width and height and 3-byte palette
// entries; 40, 52, 56, 64, 78, 108 or 124 with 32-bit signed width and height and 4-byte entries),
// colour masks (red, green, blue, alpha), a palette of blue, green, red (, reserved) entries and
// the rows. Rows run from the bottom up unless the height is negative and are padded to 4 bytes.
// Compression: 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 4 a JPEG stream, 5 a PNG stream, 6 bit fields
// with alpha. 16-bit pixels without bit fields are 5-5-5 (blue in the low bits); 16-bit colour is
// read into 8-bit RGB, each field widened by repeating its bits (5-bit 31 becomes 255).
//
// Only the rows the data after the header can reach are made (stored rows, or what the longest
// RLE runs can fill): a truncated bitmap keeps the rows that came, a header alone gives none.
//
// The fourth channel of a raster read from a bitmap is the file's alpha (255 opaque). Masks
// apply to bit fields only: an uncompressed 32-bit bitmap whose fourth byte is 0 in every pixel,
// as most writers make them, is opaque in bitmap files (icons keep such bytes as alpha).

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/Dib.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/IndexRowSink.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr char BmpMagic[] = {'B', 'M'};
constexpr uint32_t BmpFileHeaderSize = 14;
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t AlphaInHeaderSize = 56; // the alpha mask too
constexpr uint32_t Os2HeaderSize = 64; // OS/2 extension: no masks
constexpr uint32_t Os2ExtensionBytes = 24;
constexpr uint32_t InfoHeaderSizes[] = {40, 52, 56, 64, 78, 108, 124};
constexpr int CoreRecordBytes = 8;
constexpr int InfoRecordBytes = 36;
constexpr int FileHeaderRecordBytes = 14;
constexpr uint32_t MaskBlockBytes = 12; // a separate red, green, blue block
constexpr uint32_t MaskWithAlphaBytes = 16; // and an alpha mask

constexpr uint32_t CompressionNone = 0;
constexpr uint32_t CompressionRle8 = 1;
constexpr uint32_t CompressionRle4 = 2;
constexpr uint32_t CompressionBitFields = 3;
constexpr uint32_t CompressionJpeg = 4;
constexpr uint32_t CompressionPng = 5;
constexpr uint32_t CompressionAlphaBitFields = 6;

constexpr uint8_t RleEscape = 0x00; // next byte: 0 end of line, 1 end of bitmap, 2 delta, n absolute run
constexpr uint8_t RleEndOfLine = 0x00;
constexpr uint8_t RleEndOfBitmap = 0x01;
constexpr uint8_t RleDelta = 0x02;
constexpr size_t MaxRleRun = 255;

constexpr uint32_t Rgb555Red = 0x7C00;
constexpr uint32_t Rgb555Green = 0x03E0;
constexpr uint32_t Rgb555Blue = 0x001F;
constexpr uint32_t Rgb565Red = 0xF800;
constexpr uint32_t Rgb565Green = 0x07E0;
constexpr uint32_t Rgb565Blue = 0x001F;
constexpr uint32_t GreyWordMask = 0xFFFF;
constexpr uint32_t BgraRed = 0x00FF0000;
constexpr uint32_t BgraGreen = 0x0000FF00;
constexpr uint32_t BgraBlue = 0x000000FF;
constexpr uint32_t BgraAlpha = 0xFF000000;
constexpr uint32_t FullScale = 0xFFFFFFFF;
constexpr unsigned ChannelScaleShift = 24; // a scaled 32-bit channel to its top byte

constexpr uint16_t Wide64Limit = 8192; // 64-bit pixels: values below are multiplied by 8
constexpr uint16_t Wide64Factor = 8;
constexpr uint16_t MaxWord = 0xFFFF;
constexpr uint8_t MaxByte = 0xFF;

constexpr uint32_t RowAlignment = 4;
constexpr uint32_t PaletteEntryBytes = 4;
constexpr uint32_t CorePaletteEntryBytes = 3;
constexpr int PaletteChannelBits = 8;

// Writer codes of this family besides the shared ones.
constexpr int BmpWriteFailed = SaveCannotOpen; // a write failed, or a header field would overflow

// --- Bit fields ---

// A channel's mask; Channel() moves its value to 8 bits, narrowing wide fields and widening fields
// of up to 8 bits as repeating their bits would (the largest value becomes 255).
struct BitMask {
    uint32_t mask = 0;
    unsigned shift = 0; // zero bits below the lowest set bit
    uint32_t scale = 0; // FullScale / (mask >> shift); 0 for a zero mask

    uint8_t Channel(uint32_t pixel) const
    {
        return static_cast<uint8_t>((((pixel & mask) >> shift) * scale) >> ChannelScaleShift);
    }
};

BitMask AnalyseBitMask(uint32_t mask)
{
    BitMask result;
    result.mask = mask;
    if (mask == 0)
        return result;
    while (((mask >> result.shift) & 1) == 0)
        ++result.shift;
    result.scale = FullScale / (mask >> result.shift);
    return result;
}

// --- Reading ---

// The fields after the 32-bit size; each returns the bytes read (8 and 36 when complete).
int ReadBmpCoreHeader(ByteSource& in, BmpInfoHeader& header)
{
    uint16_t width = 0;
    uint16_t height = 0;
    const int bytes = loadstruct(in, "wwww", &width, &height, &header.planes, &header.bitCount);
    header.width = width;
    header.height = height;
    return bytes;
}

int ReadBmpInfoHeader(ByteSource& in, BmpInfoHeader& header)
{
    return loadstruct(in, "ddwwdddddd", &header.width, &header.height, &header.planes, &header.bitCount,
        &header.compression, &header.imageSize, &header.xResolution, &header.yResolution, &header.coloursUsed,
        &header.coloursImportant);
}

enum class RowMethod { Plain, BitFields, Rle8, Rle4 };
enum class RowFixup { None, SwapRedBlue, SwapRedBlueRgba, Wide64, Rgb555, Rgb565 };

// How one bitmap is read: the raster it becomes and how its rows get there.
struct BitmapPlan {
    uint32_t channels = GreyChannels;
    int sampleBits = 0;
    int rasterBits = 0;
    bool palette = false;
    RowMethod rows = RowMethod::Plain;
    RowFixup fixup = RowFixup::None;
};

bool IsBitFields(uint32_t compression)
{
    return compression == CompressionBitFields || compression == CompressionAlphaBitFields;
}

RowMethod RowsByCompression(uint32_t compression)
{
    if (compression == CompressionRle8)
        return RowMethod::Rle8;
    if (compression == CompressionRle4)
        return RowMethod::Rle4;
    return RowMethod::Plain;
}

BitmapPlan GreyPlan(int bits, RowMethod rows)
{
    return {GreyChannels, bits, bits, bits <= CHAR_BIT, rows, RowFixup::None};
}

constexpr BitmapPlan RgbBitFieldsPlan {
    RgbChannels, CHAR_BIT, 24, false, RowMethod::BitFields, RowFixup::None};

bool HasDepthClass(int bits)
{
    constexpr int depths[] = {1, 2, 4, 8, 16, 24, 32, 64};
    return std::find(std::begin(depths), std::end(depths), bits) != std::end(depths);
}

std::optional<BitmapPlan> CorePlan(const BmpInfoHeader& header)
{
    const int bits = header.bitCount;
    if (bits == 24)
        return BitmapPlan {RgbChannels, CHAR_BIT, 24, false, RowMethod::Plain, RowFixup::SwapRedBlue};
    if (!HasDepthClass(bits))
        return std::nullopt;
    return GreyPlan(bits, RowMethod::Plain);
}

std::optional<BitmapPlan> InfoPlan(const BmpInfoHeader& header)
{
    const uint32_t compression = header.compression;
    const bool bitFields = IsBitFields(compression);
    const RowMethod byCompression = RowsByCompression(compression);
    switch (header.bitCount) {
    case 1:
    case 2:
    case 4:
        return GreyPlan(header.bitCount, byCompression);
    case 8:
        return bitFields ? RgbBitFieldsPlan : GreyPlan(CHAR_BIT, byCompression);
    case 16: {
        // 16-bit colour is widened to 8-bit RGB. Bit fields without colour masks (some writers
        // leave them out) mean the default 5-5-5.
        const bool noColourMask = header.redMask == 0 && header.greenMask == 0 && header.blueMask == 0;
        if (!bitFields || noColourMask)
            return BitmapPlan {RgbChannels, CHAR_BIT, 24, false, bitFields ? RowMethod::Plain : byCompression,
                RowFixup::Rgb555};
        if (header.redMask == Rgb565Red && header.greenMask == Rgb565Green && header.blueMask == Rgb565Blue
            && header.alphaMask == 0)
            return BitmapPlan {RgbChannels, CHAR_BIT, 24, false, RowMethod::Plain, RowFixup::Rgb565};
        if (header.redMask == GreyWordMask && header.greenMask == GreyWordMask
            && header.blueMask == GreyWordMask && header.alphaMask == 0)
            return GreyPlan(2 * CHAR_BIT, RowMethod::Plain);
        return RgbBitFieldsPlan;
    }
    case 24:
        return BitmapPlan {RgbChannels, CHAR_BIT, 24, false, byCompression,
            byCompression == RowMethod::Plain ? RowFixup::SwapRedBlue : RowFixup::None};
    case 32: {
        const bool alphaFields = (compression == CompressionBitFields && header.size >= AlphaInHeaderSize)
            || compression == CompressionAlphaBitFields;
        const bool colourMask = header.redMask != 0 || header.greenMask != 0 || header.blueMask != 0;
        if (compression == CompressionNone || (alphaFields && header.alphaMask != 0 && colourMask)) {
            const bool bgra = header.redMask == BgraRed && header.greenMask == BgraGreen
                && header.blueMask == BgraBlue && header.alphaMask == BgraAlpha;
            if (compression == CompressionNone || bgra)
                return BitmapPlan {
                    RgbaChannels, CHAR_BIT, 32, false, RowMethod::Plain, RowFixup::SwapRedBlueRgba};
            return BitmapPlan {RgbaChannels, CHAR_BIT, 32, false, RowMethod::BitFields, RowFixup::None};
        }
        if (bitFields)
            return RgbBitFieldsPlan;
        return BitmapPlan {RgbChannels, CHAR_BIT, 24, false, byCompression, RowFixup::None};
    }
    case 64:
        if (bitFields)
            return std::nullopt; // the bit-field reader takes pixels of 8, 16 and 32 bits only
        return BitmapPlan {RgbaChannels, 2 * CHAR_BIT, 64, false, byCompression,
            byCompression == RowMethod::Plain ? RowFixup::Wide64 : RowFixup::None};
    default:
        return std::nullopt;
    }
}

// Widens the 16-bit words at the start of a row of `width` 8-bit RGB pixels in place, last pixel
// first, so no word is overwritten before it is read.
void WidenWords(uint8_t* row, uint32_t width, const std::array<BitMask, RgbChannels>& masks)
{
    for (uint32_t x = width; x-- > 0;) {
        const uint32_t word = PeekWordLE(row + 2 * size_t {x});
        for (uint32_t c = 0; c < RgbChannels; ++c)
            row[RgbChannels * size_t {x} + c] = masks[c].Channel(word);
    }
}

void FixRow(RowFixup fixup, uint8_t* row, uint32_t width)
{
    switch (fixup) {
    case RowFixup::None:
        return;
    case RowFixup::SwapRedBlue:
        SwapRB24(row, width);
        return;
    case RowFixup::SwapRedBlueRgba:
        SwapRB32(row, width);
        return;
    case RowFixup::Wide64:
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t channels[RgbaChannels];
            std::memcpy(channels, row + sizeof channels * x, sizeof channels);
            for (uint16_t& value : channels)
                value = value < Wide64Limit ? static_cast<uint16_t>(value * Wide64Factor) : MaxWord;
            std::swap(channels[0], channels[2]);
            std::memcpy(row + sizeof channels * x, channels, sizeof channels);
        }
        return;
    case RowFixup::Rgb555:
        WidenWords(
            row, width, {AnalyseBitMask(Rgb555Red), AnalyseBitMask(Rgb555Green), AnalyseBitMask(Rgb555Blue)});
        return;
    case RowFixup::Rgb565:
        WidenWords(
            row, width, {AnalyseBitMask(Rgb565Red), AnalyseBitMask(Rgb565Green), AnalyseBitMask(Rgb565Blue)});
        return;
    }
}

size_t PaddingOf(uint64_t rowBytes)
{
    return static_cast<size_t>((RowAlignment - rowBytes % RowAlignment) % RowAlignment);
}

// Uncompressed rows of `rowBytes` bytes in the file, bottom row first; a short read ends the
// rows.
void ReadPlainRows(ByteSource& in, Raster2DAbstract& raster, const BitmapPlan& plan, size_t rowBytes)
{
    const size_t padding = PaddingOf(rowBytes);
    for (uint32_t y = raster.Rows; y-- > 0;) {
        uint8_t* row = raster.GetRow(y);
        const size_t read = in.ReadPartial(row, rowBytes);
        // A row cut by the data end is fixed up as far as its pixels came.
        FixRow(plan.fixup, row, static_cast<uint32_t>(read * raster.Size / rowBytes));
        if (read < rowBytes)
            return;
        in.Skip(padding);
    }
}

// Makes an 8-bit RGBA raster opaque when its alpha is 0 in every pixel.
void OpaqueWhenAlphaBlank(Raster2DAbstract& raster)
{
    const auto alphaOf = [&raster](uint32_t y, uint32_t x) -> uint8_t& {
        return raster.GetRow(y)[RgbaChannels * size_t {x} + RgbaChannels - 1];
    };
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x)
            if (alphaOf(y, x) != 0)
                return;
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x)
            alphaOf(y, x) = MaxByte;
}

// Pixels of 8, 16 or 32 bits through the colour masks; false when the data end inside the rows.
bool ReadBitFieldRows(
    ByteSource& in, Raster2DAbstract& raster, const BmpInfoHeader& header, const BitmapPlan& plan)
{
    BitMask masks[RgbaChannels] = {AnalyseBitMask(header.redMask), AnalyseBitMask(header.greenMask),
        AnalyseBitMask(header.blueMask), AnalyseBitMask(header.alphaMask)};
    if (header.bitCount == 32 && header.redMask == 0 && header.greenMask == 0 && header.blueMask == 0) {
        masks[0] = AnalyseBitMask(BgraRed);
        masks[1] = AnalyseBitMask(BgraGreen);
        masks[2] = AnalyseBitMask(BgraBlue);
        masks[3] = AnalyseBitMask(0);
    }
    const uint32_t channels = plan.channels;
    const unsigned pixelBytes = header.bitCount / CHAR_BIT;
    const size_t padding = PaddingOf(static_cast<uint64_t>(pixelBytes) * raster.Size);
    for (uint32_t y = raster.Rows; y-- > 0;) {
        uint8_t* row = raster.GetRow(y);
        // A row cut by the data end stops there: no pass over pixels that were never read.
        for (uint32_t x = 0; x < raster.Size && !in.Failed(); ++x) {
            const uint32_t pixel = pixelBytes == 1 ? in.U8() : pixelBytes == 2 ? in.U16LE() : in.U32LE();
            for (uint32_t c = 0; c < RgbChannels; ++c)
                row[channels * x + c] = masks[c].Channel(pixel);
            if (channels == RgbaChannels)
                row[channels * x + 3] = masks[3].Channel(pixel);
        }
        in.Skip(padding);
        if (in.Failed())
            return false;
    }
    return true;
}

// RLE8 and RLE4 commands through a sink of one byte per unit (a byte of RLE8 rows, a pixel of
// RLE4 rows), file rows in sink order. Positions past the end of a row are dropped; every
// command consumes input, so the loop ends with the data or the image.
class RleDecoder {
public:
    RleDecoder(ByteSource& in, ByteSink& sink, bool nibbles)
        : in_(in)
        , sink_(sink)
        , nibbles_(nibbles)
    {
    }

    void Run()
    {
        while (row_ < sink_.Rows()) {
            const uint8_t count = in_.U8();
            const uint8_t value = in_.U8();
            if (in_.Failed())
                return;
            if (count != RleEscape) {
                std::array<uint8_t, MaxRleRun> units {};
                for (size_t i = 0; i < count; ++i)
                    units[i]
                        = nibbles_ ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & Mask4) : value;
                Emit(std::span(units).first(count));
                continue;
            }
            switch (value) {
            case RleEndOfLine:
                ++row_;
                x_ = 0;
                break;
            case RleEndOfBitmap:
                return;
            case RleDelta: {
                const uint8_t dx = in_.U8();
                const uint8_t dy = in_.U8();
                row_ += dy;
                x_ = std::min<size_t>(x_ + dx, sink_.RowBytes());
                break;
            }
            default:
                Absolute(value);
                break;
            }
        }
    }

private:
    static constexpr uint8_t Mask4 = 0x0F;
    static constexpr size_t WordBytes = 2;

    // n units stored as they stand, padded to a 16-bit word; the whole run is consumed.
    void Absolute(size_t count)
    {
        std::array<uint8_t, MaxRleRun> bytes {};
        std::array<uint8_t, MaxRleRun> units {};
        const size_t dataBytes = nibbles_ ? (count + 1) / 2 : count;
        const size_t storedBytes = (dataBytes + WordBytes - 1) / WordBytes * WordBytes;
        in_.Read(bytes.data(), dataBytes);
        in_.Skip(storedBytes - dataBytes);
        for (size_t i = 0; i < count; ++i)
            units[i] = nibbles_ ? static_cast<uint8_t>(i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & Mask4)
                                : bytes[i];
        Emit(std::span(units).first(count));
    }

    void Emit(std::span<const uint8_t> units)
    {
        const size_t rowBytes = sink_.RowBytes();
        if (row_ >= sink_.Rows())
            return;
        const size_t target = row_ * rowBytes + x_;
        const size_t position = sink_.Rows() * rowBytes - sink_.Left();
        if (target > position)
            sink_.Skip(target - position);
        const size_t fits = std::min(units.size(), rowBytes - x_);
        sink_.PutBytes(units.first(fits));
        x_ += fits;
    }

    ByteSource& in_;
    ByteSink& sink_;
    bool nibbles_;
    size_t row_ = 0;
    size_t x_ = 0;
};

void ReadRle8Rows(ByteSource& in, Raster2DAbstract& raster, size_t rowBytes)
{
    ByteSink sink(rowBytes, raster.Rows,
        [&raster](size_t row) { return raster.GetRow(raster.Rows - 1 - static_cast<uint32_t>(row)); });
    RleDecoder(in, sink, false).Run();
}

// RLE4 pixels land one byte each in a row buffer that is packed into the raster row once the
// decoder moves on.
void ReadRle4Rows(ByteSource& in, Raster2DAbstract& raster)
{
    IndexRowSink rows(raster, [&raster](size_t row) { return raster.Rows - 1 - static_cast<uint32_t>(row); });
    RleDecoder(in, rows.Sink(), true).Run();
    rows.Finish();
}

// Palette of 2^bits entries: n from the file, the rest set to their index; null when it is the
// grey ramp of the depth.
Ref<APalette> ReadPalette(ByteSource& in, int bits, uint32_t coloursUsed, uint32_t entryBytes)
{
    const uint32_t entries = uint32_t {1} << bits;
    Ref<APalette> palette(BuildPalette(entries, PaletteChannelBits));
    if (!palette || !palette->Data)
        return {};
    const uint32_t fromFile = coloursUsed == 0 || coloursUsed > entries ? entries : coloursUsed;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* entry = palette->Data + RgbChannels * i;
        if (i < fromFile) {
            uint8_t stored[PaletteEntryBytes] = {};
            in.Read(stored, entryBytes);
            entry[0] = stored[2];
            entry[1] = stored[1];
            entry[2] = stored[0];
        } else {
            entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
        }
    }
    if (IsGreyPalette(bits, palette.get()))
        return {};
    return palette;
}

void ReadEmbeddedStream(ImageFrame& frame, ByteSource& in, uint32_t compression, LoadBudget& budget)
{
    const uint64_t remaining = in.Remaining();
    if (remaining == 0 || remaining == ByteSource::UnknownSize)
        return;
    ByteSource stream = in.Sub(remaining);
    if (compression == CompressionJpeg) {
        const Ref<Raster2DAbstract> raster(DecodeJpegStream(stream, budget));
        frame.AttachRaster(raster.get());
    } else {
        ReadPngStream(stream, frame, 0, budget);
    }
}

// The masks that follow a header (step by header size), into `header`.
void ReadMasks(ByteSource& in, BmpInfoHeader& header, uint64_t dataOffset)
{
    if (header.size == Os2HeaderSize) {
        in.Skip(Os2ExtensionBytes);
        return;
    }
    if (header.size == InfoHeaderSize) {
        if (!IsBitFields(header.compression))
            return;
        // The room before the rows, as the 16-bit difference old files were read with.
        const uint32_t room
            = dataOffset == 0 ? MaskWithAlphaBytes : static_cast<uint16_t>(dataOffset - in.Position());
        if (room >= MaskBlockBytes) {
            header.redMask = in.U32LE();
            header.greenMask = in.U32LE();
            header.blueMask = in.U32LE();
        }
        if (room >= MaskWithAlphaBytes && header.compression == CompressionAlphaBitFields)
            header.alphaMask = in.U32LE();
        return;
    }
    header.redMask = in.U32LE();
    header.greenMask = in.U32LE();
    header.blueMask = in.U32LE();
    if (header.size >= AlphaInHeaderSize) {
        header.alphaMask = in.U32LE();
        in.Skip(header.size - AlphaInHeaderSize);
    }
}

void ReadDibBodyChecked(
    ImageFrame& frame, ByteSource& in, uint64_t dataOffset, LoadBudget& budget, BlankAlpha blankAlpha)
{
    BmpInfoHeader header;
    header.size = in.U32LE();
    if (in.Failed())
        return;
    std::optional<BitmapPlan> plan;
    uint32_t paletteEntryBytes = PaletteEntryBytes;
    if (header.size == CoreHeaderSize) {
        if (ReadBmpCoreHeader(in, header) != CoreRecordBytes || header.planes != 1 || header.width == 0
            || header.height == 0)
            return;
        plan = CorePlan(header);
        paletteEntryBytes = CorePaletteEntryBytes;
    } else if (std::find(std::begin(InfoHeaderSizes), std::end(InfoHeaderSizes), header.size)
        != std::end(InfoHeaderSizes)) {
        if (ReadBmpInfoHeader(in, header) != InfoRecordBytes || header.planes != 1 || header.width <= 0
            || header.height == 0 || header.height == INT32_MIN)
            return;
        if (header.compression == CompressionJpeg || header.compression == CompressionPng) {
            if (dataOffset != 0 ? in.Seek(dataOffset) : in.Skip(header.size - InfoHeaderSize))
                ReadEmbeddedStream(frame, in, header.compression, budget);
            return;
        }
        if (header.compression > CompressionAlphaBitFields)
            return;
        ReadMasks(in, header, dataOffset);
        plan = InfoPlan(header);
    } else {
        return;
    }
    const uint32_t width = static_cast<uint32_t>(header.width);
    const uint32_t rows = header.height < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(header.height))
                                            : static_cast<uint32_t>(header.height);
    if (!plan || in.Failed())
        return;
    const Ref<APalette> palette = plan->palette
        ? ReadPalette(in, plan->rasterBits, header.coloursUsed, paletteEntryBytes)
        : Ref<APalette>();
    if (dataOffset != 0)
        in.Seek(dataOffset);
    const size_t storedRowBytes = RowBytes(width, header.bitCount).Value();
    const size_t rowBytes = RowBytes(width, plan->rasterBits).Value();
    // Only the rows the data left can reach are made (run-length units at the codec's bound; the
    // last stored row needs no padding); with none, there is no bitmap.
    const uint64_t left = in.Remaining();
    const uint64_t runBound = CodecBound(Codec::RunLength);
    const uint32_t reached = plan->rows == RowMethod::Rle8 || plan->rows == RowMethod::Rle4
        ? RowsFromData(std::min(left, UINT64_MAX / runBound) * runBound,
            plan->rows == RowMethod::Rle8 ? rowBytes : width, rows)
        : RowsFromData(std::min(left, UINT64_MAX - RowAlignment) + PaddingOf(storedRowBytes),
            storedRowBytes + PaddingOf(storedRowBytes), rows);
    if (reached == 0 || !budget.PictureFits(uint64_t {width}, uint64_t {rows}))
        return;
    Ref<Raster2DAbstract> raster(MakeChannelRaster(plan->channels, plan->sampleBits, width, reached));
    if (!raster || !raster->RowData)
        return;
    switch (plan->rows) {
    case RowMethod::Plain:
        ReadPlainRows(in, *raster, *plan, storedRowBytes);
        if (plan->fixup == RowFixup::SwapRedBlueRgba && header.compression == CompressionNone
            && blankAlpha == BlankAlpha::Opaque)
            OpaqueWhenAlphaBlank(*raster);
        break;
    case RowMethod::BitFields:
        if (!ReadBitFieldRows(in, *raster, header, *plan))
            return;
        break;
    case RowMethod::Rle8:
        ReadRle8Rows(in, *raster, rowBytes);
        break;
    case RowMethod::Rle4:
        ReadRle4Rows(in, *raster);
        break;
    }
    if (header.size != CoreHeaderSize && header.height < 0)
        FlipVertical(raster.get());
    frame.AttachRaster(raster.get());
    frame.AttachPalette(palette.get());
}

struct BmpFileHeader {
    uint8_t magic[2] = {};
    uint32_t fileSize = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t dataOffset = 0;

    bool IsBitmap() const { return std::equal(std::begin(magic), std::end(magic), std::begin(BmpMagic)); }
};

int ReadBmpFileHeader(ByteSource& in, BmpFileHeader& header)
{
    return loadstruct(in, "a2dwwd", header.magic, &header.fileSize, &header.reserved1, &header.reserved2,
        &header.dataOffset);
}

// Reads the bitmaps of the file into the load's chain, each appended as it completes.
void ReadBmpFile(ByteSource& in, LoadBudget& budget)
{
    BmpFileHeader header;
    if (ReadBmpFileHeader(in, header) != FileHeaderRecordBytes || !header.IsBitmap())
        return;
    uint64_t start = 0;
    uint64_t previousStart = 0;
    // Each further bitmap must start after the one before, so the walk ends.
    do {
        ImageFrame& frame = budget.NextFrame();
        ReadDibBody(frame, in, start + header.dataOffset, budget, BlankAlpha::Opaque);
        if (!frame.Raster || in.Failed() || in.Remaining() == 0)
            break;
        previousStart = start;
        start = in.Position();
    } while (
        start > previousStart && ReadBmpFileHeader(in, header) == FileHeaderRecordBytes && header.IsBitmap());
}

// --- Writing ---

bool WriteBytes(std::FILE* stream, const void* bytes, size_t count)
{
    return count == 0 || std::fwrite(bytes, 1, count, stream) == count;
}

// What a frame is written as: the bit count, the header and the line its rows are converted
// through (none: rows written as they are).
struct BitmapOutput {
    BmpInfoHeader header;
    std::unique_ptr<Raster1DAbstract> line;
    bool swapRedBlue = false;
    bool framePalette = false; // the palette comes from the frame, else a grey ramp
    uint64_t rowBytes = 0;
};

bool HasPixels(const ImageFrame& frame)
{
    const Raster2DAbstract* raster = frame.Raster;
    return raster && raster->Size > 0 && raster->Rows > 0 && raster->RowData;
}

// The output of a frame with pixels; its line is null (or without Data) when the conversion line
// could not be made.
BitmapOutput ChooseOutput(const ImageFrame& frame)
{
    const Raster2DAbstract* raster = frame.Raster;
    const int bits = raster->GetBitsPerPixel();
    const int kind = frame.GetKind();
    BitmapOutput output;
    output.header.size = InfoHeaderSize;
    output.framePalette = kind == ImageFrame::KindPalette && frame.Palette;
    int bitCount = bits;
    if (raster->GetChannels() >= RgbChannels || bits == 24 || (bits == 16 && kind != ImageFrame::KindGrey)) {
        bitCount = 24;
        output.line.reset(MakeRaster1DRGB(Rgb8Code, raster->Size));
        output.swapRedBlue = true;
    } else if (bits == 2) {
        bitCount = 4;
        if (kind == ImageFrame::KindGrey)
            output.line.reset(MakeRaster1D(Grey4Code, raster->Size));
        else
            output.line = std::make_unique<Raster1D_4BitIDX>();
        output.line->AllocLine(raster->Size);
    } else if (bits != 1 && bits != 4 && bits != 8) {
        // Wider and float grey. 16-bit grey as bit fields (three masks of 0xFFFF) is read by few
        // other programs, and wrongly by some: it is written as 8-bit grey too.
        bitCount = 8;
        output.line.reset(MakeRaster1D(Grey8Code, raster->Size));
    }
    output.header.width = static_cast<int32_t>(raster->Size);
    output.header.height = static_cast<int32_t>(raster->Rows);
    output.header.planes = 1;
    output.header.bitCount = static_cast<uint16_t>(bitCount);
    output.header.coloursUsed = bitCount == 4 || bitCount == CHAR_BIT ? uint32_t {1} << bitCount : 0;
    output.rowBytes = RowBytes(raster->Size, bitCount).Value();
    return output;
}

uint32_t PaletteEntries(const BmpInfoHeader& header)
{
    const int bits = header.bitCount;
    return bits == 1 || bits == 4 || bits == CHAR_BIT ? uint32_t {1} << bits : 0;
}

bool WritePalette(std::FILE* stream, const ImageFrame& frame, const BitmapOutput& output)
{
    const uint32_t entries = PaletteEntries(output.header);
    Buffer<uint8_t> bytes(static_cast<size_t>(entries) * PaletteEntryBytes);
    const APalette* palette = output.framePalette ? frame.Palette : nullptr;
    const int channelBits = palette ? palette->GetBitsPerPixel() / palette->GetChannels() : 0;
    const int shift = std::max(channelBits - PaletteChannelBits, 0);
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* entry = bytes.data() + PaletteEntryBytes * i;
        if (palette) {
            if (i >= palette->Size)
                continue;
            for (uint32_t c = 0; c < RgbChannels; ++c)
                entry[2 - c] = static_cast<uint8_t>(palette->GetComponent(RgbChannels * i + c) >> shift);
        } else {
            entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i * MaxByte / (entries - 1));
        }
    }
    return WriteBytes(stream, bytes.data(), bytes.size());
}

// Info header, palette and rows (bottom row first) of the frame's raster. Moves the raster's
// line, so it runs on the thread that owns the raster.
bool WriteDibBody(std::FILE* stream, const ImageFrame& frame, BitmapOutput& output)
{
    const uint32_t headerBytes
        = InfoHeaderSize + (output.header.size >= AlphaInHeaderSize ? MaskWithAlphaBytes : 0);
    if (WriteBmpInfoHeader(stream, output.header) != static_cast<int>(headerBytes)
        || !WritePalette(stream, frame, output))
        return false;
    Raster2DAbstract& raster = *frame.Raster;
    const size_t rowBytes = output.rowBytes;
    Buffer<uint8_t> row(rowBytes + PaddingOf(rowBytes));
    // Colour rows are converted as colours (palette indexes too wide for a bitmap palette);
    // others through the raster's line object.
    std::optional<ColourRows> colours;
    if (output.swapRedBlue)
        colours.emplace(frame, output.line.get());
    if (colours && !colours->Ready())
        return false;
    for (uint32_t y = raster.Rows; y-- > 0;) {
        const uint8_t* source = raster.GetRow(y);
        if (colours) {
            source = colours->Load(y);
        } else if (output.line) {
            output.line->SetLine(raster.SelectRow(y));
            source = output.line->Data;
        }
        std::memcpy(row.data(), source, rowBytes);
        if (output.swapRedBlue)
            FixRow(RowFixup::SwapRedBlue, row.data(), raster.Size);
        if (!WriteBytes(stream, row.data(), row.size()))
            return false;
    }
    return true;
}

int WriteBmpFileHeader(std::FILE* stream, uint32_t fileSize, uint32_t dataOffset)
{
    return savestruct(stream, "a2dwwd", BmpMagic, fileSize, uint16_t {0}, uint16_t {0}, dataOffset);
}

// Writes the frame as one bitmap, with its file header when `fileHeader` is set.
int WriteBitmap(std::FILE* stream, const ImageFrame& frame, bool fileHeader)
{
    BitmapOutput output = ChooseOutput(frame);
    const bool converted = output.swapRedBlue || output.header.bitCount != frame.Raster->GetBitsPerPixel();
    if (converted && (!output.line || !output.line->Data))
        return SaveCannotOpen; // the conversion line could not be made
    const uint64_t paddedRow = output.rowBytes + PaddingOf(output.rowBytes);
    const CheckedSize imageSize = CheckedSize(paddedRow) * CheckedSize(frame.Raster->Rows);
    const uint64_t dataOffset = (fileHeader ? BmpFileHeaderSize : 0) + output.header.size
        + uint64_t {PaletteEntries(output.header)} * PaletteEntryBytes;
    const CheckedSize fileSize = imageSize + CheckedSize(dataOffset);
    if (!fileSize.AtMost(UINT32_MAX))
        return BmpWriteFailed;
    output.header.imageSize = static_cast<uint32_t>(imageSize.Value());
    if (fileHeader
        && WriteBmpFileHeader(
               stream, static_cast<uint32_t>(fileSize.Value()), static_cast<uint32_t>(dataOffset))
            != FileHeaderRecordBytes)
        return BmpWriteFailed;
    return WriteDibBody(stream, frame, output) ? SaveOk : BmpWriteFailed;
}

// Writes the first frame (DIB) or every frame with a raster (BMP), one bitmap after another.
template <bool Chain> int WriteBitmapFile(OutputFile& file, const ImageFrame& frame)
{
    if (!HasPixels(frame))
        return SaveNothingToWrite;
    for (const ImageFrame* current = &frame; current; current = Chain ? current->Next.get() : nullptr) {
        if (!HasPixels(*current))
            continue; // a later frame without pixels is left out
        const int result = WriteBitmap(file.get(), *current, Chain);
        if (result != SaveOk)
            return result;
    }
    return SaveOk;
}

} // namespace

void ReadDibBody(
    ImageFrame& frame, ByteSource& in, uint64_t dataOffset, LoadBudget& budget, BlankAlpha blankAlpha)
{
    budget.ReadNested(in, [&](ByteSource& source, LoadBudget& load) {
        ReadDibBodyChecked(frame, source, dataOffset, load, blankAlpha);
    });
}

int WriteBmpInfoHeader(std::FILE* stream, const BmpInfoHeader& header)
{
    int bytes = savestruct(stream, "dddwwdddddd", header.size, header.width, header.height, header.planes,
        header.bitCount, header.compression, header.imageSize, header.xResolution, header.yResolution,
        header.coloursUsed, header.coloursImportant);
    if (header.size >= AlphaInHeaderSize)
        bytes += savestruct(
            stream, "dddd", header.redMask, header.greenMask, header.blueMask, header.alphaMask);
    return bytes;
}

namespace {

// A DIB file: the bitmap without its file header. A bitmap cut short by memory gives nothing.
void ReadDibFile(ByteSource& in, LoadBudget& budget)
{
    ImageFrame read;
    ReadDibBody(read, in, 0, budget, BlankAlpha::Opaque);
    budget.NextFrame() = std::move(read);
}

} // namespace

const ImageFormatHandler BmpFormat {
    .read = ReadBmpFile, .write = WriteBitmapFile<true>, .writeFailed = BmpWriteFailed};

const ImageFormatHandler DibFormat {
    .read = ReadDibFile, .write = WriteBitmapFile<false>, .writeFailed = BmpWriteFailed};
