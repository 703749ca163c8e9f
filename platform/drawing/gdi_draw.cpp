// Shapes, pixels, blits and DIB transfers.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dib_pixels.h"
#include "platform/drawing/gdi_raster.h"
#include "platform/drawing/line_steps.h"
#include "platform/drawing/metafile_internal.h"
#include "platform/drawing/system_draw_libraries.h"
#include "platform/picture_size.h"

namespace QOR::Platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

PenObject* Pen(HDC dc) { return static_cast<PenObject*>(dc->state.pen); }

// Tells whether a surface pixel may be touched. The bounds test comes first, so callers that get
// true can index Row(y)[x] directly, as PaintPixel, SetPixel and GetPixel do.
bool Visible(HDC dc, int x, int y) {
    BitmapObject* b = dc->Surface();
    if (x < 0 || y < 0 || x >= b->width || y >= b->height) return false;
    // A DC without a clip region draws on its whole surface; the region is consulted only when one
    // is set.
    return !dc->state.hasClip || pixman_region32_contains_point(dc->state.clip.get(), x, y, nullptr);
}

void PaintPixel(HDC dc, int x, int y, uint32_t color, int rop2) {
    if (!Visible(dc, x, y)) return;
    uint32_t& d = dc->Surface()->Row(y)[x];
    // The destination is masked to its 24 colour bits before the raster operation, so nothing in
    // the top byte can take part in the result.
    d = ApplyRop2(rop2, color, d & 0xFFFFFF);
}

// The width of the pen's line in device pixels, never below one. A width of 0 or 1 means one pixel
// whatever the mapping; a width of 3 becomes 6 at scale 2, and at scale 0.25 the computed 0.75 is
// raised to 1.
double PenDeviceWidth(HDC dc) {
    PenObject* pen = Pen(dc);
    if (pen->width <= 1) return 1;
    return std::max(1.0, pen->width * ScaleX(dc->state));
}

