/*
 * Bounding-box and transform helpers for vector objects. Boxes grow point by point through
 * ExtendBBoxByPoint, which every public extender ends in. A rotated rectangle's corners go through
 * a 3x3 homogeneous rotation matrix before they extend the box. A TransformRecord becomes
 * PostScript translate, rotate and scale operators opened by one gsave, and NormalizeAngle folds
 * degree values into -180 .. 180.
 */
#include "vector/VectorGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/Matrix.h"
#include "vector/PsFormat.h"

namespace {

constexpr float AxisAlignedAngle = 1e-6f; // degrees below which a rectangle is not rotated
constexpr double RecordAngleEpsilon = 1e-10;
constexpr double RecordTranslateEpsilon = 1e-10;
// Scale factors within 0.001 of 1 are written as no scale, so a ScaleX of 1.0005 adds nothing.
constexpr double RecordScaleEpsilon = 0.001;

void ExtendBBoxByPoint(FloatBBox& box, float x, float y)
{
    box.MinX = std::min(box.MinX, x);
    box.MaxX = std::max(box.MaxX, x);
    box.MinY = std::min(box.MinY, y);
    box.MaxY = std::max(box.MaxY, y);
}

} // namespace

void ExtendBBoxRotatedRect(FloatBBox& box, float angle, float x, float y, float w, float h)
{
    // A negative size moves the origin to the other end so that w and h become lengths: x 10 with
    // w -4 gives x0 6 and a span of 6 .. 10.
    const float x0 = w >= 0 ? x : x + w;
    const float y0 = h >= 0 ? y : y + h;
    w = std::fabs(w);
    h = std::fabs(h);
    if (std::fabs(angle) < AxisAlignedAngle) {
        ExtendBBoxByPoint(box, x0, y0);
        ExtendBBoxByPoint(box, x0 + w, y0 + h);
        return;
    }
    const float cx = x0 + w / 2;
    const float cy = y0 + h / 2;
    const float radians = angle * std::numbers::pi_v<float> / 180;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    Matrix rotation(3, 3);
    rotation(0, 0) = c;
    rotation(0, 1) = -s;
    // Rotation about (cx, cy) folded into one matrix: move the centre to the origin, rotate, move
    // it back; the third column carries that combined offset.
    rotation(0, 2) = cx * (1 - c) + s * cy;
    rotation(1, 0) = s;
    rotation(1, 1) = c;
    rotation(1, 2) = cy - (cy * c + s * cx);
    rotation(2, 2) = 1;
    // The four corners become homogeneous columns (x, y, 1); Fill(1) supplies the third row that
    // the matrix product needs.
    Matrix corners(3, 4);
    corners.Fill(1);
    const float xs[4] = {x0, x0 + w, x0 + w, x0};
    const float ys[4] = {y0, y0, y0 + h, y0 + h};
    corners.SetRow(0, xs);
    corners.SetRow(1, ys);
    ExtendBBoxByPoints(box, rotation * corners);
}

void ExtendBBoxByPoints(FloatBBox& box, const Matrix& points)
{
    for (uint32_t col = 0; col < points.GetCols(); ++col)
        ExtendBBoxByPoint(box, points(0, col), points(1, col));
}

void ExtendBBoxTransformed(FloatBBox& box, PointTransform* transform, const FloatBBox& other)
{
    const float corners[4][2] = {{other.MinX, other.MinY}, {other.MaxX, other.MaxY}, {other.MinX, other.MaxY},
        {other.MaxX, other.MinY}};
    // Without a transform the box stays axis-aligned, so two opposite corners are enough; a
    // mapping can move any corner outward, so all four are mapped then.
    const int count = transform ? 4 : 2;
    for (int i = 0; i < count; ++i) {
        float x = corners[i][0];
        float y = corners[i][1];
        if (transform)
            transform->Map(x, y);
        // A zero-size rectangle at angle 0 adds just the point.
        ExtendBBoxRotatedRect(box, 0, x, y, 0, 0);
    }
}

bool TransformRecord::IsFinite() const
{
    return AllFinite({CenterX, CenterY, Angle, TranslateX, TranslateY, ScaleX, ScaleY});
}

bool WriteTransformRecord(const TransformRecord& record, String& text)
{
    bool opened = false;
    // Each part is written only when it differs from the identity, and the first one written opens
    // the single gsave: Angle 0, TranslateX 5, TranslateY 0 and unit scale give "\ngsave\n5.00
    // 0.00 translate" and a result of true.
    if (std::fabs(record.Angle) > RecordAngleEpsilon) {
        PsAppend(text, "\ngsave\n%2.2f %2.2f translate\n%2.2f rotate\n%2.2f %2.2f translate", record.CenterX,
            record.CenterY, record.Angle, -record.CenterX, -record.CenterY);
        opened = true;
    }
    if (std::fabs(record.TranslateX) > RecordTranslateEpsilon
        || std::fabs(record.TranslateY) > RecordTranslateEpsilon) {
        if (!opened)
            text += "\ngsave";
        opened = true;
        PsAppend(text, "\n%2.2f %2.2f translate", record.TranslateX, record.TranslateY);
    }
    if (std::fabs(1 - record.ScaleX) > RecordScaleEpsilon
        || std::fabs(1 - record.ScaleY) > RecordScaleEpsilon) {
        if (!opened)
            text += "\ngsave";
        opened = true;
        PsAppend(text, "\n%2.2f %2.2f scale", record.ScaleX, record.ScaleY);
    }
    return opened;
}

float NormalizeAngle(float degrees)
{
    constexpr float Turn = 360.0f;
    constexpr float TurnsPerDegree = 1.0f / 360.0f;
    if (!std::isfinite(degrees))
        return degrees;
    // Shifting by 180 before truncating whole turns keeps the result in range: 540 gives turns 2
    // and -180, and 181 gives turns 1 and -179.
    if (degrees > 180) {
        const float turns = std::trunc((degrees + 180) * TurnsPerDegree);
        return degrees + 180 - turns * Turn - 180;
    }
    // The mirror case: -181 gives turns -1 and 179.
    if (degrees < -180) {
        const float turns = std::trunc((degrees - 180) * TurnsPerDegree);
        return degrees - 180 - turns * Turn + 180;
    }
    return degrees;
}
