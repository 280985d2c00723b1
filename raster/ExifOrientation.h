#pragma once

#include <cstdint>

class ImageFrame;

// Byte-order readers of the Exif block; the pointer must have 2 or 4 readable bytes.
uint16_t ReadU16LE(const uint8_t* bytes);
uint32_t ReadU32LE(const uint8_t* bytes);
uint16_t ReadU16BE(const uint8_t* bytes);
uint32_t ReadU32BE(const uint8_t* bytes);

// Reads the TIFF structure held by an "Exif" property (without the 6-byte Exif header). The byte
// order comes from the first byte: 'I' little-endian, 'M' big-endian. A block shorter than 20
// bytes, a null block or another first byte gives a reader without functions (IsValid false).
// The reader borrows the bytes.
struct ExifReader {
    ExifReader(const uint8_t* bytes, uint32_t size);

    bool IsValid() const { return ReadU16 != nullptr && ReadU32 != nullptr; }

    const uint8_t* Begin = nullptr;
    const uint8_t* End = nullptr;
    uint32_t (*ReadU32)(const uint8_t*) = nullptr;
    uint16_t (*ReadU16)(const uint8_t*) = nullptr;
};

// The 12-byte entry of the Orientation tag in the first IFD that has one, following the chain of
// IFDs from the first; null when there is none. Every offset is checked against the block before
// it is read, and a chain that repeats an IFD or runs too long ends the search.
const uint8_t* FindExifOrientation(const ExifReader& reader);

// True when any frame of the chain has a property named "Exif".
bool HasExif(const ImageFrame& chain);

// Turns and mirrors the raster of each frame, from the first, as the orientation in its "Exif"
// property asks (1 as is, 2 mirrored, 3 turned half round, 4 upside down, 5 transposed, 6 turned
// clockwise, 7 transposed the other way, 8 turned anticlockwise). A frame without an "Exif"
// property ends the walk; one without an orientation is left as is.
void ApplyExifOrientation(ImageFrame& chain);
