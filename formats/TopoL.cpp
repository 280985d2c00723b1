// topoL raster files (".RAS", variant "topoL") with their palette and value-table side files.
//
// A 512-byte little-endian header: a 20-character name (no control characters), rows, columns,
// the file type (0: 1 bit, 1: 8 bits, 2: 8 bits with palette, 3: 4 bits, 4: 4 bits with palette,
// 5: 24 bits, 6: 16 bits, 7: 32 bits), the storage (0 or 1: rows, 2: tiles), tile width and
// height, the offset of the tile table and a flag that marks tiled data this reader cannot take.
// Rows of (bits x columns + 7) / 8 bytes follow at offset 512, top first; tiled files instead
// hold a table of 32-bit offsets, tile row by tile row, each tile holding its lines whole (the
// tiles of the last column reach past the image). Samples load as grey of the type's depth.
//
// Types 2 and 4 take their palette from a side file ".PAL" (".pal", or none): one byte holding
// the entry count minus one, then per entry its index, red, green and blue. Types 1 to 4 may have
// a value table ".MEZ" (".mez") of up to 256 bytes: a sample v below its length becomes byte v.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "formats/internal/SideFile.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int TopoLDepthRefused = -2; // the raster's depth has no file type
constexpr int TopoLWriteFailed = -3; // the header, the rows or a palette record were not written
constexpr int TopoLNoMemory = -10; // memory ran out

constexpr std::string_view HeaderLayout = "a20wwwdwwweeeeewwddba423";
constexpr int HeaderBytes = 512;
constexpr size_t NameBytes = 20;
constexpr size_t ReservedBytes = 423;
constexpr uint8_t FirstNameCharacter = 0x20;
constexpr uint16_t Tiled = 2;
constexpr size_t ValueTableBytes = 256;

constexpr std::array<int, 8> DepthOfType = {1, 8, 8, 4, 4, 24, 16, 32};

bool HasPaletteFile(uint16_t type)
{
    return type == 2 || type == 4;
}

bool HasValueTable(uint16_t type)
{
    return type >= 1 && type <= 4;
}

struct TopoLHeader {
    uint8_t name[NameBytes] = {};
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t type = 0;
    uint32_t unnamed26 = 0;
    uint16_t compression = 0;
    uint16_t unnamed32 = 0;
    uint16_t unnamed34 = 0;
    double reals[5] = {};
    uint16_t tileWidth = 0;
    uint16_t tileHeight = 0;
    uint32_t tableOffset = 0;
    uint32_t unnamed84 = 0;
    uint8_t tileFlag = 0;
    uint8_t reserved[ReservedBytes] = {};

    int Depth() const { return DepthOfType[type]; }
};

bool ReadHeader(ByteSource& in, TopoLHeader& h)
{
    const int read = loadstruct(in, HeaderLayout, h.name, &h.rows, &h.columns, &h.type, &h.unnamed26,
        &h.compression, &h.unnamed32, &h.unnamed34, &h.reals[0], &h.reals[1], &h.reals[2], &h.reals[3],
        &h.reals[4], &h.tileWidth, &h.tileHeight, &h.tableOffset, &h.unnamed84, &h.tileFlag, h.reserved);
    const bool printableName = std::all_of(
        std::begin(h.name), std::end(h.name), [](uint8_t c) { return c >= FirstNameCharacter; });
    return read == HeaderBytes && printableName && h.rows >= 1 && h.columns >= 1
        && h.type < DepthOfType.size() && h.compression <= Tiled && h.unnamed32 == 0;
}

// Rows stored one after another: as many rows as the data hold are made and read.
Ref<Raster2DAbstract> ReadRows(ByteSource& in, const TopoLHeader& header)
{
    const uint64_t rowBytes = RowBytes(header.columns, header.Depth()).Value();
    const uint32_t rows = RowsFromData(in.Remaining(), rowBytes, header.rows);
    if (rows == 0)
        return {};
    Ref<Raster2DAbstract> raster(MakeRaster2D(GreyCode(header.Depth()), header.columns, rows));
    if (!raster || !raster->RowData)
        return {};
    for (uint32_t y = 0; y < rows && in.Read(raster->GetRow(y), rowBytes); ++y) { }
    return raster;
}

