// MAT-files of level 5 (read and written) and level 4 (read), one matrix per image: matrix rows
// are image rows in level 5, and a colour image is a rows x columns x 3 array. Data are stored
// column by column; a three-dimensional array holds all of red, then green, then blue.
//
// Level 5: a 128-byte header (text starting "MATLAB", version, byte-order mark "IM" for
// little-endian or "MI" for big-endian), then data elements of a type and a byte count, each
// padded to a multiple of 8 bytes; a small element packs the count into the upper half of the
// type word and holds up to 4 data bytes in the next word. The first element must be a matrix:
// array flags (class, complex and logical bits), dimensions, name, real part. Real parts of
// 8-, 16- and 32-bit integers and of single and double floats are read; colour arrays of
// integers are reduced to 8 bits per channel.
//
// Level 4: a 20-byte little-endian header (type, rows, columns, imaginary flag, name length), the
// name, then the real data. The type's decimal digits select the sample (double, single, int32,
// int16, uint16, uint8); as in level 5, matrix rows are image rows.
// Level 4 has no signature, so a file is only taken when its header is plausible and it holds
// all the data the header declares.
//
// Signed integers of either level are stored offset by 2^(bits - 1) (their sign bit flipped), as
// the FITS reader stores signed data, so that the order of the values holds: the smallest is black.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/ReadGuard.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int MatNoBuffer = -10; // a conversion line or the data buffer could not be made
constexpr int MatWriteFailed = SaveCannotOpen; // the file could not be written completely

constexpr size_t HeaderBytes = 128;
constexpr size_t HeaderTextBytes = 124;
constexpr std::string_view HeaderText = "MATLAB";
constexpr uint32_t ElementPadding = 8;
constexpr uint32_t SmallElementBytes = 4;

constexpr uint32_t TypeInt8 = 1;
constexpr uint32_t TypeUint8 = 2;
constexpr uint32_t TypeInt16 = 3;
constexpr uint32_t TypeUint16 = 4;
constexpr uint32_t TypeUint32 = 6;
constexpr uint32_t TypeSingle = 7;
constexpr uint32_t TypeDouble = 9;
constexpr uint32_t TypeInt32 = 5;
constexpr uint32_t TypeMatrix = 14;
constexpr uint32_t TypeName = 1;

constexpr uint32_t ClassDouble = 6;
constexpr uint32_t ClassSingle = 7;
constexpr uint32_t ClassInt8 = 8;
constexpr uint32_t ClassUint8 = 9;
constexpr uint32_t ClassInt16 = 10;
constexpr uint32_t ClassUint16 = 11;
constexpr uint32_t ClassInt32 = 12;
constexpr uint32_t ClassUint32 = 13;
constexpr uint32_t ClassMask = 0xFF;
constexpr uint32_t FlagLogical = 0x200;
constexpr uint32_t FlagComplex = 0x800;

constexpr uint32_t TwoDimensions = 8; // bytes of the dimensions element
constexpr uint32_t ThreeDimensions = 12;
constexpr uint32_t RgbPlanes = 3;
constexpr uint32_t ArrayFlagsBytes = 8;
constexpr uint8_t SignBit = 0x80; // of a sample's most significant byte

// Flips the sign bit of each of `count` little-endian samples of `sampleBytes` bytes: two's
// complement values become values offset by 2^(bits - 1), in the same order.
void FlipSignBits(uint8_t* samples, size_t count, uint32_t sampleBytes)
{
    for (size_t i = 0; i < count; ++i)
        samples[(i + 1) * sampleBytes - 1] ^= SignBit;
}

// --- Level 5 reader ---

struct Mat5Sample {
    uint32_t bytes = 0;
    int bits = 0; // the grey depth of two-dimensional data (negative for floats)
    bool isSigned = false; // two's complement integers
};

// The sample of a real part's element type; zero bytes for types that hold no image.
Mat5Sample SampleOf(uint32_t type, bool logical, bool colour)
{
    switch (type) {
    case TypeInt8:
        return {1, 8, true};
    case TypeUint8:
        return {1, logical ? 1 : 8};
    case TypeInt16:
        return {2, 16, true};
    case TypeUint16:
        return {2, 16};
    case TypeInt32:
        return {4, 32, true};
    case TypeUint32:
        return {4, 32};
    case TypeSingle:
        return colour ? Mat5Sample {} : Mat5Sample {4, -32};
    case TypeDouble:
        return colour ? Mat5Sample {} : Mat5Sample {8, -64};
    default:
        return {};
    }
}

