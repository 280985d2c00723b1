#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Binary netpbm images (P4, P5, P6 and P7 "PAM") as the oracle tools read and write them: samples row
// by row, channel after channel, big-endian when maxval is above 255.
struct NetpbmImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0; // channels
    uint32_t maxval = 0;
    std::vector<uint32_t> samples;
};

// The header of a binary netpbm file.
struct NetpbmHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t maxval = 0;
    bool bitmap = false; // P4: a bit a sample, 1 for black, rows padded to whole bytes
    size_t dataOffset = 0; // where the samples begin, past the one white-space character ending the header
};

// The header of a P4, P5, P6 or P7 file; a data offset of 0 when the text is none of them or ends
// within the header.
NetpbmHeader ParseNetpbmHeader(const std::string& bytes);

// Parses a P4, P5, P6 or P7 file (P4 as samples of maxval 1, 1 for white); an image with no
// samples when the text is none of them or too short.
NetpbmImage ParseNetpbm(const std::string& bytes);

// Eight-bit RGB pixels, rows top first.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    // The red, green and blue samples of pixel (x, y).
    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(size_t {y} * width + x) * 3]; }
};

// A P6 or P5 file (or a PAM of one or three channels) of maxval 255, or a P4 bitmap, as RGB; an
// empty image for anything else, for too few samples or for no pixels.
RgbImage ParsePnm(const std::string& bytes);

// Eight-bit grey pixels, rows top first.
struct GreyImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> grey;
};

// A P5 file (or a PAM of one channel) of maxval 255, or a P4 bitmap, as grey; an empty image for
// anything else, for too few samples or for no pixels.
GreyImage ParsePgm(const std::string& bytes);
