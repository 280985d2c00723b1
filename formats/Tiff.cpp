// TIFF files of uncompressed strips, in either byte order; each image file directory (IFD) of the
// chain becomes one frame.
//
// Header: "II" (little-endian) or "MM" (big-endian), 42, the offset of the first IFD; every later
// number follows the order of the mark. An IFD is an entry count, that many 12-byte entries (tag,
// type, value count, then the value itself when it fits in 4 bytes, else the offset of the
// values) and the offset of the next IFD (0 for the last). Rows lie in strips of RowsPerStrip
// rows, each row (width x bits + 7) / 8 bytes; samples wider than 8 bits follow the file's byte
// order, and FillOrder 2 stores the bits of every byte least significant first. Every IFD starts
// from the defaults (one sample of one bit, no compression, one strip, no colour map); tags that
// hold a value per sample (BitsPerSample, SampleFormat) hold one value or one for each sample.
//
// Rasters: one sample per pixel grey of 1 to 64 bits (WhiteIsZero inverted, a colour map as a
// 16-bit palette); grey with alpha (two samples of 8, 16 or 32 bits) as RGBA with the grey in
// red, green and blue; three or four samples of 8, 16 or 32 bits RGB or RGBA. Alpha is kept as
// stored; colours stored premultiplied by it (ExtraSamples 1, associated alpha) are divided back
// by it, so every raster holds straight colours. Compressed strips, planar samples, samples that
// are not unsigned integers and other photometric interpretations give no image for that IFD.
//
// The writer writes a little-endian file, one IFD and one strip per frame.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"
#include "raster/SampleMath.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint16_t TiffVersion = 42;
constexpr uint32_t HeaderBytes = 8;
constexpr int EntryRecordBytes = 12;
constexpr uint32_t IfdFixedBytes = 2 + 4; // entry count and next-IFD offset

constexpr uint16_t TagImageWidth = 256;
constexpr uint16_t TagImageLength = 257;
constexpr uint16_t TagBitsPerSample = 258;
constexpr uint16_t TagCompression = 259;
constexpr uint16_t TagPhotometric = 262;
constexpr uint16_t TagFillOrder = 266;
constexpr uint16_t TagStripOffsets = 273;
constexpr uint16_t TagOrientation = 274;
constexpr uint16_t TagSamplesPerPixel = 277;
constexpr uint16_t TagRowsPerStrip = 278;
constexpr uint16_t TagStripByteCounts = 279;
constexpr uint16_t TagPlanarConfiguration = 284;
constexpr uint16_t TagColorMap = 320;
constexpr uint16_t TagExtraSamples = 338;
constexpr uint16_t TagSampleFormat = 339;

constexpr uint16_t TypeByte = 1;
constexpr uint16_t TypeShort = 3;
constexpr uint16_t TypeLong = 4;

constexpr uint32_t CompressionNone = 1;
constexpr uint32_t FillMostSignificantFirst = 1;
constexpr uint32_t FillLeastSignificantFirst = 2;
constexpr uint32_t PhotometricWhiteIsZero = 0;
constexpr uint32_t PhotometricBlackIsZero = 1;
constexpr uint32_t PhotometricRgb = 2;
constexpr uint32_t PhotometricPalette = 3;
constexpr uint32_t PlanarContiguous = 1;
constexpr uint32_t SampleFormatUnsigned = 1;
constexpr uint32_t ExtraSampleAssociatedAlpha = 1; // colours premultiplied by the alpha
constexpr uint32_t ExtraSampleUnassociatedAlpha = 2;

constexpr uint32_t OrientationMirrored = 2;
constexpr uint32_t OrientationHalfTurn = 3;
constexpr uint32_t OrientationUpsideDown = 4;

constexpr uint32_t GreyAlphaSamples = 2;
constexpr int MaxColourMapBits = 16;
constexpr uint32_t EightToSixteen = 257;

// IFD entries one load may read in all, so a file of many IFDs stays cheap to walk.
constexpr uint32_t MaxEntriesPerLoad = 1U << 20;

// --- Reading ---

struct TiffImage {
    Ref<Raster2DAbstract> raster;
    Ref<APalette> palette;
};

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t value[4] = {};
};

class TiffReader {
public:
    TiffReader(ByteSource& in, LoadBudget& budget)
        : in_(in)
        , base_(in.Position())
        , budget_(budget)
    {
    }