bool ImageClass(uint32_t matrixClass)
{
    return matrixClass == ClassDouble || matrixClass == ClassSingle || matrixClass == ClassInt8
        || matrixClass == ClassUint8 || matrixClass == ClassInt16 || matrixClass == ClassUint16
        || matrixClass == ClassInt32 || matrixClass == ClassUint32;
}

class Mat5Reader {
public:
    Mat5Reader(ByteSource& in, LoadBudget& budget)
        : in_(in)
        , budget_(budget)
    {
    }

    ImageFrame Read();

private:
    uint32_t Number() { return bigEndian_ ? in_.U32BE() : in_.U32LE(); }
    // Skips the array name; false for a malformed name element.
    bool SkipName();
    // Reads the columns of every plane from the real part's data into the raster's columns,
    // which may be fewer; a short read ends reading.
    void ReadColumns(ByteSource& data, Raster2DAbstract& raster, uint32_t columns);
    void StoreColumn(Raster2DAbstract& raster, uint32_t plane, uint32_t x, uint8_t* column);

    ByteSource& in_;
    LoadBudget& budget_;
    bool bigEndian_ = false;
    bool colour_ = false;
    Mat5Sample sample_;
    uint32_t rows_ = 0;
    Ref<Raster1DAbstract> wide_; // a column of samples wider than 8 bits, for the reduction
    Ref<Raster1DAbstract> narrow_; // the same column at 8 bits
};

bool Mat5Reader::SkipName()
{
    const uint32_t tag = Number();
    if (tag >> 16 != 0)
        return tag >> 16 <= SmallElementBytes && in_.Skip(SmallElementBytes);
    const uint64_t length = Number();
    return in_.Skip((length + ElementPadding - 1) / ElementPadding * ElementPadding);
}

void Mat5Reader::StoreColumn(Raster2DAbstract& raster, uint32_t plane, uint32_t x, uint8_t* column)
{
    if (bigEndian_)
        SwapSampleBytes(column, rows_, sample_.bytes);
    if (sample_.isSigned)
        FlipSignBits(column, rows_, sample_.bytes);
    if (colour_) {
        const uint8_t* bytes = column;
        if (sample_.bytes > 1) {
            std::memcpy(wide_->Data, column, static_cast<size_t>(rows_) * sample_.bytes);
            narrow_->SetLine(wide_.get());
            bytes = narrow_->Data;
        }
        auto& rgb = dynamic_cast<Raster2DAbstractRGB&>(raster);
        for (uint32_t y = 0; y < rows_; ++y)
            rgb.SetPixelComponent(RgbPlanes * x + plane, y, bytes[y]);
        return;
    }
    for (uint32_t y = 0; y < rows_; ++y) {
        const uint8_t* at = column + static_cast<size_t>(y) * sample_.bytes;
        if (sample_.bits < 0) {
            double value = 0;
            if (sample_.bits == -32) {
                float single = 0;
                std::memcpy(&single, at, sizeof single);
                value = single;
            } else {
                std::memcpy(&value, at, sizeof value);
            }
            raster.SetPixelD(y, x, value);
        } else {
            uint32_t value = 0;
            std::memcpy(&value, at, sample_.bytes); // native little-endian after the swap
            raster.SetPixel(y, x, sample_.bits == 1 ? value != 0 : value);
        }
    }
}

