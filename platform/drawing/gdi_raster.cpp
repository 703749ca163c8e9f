// Spans, coverage masks and the compositor.

#include "platform/drawing/gdi_raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace QOR::Platform {

namespace {
// Regions keep their rows within +-2^18 (262144) so that making one stays cheap
// whatever coordinates it is given: a metafile record of a few bytes may
// announce billions of rows.
constexpr int kRegionLimitRows = 1 << 18;
constexpr double kRegionLimit = kRegionLimitRows;
// A shape's region keeps at most this many boxes (8 MB; a region of 4000 rows
// of a hundred spans each takes 400 000): a few hundred bytes of points can
// describe millions of rows that all differ. Past it, and past
// this many edge crossings and reorderings of the edges, the region is refused.
constexpr size_t kRegionBoxLimit = size_t{1} << 19;
constexpr int64_t kRegionWorkLimit = int64_t{1} << 26;

// Banded boxes made row by row: a row whose spans equal those of the band just
// above it widens that band instead of adding boxes.
class BandBuilder {
public:
    explicit BandBuilder(std::vector<pixman_box32_t>* boxes) : boxes_(boxes) {}

    // The spans [x1, x2) of row y, left to right (touching ones are joined);
    // rows come top to bottom. False past the box limit.
    bool AddRow(int y, std::vector<std::pair<int, int>>& spans) {
        size_t n = 0;
        for (const auto& span : spans) {
            if (n > 0 && span.first <= spans[n - 1].second)
                spans[n - 1].second = std::max(spans[n - 1].second, span.second);
            else
                spans[n++] = span;
        }
        spans.resize(n);
        if (n == 0) return true;
        std::vector<pixman_box32_t>& boxes = *boxes_;
        bool same = bandEnd_ == y && boxes.size() - bandStart_ == n;
        for (size_t i = 0; same && i < n; ++i)
            same = boxes[bandStart_ + i].x1 == spans[i].first && boxes[bandStart_ + i].x2 == spans[i].second;
        if (same) {
            for (size_t i = bandStart_; i < boxes.size(); ++i) boxes[i].y2 = y + 1;
        } else {
            if (boxes.size() + n > kRegionBoxLimit) return false;
            bandStart_ = boxes.size();
            for (const auto& span : spans) boxes.push_back(pixman_box32_t{span.first, y, span.second, y + 1});
        }
        bandEnd_ = y + 1;
        return true;
    }

private:
    std::vector<pixman_box32_t>* boxes_;
    size_t bandStart_ = 0;
    int64_t bandEnd_ = INT64_MIN;
};
}  // namespace

bool PolygonSpans(const std::vector<std::vector<PointD>>& rings, bool winding, std::vector<pixman_box32_t>* boxes) {
    struct Edge {
        double x0, y0, x1, y1;
        int direction;
        int first, end;  // the rows whose centres it crosses
    };
    boxes->clear();
    std::vector<Edge> edges;
    double minY = 1e300, maxY = -1e300;
    for (const auto& ring : rings) {
        size_t n = ring.size();
        for (size_t i = 0; i < n; ++i) {
            PointD a = ring[i], b = ring[(i + 1) % n];
            if (a.y == b.y) continue;
            edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1, 0, 0} : Edge{b.x, b.y, a.x, a.y, -1, 0, 0});
            minY = std::min({minY, a.y, b.y});
            maxY = std::max({maxY, a.y, b.y});
        }
    }
    if (edges.empty()) return true;
    const double top = std::ceil(std::max(minY, -kRegionLimit) - 0.5);
    const double bottom = std::ceil(std::min(maxY, kRegionLimit) - 0.5);
    if (!(top < bottom)) return true;
    // Row y's centre y + 0.5 lies on an edge when y0 <= y + 0.5 < y1. Every row an
    // edge crosses is counted as work below, so edges crossing more rows in all than
    // the work allows are refused before the rows are walked.
    int64_t crossings = 0;
    for (Edge& e : edges) {
        e.first = static_cast<int>(std::clamp(std::ceil(e.y0 - 0.5), top, bottom));
        e.end = static_cast<int>(std::clamp(std::ceil(e.y1 - 0.5), top, bottom));
        crossings += e.end - e.first;
    }
    if (crossings > kRegionWorkLimit) return false;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.first < b.first; });

    // The edges crossing the current row, kept in the order of their crossings:
    // from one row to the next the order changes only where edges cross, so an
    // insertion sort restores it cheaply.
    struct Crossing {
        double x;
        int direction;
        const Edge* edge;
    };
    std::vector<Crossing> active;
    std::vector<std::pair<int, int>> spans;
    BandBuilder bands(boxes);
    int64_t work = 0;
    size_t next = 0;
    const int yEnd = static_cast<int>(bottom);
    for (int y = static_cast<int>(top); y < yEnd; ++y) {
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Crossing& c) { return c.edge->end <= y; }),
                     active.end());
        for (; next < edges.size() && edges[next].first <= y; ++next)
            if (edges[next].end > y) active.push_back(Crossing{0, edges[next].direction, &edges[next]});
        if (active.empty()) {
            if (next == edges.size()) break;
            y = edges[next].first - 1;
            continue;
        }
        const double yc = y + 0.5;
        for (Crossing& c : active) {
            const Edge& e = *c.edge;
            c.x = e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
        }
        work += static_cast<int64_t>(active.size());
        for (size_t i = 1; i < active.size(); ++i) {
            Crossing c = active[i];
            size_t k = i;
            for (; k > 0 && c.x < active[k - 1].x; --k) active[k] = active[k - 1];
            active[k] = c;
            work += static_cast<int64_t>(i - k);
        }
        if (work > kRegionWorkLimit) return false;
        spans.clear();
        int count = 0;
        for (size_t i = 0; i + 1 < active.size(); ++i) {
            count += winding ? active[i].direction : 1;
            bool inside = winding ? count != 0 : (count & 1) != 0;
            if (!inside) continue;
            int xa = static_cast<int>(std::ceil(active[i].x - 0.5));
            int xb = static_cast<int>(std::ceil(active[i + 1].x - 0.5));
            if (xb > xa) spans.emplace_back(xa, xb);
        }
        if (!bands.AddRow(y, spans)) return false;
    }
    return true;
}