// The selected pen's dashes in device pixels: on, off, on, off ...; empty for a
// solid line. The styles of cosmetic pens are patterns of pixels, and a pen of
// CreatePen wider than one pixel draws solid whatever its style; geometric pens
// scale their patterns with their width; user styles are the caller's lengths
// (logical units for geometric pens).
std::vector<double> PenDashes(HDC dc) {
    PenObject* pen = Pen(dc);
    if (pen->style == PS_USERSTYLE) {
        std::vector<double> dashes(pen->userStyle);
        if (pen->geometric)
            for (double& v : dashes) v *= ScaleX(dc->state);
        return dashes;
    }
    // PS_USERSTYLE and PS_ALTERNATE have to be handled before the range check that follows,
    // because their values lie outside PS_DASH to PS_DASHDOTDOT and would otherwise come out as
    // solid. The same range check keeps the table indexes below within four entries.
    if (pen->style == PS_ALTERNATE) return {1, 1};
    if (pen->style < PS_DASH || pen->style > PS_DASHDOTDOT) return {};
    if (pen->geometric) {
        static const std::vector<double> widths[] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
        std::vector<double> dashes = widths[pen->style - PS_DASH];
        // The table holds multiples of the pen width: a geometric PS_DASH pen four device pixels
        // wide gets dashes of 12 on and 4 off.
        for (double& v : dashes) v *= PenDeviceWidth(dc);
        return dashes;
    }
    if (pen->width > 1) return {};
    static const std::vector<double> pixels[] = {{18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
    return pixels[pen->style - PS_DASH];
}

// A one-pixel line from a to b (device pixels) without its last pixel; the
// pattern position (in pixels stepped) carries on across the segments of one
// call. Only the steps on the surface are taken, each with the error term the
// whole walk from a would have there, so far-off end points cost nothing and
// the pixels are those of the full walk.
void CosmeticLine(HDC dc, int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t* patternPos) {
    PenObject* pen = Pen(dc);
    // The dashes in whole pixels.
    std::vector<int> pattern;
    int period = 0;
    for (double v : PenDashes(dc)) {
        // The cap keeps a huge user dash within int before the conversion. A dash that rounds to 0
        // adds nothing to the period, and the lookup in the loop below steps over it.
        pattern.push_back(static_cast<int>(std::lround(std::min(v, 1e6))));
        period += pattern.back();
    }
    // dy is kept negative, as the error stepping at the end of the loop expects; code that needs
    // the real height of the line uses -dy.
    const int64_t dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
    const int sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    const bool xMajor = dx >= -dy;
    const int64_t dMajor = xMajor ? dx : -dy, dMinor = xMajor ? -dy : dx;
    const int64_t start = *patternPos;
    // The pattern moves on by the length of the whole line, before clipping can return early, so
    // the next segment starts in the right phase even if this one is off the surface. With a
    // period of 24, a start of 20 and a length of 10, the next start is 6.
    if (period > 0) *patternPos = (start + dMajor % period) % period;
    BitmapObject* b = dc->Surface();
    const LineAxis major{xMajor ? ax : ay, xMajor ? sx : sy, xMajor ? b->width : b->height};
    const LineAxis minor{xMajor ? ay : ax, xMajor ? sy : sx, xMajor ? b->height : b->width};
    int64_t first, last;
    // A line from a point to itself has no steps: its only pixel would be the last one, which is
    // left out.
    if (dMajor == 0 || !ClipLineSteps(major, minor, dMajor, dMinor, dMajor, &first, &last)) return;
    // The budget is charged for the steps that remain after clipping, and the line is dropped
    // whole if it is refused.
    if (!SpendPaintBudget(dc, last - first + 1)) return;
    uint32_t color = ToPixel(pen->color);
    uint32_t gap = ToPixel(dc->state.bkColor & 0xFFFFFF);
    bool opaque = dc->state.bkMode == OPAQUE;
    // The walk's state at step first: u, v pixels along x and y from a.
    const int64_t m = LineMinorAt(first, dMajor, dMinor);
    // The major axis advances one pixel per step, so its offset is the step number itself; the
    // minor offset m is what a walk from a would have reached by then.
    const int64_t u = xMajor ? first : m, v = xMajor ? m : first;
    int64_t x = ax + sx * u, y = ay + sy * v;
    // Each step in x adds dy to the error and each step in y adds dx, starting from dx + dy, which
    // gives this closed form. With dx = 4 and dy = -2 the start is 2, and after one diagonal step
    // (u = v = 1) it is 4, just as the loop computes. End points up to 2^40 make the single
    // products too large for 64 bits, hence the 128-bit arithmetic.
    int64_t err = static_cast<int64_t>(static_cast<__int128>(dx) * (v + 1) + static_cast<__int128>(dy) * (u + 1));
    // The phase starts from the value saved before patternPos was advanced, plus the steps that
    // clipping skipped.
    int pos = period > 0 ? static_cast<int>((start + first % period) % period) : 0;
    for (int64_t k = first; k <= last; ++k) {
        bool on = true;
        if (period > 0) {
            int at = pos;
            pos = pos + 1 == period ? 0 : pos + 1;
            // Finds the dash that holds this position by taking off the lengths passed. With {18,
            // 6} and position 20, 18 is taken off and the remaining 2 falls in entry 1. Even
            // entries are dashes and odd ones gaps; gaps are painted in the background colour only
            // when the background mode is OPAQUE.
            for (size_t i = 0; i < pattern.size(); ++i) {
                if (at < pattern[i]) {
                    on = (i % 2) == 0;
                    break;
                }
                at -= pattern[i];
            }
        }
        if (on)
            PaintPixel(dc, static_cast<int>(x), static_cast<int>(y), color, dc->state.rop2);
        else if (opaque)
            PaintPixel(dc, static_cast<int>(x), static_cast<int>(y), gap, dc->state.rop2);
        // Both tests use the error as it was before this step. Testing the updated value for y
        // would change which steps go diagonally, and the walk would no longer match the closed
        // form used to start it.
        int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Chooses between the pixel walk and Cairo. It looks at the pen's logical width, so a wider pen
// that the mapping shrinks to one pixel is still stroked through a mask.
bool IsCosmetic(HDC dc) { return Pen(dc)->width <= 1 && !dc->antialias; }

// Every 32-bit logical point keeps its exact device position (held at +-2^40),
// so one-pixel lines between far points step as the whole line would.
std::vector<PointD> DevicePoints(HDC dc, const POINT* points, int count) {
    std::vector<PointD> out(count);
    for (int i = 0; i < count; ++i)
        LogicalToDevice(dc->state, points[i].x, points[i].y, &out[i].x, &out[i].y, 0x1p40);
    return out;
}

// The smallest box around the points. An empty list leaves the box inverted, with its minimum at
// 1e300 and its maximum at -1e300, so callers check for points first.
void Bounds(const std::vector<PointD>& points, double* x0, double* y0, double* x1, double* y1) {
    *x0 = *y0 = 1e300;
    *x1 = *y1 = -1e300;
    for (const PointD& p : points) {
        *x0 = std::min(*x0, p.x);
        *y0 = std::min(*y0, p.y);
        *x1 = std::max(*x1, p.x);
        *y1 = std::max(*y1, p.y);
    }
}

// A stroke of more dashes than this (a pattern far finer than its path is long)
// is drawn solid: its dashes would cost a step each, seen or not.
constexpr double kMaxDashes = 1 << 20;

// The dashes the pattern lays along the current path of cr.
double DashCount(cairo_t* cr, const std::vector<double>& dashes) {
    double period = 0;
    for (double v : dashes) period += v;
    // Flattening turns curves into short line segments, so adding up straight distances is enough.
    // The returned path is a copy owned by this function and must be destroyed.
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    double length = 0, x = 0, y = 0;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t& d = flat->data[i];
        if (d.header.type == CAIRO_PATH_MOVE_TO || d.header.type == CAIRO_PATH_LINE_TO) {
            const cairo_path_data_t& to = flat->data[i + 1];
            // A move only sets the pen position; the jump between two subpaths adds no length.
            if (d.header.type == CAIRO_PATH_LINE_TO) length += std::hypot(to.point.x - x, to.point.y - y);
            x = to.point.x;
            y = to.point.y;
        }
    }
    cairo_path_destroy(flat);
    // A path 240 pixels long under {18, 6} gives 240 / 24 * 2 = 20. A pattern whose entries are
    // all zero reports more than the limit, so the caller strokes solid; this avoids a division by
    // zero here, and Cairo treats an all-zero dash array as an error.
    return period > 0 ? length / period * static_cast<double>(dashes.size()) : kMaxDashes + 1;
}

// Strokes the path Cairo holds with the selected pen (wide pens, or every pen
// when antialiased).
void StrokeWithPen(HDC dc, const std::function<void(cairo_t*)>& path, double x0, double y0, double x1, double y1) {
    double w = PenDeviceWidth(dc);
    // Half of the pen's width lies on each side of the path. Growing the box by the full width
    // leaves room for square caps at the ends of slanted lines too.
    CoverageMask mask(dc, x0 - w, y0 - w, x1 + w, y1 + w);
    if (mask.Empty()) return;
    cairo_t* cr = mask.Context();
    cairo_set_line_width(cr, w);
    PenObject* pen = Pen(dc);
    cairo_set_line_cap(cr, pen->endCap == PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                           : pen->endCap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                             : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, pen->join == PS_JOIN_MITER   ? CAIRO_LINE_JOIN_MITER
                            : pen->join == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                         : CAIRO_LINE_JOIN_ROUND);
    // The path has to be in place before the dashes are chosen, because DashCount measures the
    // current path of the context. Callers lay it in device coordinates and must undo any scaling
    // they apply, or the line width would be scaled with it.
    path(cr);
    const std::vector<double> dashes = PenDashes(dc);
    if (!dashes.empty() && DashCount(cr, dashes) <= kMaxDashes) {
        cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
        // The pixel patterns of pens without a cap of their own end flat.
        if (!pen->extended) cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }
    cairo_stroke(cr);
    // Cairo only produces coverage; the pen's colour and the DC's raster operation come in here,
    // when the mask is laid on the surface.
    Composite(dc, mask, PenSource(dc), dc->state.rop2);
}

// A polyline through device points: one-pixel lines leave out the last point.
void DrawPolyline(HDC dc, const std::vector<PointD>& points, bool closed) {
    if (points.size() < 2 || Pen(dc)->style == PS_NULL) return;
    if (IsCosmetic(dc)) {
        // One pattern position serves all segments of this call, so dashes run on around corners;
        // the next call starts the pattern anew.
        int64_t pos = 0;
        std::vector<PointD> p(points);
        // The closing segment is an ordinary one back to the first point. As each segment leaves
        // out its last pixel and the next one starts there, a corner is not painted twice by the
        // two segments meeting in it, which matters for raster operations such as XOR.
        if (closed) p.push_back(p.front());
        // Device points are held at +-2^40, where the stepping's products still fit.
        auto pixel = [](double v) {
            // The comparison of v with itself fails only for NaN, which is mapped to 0 because
            // converting it to an integer is undefined.
            return v == v ? static_cast<int64_t>(std::clamp(std::round(v), -0x1p40, 0x1p40)) : 0;
        };
        for (size_t i = 0; i + 1 < p.size(); ++i)
            CosmeticLine(dc, pixel(p[i].x), pixel(p[i].y), pixel(p[i + 1].x), pixel(p[i + 1].y), &pos);
        return;
    }
    double x0, y0, x1, y1;
    Bounds(points, &x0, &y0, &x1, &y1);
    // Pixel centres lie at half coordinates.
    StrokeWithPen(dc, [&](cairo_t* cr) {
        for (size_t i = 0; i < points.size(); ++i) {
            if (i == 0)
                cairo_move_to(cr, points[i].x + 0.5, points[i].y + 0.5);
            else
                cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
        }
        if (closed) cairo_close_path(cr);
    }, x0, y0, x1, y1);
}

// Fills the rings with the selected brush under the DC's fill mode.
void FillRings(HDC dc, const std::vector<std::vector<PointD>>& rings, int fillMode) {
    PaintSource source;
    // Without a paint source there is no fill, and this is no error: callers go on to draw the
    // outline.
    if (!BrushSource(dc, dc->state.brush, &source)) return;
    // An upright rectangle on whole pixels covers whole pixels: it is laid down
    // without a mask (what backgrounds and most fills of metafiles are).
    if (!dc->antialias && rings.size() == 1 && rings[0].size() == 4) {
        const std::vector<PointD>& r = rings[0];
        bool whole = true;
        // A coordinate passes only if it is a whole number and its size is below 2^30, so the
        // conversions to int below cannot overflow. NaN fails the comparison and takes the way
        // through the mask.
        for (const PointD& p : r)
            whole = whole && p.x == std::floor(p.x) && p.y == std::floor(p.y) && std::fabs(p.x) < 0x1p30 &&
                    std::fabs(p.y) < 0x1p30;
        // The four corners may start along a horizontal or a vertical side; each line of the test
        // covers one of these orders.
        bool upright = (r[0].y == r[1].y && r[1].x == r[2].x && r[2].y == r[3].y && r[3].x == r[0].x) ||
                       (r[0].x == r[1].x && r[1].y == r[2].y && r[2].x == r[3].x && r[3].y == r[0].y);
        if (whole && upright) {
            // Corners 0 and 2 are opposite in both orders, and taking the minimum and maximum
            // makes the direction irrelevant. The ring (40,20), (10,20), (10,5), (40,5) becomes
            // the box from 10,5 to 40,20.
            CompositeBox(dc, static_cast<int>(std::min(r[0].x, r[2].x)), static_cast<int>(std::min(r[0].y, r[2].y)),
                         static_cast<int>(std::max(r[0].x, r[2].x)), static_cast<int>(std::max(r[0].y, r[2].y)), source,
                         dc->state.rop2);
            return;
        }
    }
    std::vector<PointD> all;
    for (const auto& r : rings) all.insert(all.end(), r.begin(), r.end());
    if (all.empty()) return;
    double x0, y0, x1, y1;
    Bounds(all, &x0, &y0, &x1, &y1);
    CoverageMask mask(dc, x0, y0, x1, y1);
    if (mask.Empty()) return;
    cairo_t* cr = mask.Context();
    // All rings go into one path and one fill, so the rule decides where they overlap: a ring
    // inside another leaves a hole under ALTERNATE, while under WINDING it depends on their
    // directions.
    cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    for (const auto& r : rings) {
        // Fewer than three points enclose no area.
        if (r.size() < 3) continue;
        // Unlike the outline in DrawPolyline, the fill gets no half-pixel shift: its edges are
        // pixel borders, while a pen runs through pixel centres.
        cairo_move_to(cr, r[0].x, r[0].y);
        for (size_t i = 1; i < r.size(); ++i) cairo_line_to(cr, r[i].x, r[i].y);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    Composite(dc, mask, source, dc->state.rop2);
}

// A rectangle in device pixels. ToDeviceRect delivers it with left <= right and top <= bottom and
// with whole-number edges; the drawing code relies on both.
struct DeviceRect {
    double left, top, right, bottom;
};

DeviceRect ToDeviceRect(HDC dc, int left, int top, int right, int bottom) {
    DeviceRect r;
    LogicalToDevice(dc->state, left, top, &r.left, &r.top);
    LogicalToDevice(dc->state, right, bottom, &r.right, &r.bottom);
    // A mapping with a reversed axis, such as y growing upwards, swaps the sides, as does a caller
    // passing them in reverse, so they are put in order after the mapping.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    r.left = std::round(r.left);
    r.top = std::round(r.top);
    r.right = std::round(r.right);
    r.bottom = std::round(r.bottom);
    return r;
}

void EllipsePath(cairo_t* cr, double left, double top, double right, double bottom) {
    double w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return;
    // The ellipse is a unit circle under a temporary scale. Restoring the matrix keeps the
    // finished path but not the scale, so a later stroke has the same width all around instead of
    // being stretched with the ellipse.
    cairo_save(cr);
    cairo_translate(cr, left + w / 2, top + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    // Starts a subpath without a current point; otherwise the arc would be joined to it by a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
}

// Arc, chord and pie: the angles run from the rectangle's centre to the two
// radial points, counter-clockwise on the screen unless the arc direction is clockwise.
enum class ArcKind { Open, Pie };
bool DrawArc(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye, ArcKind kind) {
    if (dc == nullptr) return false;
    DeviceRect r = ToDeviceRect(dc, left, top, right, bottom);
    double sx, sy, ex, ey;
    LogicalToDevice(dc->state, xs, ys, &sx, &sy);
    LogicalToDevice(dc->state, xe, ye, &ex, &ey);
    double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // The radii are half a pixel short so that the centre of a one-pixel line stays inside the
    // box. For a box from 0 to 10 the centre is 5 and the radius 4.5, so the line runs through 0.5
    // and 9.5, the centres of pixels 0 and 9.
    double rx = (r.right - r.left) / 2 - 0.5, ry = (r.bottom - r.top) / 2 - 0.5;
    // A box one pixel wide or high, or smaller, has no radius left. The call succeeds without
    // drawing, and the divisions below never see a zero.
    if (rx <= 0 || ry <= 0) return true;
    // Dividing by the radii first gives the angle on the unit circle that is scaled up later. The
    // angle of the raw vector would miss the radial line on any ellipse that is not a circle.
    double a0 = std::atan2((sy - cy) / ry, (sx - cx) / rx);
    double a1 = std::atan2((ey - cy) / ry, (ex - cx) / rx);
    bool counterClockwise = dc->state.arcDirection == AD_COUNTERCLOCKWISE;
    // Used for both the fill and the stroke, so the two outlines match. The end angle is shifted
    // by a full turn where needed to make the sweep run the chosen way: counter-clockwise from 0
    // to pi/2, which points down on the screen, the end becomes -3pi/2, a sweep of three quarters.
    auto path = [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        // With the centre as current point, the arc is preceded by a line to its start, and
        // closing the path adds the line back: the two straight sides of the pie.
        if (kind == ArcKind::Pie) cairo_move_to(cr, 0, 0);
        // Screen y points down: counter-clockwise on the screen is Cairo's negative direction.
        if (counterClockwise)
            cairo_arc_negative(cr, 0, 0, 1, a0, a1 <= a0 ? a1 : a1 - 2 * kPi);
        else
            cairo_arc(cr, 0, 0, 1, a0, a1 >= a0 ? a1 : a1 + 2 * kPi);
        if (kind == ArcKind::Pie) cairo_close_path(cr);
        cairo_restore(cr);
    };
    // The fill goes first so that the outline lies on top of it. An open arc has no fill and skips
    // this block.
    if (kind == ArcKind::Pie) {
        PaintSource source;
        if (BrushSource(dc, dc->state.brush, &source)) {
            CoverageMask mask(dc, r.left, r.top, r.right, r.bottom);
            if (!mask.Empty()) {
                path(mask.Context());
                cairo_fill(mask.Context());
                Composite(dc, mask, source, dc->state.rop2);
            }
        }
    }
    if (Pen(dc)->style != PS_NULL) {
        StrokeWithPen(dc, path, r.left, r.top, r.right, r.bottom);
    }
    return true;
}

// Source pixels for blits: a bitmap and a rectangle of it.
struct BlitSource {
    // Borrowed, not owned: it may point to a DC's surface or to a local bitmap of the caller, and
    // has to live until Blit returns. It stays null for operations that need no source.
    BitmapObject* bitmap = nullptr;
    double x = 0, y = 0, width = 0, height = 0;  // device pixels; negative extents mirror
};

// Bits 16 to 23 of the code are a truth table indexed by pattern (4), source (2) and destination
// (1). Shifting by 2 sets the entries with source 1 against those with source 0; if all agree, the
// source does not matter. For SRCCOPY, 0xCC, this compares 0x33 with 0 and gives true; for
// PATCOPY, 0xF0, it compares 0x30 with 0x30 and gives false.
bool UsesSource(DWORD rop) {
    unsigned c = (rop >> 16) & 0xFF;
    return ((c >> 2) & 0x33) != (c & 0x33);
}
// The same test for the pattern, whose two halves of the table are the high and the low four bits:
// PATCOPY compares 15 with 0, SRCCOPY 12 with 12.
bool UsesPattern(DWORD rop) {
    unsigned c = (rop >> 16) & 0xFF;
    return ((c >> 4) & 0x0F) != (c & 0x0F);
}

// Blits into the device rectangle (x, y, width, height; negative extents mirror).
bool Blit(HDC dc, double x, double y, double width, double height, const BlitSource& src, DWORD rop,
          int stretchMode) {
    if (width == 0 || height == 0) return true;
    bool needSource = UsesSource(rop);
    // An empty source rectangle is refused, whereas an empty target just above counts as done. An
    // operation that ignores the source passes with no bitmap at all.
    if (needSource && (src.bitmap == nullptr || src.width == 0 || src.height == 0)) return false;
    // A negative extent runs from the origin pixel backwards, the origin pixel included.
    auto span = [](double origin, double extent, double* lo, double* hi) {
        *lo = extent < 0 ? origin + extent + 1 : origin;
        *hi = extent < 0 ? origin + 1 : origin + extent;
    };
    double dx0, dx1, dy0, dy1, sx0 = 0, sx1 = 1, sy0 = 0, sy1 = 1;
    // For example, origin 9 with extent -10 becomes the range from 0 to 10, which covers pixels 0
    // to 9.
    span(x, width, &dx0, &dx1);
    span(y, height, &dy0, &dy1);
    if (needSource) {
        span(src.x, src.width, &sx0, &sx1);
        span(src.y, src.height, &sy0, &sy1);
    }
    // Only the relation between the two signs matters: when both extents are negative the
    // mirrorings cancel out.
    bool mirrorX = (width < 0) != (src.width < 0), mirrorY = (height < 0) != (src.height < 0);
    // Source pixels per target pixel: 20 source pixels on 10 target pixels give 2. The target
    // range cannot be empty here, since zero extents returned above and a negative one keeps its
    // length.
    double scaleX = (sx1 - sx0) / (dx1 - dx0), scaleY = (sy1 - sy0) / (dy1 - dy0);
    PaintSource pattern;
    // If the operation uses a pattern but the brush gives no source, the blit still runs, with the
    // pattern value left at 0 for every pixel.
    bool havePattern = UsesPattern(rop) && BrushSource(dc, dc->state.brush, &pattern);
    BitmapObject* target = dc->Surface();
    // A copy when source and target share a surface, so overlapping blits read the old pixels.
    std::vector<uint32_t> copy;
    BitmapObject snapshot;
    const BitmapObject* source = src.bitmap;
    if (needSource && src.bitmap == target) {
        snapshot.width = target->width;
        snapshot.height = target->height;
        snapshot.bottomUp = target->bottomUp;
        snapshot.pixels = target->pixels;
        source = &snapshot;
    }
    // Averaging is used only in HALFTONE mode and only if at least one axis shrinks; otherwise
    // each target pixel takes a single source pixel.
    bool average = stretchMode == HALFTONE && (scaleX > 1 || scaleY > 1);
    auto fetch = [&](int px, int py, uint32_t* out) -> bool {
        // Maps the centre of the target pixel into the source, counting from the far end when
        // mirrored. At scale 1 over a source from 0 to 10, target pixel 3 maps to 3.5, pixel 3, or
        // mirrored to 6.5, pixel 6.
        double fx = mirrorX ? sx1 - (px - dx0 + 0.5) * scaleX : sx0 + (px - dx0 + 0.5) * scaleX;
        double fy = mirrorY ? sy1 - (py - dy0 + 0.5) * scaleY : sy0 + (py - dy0 + 0.5) * scaleY;
        auto* s = const_cast<BitmapObject*>(source);
        if (!average) {
            int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
            // Points outside the source bitmap yield no colour, and the loop below then leaves the
            // target pixel as it was.
            if (ix < 0 || iy < 0 || ix >= s->width || iy >= s->height) return false;
            *out = s->Row(iy)[ix] & 0xFFFFFF;
            return true;
        }
        // The averaged box is centred on the mapped point and as large as one target pixel. At
        // scale 4 target pixel 0 maps to 2, and the box covers source pixels 0 to 3. The lower
        // bound of x0 + 1 keeps at least one pixel along an axis that is not shrunk.
        double hx = std::fabs(scaleX) / 2, hy = std::fabs(scaleY) / 2;
        int x0 = std::max(0, static_cast<int>(std::floor(fx - hx + 0.5)));
        int x1 = std::min(s->width, std::max(x0 + 1, static_cast<int>(std::floor(fx + hx + 0.5))));
        int y0 = std::max(0, static_cast<int>(std::floor(fy - hy + 0.5)));
        int y1 = std::min(s->height, std::max(y0 + 1, static_cast<int>(std::floor(fy + hy + 0.5))));
        if (x0 >= x1 || y0 >= y1) return false;
        // The sums are 64 bits wide so that large boxes cannot overflow them. Adding n / 2 before
        // dividing rounds to the nearest value: channel values 10 and 13 sum to 23, and (23 + 1) /
        // 2 gives 12.
        uint64_t r = 0, g = 0, b = 0, n = 0;
        for (int yy = y0; yy < y1; ++yy)
            for (int xx = x0; xx < x1; ++xx) {
                uint32_t p = s->Row(yy)[xx];
                r += (p >> 16) & 0xFF;
                g += (p >> 8) & 0xFF;
                b += p & 0xFF;
                ++n;
            }
        *out = static_cast<uint32_t>(((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n));
        return true;
    };
    int ix0 = static_cast<int>(std::lround(dx0)), ix1 = static_cast<int>(std::lround(dx1));
    int iy0 = static_cast<int>(std::lround(dy0)), iy1 = static_cast<int>(std::lround(dy1));
    // The cost is the visible area, not the full target size. A blit refused by the budget is left
    // undrawn but still reports success.
    if (!SpendPaintBudget(dc, VisibleArea(dc, ix0, iy0, ix1, iy1))) return true;
    // The writes in the loop have no bounds test of their own; they rely on the spans being cut to
    // the surface and the clip already.
    ForEachVisibleSpan(dc, ix0, iy0, ix1, iy1, [&](int py, int x0, int x1) {
        uint32_t* row = target->Row(py);
        for (int px = x0; px < x1; ++px) {
            uint32_t s = 0, p = 0;
            if (needSource && !fetch(px, py, &s)) continue;
            if (havePattern && !pattern.ColorAt(px, py, &p)) continue;
            row[px] = ApplyRop3(rop, p, s, row[px] & 0xFFFFFF);
        }
    });
    return true;
}

// The source rectangle of a DC in device pixels.
BlitSource SourceOf(HDC source, int x, int y, int width, int height) {
    BlitSource s;
    // A missing source gives an empty BlitSource. Blit turns it down if the operation needs a
    // source and ignores it otherwise.
    if (source == nullptr) return s;
    s.bitmap = source->Surface();
    double x1, y1;
    LogicalToDevice(source->state, x, y, &s.x, &s.y);
    // The addition is done in double so that it cannot overflow int. The extents keep their signs,
    // which is how Blit learns about mirroring.
    LogicalToDevice(source->state, static_cast<double>(x) + width, static_cast<double>(y) + height, &x1, &y1);
    s.width = x1 - s.x;
    s.height = y1 - s.y;
    return s;
}

// A packed DIB as a top-down 32-bit bitmap; false for layouts it cannot read.
bool ReadPackedDib(const void* bits, const BITMAPINFO* info, unsigned usage, unsigned startScan, unsigned scanLines,
                   BitmapObject* out, int* firstRow, int* rowCount) {
    if (bits == nullptr || info == nullptr) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    int bpp = h.biBitCount;
    // INT32_MIN is excluded because its absolute value does not fit in 32 bits, and the height is
    // stored as an int below.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
    if (!(h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && (bpp == 32 || bpp == 16)))) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    int64_t height = std::abs(static_cast<int64_t>(h.biHeight));
    // At most 2^28 pixels, which is 1 GiB at four bytes each, checked before the allocation.
    if (h.biWidth * height > (int64_t{1} << 28)) return false;
    bool bottomUp = h.biHeight > 0;
    int64_t stride = PictureRowBytes(h.biWidth, bpp, 4);
    out->width = h.biWidth;
    out->height = static_cast<int>(height);
    out->bottomUp = false;
    // The bitmap always has the full height of the DIB. Rows that were not passed stay black, and
    // firstRow and rowCount tell the caller which ones hold data.
    out->pixels.assign(static_cast<size_t>(out->width) * out->height, 0);
    // Zero or too large a colour count means the full table: a 4-bit DIB with biClrUsed 10 has 10
    // entries, with 0 or 300 it has 16. Deeper formats have no table to look up.
    int colors = bpp <= 8 ? (h.biClrUsed != 0 && h.biClrUsed <= (1u << bpp) ? static_cast<int>(h.biClrUsed) : 1 << bpp) : 0;
    // The rows present: startScan .. startScan + scanLines - 1, counted from the DIB's first stored row.
    int64_t first = std::min<int64_t>(startScan, height);
    int64_t last = std::min<int64_t>(static_cast<int64_t>(startScan) + scanLines, height);
    auto* data = static_cast<const uint8_t*>(bits);
    // Direct colour through the masks: a bit-field DIB's follow its 40 bytes of header.
    uint32_t fields[3] = {};
    if (h.biCompression == BI_BITFIELDS) std::memcpy(fields, reinterpret_cast<const uint8_t*>(info) + 40, sizeof fields);
    const CDibRowReader direct(bpp, DibChannelMasks(bpp, h.biCompression == BI_BITFIELDS ? fields : nullptr));
    for (int64_t stored = first; stored < last; ++stored) {
        // The data begins with the first row passed, not with row 0 of the DIB, so the offset
        // counts from first.
        const uint8_t* row = data + (stored - first) * stride;
        int y = static_cast<int>(bottomUp ? height - 1 - stored : stored);
        uint32_t* o = out->pixels.data() + static_cast<size_t>(y) * out->width;
        for (int x = 0; x < out->width; ++x) {
            uint32_t p = 0;
            if (bpp >= 16) {
                p = direct.Pixel(row, x);
            } else {
                // Packed pixels run from the high bits to the low: at 4 bits per pixel, x = 0 is
                // the upper half of the byte, and at 1 bit it is bit 7.
                int index = bpp == 8 ? row[x] : bpp == 4 ? (row[x / 2] >> ((x % 2) ? 0 : 4)) & 15
                                                         : (row[x / 8] >> (7 - x % 8)) & 1;
                // An index past the table falls back to entry 0, which keeps the read of bmiColors
                // within the colours counted above.
                if (index >= colors) index = 0;
                if (usage == DIB_PAL_COLORS) {
                    // Indexes into the selected palette: shown as grey levels of the index.
                    p = (index << 16) | (index << 8) | index;
                } else {
                    const RGBQUAD& q = info->bmiColors[index];
                    p = (q.rgbRed << 16) | (q.rgbGreen << 8) | q.rgbBlue;
                }
            }
            o[x] = p;
        }
    }
    *firstRow = static_cast<int>(bottomUp ? height - last : first);
    *rowCount = static_cast<int>(last - first);
    // The range is reported in top-down rows. For a bottom-up DIB 100 rows high with stored rows
    // 20 to 29, firstRow is 100 - 30 = 70 and rowCount is 10.
    return true;
}

}  // namespace

bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
    if (dc == nullptr) return false;
    // The old position has to be read before it is replaced below. It is kept up to date while
    // recording too, so the value handed back is right in both cases.
    if (previous) *previous = dc->state.current;
    RecordSimple(dc, EMR_MOVETOEX, {x, y});
    dc->state.current = POINT{x, y};
    return true;
}

bool LineTo(HDC dc, int x, int y) {
    if (dc == nullptr) return false;
    if (IsRecording(dc)) {
        RecordSimple(dc, EMR_LINETO, {x, y});
        dc->state.current = POINT{x, y};
        return true;
    }
    POINT p[2] = {dc->state.current, POINT{x, y}};
    // Goes through Polyline, so a one-pixel line leaves out its end point and the next LineTo
    // starts by painting it. Each call is a line of its own, so a dash pattern starts again every
    // time.
    Polyline(dc, p, 2);
    dc->state.current = POINT{x, y};
    return true;
}

bool Polyline(HDC dc, const POINT* points, int count) {
    if (dc == nullptr || points == nullptr || count < 2) return false;
    // The points are recorded in logical units, before any mapping; the conversion to device
    // pixels is only for direct drawing.
    if (IsRecording(dc)) return RecordPoints(dc, EMR_POLYLINE, points, count), true;
    DrawPolyline(dc, DevicePoints(dc, points, count), false);
    return true;
}

bool PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons) {
    if (dc == nullptr || points == nullptr || counts == nullptr || polygons <= 0) return false;
    if (IsRecording(dc)) return RecordPolyPolygon(dc, points, counts, polygons), true;
    std::vector<std::vector<PointD>> rings;
    const POINT* p = points;
    for (int i = 0; i < polygons; ++i) {
        // Nothing has been painted at this point, so one ring that is too short makes the call
        // fail without a partial picture. A ring of two points is accepted: it adds no area but
        // still gets its outline.
        if (counts[i] < 2) return false;
        rings.push_back(DevicePoints(dc, p, counts[i]));
        p += counts[i];
    }
    // The rings are filled together so that the fill mode works across them, and the outlines
    // follow on top.
    FillRings(dc, rings, dc->state.fillMode);
    for (const auto& ring : rings) DrawPolyline(dc, ring, true);
    return true;
}

bool Polygon(HDC dc, const POINT* points, int count) { return PolyPolygon(dc, points, &count, 1); }

bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr) return false;
    if (IsRecording(dc)) return RecordBox(dc, EMR_RECTANGLE, {left, top, right, bottom}), true;
    DeviceRect r = ToDeviceRect(dc, left, top, right, bottom);
    bool nullPen = Pen(dc)->style == PS_NULL;
    // With no outline the filled area is one pixel smaller, as the system draws it.
    double fillRight = nullPen ? r.right - 1 : r.right, fillBottom = nullPen ? r.bottom - 1 : r.bottom;
    FillRings(dc, {{{r.left, r.top}, {fillRight, r.top}, {fillRight, fillBottom}, {r.left, fillBottom}}},
              ALTERNATE);
    // The fill is already done here; a missing pen or a box less than a pixel wide or high only
    // means there is no outline.
    if (nullPen || r.right - r.left < 1 || r.bottom - r.top < 1) return true;
    if (IsCosmetic(dc)) {
        // The right and bottom edges are exclusive: for a box from 0 to 10 the outline runs
        // through pixels 0 and 9.
        DrawPolyline(dc, {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}},
                     true);
        return true;
    }
    double w = PenDeviceWidth(dc);
    double inset = Pen(dc)->style == PS_INSIDEFRAME ? w / 2 : 0.5;
    StrokeWithPen(dc, [&](cairo_t* cr) {
        cairo_rectangle(cr, r.left + inset, r.top + inset, r.right - r.left - 2 * inset, r.bottom - r.top - 2 * inset);
    }, r.left, r.top, r.right, r.bottom);
    return true;
}