ImageFrame Mat5Reader::Read()
{
    std::array<char, HeaderBytes> header {};
    if (!in_.Read(header.data(), header.size())
        || !std::string_view(header.data(), header.size()).starts_with(HeaderText))
        return {};
    const std::string_view mark(header.data() + HeaderBytes - 2, 2);
    if (mark != "IM" && mark != "MI")
        return {};
    bigEndian_ = mark == "MI";

    const uint32_t elementType = Number();
    in_.Skip(4); // the element's byte count
    const uint32_t flagsType = Number();
    const uint32_t flagsBytes = Number();
    const uint32_t flags = Number();
    in_.Skip(4);
    const uint32_t dimsType = Number();
    const uint32_t dimsBytes = Number();
    const uint32_t rows = Number();
    const uint32_t columns = Number();
    const uint32_t matrixClass = flags & ClassMask;
    if (in_.Failed() || elementType != TypeMatrix || flagsType != TypeUint32 || flagsBytes != ArrayFlagsBytes
        || !ImageClass(matrixClass) || (flags & FlagComplex) != 0 || dimsType != TypeInt32
        || (dimsBytes != TwoDimensions && dimsBytes != ThreeDimensions))
        return {};
    colour_ = dimsBytes == ThreeDimensions;
    if (colour_ && (Number() != RgbPlanes || !in_.Skip(SmallElementBytes)))
        return {};
    if (!SkipName())
        return {};

    uint32_t dataType = Number();
    uint64_t dataBytes = 0;
    if (dataType >> 16 != 0) { // a small element: the count in the upper half, data in the next word
        dataBytes = std::min<uint32_t>(dataType >> 16, SmallElementBytes);
        dataType &= 0xFFFF;
    } else {
        dataBytes = Number();
    }
    sample_ = SampleOf(dataType, (flags & FlagLogical) != 0, colour_);
    if (in_.Failed() || sample_.bytes == 0)
        return {};
    const int bitsPerPixel = colour_ ? 24 : sample_.bits;
    if (!budget_.PictureFits(columns, rows, bitsPerPixel))
        return {};
    rows_ = rows;
    // Only the columns the data hold are made.
    const uint64_t columnBytes = uint64_t {rows} * sample_.bytes;
    const uint64_t presentBytes = std::min(dataBytes, in_.Remaining());
    const uint32_t width = RowsFromData(presentBytes, columnBytes, columns);
    if (width == 0)
        return {};
    Ref<Raster2DAbstract> raster(MakeChannelRaster(
        colour_ ? RgbChannels : GreyChannels, colour_ ? CHAR_BIT : sample_.bits, width, rows));
    if (!raster || !raster->RowData)
        return {};
    if (colour_ && sample_.bytes > 1) {
        wide_.reset(MakeRaster1D(GreyCode(static_cast<int>(8 * sample_.bytes)), rows));
        narrow_.reset(MakeRaster1D(Grey8Code, rows));
        if (!wide_ || !wide_->Data || !narrow_ || !narrow_->Data)
            return {};
    }
    ByteSource data = in_.Sub(presentBytes);
    ReadColumns(data, *raster, columns);
    ImageFrame frame;
    frame.AttachRaster(raster.get());
    return frame;
}

void Mat5Reader::ReadColumns(ByteSource& data, Raster2DAbstract& raster, uint32_t columns)
{
    Buffer<uint8_t> column(static_cast<size_t>(rows_) * sample_.bytes);
    const uint32_t planes = colour_ ? RgbPlanes : 1;
    for (uint32_t plane = 0; plane < planes; ++plane)
        for (uint32_t x = 0; x < columns; ++x) {
            if (!data.Read(column.data(), column.size()))
                return;
            if (x < raster.Size)
                StoreColumn(raster, plane, x, column.data());
        }
}

// --- Level 4 reader ---

constexpr uint32_t MaxNameLength = 65535;

struct Mat4Sample {
    uint32_t bytes;
    int bits; // the raster's depth, negative for floats
    bool isSigned; // two's complement integers
};

// By the type's precision digit P: double, single, int32, int16, uint16, uint8.
constexpr Mat4Sample Mat4Samples[] = {
    {8, -64, false},
    {4, -32, false},
    {4, 32, true},
    {2, 16, true},
    {2, 16, false},
    {1, 8, false},
};

