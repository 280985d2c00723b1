// TGA files: one image or several one after another, each an 18-byte header, an ID field, an
// optional colour map and the pixels, plain or run-length packed.
//
// Every field is little-endian. Header: ID length, colour-map type (0 none, 1 present), image
// type (1 colour-mapped, 2 true colour, 3 grey; 9, 10, 11 the same run-length packed), first
// colour-map entry, colour-map length, colour-map entry depth, x and y origin, width, height,
// pixel depth, descriptor (bits 0-3 attribute bits, bit 4 rows mirrored, bit 5 rows stored top
// first). Rows run from the bottom up otherwise. True-colour pixels are blue, green, red
// (, alpha); 15- and 16-bit pixels and map entries are 5-5-5 with red in bits 10-14. A packet
// header byte holds the pixel count minus one in its low 7 bits; bit 7 set: one pixel value
// follows and repeats, clear: that many values follow. Packets run on across row ends.
//
// Rasters: colour-mapped pixels are indexes of 1..8 bits with the map as palette; grey pixels
// grey of 1 or 8 bits; 15-, 16- and 24-bit colour 8-bit RGB; 32-bit colour 8-bit RGBA with the
// file's alpha (255 opaque).

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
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

constexpr int HeaderBytes = 18;
constexpr char HeaderLayout[] = "bbbwwbwwwwbb";

constexpr uint8_t TypeMapped = 1;
constexpr uint8_t TypeTrueColour = 2;
constexpr uint8_t TypeGrey = 3;
constexpr uint8_t TypeRunLength = 8; // added to a plain type

constexpr uint8_t DescriptorMirrored = 0x10;
constexpr uint8_t DescriptorTopFirst = 0x20;
constexpr uint8_t AlphaBits = 8; // descriptor attribute bits of 32-bit pixels

constexpr uint8_t PacketRun = 0x80;
constexpr uint8_t PacketCountMask = 0x7F;

constexpr uint32_t Mask5 = 0x1F;
constexpr int MaxIndexBits = 8;

struct TgaHeader {
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    uint8_t imageType = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelBits = 0;
    uint8_t descriptor = 0;

    uint8_t PlainType() const { return imageType & ~TypeRunLength; }
    bool RunLength() const { return (imageType & TypeRunLength) != 0; }
};

int ReadTgaHeader(ByteSource& in, TgaHeader& header)
{
    return loadstruct(in, HeaderLayout, &header.idLength, &header.mapType, &header.imageType,
        &header.mapFirst, &header.mapLength, &header.mapEntryBits, &header.xOrigin, &header.yOrigin,
        &header.width, &header.height, &header.pixelBits, &header.descriptor);
}

int WriteTgaHeader(std::FILE* file, const TgaHeader& header)
{
    return savestruct(file, HeaderLayout, header.idLength, header.mapType, header.imageType, header.mapFirst,
        header.mapLength, header.mapEntryBits, header.xOrigin, header.yOrigin, header.width, header.height,
        header.pixelBits, header.descriptor);
}

// --- Reading ---

enum class PixelKind { Index, Grey, Rgb555, Bgr, Bgra };

// How the pixels of one image become raster rows.
struct ImagePlan {
    PixelKind kind = PixelKind::Grey;
    uint32_t channels = GreyChannels; // of the raster made
    int rasterBits = 0; // of the raster made
    int filePixelBits = 0;
};

std::optional<ImagePlan> PlanImage(const TgaHeader& header)
{
    const uint8_t type = header.PlainType();
    const int bits = header.pixelBits;
    // Packets hold whole bytes a pixel.
    if (header.mapType > 1 || header.width == 0 || header.height == 0
        || (header.RunLength() && bits % CHAR_BIT != 0))
        return std::nullopt;
    if (type == TypeMapped && (bits == 1 || bits == 2 || bits == 4 || bits == MaxIndexBits))
        return ImagePlan {PixelKind::Index, GreyChannels, bits, bits};
    if (type == TypeGrey && (bits == 1 || bits == CHAR_BIT))
        return ImagePlan {PixelKind::Grey, GreyChannels, bits, bits};
    if (type != TypeTrueColour)
        return std::nullopt;
    switch (bits) {
    case 15:
    case 16:
        return ImagePlan {PixelKind::Rgb555, RgbChannels, 24, 16};
    case 24:
        return ImagePlan {PixelKind::Bgr, RgbChannels, 24, 24};
    case 32:
        return ImagePlan {PixelKind::Bgra, RgbaChannels, 32, 32};
    default:
        return std::nullopt;
    }
}

