/*
 * Turns SVG path text into absolute move, line, cubic curve and close calls, and records such
 * calls as mapped points with types. ParseSvgPath gathers digits in a CNumberScan and hands each
 * finished number to AddNumber, which fills the parameter list in CSvgPathState. TryPending runs
 * the command once its numbers are complete, or when a new letter or the end of the text forces
 * it. RunCommand then makes the calls and moves the current point, on which later relative numbers
 * and reflected control points depend. CPathRecorder passes itself as the context to receive those
 * calls.
 */
#include "foundation/svg_path.h"

#include <algorithm>
#include <cmath>

namespace QOR {

namespace {

constexpr double kThird = 0.3333333333333333;  // multiplied, not divided
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;
// The margin above pi / 2 keeps a quarter turn in one segment when rounding makes it slightly
// larger; a half turn takes two.
constexpr double kArcSegmentAngle = 1.5717963267948964;  // pi / 2 + 0.001
constexpr double kEightThirds = 2.6666666666666665;
constexpr int kMaxParameters = 7;
// Exponents beyond this give infinity or zero anyway; the bound keeps the integer
// from overflowing on long digit runs.
constexpr int kMaxExponent = 100000;

struct CSvgPathState {
    double currentX = 0, currentY = 0;
    // The control point that s and t reflect about the current point. After m and l the two are
    // equal, so the reflection falls there too.
    double controlX = 0, controlY = 0;
    double startX = 0, startY = 0;
    char command = 0;  // lower-case letter, 0 before the first
    int count = 0;     // numbers collected for the pending command
    bool relative = false;
    double parameters[kMaxParameters] = {};