    // Reads every IFD, appending a frame for each image to the load's chain.
    void ReadFile();

private:
    // The fields an IFD gives, at their defaults until it gives them.
    struct Fields {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t photometric = 0;
        uint32_t orientation = 0;
        uint32_t planar = PlanarContiguous;
        uint32_t fillOrder = FillMostSignificantFirst;
        uint32_t compression = CompressionNone;
        uint32_t samplesPerPixel = 1;
        uint32_t rowsPerStrip = UINT32_MAX;
        std::optional<TiffEntry> bitsPerSample;
        std::optional<TiffEntry> sampleFormat;
        std::optional<TiffEntry> extraSamples;
        std::optional<TiffEntry> stripOffsets;
        std::optional<TiffEntry> stripByteCounts;
        std::optional<TiffEntry> colourMap;
    };

    uint32_t Word(const uint8_t* bytes) const
    {
        return bigEndian_ ? uint32_t {bytes[0]} << CHAR_BIT | bytes[1] : PeekWordLE(bytes);
    }
    uint32_t Dword(const uint8_t* bytes) const
    {
        return bigEndian_ ? Word(bytes) << 2 * CHAR_BIT | Word(bytes + 2) : PeekDwordLE(bytes);
    }
    bool SeekTo(uint64_t offset) { return in_.Seek(base_ + offset); }

    // Value `index` of a BYTE, SHORT or LONG entry from the bytes at `bytes`.
    uint32_t ValueAt(uint16_t type, const uint8_t* bytes, size_t index) const;
    // The first value of an entry; 0 for types without numbers.
    uint32_t FirstValue(const TiffEntry& entry) const;
    // The first `count` values of an entry holding at least that many, read from the entry or
    // from where it points; nothing when it holds fewer, is of another type or lies past the end.
    std::optional<Buffer<uint32_t>> Values(const TiffEntry& entry, uint32_t count);
    // The value of a tag that holds one value for all samples or one for each: `absent` without
    // the entry; nothing when the samples' values differ or cannot be read.
    std::optional<uint32_t> SampleValue(const std::optional<TiffEntry>& entry, uint32_t absent);

    // Reads the IFD at `offset` into fields_; the next IFD's offset, or nothing when the IFD is
    // cut short or would pass the entry limit.
    std::optional<uint32_t> ReadIfd(uint32_t offset);
    // The image the fields describe; no raster when there is none to read.
    TiffImage ReadImage();
    Ref<APalette> ReadColourMap(int bits, bool& usable);
    // The bytes of each strip: its StripByteCounts value (its rows' bytes without a usable one),
    // at most the data from its offset to the end.
    Buffer<uint64_t> StripBytes(const Buffer<uint32_t>& offsets, size_t rowBytes);
    // Whether the last sample of a pixel is alpha that the colours are premultiplied by.
    bool AssociatedAlpha();
    // Reads the rows the strips' bytes reach, a row begun included, up to the first strip that
    // ends early.
    void ReadRows(RowsAsReached& rows, const Buffer<uint32_t>& offsets, const Buffer<uint64_t>& stripBytes,
        size_t rowBytes, uint32_t sampleBits, bool associatedAlpha);

    ByteSource& in_;
    uint64_t base_;
    bool bigEndian_ = false;
    Fields fields_;
    LoadBudget& budget_;
    uint32_t entriesLeft_ = MaxEntriesPerLoad;
};

uint32_t TiffReader::ValueAt(uint16_t type, const uint8_t* bytes, size_t index) const
{
    switch (type) {
    case TypeByte:
        return bytes[index];
    case TypeShort:
        return Word(bytes + 2 * index);
    case TypeLong:
        return Dword(bytes + 4 * index);
    default:
        return 0;
    }
}

uint32_t TiffReader::FirstValue(const TiffEntry& entry) const
{
    return entry.count == 0 ? 0 : ValueAt(entry.type, entry.value, 0);
}

uint32_t TypeBytes(uint16_t type)
{
    switch (type) {
    case TypeByte:
        return 1;
    case TypeShort:
        return 2;
    case TypeLong:
        return 4;
    default:
        return 0;
    }
}

