#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "raster/ImageFrame.h"
#include "raster/Raster2D.h"

// The readers and writers of the format families built so far: for each reader its core, of the
// shape ImageReadFunction, and its path front, of the shape ImageLoadFunction; for each writer a
// function of the shape ImageSaveFunction (formats/ImageFormatList.h). Each family file defines
// its own, and a family adds its declarations here when it lands; the registry table
// (formats/ImageFormatTable.cpp) is the only place that lists them.

// Runs the body of a reader or writer and turns std::bad_alloc into `failure`: the one place where
// running out of memory becomes a failure result. The body's result type must match `failure`.
template <class Result, class Body> Result ReturnOnBadAlloc(Result failure, Body&& body)
{
    static_assert(std::is_same_v<std::invoke_result_t<Body>, Result>);
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

// True when the frame holds a raster with width, rows and row buffers: something to write.
inline bool FrameHasPixels(const ImageFrame& frame)
{
    const Raster2DAbstract* raster = frame.Raster;
    return raster && raster->Size > 0 && raster->Rows > 0 && raster->RowData;
}

// The path front of every reader: the reader core on a source over the file (a file that cannot
// be opened gives a failed, empty source, which every core reads as an empty frame).
inline ImageFrame LoadFromPath(const char* path, ImageReadFunction read)
{
    ByteSource in(path);
    return read(in);
}

ImageFrame ReadBMP(ByteSource& in);
ImageFrame LoadBMP(const char* path);
int SaveBMP(const char* path, const ImageFrame& frame);
ImageFrame ReadDIB(ByteSource& in);
ImageFrame LoadDIB(const char* path);
int SaveDIB(const char* path, const ImageFrame& frame);
ImageFrame ReadGIF(ByteSource& in);
ImageFrame LoadGIF(const char* path);
int SaveGIF(const char* path, const ImageFrame& frame);
ImageFrame ReadPNM(ByteSource& in);
ImageFrame LoadPNM(const char* path);
int SavePBM(const char* path, const ImageFrame& frame);
int SavePGM(const char* path, const ImageFrame& frame);
int SavePPM(const char* path, const ImageFrame& frame);
ImageFrame ReadJPEG(ByteSource& in);
ImageFrame LoadJPEG(const char* path);
int SaveJPEG(const char* path, const ImageFrame& frame);
// Decodes the JPEG stream starting at the source's read position into a new 8-bit RGB raster
// owned by the caller (use count 0); null on any failure. The source ends up somewhere after the
// data read; running out of data does not fail it.
Raster2DAbstractRGB* DecodeJpegStream(ByteSource& in);
ImageFrame ReadPNG(ByteSource& in);
ImageFrame LoadPNG(const char* path);
int SavePNG(const char* path, const ImageFrame& frame);
ImageFrame ReadMNG(ByteSource& in);
ImageFrame LoadMNG(const char* path);
// ReadPngStream flags.
inline constexpr unsigned PngStreamMngFeatures = 1; // the MNG extensions of PNG are allowed
inline constexpr unsigned PngStreamSignatureRead = 2; // the source stands after the signature
// Reads one PNG datastream from the source's read position into `frame`: raster and palette
// attached (a raster made before a library error stays, with the rows read so far), the "eXIf"
// and "orNT" chunks added as properties. The source stands just after the bytes the library read;
// data ending early fails it.
void ReadPngStream(ByteSource& in, ImageFrame& frame, unsigned flags);
ImageFrame ReadHRZ(ByteSource& in);
ImageFrame LoadHRZ(const char* path);
ImageFrame ReadMAC(ByteSource& in);
ImageFrame LoadMAC(const char* path);
ImageFrame ReadOKO(ByteSource& in);
ImageFrame LoadOKO(const char* path);
int SaveOKO(const char* path, const ImageFrame& frame);
ImageFrame ReadPDB(ByteSource& in);
ImageFrame LoadPDB(const char* path);
int SavePDB(const char* path, const ImageFrame& frame);
ImageFrame ReadTXTPlain(ByteSource& in);
ImageFrame LoadTXTPlain(const char* path);
int SaveTXTPlain(const char* path, const ImageFrame& frame);
ImageFrame ReadTXTGm(ByteSource& in);
ImageFrame LoadTXTGm(const char* path);
int SaveTXTGm(const char* path, const ImageFrame& frame);
ImageFrame ReadAAI(ByteSource& in);
ImageFrame LoadAAI(const char* path);
int SaveAAI(const char* path, const ImageFrame& frame);
ImageFrame ReadART(ByteSource& in);
ImageFrame LoadART(const char* path);
int SaveART(const char* path, const ImageFrame& frame);
ImageFrame ReadAVS(ByteSource& in);
ImageFrame LoadAVS(const char* path);
int SaveAVS(const char* path, const ImageFrame& frame);
// CUT: the core reads no palette; the path front adds the one of the side file.
ImageFrame ReadCUT(ByteSource& in);
ImageFrame LoadCUT(const char* path);
// topoL: the core reads no side files; the path front adds the palette and the value table.
ImageFrame ReadTopoL(ByteSource& in);
ImageFrame LoadTopoL(const char* path);
int SaveTopoL(const char* path, const ImageFrame& frame);
ImageFrame ReadWPG(ByteSource& in);
ImageFrame LoadWPG(const char* path);
int SaveWPG(const char* path, const ImageFrame& frame);
ImageFrame ReadQZG(ByteSource& in);
ImageFrame LoadQZG(const char* path);
int SaveQZG(const char* path, const ImageFrame& frame);
ImageFrame ReadPCX(ByteSource& in);
ImageFrame LoadPCX(const char* path);
int SavePCX(const char* path, const ImageFrame& frame);
ImageFrame ReadDCX(ByteSource& in);
ImageFrame LoadDCX(const char* path);
int SaveDCX(const char* path, const ImageFrame& frame);
ImageFrame ReadSunRaster(ByteSource& in);
ImageFrame LoadSunRaster(const char* path);
int SaveSunRaster(const char* path, const ImageFrame& frame);
int SaveRAW(const char* path, const ImageFrame& frame);
ImageFrame ReadWBMP(ByteSource& in);
ImageFrame LoadWBMP(const char* path);
int SaveWBMP(const char* path, const ImageFrame& frame);
ImageFrame ReadTGA(ByteSource& in);
ImageFrame LoadTGA(const char* path);
int SaveTGA(const char* path, const ImageFrame& frame);
ImageFrame ReadTIFF(ByteSource& in);
ImageFrame LoadTIFF(const char* path);
int SaveTIFF(const char* path, const ImageFrame& frame);
ImageFrame ReadQOI(ByteSource& in);
ImageFrame LoadQOI(const char* path);
int SaveQOI(const char* path, const ImageFrame& frame);
ImageFrame ReadSGI(ByteSource& in);
ImageFrame LoadSGI(const char* path);
int SaveSGI(const char* path, const ImageFrame& frame);
ImageFrame ReadVIFF(ByteSource& in);
ImageFrame LoadVIFF(const char* path);
int SaveVIFF(const char* path, const ImageFrame& frame);
ImageFrame ReadFITS(ByteSource& in);
ImageFrame LoadFITS(const char* path);
int SaveFITS(const char* path, const ImageFrame& frame);
ImageFrame ReadFL32(ByteSource& in);
ImageFrame LoadFL32(const char* path);
int SaveFL32(const char* path, const ImageFrame& frame);
ImageFrame ReadMAT5(ByteSource& in);
ImageFrame LoadMAT5(const char* path);
ImageFrame ReadMAT4(ByteSource& in);
ImageFrame LoadMAT4(const char* path);
int SaveMAT5(const char* path, const ImageFrame& frame);
// Fills the 128-byte header of a level 5 MAT-file: the descriptive text with the local time
// (its NUL kept, blanks after it), version 0x0100 and the little-endian mark "IM". Returns the
// length of the text.
int WriteMat5Header(uint8_t* header);
ImageFrame ReadCSV(ByteSource& in);
ImageFrame LoadCSV(const char* path);
int SaveCSV(const char* path, const ImageFrame& frame);
ImageFrame ReadICO(ByteSource& in);
ImageFrame LoadICO(const char* path);
int SaveICO(const char* path, const ImageFrame& frame);
ImageFrame ReadCUR(ByteSource& in);
ImageFrame LoadCUR(const char* path);
ImageFrame ReadWMF(ByteSource& in);
ImageFrame LoadWMF(const char* path);
ImageFrame ReadWEBP(ByteSource& in);
ImageFrame LoadWEBP(const char* path);
int SaveWEBP(const char* path, const ImageFrame& frame);
ImageFrame ReadXPM2(ByteSource& in);
ImageFrame LoadXPM2(const char* path);
ImageFrame ReadXPM3(ByteSource& in);
ImageFrame LoadXPM3(const char* path);
int SaveXPM3(const char* path, const ImageFrame& frame);
// EPS and PS share the reader and the writer.
ImageFrame ReadPS(ByteSource& in);
ImageFrame LoadPS(const char* path);
int SaveEPS(const char* path, const ImageFrame& frame);
