#pragma once

#include <cstdint>
#include <memory>

#include "raster/Property.h"

class APalette;
class Raster2DAbstract;
class VectorImage;

// How a frame shares a vector image without the raster library depending on the vector library:
// the vector library hands its functions over with the image in ImageFrame::AttachVectors, and the
// frame calls them when it copies, drops or tests the image.
struct VectorImageSharing {
    bool (*retain)(VectorImage& image); // one more user; false when none can be counted
    void (*release)(VectorImage& image); // one user less; deletes the image at the last
    bool (*holdsObjects)(const VectorImage& image); // at least one object to draw
};

// The container in which images travel between the format readers and writers and the rest of the
// system: a shared raster, an optional shared palette, placement, an optional shared vector image
// and named properties. Frames chain through Next into multi-frame images; each frame owns the
// frames after it. Not thread-safe; the shared rasters and palettes are counted atomically.
class ImageFrame {
public:
    // Kinds reported by GetKind.
    static constexpr int KindNone = 0;
    static constexpr int KindGrey = 256;
    static constexpr int KindPalette = 512;
    static constexpr int KindTrueColour = 768;

    ImageFrame() = default;
    // Shares other's raster, palette and vector image, copies its placement and adds its
    // properties. With `wholeChain` the later frames of other are copied the same way into new
    // frames behind this one (the chain ends early when memory runs out); without, Next is null.
    ImageFrame(const ImageFrame& other, bool wholeChain = true);
    // Takes other's whole chain and properties, leaving it an empty frame.
    ImageFrame(ImageFrame&& other) noexcept;
    // Replaces this chain by a copy of other's chain. This frame keeps its own properties and adds
    // those of other's first frame. Assigning a frame to itself changes nothing; other may be a
    // later frame of this chain.
    ImageFrame& operator=(const ImageFrame& other);
    // As the copy assignment, taking other's chain instead of copying it; other is left empty.
    ImageFrame& operator=(ImageFrame&& other) noexcept;
    ~ImageFrame();

    // Drops the raster, palette and vector image of every frame of the chain and deletes the
    // frames after this one. This frame keeps its properties and placement.
    void Clear();

    // Gives the frame a raster of `type`: its low byte is the bits per sample (grey) or per
    // channel (colour), type & 0x300 asks for colour. A raster held by this frame alone with the
    // same size and depth is kept; otherwise the frame is cleared (palette and later frames go)
    // and a new raster built, null when the depth has no class or memory runs out.
    void CreateRaster(uint32_t type, uint32_t width, uint32_t height);

    // Share a new raster or palette (null allowed) in place of the old one; the same pointer
    // does nothing.
    void AttachRaster(Raster2DAbstract* raster);
    void AttachPalette(APalette* palette);
    // The same for a vector image; defined by the vector library, which must be linked to call it.
    void AttachVectors(VectorImage* vectors);
    // Zeroes the placement, then, for a raster other than the current one, clears the frame
    // (when it has a raster) and shares the new one.
    void SetRaster(Raster2DAbstract* raster);

    void AddProperty(PropertyItem* item) { Properties.Add(item); }
    // Moves the list's items into the frame when the frame has no properties, leaving the list
    // empty; otherwise changes neither.
    void AttachProperties(PropertyList& list);

    // False when the frame has a raster with width and rows, or a vector image holding objects.
    bool IsEmpty() const;
    // KindNone, KindGrey, KindPalette or KindTrueColour.
    int GetKind() const;

    // The raw sample at row y, pixel x; 0 outside the raster or without one.
    uint32_t GetPixel(uint32_t y, uint32_t x) const;
    // Writes a raw sample; ignored outside the raster or without one.
    void SetPixel(uint32_t y, uint32_t x, uint32_t value);
    // The pixel's colour packed as R | G << 8 | B << 16, grey levels scaled to bytes.
    uint32_t GetPixelRGB(uint32_t y, uint32_t x) const;

    Raster2DAbstract* Raster = nullptr;
    APalette* Palette = nullptr;
    std::unique_ptr<ImageFrame> Next;
    float X = 0;
    float Y = 0;
    float Width = 0;
    float Height = 0;
    float Rotation = 0;
    VectorImage* Vectors = nullptr;
    PropertyList Properties;

private:
    // Shares other's raster, palette and vector image, copies its placement and adds its
    // properties; this frame must share nothing yet.
    void ShareContentOf(const ImageFrame& other);
    // Releases the raster, palette and vector image of this frame only.
    void ReleaseShared();
    // Takes other's shared objects, placement and later frames, leaving those of other empty;
    // this frame must share nothing and have no later frames yet. Properties are left alone.
    void TakeContentOf(ImageFrame& other);

    const VectorImageSharing* vectorSharing_ = nullptr; // set while Vectors is not null
};
