// PCX images (.PCX) and DCX files of several PCX pages (.DCX).
//
// A PCX image is a 128-byte little-endian header, the rows and, for 8-bit images, the byte 12 and
// a 256-entry R, G, B palette. Each row holds its planes one after the other, each as long as the
// header's bytes per plane line; run-length coding (encoding 1) turns a byte 0xC0 | n into n copies
// of the byte after it, and runs do not cross row ends. Planes of one bit build the bits of a
// pixel, first plane lowest; planes of eight bits are red, green, blue and alpha. Images of 2, 3
// and 4 bits take their colours from the 16-entry map in the header.
//
// Read: one plane of 1, 2, 4 or 8 bits; 2, 3, 4 or 8 planes of one bit; 3 or 4 planes of eight bits.
// Written: 1 bit (2 planes with a two-colour palette), 2 and 4 bits as bit planes, 8 bits with its
// palette (a grey ramp without one), colour as 3 planes and colour with alpha as 4 planes of the
// top byte of each channel.
//
// A DCX file is the 32-bit number 987654321 and a table of 32-bit offsets of PCX pages, ended by 0.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint8_t PcxManufacturer = 10;
constexpr uint8_t PcxVersion = 5; // 3.0 with a 256-colour palette
constexpr uint8_t EncodingRle = 1;
constexpr int PcxHeaderBytes = 128;
constexpr size_t HeaderMapEntries = 16;
constexpr size_t HeaderMapBytes = HeaderMapEntries * RgbChannels;
constexpr size_t FillerBytes = 58;
constexpr uint16_t PaletteInfoColour = 1;
constexpr uint16_t PaletteInfoGrey = 2;

constexpr uint8_t RleCountFlags = 0xC0; // both top bits: the low 6 bits count copies of the next byte
constexpr uint8_t RleCountMask = 0x3F;
constexpr size_t RleLongestRun = 63;

constexpr uint8_t Palette256Marker = 12;
constexpr uint32_t Palette256Entries = 256;
constexpr uint32_t Palette256Bytes = Palette256Entries * RgbChannels;

constexpr uint32_t DcxMagic = 987654321;
constexpr uint32_t MaxDcxPages = 1023; // the largest table in use holds 1024 entries with its 0
// Table sizes of the writer (magic included), smallest first.
constexpr uint32_t DcxTableSizes[] = {256, 512, 1024, 4100};

// Writer codes of this family besides the shared ones.
constexpr int PcxNoForm = -2; // the raster's depth or size has no PCX form
constexpr int PcxWriteFailed = -3; // the file could not be written completely
constexpr int PcxNoLine = -4; // the colour line could not be made
constexpr int DcxTooManyPages = -6; // more pages than a table holds
constexpr int PcxNoMemory = -10;

struct PcxHeader {
    uint8_t manufacturer = 0;
    uint8_t version = 0;
    uint8_t encoding = 0;
    uint8_t bitsPerPlane = 0;
    uint16_t xMin = 0;
    uint16_t yMin = 0;
    uint16_t xMax = 0;
    uint16_t yMax = 0;
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    std::array<uint8_t, HeaderMapBytes> map {};
    uint8_t reserved = 0;
    uint8_t planes = 0;
    uint16_t bytesPerLine = 0;
    uint16_t paletteInfo = 0;
    std::array<uint8_t, FillerBytes> filler {};
};

constexpr char PcxHeaderLayout[] = "bbbbwwwwwwa48bbwwa58";

int ReadPcxHeader(ByteSource& in, PcxHeader& h)
{
    return loadstruct(in, PcxHeaderLayout, &h.manufacturer, &h.version, &h.encoding, &h.bitsPerPlane, &h.xMin,
        &h.yMin, &h.xMax, &h.yMax, &h.xResolution, &h.yResolution, std::span<uint8_t>(h.map), &h.reserved,
        &h.planes, &h.bytesPerLine, &h.paletteInfo, std::span<uint8_t>(h.filler));
}

int WritePcxHeader(std::FILE* file, const PcxHeader& h)
{
    return savestruct(file, PcxHeaderLayout, h.manufacturer, h.version, h.encoding, h.bitsPerPlane, h.xMin,
        h.yMin, h.xMax, h.yMax, h.xResolution, h.yResolution, std::span<const uint8_t>(h.map), h.reserved,
        h.planes, h.bytesPerLine, h.paletteInfo, std::span<const uint8_t>(h.filler));
}