std::optional<Buffer<uint32_t>> TiffReader::Values(const TiffEntry& entry, uint32_t count)
{
    const uint32_t size = TypeBytes(entry.type);
    if (size == 0 || entry.count < count)
        return std::nullopt;
    const uint64_t entryBytes = uint64_t {size} * entry.count;
    const uint64_t wanted = uint64_t {size} * count;
    const bool inEntry = entryBytes <= sizeof entry.value;
    // Values the data cannot hold are refused before their buffer is made.
    if (!inEntry && (!SeekTo(Dword(entry.value)) || in_.Remaining() < wanted))
        return std::nullopt;
    Buffer<uint8_t> bytes(static_cast<size_t>(wanted));
    if (inEntry)
        std::memcpy(bytes.data(), entry.value, bytes.size());
    else if (!in_.Read(bytes.data(), bytes.size()))
        return std::nullopt;
    Buffer<uint32_t> values(count);
    for (uint32_t i = 0; i < count; ++i)
        values[i] = ValueAt(entry.type, bytes.data(), i);
    return values;
}

std::optional<uint32_t> TiffReader::SampleValue(const std::optional<TiffEntry>& entry, uint32_t absent)
{
    if (!entry)
        return absent;
    const std::optional<Buffer<uint32_t>> values
        = Values(*entry, entry->count == 1 ? 1 : fields_.samplesPerPixel);
    if (!values || std::adjacent_find(values->begin(), values->end(), std::not_equal_to<>()) != values->end())
        return std::nullopt;
    return values->front();
}

std::optional<uint32_t> TiffReader::ReadIfd(uint32_t offset)
{
    uint16_t count = 0;
    if (!SeekTo(offset) || loadstruct(in_, bigEndian_ ? "W" : "w", &count) != 2 || count > entriesLeft_)
        return std::nullopt;
    entriesLeft_ -= count;
    fields_ = {};
    const char* layout = bigEndian_ ? "WWDa4" : "wwda4";
    for (uint16_t i = 0; i < count; ++i) {
        TiffEntry entry;
        if (loadstruct(in_, layout, &entry.tag, &entry.type, &entry.count, entry.value) != EntryRecordBytes)
            return std::nullopt;
        const uint32_t value = FirstValue(entry);
        switch (entry.tag) {
        case TagImageWidth:
            fields_.width = value;
            break;
        case TagImageLength:
            fields_.height = value;
            break;
        case TagBitsPerSample:
            fields_.bitsPerSample = entry;
            break;
        case TagCompression:
            fields_.compression = value;
            break;
        case TagPhotometric:
            fields_.photometric = value;
            break;
        case TagFillOrder:
            fields_.fillOrder = value;
            break;
        case TagStripOffsets:
            fields_.stripOffsets = entry;
            break;
        case TagStripByteCounts:
            fields_.stripByteCounts = entry;
            break;
        case TagOrientation:
            fields_.orientation = value;
            break;
        case TagSamplesPerPixel:
            fields_.samplesPerPixel = value;
            break;
        case TagRowsPerStrip:
            fields_.rowsPerStrip = value;
            break;
        case TagPlanarConfiguration:
            fields_.planar = value;
            break;
        case TagColorMap:
            fields_.colourMap = entry;
            break;
        case TagSampleFormat:
            fields_.sampleFormat = entry;
            break;
        case TagExtraSamples:
            fields_.extraSamples = entry;
            break;
        default:
            break; // tags without a bearing on the pixels read here
        }
    }
    uint32_t next = 0;
    if (loadstruct(in_, bigEndian_ ? "D" : "d", &next) != 4)
        return std::nullopt;
    return next;
}

bool IsGrey(uint32_t photometric)
{
    return photometric == PhotometricWhiteIsZero || photometric == PhotometricBlackIsZero;
}

bool PhotometricFits(uint32_t photometric, uint32_t samplesPerPixel)
{
    switch (samplesPerPixel) {
    case 1:
        return IsGrey(photometric) || photometric == PhotometricPalette;
    case GreyAlphaSamples:
        return IsGrey(photometric);
    case RgbChannels:
    case RgbaChannels:
        return photometric == PhotometricRgb;
    default:
        return false;
    }
}