    void* context;
    SvgMoveToFunction moveTo;
    SvgLineToFunction lineTo;
    SvgCurveToFunction curveTo;
    SvgCloseFunction close;
};

int ParameterCount(char command) {
    switch (command) {
    case 'm': case 'l': case 't': return 2;
    case 'h': case 'v': return 1;
    case 'c': return 6;
    case 's': case 'q': return 4;
    case 'a': return 7;
    default: return -1;
    }
}

// What a relative number at index adds to make it absolute.
double RelativeBase(const CSvgPathState& s, int index) {
    switch (s.command) {
    case 'm': case 'l': case 'c': case 's': case 'q': case 't':
        // Even indexes are x and odd ones y. The current point stays put until the command runs,
        // so the pairs of one curve are all measured from its start.
        if (index < 6) return index % 2 == 0 ? s.currentX : s.currentY;
        return 0;
    case 'h': return index == 0 ? s.currentX : 0;
    case 'v': return index == 0 ? s.currentY : 0;
    case 'a': return index == 5 ? s.currentX : index == 6 ? s.currentY : 0;
    default: return 0;
    }
}

double PowerOfTen(int exponent) {
    double result = 1;
    double base = 10;
    // Squares the base for each bit of the exponent: for 5, binary 101, the factors 10 and 10^4
    // are multiplied in and 10^2 is passed over.
    for (int k = exponent < 0 ? -exponent : exponent; k != 0; k >>= 1) {
        if (k & 1) result *= base;
        base *= base;
    }
    return exponent < 0 ? 1 / result : result;
}

// Draws the unit circle around (uc, wc) from angle a to b as one cubic, then scales by the radii
// and rotates by phi. The angles must differ, since t divides by sin(h).
void ArcSegment(const CSvgPathState& s, double a, double b, double uc, double wc, double rx, double ry,
                double sinPhi, double cosPhi) {
    double h = (b - a) / 2;
    double sinQuarter = std::sin(h / 2);
    // Equal to 4/3 * tan((b - a) / 4), the tangent length of a cubic arc: about 0.5523 for a
    // quarter turn, and negative when b is below a, which turns the tangents round.
    double t = kEightThirds * sinQuarter * sinQuarter / std::sin(h);
    double u[3] = {uc + std::cos(a) - t * std::sin(a), uc + std::cos(b) + t * std::sin(b), uc + std::cos(b)};
    double w[3] = {wc + std::sin(a) + t * std::cos(a), wc + std::sin(b) - t * std::cos(b), wc + std::sin(b)};
    double x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = rx * cosPhi * u[i] - ry * sinPhi * w[i];
        y[i] = rx * sinPhi * u[i] + ry * cosPhi * w[i];
    }
    s.curveTo(s.context, x[0], y[0], x[1], y[1], x[2], y[2]);
}

// The arc from the current point to (x, y) as cubic curves. A zero radius draws a
// line and an arc back to its own start draws nothing, as SVG renderers do.
void ArcToBeziers(CSvgPathState& s, double rx, double ry, double rotation, double largeArc, double sweep, double x,
                  double y) {
    double x0 = s.currentX, y0 = s.currentY;
    s.currentX = x;
    s.currentY = y;
    if (x0 == x && y0 == y) return;
    if (rx == 0 || ry == 0) {
        s.lineTo(s.context, x, y);
        return;
    }
    double phi = rotation * kRadiansPerDegree;
    double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    double dx = x0 - x, dy = y0 - y;
    double x1 = cosPhi * dx / 2 + sinPhi * dy / 2;
    double y1 = cosPhi * dy / 2 - sinPhi * dx / 2;
    // Above 1 the radii are too small to reach both ends and grow until they just do: from (0, 0)
    // to (10, 0) with radii 2, lambda is 6.25 and the radii become 5.
    double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    auto toUnitU = [&](double px, double py) { return (cosPhi * px + sinPhi * py) / rx; };
    auto toUnitW = [&](double px, double py) { return (-sinPhi * px + cosPhi * py) / ry; };
    double u0 = toUnitU(x0, y0), w0 = toUnitW(x0, y0);
    double u1 = toUnitU(x, y), w1 = toUnitW(x, y);
    double d = (u1 - u0) * (u1 - u0) + (w1 - w0) * (w1 - w0);
    // The distance from the chord's middle to the centre, in chord lengths. The bound at 0 catches
    // rounding when the chord is a full diameter.
    double k = std::sqrt(std::max(1 / d - 0.25, 0.0));
    // The flags count as integers, truncated.
    bool sweepSet = std::trunc(sweep) != 0;
    // Two circles pass through both points, and the flags pick one. From (1, 0) to (0, 1) with
    // radius 1, no rotation, large 0 and sweep 1, k stays 0.5 and the centre is (0, 0); with sweep
    // 0 it is (1, 1).
    if (std::trunc(largeArc) == std::trunc(sweep)) k = -k;
    double uc = (u0 + u1) / 2 - (w1 - w0) * k;
    double wc = (w0 + w1) / 2 + (u1 - u0) * k;
    double theta0 = std::atan2(w0 - wc, u0 - uc);
    double theta1 = std::atan2(w1 - wc, u1 - uc);
    double delta = theta1 - theta0;
    // The sign of delta must agree with the sweep flag; if it does not, a full turn is added or
    // taken off to go round the other way.
    if (delta < 0 && sweepSet) {
        delta += kTwoPi;
    } else if (delta > 0 && !sweepSet) {
        delta -= kTwoPi;
    }
    // Overflowing input can end up as NaN or infinity here, and converting that to int is
    // undefined.
    if (!std::isfinite(delta)) return;
    int n = static_cast<int>(std::ceil(std::fabs(delta / kArcSegmentAngle)));
    for (int i = 0; i < n; ++i)
        ArcSegment(s, theta0 + delta * i / n, theta0 + delta * (i + 1) / n, uc, wc, rx, ry, sinPhi, cosPhi);
}

void RunCommand(CSvgPathState& s) {
    const double* p = s.parameters;
    double cx = s.currentX, cy = s.currentY;
    switch (s.command) {
    case 'm':
        s.moveTo(s.context, p[0], p[1]);
        s.startX = s.currentX = s.controlX = p[0];
        s.startY = s.currentY = s.controlY = p[1];
        // Further pairs after a move are lines: "M0 0 5 5" moves to (0, 0) and draws to (5, 5).
        s.command = 'l';
        break;
    case 'l':
        s.lineTo(s.context, p[0], p[1]);
        s.currentX = s.controlX = p[0];
        s.currentY = s.controlY = p[1];
        break;
    case 'h':
        s.lineTo(s.context, p[0], cy);
        s.currentX = s.controlX = p[0];
        break;
    case 'v':
        s.lineTo(s.context, cx, p[0]);
        s.currentY = s.controlY = p[0];
        break;
    case 'c':
        s.curveTo(s.context, p[0], p[1], p[2], p[3], p[4], p[5]);
        s.controlX = p[2];
        s.controlY = p[3];
        s.currentX = p[4];
        s.currentY = p[5];
        break;
    case 's':
        // The first control point mirrors the previous one: with the current point (10, 0) and
        // control (8, 3) it is (12, -3).
        s.curveTo(s.context, 2 * cx - s.controlX, 2 * cy - s.controlY, p[0], p[1], p[2], p[3]);
        s.controlX = p[0];
        s.controlY = p[1];
        s.currentX = p[2];
        s.currentY = p[3];
        break;
    case 'q':
        // The quadratic becomes a cubic whose controls lie two thirds of the way from each end to
        // the quadratic's control. From (0, 0) over (3, 3) to (6, 0) they are (2, 2) and (4, 2).
        s.curveTo(s.context, (2 * p[0] + cx) * kThird, (2 * p[1] + cy) * kThird, (p[2] + 2 * p[0]) * kThird,
                  (p[3] + 2 * p[1]) * kThird, p[2], p[3]);
        s.controlX = p[0];
        s.controlY = p[1];
        s.currentX = p[2];
        s.currentY = p[3];
        break;
    case 't': {
        double rx = 2 * cx - s.controlX, ry = 2 * cy - s.controlY;
        s.curveTo(s.context, (cx + 2 * rx) * kThird, (cy + 2 * ry) * kThird, (p[0] + 2 * rx) * kThird,
                  (p[1] + 2 * ry) * kThird, p[0], p[1]);
        // The reflected quadratic control is kept, not the cubic ones, so that a chain of t
        // commands goes on reflecting it.
        s.controlX = rx;
        s.controlY = ry;
        s.currentX = p[0];
        s.currentY = p[1];
        break;
    }
    case 'a':
        ArcToBeziers(s, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
        break;
    }
}

// Runs the pending command when its numbers are complete or when forced (m, l, c,
// s and q then fill what is missing; t and a use what they have).
void TryPending(CSvgPathState& s, bool forced) {
    int needed = ParameterCount(s.command);
    switch (s.command) {
    case 'm': case 'l': case 'c': case 's': case 'q':
        if (s.count != needed && !forced) return;
        // A relative command repeats the last known x and y: "l5" at (10, 20) draws to (15, 20),
        // while "L5" draws to (5, 0).
        for (int i = s.count; i < needed; ++i) {
            if (!s.relative) {
                s.parameters[i] = 0;
            } else {
                s.parameters[i] = i == 0 ? s.currentX : i == 1 ? s.currentY : s.parameters[i - 2];
            }
        }
        break;
    case 'h': case 'v':
        if (s.count != 1) return;
        break;
    case 't': case 'a':
        if (s.count != needed && !forced) return;
        break;
    default:
        s.count = 0;
        return;
    }
    RunCommand(s);
    // The command stays set, so more numbers repeat it without a new letter.
    s.count = 0;
}

void AddNumber(CSvgPathState& s, double value) {
    if (s.relative) value += RelativeBase(s, s.count);
    // The list has room for 7; numbers that pile up after a close are dropped.
    if (s.count < kMaxParameters) s.parameters[s.count++] = value;
    TryPending(s, false);
}

void ClosePath(CSvgPathState& s) {
    if (s.count > 0) TryPending(s, true);
    s.close(s.context);
    s.command = 'm';
    s.currentX = s.controlX = s.startX;
    s.currentY = s.controlY = s.startY;
    // The next command first moves to the subpath start.
    s.parameters[0] = s.startX;
    s.parameters[1] = s.startY;
    // Counted as complete but not run: the next letter forces the move, while the end of the text
    // leaves it out.
    s.count = 2;
}

struct CNumberScan {
    bool inNumber = false, inFraction = false, inExponent = false, exponentSignExpected = false;
    // step is the weight of the latest fraction digit: in "0.25" it goes from 1 to 0.1 and 0.01
    // while the mantissa becomes 0.2 and 0.25.
    double mantissa = 0, step = 0;
    double sign = 1;
    int exponentSign = 1, exponent = 0;

    void Start(double firstDigit, double numberSign) {
        *this = CNumberScan();
        inNumber = true;
        mantissa = firstDigit;
        sign = numberSign;
    }
    double Value() const { return sign * PowerOfTen(exponentSign * exponent) * mantissa; }
};

}  // namespace

void ParseSvgPath(const char* text, void* context, SvgMoveToFunction moveTo, SvgLineToFunction lineTo,
                  SvgCurveToFunction curveTo, SvgCloseFunction close) {
    CSvgPathState s;
    s.context = context;
    s.moveTo = moveTo;
    s.lineTo = lineTo;
    s.curveTo = curveTo;
    s.close = close;
    CNumberScan number;
    const char* p = text != nullptr ? text : "";
    // The closing NUL runs through the body too, so that a number at the very end is handed over
    // before the break.
    for (;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            int digit = c - '0';
            if (!number.inNumber) {
                number.Start(digit, 1);
            } else if (number.inExponent) {
                if (number.exponent < kMaxExponent) number.exponent = number.exponent * 10 + digit;
                number.exponentSignExpected = false;
            } else if (number.inFraction) {
                number.step *= 0.1;
                number.mantissa += number.step * digit;
            } else {
                number.mantissa = number.mantissa * 10 + digit;
            }
            continue;
        }
        if (c == '.' && !number.inFraction && !number.inExponent) {
            if (!number.inNumber) number.Start(0, 1);
            number.inFraction = true;
            number.step = 1;
            continue;
        }
        if ((c == 'E' || c == 'e') && number.inNumber) {
            number.inExponent = true;
            number.exponent = 0;
            number.exponentSign = 1;
            number.exponentSignExpected = true;
            continue;
        }
        // A sign belongs to the exponent only before its first digit: "1e-5-3" is 1e-5 and then
        // -3.
        if ((c == '+' || c == '-') && number.exponentSignExpected) {
            number.exponentSign = c == '-' ? -1 : 1;
            continue;
        }
        // A character that does not continue the number ends it and is then looked at itself:
        // "10-5" gives 10 and starts -5.
        if (number.inNumber) {
            double value = number.Value();
            number = CNumberScan();
            // "1.5.5" is two numbers: the second dot starts the next one.
            if (c == '.') {
                number.Start(0, 1);
                number.inFraction = true;
                number.step = 1;
            }
            AddNumber(s, value);
        }
        if (c == '\0') break;
        if (c == '+' || c == '-') {
            number.Start(0, c == '-' ? -1 : 1);
        } else if (c == 'Z' || c == 'z') {
            ClosePath(s);
        } else if ((c >= 'A' && c <= 'Y' && c != 'E') || (c >= 'a' && c <= 'y' && c != 'e')) {
            // The waiting command must run before its letter and relative flag are overwritten.
            if (s.count > 0) TryPending(s, true);
            bool lower = c >= 'a';
            s.command = lower ? c : static_cast<char>(c - 'A' + 'a');
            s.relative = lower;
        }
    }
    // A waiting m is left alone, since it may be the move that ClosePath set up; an m with one
    // number is dropped too.
    if (s.count > 0 && s.command != 'm') TryPending(s, true);
}

