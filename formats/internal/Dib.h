#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/internal/ByteSource.h"
#include "formats/internal/LoadBudget.h"
#include "raster/ImageFrame.h"

// The device-independent bitmap shared by the bitmap files and the containers that embed one
// (icons, cursors, metafiles); defined in formats/Bmp.cpp.

// The info header of a bitmap, every size of it.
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

// What the fourth bytes of an uncompressed 32-bit bitmap mean when they are 0 in every pixel.
enum class BlankAlpha {
    Opaque, // no opacity at all: most writers of bitmap files leave the byte 0
    Transparent, // the picture's alpha, as icons hold it
};

// Reads one bitmap from its info header on into `frame` (raster and palette attached; nothing on
// failure). `dataOffset` is where the rows start, counted from the source's start; 0 when they
// follow the header and palette, and the source then stands just after the rows read. A 32-bit
// bitmap's fourth channel holds the file's alpha (255 opaque), or 255 where `blankAlpha` says so.
void ReadDibBody(
    ImageFrame& frame, ByteSource& in, uint64_t dataOffset, LoadBudget& budget, BlankAlpha blankAlpha);

// Writes a 40-byte header, and the four masks when its size is 56 or more; the bytes written.
int WriteBmpInfoHeader(std::FILE* stream, const BmpInfoHeader& header);