uint8_t Widen5(uint32_t value)
{
    return static_cast<uint8_t>(value << 3 | value >> 2);
}

void Store555(uint8_t* rgb, uint32_t word)
{
    rgb[0] = Widen5((word >> 10) & Mask5);
    rgb[1] = Widen5((word >> 5) & Mask5);
    rgb[2] = Widen5(word & Mask5);
}

// Blue, green, red, alpha to red, green, blue, alpha, and back.
void SwapRedBlue32(uint8_t* row, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x)
        std::swap(row[RgbaChannels * x], row[RgbaChannels * x + 2]);
}

// One row of file pixels into a raster row.
void StoreRow(const ImagePlan& plan, const uint8_t* file, uint8_t* row, uint32_t width, size_t rasterRowBytes)
{
    switch (plan.kind) {
    case PixelKind::Index:
    case PixelKind::Grey:
        std::memcpy(row, file, rasterRowBytes);
        return;
    case PixelKind::Rgb555:
        for (uint32_t x = 0; x < width; ++x)
            Store555(row + RgbChannels * x, PeekWordLE(file + 2 * x));
        return;
    case PixelKind::Bgr:
        CopySwapRB24(row, file, width);
        return;
    case PixelKind::Bgra:
        std::memcpy(row, file, rasterRowBytes);
        SwapRedBlue32(row, width);
        return;
    }
}

// The colour map as a palette for index pixels of `indexBits`; other images skip it. Null, with
// `usable` false, when the map's entries cannot be decoded or the data end inside it.
Ref<APalette> ReadColourMap(ByteSource& in, const TgaHeader& header, int indexBits, bool& usable)
{
    const uint32_t entryBytes = (header.mapEntryBits + CHAR_BIT - 1) / CHAR_BIT;
    const uint64_t mapBytes = uint64_t {entryBytes} * header.mapLength;
    usable = true;
    if (header.mapType == 0)
        return {};
    ByteSource map = in.Sub(mapBytes);
    if (map.Failed() || indexBits == 0) {
        usable = !map.Failed();
        return {};
    }
    const int entryBits = header.mapEntryBits;
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) {
        usable = false;
        return {};
    }
    const uint32_t size = uint32_t {1} << indexBits;
    Ref<APalette> palette(BuildPalette(size, CHAR_BIT));
    if (!palette) {
        usable = false;
        return {};
    }
    for (uint32_t i = 0; i < header.mapLength; ++i) {
        uint8_t bytes[RgbaChannels] = {};
        map.Read(bytes, entryBytes);
        uint8_t rgb[RgbChannels] = {bytes[2], bytes[1], bytes[0]};
        if (entryBytes == 2)
            Store555(rgb, PeekWordLE(bytes));
        const uint32_t index = uint32_t {header.mapFirst} + i;
        for (uint32_t c = 0; c < RgbChannels && index < size; ++c)
            palette->SetComponent(RgbChannels * index + c, rgb[c]);
    }
    return palette;
}

// Packets into `sink`, until the image is full, the data end or a row is refused (`stored` false).
void DecodePackets(ByteSource& in, ByteSink& sink, size_t pixelBytes, const bool& stored)
{
    uint8_t pixel[RgbaChannels] = {};
    const std::span<const uint8_t> unit(pixel, pixelBytes);
    while (!sink.Full() && stored) {
        const int packet = in.GetChar();
        if (packet < 0)
            return;
        const size_t count = (static_cast<size_t>(packet) & PacketCountMask) + 1;
        if ((packet & PacketRun) != 0) {
            if (!in.Read(pixel, pixelBytes) || !sink.PutRun(unit, count))
                return;
            continue;
        }
        for (size_t i = 0; i < count; ++i)
            if (!in.Read(pixel, pixelBytes) || !sink.PutBytes(unit))
                return;
    }
}