// How the planes of a row make the raster's pixels.
enum class PlaneMerge {
    Direct, // one plane: the raster row itself
    BitPlanes, // planes of one bit: bit p of each pixel from plane p
    BytePlanes, // planes of eight bits: byte p of each colour pixel
};

struct PcxLayout {
    PlaneMerge merge = PlaneMerge::Direct;
    uint32_t channels = GreyChannels;
    int sampleBits = 0;
    int rasterBits = 0;
};

std::optional<PcxLayout> LayoutOf(uint8_t bits, uint8_t planes)
{
    if (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == CHAR_BIT))
        return PcxLayout {PlaneMerge::Direct, GreyChannels, bits, bits};
    // Three planes of one bit (eight colours) make 4-bit indexes into the header's map.
    if (bits == 1 && (planes == 2 || planes == 3 || planes == 4 || planes == CHAR_BIT)) {
        const int indexBits = planes == 3 ? 4 : planes;
        return PcxLayout {PlaneMerge::BitPlanes, GreyChannels, indexBits, indexBits};
    }
    if (bits == CHAR_BIT && (planes == RgbChannels || planes == RgbChannels + 1))
        return PcxLayout {PlaneMerge::BytePlanes, planes, CHAR_BIT, planes * CHAR_BIT};
    return std::nullopt;
}

enum class RowEnd { Complete, DataEnded, RunPastRow };

// Decodes one row of run-length data into `row` from the bytes before `end`.
RowEnd DecodeRow(ByteSource& in, uint64_t end, std::span<uint8_t> row)
{
    ByteSink sink(row, row.size());
    while (!sink.Full()) {
        if (in.Position() >= end)
            return RowEnd::DataEnded;
        const uint8_t byte = in.U8();
        if (in.Failed())
            return RowEnd::DataEnded;
        if ((byte & RleCountFlags) != RleCountFlags) {
            sink.Put(byte);
            continue;
        }
        if (in.Position() >= end)
            return RowEnd::DataEnded;
        const uint8_t value = in.U8();
        if (in.Failed())
            return RowEnd::DataEnded;
        if (!sink.PutRun(value, byte & RleCountMask))
            return RowEnd::RunPastRow;
    }
    return RowEnd::Complete;
}

// Reads one row of stored data into `row` from the bytes before `end`.
RowEnd ReadStoredRow(ByteSource& in, uint64_t end, std::span<uint8_t> row)
{
    const uint64_t left = end - std::min(end, in.Position());
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(row.size(), left));
    return in.Read(row.data(), wanted) && wanted == row.size() ? RowEnd::Complete : RowEnd::DataEnded;
}

Ref<APalette> PaletteFromBytes(std::span<const uint8_t> bytes, uint32_t entries, int bits)
{
    Ref<APalette> palette(BuildPalette(entries, CHAR_BIT));
    if (!palette)
        return {};
    for (uint32_t i = 0; i < RgbChannels * entries; ++i)
        palette->SetComponent(i, bytes[i]);
    return IsGreyPalette(bits, palette.get()) ? Ref<APalette>() : palette;
}

// The 256-colour palette after the rows of an 8-bit image, when it is there.
Ref<APalette> ReadPalette256(ByteSource& in)
{
    if (in.Remaining() < Palette256Bytes + 1 || in.U8() != Palette256Marker)
        return {};
    std::array<uint8_t, Palette256Bytes> bytes {};
    if (!in.Read(bytes.data(), bytes.size()))
        return {};
    return PaletteFromBytes(bytes, Palette256Entries, CHAR_BIT);
}

