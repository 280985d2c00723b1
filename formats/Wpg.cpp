// WordPerfect graphics files: the bitmaps of level-1 and level-2 files, each loaded as a frame
// of a chain with its palette and placement; vector records are passed over. The writer writes
// a level-1 file with one bitmap.
//
// A 16-byte header: the bytes FF "WPC", the offset of the first record (32 bits), product type,
// file type 22, major version 1 or 2, minor version, a zero encryption key (16 bits) and a
// reserved word; all little-endian. Record lengths take one byte below 255, else 255 and a 16-bit
// value v: v itself below 0x8000, else ((v & 0x7FFF) << 16) + a further 16-bit value. A record's
// data follow its length; the next record follows its data.
//
// Level 1: type byte, length, data. 11 is a bitmap (width, height, depth, two resolutions), 20 a
// bitmap with angle and rectangle before those fields, 14 a colour map (first entry, count, then
// R, G, B bytes). Level 2: class byte, type byte, extension length, length, data. 1 starts the
// image (units and a precision: 16-bit or 32-bit positions), 12 is a palette (first entry, count,
// then R, G, B and one unused byte per entry), 27 an image position (a transform, then a
// rectangle) and 14 a bitmap (width, height, depth code, compression). Placements are in 1/47
// units, 32-bit positions with a 16-bit fraction.
//
// Bitmap rows are top first, (bits x width + 7) / 8 bytes each; both run-length codes let runs
// cross row ends and can repeat whole rows.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/ReadGuard.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint32_t Signature = 0x435057FF;
constexpr uint8_t WpgFileType = 22;
constexpr uint8_t ShortLengthLimit = 255;
constexpr uint16_t LongLengthFlag = 0x8000;
constexpr uint32_t MaxPaletteEntries = 256; // indexes of 8 bits, the deepest bitmap with a palette
constexpr double UnitsPerInch = 47;
constexpr double FractionScale = 65536;
constexpr double FullTurn = 360;

// Decoder results.
constexpr int DecodeOk = 0;
constexpr int DecodeDataEnded = -2; // a token byte could not be read, or an invalid item size
constexpr int DecodeRepeatNotAtRowStart = -3;
constexpr int DecodeRepeatPastEnd = -4;
constexpr int DecodeRefused = -5; // the load's budget refused the pixels

// Least work of making a row, in bytes: a row touches at least a cache line, however narrow.
constexpr uint64_t LeastRowCost = 64;

// What the budget is charged for a row that a repeat makes again: its bytes and its place in the
// row table, or the least cost of a row.
uint64_t RepeatedRowCost(uint64_t rowBytes)
{
    return std::max(rowBytes + sizeof(uint8_t*), LeastRowCost);
}

struct Placement {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float rotation = 0;
};

// Record length in the variable form.
uint64_t ReadLength(ByteSource& in)
{
    const uint8_t first = in.U8();
    if (first != ShortLengthLimit)
        return first;
    const uint16_t value = in.U16LE();
    if (!(value & LongLengthFlag))
        return value;
    return ((uint64_t {value} & ~uint64_t {LongLengthFlag}) << 16) + in.U16LE();
}

// The rows of one bitmap as the decoders write them: in row order through a bounded sink, each
// byte combined with the byte above it while XOR is on for the current row. Rows copied by a
// repeat are pixels made again: the load's budget pays for them first.
class BitmapRows {
public:
    BitmapRows(Raster2DAbstract& raster, size_t rowBytes, LoadBudget& budget)
        : raster_(raster)
        , budget_(budget)
        , sink_(rowBytes, raster.Rows,
              [&raster](size_t row) { return raster.GetRow(static_cast<uint32_t>(row)); })
    {
    }

    ByteSink& Sink() { return sink_; }
    bool AtRowStart() const { return sink_.Column() == 0 && !sink_.Full(); }
    size_t Produced() const { return sink_.RowBytes() * sink_.Rows() - sink_.Left(); }

