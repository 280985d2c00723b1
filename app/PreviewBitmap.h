#pragma once

// The picture a camera preview paints, and the scaling of a raster into it. GUI thread.

#include <cstdint>
#include <memory>

#include <wx/gdicmn.h>
#include <wx/image.h>

#include "raster/Raster2D.h"

class wxDC;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// A picture of 32-bit pixels (R, G, B, the top byte unused) in an image surface of the drawing
// layer the toolkit paints with, so painting hands the pixels over as they are: no conversion and
// no new surface per paint. It keeps its surface while its size stays. Move-only.
class PreviewBitmap {
public:
    PreviewBitmap();
    ~PreviewBitmap();
    PreviewBitmap(PreviewBitmap&&) noexcept;
    PreviewBitmap& operator=(PreviewBitmap&&) noexcept;

    bool IsOk() const { return surface_ != nullptr; }
    // (0, 0) without a picture.
    wxSize GetSize() const;
    // The first byte of the pixels, which stay where they are while the size stays; null without a
    // picture.
    const uint8_t* Pixels() const;
    // Drops the picture.
    void Reset();
    // Paints the picture with its top left corner at (0, 0) of `dc`; nothing without a picture.
    void Draw(wxDC& dc) const;
    // The same onto a context of the drawing layer, which keeps its state.
    void Draw(cairo_t* cairo) const;
    // The picture as 8-bit R, G, B; invalid without a picture.
    wxImage ConvertToImage() const;

private:
    struct SurfaceRelease {
        void operator()(cairo_surface_t* surface) const;
    };

    // Writable pixels of width x height, the surface kept when it has that size; false when
    // memory runs out (no picture then).
    bool Prepare(int width, int height);
    friend void RasterToBitmap(Raster2DAbstract* raster, PreviewBitmap& bitmap, int width, int height);

    std::unique_ptr<cairo_surface_t, SurfaceRelease> surface_;
};

// Makes `bitmap` show the raster at width x height by nearest neighbour (16.16 fixed-point steps):
// 8-bit grey and 8-bit R, G, B rows are read directly, other depths through the raster's lines
// (deeper samples keep their top byte, shallower ones repeat their bits). A bitmap of that size
// is written in place. `bitmap` is dropped when there is nothing to show: no raster, no rows or
// columns, or no positive target size.
void RasterToBitmap(Raster2DAbstract* raster, PreviewBitmap& bitmap, int width, int height);
