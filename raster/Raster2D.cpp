/*
 * Implements two-dimensional rasters: one block of rows plus a separate table of row pointers,
 * with allocation, resizing and freeing checked against MaxByteLength and the thread's
 * AllocationMeter. Pixel access either takes a row pointer from GetRow and uses the raw line
 * operations, or moves the line's Data cursor with SelectRow and uses the line operations. The
 * factories look a pixel code up in one of three tables (grey, RGB, RGBA) that pair each code with
 * its line class and its raster class. Flips and transposition work on the row table or on whole
 * pixels.
 */
#include "raster/Raster2D.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "raster/AllocationMeter.h"
#include "raster/PixelCode.h"
#include "raster/SampleMath.h"

// These explicit instantiations pair with the extern template declarations in Raster2D.h, so each
// raster class is compiled here once.
template class Raster2DOf<Raster2DAbstract, Raster1D_1Bit>;
template class Raster2DOf<Raster2DAbstract, Raster1D_2Bit>;
template class Raster2DOf<Raster2DAbstract, Raster1D_4Bit>;
template class Raster2DOf<Raster2DAbstract, Raster1D_8Bit>;
template class Raster2DOf<Raster2DAbstract, Raster1D_16Bit>;
template class Raster2DOf<Raster2DAbstract, Raster1D_24Bit>;
template class Raster2DOf<Raster2DAbstract, Raster1D_32Bit>;
template class Raster2DOf<Raster2DAbstract, Raster1D_64Bit>;
template class Raster2DOf<Raster2DAbstract, Raster1D_32FltBit>;
template class Raster2DOf<Raster2DAbstract, Raster1D_64FltBit>;
template class Raster2DOf<Raster2DAbstractRGB, Raster1D_16Bit565>;
template class Raster2DOf<Raster2DAbstractRGB, Raster1D_8BitRGB>;
template class Raster2DOf<Raster2DAbstractRGB, Raster1D_16BitRGB>;
template class Raster2DOf<Raster2DAbstractRGB, Raster1D_32BitRGB>;
template class Raster2DOf<Raster2DAbstractRGB, Raster1D_32FltBitRGB>;
template class Raster2DOf<Raster2DAbstractRGBA, Raster1D_8BitRGBA>;
template class Raster2DOf<Raster2DAbstractRGBA, Raster1D_16BitRGBA>;
template class Raster2DOf<Raster2DAbstractRGBA, Raster1D_32BitRGBA>;
template class Raster2DOf<Raster2DAbstractRGBA, Raster1D_32FltBitRGBA>;

namespace {

// Float lines report a negative depth (NormalizePlanes yields -32 and -64); the magnitude is the
// bits each pixel occupies, so -32 gives 32.
uint32_t DepthBits(const Raster1DAbstract& line)
{
    const int32_t bits = line.GetBitsPerPixel();
    return static_cast<uint32_t>(bits < 0 ? -bits : bits);
}

// Bytes of one row of the line's width, or empty when a row would pass the size cap.
std::optional<uint64_t> RowBytes(const Raster1DAbstract& line, uint32_t width)
{
    return CheckedByteLength(width, DepthBits(line));
}

} // namespace

void Raster2DAbstract::AllocRows(uint32_t width, uint32_t height, RowInit init)
{
    // Same size with rows present returns early, so the contents survive.
    if (RowData && Size == width && Rows == height)
        return;
    // Rows are freed before any check, so every failure below leaves the raster without rows and
    // with Size 0.
    FreeRows();
    if (width == 0 || height == 0)
        return;

    // Rows and table together stay under the cap, so a size from a file header cannot ask for
    // more than the library ever allocates for one image.
    const std::optional<uint64_t> rowBytes = RowBytes(*this, width);
    // Each row costs its bytes plus one table pointer: 1000 rows of 300 bytes with 8-byte pointers
    // cost (300 + 8) * 1000 = 308000 bytes.
    if (!rowBytes || (*rowBytes + sizeof(uint8_t*)) * height > MaxByteLength)
        return;
    AllocationMeter* meter = CurrentAllocationMeter();
    // The meter is charged the same total before anything is allocated; a refusal returns with no
    // rows.
    if (meter && !meter->ChargeRaster(width, height, (*rowBytes + sizeof(uint8_t*)) * height))
        return;

    RowData = static_cast<uint8_t**>(std::malloc(height * sizeof(uint8_t*)));
    // The cap above keeps the product in range.
    block_ = static_cast<uint8_t*>(
        init == RowInit::Zeroed ? std::calloc(height, *rowBytes) : std::malloc(height * *rowBytes));
    // Either allocation may fail alone; both are freed, since std::free ignores null.
    if (!RowData || !block_) {
        std::free(RowData);
        std::free(block_);
        RowData = nullptr;
        block_ = nullptr;
        return;
    }
    for (uint32_t y = 0; y < height; ++y)
        RowData[y] = block_ + y * *rowBytes;
    // Owned rows: FreeRows frees the block and the table only when Borrowed is false.
    Borrowed = false;
    Rows = height;
    Size = width;
    // Leaves the cursor on the last row.
    Data = RowData[height - 1];
}

