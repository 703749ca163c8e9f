#pragma once
// Geometry records and the small helpers that drawing, PDF, the path recorder and
// the value objects share: rectangle normalisation in both orientations, tolerance
// comparison, a rectangle as a closed polygon, the bounding box, the 3-D
// coordinate, the 3 x 3 matrix and the view transform of a point.
//
// Orientation: with the y axis pointing down a normalised rectangle has
// top <= bottom (Normalize...); with it pointing up top >= bottom (...YUp, and
// every bounding box). Both have left <= right.

#include "foundation/aligned_rect.h"
#include "platform/rect.h"

namespace QOR {

using Platform::POINT;
using Platform::POINTD;
using Platform::POINTF;
using Platform::RECTF;
using Platform::SIZE;
using Platform::SIZED;
using Platform::SIZEF;

struct CCoord3D {
    double x = 0;
    double y = 0;
    double z = 0;

    void Set(double newX, double newY, double newZ) {
        x = newX;
        y = newY;
        z = newZ;
    }
};

// Nine doubles in row order.
struct CMatrix3x3 {
    double m[9] = {};

    static CMatrix3x3 Identity() { return CMatrix3x3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }
    void Assign(const CMatrix3x3& other) { *this = other; }
    // (m0 x + m1 y + m2 z, m3 x + m4 y + m5 z, m6 x + m7 y + m8 z)
    CCoord3D Multiply(const CCoord3D& v) const {
        return CCoord3D{m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                        m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
};

// Extent of drawn or PDF content with the y axis pointing up: left and bottom the
// smallest, right and top the largest coordinates. Starts empty.
struct CBoundingBox {
    double left, top, right, bottom;

    CBoundingBox() { Reset(); }
    // Empty: every first point sets all four edges.
    void Reset();
    void AddPoint(double x, double y);
};

// Edge swaps: left/right when left > right; top/bottom when top > bottom
// (y down) or when bottom > top (y up). NormalizeRectdYUp is in aligned_rect.h.
void NormalizeRect(RECT* rect);
void NormalizeRectYUp(RECT* rect);
void NormalizeRectf(RECTF* rect);
void NormalizeRectfYUp(RECTF* rect);
void NormalizeRectd(RECTD* rect);

// 0 when |a - b| <= tolerance, otherwise -1 when a < b, else 1.
int CompareWithTolerance(double a, double b, double tolerance);
// Left, right, top and bottom each equal within tolerance.
bool IsRectdEqual(const RECTD& a, const RECTD& b, double tolerance);
// The closed outline: (left, top), (right, top), (right, bottom), (left, bottom), (left, top).
void RectToPolygon(const RECT& rect, int points[10]);
// right - left and bottom - top, wrapping at 32 bits as the interfaces' integers do.
int RectWidth(const RECT& rect);
int RectHeight(const RECT& rect);
void ZeroRect(RECT* rect);
void SetPointd(POINTD* point, double x, double y);

// The view mapping a host viewer gives the image editor. TransformViewPoint reads
// the offset, the matrix, the scale and the offset after; the other fields are the
// host's.
struct CViewTransform {
    POINTD offset;
    POINTD second;
    int scaleFlag = 0;
    POINTD scale;
    int offsetAfterFlag = 0;
    POINTD offsetAfter;
    int thirdFlag = 0;
    POINTD third;
    int fourthFlag = 0;
    POINTD fourth;
    CMatrix3x3 matrix;

    void Assign(const CViewTransform& other) { *this = other; }
};

// (point + offset) through the matrix (z 0), then scaled and moved when the flags
// say so; the result truncated toward zero.
POINT TransformViewPoint(const CViewTransform& transform, const POINTD& point);

}  // namespace QOR
