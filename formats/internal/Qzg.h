#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "formats/internal/ByteSource.h"
#include "formats/internal/LoadBudget.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

// The chunk layer and the plane model of the QZG format, shared by its reader and writer in
// formats/Qzg.cpp.
//
// A file is the signature "Q&Zg", a 16-bit version and typed chunks (type byte, signed 32-bit
// length of what follows), all little-endian. An image chunk holds a 7-byte image header and
// either raw rows or bit planes coded from the highest down; each plane is written raw or as the
// residual of an 11-bit context prediction, coded as run values between its set pixels.

inline constexpr char QzgSignature[4] = {'Q', '&', 'Z', 'g'};
inline constexpr uint16_t QzgVersion = 2;
inline constexpr uint16_t QzgVersionLimit = 512; // the reader accepts versions below
inline constexpr uint64_t QzgHeaderSize = 6;
inline constexpr uint64_t QzgChunkHeaderSize = 5;
inline constexpr int32_t QzgImageHeaderSize = 7;

inline constexpr uint8_t QzgChunkComment = 1;
inline constexpr uint8_t QzgChunkImage = 4;
inline constexpr uint8_t QzgChunkPalette = 20;
inline constexpr uint8_t QzgChunkExif = 40;
inline constexpr uint8_t QzgChunkXmp = 41;
inline constexpr uint8_t QzgChunkIccp = 42;

inline constexpr uint8_t QzgColourGrey = 0;
inline constexpr uint8_t QzgColourRgb = 10;
inline constexpr uint8_t QzgColourPalette = 20;

// Compression byte: 0 raw rows; otherwise the low three bits select the mask (0-1 fixed 255, 2
// fixed 195, 3-7 searched) and bits 3-4 the residual coding (0 gamma, 8 Huffman of size class 1,
// 16 or 24 Huffman of the best size class).
inline constexpr uint8_t QzgRawRows = 0;
inline constexpr uint8_t QzgWriterCompression = 19;

// OpenQzgFile results.
inline constexpr int QzgOpenOk = 0;
inline constexpr int QzgCannotOpen = -1;
inline constexpr int QzgWrongSignature = -2;
inline constexpr int QzgBadHeader = -3;
// QzgNextChunk results besides a chunk type.
inline constexpr int QzgNoFile = -11;
inline constexpr int QzgNoChunk = -12;
inline constexpr int QzgEndOfFile = -13;

struct QzgChunkHeader {
    uint8_t Type = 0;
    int32_t Length = 0; // bytes after the chunk header
};

struct QzgImageHeader {
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t BitsPerPixel = 0;
    uint8_t ColourType = 0;
    uint8_t Compression = 0;
};

// A file opened for the chunk walk, read from a source the caller keeps alive. The walk only
// moves forward: a chunk ends after it starts, so it ends at the end of the file at the latest.
struct QzgFile {
    ByteSource* Source = nullptr;
    QzgChunkHeader Chunk; // the chunk QzgNextChunk read last
    uint64_t ChunkData = 0; // offset of that chunk's data
    uint64_t NextChunk = QzgHeaderSize;
};

// Starts the walk over the file `in` reads, from its start, and checks its header: QzgOpenOk
// (positioned at the first chunk), QzgCannotOpen (a failed source: a file that could not be
// opened), QzgBadHeader (short, or version QzgVersionLimit or more) or QzgWrongSignature.
int OpenQzgFile(QzgFile& file, ByteSource& in);
void CloseQzgFile(QzgFile& file);

// Records; each returns the bytes transferred (the record's size when complete).
int ReadQzgHeader(ByteSource& in, uint8_t (&signature)[4], uint16_t& version);
int ReadQzgChunkHeader(ByteSource& in, QzgChunkHeader& header);
int WriteQzgChunkHeader(std::FILE* file, const QzgChunkHeader& header);
int ReadQzgImageHeader(ByteSource& in, QzgImageHeader& header);
int WriteQzgImageHeader(std::FILE* file, const QzgImageHeader& header);

// Moves to the next chunk and reads its header: the chunk's type, QzgNoFile, QzgEndOfFile when
// the file ends where the chunk would start, or QzgNoChunk when its header is cut short or its
// length is negative.
int QzgNextChunk(QzgFile& file);
// Bytes of the current chunk's data that the file holds (less than its length when cut short).
uint64_t QzgChunkAvailable(const QzgFile& file);

// ---- Plane model ----

inline constexpr unsigned QzgContextBits = 11;
inline constexpr size_t QzgContexts = size_t {1} << QzgContextBits;
inline constexpr uint16_t QzgContextMask = QzgContexts - 1;
inline constexpr uint16_t QzgMaskAll = 255;
inline constexpr uint16_t QzgMaskNear = 195;
inline constexpr uint8_t QzgNoPlane = 255;

// Bit i of a byte array, least significant bit of each byte first.
bool TestBit(std::span<const uint8_t> bytes, size_t index);
void SetBit(std::span<uint8_t> bytes, size_t index, bool value);

// The bit planes of one image, plane 0 first, each a 1-bit raster of the image's size (rows
// packed eight pixels a byte, first pixel in the top bit). A plane of one row in a taller image
// stands for a plane whose every row is that row (the reader's planes of one value).
using QzgPlaneStack = Buffer<Ref<Raster2DAbstract>>;

// The numbers of the three planes above `plane` that feed the context, QzgNoPlane for those at or
// above the depth.
std::array<uint8_t, 3> PickContextPlanes(int plane, int bitsPerPixel);

// The contexts of one plane's pixels with x >= 1 and y >= 1, row by row (width - 1 a row), each
// with the pixel's value in bit QzgContextBits: the writer walks the contexts once for both the
// prediction table and the residual.
struct QzgPlaneContexts {
    uint32_t Width = 0;
    uint32_t Height = 0;
    Buffer<uint16_t> Values;
};

// The contexts of `plane` with the context planes from `stack`, into `contexts` (its storage is
// reused).
void ComputePlaneContexts(const QzgPlaneStack& stack, int plane, QzgPlaneContexts& contexts);

// Counts the contexts and builds the prediction table. With `searchMask` the mask is searched,
// else `mask` is the given one. The table gets 2^n bits (n context bits left by the mask);
// returns the mispredicted pixels.
uint32_t BuildPlanePrediction(
    const QzgPlaneContexts& contexts, bool searchMask, uint16_t& mask, Buffer<uint8_t>& table);

// The table indexed by the full 11-bit context, one byte (0 or 1) per context.
std::array<uint8_t, QzgContexts> ExpandPredictionTable(std::span<const uint8_t> table, uint16_t mask);

// Replaces every pixel with x >= 1, y >= 1 of `bits` (a copy of the plane the contexts come
// from) by its XOR with the prediction from the original pixels.
void ApplyPlanePrediction(
    const QzgPlaneContexts& contexts, Raster2DAbstract& bits, const std::array<uint8_t, QzgContexts>& table);
// The inverse, in raster order: each decoded pixel feeds the contexts that follow.
void DecodePlanePrediction(const QzgPlaneStack& stack, int plane, Raster2DAbstract& bits,
    const std::array<uint8_t, QzgContexts>& table);

enum class QzgEdge { Row0, Column0 };

// Predicts each pixel but the first of row 0 or column 0 from its predecessor: flag bit v is the
// value predicted after a predecessor v (the majority, ties 0). Replaces the pixels by their
// residual and returns the mispredictions.
uint32_t EncodeEdgeLine(Raster2DAbstract& bits, QzgEdge edge, uint8_t& flags);
void DecodeEdgeLine(Raster2DAbstract& bits, QzgEdge edge, uint8_t flags);