// Reads one PCX image at the read position into `frame`, its rows from at most `available` bytes
// after the header (the bytes after them are left unread); nothing attached when it is refused.
void ReadPcxImage(ByteSource& in, uint64_t available, ImageFrame& frame, LoadBudget& budget)
{
    PcxHeader header;
    if (ReadPcxHeader(in, header) != PcxHeaderBytes || header.manufacturer != PcxManufacturer
        || header.encoding > EncodingRle)
        return;
    const std::optional<PcxLayout> layout = LayoutOf(header.bitsPerPlane, header.planes);
    const int64_t width = int64_t {header.xMax} - header.xMin + 1;
    const int64_t height = int64_t {header.yMax} - header.yMin + 1;
    if (!layout || width <= 0 || height <= 0
        || !budget.PictureFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return;
    const size_t planeBytes = RowBytes(width, header.bitsPerPlane).Value();
    if (header.bytesPerLine < planeBytes)
        return; // the planes would not hold a row
    const size_t rowTotal = size_t {header.bytesPerLine} * header.planes;
    Ref<Raster2DAbstract> raster(
        MakeChannelRaster(layout->channels, layout->sampleBits, static_cast<uint32_t>(width), 0));
    // The line is charged when made: a budget that cannot pay for it refuses the image.
    if (!raster || rowTotal > budget.BytesLeft())
        return;
    RowsAsReached rows(*raster, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    Buffer<uint8_t> line(rowTotal);
    const uint64_t dataBytes = std::min(available, in.Remaining());
    const uint64_t dataEnd = dataBytes > UINT64_MAX - in.Position() ? UINT64_MAX : in.Position() + dataBytes;
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0);
        const uint64_t lineStart = in.Position();
        const RowEnd end = header.encoding == EncodingRle ? DecodeRow(in, dataEnd, line)
                                                          : ReadStoredRow(in, dataEnd, line);
        if (end == RowEnd::RunPastRow)
            return;
        // A row is taken once data reach it.
        if (in.Position() == lineStart || !rows.Reach(y))
            break;
        Raster1DAbstract* row = raster->SelectRow(y);
        for (uint8_t plane = 0; plane < header.planes; ++plane) {
            const uint8_t* data = line.data() + size_t {plane} * header.bytesPerLine;
            switch (layout->merge) {
            case PlaneMerge::Direct:
                std::memcpy(raster->GetRow(y), data, planeBytes);
                break;
            case PlaneMerge::BitPlanes:
                row->SetBitPlane(data, plane);
                break;
            case PlaneMerge::BytePlanes:
                row->SetBytePlane(data, static_cast<uint8_t>(plane * CHAR_BIT));
                break;
            }
        }
        if (end == RowEnd::DataEnded)
            break;
    }
    if (!rows.Finish())
        return;
    Ref<APalette> palette;
    if (header.bitsPerPlane == CHAR_BIT && header.planes == 1)
        palette = ReadPalette256(in);
    else if (layout->rasterBits == 2 || layout->rasterBits == 4)
        palette = PaletteFromBytes(header.map, uint32_t {1} << layout->rasterBits, layout->rasterBits);
    frame.AttachRaster(raster.get());
    frame.AttachPalette(palette.get());
}

// The page offsets of the table: up to the 0 that ends it, an offset inside the table read so
// far, or MaxDcxPages; repeated offsets once.
Buffer<uint32_t> ReadDcxTable(ByteSource& in)
{
    Buffer<uint32_t> offsets;
    ChainGuard seen(MaxDcxPages);
    while (offsets.size() < MaxDcxPages) {
        const uint32_t offset = in.U32LE();
        if (in.Failed() || offset <= in.Position())
            break;
        if (seen.Visit(offset))
            offsets.push_back(offset);
    }
    return offsets;
}

// Reads the pages into the load's chain, each appended as it completes.
void ReadDcxFile(ByteSource& in, LoadBudget& budget)
{
    if (in.U32LE() != DcxMagic || in.Failed())
        return;
    const Buffer<uint32_t> offsets = ReadDcxTable(in);
    Buffer<uint32_t> starts = offsets;
    std::sort(starts.begin(), starts.end());
    // Pages may point into each other's data: every byte of rows a page reads is counted, and
    // the pages' rows together come from no more bytes than the file holds.
    uint64_t unread = in.Remaining();
    for (const uint32_t offset : offsets) {
        // Data ending inside a page leaves the source failed: the pages read so far are kept.
        if (!in.Seek(offset))
            break;
        // A page's rows come from its own bytes: up to the next page, which may start at its rows.
        const uint64_t rowsStart = uint64_t {offset} + PcxHeaderBytes;
        const auto next = std::lower_bound(starts.begin(), starts.end(), rowsStart);
        const uint64_t pageBytes = next == starts.end() ? unread : std::min(unread, *next - rowsStart);
        const auto member = budget.Member(pageBytes, Codec::RunLength);
        ImageFrame page;
        ReadPcxImage(in, pageBytes, page, budget);
        if (unread != ByteSource::UnknownSize && in.Position() > rowsStart)
            unread -= std::min(unread, in.Position() - rowsStart);
        if (page.Raster)
            budget.NextFrame() = std::move(page);
        if (in.Failed())
            break;
    }
}

// --- Writers ---