    void StartXor() { xorRow_ = sink_.Row(); }
    bool Put(uint8_t value)
    {
        const size_t row = sink_.Row();
        if (xorRow_ == row && row > 0 && !sink_.Full())
            value ^= raster_.GetRow(static_cast<uint32_t>(row - 1))[sink_.Column()];
        return sink_.Put(value);
    }
    bool PutRun(uint8_t value, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            if (!Put(value))
                return false;
        return true;
    }
    // Copies the row above into the next `count` rows; at a row start after the first row only.
    int RepeatRow(size_t count)
    {
        if (!AtRowStart() || sink_.Row() == 0)
            return DecodeRepeatNotAtRowStart;
        const size_t rows = std::min(count, sink_.Rows() - sink_.Row());
        if (!budget_.TakeDecoded(uint64_t {rows} * RepeatedRowCost(sink_.RowBytes()))) {
            refused_ = true;
            return DecodeRefused;
        }
        const std::span<const uint8_t> above(
            raster_.GetRow(static_cast<uint32_t>(sink_.Row() - 1)), sink_.RowBytes());
        for (size_t i = 0; i < count; ++i)
            if (!sink_.PutBytes(above))
                return DecodeRepeatPastEnd;
        return DecodeOk;
    }

    // True once the budget refused a repeat.
    bool Refused() const { return refused_; }

private:
    Raster2DAbstract& raster_;
    LoadBudget& budget_;
    bool refused_ = false;
    ByteSink sink_;
    size_t xorRow_ = SIZE_MAX;
};

constexpr uint8_t RunFlag = 0x80;
constexpr uint8_t CountMask = 0x7F;

int DecodeWpg1Rle(ByteSource& in, BitmapRows& rows)
{
    while (!rows.Sink().Full()) {
        const int token = in.GetChar();
        if (token == EndOfData)
            return DecodeDataEnded;
        const uint32_t count = static_cast<uint32_t>(token) & CountMask;
        if (token & RunFlag) {
            if (count > 0) {
                const int value = in.GetChar();
                if (value == EndOfData)
                    return DecodeDataEnded;
                rows.PutRun(static_cast<uint8_t>(value), count);
            } else {
                const int ones = in.GetChar();
                if (ones == EndOfData)
                    return DecodeDataEnded;
                rows.PutRun(0xFF, static_cast<uint32_t>(ones));
            }
        } else if (count > 0) {
            for (uint32_t i = 0; i < count; ++i) {
                const int value = in.GetChar();
                if (value == EndOfData)
                    return DecodeDataEnded;
                rows.Put(static_cast<uint8_t>(value));
            }
        } else {
            const int repeats = in.GetChar();
            if (repeats == EndOfData)
                return DecodeDataEnded;
            if (const int result = rows.RepeatRow(static_cast<uint32_t>(repeats)); result != DecodeOk)
                return result;
        }
    }
    return DecodeOk;
}

constexpr int Wpg2ItemSize = 0x7D;
constexpr int Wpg2Xor = 0x7E;
constexpr int Wpg2Zeros = 0x7F;
constexpr int Wpg2RepeatItem = 0xFD;
constexpr int Wpg2RepeatRow = 0xFE;
constexpr int Wpg2Ones = 0xFF;
constexpr size_t MaxItemSize = 8;

int DecodeWpg2Rle(ByteSource& in, BitmapRows& rows)
{
    size_t itemSize = 1;
    std::array<uint8_t, MaxItemSize> item {};
    const auto putItem = [&rows, &itemSize, &item](size_t times) {
        for (size_t t = 0; t < times; ++t)
            for (size_t i = 0; i < itemSize; ++i)
                if (!rows.Put(item[i]))
                    return;
    };
    while (!rows.Sink().Full()) {
        const int token = in.GetChar();
        if (token == EndOfData)
            return DecodeDataEnded;
        if (token == Wpg2Xor) {
            if (rows.Sink().Row() > 0) // the first row has nothing above it: ignored
                rows.StartXor();
            continue;
        }
        const int count = in.GetChar();
        if (count == EndOfData)
            return DecodeDataEnded;
        const auto times = static_cast<size_t>(count) + 1;
        switch (token) {
        case Wpg2ItemSize:
            if (count < 1 || static_cast<size_t>(count) > MaxItemSize)
                return DecodeDataEnded;
            itemSize = static_cast<size_t>(count);
            break;
        case Wpg2Zeros:
            rows.PutRun(0, itemSize * times);
            break;
        case Wpg2Ones:
            rows.PutRun(0xFF, itemSize * times);
            break;
        case Wpg2RepeatItem:
            putItem(times);
            break;
        case Wpg2RepeatRow:
            if (!rows.AtRowStart())
                return DecodeRepeatNotAtRowStart;
            if (const int result = rows.RepeatRow(times); result != DecodeOk)
                return result;
            break;
        default:
            // The count byte read is the first byte of the item(s) that follow.
            item[0] = static_cast<uint8_t>(count);
            if (itemSize > 1 && !in.Read(item.data() + 1, itemSize - 1))
                return DecodeDataEnded;
            if (token & RunFlag) {
                putItem((static_cast<size_t>(token) & CountMask) + 1);
                break;
            }
            putItem(1);
            for (int i = 0; i < token; ++i) {
                if (!in.Read(item.data(), itemSize))
                    return DecodeDataEnded;
                putItem(1);
            }
            break;
        }
    }
    return DecodeOk;
}

