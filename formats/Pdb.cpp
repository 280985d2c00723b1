// Grey images in Palm database files of type "vIMG" and creator "View". Big-endian throughout:
// a 78-byte database header, a record list of 8-byte entries (offset, attributes 0x40 0x6F 0x80
// and the record number 0 or 1), the image record (a 58-byte header, then rows of 1, 2 or 4 bits
// per pixel, raw or packed, stored inverted: a set bit is dark) and an optional comment record
// whose bytes travel as the "comment" property. Packed data form one stream over all rows: a byte
// t of 0..127 is followed by t + 1 literal bytes, a byte t of 129..255 by one byte repeated
// t - 127 times. The writer pads rows to a width of a multiple of 16 pixels.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>

#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int PdbWriteFailed = -3; // a header, a list entry or the data could not be written
constexpr int PdbDepthRefused = -6; // not 1, 2 or 4 bits of grey, or the padded width passes 16 bits
constexpr int PdbRowMissing = -7; // a row of the raster has no buffer
constexpr int PdbNoBuffer = -10; // the packing buffers could not be had

constexpr const char* DatabaseHeaderRecord = "a32WWDDDDDDa4a4DDW";
constexpr int DatabaseHeaderBytes = 78;
constexpr const char* ImageHeaderRecord = "a32bbDDWWDWWWW";
constexpr int ImageHeaderBytes = 58;
constexpr size_t NameBytes = 32;
constexpr char DatabaseType[] = "vIMG";
constexpr char DatabaseCreator[] = "View";
constexpr size_t TagBytes = 4;
constexpr std::array<uint8_t, 3> EntryAttributes = {0x40, 0x6F, 0x80};
constexpr uint64_t EntryBytes = 8;
constexpr uint64_t ListGapBytes = 2; // the gap a list may leave before its first record

constexpr uint8_t VersionMask = 0x07;
constexpr uint8_t PackedData = 1;
constexpr uint8_t PackedVersion = 1;
constexpr uint8_t TwoBitType = 0;
constexpr uint8_t FourBitType = 2;
constexpr uint8_t OneBitType = 255;
constexpr uint16_t NoAnchor = 0xFFFF;
constexpr uint32_t WidthStep = 16;

constexpr size_t MaxPacket = 128;
constexpr uint8_t RunBias = 127; // a run packet of n bytes has the count byte n + 127

struct DatabaseHeader {
    uint8_t name[NameBytes] = {};
    uint16_t attributes = 0;
    uint16_t version = 0;
    uint32_t created = 0;
    uint32_t modified = 0;
    uint32_t backedUp = 0;
    uint32_t modificationNumber = 0;
    uint32_t appInfo = 0;
    uint32_t sortInfo = 0;
    uint8_t type[4] = {};
    uint8_t creator[4] = {};
    uint32_t uniqueIdSeed = 0;
    uint32_t nextRecordList = 0;
    uint16_t records = 0;
};

struct ImageHeader {
    uint8_t name[NameBytes] = {};
    uint8_t version = 0;
    uint8_t type = 0;
    uint32_t reserved1 = 0;
    uint32_t note = 0;
    uint16_t lastX = 0;
    uint16_t lastY = 0;
    uint32_t reserved2 = 0;
    uint16_t anchorX = NoAnchor;
    uint16_t anchorY = NoAnchor;
    uint16_t width = 0;
    uint16_t height = 0;
};

int DepthOfType(uint8_t type)
{
    return type == TwoBitType ? 2 : type == FourBitType ? 4 : 1;
}

// One record list entry; false unless its attributes are the ones of an image database.
bool ReadEntry(ByteSource& in, uint32_t& offset)
{
    offset = in.U32BE();
    std::array<uint8_t, 4> attributes {};
    in.Read(attributes.data(), attributes.size());
    return !in.Failed() && std::equal(EntryAttributes.begin(), EntryAttributes.end(), attributes.begin())
        && attributes[3] <= 1;
}

// Decodes packets before `end` into the sink, every byte inverted, until the image is full or the
// data end.
void DecodePackets(ByteSource& in, uint64_t end, ByteSink& sink)
{
    while (!sink.Full() && in.Position() < end) {
        const uint8_t count = in.U8();
        if (in.Failed())
            return;
        if (count <= RunBias) {
            std::array<uint8_t, MaxPacket> literal {};
            const size_t read = in.ReadPartial(literal.data(), size_t {count} + 1);
            InvertBytes(literal.data(), static_cast<uint32_t>(read));
            sink.PutBytes(std::span(literal).first(read));
        } else if (count > RunBias + 1) {
            const auto value = static_cast<uint8_t>(~in.U8());
            if (!in.Failed())
                sink.PutRun(value, size_t {count} - RunBias);
        }
        if (in.Failed())
            return;
    }
}