// How a raster goes into a PCX image.
struct PcxPlan {
    PlaneMerge merge = PlaneMerge::Direct;
    uint8_t bitsPerPlane = 1;
    uint8_t planes = 1;
    size_t planeBytes = 0; // bytes per plane line
    uint32_t mapColours = 0; // header map entries (planar images)
    bool palette256 = false; // the 256-colour palette follows the rows
};

// The plan for a frame's raster; nothing when its depth has no PCX form or its size does not fit
// the header's 16-bit fields.
std::optional<PcxPlan> PlanPcxImage(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    const uint32_t width = raster.Size;
    if (width > UINT16_MAX || raster.Rows > UINT16_MAX)
        return std::nullopt;
    const size_t bitPlaneBytes = RowBytes(width, 1).Value();
    if (raster.GetChannels() >= RgbChannels) {
        if (bits <= 0)
            return std::nullopt;
        const auto planes = static_cast<uint8_t>(raster.GetChannels());
        return PcxPlan {PlaneMerge::BytePlanes, CHAR_BIT, planes, width, 0, false};
    }
    switch (bits) {
    case 1:
        if (frame.Palette && frame.Palette->Size >= 2)
            return PcxPlan {PlaneMerge::BitPlanes, 1, 2, bitPlaneBytes, 2, false};
        return PcxPlan {PlaneMerge::Direct, 1, 1, bitPlaneBytes, 2, false};
    case 2:
    case 4:
        return PcxPlan {
            PlaneMerge::BitPlanes, 1, static_cast<uint8_t>(bits), bitPlaneBytes, uint32_t {1} << bits, false};
    case CHAR_BIT:
        return PcxPlan {PlaneMerge::Direct, CHAR_BIT, 1, width, 0, true};
    default:
        return std::nullopt;
    }
}

// Entry i of the frame's palette as 8-bit R, G, B (black past its end), or of a grey ramp of
// `colours` entries when the frame has no palette.
std::array<uint8_t, RgbChannels> MapEntry(const ImageFrame& frame, uint32_t i, uint32_t colours)
{
    const APalette* palette = frame.Palette;
    if (!palette) {
        const auto grey = static_cast<uint8_t>(i * UINT8_MAX / (colours - 1));
        return {grey, grey, grey};
    }
    if (i >= palette->Size)
        return {};
    const int shift = std::max(0, palette->GetBitsPerPixel() / palette->GetChannels() - CHAR_BIT);
    PixelRGB colour;
    palette->GetRGB(i, &colour);
    return {static_cast<uint8_t>(colour.R >> shift), static_cast<uint8_t>(colour.G >> shift),
        static_cast<uint8_t>(colour.B >> shift)};
}

void EncodeRle(std::span<const uint8_t> line, Buffer<uint8_t>& out)
{
    for (size_t i = 0; i < line.size();) {
        size_t run = 1;
        while (i + run < line.size() && run < RleLongestRun && line[i + run] == line[i])
            ++run;
        if (run > 1 || (line[i] & RleCountFlags) == RleCountFlags)
            out.push_back(static_cast<uint8_t>(RleCountFlags | run));
        out.push_back(line[i]);
        i += run;
    }
}

// Writes the frame as one PCX image at the file's position.
int WritePcxImage(OutputFile& file, const ImageFrame& frame, const PcxPlan& plan)
{
    Raster2DAbstract& raster = *frame.Raster;
    // Colour of any depth is split into planes from 8-bit channels.
    Ref<Raster1DAbstract> colourLine;
    if (plan.merge == PlaneMerge::BytePlanes) {
        colourLine = Ref<Raster1DAbstract>(
            MakeChannelLine(plan.planes > RgbChannels ? RgbaChannels : RgbChannels, CHAR_BIT, raster.Size));
        if (!colourLine || !colourLine->Data)
            return PcxNoLine;
    }
    PcxHeader header;
    header.manufacturer = PcxManufacturer;
    header.version = PcxVersion;
    header.encoding = EncodingRle;
    header.bitsPerPlane = plan.bitsPerPlane;
    header.xMax = static_cast<uint16_t>(raster.Size - 1);
    header.yMax = static_cast<uint16_t>(raster.Rows - 1);
    header.planes = plan.planes;
    header.bytesPerLine = static_cast<uint16_t>(plan.planeBytes);
    header.paletteInfo = frame.Palette ? PaletteInfoColour : PaletteInfoGrey;
    for (uint32_t i = 0; i < plan.mapColours; ++i) {
        const auto entry = MapEntry(frame, i, plan.mapColours);
        std::copy(entry.begin(), entry.end(), header.map.begin() + RgbChannels * i);
    }
    if (WritePcxHeader(file.get(), header) != PcxHeaderBytes)
        return PcxWriteFailed;
    Buffer<uint8_t> planeLine(plan.planeBytes);
    Buffer<uint8_t> encoded;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        encoded.clear();
        const Raster1DAbstract* row = raster.SelectRow(y);
        if (colourLine)
            colourLine->SetLine(row);
        for (uint8_t plane = 0; plane < plan.planes; ++plane) {
            switch (plan.merge) {
            case PlaneMerge::Direct:
                std::memcpy(planeLine.data(), raster.GetRow(y), plan.planeBytes);
                break;
            case PlaneMerge::BitPlanes:
                row->GetBitPlane(planeLine.data(), plane);
                break;
            case PlaneMerge::BytePlanes:
                colourLine->GetBytePlane(planeLine.data(), static_cast<uint8_t>(plane * CHAR_BIT));
                break;
            }
            EncodeRle(planeLine, encoded);
        }
        file.Write(encoded.data(), encoded.size());
    }
    if (plan.palette256) {
        file.Put(Palette256Marker);
        for (uint32_t i = 0; i < Palette256Entries; ++i) {
            const auto entry = MapEntry(frame, i, Palette256Entries);
            file.Write(entry.data(), entry.size());
        }
    }
    return SaveOk;
}