bool Raster2DAbstract::ResizeRows(uint32_t width, uint32_t height)
{
    if (!RowData) {
        AllocRows(width, height);
        // AllocRows has no return value, so success is read back from RowData and Rows.
        return RowData && Rows == height;
    }
    // Block() is null once a flip has reordered the table, so realloc would not keep rows where
    // the table says they are.
    if (width != Size || height == 0 || !Block())
        return false;
    if (height == Rows)
        return true;
    const uint64_t rowBytes = RowStride();
    const uint64_t rowCost = rowBytes + sizeof(uint8_t*);
    if (rowCost * height > MaxByteLength)
        return false;
    AllocationMeter* meter = CurrentAllocationMeter();
    // Growth charges the old rows a second time for the copy realloc may make, then the added
    // rows; if the second charge fails the first is refunded.
    if (height > Rows && meter) {
        // A growing realloc may copy: the old rows are held beside the new ones until it returns.
        if (!meter->ChargeBytes(rowCost * Rows))
            return false;
        if (!meter->ChargeRaster(width, height, rowCost * (height - Rows))) {
            meter->RefundBytes(rowCost * Rows);
            return false;
        }
    }
    // Rows that survive in both the old and the new size.
    const uint32_t kept = std::min(Rows, height);
    // On failure realloc leaves the old block valid, so block_ is replaced only on success.
    auto* block = static_cast<uint8_t*>(std::realloc(block_, height * rowBytes));
    if (block)
        block_ = block;
    // The table is grown or shrunk only after the block has been.
    auto* table = block ? static_cast<uint8_t**>(std::realloc(RowData, height * sizeof(uint8_t*))) : nullptr;
    if (table)
        RowData = table;
    // The temporary copy charge is given back whether or not realloc succeeded.
    if (meter && height > Rows)
        meter->RefundBytes(rowCost * Rows);
    // A failed step leaves the rows the raster had, wherever the block now lies.
    const uint32_t rows = block && table ? height : kept;
    // The block may have moved, so the existing entries are rebuilt from block_; the bound keeps
    // the loop inside the entries the table has.
    for (uint32_t y = 0; y < std::min(rows, Rows); ++y)
        RowData[y] = block_ + y * rowBytes;
    if (!block || !table) {
        Rows = rows;
        Data = RowData[rows - 1];
        return false;
    }
    for (uint32_t y = kept; y < height; ++y)
        RowData[y] = block_ + y * rowBytes;
    // realloc leaves added bytes unwritten, so the new rows are cleared here.
    if (height > kept)
        std::memset(block_ + kept * rowBytes, 0, (height - kept) * rowBytes);
    else if (meter)
        meter->RefundBytes(rowCost * (Rows - height));
    Rows = height;
    Data = RowData[height - 1];
    return true;
}

void Raster2DAbstract::FreeRows()
{
    if (!Borrowed) {
        if (RowData) {
            std::free(block_);
            std::free(RowData);
        } else {
            // With no table and nothing borrowed, the line's own buffer is the only thing owned.
            FreeLine(); // a buffer the line got by itself
        }
    }
    block_ = nullptr;
    RowData = nullptr;
    Rows = 0;
    Data = nullptr;
    Size = 0;
}

uint8_t* Raster2DAbstract::Block() const
{
    // Checks every entry, so a table reversed by FlipVertical, where entry 0 holds the last row,
    // makes this null.
    if (!RowData || !block_ || Borrowed)
        return nullptr;
    const uint64_t stride = RowStride();
    for (uint32_t y = 0; y < Rows; ++y)
        if (RowData[y] != block_ + y * stride)
            return nullptr;
    return block_;
}

