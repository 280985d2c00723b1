#pragma once

#include <cstdint>

#include "raster/PixelCode.h"
#include "raster/Raster1D.h"
#include "raster/Raster1DRGB.h"

// Two-dimensional raster images: a table of row pointers plus the raster's own line object (the
// Raster1DAbstract part every raster holds once). The line object is the raster's cursor:
// SelectRow points it at a row, after which every line operation works on that row. The width is
// the line's Size; every row has the line's byte length for that width. The rows a raster
// allocates lie in one block, row y at y times the row length from the first; the table may be
// reordered (flips, rotations) and then no longer follows the block.
//
// Rasters are shared through UsageCount (raster/UsageCount.h): hold them with Ref<T> and read or
// resize rows only under ReadMark / WriteMark. SelectRow moves the line object, so it (and every
// call documented as "moves the line") belongs to one thread at a time, the GUI thread for shared
// rasters; other threads reach rows through GetRow and the raw pixel functions.
// What a raster's new rows hold: zeros, or whatever the memory held before, for a caller that
// writes every byte of every row before the rows are read.
enum class RowInit { Zeroed, Unwritten };

class Raster2DAbstract : public virtual Raster1DAbstract {
public:
    // Number of rows (the height).
    uint32_t Rows = 0;
    // Rows row pointers into the raster's block of rows, or null without rows.
    uint8_t** RowData = nullptr;

    // (Re)allocates width x height rows in one block, zero-filled unless `init` says otherwise.
    // The current width and height keep rows and contents; any other size frees the rows first.
    // A zero size, a failed allocation or an image larger than MaxByteLength (rows and table
    // together) leaves the raster without rows. Afterwards the line object shows the last row.
    virtual void AllocRows(uint32_t width, uint32_t height, RowInit init = RowInit::Zeroed);
    // Gives a raster of `width` pixels `height` rows, keeping the rows it has and their contents:
    // added rows are zeroed and only they are charged to the thread's meter; rows taken off are
    // freed and their bytes given back. A raster without rows gets them as AllocRows makes them.
    // False, the raster unchanged, when the width differs, the table no longer follows the block,
    // or the size, the meter or memory refuses.
    bool ResizeRows(uint32_t width, uint32_t height);
    // Frees the block of rows and the table: Rows 0, RowData null, the line's Data null and Size
    // 0. A raster whose line is Borrowed owns nothing and only forgets them.
    virtual void FreeRows();

    // FreeData frees all rows; ZeroFill clears every row and leaves the line on the last one.
    void FreeData() override;
    void ZeroFill() override;

    // The buffer of row y, or null for a row that does not exist. Does not move the line.
    uint8_t* GetRow(uint32_t y) const;
    // Points the line object at row y and returns it; null (line unchanged) for a row that does
    // not exist. Moves the line.
    Raster1DAbstract* SelectRow(uint32_t y);

    // Pixel x of row y through the raw operations (do not move the line); an invalid row reads
    // 0 and ignores writes.
    uint32_t GetPixel(uint32_t y, uint32_t x) const;
    double GetPixelD(uint32_t y, uint32_t x) const;
    void SetPixel(uint32_t y, uint32_t x, uint32_t value);
    void SetPixelD(uint32_t y, uint32_t x, double value);
    // Colour of pixel x of row y through GetRGB / SetRGB. Move the line; nothing for an invalid row.
    void GetPixelRGB(uint32_t y, uint32_t x, PixelRGB* pixel);
    void SetPixelRGB(uint32_t y, uint32_t x, const PixelRGB* pixel);
    // Row y converted into / from another line (ReadRow / WriteRow); nothing for an invalid row.
    void GetRowTo(uint32_t y, Raster1DAbstract* destination) const;
    void SetRowFrom(uint32_t y, const Raster1DAbstract* source);

