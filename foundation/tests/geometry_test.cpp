/*
 * Checks the plain geometry helpers: ordering rectangle edges, comparing with a tolerance, the
 * growing bounding box, the 3x3 matrix and the view transform. Rectangles come in integer, float
 * and double form, and the tests hold the three to the same results. Two vertical conventions
 * exist side by side, with top as the smaller or as the larger y, so a caller has to pick the
 * function that fits its data.
 */
#include "foundation/geometry.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

using namespace QOR;

namespace {

template <typename R>
void ExpectEdges(const R& r, double left, double top, double right, double bottom) {
    // One helper serves the three rectangle types, since a double holds a 32-bit integer or a
    // float exactly and the comparison needs no tolerance.
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

}  // namespace

TEST(Geometry, NormalizeOrdersEdgesForEitherOrientation) {
    struct Case {
        int in[4];
        int down[4];
        int up[4];
    };
    // Each row has the input, the result with top as the smaller y, and the result with top as the
    // larger y. Left ends up as the smaller x in both. The last row has no width or height and
    // must pass unchanged.
    const Case cases[] = {
        {{10, 20, 0, 5}, {0, 5, 10, 20}, {0, 20, 10, 5}},
        {{0, 5, 10, 20}, {0, 5, 10, 20}, {0, 20, 10, 5}},
        {{0, 20, 10, 5}, {0, 5, 10, 20}, {0, 20, 10, 5}},
        {{3, 7, 3, 7}, {3, 7, 3, 7}, {3, 7, 3, 7}},
    };
    for (const Case& c : cases) {
        RECT i{c.in[0], c.in[1], c.in[2], c.in[3]};
        NormalizeRect(&i);
        ExpectEdges(i, c.down[0], c.down[1], c.down[2], c.down[3]);
        // The functions work in place, so the rectangle is built anew before the second one is
        // tried.
        i = RECT{c.in[0], c.in[1], c.in[2], c.in[3]};
        NormalizeRectYUp(&i);
        ExpectEdges(i, c.up[0], c.up[1], c.up[2], c.up[3]);

        RECTF f{float(c.in[0]), float(c.in[1]), float(c.in[2]), float(c.in[3])};
        NormalizeRectf(&f);
        ExpectEdges(f, c.down[0], c.down[1], c.down[2], c.down[3]);
        f = RECTF{float(c.in[0]), float(c.in[1]), float(c.in[2]), float(c.in[3])};
        NormalizeRectfYUp(&f);
        ExpectEdges(f, c.up[0], c.up[1], c.up[2], c.up[3]);

        RECTD d{double(c.in[0]), double(c.in[1]), double(c.in[2]), double(c.in[3])};
        NormalizeRectd(&d);
        ExpectEdges(d, c.down[0], c.down[1], c.down[2], c.down[3]);
        d = RECTD{double(c.in[0]), double(c.in[1]), double(c.in[2]), double(c.in[3])};
        NormalizeRectdYUp(&d);
        ExpectEdges(d, c.up[0], c.up[1], c.up[2], c.up[3]);
    }
}

TEST(Geometry, CompareWithTolerance) {
    // The difference of 0.0000005 is within the tolerance of 0.000001, so the values count as
    // equal. Otherwise the sign tells which is larger, and a tolerance of 0 still orders different
    // values.
    EXPECT_EQ(CompareWithTolerance(1.0, 1.0000005, 1e-6), 0);
    EXPECT_EQ(CompareWithTolerance(1.0, 1.1, 1e-6), -1);
    EXPECT_EQ(CompareWithTolerance(2.0, 1.0, 0), 1);
    RECTD a{0, 0, 10, 10};
    RECTD b{0, 0, 10, 10.0000001};
    EXPECT_TRUE(IsRectdEqual(a, b, 1e-6));
    b.left = -1;
    EXPECT_FALSE(IsRectdEqual(a, b, 1e-6));
}

TEST(Geometry, RectangleHelpers) {
    int points[10];
    RectToPolygon(RECT{0, 0, 10, 5}, points);
    // Five x, y pairs: the four corners and the first one again, which closes the outline.
    const int expected[10] = {0, 0, 10, 0, 10, 5, 0, 5, 0, 0};
    EXPECT_EQ(std::memcmp(points, expected, sizeof expected), 0);
    RECT r{10, 20, 0, 5};
    // Edges are not ordered first: 0 - 10 gives -10 and 5 - 20 gives -15.
    EXPECT_EQ(RectWidth(r), -10);
    EXPECT_EQ(RectHeight(r), -15);
    // Widths of extreme edges wrap like the interfaces' 32-bit integers.
    EXPECT_EQ(RectWidth(RECT{-1, 0, INT32_MAX, 0}), INT32_MIN);
    ZeroRect(&r);
    ExpectEdges(r, 0, 0, 0, 0);
    POINTD p;
    SetPointd(&p, 1.5, -2);
    EXPECT_EQ(p.x, 1.5);
    EXPECT_EQ(p.y, -2);
}

TEST(Geometry, BoundingBoxGrowsFromEmpty) {
    CBoundingBox box;
    uint64_t bits;
    // The starting value is compared bit by bit, because a neighbouring double would look the same
    // in print.
    std::memcpy(&bits, &box.left, sizeof bits);
    EXPECT_EQ(bits, 0x465F8DEF8808B023u);
    EXPECT_EQ(box.top, -box.left);
    // The empty box has left and bottom at a huge positive value and right and top at its
    // negative, so the first point replaces all four edges.
    box.AddPoint(2, 3);
    box.AddPoint(-1, 7);
    EXPECT_EQ(box.left, -1);
    // Top is the largest y and bottom the smallest, so this box has its y axis pointing up.
    EXPECT_EQ(box.top, 7);
    EXPECT_EQ(box.right, 2);
    EXPECT_EQ(box.bottom, 3);
    box.Reset();
    EXPECT_EQ(box.right, -9.999999999999999e30);
}

TEST(Geometry, MatrixAndCoordinate) {
    CMatrix3x3 m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    CCoord3D v;
    v.Set(1, 0, -1);
    // The nine numbers are stored row by row: 1 * 1 + 3 * -1 = -2, and likewise 4 - 6 and 7 - 9.
    // Read by columns, the first result would be 1 - 7 = -6.
    CCoord3D r = m.Multiply(v);
    EXPECT_EQ(r.x, -2);
    EXPECT_EQ(r.y, -2);
    EXPECT_EQ(r.z, -2);
    CMatrix3x3 copy;
    copy.Assign(m);
    EXPECT_EQ(copy.m[8], 9);
}

TEST(Geometry, ViewTransformTruncatesTowardZero) {
    CViewTransform t;
    t.offset = POINTD{1, 1};
    t.matrix = CMatrix3x3::Identity();
    t.scaleFlag = 1;
    t.scale = POINTD{2, 2};
    // The offset is added before scaling: (0.9 + 1) * 2 = 3.8 becomes 3, and (-1.9 + 1) * 2 = -1.8
    // becomes -1, where rounding down would give -2.
    POINT p = TransformViewPoint(t, POINTD{0.9, -1.9});
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -1);
    t.offsetAfterFlag = 1;
    t.offsetAfter = POINTD{10, 20};
    // The second offset is added before the cut to integers: -1.8 + 20 = 18.2 gives 18. Adding it
    // to the cut value -1 would give 19.
    p = TransformViewPoint(t, POINTD{0.9, -1.9});
    EXPECT_EQ(p.x, 13);
    EXPECT_EQ(p.y, 18);
    CViewTransform copy;
    copy.Assign(t);
    EXPECT_EQ(copy.offsetAfter.y, 20);
}
