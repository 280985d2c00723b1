#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/String.h"
#include "vector/VectorAttributes.h"
#include "vector/VectorGeometry.h"
#include "vector/VectorList.h"
#include "vector/VectorObject.h"

// Simple shapes of a vector image. Each applies its pen and brush to the state (when given) and
// writes only the settings that changed; the fill follows the brush's FillStyle (PsWriteFill).

// A block of PostScript written unchanged, on a line of its own.
class PsBlob : public VectorObject {
public:
    explicit PsBlob(const char* text)
        : Text(text)
    {
    }
    String PostScriptText(PsState* state) const override;
    // DrawEllipse, accentshow and ACCENTSHOW when the text names them.
    void CollectPrologueFlags(uint32_t& flags) const override;
    VectorObject* Clone() const override { return CloneOf(*this); }

    String Text;
};

// An ellipse, or the elliptic arc from StartAngle to EndAngle (degrees), inside the edges.
class VectorEllipse : public VectorObject {
public:
    VectorEllipse(float bottom, float top, float right, float left);
    // Copies everything but the transform record.
    VectorEllipse(const VectorEllipse& other);

    String PostScriptText(PsState* state) const override;
    // The whole ellipse through the transform record, widened by half the line width.
    void UpdateBoundingBox(FloatBBox& box) const override;
    // Maps two opposite corners and orders the edges; maps the record's centre too.
    void Transform(PointTransform& transform) override;
    void CollectPrologueFlags(uint32_t& flags) const override;
    VectorObject* Clone() const override { return CloneOf(*this); }

    vecPen Pen;
    vecBrush Brush;
    std::unique_ptr<::TransformRecord> TransformRecord; // may be null
    int32_t StartAngle = 0;
    int32_t EndAngle = 360;
    float Bottom;
    float Top;
    float Right;
    float Left;

protected:
    bool IsFinite() const;
    // The outline after "\nnewpath".
    virtual void AppendOutline(String& text) const;
};

// A pie slice: the arc of the ellipse closed through its centre.
class VectorPie : public VectorEllipse {
public:
    using VectorEllipse::VectorEllipse;
    VectorObject* Clone() const override { return CloneOf(*this); }

protected:
    void AppendOutline(String& text) const override;
};

// An axis-aligned rectangle, whose corners may still have to pass through a pending transform.
class VectorRectangle : public VectorObject {
public:
    VectorRectangle(float bottom, float top, float left, float right);
    // Copies the edges, pen and brush; the copy has no pending transform.
    VectorRectangle(const VectorRectangle& other);

    String PostScriptText(PsState* state) const override;
    // A square of the line width around every corner (an unset width counts as 1).
    void UpdateBoundingBox(FloatBBox& box) const override;
    // Applies and drops the pending transform, maps two opposite corners, orders the edges.
    void Transform(PointTransform& transform) override;
    void CollectPrologueFlags(uint32_t& flags) const override;
    // HitOutside with no fill; HitInside strictly inside, HitEdge on the edges.
    int HitTest(float x, float y) const override;
    VectorObject* Clone() const override { return CloneOf(*this); }

    vecPen Pen;
    vecBrush Brush;
    std::unique_ptr<PointTransform> PendingTransform; // may be null
    float Bottom;
    float Top;
    float Right;
    float Left;

protected:
    struct Corner {
        float x, y;
    };
    // The corners (Left, Bottom), (Left, Top), (Right, Top), (Right, Bottom), through the pending
    // transform.
    std::array<Corner, 4> Corners() const;
    // Edges, line width and mapped corners are finite numbers.
    virtual bool IsFinite() const;
    // The plain rectangle's text; empty when a corner is not finite.
    String RectangleText(PsState* state) const;
};

// A rectangle with elliptic corners of radii RadiusX, RadiusY.
class VectorRectangleArc : public VectorRectangle {
public:
    VectorRectangleArc(float bottom, float top, float left, float right, float radiusX, float radiusY);

    String PostScriptText(PsState* state) const override;
    // Also maps the radii as distances from the mapped corner.
    void Transform(PointTransform& transform) override;
    VectorObject* Clone() const override { return CloneOf(*this); }

    float RadiusX;
    float RadiusY;

protected:
    bool IsFinite() const override;
};

struct VectorPoint {
    float X = 0;
    float Y = 0;
};

// A polyline, stroked; Closed joins its ends.
class VectorLine : public VectorObject {
public:
    explicit VectorLine(std::vector<VectorPoint> points);
    // `count` points at the origin.
    explicit VectorLine(int32_t count);

    String PostScriptText(PsState* state) const override;
    // A square of the line width around every point (an unset width counts as 1); miter joins of
    // sharp angles may reach past it. For curves the control points bound the segments.
    void UpdateBoundingBox(FloatBBox& box) const override;
    void Transform(PointTransform& transform) override;
    VectorObject* Clone() const override { return CloneOf(*this); }

    int32_t PointCount() const { return static_cast<int32_t>(Points.size()); }

    vecPen Pen;
    std::vector<VectorPoint> Points;
    uint8_t Closed = 0;

protected:
    bool IsFinite() const;
    // moveto (unless the state continues a path) and a lineto for each later point.
    void AppendPath(String& text, const PsState* state) const;
};

// A polygon: a polyline with a fill.
class VectorPolygon : public VectorLine {
public:
    using VectorLine::VectorLine;

    String PostScriptText(PsState* state) const override;
    void CollectPrologueFlags(uint32_t& flags) const override;
    // Crossings of a ray to the left: odd is HitInside; within 1e-5 of a horizontal edge or a
    // vertex HitEdge.
    int HitTest(float x, float y) const override;
    VectorObject* Clone() const override { return CloneOf(*this); }

    vecBrush Brush;

protected:
    FloatBBox PointExtent() const;
};

// Cubic Bezier segments through the points: with 3n + 1 points from point 0, with 3n points
// (n >= 2) from point 1; any other count is written as a polyline.
class VectorCurve : public VectorPolygon {
public:
    using VectorPolygon::VectorPolygon;

    String PostScriptText(PsState* state) const override;
    VectorObject* Clone() const override { return CloneOf(*this); }
};

// A compound path: the children's outlines joined into one path, then filled or stroked.
class VectorPath : public VectorObject {
public:
    VectorPath() = default;
    VectorPath(const VectorPath& other);

    // Takes ownership of a child and links it last.
    void Append(VectorObject* child) { Children.Append(child); }

    String PostScriptText(PsState* state) const override;
    void UpdateBoundingBox(FloatBBox& box) const override;
    void Transform(PointTransform& transform) override;
    void CollectPrologueFlags(uint32_t& flags) const override;
    VectorObject* Clone() const override { return CloneOf(*this); }
    bool ReplaceChild(VectorObject* old, VectorObject* replacement) override;

    VectorList Children;
    vecPen Pen;
    vecBrush Brush;
    uint8_t Closed = 0;
};
