#pragma once

#include <cstdint>
#include <cstdio>

#include "raster/Palette.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "vector/VectorObject.h"

// Writes one raster, with its optional palette, as a PostScript image of half sizes halfWidth and
// halfHeight centred on (centerX, centerY) and rotated by `angle` degrees about its centre.
// `kind` is the ImageFrame kind of raster and palette: grey rasters of 1, 2, 4 and 8 bits are
// written as packed rows, deeper grey as 8-bit samples; palette images of up to 8 bits a pixel
// with an 8-bit palette through rlecmapimage, others as their colours; colour rasters as 8 bits a
// channel (alpha dropped). A negative half size mirrors the data along that axis, so the page
// shows the picture unmirrored. The raster is only read. Nothing is written without a file or a
// raster with width and rows. False when the file refused text or a placement value is not
// finite (then nothing is written).
bool WriteRasterPostScript(FILE* file, const Raster2DAbstract* raster, const APalette* palette, float centerX,
    float centerY, float halfWidth, float halfHeight, float angle, int kind);

// The PsPrologueProcs bits the image WriteRasterPostScript writes for these arguments calls.
uint32_t RasterPrologueFlags(const Raster2DAbstract* raster, const APalette* palette, int kind);

// A shared raster placed in a vector image: a centre and the ends of two half axes, the first
// along the picture's width, the second along its height.
class VectorRaster : public VectorObject {
public:
    // Places the raster (one more reference; null allowed) so that the picture rotated by `angle`
    // degrees has a bounding box of width x height about the centre. No palette.
    VectorRaster(
        Raster2DAbstract* raster, float centerX, float centerY, float width, float height, float angle);

    // The ImageFrame kind of raster and palette.
    int GetKind() const;

    bool WritePostScript(FILE* file, PsState* state) const override;
    // The empty text: the image is written to the file directly.
    String PostScriptText(PsState* state) const override;
    // The rotated rectangle the picture covers.
    void UpdateBoundingBox(FloatBBox& box) const override;
    // Maps the first axis end, the second axis end and the centre.
    void Transform(PointTransform& transform) override;
    void CollectPrologueFlags(uint32_t& flags) const override;
    // Shares raster and palette.
    VectorObject* Clone() const override;

    float CenterX = 0;
    float CenterY = 0;
    float Axis1X = 0;
    float Axis1Y = 0;
    float Axis2X = 0;
    float Axis2Y = 0;
    Ref<APalette> Palette;
    Ref<Raster2DAbstract> Raster; // released before the palette

private:
    struct Placement {
        float angle;
        float halfWidth;
        float halfHeight;
    };
    Placement Place() const;
};