bool Ellipse(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr) return false;
    if (IsRecording(dc)) return RecordBox(dc, EMR_ELLIPSE, {left, top, right, bottom}), true;
    DeviceRect r = ToDeviceRect(dc, left, top, right, bottom);
    bool nullPen = Pen(dc)->style == PS_NULL;
    PaintSource source;
    if (BrushSource(dc, dc->state.brush, &source)) {
        // As in Rectangle, the filled shape is one pixel smaller when there is no outline.
        double fr = nullPen ? r.right - 1 : r.right, fb = nullPen ? r.bottom - 1 : r.bottom;
        CoverageMask mask(dc, r.left, r.top, fr, fb);
        if (!mask.Empty()) {
            EllipsePath(mask.Context(), r.left, r.top, fr, fb);
            cairo_fill(mask.Context());
            Composite(dc, mask, source, dc->state.rop2);
        }
    }
    if (nullPen) return true;
    double w = PenDeviceWidth(dc);
    // The same placement as in Rectangle; for a line one pixel wide both choices give 0.5. Ellipse
    // has no pixel walk, so thin pens are stroked through a mask as well.
    double inset = w > 1 && Pen(dc)->style != PS_INSIDEFRAME ? 0.5 : w / 2;
    StrokeWithPen(dc, [&](cairo_t* cr) {
        EllipsePath(cr, r.left + inset, r.top + inset, r.right - inset, r.bottom - inset);
    }, r.left, r.top, r.right, r.bottom);
    return true;
}