// Reads the image into the load's chain.
void ReadPdbFile(ByteSource& in, LoadBudget& budget)
{
    DatabaseHeader d;
    if (loadstruct(in, DatabaseHeaderRecord, d.name, &d.attributes, &d.version, &d.created, &d.modified,
            &d.backedUp, &d.modificationNumber, &d.appInfo, &d.sortInfo, d.type, d.creator, &d.uniqueIdSeed,
            &d.nextRecordList, &d.records)
            != DatabaseHeaderBytes
        || std::memcmp(d.type, DatabaseType, TagBytes) != 0
        || std::memcmp(d.creator, DatabaseCreator, TagBytes) != 0)
        return;
    uint32_t imageOffset = 0;
    if (!ReadEntry(in, imageOffset))
        return;
    uint32_t lastOffset = imageOffset;
    if (imageOffset != in.Position() + ListGapBytes && d.records > 1 && !ReadEntry(in, lastOffset))
        return;
    if (imageOffset == in.Position() + ListGapBytes)
        in.Skip(ListGapBytes);

    ImageHeader h;
    if (loadstruct(in, ImageHeaderRecord, h.name, &h.version, &h.type, &h.reserved1, &h.note, &h.lastX,
            &h.lastY, &h.reserved2, &h.anchorX, &h.anchorY, &h.width, &h.height)
            != ImageHeaderBytes
        || (h.version & VersionMask) > PackedData)
        return;
    const bool packed = (h.version & VersionMask) == PackedData;
    const int bits = DepthOfType(h.type);
    const CheckedSize rowBytes = RowBytes(h.width, bits);
    if (!rowBytes.Valid() || rowBytes.Value() == 0 || h.height == 0)
        return;
    // Rows are taken as the image record's data reach them: the comment record after them makes
    // none, and a header alone gives no image.
    const uint64_t dataEnd = lastOffset > in.Position() ? lastOffset : in.Position() + in.Remaining();
    Ref<Raster2DAbstract> raster(MakeRaster2D(GreyCode(bits), h.width, 0));
    if (!raster)
        return;
    RowsAsReached rows(*raster, h.width, h.height);
    if (packed) {
        ByteSink sink(rowBytes.Value(), h.height,
            [&rows](size_t row) { return rows.Reach(static_cast<uint32_t>(row)); });
        DecodePackets(in, dataEnd, sink);
    } else {
        for (uint32_t y = 0; y < h.height && in.Position() < dataEnd && MoreData(in); ++y) {
            uint8_t* row = rows.Reach(y);
            if (!row)
                break;
            InvertBytes(row, static_cast<uint32_t>(in.ReadPartial(row, rowBytes.Value())));
        }
    }
    if (!rows.Finish())
        return;
    ImageFrame& frame = budget.NextFrame();
    frame.AttachRaster(raster.get());

    if (!in.Failed() && in.Remaining() > 0 && in.Position() == lastOffset) {
        Buffer<uint8_t> comment;
        for (int c = in.GetChar(); c >= 0; c = in.GetChar()) {
            comment.push_back(static_cast<uint8_t>(c));
            if (c == 0)
                break;
        }
        std::unique_ptr<PropertyItem> item
            = budget.MakeProperty(CommentProperty, static_cast<uint32_t>(comment.size()));
        if (item) {
            std::copy(comment.begin(), comment.end(), item->Data);
            PropertyItem* added = item.release();
            frame.AddProperty(added);
            if (added->UseCount == 0)
                delete added; // the list could not take it
        }
    }
}

// --- Writer ---

// Packs bytes into literal packets and run packets of at most 128 bytes.
class PacketWriter {
public:
    void Put(uint8_t value)
    {
        if (runLength_ > 0 && value == runValue_ && runLength_ < MaxPacket) {
            ++runLength_;
            return;
        }
        FlushRun();
        runValue_ = value;
        runLength_ = 1;
    }

    // The packed bytes, after the last pending packets.
    const Buffer<uint8_t>& Finish()
    {
        FlushRun();
        FlushLiterals();
        return packed_;
    }

private:
    // A run of one byte joins the literals; a longer one ends them and becomes a run packet.
    void FlushRun()
    {
        if (runLength_ == 1) {
            literals_.push_back(runValue_);
            if (literals_.size() == MaxPacket)
                FlushLiterals();
        } else if (runLength_ > 1) {
            FlushLiterals();
            packed_.push_back(static_cast<uint8_t>(runLength_ + RunBias));
            packed_.push_back(runValue_);
        }
        runLength_ = 0;
    }

