#pragma once

#include <cstdint>
#include <span>

// What libwebp's lossless decoder takes for one image stream of a width x height picture: the bits after the
// 5-byte header of a VP8L chunk, or the data of a losslessly compressed ALPH chunk after its 1-byte header.
// The stream is read as the decoder reads it up to the picture's own pixels (its transforms and their
// sub-images, the colour caches and the entropy image, whose groups set how many Huffman tables the decoder
// makes), and each buffer is counted as the decoder sizes it (libwebp 1.2): the transforms' data, the entropy
// image, the tables of every group, the colour caches, and the 32-bit copy of the picture with its rows of
// caches (a byte a pixel for alpha coded as palette indices alone). A stream the decoder would stop in counts
// what it takes before it stops. Reading stops early, the headers not whole, once the decoder's memory beside
// its copy of the picture passes the largest copy and `mostBeyondPicture` more: the codes of many groups are
// not read when their tables already pass that line.
enum class WebpStream { Picture, Alpha };
struct WebpLosslessMemory {
    uint64_t peakBytes = 0; // the most heap the decoder holds
    uint64_t pictureBytes = 0; // of which its copy of the picture (0 when it stops before)
    bool headersWhole = false; // every header up to the pixels read as the decoder accepts them
};
WebpLosslessMemory WebpLosslessDecoderMemory(std::span<const uint8_t> stream, uint32_t width, uint32_t height,
    WebpStream kind, uint64_t mostBeyondPicture);
