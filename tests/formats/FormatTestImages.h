#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "raster/ImageFrame.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"

// What the format tests read back from frames: samples, pixel values, colours, chain length.

// Every sample of every pixel, row by row: grey values, or each channel of a colour pixel.
inline std::vector<uint32_t> FrameSamples(const ImageFrame& frame)
{
    std::vector<uint32_t> samples;
    const Raster2DAbstract* raster = frame.Raster;
    if (!raster)
        return samples;
    const auto* colour = dynamic_cast<const Raster2DAbstractRGB*>(raster);
    for (uint32_t y = 0; y < raster->Rows; ++y)
        for (uint32_t i = 0; i < raster->Size * raster->GetChannels(); ++i)
            samples.push_back(colour ? colour->GetPixelComponent(i, y) : raster->GetPixel(y, i));
    return samples;
}

// `value(y, x)` of every pixel of the frame, row by row.
template <class Value> std::vector<uint32_t> EachPixel(const ImageFrame& frame, Value value)
{
    std::vector<uint32_t> values;
    for (uint32_t y = 0; frame.Raster && y < frame.Raster->Rows; ++y)
        for (uint32_t x = 0; x < frame.Raster->Size; ++x)
            values.push_back(value(y, x));
    return values;
}

// The frame's pixel values (palette indices, grey levels), row by row.
inline std::vector<uint32_t> FramePixels(const ImageFrame& frame)
{
    return EachPixel(frame, [&frame](uint32_t y, uint32_t x) { return frame.GetPixel(y, x); });
}

// The pixels' colours, row by row, as packed R | G << 8 | B << 16.
inline std::vector<uint32_t> PackedColours(const ImageFrame& frame)
{
    return EachPixel(frame, [&frame](uint32_t y, uint32_t x) { return frame.GetPixelRGB(y, x); });
}

// Frames of the chain up to the first one without a raster.
inline size_t ChainLength(const ImageFrame& frame)
{
    size_t length = 0;
    for (const ImageFrame* f = &frame; f && f->Raster; f = f->Next.get())
        ++length;
    return length;
}

// Adds a property holding `bytes`.
inline void AddBlock(ImageFrame& frame, const char* name, const std::string& bytes)
{
    auto* item = new PropertyItem(name, static_cast<uint32_t>(bytes.size()));
    std::memcpy(item->Data, bytes.data(), bytes.size());
    frame.AddProperty(item);
}

// The bytes of the first property named `name`, or "<none>".
inline std::string BlockOf(const ImageFrame& frame, const char* name)
{
    uint32_t cursor = 0;
    const PropertyItem* item = frame.Properties.Find(cursor, name);
    return item ? std::string(reinterpret_cast<const char*>(item->Data), item->Size) : std::string("<none>");
}
