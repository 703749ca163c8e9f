// Spans, coverage masks and the compositor.

#include "platform/drawing/gdi_raster.h"

#include <algorithm>
#include <cmath>

namespace QOR::Platform {

namespace {
// Regions keep their rows within +-2^18 (262144) so that making one stays cheap
// whatever coordinates it is given: a row is a box of 16 bytes, and a metafile
// record of a few bytes may announce billions of rows.
constexpr int kRegionLimitRows = 1 << 18;
constexpr double kRegionLimit = kRegionLimitRows;
}  // namespace

std::vector<pixman_box32_t> PolygonSpans(const std::vector<std::vector<PointD>>& rings, bool winding) {
    struct Edge {
        double x0, y0, x1, y1;
        int direction;
    };
    std::vector<Edge> edges;
    double minY = 1e300, maxY = -1e300;
    for (const auto& ring : rings) {
        size_t n = ring.size();
        for (size_t i = 0; i < n; ++i) {
            PointD a = ring[i], b = ring[(i + 1) % n];
            if (a.y == b.y) continue;
            edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1});
            minY = std::min({minY, a.y, b.y});
            maxY = std::max({maxY, a.y, b.y});
        }
    }
    std::vector<pixman_box32_t> boxes;
    if (edges.empty()) return boxes;
    int yStart = static_cast<int>(std::ceil(std::max(minY, -kRegionLimit) - 0.5));
    int yEnd = static_cast<int>(std::ceil(std::min(maxY, kRegionLimit) - 0.5));
    std::vector<std::pair<double, int>> crossings;
    for (int y = yStart; y < yEnd; ++y) {
        double yc = y + 0.5;
        crossings.clear();
        for (const Edge& e : edges) {
            if (yc < e.y0 || yc >= e.y1) continue;
            crossings.emplace_back(e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.direction);
        }
        std::sort(crossings.begin(), crossings.end());
        int count = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            count += winding ? crossings[i].second : 1;
            bool inside = winding ? count != 0 : (count & 1) != 0;
            if (!inside) continue;
            int xa = static_cast<int>(std::ceil(crossings[i].first - 0.5));
            int xb = static_cast<int>(std::ceil(crossings[i + 1].first - 0.5));
            if (xb > xa) boxes.push_back(pixman_box32_t{xa, y, xb, y + 1});
        }
    }
    return boxes;
}

std::vector<pixman_box32_t> EllipseSpans(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    std::vector<pixman_box32_t> boxes;
    double cx = (static_cast<double>(left) + right) / 2, cy = (static_cast<double>(top) + bottom) / 2;
    double rx = (static_cast<double>(right) - left) / 2, ry = (static_cast<double>(bottom) - top) / 2;
    if (rx <= 0 || ry <= 0) return boxes;
    for (int y = std::max(top, -kRegionLimitRows); y < std::min(bottom, kRegionLimitRows); ++y) {
        double dy = (y + 0.5 - cy) / ry;
        if (dy * dy > 1) continue;
        double half = rx * std::sqrt(1 - dy * dy);
        int xa = static_cast<int>(std::ceil(cx - half - 0.5));
        int xb = static_cast<int>(std::ceil(cx + half - 0.5));
        if (xb > xa) boxes.push_back(pixman_box32_t{xa, y, xb, y + 1});
    }
    return boxes;
}

CoverageMask::CoverageMask(HDC dc, double x0, double y0, double x1, double y1) {
    BitmapObject* b = dc->Surface();
    double left = std::max(std::floor(std::min(x0, x1)) - 1, 0.0);
    double top = std::max(std::floor(std::min(y0, y1)) - 1, 0.0);
    double right = std::min(std::ceil(std::max(x0, x1)) + 1, static_cast<double>(b->width));
    double bottom = std::min(std::ceil(std::max(y0, y1)) + 1, static_cast<double>(b->height));
    if (dc->state.hasClip) {
        pixman_box32_t* e = pixman_region32_extents(dc->state.clip.get());
        left = std::max(left, static_cast<double>(e->x1));
        top = std::max(top, static_cast<double>(e->y1));
        right = std::min(right, static_cast<double>(e->x2));
        bottom = std::min(bottom, static_cast<double>(e->y2));
    }
    if (!(right > left && bottom > top)) return;
    x0_ = static_cast<int>(left);
    y0_ = static_cast<int>(top);
    width_ = static_cast<int>(right) - x0_;
    height_ = static_cast<int>(bottom) - y0_;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        width_ = height_ = 0;
        return;
    }
    cr_ = cairo_create(surface_);
    cairo_translate(cr_, -x0_, -y0_);
    cairo_set_antialias(cr_, dc->antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr_, 0, 0, 0, 1);
}

CoverageMask::~CoverageMask() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

void CoverageMask::Finish() {
    if (surface_) cairo_surface_flush(surface_);
}

