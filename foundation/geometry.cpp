/*
 * Puts rectangle edges in order, compares and measures rectangles, grows bounding boxes and maps
 * points to view pixels. The normalising functions share one template and differ only in record
 * type and in the direction of the y axis. The functions keep no state between calls; results go
 * to the caller's record or the return value.
 */
#include "foundation/geometry.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace QOR {

namespace {

// One unit in the last place below 1e31: what an empty box holds.
constexpr double kEmptyBoxEdge = 9.999999999999999e30;

template <typename R>
void OrderEdges(R* rect, bool yUp) {
    if (rect->left > rect->right) std::swap(rect->left, rect->right);
    if (yUp ? rect->bottom > rect->top : rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
}

// Unsigned subtraction wraps where signed overflow would be undefined: 2147483647 - (-1) gives
// -2147483648.
int32_t WrappingDifference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

void CBoundingBox::Reset() {
    left = kEmptyBoxEdge;
    top = -kEmptyBoxEdge;
    right = -kEmptyBoxEdge;
    bottom = kEmptyBoxEdge;
}

// The tests are independent, not else-if, because the first point after Reset must set opposite
// edges together: (5, 7) makes left and right 5, top and bottom 7.
void CBoundingBox::AddPoint(double x, double y) {
    if (right < x) right = x;
    if (top < y) top = y;
    if (x < left) left = x;
    if (y < bottom) bottom = y;
}

void NormalizeRect(RECT* rect) { OrderEdges(rect, false); }
void NormalizeRectYUp(RECT* rect) { OrderEdges(rect, true); }
void NormalizeRectf(RECTF* rect) { OrderEdges(rect, false); }
void NormalizeRectfYUp(RECTF* rect) { OrderEdges(rect, true); }
void NormalizeRectd(RECTD* rect) { OrderEdges(rect, false); }

// Not a strict ordering for sorting: with tolerance 1, 0 equals 1 and 1 equals 2, yet 0 is less
// than 2.
int CompareWithTolerance(double a, double b, double tolerance) {
    if (std::fabs(a - b) <= tolerance) return 0;
    return a < b ? -1 : 1;
}

bool IsRectdEqual(const RECTD& a, const RECTD& b, double tolerance) {
    return CompareWithTolerance(a.left, b.left, tolerance) == 0 &&
           CompareWithTolerance(a.right, b.right, tolerance) == 0 &&
           CompareWithTolerance(a.top, b.top, tolerance) == 0 &&
           CompareWithTolerance(a.bottom, b.bottom, tolerance) == 0;
}

// Writes five x, y pairs, so points needs room for ten ints. Left 1, top 2, right 3, bottom 4 give
// 1,2, 3,2, 3,4, 1,4, 1,2.
void RectToPolygon(const RECT& rect, int points[10]) {
    const int outline[10] = {rect.left,  rect.top,    rect.right, rect.top, rect.right,
                             rect.bottom, rect.left, rect.bottom, rect.left, rect.top};
    for (int i = 0; i < 10; ++i) points[i] = outline[i];
}

int RectWidth(const RECT& rect) { return WrappingDifference(rect.right, rect.left); }
int RectHeight(const RECT& rect) { return WrappingDifference(rect.bottom, rect.top); }

void ZeroRect(RECT* rect) { *rect = RECT(); }

void SetPointd(POINTD* point, double x, double y) {
    point->x = x;
    point->y = y;
}

POINT TransformViewPoint(const CViewTransform& transform, const POINTD& point) {
    // With z 0 the matrix's third column has no effect, so shifts come only from the two offsets.
    CCoord3D v{point.x + transform.offset.x, point.y + transform.offset.y, 0};
    v = transform.matrix.Multiply(v);
    if (transform.scaleFlag != 0) {
        v.x *= transform.scale.x;
        v.y *= transform.scale.y;
    }
    // Added after scaling, so this offset is in scaled units: x 2 with scale 2.5 and offset 0.5
    // gives 5.5, returned as 5.
    if (transform.offsetAfterFlag != 0) {
        v.x += transform.offsetAfter.x;
        v.y += transform.offsetAfter.y;
    }
    return POINT{static_cast<int32_t>(v.x), static_cast<int32_t>(v.y)};
}

}  // namespace QOR