// The raster of `rows` rows for pixels of `samplesPerPixel` samples; grey with alpha is made RGBA.
Raster2DAbstract* MakeRasterFor(uint32_t samplesPerPixel, uint32_t sampleBits, uint32_t width, uint32_t rows)
{
    const int bits = static_cast<int>(sampleBits);
    if (samplesPerPixel != GreyChannels && bits != CHAR_BIT && bits != 2 * CHAR_BIT && bits != 4 * CHAR_BIT)
        return nullptr; // colour of other channel widths has no class
    const uint32_t channels = samplesPerPixel == GreyAlphaSamples ? RgbaChannels : samplesPerPixel;
    return MakeChannelRaster(channels, bits, width, rows);
}

Buffer<uint64_t> TiffReader::StripBytes(const Buffer<uint32_t>& offsets, size_t rowBytes)
{
    const std::optional<Buffer<uint32_t>> counts = fields_.stripByteCounts
        ? Values(*fields_.stripByteCounts, static_cast<uint32_t>(offsets.size()))
        : std::nullopt;
    const uint64_t size = in_.Size();
    const uint64_t dataEnd = size == ByteSource::UnknownSize ? UINT64_MAX : size - base_;
    const uint64_t stripRowBytes = uint64_t {rowBytes} * std::min(fields_.rowsPerStrip, fields_.height);
    Buffer<uint64_t> bytes(offsets.size());
    for (size_t strip = 0; strip < offsets.size(); ++strip) {
        const uint64_t held = offsets[strip] >= dataEnd ? 0 : dataEnd - offsets[strip];
        bytes[strip] = std::min<uint64_t>(counts ? (*counts)[strip] : stripRowBytes, held);
    }
    return bytes;
}

// Reverses the bit order of each byte.
void ReverseBitsOfBytes(uint8_t* bytes, size_t count)
{
    static constexpr std::array<uint8_t, 256> Reversed = [] {
        std::array<uint8_t, 256> table {};
        for (unsigned byte = 0; byte < table.size(); ++byte)
            for (unsigned bit = 0; bit < CHAR_BIT; ++bit)
                if (byte & 1U << bit)
                    table[byte] |= static_cast<uint8_t>(0x80U >> bit);
        return table;
    }();
    for (size_t i = 0; i < count; ++i)
        bytes[i] = Reversed[bytes[i]];
}

// Widens `pixels` grey and alpha pairs of `sampleBytes`-byte samples at the start of `row` to
// grey, grey, grey, alpha in place, from the last pixel back.
void GreyAlphaToRgba(uint8_t* row, uint32_t pixels, size_t sampleBytes)
{
    for (uint32_t i = pixels; i-- > 0;) {
        uint8_t* source = row + size_t {i} * GreyAlphaSamples * sampleBytes;
        uint8_t* target = row + size_t {i} * RgbaChannels * sampleBytes;
        uint8_t alpha[sizeof(uint32_t)];
        std::memcpy(alpha, source + sampleBytes, sampleBytes);
        for (uint32_t c = RgbChannels; c-- > 0;)
            std::memmove(target + c * sampleBytes, source, sampleBytes);
        std::memcpy(target + RgbChannels * sampleBytes, alpha, sampleBytes);
    }
}

// A colour sample stored premultiplied by `alpha` divided back, both of at most `max`; 0 for alpha
// 0. Eight-bit samples are truncated, wider ones rounded in ImageMagick's reciprocal form (which
// decides the exact halves), so that pixels come out as PIL and ImageMagick show them.
uint32_t Unpremultiplied(uint32_t sample, uint32_t alpha, uint32_t max)
{
    if (alpha == 0)
        return 0;
    if (max == UINT8_MAX)
        return std::min(sample * max / alpha, max);
    const double reciprocal = 1.0 / (alpha * (1.0 / max));
    return static_cast<uint32_t>(std::min<uint64_t>(TruncU64(sample * reciprocal + 0.5), max));
}

// Divides the colour samples of `pixels` pixels of `samplesPerPixel` samples, the last one alpha,
// by their alpha in place.
template <typename Sample> void UnassociateAlpha(uint8_t* row, uint32_t pixels, uint32_t samplesPerPixel)
{
    constexpr uint32_t Max = std::numeric_limits<Sample>::max();
    const size_t pixelBytes = size_t {samplesPerPixel} * sizeof(Sample);
    for (uint32_t i = 0; i < pixels; ++i) {
        uint8_t* pixel = row + i * pixelBytes;
        Sample alpha = 0;
        std::memcpy(&alpha, pixel + pixelBytes - sizeof alpha, sizeof alpha);
        if (alpha == Max)
            continue; // opaque: stored as they are
        for (uint32_t c = 0; c + 1 < samplesPerPixel; ++c) {
            Sample sample = 0;
            std::memcpy(&sample, pixel + c * sizeof sample, sizeof sample);
            sample = static_cast<Sample>(Unpremultiplied(sample, alpha, Max));
            std::memcpy(pixel + c * sizeof sample, &sample, sizeof sample);
        }
    }
}