uint64_t Raster2DAbstract::RowStride() const
{
    // Zero when a row of this width would pass the size cap.
    return RowBytes(*this, Size).value_or(0);
}

void Raster2DAbstract::FreeData()
{
    FreeRows();
}

void Raster2DAbstract::ZeroFill()
{
    if (!RowData)
        return;
    const uint64_t rowBytes = RowBytes(*this, Size).value_or(0);
    for (uint32_t y = 0; y < Rows; ++y) {
        // Data walks through the rows, so the cursor ends on the last row.
        Data = RowData[y];
        std::memset(Data, 0, rowBytes);
    }
}

uint8_t* Raster2DAbstract::GetRow(uint32_t y) const
{
    return RowData && y < Rows ? RowData[y] : nullptr;
}

Raster1DAbstract* Raster2DAbstract::SelectRow(uint32_t y)
{
    uint8_t* row = GetRow(y);
    if (!row)
        return nullptr;
    // Data is the line's cursor; every later line call works on this row.
    Data = row;
    return this;
}

uint32_t Raster2DAbstract::GetPixel(uint32_t y, uint32_t x) const
{
    const uint8_t* row = GetRow(y);
    // The raw form takes the row explicitly, so the cursor does not move.
    return row ? GetValueRaw(row, x) : 0;
}

double Raster2DAbstract::GetPixelD(uint32_t y, uint32_t x) const
{
    const uint8_t* row = GetRow(y);
    return row ? GetValueRawD(row, x) : 0.0;
}

void Raster2DAbstract::SetPixel(uint32_t y, uint32_t x, uint32_t value)
{
    if (uint8_t* row = GetRow(y))
        SetValueRaw(row, x, value);
}

void Raster2DAbstract::SetPixelD(uint32_t y, uint32_t x, double value)
{
    if (uint8_t* row = GetRow(y))
        SetValueRawD(row, x, value);
}

void Raster2DAbstract::GetPixelRGB(uint32_t y, uint32_t x, PixelRGB* pixel)
{
    // GetRGB reads through the cursor, which SelectRow has just set.
    if (SelectRow(y))
        GetRGB(x, pixel);
}

void Raster2DAbstract::SetPixelRGB(uint32_t y, uint32_t x, const PixelRGB* pixel)
{
    if (SelectRow(y))
        SetRGB(x, pixel);
}

void Raster2DAbstract::GetRowTo(uint32_t y, Raster1DAbstract* destination) const
{
    if (const uint8_t* row = GetRow(y))
        ReadRow(row, destination);
}

void Raster2DAbstract::SetRowFrom(uint32_t y, const Raster1DAbstract* source)
{
    if (uint8_t* row = GetRow(y))
        WriteRow(row, source);
}

Raster1DAbstractRGB* Raster2DAbstractRGB::SelectRow(uint32_t y)
{
    // SelectRow returns this raster itself, so the colour view is the same object.
    return Raster2DAbstract::SelectRow(y) ? this : nullptr;
}

uint32_t Raster2DAbstractRGB::GetPixelComponent(uint32_t index, uint32_t y) const
{
    const uint8_t* row = GetRow(y);
    return row ? GetComponentRaw(row, index) : 0;
}

void Raster2DAbstractRGB::SetPixelComponent(uint32_t index, uint32_t y, uint32_t value)
{
    if (uint8_t* row = GetRow(y))
        SetComponentRaw(row, index, value);
}

void Raster2DAbstractRGBA::SetPixelComponent(uint32_t index, uint32_t y, uint32_t value)
{
    // Unlike the RGB form, this goes through the cursor and SetComponent rather than the raw
    // component operations.
    if (Raster1DAbstractRGB* line = SelectRow(y))
        line->SetComponent(index, value);
}

