// VIFF images: a 1024-byte header, then the data of the first image, one plane per band (all rows
// of band 0, then band 1, ...), rows top first, each row (bits per sample x width + 7) / 8 bytes.
//
// Header: identifier 0xAB, file type, release, version, machine dependency (4 or 8: numbers and
// samples little-endian; anything else, 2 among them: big-endian), 3 reserved bytes, a 512-byte
// comment (text up to its first NUL), then 32-bit fields in that byte order: row size (width),
// column size (height), subrow size, start x, start y, pixel size x and y (floats), location type,
// location dimension, number of images, number of data bands, data storage type, data encoding,
// map scheme, map storage type, map row size, map column size, map subrow size, map enable, maps
// per cycle, colour-space model, two spare integers and two spare floats; zeros up to 1024.
//
// A colour map (map scheme 1 or 3, one band of byte indexes) lies between the header and the data.
//
// Storage types: 0 bits (one band; first pixel in the top bit, as the raster holds them), 1 bytes,
// 2 16-bit, 4 32-bit integers, 5 floats and 9 doubles (one band). Four bands hold R, G, B and
// opacity (all ones opaque), as the raster does.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/PlanarSamples.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int ViffWriteFailed = -3; // the header or a row was not written
constexpr int ViffNoStorageType = -6; // a depth or channel count VIFF has no storage type for
constexpr int ViffNoLine = -10; // a conversion line could not be made

constexpr uint8_t ViffIdentifier = 0xAB;
constexpr uint8_t FileTypeImage = 1;
constexpr uint8_t Release = 1;
constexpr uint8_t Version = 3;
constexpr uint8_t DependencyBigEndian = 2;
constexpr uint8_t DependencyLittleEndian = 4; // 8 is little-endian too
constexpr uint8_t DependencyLittleEndianWide = 8;
constexpr int PrefixBytes = 8;
constexpr int FieldBytes = 612;
constexpr uint64_t ViffHeaderBytes = 1024;
constexpr size_t CommentBytes = 512;
constexpr char LittleEndianFields[] = "A512dddddffddddddddddddddddff";
constexpr char BigEndianFields[] = "A512DDDDDFFDDDDDDDDDDDDDDDDFF";

constexpr uint32_t StorageBit = 0;
constexpr uint32_t StorageByte = 1;
constexpr uint32_t StorageWord = 2;
constexpr uint32_t StorageDword = 4;
constexpr uint32_t StorageFloat = 5;
constexpr uint32_t StorageDouble = 9;
constexpr uint32_t EncodingRaw = 0;
constexpr uint32_t MapNone = 0;
constexpr uint32_t MapOnePerBand = 1;
constexpr uint32_t MapShared = 3;
constexpr uint32_t MaxMapEntries = 256; // byte indexes
constexpr int32_t StartUnknown = -1;
constexpr uint32_t LocationImplicit = 1;
constexpr uint32_t MapEnableOptional = 1;
constexpr uint32_t ColourSpaceNone = 0;
constexpr uint32_t ColourSpaceRgb = 15; // generic RGB

struct ViffPrefix {
    uint8_t identifier = 0;
    uint8_t fileType = 0;
    uint8_t release = 0;
    uint8_t version = 0;
    uint8_t machineDependency = 0;
    uint8_t reserved[3] = {};
};

struct ViffFields {
    uint8_t comment[CommentBytes] = {};
    uint32_t rowSize = 0; // width
    uint32_t columnSize = 0; // height
    uint32_t subrowSize = 0;
    int32_t startX = 0;
    int32_t startY = 0;
    float pixelSizeX = 0;
    float pixelSizeY = 0;
    uint32_t locationType = 0;
    uint32_t locationDimension = 0;
    uint32_t images = 0;
    uint32_t bands = 0;
    uint32_t storage = 0;
    uint32_t encoding = 0;
    uint32_t mapScheme = 0;
    uint32_t mapStorage = 0;
    uint32_t mapRowSize = 0;
    uint32_t mapColumnSize = 0;
    uint32_t mapSubrowSize = 0;
    uint32_t mapEnable = 0;
    uint32_t mapsPerCycle = 0;
    uint32_t colourSpace = 0;
    uint32_t spare1 = 0;
    uint32_t spare2 = 0;
    float spareFloat1 = 0;
    float spareFloat2 = 0;
};

bool IsLittleEndian(uint8_t machineDependency)
{
    return machineDependency == DependencyLittleEndian || machineDependency == DependencyLittleEndianWide;
}