// Tiles of whole bytes per line; a tile width that splits a byte is not taken. The tile table
// must lie inside the data, and the data must be able to hold the image.
Ref<Raster2DAbstract> ReadTiles(
    ByteSource& in, uint64_t fileStart, const TopoLHeader& header, LoadBudget& budget)
{
    const int bits = header.Depth();
    if (header.tileFlag != 0 || header.tileWidth == 0 || header.tileHeight == 0
        || (uint64_t {header.tileWidth} * bits) % CHAR_BIT != 0)
        return {};
    const uint64_t tileLineBytes = uint64_t {header.tileWidth} * bits / CHAR_BIT;
    const uint32_t across = (header.columns + header.tileWidth - 1u) / header.tileWidth;
    const uint32_t down = (header.rows + header.tileHeight - 1u) / header.tileHeight;
    const uint64_t tableBytes = uint64_t {across} * down * sizeof(uint32_t);
    const uint64_t fileBytes = in.Size() - fileStart;
    const uint64_t rowBytes = RowBytes(header.columns, bits).Value();
    if (uint64_t {header.tableOffset} + tableBytes > fileBytes || rowBytes * header.rows > fileBytes
        || !budget.PictureFits(header.columns, header.rows, bits))
        return {};
    std::optional<Buffer<uint32_t>> offsets = budget.MakeBuffer<uint32_t>(uint64_t {across} * down);
    if (!offsets)
        return {};
    in.Seek(fileStart + header.tableOffset);
    for (uint32_t& offset : *offsets)
        offset = in.U32LE();
    Ref<Raster2DAbstract> raster(MakeRaster2D(GreyCode(bits), header.columns, header.rows));
    if (!raster || !raster->RowData)
        return {};
    // A short read ends the reading; an image of which no line was read is none.
    bool anyLine = false;
    for (uint32_t band = 0; band < down; ++band) {
        const uint32_t firstRow = band * header.tileHeight;
        const uint32_t lines = std::min<uint32_t>(header.tileHeight, header.rows - firstRow);
        for (uint32_t k = 0; k < across; ++k) {
            const uint64_t rowOffset = k * tileLineBytes;
            const size_t lineBytes = static_cast<size_t>(std::min(tileLineBytes, rowBytes - rowOffset));
            for (uint32_t j = 0; j < lines; ++j) {
                const uint64_t place = fileStart + (*offsets)[size_t {band} * across + k] + j * tileLineBytes;
                if (!in.Seek(place) || !in.Read(raster->GetRow(firstRow + j) + rowOffset, lineBytes))
                    return anyLine ? raster : Ref<Raster2DAbstract>();
                anyLine = true;
            }
        }
    }
    return raster;
}

void ReadTopoLFile(ByteSource& in, LoadBudget& budget)
{
    const uint64_t fileStart = in.Position();
    TopoLHeader header;
    Ref<Raster2DAbstract> raster;
    if (ReadHeader(in, header) && in.Size() != ByteSource::UnknownSize)
        raster
            = header.compression == Tiled ? ReadTiles(in, fileStart, header, budget) : ReadRows(in, header);
    budget.NextFrame().AttachRaster(raster.get());
}

Ref<APalette> ReadPaletteFile(ByteSource& in, int depth)
{
    const int first = in.GetChar();
    if (first < 0)
        return {};
    const uint32_t entries = uint32_t {1} << depth;
    Ref<APalette> palette(BuildPalette(entries, CHAR_BIT));
    if (!palette || !palette->Data)
        return {};
    const uint32_t records = std::min<uint32_t>(static_cast<uint32_t>(first) + 1, entries);
    for (uint32_t i = 0; i < records; ++i) {
        uint8_t record[1 + RgbChannels];
        if (!in.Read(record, sizeof record))
            break;
        if (record[0] >= entries)
            continue;
        for (uint32_t c = 0; c < RgbChannels; ++c)
            palette->SetComponent(RgbChannels * record[0] + c, record[1 + c]);
    }
    if (IsGreyPalette(depth, palette.get()))
        return {};
    return palette;
}

void TranslateValues(ByteSource& in, Raster2DAbstract& raster)
{
    uint8_t table[ValueTableBytes];
    const size_t count = in.ReadPartial(table, sizeof table);
    if (count == 0)
        return;
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x)
            if (const uint32_t value = raster.GetPixel(y, x); value < count)
                raster.SetPixel(y, x, table[value]);
}