void UnassociateAlpha(uint8_t* row, uint32_t pixels, uint32_t samplesPerPixel, uint32_t sampleBits)
{
    switch (sampleBits) {
    case CHAR_BIT:
        UnassociateAlpha<uint8_t>(row, pixels, samplesPerPixel);
        return;
    case 2 * CHAR_BIT:
        UnassociateAlpha<uint16_t>(row, pixels, samplesPerPixel);
        return;
    case 4 * CHAR_BIT:
        UnassociateAlpha<uint32_t>(row, pixels, samplesPerPixel);
        return;
    default:
        return; // alpha has no raster at other widths
    }
}

bool TiffReader::AssociatedAlpha()
{
    const uint32_t spp = fields_.samplesPerPixel;
    if ((spp != GreyAlphaSamples && spp != RgbaChannels) || !fields_.extraSamples)
        return false;
    const std::optional<Buffer<uint32_t>> kind = Values(*fields_.extraSamples, 1);
    return kind && kind->front() == ExtraSampleAssociatedAlpha;
}

void TiffReader::ReadRows(RowsAsReached& rows, const Buffer<uint32_t>& offsets,
    const Buffer<uint64_t>& stripBytes, size_t rowBytes, uint32_t sampleBits, bool associatedAlpha)
{
    const bool swap = bigEndian_ != (std::endian::native == std::endian::big) && sampleBits > CHAR_BIT;
    const uint32_t rowsPerStrip = fields_.rowsPerStrip;
    const bool greyAlpha = fields_.samplesPerPixel == GreyAlphaSamples;
    const size_t sampleBytes = sampleBits / CHAR_BIT;
    uint64_t left = 0; // in the strip
    for (uint32_t y = 0; y < fields_.height; ++y) {
        if (y % rowsPerStrip == 0) {
            const uint32_t strip = y / rowsPerStrip;
            if (!SeekTo(offsets[strip]))
                return;
            left = stripBytes[strip];
        }
        uint8_t* row = left == 0 ? nullptr : rows.Reach(y);
        if (!row)
            return;
        const size_t count = static_cast<size_t>(std::min<uint64_t>(rowBytes, left));
        left -= count;
        const bool complete = in_.Read(row, count) && count == rowBytes;
        if (fields_.fillOrder == FillLeastSignificantFirst)
            ReverseBitsOfBytes(row, rowBytes);
        if (swap)
            SwapSampleBytes(row, rowBytes / (sampleBits / CHAR_BIT), sampleBits / CHAR_BIT);
        if (associatedAlpha)
            UnassociateAlpha(row, fields_.width, fields_.samplesPerPixel, sampleBits);
        if (fields_.photometric == PhotometricWhiteIsZero && !greyAlpha)
            InvertBytes(row, static_cast<uint32_t>(rowBytes));
        if (greyAlpha) {
            if (fields_.photometric == PhotometricWhiteIsZero)
                for (uint32_t x = 0; x < fields_.width; ++x)
                    InvertBytes(row + size_t {x} * GreyAlphaSamples * sampleBytes,
                        static_cast<uint32_t>(sampleBytes));
            GreyAlphaToRgba(row, fields_.width, sampleBytes);
        }
        if (!complete)
            return;
    }
}