// --- Reader ---

struct WpgReader {
    WpgReader(ByteSource& source, LoadBudget& loadBudget)
        : in(source)
        , budget(loadBudget)
    {
    }

    ByteSource& in;
    LoadBudget& budget;
    Ref<APalette> palette;
    bool longPositions = false; // level-2 precision 1
    Placement pending; // level 2: the placement kept for the next bitmap
    bool stop = false;

    // A grey raster of the depth for a bitmap whose data are `dataBytes` bytes (run-length coded
    // when `packed`); null when the data cannot fill it. A picture past the load's limits is
    // refused; when the budget cannot pay for every row, the raster has the rows it can pay for
    // (none: null). Either ends the reading.
    Ref<Raster2DAbstract> MakeBitmap(
        uint32_t width, uint32_t height, int bits, uint64_t dataBytes, bool packed)
    {
        const CheckedSize rowBytes = RowBytes(width, bits);
        if (!rowBytes.Valid() || width == 0 || height == 0)
            return {};
        // The data present limit the raster they claim by what a run-length byte can stand for.
        const bool fits = packed
            ? rowBytes.Value() <= WpgRowExpansion * dataBytes && height <= 1 + WpgRowRepeat * dataBytes
            : (rowBytes * height).AtMost(dataBytes);
        if (!fits)
            return {};
        // Each row of run-length data may be made again by a repeat, which the budget pays for too;
        // the record's allowance pays for both.
        const uint64_t left
            = std::min(budget.MemberAllowanceLeft().value_or(budget.AllowanceLeft()), budget.BytesLeft());
        const uint64_t rowCost
            = (packed ? rowBytes.Value() + RepeatedRowCost(rowBytes.Value()) : rowBytes.Value())
            + sizeof(uint8_t*);
        const uint32_t rows = budget.PictureFits(uint64_t {width}, uint64_t {height})
            ? RowsFromData(left, rowCost, height)
            : 0;
        stop = rows < height;
        if (rows == 0)
            return {};
        return Ref<Raster2DAbstract>(MakeRaster2D(GreyCode(bits), width, rows));
    }

    // Decodes run-length data into the raster; false when the bitmap gave no pixels at all. A
    // repeat the budget refuses ends the reading after this bitmap.
    bool Decode(ByteSource& data, Raster2DAbstract& raster, bool level2)
    {
        BitmapRows rows(raster, RowBytes(raster.Size, raster.GetBitsPerPixel()).Value(), budget);
        if (level2)
            DecodeWpg2Rle(data, rows);
        else
            DecodeWpg1Rle(data, rows);
        stop = stop || rows.Refused();
        return rows.Produced() > 0;
    }

    void AttachPalette(ImageFrame& frame) const
    {
        const int bits = frame.Raster->GetBitsPerPixel();
        if (!palette || IsGreyPalette(bits, palette.get()))
            return;
        if (bits == 1 && palette->Size >= 2 && palette->GetValue(0) == 0 && palette->GetValue(1) == 0)
            return;
        frame.AttachPalette(palette.get());
    }

    void AddBitmap(Raster2DAbstract* raster, const Placement& placement)
    {
        ImageFrame& frame = budget.NextFrame();
        frame.AttachRaster(raster);
        frame.X = placement.x;
        frame.Y = placement.y;
        frame.Width = placement.width;
        frame.Height = placement.height;
        frame.Rotation = std::fmod(placement.rotation, static_cast<float>(FullTurn));
        AttachPalette(frame);
    }

