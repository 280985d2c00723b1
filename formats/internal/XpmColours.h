#pragma once

#include <string_view>

#include "raster/Raster1D.h"

// Colour values of X pixmap colour entries.

// How a colour value was given.
enum class XpmColourKind {
    None, // not understood: no colour
    Hex8, // six hexadecimal digits: 8-bit channels
    Hex16, // twelve hexadecimal digits: 16-bit channels
    Named, // a colour name: 8-bit channels
};

// Parses the text after a pixel key, starting with the one separator character after the key
// (never examined): white space, an optional "c" or "s" key with its white space, then "#" and
// six or twelve hexadecimal digits, or a colour name of XpmColourNames, ignoring letter case and
// blanks ("DimGray" and "dim gray" are one name; "None" is black). `colour` gets the channels (A = 0) unless
// the result is None.
XpmColourKind ParseXpmColour(std::string_view text, PixelRGB& colour);
