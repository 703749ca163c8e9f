#pragma once
// The pixels of a one-pixel line between integer end points, cut to a picture
// before they are stepped.
//
// A line steps once per pixel along its major axis (the one with the larger
// distance); at step k (0 at the first end point) its minor offset is
//
//     m(k) = floor((2 k dMinor + dMajor) / (2 dMajor)),
//
// which is what the error-term stepping lays down (a tie goes to the next minor
// pixel). Both stepping forms of the system (the error term of the kernels and
// the one of the device contexts) follow it. ClipLineSteps finds the first and
// last step whose pixel lies on the picture, in the manner of Liang-Barsky but
// on the step count and in exact integers (128-bit products), so a line whose end
// points lie billions of pixels away costs no more than its visible part, and a
// stepper that starts at the first visible step with the error term of that step
// lays down the same pixels as one that walked the whole way.

#include <algorithm>
#include <cstdint>

namespace QOR::Platform {

struct LineAxis {
    int64_t start = 0;  // coordinate of the first end point
    int sign = 1;       // +1 or -1 per step
    int64_t limit = 0;  // pixels along this axis are 0 .. limit - 1
};

namespace Detail {
// ceil(a / b) for b > 0.
inline __int128 CeilDiv(__int128 a, __int128 b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
// The steps k with start + sign * offset(k) inside [0, limit): offset in [lo, hi].
inline void OffsetRange(const LineAxis& axis, __int128* lo, __int128* hi) {
    if (axis.sign > 0) {
        *lo = -static_cast<__int128>(axis.start);
        *hi = static_cast<__int128>(axis.limit) - 1 - axis.start;
    } else {
        *lo = static_cast<__int128>(axis.start) - (axis.limit - 1);
        *hi = axis.start;
    }
}
}  // namespace Detail

// The minor offset of step k of a line of major and minor distances (both >= 0,
// dMinor <= dMajor, dMajor > 0).
inline int64_t LineMinorAt(int64_t k, int64_t dMajor, int64_t dMinor) {
    return static_cast<int64_t>((2 * static_cast<__int128>(k) * dMinor + dMajor) / (2 * static_cast<__int128>(dMajor)));
}

// The steps 0 .. count - 1 of a line (distances dMajor >= dMinor >= 0, dMajor > 0)
// whose pixels lie inside both axes' limits: *first .. *last. False when none do.
inline bool ClipLineSteps(const LineAxis& major, const LineAxis& minor, int64_t dMajor, int64_t dMinor,
                          int64_t count, int64_t* first, int64_t* last) {
    if (count <= 0 || dMajor <= 0 || major.limit <= 0 || minor.limit <= 0) return false;
    __int128 lo, hi;
    Detail::OffsetRange(major, &lo, &hi);  // the major offset is k itself
    __int128 from = std::max<__int128>(0, lo), to = std::min<__int128>(count - 1, hi);
    Detail::OffsetRange(minor, &lo, &hi);
    if (dMinor == 0) {
        if (lo > 0 || hi < 0) return false;
    } else {
        // m(k) >= lo  <=>  k >= dMajor (2 lo - 1) / (2 dMinor);  m(k) <= hi  <=>  2 k dMinor < dMajor (2 hi + 1).
        if (hi < 0) return false;
        if (lo > 0) from = std::max(from, Detail::CeilDiv(dMajor * (2 * lo - 1), 2 * static_cast<__int128>(dMinor)));
        to = std::min(to, Detail::CeilDiv(dMajor * (2 * hi + 1), 2 * static_cast<__int128>(dMinor)) - 1);
    }
    if (from > to) return false;
    *first = static_cast<int64_t>(from);
    *last = static_cast<int64_t>(to);
    return true;
}

}  // namespace QOR::Platform
