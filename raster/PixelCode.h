#pragma once

// Pixel codes: the number the raster factories (raster/Raster2D.h) take to pick a class.
// A grey code is GreyCodeBase + bits per sample; a colour code, for the RGB and the RGBA
// factories alike, is ColourCodeBase + bits per channel. Float samples count as negative bits,
// so 32-bit float grey is 32, 64-bit float grey 0 and float colour 0; 5-6-5 colour is 37.
// Only the codes named below have a class; any other code makes no raster.

inline constexpr int GreyCodeBase = 64;
inline constexpr int ColourCodeBase = 32;

// The grey code for samples of `bitsPerSample` bits (negative for float samples).
constexpr int GreyCode(int bitsPerSample)
{
    return GreyCodeBase + bitsPerSample;
}

// The colour code for channels of `bitsPerChannel` bits (negative for float channels).
constexpr int ColourCode(int bitsPerChannel)
{
    return ColourCodeBase + bitsPerChannel;
}

inline constexpr int Grey1Code = GreyCode(1);
inline constexpr int Grey2Code = GreyCode(2);
inline constexpr int Grey4Code = GreyCode(4);
inline constexpr int Grey8Code = GreyCode(8);
inline constexpr int Grey16Code = GreyCode(16);
inline constexpr int Grey24Code = GreyCode(24);
inline constexpr int Grey32Code = GreyCode(32);
inline constexpr int Grey64Code = GreyCode(64);
inline constexpr int GreyFloatCode = GreyCode(-32);
inline constexpr int GreyDoubleCode = GreyCode(-64);

// The code of the narrowest grey depth of 1, 2, 4, 8, 16, 32 or 64 bits whose samples reach
// `largest`.
constexpr int SmallestGreyCodeFor(unsigned long long largest)
{
    int bits = 1;
    while (bits < 64 && largest >> bits != 0)
        bits *= 2;
    return GreyCode(bits);
}

inline constexpr int Rgb565Code = 37;
inline constexpr int Rgb8Code = ColourCode(8);
inline constexpr int Rgb16Code = ColourCode(16);
inline constexpr int Rgb32Code = ColourCode(32);
inline constexpr int RgbFloatCode = ColourCode(-32);

// The deepest integer depths with a class: a computed code above these makes no raster.
inline constexpr int LargestGreyCode = Grey64Code;
inline constexpr int LargestColourCode = Rgb32Code;