uint8_t CoverageMask::At(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    return data[static_cast<size_t>(y - y0_) * stride + (x - x0_)];
}

void CoverageMask::Set(int x, int y, uint8_t value) {
    if (Empty() || x < x0_ || y < y0_ || x >= x0_ + width_ || y >= y0_ + height_) return;
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    data[static_cast<ptrdiff_t>(y - y0_) * stride + (x - x0_)] = value;
    cairo_surface_mark_dirty(surface_);
}

uint32_t ToPixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
COLORREF FromPixel(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t d) {
    if (rop2 == R2_COPYPEN) return pen;
    unsigned n = static_cast<unsigned>(rop2 - 1);
    uint32_t r = 0;
    if (n & 8) r |= pen & d;
    if (n & 4) r |= pen & ~d;
    if (n & 2) r |= ~pen & d;
    if (n & 1) r |= ~pen & ~d;
    return r & 0xFFFFFF;
}

uint32_t ApplyRop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
    unsigned code = (rop >> 16) & 0xFF;
    if (code == 0xCC) return s;
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (((code >> i) & 1) == 0) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & 0xFFFFFF;
}

namespace {
// 8 x 8 hatch patterns aligned to the device origin.
bool HatchBit(int hatch, int x, int y) {
    int u = x & 7, v = y & 7;
    switch (hatch) {
    case HS_HORIZONTAL: return v == 4;
    case HS_VERTICAL: return u == 4;
    case HS_FDIAGONAL: return u == v;
    case HS_BDIAGONAL: return u == 7 - v;
    case HS_CROSS: return u == 4 || v == 4;
    case HS_DIAGCROSS: return u == v || u == 7 - v;
    default: return true;
    }
}
}  // namespace

bool PaintSource::ColorAt(int x, int y, uint32_t* rgb) const {
    if (hatch < 0 || HatchBit(hatch, x, y)) {
        *rgb = ToPixel(color);
        return true;
    }
    if (!opaqueBackground) return false;
    *rgb = ToPixel(background);
    return true;
}

PaintSource PenSource(HDC dc) {
    PaintSource s;
    s.color = static_cast<PenObject*>(dc->state.pen)->color;
    return s;
}

bool BrushSource(HDC dc, HBRUSH brush, PaintSource* source) {
    if (brush == nullptr || brush->kind != GdiKind::Brush) return false;
    auto* b = static_cast<BrushObject*>(brush);
    if (b->null) return false;
    source->color = b->color;
    source->hatch = b->hatch;
    source->opaqueBackground = dc->state.bkMode == OPAQUE;
    source->background = dc->state.bkColor & 0xFFFFFF;
    return true;
}

void ForEachVisiblePixel(HDC dc, int x0, int y0, int x1, int y1, const std::function<void(int, int)>& visit) {
    BitmapObject* b = dc->Surface();
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, b->width);
    y1 = std::min(y1, b->height);
    if (x1 <= x0 || y1 <= y0) return;
    auto visitBox = [&](int bx0, int by0, int bx1, int by1) {
        for (int y = std::max(by0, y0); y < std::min(by1, y1); ++y)
            for (int x = std::max(bx0, x0); x < std::min(bx1, x1); ++x) visit(x, y);
    };
    if (!dc->state.hasClip) {
        visitBox(x0, y0, x1, y1);
        return;
    }
    int n = 0;
    pixman_box32_t* boxes = pixman_region32_rectangles(dc->state.clip.get(), &n);
    for (int i = 0; i < n; ++i) visitBox(boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2);
}

void Composite(HDC dc, const CoverageMask& mask, const PaintSource& source, int rop2) {
    if (mask.Empty() || rop2 == R2_NOP) return;
    const_cast<CoverageMask&>(mask).Finish();
    BitmapObject* b = dc->Surface();
    ForEachVisiblePixel(dc, mask.Left(), mask.Top(), mask.Left() + mask.Width(), mask.Top() + mask.Height(),
                        [&](int x, int y) {
                            uint8_t a = mask.At(x, y);
                            if (a == 0) return;
                            uint32_t color;
                            if (!source.ColorAt(x, y, &color)) return;
                            uint32_t& d = b->Row(y)[x];
                            uint32_t result = ApplyRop2(rop2, color, d & 0xFFFFFF);
                            if (a == 255) {
                                d = result;
                                return;
                            }
                            if (rop2 != R2_COPYPEN) {
                                if (a >= 128) d = result;
                                return;
                            }
                            uint32_t out = 0;
                            for (int shift = 0; shift < 24; shift += 8) {
                                uint32_t c = (result >> shift) & 0xFF, o = (d >> shift) & 0xFF;
                                out |= ((c * a + o * (255 - a) + 127) / 255) << shift;
                            }
                            d = out;
                        });
}

}  // namespace QOR::Platform