// ---- CPathRecorder -----------------------------------------------------------------------

namespace {

// Appends item at count, growing the room to max(needed, needed * 1.5).
template <typename T>
void AppendGrowing(std::vector<T>& items, size_t& count, const T& item) {
    // The vector's size is the room and count the part in use. item must not lie inside items,
    // since resize may move the storage.
    size_t needed = count + 1;
    if (needed > items.size()) items.resize(std::max(needed, static_cast<size_t>(static_cast<double>(needed) * 1.5)));
    items[count++] = item;
}

void RecorderMoveTo(void* recorder, double x, double y) { static_cast<CPathRecorder*>(recorder)->MoveTo(x, y); }
void RecorderLineTo(void* recorder, double x, double y) { static_cast<CPathRecorder*>(recorder)->LineTo(x, y); }
void RecorderCurveTo(void* recorder, double x1, double y1, double x2, double y2, double x3, double y3) {
    static_cast<CPathRecorder*>(recorder)->CurveTo(x1, y1, x2, y2, x3, y3);
}
void RecorderClose(void* recorder) { static_cast<CPathRecorder*>(recorder)->ClosePath(); }

}  // namespace

void CPathRecorder::Parse(const char* text, const CMatrix3x3* transform) {
    // Only the counts are reset, so the room from an earlier parse is used again.
    pointCount_ = 0;
    typeCount_ = 0;
    figureOpen_ = 0;
    figureStart_ = CCoord3D();
    transform_ = transform;
    ParseSvgPath(text, this, RecorderMoveTo, RecorderLineTo, RecorderCurveTo, RecorderClose);
    transform_ = nullptr;
}

