#pragma once

#include <memory>

#include "raster/ImageFrame.h"

// The frame the next image of a file goes into while a reader builds its chain: the chain's head
// for the first image (tail null), else a new frame after the tail. `tail` becomes that frame.
inline ImageFrame& NextFrame(ImageFrame& chain, ImageFrame*& tail)
{
    if (!tail) {
        tail = &chain;
        return chain;
    }
    tail->Next = std::make_unique<ImageFrame>();
    tail = tail->Next.get();
    return *tail;
}