    void FlushLiterals()
    {
        if (literals_.empty())
            return;
        packed_.push_back(static_cast<uint8_t>(literals_.size() - 1));
        packed_.insert(packed_.end(), literals_.begin(), literals_.end());
        literals_.clear();
    }

    Buffer<uint8_t> packed_;
    Buffer<uint8_t> literals_;
    uint8_t runValue_ = 0;
    size_t runLength_ = 0;
};

// The whole image packed: each row inverted and padded to `paddedRowBytes` with copies of its
// last real byte. False when a row has no buffer.
bool PackImage(const Raster2DAbstract& raster, size_t paddedRowBytes, Buffer<uint8_t>& packed)
{
    const size_t rowBytes = RowBytes(raster.Size, raster.GetBitsPerPixel()).Value();
    PacketWriter writer;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        const uint8_t* row = raster.GetRow(y);
        if (!row)
            return false;
        for (size_t i = 0; i < paddedRowBytes; ++i)
            writer.Put(static_cast<uint8_t>(~row[std::min(i, rowBytes - 1)]));
    }
    packed = writer.Finish();
    return true;
}

void FillName(uint8_t (&name)[NameBytes], const char* path)
{
    std::memcpy(name, path, std::min(std::strlen(path), NameBytes));
}

int WritePdbFile(OutputFile& file, const ImageFrame& frame)
{
    const int kind = frame.GetKind();
    if (kind == ImageFrame::KindNone)
        return SaveNothingToWrite;
    const Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    const uint32_t paddedWidth = (raster.Size + WidthStep - 1) / WidthStep * WidthStep;
    if (kind != ImageFrame::KindGrey || (bits != 1 && bits != 2 && bits != 4) || paddedWidth > MaxDimension
        || raster.Rows > MaxDimension)
        return PdbDepthRefused;
    Buffer<uint8_t> packed;
    if (!PackImage(raster, RowBytes(paddedWidth, bits).Value(), packed))
        return PdbRowMissing;
    uint32_t cursor = 0;
    const PropertyItem* comment = frame.Properties.Find(cursor, CommentProperty);

    DatabaseHeader d;
    FillName(d.name, file.Path());
    d.created = d.modified = static_cast<uint32_t>(std::time(nullptr));
    std::memcpy(d.type, DatabaseType, TagBytes);
    std::memcpy(d.creator, DatabaseCreator, TagBytes);
    d.records = comment ? 2 : 1;
    if (savestruct(file.get(), DatabaseHeaderRecord, d.name, d.attributes, d.version, d.created, d.modified,
            d.backedUp, d.modificationNumber, d.appInfo, d.sortInfo, d.type, d.creator, d.uniqueIdSeed,
            d.nextRecordList, d.records)
        != DatabaseHeaderBytes)
        return PdbWriteFailed;
    const uint32_t imageOffset = DatabaseHeaderBytes + static_cast<uint32_t>(EntryBytes) * d.records;
    const uint64_t commentOffset = uint64_t {imageOffset} + ImageHeaderBytes + packed.size();
    if (commentOffset > UINT32_MAX)
        return PdbWriteFailed;
    for (uint8_t record = 0; record < d.records; ++record) {
        if (WriteDwordBE(record == 0 ? imageOffset : static_cast<uint32_t>(commentOffset), file.get()) != 4)
            return PdbWriteFailed;
        file.Write(EntryAttributes.data(), EntryAttributes.size());
        file.Put(record);
    }
    ImageHeader h;
    FillName(h.name, file.Path());
    h.version = PackedVersion;
    h.type = bits == 2 ? TwoBitType : bits == 4 ? FourBitType : OneBitType;
    h.width = static_cast<uint16_t>(paddedWidth);
    h.height = static_cast<uint16_t>(raster.Rows);
    if (savestruct(file.get(), ImageHeaderRecord, h.name, h.version, h.type, h.reserved1, h.note, h.lastX,
            h.lastY, h.reserved2, h.anchorX, h.anchorY, h.width, h.height)
        != ImageHeaderBytes)
        return PdbWriteFailed;
    file.Write(packed.data(), packed.size());
    if (comment)
        file.Write(comment->Data, comment->Size);
    return SaveOk;
}

} // namespace

const ImageFormatHandler PdbFormat {
    .read = ReadPdbFile, .write = WritePdbFile, .outOfMemory = PdbNoBuffer, .writeFailed = PdbWriteFailed};
