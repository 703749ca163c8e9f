#pragma once
// CDeviceContext owns or borrows a device context and carries the drawing helpers
// of the library's vector drawing: markers, lines, polygons with and without
// holes, rectangles, ellipses, anchored text and text extents. CTextLabel lays
// out and draws one text. IsNearZero and DegreesToRadians are small numeric helpers
// other subsystems share.
//
// The style-driven operations (DrawPoint ... GetTextExtentEx) take their pen,
// brush and font from a drawing-style object of an outside component
// (objects/draw_style.h) and may draw image symbols and push clip regions through
// interface objects; they are defined with those objects in the interface layer
// (objects/device_context_drawing.cpp), so code that only needs a DC links
// without that layer. The style's handles are borrowed: selected, never deleted.

#include <string>

#include "foundation/geometry.h"
#include "foundation/string.h"
#include "platform/drawing/gdi.h"
#include "platform/message_queue.h"

namespace QOR {

using Platform::HBRUSH;
using Platform::HDC;
using Platform::HFONT;
using Platform::HGDIOBJ;
using Platform::HPEN;
using Platform::HWND;
using Platform::POINT;
using Platform::RECT;
using Platform::SIZE;

class IQORDrawStyleSp;
class IQORClipRegionHierarchySp;

class CDeviceContext {
public:
    CDeviceContext() = default;
    explicit CDeviceContext(HDC dc);
    // The window's DC (the screen's for a null window), owned.
    explicit CDeviceContext(HWND window);
    ~CDeviceContext();
    CDeviceContext(const CDeviceContext&) = delete;
    CDeviceContext& operator=(const CDeviceContext&) = delete;

    HDC GetHDC() const { return dc_; }
    int IsOwned() const { return owned_; }
    // A further GDI object the context deletes with itself.
    void SetOwnedObject(HGDIOBJ object) { object_ = object; }

    void Attach(HDC dc);
    // "Can't get device context!" when the DC cannot be had.
    HDC AcquireWindowDC(HWND window);
    // A memory DC compatible with dc, owned; "Can't create device context!" on failure.
    HDC CreateCompatible(HDC dc);
    void Release();
    void ReleaseOwned();
    int SaveDC();
    int RestoreDC(int saved);

    int Ellipse(int left, int top, int right, int bottom);
    int Rectangle(int left, int top, int right, int bottom);
    int Rectangle(const RECT& rect);
    // A filled circle without outline; nothing for diameter < 1.
    void DrawMarker(int x, int y, int diameter, COLORREF color);
    void TextOut(const String& text, HFONT font, int unused, int x, int y);
    void FillRect(const RECT* rect, HBRUSH brush);
    void RectangleWithPenAndBrush(const RECT& rect, HPEN pen, HBRUSH brush);
    // Measured on the held DC, or on the screen's when none is held.
    SIZE GetTextExtent(const String& text, HFONT font);
    static SIZE GetTextExtentOnDC(HDC dc, const String& text, HFONT font);
    // A polygon with pen and brush; for kind != 101 the background mode (1:
    // transparent) and colour are set for the call.
    void PolygonPenBrush(const POINT* points, int count, int kind, int mode, COLORREF color, HPEN pen,
                         HBRUSH brush);
    void PolygonPenBrushFillMode(const POINT* points, int count, int kind, int mode, COLORREF color, HPEN pen,
                                 HBRUSH brush, int unused);

    // Style-driven drawing (objects/device_context_drawing.cpp).
    void DrawPoint(int x, int y, IQORDrawStyleSp* style, int unused);
    void DrawLine(int x1, int y1, int x2, int y2, IQORDrawStyleSp* style);
    void DrawPolyline(const POINT* points, int count, IQORDrawStyleSp* style);
    void DrawPolygonWithHoles(IQORClipRegionHierarchySp* clip, const POINT* outer, int outerCount, int holeCount,
                              const int* holePointCounts, const POINT* holePoints, IQORDrawStyleSp* style);
    void DrawPolygon(const POINT* points, int count, IQORDrawStyleSp* style);
    void DrawPolygonFillMode(const POINT* points, int count, int fillMode, IQORDrawStyleSp* style);
    void DrawRectangle(const RECT* rect, IQORDrawStyleSp* style);
    void DrawEllipse(const RECT* rect, IQORDrawStyleSp* style);
    void DrawEllipseCoords(int left, int top, int right, int bottom, IQORDrawStyleSp* style);
    // Rotated text (angle not near 0) is not drawn.
    void DrawTextEx(const std::string& text, int x, int y, IQORDrawStyleSp* style, int anchor, double angle,
                    int useAlternateFont);
    SIZE GetTextExtentEx(const std::string& text, IQORDrawStyleSp* style, int useAlternateFont);

private:
    HDC dc_ = nullptr;
    HWND window_ = nullptr;
    int owned_ = 0;
    int memoryDC_ = 0;
    HGDIOBJ object_ = nullptr;
};

// One text with its font, colour and anchor (0..9: 3 * column + row; column 0
// left, 1 centre, 2 right; row 0 top, 1 middle, 2 bottom).
class CTextLabel {
public:
    CTextLabel(const String& text, HFONT font, COLORREF color, int anchor, double angle);
    ~CTextLabel() = default;

    unsigned GetDrawTextFormat() const;
    void Measure(HDC dc, const RECT* box, RECT* out);
    void AnchorRect(RECT* rect) const;
    void Draw(HDC dc, RECT rect);

    int GetAlignment() const { return alignment_; }
    void SetAlignment(int alignment) { alignment_ = alignment; }
    void SetWordBreak(int flag) { wordBreak_ = flag; }
    int IsMultiLine() const { return multiLine_; }

private:
    int CentredAlignment() const;

    int alignment_ = 0;
    int multiLine_ = 0;
    int wordBreak_ = 0;
    COLORREF color_;
    HFONT font_;
    String text_;
    int anchor_;
    double angle_;
};

// 1 when |x| <= epsilon.
int IsNearZero(double x, double epsilon);
// x / 180 * 3.141592654 (pi taken to ten digits).
double DegreesToRadians(double degrees);

// CMatrix3x3 lives in foundation/geometry.h.


}  // namespace QOR
