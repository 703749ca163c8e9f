/*
 * Draws shapes and text through a GDI device context and lays out text labels. A CDeviceContext
 * either borrows its handle (the HDC constructor, Attach) or obtains one itself; owned_ and
 * memoryDC_ record whether and how it must be given back. Pens, brushes and fonts are selected
 * through CSelectObjectGuard for the length of a call. CTextLabel is handed a DC for each call:
 * Measure finds the size of the text, AnchorRect shifts a rectangle according to the anchor, and
 * Draw paints.
 */
#include "foundation/device_context.h"

#include <cmath>
#include <cstring>

#include "foundation/gdi_object.h"
#include "foundation/text_exception.h"

namespace QOR {

namespace P = Platform;

CDeviceContext::CDeviceContext(HDC dc) : dc_(dc) {}

CDeviceContext::CDeviceContext(HWND window) { AcquireWindowDC(window); }

CDeviceContext::~CDeviceContext() {
    // GDI does not delete a drawing object while it is selected into a DC, so the DC is given up
    // before object_.
    Release();
    if (object_ != nullptr) P::DeleteObject(object_);
}

void CDeviceContext::Attach(HDC dc) {
    Release();
    dc_ = dc;
}

HDC CDeviceContext::AcquireWindowDC(HWND window) {
    Release();
    dc_ = P::GetDC(window);
    if (dc_ == nullptr) ThrowTextException("Can't get device context!");
    // The ownership fields are set only after the null check; a failed GetDC leaves owned_ at 0,
    // with nothing to give back.
    window_ = window;
    owned_ = 1;
    memoryDC_ = 0;
    return dc_;
}

HDC CDeviceContext::CreateCompatible(HDC dc) {
    Release();
    dc_ = P::CreateCompatibleDC(dc);
    if (dc_ == nullptr) ThrowTextException("Can't create device context!");
    owned_ = 1;
    memoryDC_ = 1;
    return dc_;
}

void CDeviceContext::Release() {
    // A borrowed handle is not released, and dc_ goes on holding it.
    if (owned_) ReleaseOwned();
}

void CDeviceContext::ReleaseOwned() {
    // GDI pairs CreateCompatibleDC with DeleteDC, and GetDC with ReleaseDC, which also wants the
    // window. Both fields are therefore read before they are cleared below.
    if (memoryDC_)
        P::DeleteDC(dc_);
    else
        P::ReleaseDC(window_, dc_);
    dc_ = nullptr;
    window_ = nullptr;
    owned_ = 0;
    memoryDC_ = 0;
}

int CDeviceContext::SaveDC() { return P::SaveDC(dc_); }
int CDeviceContext::RestoreDC(int saved) { return P::RestoreDC(dc_, saved); }

int CDeviceContext::Ellipse(int left, int top, int right, int bottom) {
    return P::Ellipse(dc_, left, top, right, bottom);
}
int CDeviceContext::Rectangle(int left, int top, int right, int bottom) {
    return P::Rectangle(dc_, left, top, right, bottom);
}
int CDeviceContext::Rectangle(const RECT& r) { return Rectangle(r.left, r.top, r.right, r.bottom); }

void CDeviceContext::DrawMarker(int x, int y, int diameter, COLORREF color) {
    if (diameter < 1) return;
    // Halving drops the odd pixel: diameter 5 gives r = 2 and a box from x - 2 to x + 2. Diameter
    // 1 would give 0, an empty box, and is raised to 1.
    int r = diameter / 2;
    if (r < 1) r = 1;
    // The null pen suppresses the outline, leaving only the filled disc.
    CPen pen(P::PS_NULL, 0, 0);
    CBrush brush(color);
    CSelectObjectGuard selectPen(dc_, pen.GetHandle());
    CSelectObjectGuard selectBrush(dc_, brush.GetHandle());
    P::Ellipse(dc_, x - r, y - r, x + r, y + r);
    selectBrush.Restore();
    selectPen.Restore();
}

void CDeviceContext::TextOut(const String& text, HFONT font, int, int x, int y) {
    CSelectObjectGuard select(dc_, font);
    P::TextOutA(dc_, x, y, text.GetText(), text.GetLength());
}

void CDeviceContext::FillRect(const RECT* rect, HBRUSH brush) {
    CSelectObjectGuard select(dc_, brush);
    P::FillRect(dc_, rect, brush);
}

void CDeviceContext::RectangleWithPenAndBrush(const RECT& rect, HPEN pen, HBRUSH brush) {
    CSelectObjectGuard selectPen(dc_, pen);
    CSelectObjectGuard selectBrush(dc_, brush);
    Rectangle(rect);
    selectBrush.Restore();
    selectPen.Restore();
}

SIZE CDeviceContext::GetTextExtent(const String& text, HFONT font) {
    if (dc_ != nullptr) return GetTextExtentOnDC(dc_, text, font);
    // Measuring needs a DC to select the font into, so the screen's is borrowed and returned
    // afterwards.
    HDC screen = P::GetDC(nullptr);
    SIZE size = GetTextExtentOnDC(screen, text, font);
    P::ReleaseDC(nullptr, screen);
    return size;
}

SIZE CDeviceContext::GetTextExtentOnDC(HDC dc, const String& text, HFONT font) {
    SIZE size;
    CSelectObjectGuard select(dc, font);
    P::GetTextExtentPoint32A(dc, text.GetText(), P::lstrlenA(text.GetText()), &size);
    return size;
}

void CDeviceContext::PolygonPenBrush(const POINT* points, int count, int kind, int mode, COLORREF color, HPEN pen,
                                     HBRUSH brush) {
    // Selecting a null pen does nothing: the pen already in the DC draws the outline.
    CSelectObjectGuard selectPen(dc_, pen);
    int oldMode = 0;
    COLORREF oldColor = 0;
    // Kind 101 draws with the background mode and colour already in the DC. For other kinds they
    // are set and put back afterwards, since GDI uses them for the gaps of a hatched brush. The
    // mask keeps the three colour bytes and clears the top one.
    bool changed = kind != 101;
    if (changed) {
        oldMode = P::SetBkMode(dc_, mode == 1 ? P::TRANSPARENT : P::OPAQUE);
        oldColor = P::SetBkColor(dc_, color & 0xFFFFFF);
    }
    CSelectObjectGuard selectBrush(dc_, brush);
    P::Polygon(dc_, points, count);
    if (changed) {
        P::SetBkMode(dc_, oldMode);
        P::SetBkColor(dc_, oldColor);
    }
    selectBrush.Restore();
    selectPen.Restore();
}

void CDeviceContext::PolygonPenBrushFillMode(const POINT* points, int count, int kind, int mode, COLORREF color,
                                             HPEN pen, HBRUSH brush, int) {
    PolygonPenBrush(points, count, kind, mode, color, pen, brush);
}

// ---- CTextLabel ----

CTextLabel::CTextLabel(const String& text, HFONT font, COLORREF color, int anchor, double angle)
    : color_(color), font_(font), text_(text), anchor_(anchor), angle_(angle) {
    const char* t = text_.GetText();
    multiLine_ = std::strchr(t, '\r') != nullptr || std::strchr(t, '\n') != nullptr;
}

unsigned CTextLabel::GetDrawTextFormat() const {
    unsigned format = alignment_ == 1 ? P::DT_CENTER : alignment_ == 2 ? P::DT_RIGHT : P::DT_LEFT;
    if (!multiLine_) format |= P::DT_SINGLELINE;
    if (wordBreak_) format |= P::DT_WORDBREAK;
    return format;
}

// A multi-line label anchored in the centre column is centred line by line.
int CTextLabel::CentredAlignment() const {
    return multiLine_ && (anchor_ == 3 || anchor_ == 4 || anchor_ == 5) ? 1 : alignment_;
}

void CTextLabel::Measure(HDC dc, const RECT* box, RECT* out) {
    *out = RECT{};
    // Empty text yields an all-zero rectangle, not an empty one at the position of the box.
    if (text_.GetLength() == 0) return;
    int stored = alignment_;
    // GetDrawTextFormat reads alignment_, so the effective alignment is swapped in for that call
    // and the stored one put back. Draw does the same, which keeps both on the same flags apart
    // from DT_CALCRECT.
    alignment_ = CentredAlignment();
    unsigned format = GetDrawTextFormat() | P::DT_CALCRECT;
    alignment_ = stored;
    RECT r = *box;
    // DT_CALCRECT widens the rectangle of a single line to fit, so that starts at zero width.
    // Several lines keep the box width, which is the limit for word wrapping; the height is
    // computed in both cases.
    if (!multiLine_) r.right = r.left;
    r.bottom = r.top;
    CSelectObjectGuard select(dc, font_);
    P::DrawTextA(dc, text_.GetText(), static_cast<int>(std::strlen(text_.GetText())), &r, format);
    *out = r;
}

void CTextLabel::AnchorRect(RECT* rect) const {
    // The quotient by 3 picks the column and the remainder the row. Anchor 5 is column 1, row 2: a
    // 100 x 20 rectangle moves left by 50 and up by 20, so the given point ends at its bottom
    // centre. Anchor 0 needs no shift, and values outside 0..8 get none.
    if (anchor_ < 1 || anchor_ > 8) return;
    int column = anchor_ / 3, row = anchor_ % 3;
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    int dx = column == 0 ? 0 : column == 1 ? -w / 2 : -w;
    int dy = row == 0 ? 0 : row == 1 ? -h / 2 : -h;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
}

void CTextLabel::Draw(HDC dc, RECT rect) {
    if (text_.GetLength() == 0) return;
    CPen pen(P::PS_SOLID, 0, color_);
    // RestoreDC(-1) at the end returns to this state, which undoes the mode and colour changes.
    // The inner block ends the guards before that, so they act on the same saved level they were
    // made in.
    P::SaveDC(dc);
    P::SetBkMode(dc, P::TRANSPARENT);
    P::SetTextColor(dc, color_);
    P::SetBkColor(dc, color_);
    {
        CSelectObjectGuard selectPen(dc, pen.GetHandle());
        CSelectObjectGuard selectFont(dc, font_);
        int stored = alignment_;
        alignment_ = CentredAlignment();
        unsigned format = GetDrawTextFormat();
        alignment_ = stored;
        P::DrawTextA(dc, text_.GetText(), static_cast<int>(std::strlen(text_.GetText())), &rect, format);
        selectFont.Restore();
        selectPen.Restore();
    }
    P::RestoreDC(dc, -1);
}

// The limit itself counts as near zero; a NaN compares false and gives 0.
int IsNearZero(double x, double epsilon) { return std::fabs(x) <= epsilon ? 1 : 0; }

double DegreesToRadians(double degrees) { return degrees / 180 * 3.141592654; }

}  // namespace QOR