// The side files of the picture's type: its palette, its value table.
void AddSideFiles(const char* path, ImageFrame& frame)
{
    ByteSource in(path);
    TopoLHeader header;
    if (!ReadHeader(in, header))
        return;
    Raster2DAbstract& raster = *frame.Raster;
    if (HasPaletteFile(header.type))
        if (const auto side = OpenSideFile(path, {".PAL", ".pal", ""})) {
            const Ref<APalette> palette = ReadPaletteFile(*side, raster.GetBitsPerPixel());
            frame.AttachPalette(palette.get());
        }
    if (HasValueTable(header.type))
        if (const auto side = OpenSideFile(path, {".MEZ", ".mez"}))
            TranslateValues(*side, raster);
}

// --- Writer ---

constexpr int ColourType = 5;

// The file type for the frame, or -1 when it has none. Colour pictures, and palette pictures of
// depths without a palette type, are stored as 24-bit red, green, blue: the reader gives them back
// as 24-bit samples, which show those colours.
int FileTypeFor(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    const bool palette = frame.Palette != nullptr;
    if (raster.GetChannels() != 1)
        return bits > 0 ? ColourType : -1;
    if (frame.GetKind() == ImageFrame::KindPalette && bits != 4 && bits != CHAR_BIT)
        return ColourType;
    switch (bits) {
    case 1:
        return 0;
    case 4:
        return palette ? 4 : 3;
    case 8:
        return palette ? 2 : 1;
    case 16:
        return 6;
    case 24:
        return 5;
    default:
        return -1;
    }
}

bool WriteHeader(std::FILE* file, uint32_t rows, uint32_t columns, int type)
{
    uint8_t name[NameBytes];
    std::memset(name, ' ', sizeof name);
    const uint8_t reserved[ReservedBytes] = {};
    const int written = savestruct(file, HeaderLayout, name, rows, columns, type, 0, 0, 0, 0, 0.0, 0.0, 0.0,
        0.0, 0.0, 0, 0, 0, 0, 0, reserved);
    return written == HeaderBytes;
}

int WritePaletteFile(const char* path, const APalette& palette, int depth)
{
    OutputFile file(SideFileName(path, ".PAL").c_str());
    if (!file.IsOpen())
        return SaveCannotOpen;
    const uint32_t entries = uint32_t {1} << depth;
    const int shift = std::max(palette.GetBitsPerPixel() / palette.GetChannels() - CHAR_BIT, 0);
    file.Put(static_cast<uint8_t>(entries - 1));
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t record[1 + RgbChannels] = {static_cast<uint8_t>(i)};
        for (uint32_t c = 0; c < RgbChannels && i < palette.Size; ++c)
            record[1 + c] = static_cast<uint8_t>(palette.GetComponent(RgbChannels * i + c) >> shift);
        file.Write(record, sizeof record);
    }
    return file.Close() ? SaveOk : TopoLWriteFailed;
}

int WriteTopoL(OutputFile& file, const ImageFrame& frame)
{
    Raster2DAbstract* raster = frame.Raster;
    if (!raster || raster->Size == 0 || raster->Rows == 0 || !raster->RowData || raster->Size > MaxDimension
        || raster->Rows > MaxDimension)
        return SaveNothingToWrite;
    const int type = FileTypeFor(frame);
    if (type < 0)
        return TopoLDepthRefused;
    // Colours other than 24-bit samples go through an 8-bit RGB line.
    const bool direct = type != ColourType || raster->GetBitsPerPixel() == DepthOfType[ColourType];
    Ref<Raster1DAbstract> line(direct ? nullptr : MakeRaster1DRGB(Rgb8Code, raster->Size));
    ColourRows rows(frame, line.get());
    if ((!direct && !line) || !rows.Ready())
        return TopoLNoMemory;
    if (!WriteHeader(file.get(), raster->Rows, raster->Size, type))
        return TopoLWriteFailed;
    const size_t rowBytes = RowBytes(raster->Size, DepthOfType[static_cast<size_t>(type)]).Value();
    for (uint32_t y = 0; y < raster->Rows; ++y)
        file.Write(rows.Load(y), rowBytes);
    // The picture lands before its palette file is written.
    if (!file.Close())
        return TopoLWriteFailed;
    if (frame.Palette && HasPaletteFile(static_cast<uint16_t>(type)))
        return WritePaletteFile(file.Path(), *frame.Palette, raster->GetBitsPerPixel());
    return SaveOk;
}

} // namespace

const ImageFormatHandler TopoLFormat {.read = ReadTopoLFile,
    .write = WriteTopoL,
    .outOfMemory = TopoLNoMemory,
    .writeFailed = TopoLWriteFailed,
    .sideFiles = AddSideFiles};