ImageFrame ReadMat4(ByteSource& in, LoadBudget& budget)
{
    const uint32_t type = in.U32LE();
    const uint32_t rows = in.U32LE();
    const uint32_t columns = in.U32LE();
    const uint32_t imaginary = in.U32LE();
    const uint32_t nameLength = in.U32LE();
    // Type = 1000 M + 100 O + 10 P + T with M (byte order) = O = T (full matrix) = 0.
    const uint32_t precision = type / 10;
    if (in.Failed() || type % 10 != 0 || precision >= std::size(Mat4Samples) || imaginary > 1
        || nameLength == 0 || nameLength > MaxNameLength)
        return {};
    const Mat4Sample sample = Mat4Samples[precision];
    const int bits = sample.bits;
    // The name must end in its NUL, and the file must hold every sample it declares.
    const CheckedSize dataBytes = CheckedSize(rows) * columns * sample.bytes * (imaginary + 1);
    if (!(CheckedSize(nameLength) + dataBytes).AtMost(in.Remaining()) || !in.Skip(nameLength - 1)
        || in.U8() != 0)
        return {};
    if (!budget.PictureFits(columns, rows, bits))
        return {};
    Ref<Raster2DAbstract> raster(MakeRaster2D(GreyCode(bits), columns, rows));
    std::optional<Buffer<uint8_t>> buffer = budget.MakeBuffer<uint8_t>(uint64_t {rows} * sample.bytes);
    if (!raster || !raster->RowData || !buffer)
        return {};
    Buffer<uint8_t>& column = *buffer;
    for (uint32_t x = 0; x < columns; ++x) {
        if (!in.Read(column.data(), column.size()))
            return {};
        if (sample.isSigned)
            FlipSignBits(column.data(), rows, sample.bytes);
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(raster->GetRow(y) + size_t {x} * sample.bytes, &column[size_t {y} * sample.bytes],
                sample.bytes);
    }
    ImageFrame frame;
    frame.AttachRaster(raster.get());
    return frame;
}

// --- Level 5 writer ---

struct Mat5Layout {
    uint32_t type = 0;
    uint32_t matrixClass = 0;
    uint32_t sampleBytes = 0;
    bool logical = false;
    bool colour = false;
    int lineCode = 0; // the line each row is converted through
};

// The layout of a frame, or none (sampleBytes 0) for rasters a reader could not take back. A
// palette frame is written as its colours.
Mat5Layout LayoutFor(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    const int channels = raster.GetChannels();
    const int channelBits = bits / channels;
    if (frame.GetKind() == ImageFrame::KindPalette)
        return {TypeUint8, ClassUint8, 1, false, true, Rgb8Code};
    if (channels >= static_cast<int>(RgbPlanes)) {
        if (bits < 0)
            return {};
        if (channelBits <= 8)
            return {TypeUint8, ClassUint8, 1, false, true, Rgb8Code};
        if (channelBits <= 16)
            return {TypeUint16, ClassUint16, 2, false, true, Rgb16Code};
        return {TypeUint32, ClassUint32, 4, false, true, Rgb32Code};
    }
    switch (bits) {
    case 1:
        return {TypeUint8, ClassUint8, 1, true, false, Grey1Code};
    case 2:
    case 4:
    case 8:
        return {TypeUint8, ClassUint8, 1, false, false, Grey8Code};
    case 16:
        return {TypeUint16, ClassUint16, 2, false, false, Grey16Code};
    case 24:
    case 32:
        return {TypeUint32, ClassUint32, 4, false, false, Grey32Code};
    case -32:
        return {TypeSingle, ClassSingle, 4, false, false, GreyFloatCode};
    case -64:
        return {TypeDouble, ClassDouble, 8, false, false, GreyDoubleCode};
    default:
        return {};
    }
}

Raster1DAbstract* MakeLine(const Mat5Layout& layout, uint32_t width)
{
    return layout.colour ? MakeRaster1DRGB(layout.lineCode, width) : MakeRaster1D(layout.lineCode, width);
}

// The real part's data, column by column (plane by plane for colour), in native order.
Buffer<uint8_t> ColumnData(const ImageFrame& frame, const Mat5Layout& layout, Raster1DAbstract& line)
{
    Raster2DAbstract& raster = *frame.Raster;
    ColourRows colours(frame, &line);
    if (!colours.Ready())
        return {};
    const uint32_t planes = layout.colour ? RgbPlanes : 1;
    const size_t rows = raster.Rows;
    const size_t planeSamples = rows * raster.Size;
    Buffer<uint8_t> data(planeSamples * planes * layout.sampleBytes);
    auto* rgb = layout.colour ? dynamic_cast<Raster1DAbstractRGB*>(&line) : nullptr;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        if (!raster.GetRow(y))
            continue;
        colours.Load(y);
        for (uint32_t x = 0; x < raster.Size; ++x)
            for (uint32_t plane = 0; plane < planes; ++plane) {
                uint8_t* at = data.data() + (plane * planeSamples + x * rows + y) * layout.sampleBytes;
                if (rgb) {
                    const uint32_t value = rgb->GetComponent(RgbPlanes * x + plane);
                    std::memcpy(at, &value, layout.sampleBytes);
                } else if (layout.logical) {
                    *at = line.GetValue(x) != 0;
                } else {
                    std::memcpy(
                        at, line.Data + static_cast<size_t>(x) * layout.sampleBytes, layout.sampleBytes);
                }
            }
    }
    return data;
}