Ref<APalette> TiffReader::ReadColourMap(int bits, bool& usable)
{
    usable = true;
    if (!fields_.colourMap || fields_.samplesPerPixel != 1 || bits > MaxColourMapBits)
        return {};
    const uint32_t entries = uint32_t {1} << bits;
    const std::optional<Buffer<uint32_t>> map = Values(*fields_.colourMap, RgbChannels * entries);
    Ref<APalette> palette(map ? BuildPalette(entries, 2 * CHAR_BIT) : nullptr);
    if (!palette) {
        usable = false; // a map too short for the depth, or past the end
        return {};
    }
    bool greyRamp = true;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t level = static_cast<uint32_t>(uint64_t {i} * UINT16_MAX / (entries - 1));
        for (uint32_t c = 0; c < RgbChannels; ++c) {
            const uint32_t value = (*map)[c * entries + i];
            palette->SetComponent(RgbChannels * i + c, value);
            greyRamp = greyRamp && value == level;
        }
    }
    // A map that is the grey ramp of the depth adds nothing to the grey levels.
    return greyRamp ? Ref<APalette>() : palette;
}

TiffImage TiffReader::ReadImage()
{
    const Fields& f = fields_;
    const uint32_t spp = f.samplesPerPixel;
    if (f.compression != CompressionNone || !f.stripOffsets || f.stripOffsets->count == 0
        || f.rowsPerStrip == 0 || f.width == 0 || f.height == 0 || f.planar != PlanarContiguous
        || (f.fillOrder != FillMostSignificantFirst && f.fillOrder != FillLeastSignificantFirst)
        || !PhotometricFits(f.photometric, spp)
        || SampleValue(f.sampleFormat, SampleFormatUnsigned) != SampleFormatUnsigned)
        return {};
    const std::optional<uint32_t> bits = SampleValue(f.bitsPerSample, 1);
    if (!bits || *bits == 0 || uint64_t {*bits} * spp > static_cast<uint64_t>(MaxBitsPerPixel))
        return {};
    const uint32_t sampleBits = *bits;
    const int pixelBits = static_cast<int>(sampleBits * spp); // in the file
    const int rasterBits = static_cast<int>(sampleBits * (spp == GreyAlphaSamples ? RgbaChannels : spp));
    const uint32_t strips = (f.height - 1) / f.rowsPerStrip + 1;
    if (f.stripOffsets->count != strips || !budget_.PictureFits(f.width, f.height, rasterBits))
        return {};
    const std::optional<Buffer<uint32_t>> offsets = Values(*f.stripOffsets, strips);
    bool mapUsable = false;
    const Ref<APalette> palette = ReadColourMap(pixelBits, mapUsable);
    if (!offsets || !mapUsable)
        return {};
    const size_t rowBytes = RowBytes(f.width, pixelBits).Value();
    const Buffer<uint64_t> stripBytes = StripBytes(*offsets, rowBytes);
    uint64_t pageBytes = 0;
    for (const uint64_t bytes : stripBytes)
        pageBytes += bytes;
    // The page's raster is paid by its own strips, each use of a shared strip again.
    const auto member = budget_.Member(pageBytes, Codec::Raw);
    Ref<Raster2DAbstract> raster(MakeRasterFor(spp, sampleBits, f.width, 0));
    if (!raster)
        return {};
    const bool associatedAlpha = AssociatedAlpha();
    RowsAsReached rows(*raster, f.width, f.height);
    ReadRows(rows, *offsets, stripBytes, rowBytes, sampleBits, associatedAlpha);
    if (!rows.Finish(false))
        return {};
    if (f.orientation == OrientationMirrored || f.orientation == OrientationHalfTurn)
        FlipHorizontal(raster.get());
    if (f.orientation == OrientationHalfTurn || f.orientation == OrientationUpsideDown)
        FlipVertical(raster.get());
    return {raster, palette};
}

void TiffReader::ReadFile()
{
    char mark[2] = {};
    uint16_t version = 0;
    uint32_t offset = 0;
    if (!in_.Read(mark, sizeof mark))
        return;
    if (mark[0] == 'M' && mark[1] == 'M')
        bigEndian_ = true;
    else if (mark[0] != 'I' || mark[1] != 'I')
        return;
    if (loadstruct(in_, bigEndian_ ? "WD" : "wd", &version, &offset) != 6 || version != TiffVersion)
        return;
    ChainGuard visited;
    while (offset != 0 && visited.Visit(offset)) {
        const std::optional<uint32_t> next = ReadIfd(offset);
        if (!next)
            break;
        const TiffImage image = ReadImage();
        if (image.raster) {
            ImageFrame& frame = budget_.NextFrame();
            frame.AttachRaster(image.raster.get());
            frame.AttachPalette(image.palette.get());
        }
        offset = *next;
    }
}

// --- Writing ---

