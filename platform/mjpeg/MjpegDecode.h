#pragma once

#include <cstddef>
#include <cstdint>

// Decodes one Motion-JPEG frame into B, G, R rows, bottom row first, each exactly width * 3
// bytes (no padding). Frames without Huffman tables use the standard ones. Returns false, and
// `out` holds no complete picture, when the data is not a JPEG, is damaged in any way the
// library notices, or is not `width` x `height`. `out` must hold width * height * 3 bytes.
// Thread-safe; library messages are never printed and no library error ends the process.
bool DecodeMjpegFrame(const uint8_t* data, size_t length, int width, int height, uint8_t* out);