std::vector<pixman_box32_t> EllipseSpans(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    std::vector<pixman_box32_t> boxes;
    double cx = (static_cast<double>(left) + right) / 2, cy = (static_cast<double>(top) + bottom) / 2;
    double rx = (static_cast<double>(right) - left) / 2, ry = (static_cast<double>(bottom) - top) / 2;
    if (rx <= 0 || ry <= 0) return boxes;
    BandBuilder bands(&boxes);
    std::vector<std::pair<int, int>> spans;
    for (int y = std::max(top, -kRegionLimitRows); y < std::min(bottom, kRegionLimitRows); ++y) {
        double dy = (y + 0.5 - cy) / ry;
        spans.clear();
        if (dy * dy <= 1) {
            double half = rx * std::sqrt(1 - dy * dy);
            int xa = static_cast<int>(std::ceil(cx - half - 0.5));
            int xb = static_cast<int>(std::ceil(cx + half - 0.5));
            if (xb > xa) spans.emplace_back(xa, xb);
        }
        bands.AddRow(y, spans);  // one box a row at most: within the limit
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
    if (!SpendPaintBudget(dc, int64_t{width_} * height_)) {
        width_ = height_ = 0;
        return;
    }
    if (dc->paintBudget >= 0) {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width_);
        memory_ = MaskMemory::Acquire(static_cast<size_t>(stride) * height_);
        surface_ = cairo_image_surface_create_for_data(memory_, CAIRO_FORMAT_A8, width_, height_, stride);
    } else {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_);
    }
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
    if (memory_) MaskMemory::Release(memory_);
}

namespace {
// Blocks of one thread, each lent to one mask at a time.
struct MaskBlock {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    bool lent = false;
};
thread_local std::vector<MaskBlock> t_maskBlocks;
}  // namespace

uint8_t* MaskMemory::Acquire(size_t size) {
    MaskBlock* best = nullptr;
    for (MaskBlock& b : t_maskBlocks)
        if (!b.lent && b.size >= size && (best == nullptr || b.size < best->size)) best = &b;
    if (best == nullptr) {
        // The idle blocks are all too small: they go, so that masks growing one
        // after another keep one block, not one of every size.
        MaskMemory::Trim();
        t_maskBlocks.push_back(MaskBlock{std::unique_ptr<uint8_t[]>(new uint8_t[size]), size, false});
        best = &t_maskBlocks.back();
    }
    best->lent = true;
    std::memset(best->data.get(), 0, size);
    return best->data.get();
}

void MaskMemory::Release(uint8_t* data) {
    for (MaskBlock& b : t_maskBlocks)
        if (b.data.get() == data) b.lent = false;
}

void MaskMemory::Trim() {
    auto idle = [](const MaskBlock& b) { return !b.lent; };
    t_maskBlocks.erase(std::remove_if(t_maskBlocks.begin(), t_maskBlocks.end(), idle), t_maskBlocks.end());
}

void CoverageMask::Finish() {
    if (surface_) cairo_surface_flush(surface_);
}

uint8_t CoverageMask::At(int x, int y) const { return Row(y)[x - x0_]; }

