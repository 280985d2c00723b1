/*
 * Tests the bounding-box helpers for rotated rectangles and transformed boxes, the folding of
 * angles by NormalizeAngle, and WriteTransformRecord, which writes only the parts of a
 * TransformRecord that differ from identity and reports whether it wrote anything.
 */
#include "vector/VectorGeometry.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "TestTransforms.h"

TEST(FloatBBox, ExtendsByRotatedRectangles)
{
    // A rectangle turns about its centre. The 10 by 10 square at 45 degrees spans 5 ± 5√2 ≈ 5 ±
    // 7.071. The 2 by 10 box centred at (1, 5) becomes 10 wide and 2 tall, so x is 1 ± 5 and y is
    // 5 ± 1. A negative width is spanned from x - 10 to x, and 5e-7 degrees counts as no turn.
    const struct {
        const char* name;
        float angle, x, y, w, h;
        FloatBBox expected;
    } cases[] = {
        {"point", 0, 3, 4, 0, 0, {3, 3, 4, 4}},
        {"negative width", 0, 0, 0, -10, 5, {-10, 0, 0, 5}},
        {"quarter turn", 90, 0, 0, 10, 10, {0, 10, 0, 10}},
        {"eighth turn", 45, 0, 0, 10, 10, {5 - 7.0710678f, 5 + 7.0710678f, 5 - 7.0710678f, 5 + 7.0710678f}},
        {"tall, quarter turn", 90, 0, 0, 2, 10, {-4, 6, 4, 6}},
        {"below the angle limit", 5e-7f, 0, 0, 10, 10, {0, 10, 0, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FloatBBox box;
        // A fresh box starts empty, so the first extension sets all four edges.
        EXPECT_TRUE(box.IsEmpty());
        ExtendBBoxRotatedRect(box, c.angle, c.x, c.y, c.w, c.h);
        EXPECT_NEAR(box.MinX, c.expected.MinX, 1e-5);
        EXPECT_NEAR(box.MaxX, c.expected.MaxX, 1e-5);
        EXPECT_NEAR(box.MinY, c.expected.MinY, 1e-5);
        EXPECT_NEAR(box.MaxY, c.expected.MaxY, 1e-5);
    }
    FloatBBox exact;
    ExtendBBoxRotatedRect(exact, 5e-7f, 0.1f, 0.2f, 10, 10);
    EXPECT_EQ(exact.MinX, 0.1f); // the axis-aligned path, no rotation rounding
    EXPECT_EQ(exact.MaxY, 0.2f + 10);
}

TEST(FloatBBox, ExtendsByTransformedCorners)
{
    const FloatBBox other {0, 10, 0, 4};
    FloatBBox plain;
    // A null transform adds the box unchanged.
    ExtendBBoxTransformed(plain, nullptr, other);
    EXPECT_EQ(plain.MinX, 0);
    EXPECT_EQ(plain.MaxY, 4);

    QuarterTurn turn; // (x, y) -> (-y, x)
    FloatBBox turned;
    // Each of the four corners goes through the transform once; the 10 by 4 box turns into x from
    // -4 to 0 and y from 0 to 10.
    ExtendBBoxTransformed(turned, &turn, other);
    EXPECT_EQ(turned.MinX, -4);
    EXPECT_EQ(turned.MaxX, 0);
    EXPECT_EQ(turned.MinY, 0);
    EXPECT_EQ(turned.MaxY, 10);
    EXPECT_EQ(turn.calls, 4);
}

TEST(NormalizeAngle, BringsAnglesIntoHalfTurns)
{
    // Results lie from -180 to 180 with both ends reachable: 180 and -180 stay as given, 540 lands
    // on -180, and -725 gives -5 after two full turns.
    const struct {
        float in, out;
    } cases[] = {{190, -170}, {-190, 170}, {180, 180}, {-180, -180}, {540, -180}, {360.005f, 0.005f},
        {45, 45}, {-725, -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(NormalizeAngle(c.in), c.out, 1e-4);
    }
    // NaN and infinity pass through unchanged.
    EXPECT_TRUE(std::isnan(NormalizeAngle(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(NormalizeAngle(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    EXPECT_NEAR(NormalizeAngle(1e30f), NormalizeAngle(1e30f), 0); // no undefined conversion
}

TEST(TransformRecord, WritesOnlyWhatDiffersFromIdentity)
{
    // Rotation is wrapped in translations to and from the centre, then the translation and the
    // scale follow. A scale within 0.001 of 1 is dropped, while 1.002 is kept and still prints as
    // 1.00. The text opens a gsave that nothing here closes.
    const struct {
        const char* name;
        TransformRecord record;
        const char* text;
    } cases[] = {
        {"identity", {}, ""},
        {"scale within 0.001", {0, 0, 0, 0, 0, 1.0005f, 1}, ""},
        {"scale", {0, 0, 0, 0, 0, 1.002f, 1}, "\ngsave\n1.00 1.00 scale"},
        {"rotation about the centre", {10, 20, 30, 0, 0, 1, 1},
            "\ngsave\n10.00 20.00 translate\n30.00 rotate\n-10.00 -20.00 translate"},
        {"all three", {1, 2, 90, 3, -4, 2, 0.5f},
            "\ngsave\n1.00 2.00 translate\n90.00 rotate\n-1.00 -2.00 translate\n3.00 -4.00 translate\n2.00 "
            "0.50 "
            "scale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        String text;
        // The return value is true exactly when text was written.
        EXPECT_EQ(WriteTransformRecord(c.record, text), *c.text != '\0');
        EXPECT_EQ(text.IsEmpty() ? std::string() : std::string(text), c.text);
    }
    // An infinite angle makes the record report itself as not finite.
    EXPECT_FALSE((TransformRecord {0, 0, std::numeric_limits<float>::infinity(), 0, 0, 1, 1}.IsFinite()));
}
