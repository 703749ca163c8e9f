#pragma once
// CGradationCurve: a gradation table read off the curve through control values,
// drawn as straight segments or as cubic Bezier segments. It touches no pixels.
//
// Control values: src[j] is the level at position j, -1 where there is none. The
// linear curve places value j at x = trunc(j x 255 / (srcCount - 1)), the Bezier
// curve at x = j. Each segment is sampled dstCount / (points - 1) times; the last
// one includes its end point. dst[j] is the level of the first sample at or right
// of j (truncated). Fewer than two points give zeros; when the working memory
// cannot be had dst is left as it was.

namespace QOR {

class CGradationCurve {
public:
    struct Point {
        double x = 0, y = 0;
    };

    CGradationCurve() = default;

    void BuildLinear(const int* src, int srcCount, int* dst, int dstCount);
    void BuildBezier(const int* src, int srcCount, int* dst, int dstCount);

private:
    void Build(const int* src, int srcCount, int* dst, int dstCount, bool bezier);
    // The point at t of segment i of points (n of them) as the curve's kind draws it.
    Point SegmentPoint(const Point* points, int n, int i, double t, bool bezier);
    // Prepares the four points of Bezier segment i.
    void PrepareBezier(const Point* points, int n, int i);
    Point EvaluateBezier(double t) const;

    // The Bezier segment being sampled: start, first handle, second handle, end.
    Point bezier_[4];
    int prepared_ = -1;
};

}  // namespace QOR