bool Arc(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    if (IsRecording(dc)) return RecordBox(dc, EMR_ARC, {left, top, right, bottom, xs, ys, xe, ye}), true;
    return DrawArc(dc, left, top, right, bottom, xs, ys, xe, ye, ArcKind::Open);
}

bool Pie(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    if (IsRecording(dc)) return RecordBox(dc, EMR_PIE, {left, top, right, bottom, xs, ys, xe, ye}), true;
    return DrawArc(dc, left, top, right, bottom, xs, ys, xe, ye, ArcKind::Pie);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (dc == nullptr || rect == nullptr) return 0;
    if (IsRecording(dc)) return RecordFillRect(dc, rect, brush), 1;
    PaintSource source;
    // A brush that gives no paint source counts as success with nothing drawn; only a null brush
    // reports failure.
    if (!BrushSource(dc, brush, &source)) return brush != nullptr;
    DeviceRect r = ToDeviceRect(dc, rect->left, rect->top, rect->right, rect->bottom);
    // Uses R2_COPYPEN rather than the DC's raster operation, so a fill replaces the pixels
    // whatever rop2 is set.
    CompositeBox(dc, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                 static_cast<int>(r.bottom), source, R2_COPYPEN);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (dc == nullptr || rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
    // Four strips, each one logical unit thick and lying inside the rectangle. They go through
    // FillRect, which applies the mapping or records them as separate fills. The strips overlap in
    // the corners.
    RECT edges[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                     {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                     {rect->left, rect->top, rect->left + 1, rect->bottom},
                     {rect->right - 1, rect->top, rect->right, rect->bottom}};
    for (const RECT& e : edges) FillRect(dc, &e, brush);
    return 1;
}

bool FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    // The kind has to be checked before the cast below, because a handle may refer to another type
    // of object.
    if (dc == nullptr || region == nullptr || region->kind != GdiKind::Region) return false;
    PaintSource source;
    if (!BrushSource(dc, brush, &source)) return brush != nullptr;
    int n = 0;
    // The boxes belong to the region and must not be freed. Pixman keeps them free of overlap, so
    // no pixel is painted twice.
    pixman_box32_t* boxes = pixman_region32_rectangles(&static_cast<RegionObject*>(region)->region, &n);
    for (int i = 0; i < n; ++i)
        CompositeBox(dc, boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2, source, R2_COPYPEN);
    return true;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    if (dc == nullptr) return CLR_INVALID;
    // While recording there is no pixel to test, so the colour is returned as if it had been set.
    if (IsRecording(dc)) return RecordSimple(dc, EMR_SETPIXELV, {x, y, static_cast<int32_t>(color & 0xFFFFFF)}), color & 0xFFFFFF;
    POINT p = ToDevice(dc->state, x, y);
    if (!Visible(dc, p.x, p.y)) return CLR_INVALID;
    // Stored directly, without the DC's raster operation.
    dc->Surface()->Row(p.y)[p.x] = ToPixel(color & 0xFFFFFF);
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    if (dc == nullptr) return CLR_INVALID;
    POINT p = ToDevice(dc->state, x, y);
    // Points outside the clip region read as CLR_INVALID too, not just those off the surface.
    if (!Visible(dc, p.x, p.y)) return CLR_INVALID;
    return FromPixel(dc->Surface()->Row(p.y)[p.x]);
}

bool BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int xs, int ys, DWORD rop) {
    if (dc == nullptr) return false;
    if (IsRecording(dc)) return RecordBlit(dc, x, y, width, height, source, xs, ys, width, height, rop), true;
    double dx0, dy0, dx1, dy1;
    LogicalToDevice(dc->state, x, y, &dx0, &dy0);
    LogicalToDevice(dc->state, static_cast<double>(x) + width, static_cast<double>(y) + height, &dx1, &dy1);
    BlitSource s;
    if (source != nullptr) {
        LogicalToDevice(source->state, xs, ys, &s.x, &s.y);
        s.bitmap = source->Surface();
        // Same size as the target in device pixels, unless the two mappings differ.
        double sx1, sy1;
        LogicalToDevice(source->state, static_cast<double>(xs) + width, static_cast<double>(ys) + height, &sx1, &sy1);
        s.width = sx1 - s.x;
        s.height = sy1 - s.y;
        // BitBlt never mirrors: both rectangles are taken with positive extents.
        if (s.width < 0) {
            s.x += s.width;
            s.width = -s.width;
        }
        if (s.height < 0) {
            s.y += s.height;
            s.height = -s.height;
        }
    }
    if (dx1 < dx0) std::swap(dx0, dx1);
    if (dy1 < dy0) std::swap(dy0, dy1);
    // COLORONCOLOR makes Blit take single pixels, even where differing mappings make the source
    // larger than the target.
    return Blit(dc, dx0, dy0, dx1 - dx0, dy1 - dy0, s, rop, COLORONCOLOR);
}

