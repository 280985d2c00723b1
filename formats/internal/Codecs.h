#pragma once

#include <new>
#include <type_traits>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "raster/ImageFrame.h"

class Raster2DAbstractRGB;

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
ImageFrame ReadQZG(ByteSource& in);
ImageFrame LoadQZG(const char* path);
int SaveQZG(const char* path, const ImageFrame& frame);
ImageFrame ReadXPM2(ByteSource& in);
ImageFrame LoadXPM2(const char* path);
ImageFrame ReadXPM3(ByteSource& in);
ImageFrame LoadXPM3(const char* path);
int SaveXPM3(const char* path, const ImageFrame& frame);