// The rows of one image, each taken as the data reach it, in file order.
void ReadRows(ByteSource& in, const TgaHeader& header, const ImagePlan& plan, RowsAsReached& rows,
    uint32_t rasterRowBytes, size_t fileRowBytes)
{
    Buffer<uint8_t> fileRow(fileRowBytes);
    const auto store = [&](size_t y) {
        uint8_t* row = rows.Reach(static_cast<uint32_t>(y));
        if (row)
            StoreRow(plan, fileRow.data(), row, header.width, rasterRowBytes);
        return row != nullptr;
    };
    if (!header.RunLength()) {
        for (size_t y = 0; y < header.height; ++y) {
            const size_t read = in.ReadPartial(fileRow.data(), fileRowBytes);
            if (read == 0 || !store(y) || read < fileRowBytes)
                return;
        }
        return;
    }
    // Each file row is decoded into the buffer and stored when the decoder moves on.
    std::optional<size_t> pending;
    bool stored = true;
    const auto flush = [&] {
        if (pending)
            stored = stored && store(*pending);
    };
    ByteSink sink(fileRowBytes, header.height, [&](size_t row) {
        flush();
        std::fill(fileRow.begin(), fileRow.end(), 0);
        pending = row;
        return fileRow.data();
    });
    DecodePackets(in, sink, header.pixelBits / CHAR_BIT, stored);
    flush();
}

// One image from its header on, added to the load's frames; false when the header does not pass
// or no row of the image can be read, which ends the chain.
bool ReadImage(ByteSource& in, LoadBudget& budget)
{
    TgaHeader header;
    if (ReadTgaHeader(in, header) != HeaderBytes)
        return false;
    const std::optional<ImagePlan> plan = PlanImage(header);
    if (!plan || !in.Skip(header.idLength))
        return false;
    bool mapUsable = false;
    const Ref<APalette> palette
        = ReadColourMap(in, header, plan->kind == PixelKind::Index ? plan->rasterBits : 0, mapUsable);
    if (!mapUsable)
        return false;
    Ref<Raster2DAbstract> raster(MakeChannelRaster(
        plan->channels, plan->rasterBits / static_cast<int>(plan->channels), header.width, 0));
    if (!raster)
        return false;
    RowsAsReached rows(*raster, header.width, header.height);
    ReadRows(in, header, *plan, rows, static_cast<uint32_t>(RowBytes(header.width, plan->rasterBits).Value()),
        RowBytes(header.width, plan->filePixelBits).Value());
    if (!rows.Finish((header.descriptor & DescriptorTopFirst) == 0))
        return false;
    if ((header.descriptor & DescriptorMirrored) != 0)
        FlipHorizontal(raster.get());
    ImageFrame& frame = budget.NextFrame();
    frame.AttachRaster(raster.get());
    frame.AttachPalette(palette.get());
    return true;
}

// --- Writing ---

// What a frame is written as: its header, the colour map, and the line its rows are converted
// through (null: rows written as the raster holds them).
struct ImageOutput {
    TgaHeader header;
    const APalette* palette = nullptr;
    std::unique_ptr<Raster1DAbstract> line;
    PixelKind kind = PixelKind::Grey;
    bool indexBytes = false; // 1-, 2- and 4-bit indexes written one byte each
};

ImageOutput ChooseOutput(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    const int kind = frame.GetKind();
    ImageOutput output;
    TgaHeader& header = output.header;
    header.width = static_cast<uint16_t>(raster.Size);
    header.height = static_cast<uint16_t>(raster.Rows);
    // Indexes and grey levels take whole bytes: few readers take 1-bit pixels.
    if (kind == ImageFrame::KindPalette && bits >= 1 && bits <= MaxIndexBits && raster.GetChannels() == 1) {
        output.kind = PixelKind::Index;
        output.palette = frame.Palette;
        header.imageType = TypeMapped;
        header.mapType = 1;
        header.mapLength = static_cast<uint16_t>(1U << MaxIndexBits);
        header.mapEntryBits = 24;
        header.pixelBits = static_cast<uint8_t>(MaxIndexBits);
        output.indexBytes = bits != MaxIndexBits;
        return output;
    }
    // Wider indexes are written as their colours.
    if (kind == ImageFrame::KindTrueColour || kind == ImageFrame::KindPalette
        || raster.GetChannels() >= RgbChannels) {
        const bool alpha = raster.GetChannels() == RgbaChannels;
        output.kind = alpha ? PixelKind::Bgra : PixelKind::Bgr;
        header.imageType = TypeTrueColour;
        header.pixelBits = alpha ? 32 : 24;
        header.descriptor = alpha ? AlphaBits : 0;
        const bool rgb8 = raster.GetChannels() == RgbChannels && bits == 24;
        const bool rgba8 = alpha && bits == 32;
        if ((!rgb8 && !rgba8) || kind == ImageFrame::KindPalette)
            output.line.reset(MakeChannelLine(alpha ? RgbaChannels : RgbChannels, CHAR_BIT, raster.Size));
        return output;
    }
    output.kind = PixelKind::Grey;
    header.imageType = TypeGrey;
    header.pixelBits = CHAR_BIT;
    if (bits != CHAR_BIT)
        output.line.reset(MakeRaster1D(Grey8Code, raster.Size)); // grey levels widened or narrowed
    return output;
}