CCoord3D CPathRecorder::Map(double x, double y) const {
    if (transform_ == nullptr) return CCoord3D{x, y, 0};
    // The point goes in with z 1, and dividing by the resulting z brings it back to the plane.
    CCoord3D v = transform_->Multiply(CCoord3D{x, y, 1});
    return CCoord3D{v.x / v.z, v.y / v.z, 0};
}

void CPathRecorder::Append(const CCoord3D& point, uint8_t type) {
    // Both lists grow together, so a point and its type share one index.
    AppendGrowing(points_, pointCount_, point);
    AppendGrowing(types_, typeCount_, type);
}

void CPathRecorder::MoveTo(double x, double y) {
    CCoord3D point = Map(x, y);
    figureOpen_ = 1;
    // Kept after mapping, because ClosePath compares it with mapped points.
    figureStart_ = point;
    Append(point, qorPathMoveTo);
}

void CPathRecorder::LineTo(double x, double y) { Append(Map(x, y), qorPathLineTo); }

void CPathRecorder::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    Append(Map(x1, y1), qorPathCurvePoint);
    Append(Map(x2, y2), qorPathCurvePoint);
    Append(Map(x3, y3), qorPathCurvePoint);
}

void CPathRecorder::ClosePath() {
    // Without a move there is no start to return to; after one there is at least one point, so the
    // index below is valid.
    if (!figureOpen_) return;
    const CCoord3D& last = points_[pointCount_ - 1];
    if (last.x != figureStart_.x || last.y != figureStart_.y) Append(figureStart_, qorPathMoveTo);
    Append(figureStart_, qorPathClose);
}

}  // namespace QOR
