#pragma once
// SVG path data: the parser and the path recorder.
//
// ParseSvgPath reads the commands M, L, H, V, C, S, Q, T, A and Z (absolute and
// relative, with implicit repetition) and reports the path as four primitive
// calls: move to, line to, cubic curve to and close. Quadratic curves and arcs
// arrive as cubic curves. The parser reports no errors: anything that is not a
// number, a command letter or a sign separates; numbers before the first command
// or of an unknown command are dropped; an incomplete trailing m is dropped and
// other incomplete trailing commands are completed.
//
// CPathRecorder stores what the parser reports as points (x, y, 0) with one
// segment type per point, optionally through a 3 x 3 projective transform.
//
// The parser keeps its whole state, callbacks included, on the stack of the call,
// so parses may run on several threads at once.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

namespace QOR {

// Nine floats in row order.
struct CMatrix3f {
    float m[9] = {};
};

inline constexpr CMatrix3f kMatrix3fZero{};
inline constexpr CMatrix3f kMatrix3fIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

using SvgMoveToFunction = void (*)(void* context, double x, double y);
using SvgLineToFunction = void (*)(void* context, double x, double y);
using SvgCurveToFunction = void (*)(void* context, double x1, double y1, double x2, double y2, double x3,
                                    double y3);
using SvgCloseFunction = void (*)(void* context);

// Parses NUL-terminated path data (null is empty) and calls back per primitive.
void ParseSvgPath(const char* text, void* context, SvgMoveToFunction moveTo, SvgLineToFunction lineTo,
                  SvgCurveToFunction curveTo, SvgCloseFunction close);

// Segment types of the recorder.
enum qorPathSegment : uint8_t {
    qorPathMoveTo = 1,
    qorPathLineTo = 2,
    qorPathCurvePoint = 3,
    qorPathClose = 4,
};

class CPathRecorder {
public:
    CPathRecorder() = default;

    // Empties both lists (their room is kept) and records the path. A transform maps
    // each point (x, y, 1) through the matrix and divides x and y by the third
    // component; null records the points as they are.
    void Parse(const char* text, const CMatrix3x3* transform);

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // Back to the figure start: when the last point differs from it, the start
    // again as a move-to, then the start as the closing point. Nothing without a
    // figure.
    void ClosePath();

    int GetPointCount() const { return static_cast<int>(pointCount_); }
    const CCoord3D* GetPoints() const { return points_.data(); }
    int GetTypeCount() const { return static_cast<int>(typeCount_); }
    const uint8_t* GetTypes() const { return types_.data(); }
    // Room of the point list; grows by the factor 1.5.
    int GetPointCapacity() const { return static_cast<int>(points_.size()); }

private:
    CCoord3D Map(double x, double y) const;
    void Append(const CCoord3D& point, uint8_t type);

    int figureOpen_ = 0;
    CCoord3D figureStart_;
    const CMatrix3x3* transform_ = nullptr;
    std::vector<CCoord3D> points_;
    size_t pointCount_ = 0;
    std::vector<uint8_t> types_;
    size_t typeCount_ = 0;
};

}  // namespace QOR