const uint8_t* CoverageMask::Row(int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const ptrdiff_t stride = cairo_image_surface_get_stride(surface_);
    return data + (y - y0_) * stride;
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

void ForEachVisibleSpan(HDC dc, int x0, int y0, int x1, int y1, const std::function<void(int, int, int)>& visit) {
    BitmapObject* b = dc->Surface();
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, b->width);
    y1 = std::min(y1, b->height);
    if (x1 <= x0 || y1 <= y0) return;
    if (!dc->state.hasClip) {
        for (int y = y0; y < y1; ++y) visit(y, x0, x1);
        return;
    }
    // The clip's boxes come in bands from top to bottom: the first one reaching
    // below y0 is found by bisection, and the walk ends at the first band below y1.
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(dc->state.clip.get(), &n);
    const pixman_box32_t* end = boxes + n;
    const pixman_box32_t* box = std::partition_point(boxes, end, [y0](const pixman_box32_t& c) { return c.y2 <= y0; });
    for (; box != end && box->y1 < y1; ++box) {
        const int left = std::max<int>(box->x1, x0), right = std::min<int>(box->x2, x1);
        if (left >= right) continue;
        for (int y = std::max<int>(box->y1, y0); y < std::min<int>(box->y2, y1); ++y) visit(y, left, right);
    }
}

int64_t VisibleArea(HDC dc, int x0, int y0, int x1, int y1) {
    BitmapObject* b = dc->Surface();
    int64_t left = std::max(x0, 0), top = std::max(y0, 0);
    int64_t right = std::min(x1, b->width), bottom = std::min(y1, b->height);
    if (dc->state.hasClip) {
        const pixman_box32_t* e = pixman_region32_extents(dc->state.clip.get());
        left = std::max<int64_t>(left, e->x1);
        top = std::max<int64_t>(top, e->y1);
        right = std::min<int64_t>(right, e->x2);
        bottom = std::min<int64_t>(bottom, e->y2);
    }
    return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

void CompositeBox(HDC dc, int x0, int y0, int x1, int y1, const PaintSource& source, int rop2) {
    if (rop2 == R2_NOP || !SpendPaintBudget(dc, VisibleArea(dc, x0, y0, x1, y1))) return;
    BitmapObject* b = dc->Surface();
    const bool plain = source.hatch < 0 && rop2 == R2_COPYPEN;
    ForEachVisibleSpan(dc, x0, y0, x1, y1, [&](int y, int xa, int xb) {
        uint32_t* row = b->Row(y);
        if (plain) {
            std::fill(row + xa, row + xb, ToPixel(source.color));
            return;
        }
        for (int x = xa; x < xb; ++x) {
            uint32_t color;
            if (source.ColorAt(x, y, &color)) row[x] = ApplyRop2(rop2, color, row[x] & 0xFFFFFF);
        }
    });
}

namespace {
// Eight coverage bytes at once.
uint64_t Word(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
constexpr uint64_t kFull = ~uint64_t{0};
}  // namespace

void Composite(HDC dc, const CoverageMask& mask, const PaintSource& source, int rop2) {
    if (mask.Empty() || rop2 == R2_NOP) return;
    const_cast<CoverageMask&>(mask).Finish();
    BitmapObject* b = dc->Surface();
    // Fully covered pixels of a plain colour copied over are the common case:
    // runs of them are filled, runs of uncovered ones skipped, eight at a time.
    const bool plain = source.hatch < 0 && rop2 == R2_COPYPEN;
    const uint32_t solid = ToPixel(source.color);
    auto mix = [&](int x, int y, uint8_t a, uint32_t& d) {
        uint32_t color;
        if (!source.ColorAt(x, y, &color)) return;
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
    };
    ForEachVisibleSpan(dc, mask.Left(), mask.Top(), mask.Left() + mask.Width(), mask.Top() + mask.Height(),
                       [&](int y, int x0, int x1) {
                           // Coverage byte i belongs to device pixel Left() + i.
                           const uint8_t* coverage = mask.Row(y);
                           const int left = mask.Left();
                           uint32_t* row = b->Row(y);
                           for (int x = x0; x < x1;) {
                               if (x + 8 <= x1 && Word(coverage + (x - left)) == 0) {
                                   x += 8;
                                   continue;
                               }
                               if (plain && x + 8 <= x1 && Word(coverage + (x - left)) == kFull) {
                                   std::fill(row + x, row + x + 8, solid);
                                   x += 8;
                                   continue;
                               }
                               const uint8_t a = coverage[x - left];
                               if (a == 255 && plain)
                                   row[x] = solid;
                               else if (a != 0)
                                   mix(x, y, a, row[x]);
                               ++x;
                           }
                       });
}

}  // namespace QOR::Platform