namespace {

template <class Object, class Result> Result* NewEmpty()
{
    // nothrow new returns null on failure instead of throwing; the result is handed back as the
    // base type the table stores.
    return new (std::nothrow) Object();
}

// One pixel code with its line class and its two-dimensional class.
template <class LineBase, class RasterBase> struct ClassEntry {
    int pixelCode;
    LineBase* (*makeLine)();
    RasterBase* (*makeRaster)();

    // Binds the code to the creators for Line and for Raster2DOf<RasterBase, Line>.
    template <class Line> static constexpr ClassEntry For(int pixelCode)
    {
        return {pixelCode, &NewEmpty<Line, LineBase>, &NewEmpty<Raster2DOf<RasterBase, Line>, RasterBase>};
    }
};

using GreyEntry = ClassEntry<Raster1DAbstract, Raster2DAbstract>;
using RGBEntry = ClassEntry<Raster1DAbstractRGB, Raster2DAbstractRGB>;
using RGBAEntry = ClassEntry<Raster1DAbstractRGBA, Raster2DAbstractRGBA>;

constexpr GreyEntry GreyClasses[] = {
    GreyEntry::For<Raster1D_64FltBit>(GreyDoubleCode),
    GreyEntry::For<Raster1D_32FltBit>(GreyFloatCode),
    GreyEntry::For<Raster1D_1Bit>(Grey1Code),
    GreyEntry::For<Raster1D_2Bit>(Grey2Code),
    GreyEntry::For<Raster1D_4Bit>(Grey4Code),
    GreyEntry::For<Raster1D_8Bit>(Grey8Code),
    GreyEntry::For<Raster1D_16Bit>(Grey16Code),
    GreyEntry::For<Raster1D_24Bit>(Grey24Code),
    GreyEntry::For<Raster1D_32Bit>(Grey32Code),
    GreyEntry::For<Raster1D_64Bit>(Grey64Code),
};

// The RGB and RGBA tables share codes; the factory that is called picks the table. Rgb565Code
// appears only here, so the RGBA factories return null for it.
constexpr RGBEntry RGBClasses[] = {
    RGBEntry::For<Raster1D_32FltBitRGB>(RgbFloatCode),
    RGBEntry::For<Raster1D_16Bit565>(Rgb565Code),
    RGBEntry::For<Raster1D_8BitRGB>(Rgb8Code),
    RGBEntry::For<Raster1D_16BitRGB>(Rgb16Code),
    RGBEntry::For<Raster1D_32BitRGB>(Rgb32Code),
};

constexpr RGBAEntry RGBAClasses[] = {
    RGBAEntry::For<Raster1D_32FltBitRGBA>(RgbFloatCode),
    RGBAEntry::For<Raster1D_8BitRGBA>(Rgb8Code),
    RGBAEntry::For<Raster1D_16BitRGBA>(Rgb16Code),
    RGBAEntry::For<Raster1D_32BitRGBA>(Rgb32Code),
};

// Linear search returning the first entry with the code, or null when none has it.
template <class Entry, size_t Count> const Entry* FindClass(const Entry (&classes)[Count], int pixelCode)
{
    const auto found = std::find_if(std::begin(classes), std::end(classes),
        [pixelCode](const Entry& entry) { return entry.pixelCode == pixelCode; });
    return found == std::end(classes) ? nullptr : found;
}

template <class Entry, size_t Count>
auto MakeLine(const Entry (&classes)[Count], int pixelCode, uint32_t size)
{
    const Entry* entry = FindClass(classes, pixelCode);
    auto* line = entry ? entry->makeLine() : nullptr;
    // A size of 0 allocates nothing; a line whose buffer cannot be allocated is deleted.
    if (line && size != 0 && !line->AllocLine(size)) {
        delete line;
        // Both returns must have the same type for auto, hence the cast of nullptr to the line
        // pointer type.
        return decltype(line)(nullptr);
    }
    return line;
}

template <class Entry, size_t Count>
auto MakeRaster(const Entry (&classes)[Count], int pixelCode, uint32_t width, uint32_t height, RowInit init)
{
    const Entry* entry = FindClass(classes, pixelCode);
    auto* raster = entry ? entry->makeRaster() : nullptr;
    if (raster && width != 0 && height != 0) {
        raster->AllocRows(width, height, init);
        // AllocRows reports failure only by leaving RowData null.
        if (!raster->RowData) {
            delete raster;
            return decltype(raster)(nullptr);
        }
    }
    return raster;
}

} // namespace

Raster1DAbstract* MakeRaster1D(int pixelCode, uint32_t size)
{
    return MakeLine(GreyClasses, pixelCode, size);
}

Raster2DAbstract* MakeRaster2D(int pixelCode, uint32_t width, uint32_t height, RowInit init)
{
    return MakeRaster(GreyClasses, pixelCode, width, height, init);
}