bool StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int xs, int ys, int sw, int sh, DWORD rop) {
    if (dc == nullptr) return false;
    if (IsRecording(dc)) return RecordBlit(dc, x, y, width, height, source, xs, ys, sw, sh, rop), true;
    double dx0, dy0, dx1, dy1;
    LogicalToDevice(dc->state, x, y, &dx0, &dy0);
    LogicalToDevice(dc->state, static_cast<double>(x) + width, static_cast<double>(y) + height, &dx1, &dy1);
    // The extents go to Blit with their signs, so unlike BitBlt a negative width or height on one
    // side mirrors the picture. The DC's stretch mode decides whether shrinking averages.
    return Blit(dc, dx0, dy0, dx1 - dx0, dy1 - dy0, SourceOf(source, xs, ys, sw, sh), rop, dc->state.stretchMode);
}

namespace {

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// (a x b + 127) / 255 without division in the loop's inner part.
uint32_t Scale(uint32_t a, uint32_t b) {
    // Divides a product of two bytes by 255 with rounding, using only shifts. A factor of 255
    // leaves the other value unchanged: 255 * 255 + 128 is 65153, adding its high part 254 gives
    // 65407, and the shift gives 255.
    uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

}  // namespace

int GdiAlphaBlend(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource,
                  int sourceWidth, int sourceHeight, BLENDFUNCTION blend) {
    if (dc == nullptr || source == nullptr || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return 0;
    if (blend.BlendOp != AC_SRC_OVER || blend.BlendFlags != 0 || (blend.AlphaFormat & ~AC_SRC_ALPHA) != 0)
        return 0;
    if (IsRecording(dc)) {
        // One byte per field, from BlendOp in the lowest to AlphaFormat in the highest.
        const uint32_t packed = blend.BlendOp | (uint32_t{blend.BlendFlags} << 8) |
                                (uint32_t{blend.SourceConstantAlpha} << 16) | (uint32_t{blend.AlphaFormat} << 24);
        return RecordAlphaBlend(dc, x, y, width, height, source, xSource, ySource, sourceWidth, sourceHeight, packed)
                   ? 1
                   : 0;
    }
    uint32_t* from;
    int fromStride, fromWidth, fromHeight;
    if (!GetDCSurface(source, &from, &fromStride, &fromWidth, &fromHeight)) return 0;
    // The source rectangle is taken in pixels of the source surface and must lie wholly inside it,
    // because the loop below reads the pixels without further tests. The sums are 64 bits wide so
    // that they cannot wrap.
    if (xSource < 0 || ySource < 0 || int64_t{xSource} + sourceWidth > fromWidth ||
        int64_t{ySource} + sourceHeight > fromHeight)
        return 0;
    if (int64_t{width} * height > (int64_t{1} << 28)) return 0;

    // The destination's pixels into a work bitmap, blended there, and copied back
    // so that the destination's mapping and clip region apply.
    HDC work = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    // A non-null previous means that both objects exist and the bitmap is selected; the work and
    // the clean-up below depend on it.
    HGDIOBJ previous = work != nullptr && bitmap != nullptr ? SelectObject(work, bitmap) : nullptr;
    int result = 0;
    uint32_t* to;
    int toStride;
    if (previous != nullptr && BitBlt(work, 0, 0, width, height, dc, x, y, SRCCOPY) &&
        GetDCSurface(work, &to, &toStride, nullptr, nullptr)) {
        const uint32_t constant = blend.SourceConstantAlpha;
        const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
        // The source column for each target column, computed once instead of per pixel. Stretching
        // 8 source columns onto 4 picks offsets 0, 2, 4 and 6.
        std::vector<int> columns(static_cast<size_t>(width));
        for (int i = 0; i < width; ++i)
            columns[static_cast<size_t>(i)] = xSource + static_cast<int>(int64_t{i} * sourceWidth / width);
        for (int j = 0; j < height; ++j) {
            int row = ySource + static_cast<int>(int64_t{j} * sourceHeight / height);
            const uint32_t* s = from + static_cast<ptrdiff_t>(row) * fromStride;
            uint32_t* d = to + static_cast<ptrdiff_t>(j) * toStride;
            for (int i = 0; i < width; ++i) {
                uint32_t sp = s[columns[static_cast<size_t>(i)]], dp = d[i];
                // Source colour scaled by the constant alpha; with per-pixel alpha the
                // colour is premultiplied already and the alpha says what remains
                // of the destination.
                uint32_t alpha = perPixel ? Scale(Channel(sp, 24), constant) : constant;
                uint32_t out = 0;
                for (int shift = 0; shift <= 16; shift += 8) {
                    // With a constant alpha of 128 and no per-pixel alpha, source 255 over
                    // destination 0 gives 128, and over destination 255 gives 128 + 127 = 255.
                    uint32_t v = Scale(Channel(sp, shift), constant) + Scale(Channel(dp, shift), 255 - alpha);
                    // A colour larger than its own alpha can push the sum above 255; the cap stops
                    // it from spilling into the next channel.
                    out |= std::min<uint32_t>(v, 255) << shift;
                }
                d[i] = out;
            }
        }
        result = BitBlt(dc, x, y, width, height, work, 0, 0, SRCCOPY) ? 1 : 0;
    }
    // The old bitmap is selected back first, because GDI does not delete a bitmap while it is
    // selected into a DC.
    if (previous != nullptr) SelectObject(work, previous);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (work != nullptr) DeleteDC(work);
    return result;
}

bool PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    // An operation that depends on a source is refused before recording, so no such record is
    // written either.
    if (dc == nullptr || UsesSource(rop)) return false;
    if (IsRecording(dc)) return RecordBlit(dc, x, y, width, height, nullptr, 0, 0, 0, 0, rop), true;
    double dx0, dy0, dx1, dy1;
    LogicalToDevice(dc->state, x, y, &dx0, &dy0);
    LogicalToDevice(dc->state, static_cast<double>(x) + width, static_cast<double>(y) + height, &dx1, &dy1);
    return Blit(dc, dx0, dy0, dx1 - dx0, dy1 - dy0, BlitSource{}, rop, COLORONCOLOR);
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int xs, int ys, unsigned startScan,
                      unsigned scanLines, const void* bits, const BITMAPINFO* info, unsigned usage) {
    // Both sizes are converted to int further down, so larger values are refused here.
    if (dc == nullptr || width > INT32_MAX || height > INT32_MAX) return 0;
    if (IsRecording(dc)) {
        RecordDib(dc, EMR_SETDIBITSTODEVICE, x, y, static_cast<int>(width), static_cast<int>(height), xs, ys,
                  static_cast<int>(width), static_cast<int>(height), startScan, scanLines, bits, info, usage, SRCCOPY);
        return static_cast<int>(scanLines);
    }
    BitmapObject dib;
    int firstRow = 0, rows = 0;
    if (!ReadPackedDib(bits, info, usage, startScan, scanLines, &dib, &firstRow, &rows)) return 0;
    // The source origin counts from the bottom-left corner of a bottom-up DIB.
    int top = info->bmiHeader.biHeight > 0 ? dib.height - ys - static_cast<int>(height) : ys;
    // Only the rows that were passed are copied.
    int from = std::max(top, firstRow), to = std::min(top + static_cast<int>(height), firstRow + rows);
    // For a bottom-up DIB 100 rows high, ys = 10 and height = 20 give top = 70, the rows 70 to 89.
    // If only rows from 80 on were passed, from is 80 and to is 90. No overlap at all returns 0.
    if (to <= from) return 0;
    // Only the origin goes through the mapping. Width and height are taken as device pixels, so
    // this call does not scale.
    POINT origin = ToDevice(dc->state, x, y);
    BlitSource s{&dib, static_cast<double>(xs), static_cast<double>(from), static_cast<double>(width),
                 static_cast<double>(to - from)};
    // The target moves down by the rows skipped at the top, so the rows that are present land
    // where they would in a full transfer.
    Blit(dc, origin.x, origin.y + (from - top), width, to - from, s, SRCCOPY, COLORONCOLOR);
    // Counts the rows read from the data, which may be more than the rows that were copied.
    return rows;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int xs, int ys, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, unsigned usage, DWORD rop) {
    if (dc == nullptr) return 0;
    if (IsRecording(dc)) {
        RecordDib(dc, EMR_STRETCHDIBITS, x, y, width, height, xs, ys, sw, sh, 0, 0, bits, info, usage, rop);
        return info != nullptr ? std::abs(info->bmiHeader.biHeight) : 0;
    }
    BitmapObject dib;
    int firstRow = 0, rows = 0;
    // The scan count stands for all rows; ReadPackedDib cuts it to the height of the DIB.
    if (!ReadPackedDib(bits, info, usage, 0, 0x7FFFFFFF, &dib, &firstRow, &rows)) return 0;
    // For a bottom-up DIB ys counts from the bottom, while the decoded bitmap is top-down: with
    // 100 rows, ys = 0 and sh = 40 the source starts at row 60.
    int top = info->bmiHeader.biHeight > 0 ? dib.height - ys - sh : ys;
    double dx0, dy0, dx1, dy1;
    LogicalToDevice(dc->state, x, y, &dx0, &dy0);
    LogicalToDevice(dc->state, static_cast<double>(x) + width, static_cast<double>(y) + height, &dx1, &dy1);
    BlitSource s{&dib, static_cast<double>(xs), static_cast<double>(top), static_cast<double>(sw),
                 static_cast<double>(sh)};
    Blit(dc, dx0, dy0, dx1 - dx0, dy1 - dy0, s, rop, dc->state.stretchMode);
    // The result is the number of rows decoded, whatever part of them was drawn.
    return dib.height;
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       unsigned usage) {
    if (header == nullptr || header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == INT32_MIN)
        return nullptr;
    int64_t height = std::abs(static_cast<int64_t>(header->biHeight));
    if (header->biWidth * height > (int64_t{1} << 28)) return nullptr;
    BitmapObject dib;
    int firstRow = 0, rows = 0;
    if ((init & CBM_INIT) != 0 && !ReadPackedDib(bits, info, usage, 0, 0x7FFFFFFF, &dib, &firstRow, &rows))
        return nullptr;
    // The bitmap takes its size from header and its pixels from info, so the two must agree or the
    // row copies below would not fit.
    if ((init & CBM_INIT) != 0 && (dib.width != header->biWidth || dib.height != height)) return nullptr;
    // Allocated only after all checks have passed, so no failure path has to release it. The
    // caller owns the returned handle.
    auto* b = new BitmapObject;
    b->width = header->biWidth;
    b->height = static_cast<int>(height);
    b->bottomUp = true;
    // Without CBM_INIT the bitmap stays all zero, which is black.
    b->pixels.assign(static_cast<size_t>(b->width) * b->height, 0);
    if ((init & CBM_INIT) != 0)
        for (int y = 0; y < b->height; ++y)
            std::memcpy(b->Row(y), dib.pixels.data() + static_cast<size_t>(y) * dib.width,
                        static_cast<size_t>(b->width) * 4);
    return b;
}

int GetDIBits(HDC, HBITMAP bitmap, unsigned startScan, unsigned scanLines, void* bits, BITMAPINFO* info, unsigned) {
    if (bitmap == nullptr || bitmap->kind != GdiKind::Bitmap || info == nullptr) return 0;
    auto* b = static_cast<BitmapObject*>(bitmap);
    BITMAPINFOHEADER& h = info->bmiHeader;
    // Without a buffer this is a query: the header is filled with the size and a 32-bit format,
    // and no pixels are copied. A negative height marks a top-down bitmap.
    if (bits == nullptr) {
        h = BITMAPINFOHEADER{40, b->width, b->bottomUp ? b->height : -b->height, 1, 32, BI_RGB,
                             static_cast<uint32_t>(b->width * 4 * b->height), 0, 0, 0, 0};
        return 1;
    }
    // There is no conversion or scaling here: only 32-bit rows of exactly the bitmap's own width
    // and height can be asked for. The sign of the height is free and picks the row order.
    if (h.biBitCount != 32 || h.biWidth != b->width || std::abs(static_cast<int64_t>(h.biHeight)) != b->height)
        return 0;
    bool bottomUp = h.biHeight > 0;
    unsigned copied = 0;
    auto* out = static_cast<uint32_t*>(bits);
    for (unsigned stored = startScan; stored < startScan + scanLines && stored < static_cast<unsigned>(b->height);
         ++stored, ++copied) {
        // Stored rows of a bottom-up request count from the bottom: with 10 rows, stored row 2 is
        // row 7 from the top.
        int y = bottomUp ? b->height - 1 - static_cast<int>(stored) : static_cast<int>(stored);
        // The output is indexed by copied, not by stored, so the first row asked for lands at the
        // start of the buffer even if startScan is above 0.
        std::memcpy(out + static_cast<size_t>(copied) * b->width, b->Row(y), static_cast<size_t>(b->width) * 4);
    }
    return static_cast<int>(copied);
}

}  // namespace QOR::Platform
