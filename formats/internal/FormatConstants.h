#pragma once

#include <cstdint>

// The constants every reader and writer of formats/ shares: channel counts, the side limit of the
// formats that store sizes in 16 bits, the end-of-data mark of character readers, and full opacity.

inline constexpr uint32_t GreyChannels = 1;
inline constexpr uint32_t RgbChannels = 3;
inline constexpr uint32_t RgbaChannels = 4;

// What a character reader (ByteSource::GetChar, the text token readers) gives past the end.
inline constexpr int EndOfData = -1;

// The widest side a format with 16-bit sizes can state.
inline constexpr uint32_t MaxDimension = 65535;

// The alpha of an opaque 8-bit sample.
inline constexpr uint8_t Opaque = 255;
