/*
 * Turns a sparse list of control levels into a full table in three steps: Build collects the
 * points, samples the segments between them into one array, then reads that array with a cursor
 * that only moves forward. Both public builders share this path and differ in point spacing and in
 * how SegmentPoint draws a segment. The control points of the current Bezier segment are kept in
 * members between samples, so one object must not run two builds at once.
 */
#include "raster/gradation_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace QOR {

namespace {

using Point = CGradationCurve::Point;

Point Lerp(const Point& a, const Point& b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
Point Add(const Point& a, const Point& b) { return {a.x + b.x, a.y + b.y}; }
Point Subtract(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y}; }
double Length(const Point& a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// A handle no longer than a quarter of the chord; a longer one is shortened along
// its direction.
Point LimitHandle(double chord, const Point& anchor, const Point& handle) {
    const Point arm = Subtract(handle, anchor);
    const double length = Length(arm);
    // A zero-length arm also leaves here, so the division below cannot be by 0. With chord 100 and
    // arm 40, f = 25 / 40 = 0.625.
    if (!(chord / 4 < length)) return handle;
    const double f = (chord / 4) / length;
    return Add(anchor, Point{arm.x * f, arm.y * f});
}

}  // namespace

void CGradationCurve::BuildLinear(const int* src, int srcCount, int* dst, int dstCount) {
    Build(src, srcCount, dst, dstCount, false);
}

void CGradationCurve::BuildBezier(const int* src, int srcCount, int* dst, int dstCount) {
    Build(src, srcCount, dst, dstCount, true);
}

void CGradationCurve::PrepareBezier(const Point* p, int n, int i) {
    // The end segments lack a neighbour, so one is mirrored across the end point; the handle there
    // then points straight along the chord.
    const Point previous = i == 0 ? Subtract(p[0], Subtract(p[1], p[0])) : p[i - 1];
    const Point next = i == n - 2 ? Add(p[n - 1], Subtract(p[n - 1], p[n - 2])) : p[i + 2];
    const double chord = Length(Subtract(p[i + 1], p[i]));
    bezier_[0] = p[i];
    bezier_[1] = LimitHandle(chord, p[i], Add(p[i], Subtract(p[i], previous)));
    bezier_[2] = LimitHandle(chord, p[i + 1], Subtract(p[i + 1], Subtract(next, p[i + 1])));
    bezier_[3] = p[i + 1];
    prepared_ = i;
}

Point CGradationCurve::EvaluateBezier(double t) const {
    const Point a = Lerp(bezier_[0], bezier_[1], t), b = Lerp(bezier_[1], bezier_[2], t),
                c = Lerp(bezier_[2], bezier_[3], t);
    return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
}

Point CGradationCurve::SegmentPoint(const Point* points, int n, int i, double t, bool bezier) {
    if (!bezier) return Lerp(points[i], points[i + 1], t);
    if (prepared_ != i) PrepareBezier(points, n, i);
    return EvaluateBezier(t);
}

void CGradationCurve::Build(const int* src, int srcCount, int* dst, int dstCount, bool bezier) {
    if (dst == nullptr || dstCount <= 0) return;
    if (src == nullptr || srcCount < 0) srcCount = 0;
    std::vector<Point> points, samples;
    try {
        // Reserved up front so that push_back below cannot allocate outside the try block.
        points.reserve(static_cast<size_t>(srcCount));
        samples.assign(static_cast<size_t>(dstCount), Point{});
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int j = 0; j < srcCount; ++j) {
        if (src[j] == -1) continue;
        // Five linear values put j = 1 at trunc(63.75) = 63. The srcCount test avoids dividing by
        // 0.
        const double x = bezier || srcCount < 2 ? j : std::trunc(j * 255.0 / (srcCount - 1));
        points.push_back(Point{x, static_cast<double>(src[j])});
    }
    const int n = static_cast<int>(points.size());
    // Segment indexes restart with each build; a stale index would reuse handles from the previous
    // points.
    prepared_ = -1;
    if (n >= 2) {
        // 256 entries and 4 points give 85 samples per segment; sample 255 is left over and copies
        // sample 254 below.
        const int per = dstCount / (n - 1);
        for (int i = 0; i <= n - 2; ++i) {
            // The last segment reaches t = 1, so the curve's end point is sampled too.
            const double steps = i == n - 2 && per > 1 ? per - 1 : per;
            for (int k = 0; k < per; ++k)
                samples[static_cast<size_t>(i) * per + k] = SegmentPoint(points.data(), n, i, k / steps, bezier);
        }
        int64_t last = static_cast<int64_t>(per) * (n - 1) - 1;
        // With more segments than entries per is 0 and last would be -1, an invalid index.
        if (last < 0) last = 0;
        for (int64_t s = last + 1; s < dstCount; ++s) samples[static_cast<size_t>(s)] = samples[static_cast<size_t>(last)];
    }
    int cursor = 0;
    double value = 0.0;
    for (int j = 0; j < dstCount; ++j) {
        while (cursor < dstCount && !(j <= samples[static_cast<size_t>(cursor)].x)) ++cursor;
        // Past the last sample the previous level is carried on.
        if (cursor < dstCount) value = samples[static_cast<size_t>(cursor)].y;
        // Clamped first, because converting a double outside int's range is undefined.
        dst[j] = static_cast<int>(std::max(std::min(value, 2147483647.0), -2147483648.0));
    }
}

}  // namespace QOR