void PutNumber(Buffer<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

int WriteMat5(OutputFile& file, const ImageFrame& frame)
{
    Raster2DAbstract* raster = frame.Raster;
    if (!raster || raster->Size == 0 || raster->Rows == 0)
        return SaveNothingToWrite;
    const Mat5Layout layout = LayoutFor(frame);
    if (layout.sampleBytes == 0)
        return SaveNothingToWrite;
    const uint32_t headBytes = layout.colour ? 56 : 48;
    const CheckedSize dataBytes
        = CheckedSize(raster->Rows) * raster->Size * (layout.colour ? RgbPlanes : 1) * layout.sampleBytes;
    if (!(dataBytes + headBytes + ElementPadding).AtMost(UINT32_MAX))
        return SaveNothingToWrite;
    Ref<Raster1DAbstract> line(MakeLine(layout, raster->Size));
    if (!line || !line->Data)
        return MatNoBuffer;
    const Buffer<uint8_t> data = ColumnData(frame, layout, *line);
    if (data.empty())
        return MatNoBuffer;
    const auto padding
        = static_cast<uint32_t>((ElementPadding - data.size() % ElementPadding) % ElementPadding);

    Buffer<uint8_t> head(HeaderBytes);
    WriteMat5Header(head.data());
    PutNumber(head, TypeMatrix);
    PutNumber(head, headBytes + static_cast<uint32_t>(data.size()) + padding);
    PutNumber(head, TypeUint32);
    PutNumber(head, ArrayFlagsBytes);
    PutNumber(head, layout.matrixClass | (layout.logical ? FlagLogical : 0));
    PutNumber(head, 0);
    PutNumber(head, TypeInt32);
    PutNumber(head, layout.colour ? ThreeDimensions : TwoDimensions);
    PutNumber(head, raster->Rows);
    PutNumber(head, raster->Size);
    if (layout.colour) {
        PutNumber(head, RgbPlanes);
        PutNumber(head, 0);
    }
    PutNumber(head, 1 << 16 | TypeName);
    for (const uint8_t c : {'M', '\0', '\0', '\0'})
        head.push_back(c);
    PutNumber(head, layout.type);
    PutNumber(head, static_cast<uint32_t>(data.size()));

    file.Write(head.data(), head.size());
    file.Write(data.data(), data.size());
    const uint8_t zeros[ElementPadding] = {};
    file.Write(zeros, padding);
    return SaveOk;
}

} // namespace

int WriteMat5Header(uint8_t* header)
{
    static constexpr const char* Weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* Months[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::memset(header, ' ', HeaderTextBytes);
    const int length = std::snprintf(reinterpret_cast<char*>(header), HeaderTextBytes,
        "MATLAB 5.0 MAT-file, Platform: %s, Created on: %s %s %2d %2d:%2d:%2d %d", "PCWIN",
        Weekdays[local.tm_wday % 7], Months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, local.tm_year + 1900);
    header[HeaderTextBytes] = 0; // version 0x0100
    header[HeaderTextBytes + 1] = 1;
    header[HeaderTextBytes + 2] = 'I'; // little-endian
    header[HeaderTextBytes + 3] = 'M';
    return length;
}

namespace {

void ReadMat5File(ByteSource& in, LoadBudget& budget)
{
    budget.NextFrame() = Mat5Reader(in, budget).Read();
}

void ReadMat4File(ByteSource& in, LoadBudget& budget)
{
    budget.NextFrame() = ReadMat4(in, budget);
}

} // namespace

const ImageFormatHandler Mat5Format {
    .read = ReadMat5File, .write = WriteMat5, .outOfMemory = MatNoBuffer, .writeFailed = MatWriteFailed};

const ImageFormatHandler Mat4Format {.read = ReadMat4File};