int ReadViffFields(ByteSource& in, ViffFields& f, bool littleEndian)
{
    return loadstruct(in, littleEndian ? LittleEndianFields : BigEndianFields, f.comment, &f.rowSize,
        &f.columnSize, &f.subrowSize, &f.startX, &f.startY, &f.pixelSizeX, &f.pixelSizeY, &f.locationType,
        &f.locationDimension, &f.images, &f.bands, &f.storage, &f.encoding, &f.mapScheme, &f.mapStorage,
        &f.mapRowSize, &f.mapColumnSize, &f.mapSubrowSize, &f.mapEnable, &f.mapsPerCycle, &f.colourSpace,
        &f.spare1, &f.spare2, &f.spareFloat1, &f.spareFloat2);
}

int WriteViffFields(std::FILE* file, const ViffFields& f)
{
    return savestruct(file, BigEndianFields, f.comment, f.rowSize, f.columnSize, f.subrowSize, f.startX,
        f.startY, f.pixelSizeX, f.pixelSizeY, f.locationType, f.locationDimension, f.images, f.bands,
        f.storage, f.encoding, f.mapScheme, f.mapStorage, f.mapRowSize, f.mapColumnSize, f.mapSubrowSize,
        f.mapEnable, f.mapsPerCycle, f.colourSpace, f.spare1, f.spare2, f.spareFloat1, f.spareFloat2);
}

// A storage type with the bits of one stored sample (negative: float), and whether it makes
// three- and four-band rasters.
struct StorageKind {
    uint32_t storage;
    int sampleBits;
    bool colour;
};

constexpr StorageKind StorageKinds[] = {
    {StorageBit, 1, false},
    {StorageByte, 8, true},
    {StorageWord, 16, true},
    {StorageDword, 32, true},
    {StorageFloat, -32, false},
    {StorageDouble, -64, false},
};

const StorageKind* FindStorage(uint32_t storage)
{
    const auto* kind = std::ranges::find(StorageKinds, storage, &StorageKind::storage);
    return kind == std::end(StorageKinds) ? nullptr : kind;
}

// --- Reading ---

void AddComment(ImageFrame& frame, ViffFields& fields)
{
    fields.comment[CommentBytes - 1] = 0;
    const auto length = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(fields.comment)));
    if (length == 0)
        return;
    auto comment = std::make_unique<PropertyItem>(CommentProperty, 0);
    if (comment->AddData(fields.comment, length))
        frame.AddProperty(comment.release());
}

// The colour map of one band of byte indexes, which lies between the header and the data: bytes
// in `map row size` planes (1 grey, 3 red, green and blue) of `map column size` entries each. Null
// for any other map.
Ref<APalette> ReadColourMap(ByteSource& in, const ViffFields& fields)
{
    const uint32_t entries = fields.mapColumnSize;
    const uint32_t planes = fields.mapRowSize;
    if ((fields.mapScheme != MapOnePerBand && fields.mapScheme != MapShared) || fields.bands != GreyChannels
        || fields.storage != StorageByte || fields.mapStorage != StorageByte
        || (planes != 1 && planes != RgbChannels) || entries == 0 || entries > MaxMapEntries)
        return {};
    Buffer<uint8_t> map(size_t {entries} * planes);
    Ref<APalette> palette(BuildPalette(entries, CHAR_BIT));
    if (!palette || !in.Read(map.data(), map.size()))
        return {};
    for (uint32_t i = 0; i < entries; ++i)
        for (uint32_t c = 0; c < RgbChannels; ++c)
            palette->SetComponent(RgbChannels * i + c, map[(planes == 1 ? 0 : c) * entries + i]);
    return palette;
}

ImageFrame ReadViffFile(ByteSource& in)
{
    ImageFrame frame;
    ViffPrefix prefix;
    if (loadstruct(in, "BBBBBA3", &prefix.identifier, &prefix.fileType, &prefix.release, &prefix.version,
            &prefix.machineDependency, prefix.reserved)
            != PrefixBytes
        || prefix.identifier != ViffIdentifier)
        return frame;
    const bool littleEndian = IsLittleEndian(prefix.machineDependency);
    ViffFields fields;
    if (ReadViffFields(in, fields, littleEndian) != FieldBytes
        || !in.Skip(ViffHeaderBytes - PrefixBytes - FieldBytes))
        return frame;
    // Compressed data are not read: such files give no image rather than a wrong one.
    const StorageKind* kind = FindStorage(fields.storage);
    const uint32_t bands = fields.bands;
    if (!kind || fields.encoding != EncodingRaw
        || (bands != GreyChannels && bands != RgbChannels && bands != RgbaChannels))
        return frame;
    Ref<APalette> palette;
    if (fields.mapScheme != MapNone) {
        palette = ReadColourMap(in, fields);
        if (!palette)
            return frame;
    }
    PlanarLayout layout;
    layout.width = fields.rowSize;
    layout.rows = fields.columnSize;
    layout.planes = bands;
    layout.sampleBytes = static_cast<uint32_t>(std::max(std::abs(kind->sampleBits) / CHAR_BIT, 1));
    const CheckedSize rowBytes = RowBytes(fields.rowSize, kind->sampleBits);
    layout.rowBytes = rowBytes.Valid() ? rowBytes.Value() : 0;
    layout.bigEndian = !littleEndian;
    const uint32_t held = PlanarRowsHeld(in.Remaining(), layout);
    if (held == 0 || (bands != GreyChannels && !kind->colour))
        return frame;
    Ref<Raster2DAbstract> raster(MakeChannelRaster(bands, kind->sampleBits, layout.width, held));
    if (!raster || !raster->RowData)
        return frame;
    ReadPlanarRows(in, *raster, layout);
    AddComment(frame, fields);
    frame.AttachRaster(raster.get());
    frame.AttachPalette(palette.get());
    return frame;
}

