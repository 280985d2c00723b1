/*
 * Reads the Orientation tag from an EXIF block laid out as TIFF and turns or mirrors each frame's
 * raster to match it. ExifReader takes the byte order from the first byte. FindExifOrientation
 * walks the chain of IFDs with bounds checks and returns the 12-byte entry of the tag.
 * ApplyExifOrientation reads that entry's SHORT value, transposes for values 5 to 8, then flips.
 */
#include "raster/ExifOrientation.h"

#include <algorithm>
#include <array>

#include "raster/ImageFrame.h"
#include "raster/Raster2D.h"

namespace {

constexpr uint32_t MinExifSize = 20;
constexpr uint8_t LittleEndianMark = 'I';
constexpr uint8_t BigEndianMark = 'M';
constexpr uint64_t FirstIfdOffsetAt = 4; // u32: offset of IFD0 from the block start
constexpr uint64_t EntryCountBytes = 2; // u16 at the start of an IFD
constexpr uint64_t EntryBytes = 12; // tag u16, type u16, count u32, value u32
constexpr uint64_t NextIfdBytes = 4; // u32 after the entries
constexpr uint64_t EntryValueAt = 8; // a SHORT value sits at the start of the value field
constexpr uint32_t LastInvalidIfdOffset = 8; // the header ends at 8: offsets up to it end the chain
constexpr uint16_t OrientationTag = 0x112;
constexpr size_t MaxIfdCount = 32;

enum Orientation : uint16_t {
    MirroredLeftRight = 2,
    TurnedHalfRound = 3,
    UpsideDown = 4,
    Transposed = 5,
    TurnedClockwise = 6,
    Transversed = 7,
    TurnedAnticlockwise = 8,
};

} // namespace

// Low byte first: bytes 0x12, 0x01 give 0x0112.
uint16_t ReadU16LE(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t ReadU32LE(const uint8_t* bytes)
{
    return uint32_t {ReadU16LE(bytes)} | uint32_t {ReadU16LE(bytes + 2)} << 16;
}

// High byte first: bytes 0x01, 0x12 give 0x0112.
uint16_t ReadU16BE(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t ReadU32BE(const uint8_t* bytes)
{
    return uint32_t {ReadU16BE(bytes)} << 16 | ReadU16BE(bytes + 2);
}

ExifReader::ExifReader(const uint8_t* bytes, uint32_t size)
{
    // Returns before Begin, End or the readers are set.
    if (bytes == nullptr || size < MinExifSize)
        return;
    Begin = bytes;
    End = bytes + size;
    if (bytes[0] == LittleEndianMark) {
        ReadU16 = ReadU16LE;
        ReadU32 = ReadU32LE;
    } else if (bytes[0] == BigEndianMark) {
        ReadU16 = ReadU16BE;
        ReadU32 = ReadU32BE;
    }
}

const uint8_t* FindExifOrientation(const ExifReader& reader)
{
    if (!reader.IsValid())
        return nullptr;
    // Offsets and sizes are widened to 64 bits, so sums of 32-bit offsets and counts cannot wrap.
    const auto size = static_cast<uint64_t>(reader.End - reader.Begin);
    std::array<uint64_t, MaxIfdCount> visited {};
    uint64_t ifd = reader.ReadU32(reader.Begin + FirstIfdOffsetAt);
    for (size_t count = 0; count < MaxIfdCount; ++count) {
        // An offset seen before ends the search, so a chain that loops back stops; at most 32 IFDs
        // are read.
        if (std::find(visited.begin(), visited.begin() + count, ifd) != visited.begin() + count)
            return nullptr;
        visited[count] = ifd;
        if (ifd + EntryCountBytes > size)
            return nullptr;
        const uint64_t entries = reader.ReadU16(reader.Begin + ifd);
        const uint64_t firstEntry = ifd + EntryCountBytes;
        // The whole entry table must fit; 65,535 entries need 2 + 786,420 bytes from the IFD.
        if (firstEntry + entries * EntryBytes > size)
            return nullptr;
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t* entry = reader.Begin + firstEntry + i * EntryBytes;
            // Only the tag number is compared; the entry's type and count are not checked.
            if (reader.ReadU16(entry) == OrientationTag)
                return entry;
        }
        const uint64_t nextAt = firstEntry + entries * EntryBytes;
        if (nextAt + NextIfdBytes > size)
            return nullptr;
        ifd = reader.ReadU32(reader.Begin + nextAt);
        // 0, the usual end of the chain, and any offset inside the 8-byte header end the walk.
        if (ifd <= LastInvalidIfdOffset)
            return nullptr;
    }
    return nullptr;
}

bool HasExif(const ImageFrame& chain)
{
    // Returns true at the first property named ExifProperty in any frame; null slots are skipped.
    for (const ImageFrame* frame = &chain; frame; frame = frame->Next.get()) {
        for (uint32_t slot = 0; frame->Properties.Items && slot < frame->Properties.Count; ++slot) {
            const PropertyItem* item = frame->Properties.Items[slot];
            if (item && item->Name == ExifProperty)
                return true;
        }
    }
    return false;
}

void ApplyExifOrientation(ImageFrame& chain)
{
    for (ImageFrame* frame = &chain; frame; frame = frame->Next.get()) {
        uint32_t cursor = 0;
        const PropertyItem* exif = frame->Properties.Find(cursor, ExifProperty);
        // A frame without EXIF ends the whole walk, while a frame whose EXIF lacks the tag moves
        // on to the next.
        if (exif == nullptr)
            return;
        const ExifReader reader(exif->Data, exif->Size);
        const uint8_t* entry = FindExifOrientation(reader);
        if (entry == nullptr)
            continue;
        // A SHORT value sits in the first two bytes of the value field and is read in the block's
        // byte order.
        const uint16_t orientation = reader.ReadU16(entry + EntryValueAt);
        // Values 5 to 8 swap width and height first; for 6, the transpose followed by a horizontal
        // flip turns the image a quarter turn clockwise.
        if (orientation >= Transposed && orientation <= TurnedAnticlockwise) {
            if (Raster2DAbstract* transposed = Transpose(frame->Raster))
                frame->AttachRaster(transposed);
        }
        // Value 1 and values outside 2 to 8 leave the raster as it is.
        switch (orientation) {
        case MirroredLeftRight:
        case TurnedClockwise:
            FlipHorizontal(frame->Raster);
            break;
        case TurnedHalfRound:
        case Transversed:
            FlipVertical(frame->Raster);
            FlipHorizontal(frame->Raster);
            break;
        case UpsideDown:
        case TurnedAnticlockwise:
            FlipVertical(frame->Raster);
            break;
        default:
            break;
        }
    }
}
