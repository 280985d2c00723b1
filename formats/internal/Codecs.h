#pragma once

#include <cstdint>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "raster/ImageFrame.h"
#include "raster/Raster2D.h"

// The formats of each family, one line a family: what each supplies (formats/ImageFormatList.h,
// ImageFormatHandler). Each family file defines its own; the registry table
// (formats/ImageFormatTable.cpp) is the only place that names them.
extern const ImageFormatHandler AaiFormat, ArtFormat, AvsFormat;
extern const ImageFormatHandler BmpFormat, DibFormat;
extern const ImageFormatHandler CsvFormat;
extern const ImageFormatHandler CutFormat;
extern const ImageFormatHandler PostScriptFormat; // EPS and PS
extern const ImageFormatHandler FitsFormat;
extern const ImageFormatHandler Fl32Format;
extern const ImageFormatHandler GifFormat;
extern const ImageFormatHandler HrzFormat;
extern const ImageFormatHandler IcoFormat, CurFormat;
extern const ImageFormatHandler JpegFormat;
extern const ImageFormatHandler MacPaintFormat;
extern const ImageFormatHandler Mat5Format, Mat4Format;
extern const ImageFormatHandler OkoFormat;
extern const ImageFormatHandler PcxFormat, DcxFormat;
extern const ImageFormatHandler PdbFormat;
extern const ImageFormatHandler PngFormat, MngFormat;
extern const ImageFormatHandler PbmFormat, PgmFormat, PpmFormat; // one reader, a writer each
extern const ImageFormatHandler QoiFormat;
extern const ImageFormatHandler QzgFormat;
extern const ImageFormatHandler SgiFormat;
extern const ImageFormatHandler SunRasterFormat, RawFormat;
extern const ImageFormatHandler TgaFormat;
extern const ImageFormatHandler TiffFormat;
extern const ImageFormatHandler TopoLFormat;
extern const ImageFormatHandler PlainTextFormat, GmTextFormat;
extern const ImageFormatHandler ViffFormat;
extern const ImageFormatHandler WbmpFormat;
extern const ImageFormatHandler WebpFormat;
extern const ImageFormatHandler WmfFormat;
extern const ImageFormatHandler WpgFormat;
extern const ImageFormatHandler Xpm3Format, Xpm2Format;

// True when the frame holds a raster with width, rows and row buffers: something to write.
inline bool FrameHasPixels(const ImageFrame& frame)
{
    const Raster2DAbstract* raster = frame.Raster;
    return raster && raster->Size > 0 && raster->Rows > 0 && raster->RowData;
}

// Readers used inside other readers.

// Decodes the JPEG stream starting at the source's read position, inside the load of `budget`,
// into a new 8-bit RGB raster owned by the caller (use count 0); null on any failure. The source
// ends up somewhere after the data read; running out of data does not fail it.
Raster2DAbstractRGB* DecodeJpegStream(ByteSource& in, LoadBudget& budget);
// ReadPngStream flags.
inline constexpr unsigned PngStreamMngFeatures = 1; // the MNG extensions of PNG are allowed
inline constexpr unsigned PngStreamSignatureRead = 2; // the source stands after the signature
// Reads one PNG datastream from the source's read position, inside the load of `budget`, into
// `frame`: raster and palette
// attached (a raster made before a library error stays, with the rows read so far), the "eXIf"
// and "orNT" chunks added as properties. The source stands just after the bytes the library read;
// data ending early fails it.
void ReadPngStream(ByteSource& in, ImageFrame& frame, unsigned flags, LoadBudget& budget);

// Fills the 128-byte header of a level 5 MAT-file: the descriptive text with the local time
// (its NUL kept, blanks after it), version 0x0100 and the little-endian mark "IM". Returns the
// length of the text.
int WriteMat5Header(uint8_t* header);