// --- Writing ---

// How a frame is written: bands, storage type and, for converted frames, the line its rows are
// converted through.
struct ViffOutput {
    uint32_t bands = 0; // 0: no storage type for the frame's depth
    const StorageKind* kind = nullptr;
    Ref<Raster1DAbstract> line;
};

ViffOutput ChooseOutput(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    if (frame.GetKind() == ImageFrame::KindPalette)
        return {RgbChannels, FindStorage(StorageByte),
            Ref<Raster1DAbstract>(MakeRaster1DRGB(Rgb8Code, raster.Size))};
    const uint32_t channels = raster.GetChannels();
    const int bits = raster.GetBitsPerPixel();
    // Bit storage is left to readers: the other reader of the format takes no large bit image.
    if (channels == GreyChannels && bits == 1)
        return {GreyChannels, FindStorage(StorageByte),
            Ref<Raster1DAbstract>(MakeRaster1D(Grey8Code, raster.Size))};
    const bool colour = channels == RgbChannels || channels == RgbaChannels;
    if (channels != GreyChannels && !colour)
        return {};
    for (const StorageKind& kind : StorageKinds) {
        const bool fits = colour ? kind.colour && kind.sampleBits * static_cast<int>(channels) == bits
                                 : kind.sampleBits == bits;
        if (fits)
            return {channels, &kind, {}};
    }
    return {};
}

int WriteViff(OutputFile& file, const ImageFrame& frame)
{
    if (frame.GetKind() == ImageFrame::KindNone)
        return SaveNothingToWrite;
    Raster2DAbstract& raster = *frame.Raster;
    const ViffOutput output = ChooseOutput(frame);
    if (output.bands == 0)
        return ViffNoStorageType;
    ColourRows rows(frame, output.line.get());
    if (!rows.Ready())
        return ViffNoLine;
    ViffFields fields;
    uint32_t cursor = 0;
    if (const PropertyItem* comment = frame.Properties.Find(cursor, CommentProperty))
        std::memcpy(fields.comment, comment->Data, std::min<size_t>(comment->Size, CommentBytes));
    fields.rowSize = raster.Size;
    fields.columnSize = raster.Rows;
    fields.startX = StartUnknown;
    fields.startY = StartUnknown;
    fields.locationType = LocationImplicit;
    fields.images = 1;
    fields.bands = output.bands;
    fields.storage = output.kind->storage;
    fields.mapEnable = MapEnableOptional;
    fields.colourSpace = output.bands == GreyChannels ? ColourSpaceNone : ColourSpaceRgb;
    const uint8_t reserved[3] = {};
    if (savestruct(file.get(), "BBBBBA3", ViffIdentifier, FileTypeImage, Release, Version,
            DependencyBigEndian, reserved)
            != PrefixBytes
        || WriteViffFields(file.get(), fields) != FieldBytes)
        return ViffWriteFailed;
    const Buffer<uint8_t> padding(ViffHeaderBytes - PrefixBytes - FieldBytes);
    file.Write(padding.data(), padding.size());
    PlanarLayout layout;
    layout.width = raster.Size;
    layout.rows = raster.Rows;
    layout.planes = output.bands;
    layout.sampleBytes = static_cast<uint32_t>(std::max(std::abs(output.kind->sampleBits) / CHAR_BIT, 1));
    layout.rowBytes = RowBytes(raster.Size, output.kind->sampleBits).Value();
    layout.bigEndian = true;
    const PlanarRowSource rowOf
        = [&](uint32_t y) -> const uint8_t* { return raster.GetRow(y) ? rows.Load(y) : nullptr; };
    if (!WritePlanarRows(file, layout, rowOf))
        return ViffWriteFailed;
    return SaveOk;
}

void ReadViff(ByteSource& in, LoadBudget& budget)
{
    budget.NextFrame() = ReadViffFile(in);
}

} // namespace

const ImageFormatHandler ViffFormat {
    .read = ReadViff, .write = WriteViff, .outOfMemory = ViffNoLine, .writeFailed = ViffWriteFailed};
