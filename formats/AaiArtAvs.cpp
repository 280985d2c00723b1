// Three small raster formats without compression.
//
// AAI and AVS: a sequence of images, each a width and a height (32 bits; little-endian for AAI,
// big-endian for AVS; each at most 65535) followed by width x height pixels of four bytes, top
// row first. AAI pixels are blue, green, red, alpha; AVS pixels alpha, red, green, blue. The files'
// alpha is an opacity (255 opaque), as the rasters' fourth channel is. An AAI alpha of 254 also
// stands for opaque, and opaque pixels are written with 254. Every image loads as one frame of a
// chain; every frame with a raster is written, a palette frame as its colours.
//
// ART: one 1-bit image behind four 16-bit little-endian words 0, width, 0, height; rows of
// (width + 7) / 8 bytes, most significant bit first, 1 for white, with one zero pad byte after
// rows of an odd byte count. The file's length must match its header exactly.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <array>
#include <climits>
#include <cstdint>
#include <span>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/ReadGuard.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer code of this family besides the shared ones.
constexpr int NoConversionLine = -11; // the conversion line could not be made

constexpr uint32_t PixelBytes = 4;
constexpr uint64_t SizeFieldsBytes = 8;
constexpr uint8_t AaiOpaque = 254;

// Where each raster channel (R, G, B, A) lies inside a file pixel, and the byte order of the sizes.
struct RgbaLayout {
    std::array<uint32_t, PixelBytes> filePlace; // file byte of raster channel c
    bool bigEndian;
    bool opaqueIs254; // the AAI alpha rule
};

constexpr RgbaLayout AaiLayout {{2, 1, 0, 3}, false, true};
constexpr RgbaLayout AvsLayout {{1, 2, 3, 0}, true, false};
constexpr uint32_t AlphaChannel = 3;

uint32_t ReadSize(ByteSource& in, const RgbaLayout& layout)
{
    return layout.bigEndian ? in.U32BE() : in.U32LE();
}

// One file pixel into a raster pixel (both four bytes) and back.
void PixelFromFile(const uint8_t* file, uint8_t* raster, const RgbaLayout& layout)
{
    for (uint32_t c = 0; c < PixelBytes; ++c)
        raster[c] = file[layout.filePlace[c]];
}

void PixelToFile(const uint8_t* raster, uint8_t* file, const RgbaLayout& layout)
{
    for (uint32_t c = 0; c < PixelBytes; ++c)
        file[layout.filePlace[c]] = raster[c];
}

// AAI writers mark opaque pixels with alpha 254. An image holding no alpha 255 is taken to be
// written so, and its 254 is opaque; one that holds 255 keeps 254 as it is.
// Our writer uses 254 for opaque unless the image also holds a true 254, so both round-trip.
void AaiOpaqueFromFile(Raster2DAbstract& raster)
{
    const auto alphaOf = [&raster](uint32_t y, uint32_t x) -> uint8_t& {
        return raster.GetRow(y)[size_t {x} * PixelBytes + AlphaChannel];
    };
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x)
            if (alphaOf(y, x) == Opaque)
                return;
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x)
            if (alphaOf(y, x) == AaiOpaque)
                alphaOf(y, x) = Opaque;
}

void AaiOpaqueToFile(std::span<uint8_t> image)
{
    for (size_t i = AlphaChannel; i < image.size(); i += PixelBytes)
        if (image[i] == AaiOpaque)
            return;
    for (size_t i = AlphaChannel; i < image.size(); i += PixelBytes)
        if (image[i] == Opaque)
            image[i] = AaiOpaque;
}

// Images follow each other while a whole one fits in the rest of the data; the first size that
// is out of range or larger than the data ends the chain.
template <const RgbaLayout& Layout> void ReadRgbaChain(ByteSource& in, LoadBudget& budget)
{
    const RgbaLayout& layout = Layout;
    while (!in.Failed() && in.Remaining() >= SizeFieldsBytes) {
        const uint32_t width = ReadSize(in, layout);
        const uint32_t height = ReadSize(in, layout);
        if (width == 0 || height == 0 || width > MaxDimension || height > MaxDimension)
            return;
        const CheckedSize pixelBytes = CheckedSize(width) * height * PixelBytes;
        if (!pixelBytes.AtMost(in.Remaining()))
            return;
        Ref<Raster2DAbstract> raster(MakeRaster2DRGBA(Rgb8Code, width, 0));
        if (!raster)
            return;
        RowsAsReached rows(*raster, width, height);
        Buffer<uint8_t> fileRow(size_t {width} * PixelBytes);
        uint32_t rowsRead = 0;
        // Only a stream of unknown size can end early: its image keeps the rows read so far.
        for (; rowsRead < height && in.Read(fileRow.data(), fileRow.size()); ++rowsRead) {
            uint8_t* row = rows.Reach(rowsRead);
            if (!row)
                break;
            for (uint32_t x = 0; x < width; ++x)
                PixelFromFile(&fileRow[size_t {x} * PixelBytes], row + size_t {x} * PixelBytes, layout);
        }
        if (!rows.Finish())
            continue;
        if (layout.opaqueIs254)
            AaiOpaqueFromFile(*raster);
        budget.NextFrame().AttachRaster(raster.get());
    }
}

