// The style-driven drawing of CDeviceContext, the device-context object's image
// drawing, and the anti-aliased device context of the GDI+ drawing provider.

#include <memory>

#include "foundation/gdi_object.h"
#include "foundation/library_context.h"
#include "foundation/text_exception.h"
#include "objects/device_context_object.h"
#include "objects/image_standard_interface.h"
#include "platform/runtime_host.h"

namespace QOR {

namespace P = Platform;

namespace {
constexpr int kUnitPixels = 5;
}

// clip must be non-null and an object of this library: the static_cast does not check the type.
// The stack returned is borrowed, so the caller keeps clip alive while using it.
CClipRegionHierarchy* GetClipRegionHierarchy(IQORClipRegionHierarchySp* clip) {
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(clip);
    return static_cast<CClipRegionHierarchy*>(object->GetImplementation());
}

// The pen gives the size, so without one nothing is drawn even if there is a brush. The brush
// marker goes down first and the symbol is painted over it.
void CDeviceContext::DrawPoint(int x, int y, IQORDrawStyleSp* style, int) {
    if (style == nullptr) return;
    IQORPenStyleSp* pen = style->GetPen();
    if (pen == nullptr) return;
    int width = pen->GetWidth();
    if (width < 1) return;
    if (IQORBrushStyleSp* brush = style->GetBrush()) DrawMarker(x, y, width, brush->GetColor() & 0xFFFFFF);
    IQORImageStandardSp* symbol = pen->GetSymbol();
    // Width 5 gives r = 2, so a symbol at (10, 10) gets the box (8, 8, 11, 11). Widths 1 to 3 give
    // r of 0 or 1 and draw no symbol.
    int r = width / 2;
    // The symbol's box is (x - r, y - r, x + r - 1, y + r - 1).
    if (symbol != nullptr && r > 1)
        symbol->DrawToDCWithView(dc_, kUnitPixels, x - r, y - r, x + r - 1, y + r - 1, 1, 4, 3);
}

void CDeviceContext::DrawLine(int x1, int y1, int x2, int y2, IQORDrawStyleSp* style) {
    POINT points[2] = {{x1, y1}, {x2, y2}};
    DrawPolyline(points, 2, style);
}

void CDeviceContext::DrawPolyline(const POINT* points, int count, IQORDrawStyleSp* style) {
    if (style == nullptr) return;
    IQORPenStyleSp* pen = style->GetPen();
    if (pen == nullptr) return;
    CSelectObjectGuard select(dc_, pen->GetHandle());
    P::Polyline(dc_, points, count);
}

// A brush, with or without a pen, fills by its own kind; a pen alone draws just the outline; with
// neither, nothing is drawn.
void CDeviceContext::DrawPolygon(const POINT* points, int count, IQORDrawStyleSp* style) {
    if (style == nullptr) return;
    IQORBrushStyleSp* brush = style->GetBrush();
    IQORPenStyleSp* pen = style->GetPen();
    if (brush != nullptr) {
        PolygonPenBrush(points, count, brush->GetKind(), style->GetBackgroundMode(), style->GetBackgroundColor(),
                        pen != nullptr ? pen->GetHandle() : nullptr, brush->GetHandle());
    } else if (pen != nullptr) {
        // The stock null brush leaves the inside unpainted. Kind 100 is not 101, the kind that
        // leaves the DC's background alone, so the style's background still counts in pen gaps.
        PolygonPenBrush(points, count, 100, style->GetBackgroundMode(), style->GetBackgroundColor(),
                        pen->GetHandle(), P::GetStockObject(P::NULL_BRUSH));
    }
}

void CDeviceContext::DrawPolygonFillMode(const POINT* points, int count, int, IQORDrawStyleSp* style) {
    DrawPolygon(points, count, style);
}

void CDeviceContext::DrawPolygonWithHoles(IQORClipRegionHierarchySp* clip, const POINT* outer, int outerCount,
                                          int holeCount, const int* holePointCounts, const POINT* holePoints,
                                          IQORDrawStyleSp* style) {
    // Set only after a push, so that Pop never takes off an entry the caller put on the stack.
    bool pushed = false;
    if (holeCount > 0 && clip != nullptr) {
        auto holes = std::make_shared<CAPIPolygonChain>(holeCount, holePointCounts, holePoints);
        GetClipRegionHierarchy(clip)->PushRegion(dc_, holes, 2, 4);
        pushed = true;
    }
    DrawPolygon(outer, outerCount, style);
    // Popped before the hole outlines are drawn, so the hole region does not clip them.
    if (pushed) clip->Pop(dc_);
    const POINT* hole = holePoints;
    // holePoints is one flat array: counts {4, 3} put the first hole at indexes 0 to 3 and the
    // second at 4 to 6. A polyline does not close itself, so a hole's last point must repeat its
    // first for a closed outline.
    for (int i = 0; i < holeCount; ++i) {
        DrawPolyline(hole, holePointCounts[i], style);
        hole += holePointCounts[i];
    }
}

void CDeviceContext::DrawRectangle(const RECT* rect, IQORDrawStyleSp* style) {
    if (style == nullptr) return;
    IQORPenStyleSp* pen = style->GetPen();
    // A symbol replaces both outline and fill; the brush is not consulted.
    if (pen != nullptr && pen->GetSymbol() != nullptr) {
        pen->GetSymbol()->DrawToDCWithView(dc_, kUnitPixels, rect->left, rect->top, rect->right, rect->bottom, 1, 4, 3);
        return;
    }
    POINT points[5] = {{rect->left, rect->top},
                       {rect->right, rect->top},
                       {rect->right, rect->bottom},
                       {rect->left, rect->bottom},
                       {rect->left, rect->top}};
    DrawPolygon(points, 5, style);
}

// rect is read before the style is checked, so it must be valid even when style is null.
void CDeviceContext::DrawEllipse(const RECT* rect, IQORDrawStyleSp* style) {
    DrawEllipseCoords(rect->left, rect->top, rect->right, rect->bottom, style);
}

void CDeviceContext::DrawEllipseCoords(int left, int top, int right, int bottom, IQORDrawStyleSp* style) {
    if (style == nullptr) return;
    IQORPenStyleSp* pen = style->GetPen();
    IQORBrushStyleSp* brush = style->GetBrush();
    CSelectObjectGuard selectPen;
    if (pen != nullptr) selectPen.Select(dc_, pen->GetHandle());
    // Without a brush, the null brush keeps the DC's own brush from filling the ellipse.
    CSelectObjectGuard selectBrush(dc_, brush != nullptr ? brush->GetHandle() : P::GetStockObject(P::NULL_BRUSH));
    P::Ellipse(dc_, left, top, right, bottom);
    selectBrush.Restore();
    selectPen.Restore();
}

void CDeviceContext::DrawTextEx(const std::string& text, int x, int y, IQORDrawStyleSp* style, int anchor,
                                double angle, int useAlternateFont) {
    if (style == nullptr) return;
    IQORFontStyleSp* fontPart = style->GetFont();
    IQORPenStyleSp* pen = style->GetPen();
    if (fontPart == nullptr || pen == nullptr) return;
    if (!IsNearZero(angle, 1e-9)) return;
    HFONT font = useAlternateFont ? fontPart->GetAlternateHandle() : fontPart->GetHandle();
    if (font == nullptr) return;
    // The pen is required above because it supplies the text colour. The text passes as a C
    // string, so it ends at the first zero character.
    CTextLabel label(String(text.c_str()), font, pen->GetColor(), anchor, angle);
    RECT box, measured;
    P::SetRect(&box, x, y, x + 1000, y + 1000);
    // The order matters: Measure fills measured from the 1000 by 1000 layout box, AnchorRect then
    // adjusts that rectangle in place, and Draw uses the result.
    label.Measure(dc_, &box, &measured);
    label.AnchorRect(&measured);
    label.Draw(dc_, measured);
}

// Measuring needs no pen, unlike drawing. A missing style or font gives a zero size.
SIZE CDeviceContext::GetTextExtentEx(const std::string& text, IQORDrawStyleSp* style, int useAlternateFont) {
    if (style == nullptr || style->GetFont() == nullptr) return SIZE{};
    IQORFontStyleSp* fontPart = style->GetFont();
    return GetTextExtent(String(text.c_str()), useAlternateFont ? fontPart->GetAlternateHandle() : fontPart->GetHandle());
}

// Opens no CAntialiasScope, so the object's anti-aliasing flag has no effect on images. image and
// rect must not be null.
int CQORDeviceContext::DrawImage(IQORImageStandardSp* image, const RECT* rect, IQORClipRegionHierarchySp* clip) {
    return image->DrawToDCClipped(context_->GetHDC(), kUnitPixels, rect->left, rect->top, rect->right, rect->bottom,
                                  clip);
}

CQORPtr<IQORDeviceContextSp> CQORDeviceContextSp::CreateGdiPlus(int32_t a, int32_t b, int32_t c) {
    // The provider's library makes its objects with CreateAntialiased, handed to it
    // when it is bound.
    P::RegisterHostFunction("CreateAntialiased", reinterpret_cast<void*>(&CQORDeviceContextSp::CreateAntialiased));
    g_LibraryContext.LoadGdiPlusDll();
    return g_LibraryContext.GetGdiPlusDll()->CreateDeviceContext<IQORDeviceContextSp>(a, b, c);
}

// The function the provider's library calls back, registered by CreateGdiPlus.
CQORPtr<IQORDeviceContextSp> CQORDeviceContextSp::CreateAntialiased(HDC dc, int32_t flags) {
    if (flags != 0) ThrowTextExceptionFormat("Unknown flags %d for the anti-aliased device context!", flags);
    if (!P::IsLiveDC(dc)) ThrowTextException("No device context for the anti-aliased device context!");
    // true sets antialias_ in the new CQORDeviceContext, which is all that sets this object apart
    // from one made by Create.
    return CreateInstance(dc, true);
}

}  // namespace QOR