    // The rows as one block in row order, row y at y times RowStride() bytes from its start, for
    // a codec writing the whole picture at once; null without rows of its own or when the table
    // no longer follows the block (after a flip or a rotation).
    uint8_t* Block() const;
    // Bytes from one row of the block to the next: the row length of the current width.
    uint64_t RowStride() const;

private:
    uint8_t* block_ = nullptr; // the rows as allocated, whatever order the table is in
};

// Two-dimensional raster of three-channel pixels; components are numbered 3x + c.
class Raster2DAbstractRGB : public virtual Raster2DAbstract, public virtual Raster1DAbstractRGB {
public:
    // SelectRow, returned as the colour line. Moves the line.
    Raster1DAbstractRGB* SelectRow(uint32_t y);
    // Component `index` of row y through the raw component operations (no line move); an
    // invalid row reads 0 and ignores writes.
    virtual uint32_t GetPixelComponent(uint32_t index, uint32_t y) const;
    virtual void SetPixelComponent(uint32_t index, uint32_t y, uint32_t value);
};

// Two-dimensional raster of four-channel pixels; components are numbered 4x + c.
class Raster2DAbstractRGBA : public Raster2DAbstractRGB, public virtual Raster1DAbstractRGBA {
public:
    // Selects row y and stores through SetComponent. Moves the line.
    void SetPixelComponent(uint32_t index, uint32_t y, uint32_t value) override;
};

// A concrete raster: the two-dimensional base `Base2D` over the line class `Line`.
template <class Base2D, class Line> class Raster2DOf : public Base2D, public Line {
public:
    Raster2DOf() = default;
    // Frees the rows here, while the line part still exists; the line's own destructor then
    // finds no buffer.
    ~Raster2DOf() override { Base2D::FreeRows(); }
};

using Raster2D_1Bit = Raster2DOf<Raster2DAbstract, Raster1D_1Bit>;
using Raster2D_2Bit = Raster2DOf<Raster2DAbstract, Raster1D_2Bit>;
using Raster2D_4Bit = Raster2DOf<Raster2DAbstract, Raster1D_4Bit>;
using Raster2D_8Bit = Raster2DOf<Raster2DAbstract, Raster1D_8Bit>;
using Raster2D_16Bit = Raster2DOf<Raster2DAbstract, Raster1D_16Bit>;
using Raster2D_24Bit = Raster2DOf<Raster2DAbstract, Raster1D_24Bit>;
using Raster2D_32Bit = Raster2DOf<Raster2DAbstract, Raster1D_32Bit>;
using Raster2D_64Bit = Raster2DOf<Raster2DAbstract, Raster1D_64Bit>;
using Raster2D_32FltBit = Raster2DOf<Raster2DAbstract, Raster1D_32FltBit>;
using Raster2D_64FltBit = Raster2DOf<Raster2DAbstract, Raster1D_64FltBit>;

using Raster2D_16Bit565 = Raster2DOf<Raster2DAbstractRGB, Raster1D_16Bit565>;
using Raster2D_8BitRGB = Raster2DOf<Raster2DAbstractRGB, Raster1D_8BitRGB>;
using Raster2D_16BitRGB = Raster2DOf<Raster2DAbstractRGB, Raster1D_16BitRGB>;
using Raster2D_32BitRGB = Raster2DOf<Raster2DAbstractRGB, Raster1D_32BitRGB>;
using Raster2D_32FltBitRGB = Raster2DOf<Raster2DAbstractRGB, Raster1D_32FltBitRGB>;

using Raster2D_8BitRGBA = Raster2DOf<Raster2DAbstractRGBA, Raster1D_8BitRGBA>;
using Raster2D_16BitRGBA = Raster2DOf<Raster2DAbstractRGBA, Raster1D_16BitRGBA>;
using Raster2D_32BitRGBA = Raster2DOf<Raster2DAbstractRGBA, Raster1D_32BitRGBA>;
using Raster2D_32FltBitRGBA = Raster2DOf<Raster2DAbstractRGBA, Raster1D_32FltBitRGBA>;

