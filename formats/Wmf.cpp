// Windows metafiles (.WMF): the bitmaps of the drawing records that carry a device-independent
// bitmap. The last such record gives the picture and its placement.
//
// Every field is little-endian. Header (18 bytes): type, header size in 16-bit words (9), version,
// file size in words, object count, largest record, parameter count. Records: size in 16-bit
// words (32 bits, the record's first byte on), function (16 bits), parameters. Coordinates are
// signed 16-bit values. Placeable metafiles (with a 22-byte preamble) are not read.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/Dib.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"

namespace {

constexpr int HeaderRecordBytes = 18;
constexpr uint16_t HeaderWords = 9;
constexpr uint64_t RecordHeadBytes = 6; // size and function
constexpr uint32_t SmallestRecordWords = 3;
constexpr uint64_t StepAfterBadRecord = 4;

constexpr uint16_t DibBitBlt = 0x0940;
constexpr uint16_t DibStretchBlt = 0x0B41;
constexpr uint16_t StretchDib = 0x0F43;
constexpr uint64_t DibBitBltBitmapAt = 22; // from the record's first byte
constexpr uint64_t DibStretchBltBitmapAt = 26;
constexpr uint64_t StretchDibBitmapAt = 28;

struct WmfHeader {
    uint16_t type = 0;
    uint16_t headerWords = 0;
    uint16_t version = 0;
    uint32_t fileWords = 0;
    uint16_t objects = 0;
    uint32_t largestRecord = 0;
    uint16_t parameters = 0;
};

int ReadWmfHeader(ByteSource& in, WmfHeader& header)
{
    return loadstruct(in, "wwwdwdw", &header.type, &header.headerWords, &header.version, &header.fileWords,
        &header.objects, &header.largestRecord, &header.parameters);
}

struct RecordHead {
    uint32_t words = 0;
    uint16_t function = 0;
};

// Where a bitmap record puts its picture (the coordinates after the raster operation).
struct Placement {
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
};

// The record's fields after the function code, as far as the placement needs them; false when
// the record is cut short.
bool ReadPlacement(ByteSource& in, uint16_t function, Placement& place)
{
    uint32_t rasterOperation = 0;
    int16_t sourceWidth = 0;
    int16_t sourceHeight = 0;
    int16_t sourceX = 0;
    int16_t sourceY = 0;
    int16_t colourUsage = 0;
    switch (function) {
    case DibBitBlt:
        return loadstruct(in, "dwwwwww", &rasterOperation, &sourceY, &sourceX, &place.height, &place.width,
                   &place.y, &place.x)
            == 16;
    case DibStretchBlt:
        if (loadstruct(in, "dwwwwwwww", &rasterOperation, &sourceHeight, &sourceWidth, &sourceY, &sourceX,
                &place.height, &place.width, &place.y, &place.x)
            != 20)
            return false;
        place.y = static_cast<int16_t>(place.y - place.height);
        return true;
    default:
        return loadstruct(in, "dwwwwwwwww", &rasterOperation, &colourUsage, &sourceHeight, &sourceWidth,
                   &sourceY, &sourceX, &place.height, &place.width, &place.y, &place.x)
            == 22;
    }
}

uint64_t BitmapOffset(uint16_t function)
{
    return function == DibBitBlt    ? DibBitBltBitmapAt
        : function == DibStretchBlt ? DibStretchBltBitmapAt
                                    : StretchDibBitmapAt;
}

// Reads the bitmap of the record in `record` (the whole record, a copy of the file's bytes) into
// the frame; the frame keeps its picture when there is none.
void ReadBitmapRecord(
    ImageFrame& frame, std::span<const uint8_t> record, uint16_t function, LoadBudget& budget)
{
    ByteSource in(record);
    Placement place;
    const uint64_t bitmapStart = BitmapOffset(function);
    if (!in.Skip(RecordHeadBytes) || !ReadPlacement(in, function, place) || !in.Seek(bitmapStart))
        return;
    ReadDibBody(frame, in, 0, budget, BlankAlpha::Opaque);
    frame.X = place.x;
    frame.Y = place.y;
    frame.Width = place.width;
    frame.Height = place.height;
}

ImageFrame ReadMetafile(ByteSource& in, LoadBudget& budget)
{
    ImageFrame frame;
    WmfHeader header;
    if (ReadWmfHeader(in, header) != HeaderRecordBytes || header.headerWords != HeaderWords)
        return frame;
    const uint64_t fileSize = in.Size();
    // Every step moves forward by at least 4 bytes, so the walk ends with the file.
    for (uint64_t start = HeaderRecordBytes; start + RecordHeadBytes <= fileSize && !in.Failed();) {
        in.Seek(start);
        RecordHead head;
        head.words = in.U32LE();
        head.function = in.U16LE();
        if (head.words < SmallestRecordWords) {
            start += StepAfterBadRecord;
            continue;
        }
        const uint64_t end = start + 2 * uint64_t {head.words};
        if (head.function == DibBitBlt || head.function == DibStretchBlt || head.function == StretchDib) {
            const uint64_t size = std::min(end, fileSize) - start;
            std::optional<Buffer<uint8_t>> record = budget.MakeBuffer<uint8_t>(size);
            if (!record || !in.Seek(start))
                break;
            in.Read(record->data(), record->size());
            // A bitmap is held to what its own record's bytes can make.
            const auto member = budget.Member(size, Codec::RunLength);
            ReadBitmapRecord(frame, *record, head.function, budget);
        }
        start = end;
    }
    return frame;
}

void ReadWmfFile(ByteSource& in, LoadBudget& budget)
{
    budget.NextFrame() = ReadMetafile(in, budget);
}

} // namespace

const ImageFormatHandler WmfFormat {.read = ReadWmfFile};
