#pragma once

#include "vector/VectorGeometry.h"

// Point maps for the transform tests; each counts its calls.

struct IdentityMap : PointTransform {
    void Map(float&, float&) override { ++calls; }
    int calls = 0;
};

// A quarter turn counter-clockwise about the origin: (x, y) -> (-y, x).
struct QuarterTurn : PointTransform {
    void Map(float& x, float& y) override
    {
        const float oldX = x;
        x = -y;
        y = oldX;
        ++calls;
    }
    int calls = 0;
};

// A uniform scale about the origin.
struct Scale : PointTransform {
    explicit Scale(float f)
        : factor(f)
    {
    }
    void Map(float& x, float& y) override
    {
        x *= factor;
        y *= factor;
    }
    float factor;
};