Raster1DAbstractRGB* MakeRaster1DRGB(int pixelCode, uint32_t size)
{
    return MakeLine(RGBClasses, pixelCode, size);
}

Raster2DAbstractRGB* MakeRaster2DRGB(int pixelCode, uint32_t width, uint32_t height, RowInit init)
{
    return MakeRaster(RGBClasses, pixelCode, width, height, init);
}

Raster1DAbstractRGBA* MakeRaster1DRGBA(int pixelCode, uint32_t size)
{
    return MakeLine(RGBAClasses, pixelCode, size);
}

Raster2DAbstractRGBA* MakeRaster2DRGBA(int pixelCode, uint32_t width, uint32_t height, RowInit init)
{
    return MakeRaster(RGBAClasses, pixelCode, width, height, init);
}

int NormalizePlanes(int bits)
{
    constexpr int LargestFloatDepth = -64;
    constexpr int SmallestFloatDepth = -32;
    constexpr int DepthsWithClass[] = {0, 1, 2, 4, 8, 16, 24, 32, 64};
    if (bits < SmallestFloatDepth)
        return LargestFloatDepth;
    if (bits < 0)
        return SmallestFloatDepth;
    // lower_bound finds the first depth not below bits: 3 gives 4, 12 gives 16, 64 stays 64, and
    // 100 reaches the end and comes back unchanged.
    const auto* depth = std::lower_bound(std::begin(DepthsWithClass), std::end(DepthsWithClass), bits);
    return depth == std::end(DepthsWithClass) ? bits : *depth;
}

void FlipVertical(Raster2DAbstract* raster)
{
    if (raster && raster->RowData)
        std::reverse(raster->RowData, raster->RowData + raster->Rows);
}

void FlipHorizontal(Raster2DAbstract* raster)
{
    if (!raster || !raster->RowData)
        return;
    const uint32_t pixels = raster->GetPixelCount();
    for (uint32_t y = 0; y < raster->Rows; ++y)
        MirrorPixels(raster->RowData[y], pixels, raster->GetBitsPerPixel());
}

Raster2DAbstract* Transpose(const Raster2DAbstract* raster)
{
    if (!raster || !raster->RowData || raster->Size == 0)
        return nullptr;
    const int32_t bits = raster->GetBitsPerPixel();
    // The old row count becomes the width and the old width the row count.
    const uint32_t width = raster->Rows;
    const uint32_t height = raster->Size;
    Raster2DAbstract* result = nullptr;
    // The channel count picks the factory and splits the depth per channel: 32-bit RGBA gives
    // ColourCode(32 / 4) = ColourCode(8).
    switch (raster->GetChannels()) {
    case 1:
        result = MakeRaster2D(GreyCode(bits), width, height);
        break;
    case 3:
        result = MakeRaster2DRGB(ColourCode(bits / 3), width, height);
        break;
    case 4:
        result = MakeRaster2DRGBA(ColourCode(bits / 4), width, height);
        break;
    default:
        return nullptr;
    }
    if (!result)
        return nullptr;
    assert(result->GetBitsPerPixel() == bits);

    // Whole-byte pixels move as bytes, so wide, float and alpha samples stay exact; packed
    // pixels move one by one through the raw integer view, which holds all their bits.
    const uint32_t depth = DepthBits(*raster);
    // 24-bit pixels copy as 3 bytes each; 1-, 2- and 4-bit pixels share bytes and take the other
    // branch.
    if (depth % CHAR_BIT == 0) {
        const size_t pixelBytes = depth / CHAR_BIT;
        for (uint32_t y = 0; y < raster->Rows; ++y) {
            const uint8_t* sourceRow = raster->RowData[y];
            // Pixel x of source row y goes to byte offset y * pixelBytes of result row x.
            for (uint32_t x = 0; x < raster->Size; ++x)
                std::memcpy(result->RowData[x] + y * pixelBytes, sourceRow + x * pixelBytes, pixelBytes);
        }
    } else {
        // Each pixel is read and written through the raw integer view, which does not move either
        // cursor.
        for (uint32_t y = 0; y < raster->Rows; ++y)
            for (uint32_t x = 0; x < raster->Size; ++x)
                result->SetValueRaw(result->RowData[x], y, raster->GetValueRaw(raster->RowData[y], x));
    }
    return result;
}
