#pragma once

#include "raster/String.h"

class Matrix;

// Maps points of vector objects in place (VectorObject::Transform).
class PointTransform {
public:
    virtual ~PointTransform() = default;
    virtual void Map(float& x, float& y) = 0;
};

// An axis-aligned box in PostScript units. A new box is empty: its minimum lies above its maximum
// (65537 and -32767), so the first point extended into it sets both.
struct FloatBBox {
    static constexpr float EmptyMin = 65537.0f;
    static constexpr float EmptyMax = -32767.0f;

    float MinX = EmptyMin;
    float MaxX = EmptyMax;
    float MinY = EmptyMin;
    float MaxY = EmptyMax;

    bool IsEmpty() const { return MinX > MaxX || MinY > MaxY; }
};

// Extends the box by the rectangle with corner (x, y) and size (w, h), rotated by `angle` degrees
// counter-clockwise about its centre. A negative size lays the rectangle on the other side of its
// corner; angles below 1e-6 degrees count as 0.
void ExtendBBoxRotatedRect(FloatBBox& box, float angle, float x, float y, float w, float h);
// Extends the box by every column of the matrix: row 0 the x, row 1 the y of a point.
void ExtendBBoxByPoints(FloatBBox& box, const Matrix& points);
// Extends the box by the corners of `other`, mapped through `transform` when one is given: the
// corners (MinX, MinY) and (MaxX, MaxY) without a transform, all four with one.
void ExtendBBoxTransformed(FloatBBox& box, PointTransform* transform, const FloatBBox& other);

// A rotation about a centre, then a translation and a scale, written around an object.
struct TransformRecord {
    float CenterX = 0;
    float CenterY = 0;
    float Angle = 0; // degrees
    float TranslateX = 0;
    float TranslateY = 0;
    float ScaleX = 1;
    float ScaleY = 1;

    bool IsFinite() const;
};

// Appends the PostScript of the parts of the record that differ from the identity. Returns true
// when it opened a "gsave" that the caller must close with "\ngrestore".
bool WriteTransformRecord(const TransformRecord& record, String& text);

// The angle in degrees brought into -180 .. 180 by whole turns (180 stays 180, 540 gives -180);
// a non-finite angle is returned unchanged.
float NormalizeAngle(float degrees);