    // A palette of first + count entries with `count` entries read from the first on; entries no
    // bitmap's index reaches are left out.
    void ReadPalette(ByteSource& data, bool withUnusedByte)
    {
        const uint32_t first = data.U16LE();
        const uint32_t count = data.U16LE();
        const uint32_t entries = std::min(first + count, MaxPaletteEntries);
        palette = Ref<APalette>();
        if (entries == 0)
            return;
        palette = Ref<APalette>(BuildPalette(entries, CHAR_BIT));
        if (!palette || !palette->Data)
            return;
        for (uint32_t i = first; i < entries && !data.Failed(); ++i) {
            for (uint32_t c = 0; c < RgbChannels; ++c)
                palette->SetComponent(RgbChannels * i + c, data.U8());
            if (withUnusedByte)
                data.U8();
        }
    }

    void Level1Bitmap(ByteSource& data, bool withPlacement)
    {
        Placement placement;
        uint16_t angle = 0;
        if (withPlacement) {
            angle = data.U16LE();
            const auto x1 = static_cast<int16_t>(data.U16LE());
            const auto y1 = static_cast<int16_t>(data.U16LE());
            const auto x2 = static_cast<int16_t>(data.U16LE());
            const auto y2 = static_cast<int16_t>(data.U16LE());
            placement = {static_cast<float>(x1 / UnitsPerInch), static_cast<float>(y1 / UnitsPerInch),
                static_cast<float>((x2 - x1) / UnitsPerInch), static_cast<float>((y2 - y1) / UnitsPerInch),
                static_cast<float>(angle & 0xFFF)};
        }
        const uint32_t width = data.U16LE();
        const uint32_t height = data.U16LE();
        const int bits = data.U16LE();
        data.U16LE();
        data.U16LE();
        if (data.Failed() || (bits != 1 && bits != 2 && bits != 4 && bits != CHAR_BIT))
            return;
        Ref<Raster2DAbstract> raster = MakeBitmap(width, height, bits, data.Remaining(), true);
        if (!raster || !raster->RowData || !Decode(data, *raster, false))
            return;
        if (angle & 0x8000) {
            FlipHorizontal(raster.get());
            placement.rotation = static_cast<float>(FullTurn) - placement.rotation;
        }
        if (angle & 0x2000) {
            FlipVertical(raster.get());
            if (!(angle & 0x8000))
                placement.rotation = static_cast<float>(FullTurn) - placement.rotation;
        }
        AddBitmap(raster.get(), placement);
    }

    // Hands each record's type and bytes to `onRecord` until the data end or the reading stops.
    // Level 2 records carry a class before their type and an extension before their length.
    template <class OnRecord> void ReadRecords(bool level2, OnRecord onRecord)
    {
        while (!stop && in.Remaining() > 0) {
            if (level2)
                in.U8(); // class
            const uint8_t type = in.U8();
            if (level2)
                ReadLength(in); // extension
            const uint64_t length = ReadLength(in);
            if (in.Failed())
                return;
            ByteSource data = in.Sub(std::min(length, in.Remaining()));
            // What a record makes comes from its own bytes.
            const auto member = budget.Member(data.Remaining(), Codec::RunLength);
            onRecord(type, data);
        }
    }

    void ReadLevel1()
    {
        ReadRecords(false, [this](uint8_t type, ByteSource& data) {
            switch (type) {
            case 11:
                Level1Bitmap(data, false);
                break;
            case 20:
                Level1Bitmap(data, true);
                break;
            case 14:
                ReadPalette(data, false);
                break;
            default:
                break;
            }
        });
    }

    // The transform before an image position, passed over by its flags.
    void SkipTransform(ByteSource& data) const
    {
        const uint8_t flags = static_cast<uint8_t>(data.U16LE());
        if (flags & 0x80)
            data.Skip(4);
        if (flags & 0x20) {
            if (longPositions)
                data.Skip(4);
            else if (data.U16LE() & 0x8000)
                data.Skip(2);
        }
        if (flags & 0x10)
            data.Skip(4); // angle
        if (flags & 0x18)
            data.Skip(8); // scales
        if (flags & 0x14)
            data.Skip(8); // skews
        if (flags & 0x02)
            data.Skip(12); // translations: 16-bit fraction and 32-bit integer each
        if (flags & 0x01)
            data.Skip(8); // tapers
    }

    void ReadPosition(ByteSource& data)
    {
        SkipTransform(data);
        double corners[4] = {};
        for (double& value : corners)
            value = longPositions ? static_cast<double>(data.U32LE()) / (UnitsPerInch * FractionScale)
                                  : static_cast<int16_t>(data.U16LE()) / UnitsPerInch;
        pending = {static_cast<float>(corners[0]), static_cast<float>(corners[1]),
            static_cast<float>(corners[2] - corners[0]), static_cast<float>(corners[3] - corners[1]), 0};
    }