bool Writable(const Raster2DAbstract* raster)
{
    return raster && raster->Size > 0 && raster->Rows > 0 && raster->RowData;
}

bool FitsSizeFields(const Raster2DAbstract& raster)
{
    return raster.Size <= MaxDimension && raster.Rows <= MaxDimension;
}

void WriteSize(OutputFile& file, uint32_t value, bool bigEndian)
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[bigEndian ? 3 - i : i] = static_cast<uint8_t>(value >> (CHAR_BIT * i));
    file.Write(bytes, sizeof bytes);
}

// Every frame with pixels, in chain order; nothing is created when there is none or one is too
// large for the size fields.
template <const RgbaLayout& Layout> int WriteRgbaChain(OutputFile& file, const ImageFrame& chain)
{
    const RgbaLayout& layout = Layout;
    bool any = false;
    for (const ImageFrame* frame = &chain; frame; frame = frame->Next.get()) {
        if (!Writable(frame->Raster))
            continue;
        if (!FitsSizeFields(*frame->Raster))
            return SaveNothingToWrite;
        any = true;
    }
    if (!any)
        return SaveNothingToWrite;
    for (const ImageFrame* frame = &chain; frame; frame = frame->Next.get()) {
        Raster2DAbstract* raster = frame->Raster;
        if (!Writable(raster))
            continue;
        Ref<Raster1DAbstract> line(MakeRaster1DRGBA(Rgb8Code, raster->Size));
        ColourRows colours(*frame, line.get());
        if (!line || !colours.Ready())
            return NoConversionLine;
        const size_t rowBytes = size_t {raster->Size} * PixelBytes;
        Buffer<uint8_t> image(rowBytes * raster->Rows);
        for (uint32_t y = 0; y < raster->Rows; ++y) {
            const uint8_t* pixels = colours.Load(y);
            for (uint32_t x = 0; x < raster->Size; ++x)
                PixelToFile(
                    pixels + size_t {x} * PixelBytes, &image[y * rowBytes + size_t {x} * PixelBytes], layout);
        }
        if (layout.opaqueIs254)
            AaiOpaqueToFile(image);
        WriteSize(file, raster->Size, layout.bigEndian);
        WriteSize(file, raster->Rows, layout.bigEndian);
        file.Write(image.data(), image.size());
    }
    return SaveOk;
}

// --- ART ---

size_t ArtRowBytes(uint32_t width)
{
    return (size_t {width} + CHAR_BIT - 1) / CHAR_BIT;
}

size_t ArtPadBytes(uint32_t width)
{
    return ArtRowBytes(width) % 2;
}

void ReadArtImage(ByteSource& in, LoadBudget& budget)
{
    in.U16LE();
    const uint32_t width = in.U16LE();
    in.U16LE();
    const uint32_t height = in.U16LE();
    if (in.Failed() || width == 0 || height == 0)
        return;
    const uint64_t dataBytes = uint64_t {height} * (ArtRowBytes(width) + ArtPadBytes(width));
    if (in.Remaining() != dataBytes || !budget.PictureFits(width, height, 1))
        return;
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey1Code, width, height));
    if (!raster || !raster->RowData)
        return;
    for (uint32_t y = 0; y < height; ++y)
        if (!in.Read(raster->GetRow(y), ArtRowBytes(width)) || !in.Skip(ArtPadBytes(width)))
            break;
    budget.NextFrame().AttachRaster(raster.get());
}

int WriteArt(OutputFile& file, const ImageFrame& frame)
{
    Raster2DAbstract* raster = frame.Raster;
    if (!Writable(raster) || !FitsSizeFields(*raster))
        return SaveNothingToWrite;
    Ref<Raster1DAbstract> line(MakeRaster1D(Grey1Code, raster->Size));
    ColourRows colours(frame, line.get());
    if (!line || !colours.Ready())
        return NoConversionLine;
    const uint16_t header[]
        = {0, static_cast<uint16_t>(raster->Size), 0, static_cast<uint16_t>(raster->Rows)};
    for (uint16_t word : header) {
        file.Put(static_cast<uint8_t>(word));
        file.Put(static_cast<uint8_t>(word >> CHAR_BIT));
    }
    const size_t rowBytes = ArtRowBytes(raster->Size);
    for (uint32_t y = 0; y < raster->Rows; ++y) {
        file.Write(colours.Load(y), rowBytes);
        if (ArtPadBytes(raster->Size))
            file.Put(0);
    }
    return SaveOk;
}

} // namespace

const ImageFormatHandler AaiFormat {
    .read = ReadRgbaChain<AaiLayout>, .write = WriteRgbaChain<AaiLayout>, .outOfMemory = NoConversionLine};

const ImageFormatHandler AvsFormat {
    .read = ReadRgbaChain<AvsLayout>, .write = WriteRgbaChain<AvsLayout>, .outOfMemory = NoConversionLine};

const ImageFormatHandler ArtFormat {.read = ReadArtImage, .write = WriteArt, .outOfMemory = NoConversionLine};