struct OutputEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// What a frame is written as, and where its parts lie in the file.
struct FrameOutput {
    Raster2DAbstract* raster = nullptr;
    std::unique_ptr<Raster1DAbstract> line; // rows converted through it; null: as they are
    const APalette* palette = nullptr; // written as the colour map
    uint32_t samplesPerPixel = 1;
    uint32_t sampleBits = 0;
    uint64_t rowBytes = 0;
    uint64_t ifdOffset = 0;
    Buffer<OutputEntry> entries;
    uint64_t dataBytes = 0; // after the IFD, padded to an even count
};

// The samples a frame is written with; false for float samples, which are not written.
bool ChooseSamples(const ImageFrame& frame, FrameOutput& output)
{
    Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    const uint32_t channels = raster.GetChannels();
    if (bits <= 0)
        return false;
    output.raster = &raster;
    const bool rgb565 = channels == RgbChannels && bits == 2 * CHAR_BIT;
    const bool colourGrey = channels == 1 && bits == RgbChannels * CHAR_BIT; // true-colour grey raster
    if (rgb565 || colourGrey) {
        output.line.reset(MakeRaster1DRGB(Rgb8Code, raster.Size));
        output.samplesPerPixel = RgbChannels;
        output.sampleBits = CHAR_BIT;
    } else {
        output.samplesPerPixel = channels;
        output.sampleBits = static_cast<uint32_t>(bits) / channels;
    }
    if (channels == 1 && !colourGrey && frame.GetKind() == ImageFrame::KindPalette
        && bits <= MaxColourMapBits)
        output.palette = frame.Palette;
    output.rowBytes
        = RowBytes(raster.Size, static_cast<int>(output.samplesPerPixel * output.sampleBits)).Value();
    return !output.line || output.line->Data;
}

// Lays out the IFD and data of a frame whose IFD starts at `offset`; false when an offset or
// size would not fit in 32 bits.
bool LayOut(FrameOutput& output, uint64_t offset)
{
    const Raster2DAbstract& raster = *output.raster;
    const uint32_t spp = output.samplesPerPixel;
    const bool ownBitsBlock = spp > 2; // two SHORTs fit in the entry itself
    const uint32_t mapEntries = output.palette ? RgbChannels << output.sampleBits : 0;
    const uint32_t entryCount = 9 + (output.palette ? 1 : 0) + (spp == RgbaChannels ? 1 : 0);
    output.ifdOffset = offset;
    const uint64_t dataStart = offset + IfdFixedBytes + uint64_t {EntryRecordBytes} * entryCount;
    const uint64_t bitsBytes = ownBitsBlock ? 2 * uint64_t {spp} : 0;
    const CheckedSize stripBytes = CheckedSize(output.rowBytes) * CheckedSize(raster.Rows);
    const uint64_t stripOffset = dataStart + bitsBytes;
    const CheckedSize mapOffset = CheckedSize(stripOffset) + stripBytes;
    const CheckedSize end = mapOffset + CheckedSize(2 * uint64_t {mapEntries});
    if (!end.AtMost(UINT32_MAX - 1))
        return false;
    output.dataBytes = (end.Value() + 1) / 2 * 2 - dataStart;
    const uint16_t sizeType = raster.Size > UINT16_MAX || raster.Rows > UINT16_MAX ? TypeLong : TypeShort;
    const uint32_t photometric = output.palette ? PhotometricPalette
        : spp > 1                               ? PhotometricRgb
                                                : PhotometricBlackIsZero;
    output.entries = {
        {TagImageWidth, sizeType, 1, raster.Size},
        {TagImageLength, sizeType, 1, raster.Rows},
        {TagBitsPerSample, TypeShort, spp,
            ownBitsBlock ? static_cast<uint32_t>(dataStart) : output.sampleBits},
        {TagCompression, TypeShort, 1, CompressionNone},
        {TagPhotometric, TypeShort, 1, photometric},
        {TagStripOffsets, TypeLong, 1, static_cast<uint32_t>(stripOffset)},
        {TagSamplesPerPixel, TypeShort, 1, spp},
        {TagRowsPerStrip, TypeLong, 1, raster.Rows},
        {TagStripByteCounts, TypeLong, 1, static_cast<uint32_t>(stripBytes.Value())},
    };
    if (output.palette)
        output.entries.push_back(
            {TagColorMap, TypeShort, mapEntries, static_cast<uint32_t>(mapOffset.Value())});
    if (spp == RgbaChannels)
        output.entries.push_back({TagExtraSamples, TypeShort, 1, ExtraSampleUnassociatedAlpha});
    return true;
}