    void Level2Bitmap(ByteSource& data)
    {
        const uint32_t width = data.U16LE();
        const uint32_t height = data.U16LE();
        const uint8_t depthCode = data.U8();
        const uint8_t compression = data.U8();
        static constexpr std::array<int, 9> BitsOfCode = {0, 1, 2, 4, 8, 0, 0, 0, 24};
        const int bits = depthCode < BitsOfCode.size() ? BitsOfCode[depthCode] : 0;
        if (data.Failed() || bits == 0 || compression > 1)
            return;
        const bool packed = compression == 1;
        Ref<Raster2DAbstract> raster = MakeBitmap(width, height, bits, data.Remaining(), packed);
        if (!raster || !raster->RowData) {
            stop = stop || !packed; // raw rows the record cannot hold end the reading
            return;
        }
        if (packed) {
            if (!Decode(data, *raster, true))
                return;
        } else {
            const size_t rowBytes = RowBytes(width, bits).Value();
            for (uint32_t y = 0; y < raster->Rows; ++y)
                data.Read(raster->GetRow(y), rowBytes);
        }
        AddBitmap(raster.get(), pending);
        pending = {};
    }

    void ReadLevel2()
    {
        ReadRecords(true, [this](uint8_t type, ByteSource& data) {
            switch (type) {
            case 1:
                data.U16LE();
                data.U16LE();
                longPositions = data.U8() == 1;
                break;
            case 12:
                ReadPalette(data, true);
                break;
            case 27:
                ReadPosition(data);
                break;
            case 14:
                Level2Bitmap(data);
                break;
            default:
                break;
            }
        });
    }
};

void ReadWpgFile(ByteSource& in, LoadBudget& budget)
{
    const uint64_t start = in.Position();
    const uint32_t signature = in.U32LE();
    const uint32_t firstRecord = in.U32LE();
    in.U8(); // product type
    const uint8_t fileType = in.U8();
    const uint8_t major = in.U8();
    in.U8(); // minor version
    const uint16_t key = in.U16LE();
    in.U16LE(); // reserved
    if (in.Failed() || signature != Signature || fileType != WpgFileType || key != 0
        || (major != 1 && major != 2) || !in.Seek(start + firstRecord))
        return;
    WpgReader reader(in, budget);
    if (major == 1)
        reader.ReadLevel1();
    else
        reader.ReadLevel2();
}

// --- Writer ---

constexpr uint8_t StartRecord = 15;
constexpr uint8_t ColourMapRecord = 14;
constexpr uint8_t BitmapRecord = 11;
constexpr uint8_t EndRecord = 16;
constexpr uint16_t Resolution = 75;
constexpr size_t MaxRun = 127;
constexpr size_t MaxRecordLength = 0x7FFFFFFF;

void PutWord(Buffer<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> CHAR_BIT));
}

// A length in its shortest form, or always in the 32-bit form.
void PutLength(Buffer<uint8_t>& bytes, uint32_t length, bool longForm = false)
{
    if (length < ShortLengthLimit && !longForm) {
        bytes.push_back(static_cast<uint8_t>(length));
        return;
    }
    bytes.push_back(ShortLengthLimit);
    if (length < LongLengthFlag && !longForm) {
        PutWord(bytes, length);
        return;
    }
    PutWord(bytes, LongLengthFlag | (length >> 16));
    PutWord(bytes, length & 0xFFFF);
}

// One row in runs of two to 127 equal bytes (0x80 | n, byte) and literal blocks (n, bytes).
void EncodeRow(std::span<const uint8_t> row, Buffer<uint8_t>& out)
{
    size_t literalStart = 0;
    const auto flushLiteral = [&](size_t end) {
        while (literalStart < end) {
            const size_t n = std::min(end - literalStart, MaxRun);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), row.begin() + static_cast<ptrdiff_t>(literalStart),
                row.begin() + static_cast<ptrdiff_t>(literalStart + n));
            literalStart += n;
        }
    };
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        while (i + run < row.size() && run < MaxRun && row[i + run] == row[i])
            ++run;
        if (run >= 2) {
            flushLiteral(i);
            out.push_back(static_cast<uint8_t>(RunFlag | run));
            out.push_back(row[i]);
            i += run;
            literalStart = i;
        } else {
            ++i;
        }
    }
    flushLiteral(row.size());
}

