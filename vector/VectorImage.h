#pragma once

#include <cstdint>
#include <cstdio>

#include "vector/VectorAttributes.h"
#include "vector/VectorList.h"

// A vector image: objects drawn beside or instead of a frame's raster, with the graphics state
// they write themselves with. Shared by the frames that show it through a plain (not thread-safe)
// use count that only ImageFrame changes. Create it with new; the frame that drops the last use
// deletes it.
class VectorImage : public VectorList {
public:
    VectorImage() = default;
    // Takes over every object of `list` (which is left empty) and a copy of `state`.
    VectorImage(VectorList& list, const PsState& state);
    ~VectorImage() override;

    // Resets the line cap and join of State to 0 (leaving its dirty bits), then writes every
    // object with State. False when the file refused some text; nothing is written without a file.
    bool WriteObjects(FILE* file);

    int16_t UseCount = 0; // frames sharing the image
    PsState State;
};