Buffer<uint8_t> ColourMapBytes(const ImageOutput& output)
{
    const uint32_t entries = output.header.mapLength;
    Buffer<uint8_t> bytes(size_t {entries} * RgbChannels);
    const APalette* palette = output.palette;
    const int channelBits = palette->GetBitsPerPixel() / palette->GetChannels();
    const int shift = std::max(channelBits - CHAR_BIT, 0);
    for (uint32_t i = 0; i < entries && i < palette->Size; ++i)
        for (uint32_t c = 0; c < RgbChannels; ++c)
            bytes[RgbChannels * i + 2 - c]
                = static_cast<uint8_t>(palette->GetComponent(RgbChannels * i + c) >> shift);
    return bytes;
}

// Header, colour map and rows, top row first (descriptor bit 5): every reader honours the bit,
// and tools that keep rows in stored order then show the picture upright. Moves the raster's
// line, so it runs on the thread that owns the raster.
bool WriteImage(OutputFile& file, const ImageFrame& frame, ImageOutput& output)
{
    output.header.descriptor |= DescriptorTopFirst;
    if (WriteTgaHeader(file.get(), output.header) != HeaderBytes)
        return false;
    if (output.palette)
        file.Write(ColourMapBytes(output).data(), size_t {output.header.mapLength} * RgbChannels);
    Raster2DAbstract& raster = *frame.Raster;
    const size_t rowBytes = RowBytes(raster.Size, output.header.pixelBits).Value();
    Buffer<uint8_t> row(rowBytes);
    ColourRows rows(frame, output.line.get());
    if (!rows.Ready())
        return false;
    for (uint32_t y = 0; y < raster.Rows && !file.Failed(); ++y) {
        if (output.indexBytes) {
            for (uint32_t x = 0; x < raster.Size; ++x)
                row[x] = static_cast<uint8_t>(raster.GetPixel(y, x));
        } else {
            std::memcpy(row.data(), rows.Load(y), rowBytes);
        }
        if (output.kind == PixelKind::Bgr)
            SwapRB24(row.data(), raster.Size);
        else if (output.kind == PixelKind::Bgra)
            SwapRedBlue32(row.data(), raster.Size);
        file.Write(row.data(), rowBytes);
    }
    return !file.Failed();
}

bool FitsTheHeader(const Raster2DAbstract& raster)
{
    return raster.Size <= UINT16_MAX && raster.Rows <= UINT16_MAX;
}

int WriteTgaFile(OutputFile& file, const ImageFrame& frame)
{
    if (!FrameHasPixels(frame))
        return SaveNothingToWrite;
    Buffer<ImageOutput> outputs;
    for (const ImageFrame* current = &frame; current; current = current->Next.get()) {
        if (!FrameHasPixels(*current))
            continue; // a later frame without pixels is left out
        if (!FitsTheHeader(*current->Raster))
            return SaveNothingToWrite;
        outputs.push_back(ChooseOutput(*current));
        const ImageOutput& output = outputs.back();
        if (output.line && !output.line->Data)
            return SaveCannotOpen; // the conversion line could not be made
    }
    size_t index = 0;
    for (const ImageFrame* current = &frame; current; current = current->Next.get())
        if (FrameHasPixels(*current) && !WriteImage(file, *current, outputs[index++]))
            return SaveCannotOpen;
    return SaveOk;
}

void ReadTgaFile(ByteSource& in, LoadBudget& budget)
{
    while (ReadImage(in, budget) && !in.Failed() && in.Remaining() > 0) { }
}

} // namespace

const ImageFormatHandler TgaFormat {.read = ReadTgaFile, .write = WriteTgaFile};