extern template class Raster2DOf<Raster2DAbstract, Raster1D_1Bit>;
extern template class Raster2DOf<Raster2DAbstract, Raster1D_2Bit>;
extern template class Raster2DOf<Raster2DAbstract, Raster1D_4Bit>;
extern template class Raster2DOf<Raster2DAbstract, Raster1D_8Bit>;
extern template class Raster2DOf<Raster2DAbstract, Raster1D_16Bit>;
extern template class Raster2DOf<Raster2DAbstract, Raster1D_24Bit>;
extern template class Raster2DOf<Raster2DAbstract, Raster1D_32Bit>;
extern template class Raster2DOf<Raster2DAbstract, Raster1D_64Bit>;
extern template class Raster2DOf<Raster2DAbstract, Raster1D_32FltBit>;
extern template class Raster2DOf<Raster2DAbstract, Raster1D_64FltBit>;
extern template class Raster2DOf<Raster2DAbstractRGB, Raster1D_16Bit565>;
extern template class Raster2DOf<Raster2DAbstractRGB, Raster1D_8BitRGB>;
extern template class Raster2DOf<Raster2DAbstractRGB, Raster1D_16BitRGB>;
extern template class Raster2DOf<Raster2DAbstractRGB, Raster1D_32BitRGB>;
extern template class Raster2DOf<Raster2DAbstractRGB, Raster1D_32FltBitRGB>;
extern template class Raster2DOf<Raster2DAbstractRGBA, Raster1D_8BitRGBA>;
extern template class Raster2DOf<Raster2DAbstractRGBA, Raster1D_16BitRGBA>;
extern template class Raster2DOf<Raster2DAbstractRGBA, Raster1D_32BitRGBA>;
extern template class Raster2DOf<Raster2DAbstractRGBA, Raster1D_32FltBitRGBA>;

// Factories, each taking a pixel code of raster/PixelCode.h: MakeRaster1D and MakeRaster2D a grey
// code, the RGB and RGBA factories a colour code. Each returns a new object with
// UsageCount 0 (the first Ref takes it to 1), or null when the code names no class or memory
// runs out. A zero size gives an empty object; otherwise the buffers are allocated and
// zero-filled, the rows of a two-dimensional raster unless `init` says otherwise.
Raster1DAbstract* MakeRaster1D(int pixelCode, uint32_t size);
Raster2DAbstract* MakeRaster2D(
    int pixelCode, uint32_t width, uint32_t height, RowInit init = RowInit::Zeroed);
Raster1DAbstractRGB* MakeRaster1DRGB(int pixelCode, uint32_t size);
Raster2DAbstractRGB* MakeRaster2DRGB(
    int pixelCode, uint32_t width, uint32_t height, RowInit init = RowInit::Zeroed);
Raster1DAbstractRGBA* MakeRaster1DRGBA(int pixelCode, uint32_t size);
Raster2DAbstractRGBA* MakeRaster2DRGBA(
    int pixelCode, uint32_t width, uint32_t height, RowInit init = RowInit::Zeroed);

// Bits rounded up to a depth that has a class: 0, 1, 2 stay; up to 4, 8, 16, 24, 32, 64; above
// 64 unchanged (the caller's range check then fails); -1..-32 give -32, below -32 give -64.
int NormalizePlanes(int bits);

// Turns the image upside down by reversing the row table; the rows do not move. Nothing for null
// or a raster without rows.
void FlipVertical(Raster2DAbstract* raster);
// Mirrors every row in place. Nothing for null or a raster without rows.
void FlipHorizontal(Raster2DAbstract* raster);
// A new raster of the same depth with width and height exchanged: pixel (x, y) of the source is
// pixel (y, x) of the result, moved exactly. Null for a source without rows, a depth without
// class, or when memory runs out. The caller owns the result (UsageCount 0).
Raster2DAbstract* Transpose(const Raster2DAbstract* raster);
