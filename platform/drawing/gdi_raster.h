#pragma once
// Rasterising helpers of the drawing layer: spans of polygons and ellipses for
// regions, Cairo coverage masks of shapes, and the compositor that lays a mask
// onto a DC's surface through its clip region and raster operation.

#include <cairo.h>
#include <pixman.h>

#include <functional>
#include <vector>

#include "platform/drawing/gdi_internal.h"

namespace QOR::Platform {

struct PointD {
    double x;
    double y;
};

// Pixels whose centres lie inside the rings (even-odd or winding), as banded
// boxes (identical rows joined). Rows beyond +-2^18 are left out. False (the
// boxes then incomplete) when the region would take more than about a million
// boxes or its making more than about 2^26 steps: a few hundred bytes of points
// can describe far more distinct rows than that.
bool PolygonSpans(const std::vector<std::vector<PointD>>& rings, bool winding, std::vector<pixman_box32_t>* boxes);
// Pixels whose centres lie inside the ellipse inscribed in the rectangle, as
// banded boxes.
std::vector<pixman_box32_t> EllipseSpans(int left, int top, int right, int bottom);

// A coverage mask in device pixels: 0 nothing, 255 fully covered.
class CoverageMask {
public:
    // A mask over the device box (x0, y0, x1, y1), cut to the surface and clip extents of dc.
    CoverageMask(HDC dc, double x0, double y0, double x1, double y1);
    ~CoverageMask();
    CoverageMask(const CoverageMask&) = delete;
    CoverageMask& operator=(const CoverageMask&) = delete;

    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    // A Cairo context drawing into the mask in device coordinates (null when empty),
    // antialiased as the DC asks.
    cairo_t* Context() { return cr_; }
    int Left() const { return x0_; }
    int Top() const { return y0_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint8_t At(int x, int y) const;  // device coordinates inside the mask
    // Row y's coverage from the mask's left edge (device x Left()) on, Width() bytes.
    const uint8_t* Row(int y) const;
    void Set(int x, int y, uint8_t value);
    void Finish();

private:
    int x0_ = 0, y0_ = 0, width_ = 0, height_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    uint8_t* memory_ = nullptr;  // lent by MaskMemory
};

// The memory of the masks of a DC with a painting budget (a metafile playback,
// which may make hundreds of large masks one after another): blocks of the
// thread kept between masks, so that each mask clears memory in place of
// having fresh pages mapped. Trim gives back the blocks not lent out.
struct MaskMemory {
    static uint8_t* Acquire(size_t size);  // cleared
    static void Release(uint8_t* data);
    static void Trim();
};

// What a mask paints: a colour per device pixel, or nothing (a hatch gap in
// transparent background mode).
struct PaintSource {
    COLORREF color = 0;
    int hatch = -1;
    bool opaqueBackground = false;
    COLORREF background = 0;
    bool ColorAt(int x, int y, uint32_t* rgb) const;
};

PaintSource PenSource(HDC dc);
// False for a null brush.
bool BrushSource(HDC dc, HBRUSH brush, PaintSource* source);

// Lays the source onto the DC's surface where the mask covers, inside the clip,
// with the binary raster operation rop2 (R2_COPYPEN for brushes of FillRect).
void Composite(HDC dc, const CoverageMask& mask, const PaintSource& source, int rop2);
// The same over the whole device box (x0, y0) - (x1, y1), without a mask; paid
// from the DC's painting budget.
void CompositeBox(HDC dc, int x0, int y0, int x1, int y1, const PaintSource& source, int rop2);
// Calls visit(y, xa, xb) for every run of device pixels xa .. xb - 1 of row y
// that lies in the box (x0, y0) - (x1, y1), on the surface and inside the clip
// region.
void ForEachVisibleSpan(HDC dc, int x0, int y0, int x1, int y1, const std::function<void(int, int, int)>& visit);
// Pixels of the device box on the surface and inside the clip region's extents.
int64_t VisibleArea(HDC dc, int x0, int y0, int x1, int y1);

uint32_t ToPixel(COLORREF c);
COLORREF FromPixel(uint32_t p);
uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t destination);
uint32_t ApplyRop3(DWORD rop, uint32_t pattern, uint32_t source, uint32_t destination);

}  // namespace QOR::Platform
