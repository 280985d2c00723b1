#pragma once

#include <cstdint>
#include <span>

// A colour name of X pixmaps: lower case, without blanks.
struct XpmColourName {
    const char* name;
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// The names of the X11 colour database (grayNN and greyNN included) and the web colour names it
// lacks ("web gray", "crimson", ...), sorted by name; "none" is black.
std::span<const XpmColourName> XpmColourNames();