int FileBitsFor(const Raster2DAbstract& raster)
{
    const int bits = raster.GetBitsPerPixel();
    if (bits == 1)
        return 1;
    return bits == 2 || bits == 4 ? 4 : CHAR_BIT;
}

void PutColourMap(Buffer<uint8_t>& bytes, const ImageFrame& frame, int fileBits, bool framePalette)
{
    const uint32_t entries = 1U << fileBits;
    bytes.push_back(ColourMapRecord);
    PutLength(bytes, entries * RgbChannels + 4);
    PutWord(bytes, 0);
    PutWord(bytes, entries);
    const APalette* palette = framePalette ? frame.Palette : nullptr;
    const int shift
        = palette ? std::max(palette->GetBitsPerPixel() / palette->GetChannels() - CHAR_BIT, 0) : 0;
    for (uint32_t i = 0; i < entries; ++i)
        for (uint32_t c = 0; c < RgbChannels; ++c) {
            if (palette)
                bytes.push_back(i < palette->Size
                        ? static_cast<uint8_t>(palette->GetComponent(RgbChannels * i + c) >> shift)
                        : 0);
            else
                bytes.push_back(static_cast<uint8_t>(i * 255 / (entries - 1)));
        }
}

int WriteWpg(OutputFile& file, const ImageFrame& frame)
{
    Raster2DAbstract* raster = frame.Raster;
    if (!raster || raster->Size == 0 || raster->Rows == 0 || !raster->RowData || raster->Size > MaxDimension
        || raster->Rows > MaxDimension)
        return SaveNothingToWrite;
    const int fileBits = FileBitsFor(*raster);
    // Palette indexes are written as they are; other samples are converted to the file's depth.
    const bool framePalette = frame.Palette && raster->GetChannels() == 1 && raster->GetBitsPerPixel() > 0
        && raster->GetBitsPerPixel() <= fileBits;
    Ref<Raster1DAbstract> line(MakeRaster1D(GreyCode(fileBits), raster->Size));
    ColourRows colours(frame, line.get()); // wider indexes as the grey of their colours
    if (!line || !colours.Ready())
        return SaveNothingToWrite;
    const size_t rowBytes = RowBytes(raster->Size, fileBits).Value();

    Buffer<uint8_t> bytes;
    PutWord(bytes, Signature & 0xFFFF);
    PutWord(bytes, Signature >> 16);
    PutWord(bytes, 16);
    PutWord(bytes, 0);
    bytes.insert(bytes.end(), {1, WpgFileType, 1, 0, 0, 0, 0, 0});
    bytes.insert(bytes.end(), {StartRecord, 6, 1, 0});
    PutWord(bytes, raster->Size);
    PutWord(bytes, raster->Rows);
    // 1-bit bitmaps get their two colours too: without a map other readers paint them with a
    // default colour palette.
    PutColourMap(bytes, frame, fileBits, framePalette);

    Buffer<uint8_t> bitmap;
    PutWord(bitmap, raster->Size);
    PutWord(bitmap, raster->Rows);
    PutWord(bitmap, static_cast<uint32_t>(fileBits));
    PutWord(bitmap, Resolution);
    PutWord(bitmap, Resolution);
    for (uint32_t y = 0; y < raster->Rows; ++y) {
        if (framePalette) {
            line->ZeroFill();
            const uint8_t* row = raster->GetRow(y);
            for (uint32_t x = 0; x < raster->Size; ++x)
                line->SetValue(x, raster->GetValueRaw(row, x));
        } else {
            colours.Load(y);
        }
        EncodeRow(std::span<const uint8_t>(line->Data, rowBytes), bitmap);
    }
    if (bitmap.size() > MaxRecordLength)
        return SaveNothingToWrite;
    bytes.push_back(BitmapRecord);
    PutLength(bytes, static_cast<uint32_t>(bitmap.size()), true);
    bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
    bytes.insert(bytes.end(), {EndRecord, 0});

    file.Write(bytes.data(), bytes.size());
    return SaveOk;
}

} // namespace

const ImageFormatHandler WpgFormat {
    .read = ReadWpgFile, .write = WriteWpg, .outOfMemory = SaveNothingToWrite};