Buffer<uint8_t> ColourMapBytes(const FrameOutput& output)
{
    const uint32_t entries = uint32_t {1} << output.sampleBits;
    Buffer<uint8_t> bytes(size_t {entries} * RgbChannels * 2);
    const APalette& palette = *output.palette;
    const bool eightBit = palette.GetBitsPerPixel() / palette.GetChannels() == CHAR_BIT;
    for (uint32_t i = 0; i < entries && i < palette.Size; ++i)
        for (uint32_t c = 0; c < RgbChannels; ++c) {
            const uint32_t value
                = palette.GetComponent(RgbChannels * i + c) * (eightBit ? EightToSixteen : 1);
            uint8_t* word = bytes.data() + 2 * (size_t {c} * entries + i);
            word[0] = static_cast<uint8_t>(value);
            word[1] = static_cast<uint8_t>(value >> CHAR_BIT);
        }
    return bytes;
}

// The IFD and data of one frame, then the padding byte when the data end odd. Moves the
// raster's line, so it runs on the thread that owns the raster.
bool WriteFrame(OutputFile& file, FrameOutput& output, uint64_t nextIfd)
{
    if (savestruct(file.get(), "w", static_cast<uint16_t>(output.entries.size())) != 2)
        return false;
    for (const OutputEntry& entry : output.entries)
        if (savestruct(file.get(), "wwdd", entry.tag, entry.type, entry.count, entry.value)
            != EntryRecordBytes)
            return false;
    if (savestruct(file.get(), "d", static_cast<uint32_t>(nextIfd)) != 4)
        return false;
    uint64_t written = 0;
    if (output.samplesPerPixel > 2)
        for (uint32_t i = 0; i < output.samplesPerPixel; ++i) {
            written += 2;
            if (savestruct(file.get(), "w", static_cast<uint16_t>(output.sampleBits)) != 2)
                return false;
        }
    Raster2DAbstract& raster = *output.raster;
    const size_t rowBytes = output.rowBytes;
    for (uint32_t y = 0; y < raster.Rows && !file.Failed(); ++y) {
        const uint8_t* row = raster.GetRow(y);
        if (output.line) {
            output.line->SetLine(raster.SelectRow(y));
            row = output.line->Data;
        }
        file.Write(row, rowBytes);
        written += rowBytes;
    }
    if (output.palette) {
        const Buffer<uint8_t> map = ColourMapBytes(output);
        file.Write(map.data(), map.size());
        written += map.size();
    }
    if (written < output.dataBytes)
        file.Put(0);
    return !file.Failed();
}

int WriteTiffFile(OutputFile& file, const ImageFrame& first)
{
    const ImageFrame* frame = &first;
    while (frame && !FrameHasPixels(*frame))
        frame = frame->Next.get();
    Buffer<FrameOutput> outputs;
    uint64_t offset = HeaderBytes;
    for (; frame && FrameHasPixels(*frame); frame = frame->Next.get()) {
        FrameOutput& output = outputs.emplace_back();
        if (!ChooseSamples(*frame, output) || !LayOut(output, offset))
            return SaveNothingToWrite;
        offset = output.ifdOffset + IfdFixedBytes + uint64_t {EntryRecordBytes} * output.entries.size()
            + output.dataBytes;
    }
    if (outputs.empty())
        return SaveNothingToWrite;
    if (savestruct(file.get(), "a2wd", "II", TiffVersion, static_cast<uint32_t>(HeaderBytes)) != HeaderBytes)
        return SaveCannotOpen;
    for (size_t i = 0; i < outputs.size(); ++i)
        if (!WriteFrame(file, outputs[i], i + 1 < outputs.size() ? outputs[i + 1].ifdOffset : 0))
            return SaveCannotOpen;
    return SaveOk;
}

void ReadTiffFile(ByteSource& in, LoadBudget& budget)
{
    TiffReader(in, budget).ReadFile();
}

} // namespace

const ImageFormatHandler TiffFormat {.read = ReadTiffFile, .write = WriteTiffFile};
