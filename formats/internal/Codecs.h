#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <type_traits>

#include "raster/ImageFrame.h"

class ByteSource;
class LoadBudget;
class Raster2DAbstractRGB;

// The readers and writers of every format family, with the shapes of ImageLoadFunction and
// ImageSaveFunction (formats/ImageFormatList.h). Each family file defines its own; the registry
// table (formats/ImageFormatTable.cpp) is the only place that lists them.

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

ImageFrame LoadAAI(const char* path);
int SaveAAI(const char* path, const ImageFrame& frame);
ImageFrame LoadART(const char* path);
int SaveART(const char* path, const ImageFrame& frame);
ImageFrame LoadAVS(const char* path);
int SaveAVS(const char* path, const ImageFrame& frame);
ImageFrame LoadBMP(const char* path);
int SaveBMP(const char* path, const ImageFrame& frame);
ImageFrame LoadDIB(const char* path);
int SaveDIB(const char* path, const ImageFrame& frame);
// Bitmap parts shared with the icon, cursor and metafile readers and writers.
struct BmpInfoHeader {
    uint32_t size = 0; // 12 (core header), 40, 52, 56, 64, 78, 108 or 124
    int32_t width = 0;
    int32_t height = 0; // negative: rows stored top first
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    uint32_t coloursUsed = 0;
    uint32_t coloursImportant = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
};
// The fields after the 32-bit size; each returns the bytes read (8 and 36 when complete).
int ReadBmpCoreHeader(ByteSource& in, BmpInfoHeader& header);
int ReadBmpInfoHeader(ByteSource& in, BmpInfoHeader& header);
// Writes a 40-byte header, and the four masks when its size is 56 or more; the bytes written.
int WriteBmpInfoHeader(std::FILE* stream, const BmpInfoHeader& header);
// Reads one bitmap from its info header on into `frame` (raster and palette attached; nothing on
// failure). `dataOffset` is where the rows start, counted from the source's start; 0 when they
// follow the header and palette.
void ReadDibBody(ImageFrame& frame, ByteSource& in, uint64_t dataOffset, LoadBudget& budget);
ImageFrame LoadCSV(const char* path);
int SaveCSV(const char* path, const ImageFrame& frame);
ImageFrame LoadCUT(const char* path);
ImageFrame LoadCUR(const char* path);
ImageFrame LoadICO(const char* path);
int SaveICO(const char* path, const ImageFrame& frame);
ImageFrame LoadWMF(const char* path);
ImageFrame LoadPS(const char* path);
int SaveEPS(const char* path, const ImageFrame& frame);
ImageFrame LoadFITS(const char* path);
int SaveFITS(const char* path, const ImageFrame& frame);
ImageFrame LoadFL32(const char* path);
int SaveFL32(const char* path, const ImageFrame& frame);
ImageFrame LoadGIF(const char* path);
int SaveGIF(const char* path, const ImageFrame& frame);
ImageFrame LoadHRZ(const char* path);
ImageFrame LoadMAC(const char* path);
ImageFrame LoadMAT5(const char* path);
int SaveMAT5(const char* path, const ImageFrame& frame);
ImageFrame LoadMAT4(const char* path);
ImageFrame LoadOKO(const char* path);
int SaveOKO(const char* path, const ImageFrame& frame);
ImageFrame LoadPNM(const char* path);
int SavePBM(const char* path, const ImageFrame& frame);
int SavePGM(const char* path, const ImageFrame& frame);
int SavePPM(const char* path, const ImageFrame& frame);
ImageFrame LoadPDB(const char* path);
int SavePDB(const char* path, const ImageFrame& frame);
ImageFrame LoadPCX(const char* path);
int SavePCX(const char* path, const ImageFrame& frame);
ImageFrame LoadDCX(const char* path);
int SaveDCX(const char* path, const ImageFrame& frame);
ImageFrame LoadQOI(const char* path);
int SaveQOI(const char* path, const ImageFrame& frame);
ImageFrame LoadSunRaster(const char* path);
int SaveSunRaster(const char* path, const ImageFrame& frame);
int SaveRAW(const char* path, const ImageFrame& frame);
ImageFrame LoadTopoL(const char* path);
int SaveTopoL(const char* path, const ImageFrame& frame);
ImageFrame LoadTGA(const char* path);
int SaveTGA(const char* path, const ImageFrame& frame);
ImageFrame LoadTIFF(const char* path);
int SaveTIFF(const char* path, const ImageFrame& frame);
ImageFrame LoadTXTPlain(const char* path);
int SaveTXTPlain(const char* path, const ImageFrame& frame);
ImageFrame LoadTXTGm(const char* path);
int SaveTXTGm(const char* path, const ImageFrame& frame);
ImageFrame LoadWPG(const char* path);
int SaveWPG(const char* path, const ImageFrame& frame);
ImageFrame LoadXPM3(const char* path);
int SaveXPM3(const char* path, const ImageFrame& frame);
ImageFrame LoadXPM2(const char* path);
ImageFrame LoadJPEG(const char* path);
int SaveJPEG(const char* path, const ImageFrame& frame);
// Decodes the JPEG stream starting at the stream's current position into a new 8-bit RGB raster
// owned by the caller (use count 0); null on any failure. The stream stays open, its position
// somewhere after the data read.
Raster2DAbstractRGB* DecodeJpegStream(std::FILE* stream);
ImageFrame LoadPNG(const char* path);
int SavePNG(const char* path, const ImageFrame& frame);
ImageFrame LoadMNG(const char* path);
// ReadPngStream flags.
inline constexpr unsigned PngStreamMngFeatures = 1; // the MNG extensions of PNG are allowed
inline constexpr unsigned PngStreamSignatureRead = 2; // the stream stands after the signature
// Reads one PNG datastream from the stream's current position into `frame`: raster and palette
// attached (a raster made before a library error stays, with the rows read so far), the "eXIf"
// and "orNT" chunks added as properties. The stream stays open.
void ReadPngStream(std::FILE* stream, ImageFrame& frame, unsigned flags);
ImageFrame LoadQZG(const char* path);
int SaveQZG(const char* path, const ImageFrame& frame);
ImageFrame LoadSGI(const char* path);
int SaveSGI(const char* path, const ImageFrame& frame);
ImageFrame LoadVIFF(const char* path);
int SaveVIFF(const char* path, const ImageFrame& frame);
ImageFrame LoadWBMP(const char* path);
int SaveWBMP(const char* path, const ImageFrame& frame);
ImageFrame LoadWEBP(const char* path);
int SaveWEBP(const char* path, const ImageFrame& frame);