bool HasPixels(const ImageFrame& frame)
{
    return frame.GetKind() != ImageFrame::KindNone;
}

// Checks that every frame with pixels fits a PCX image, before any file is made.
int CheckPages(const ImageFrame& chain, uint32_t& pages)
{
    pages = 0;
    for (const ImageFrame* frame = &chain; frame; frame = frame->Next.get()) {
        if (!HasPixels(*frame))
            continue;
        if (!PlanPcxImage(*frame))
            return PcxNoForm;
        ++pages;
    }
    return pages == 0 ? SaveNothingToWrite : SaveOk;
}

int WritePcx(OutputFile& file, const ImageFrame& frame)
{
    if (!HasPixels(frame))
        return SaveNothingToWrite;
    const std::optional<PcxPlan> plan = PlanPcxImage(frame);
    if (!plan)
        return PcxNoForm;
    if (const int written = WritePcxImage(file, frame, *plan); written != SaveOk)
        return written;
    return SaveOk;
}

int WriteDcx(OutputFile& file, const ImageFrame& chain)
{
    uint32_t pages = 0;
    if (const int checked = CheckPages(chain, pages); checked != SaveOk)
        return checked;
    // Room for the magic, every offset and the final 0.
    const uint32_t* tableSize = std::find_if(std::begin(DcxTableSizes), std::end(DcxTableSizes),
        [pages](uint32_t size) { return size / sizeof(uint32_t) >= pages + 2; });
    if (tableSize == std::end(DcxTableSizes))
        return DcxTooManyPages;
    Buffer<uint8_t> table(*tableSize);
    file.Write(table.data(), table.size());
    Buffer<uint32_t> offsets = {DcxMagic};
    for (const ImageFrame* frame = &chain; frame; frame = frame->Next.get()) {
        if (!HasPixels(*frame))
            continue;
        const long position = std::ftell(file.get());
        if (position < 0 || static_cast<uint64_t>(position) > UINT32_MAX)
            return PcxWriteFailed;
        offsets.push_back(static_cast<uint32_t>(position));
        if (const int written = WritePcxImage(file, *frame, *PlanPcxImage(*frame)); written != SaveOk)
            return written;
    }
    for (size_t i = 0; i < offsets.size(); ++i)
        for (size_t b = 0; b < sizeof(uint32_t); ++b)
            table[sizeof(uint32_t) * i + b] = static_cast<uint8_t>(offsets[i] >> (CHAR_BIT * b));
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        return PcxWriteFailed;
    file.Write(table.data(), table.size());
    return SaveOk;
}

void ReadPcxFile(ByteSource& in, LoadBudget& budget)
{
    ReadPcxImage(in, ByteSource::UnknownSize, budget.NextFrame(), budget);
}

} // namespace

const ImageFormatHandler PcxFormat {
    .read = ReadPcxFile, .write = WritePcx, .outOfMemory = PcxNoMemory, .writeFailed = PcxWriteFailed};

const ImageFormatHandler DcxFormat {
    .read = ReadDcxFile, .write = WriteDcx, .outOfMemory = PcxNoMemory, .writeFailed = PcxWriteFailed};
