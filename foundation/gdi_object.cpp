/*
 * Makes, holds and releases GDI handles. Creation calls hand their result to Attach, and the
 * owners' destructors call DeleteObject. A font request passes through several steps: CQORFont
 * turns points into tenths, CreatePointFontEx fills a LOGFONTA, and CreatePointFontIndirect scales
 * its height to the device before the GDI makes the font. CSelectObjectGuard owns nothing; it must
 * end before the object it selected is deleted.
 */
#include "foundation/gdi_object.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/text_exception.h"

namespace QOR {

namespace {
constexpr const char* kSourceFile = "..\\Afx\\CGdiObject";
constexpr const char* kCategory = "Resource";
}  // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

// Null leaves the held handle alone, and the 0 lets creation calls return Attach's result directly
// as their own success flag.
int CGdiObject::Attach(HGDIOBJ handle) {
    if (handle == nullptr) return 0;
    handle_ = handle;
    return 1;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ handle = handle_;
    handle_ = nullptr;
    return handle;
}

int CGdiObject::DeleteObject() {
    if (handle_ == nullptr) return 0;
    // Detach clears handle_ first, so when the base destructor runs after a derived one it finds
    // null and deletes nothing twice.
    return Platform::DeleteObject(Detach());
}

int CGdiObject::CreateFontIndirect(const LOGFONTA* font) { return Attach(Platform::CreateFontIndirectA(font)); }

int CGdiObject::CreatePointFont(int tenths, const char* face, HDC dc) {
    return CreatePointFontEx(tenths, face, 0, 0, 0, dc);
}

int CGdiObject::CreatePointFontEx(int tenths, const char* face, int bold, int italic, int underline, HDC dc) {
    LOGFONTA font;
    std::memset(&font, 0, sizeof font);
    font.lfHeight = tenths;
    // lfHeight holds tenths of a point only until CreatePointFontIndirect converts it; a weight of
    // 0 leaves the choice to the GDI.
    font.lfWeight = bold ? 700 : 0;
    font.lfItalic = italic ? 1 : 0;
    font.lfUnderline = underline ? 1 : 0;
    font.lfCharSet = 1;
    Platform::lstrcpynA(font.lfFaceName, face, sizeof font.lfFaceName);
    return CreatePointFontIndirect(&font, dc);
}

int CGdiObject::CreatePointFontIndirect(const LOGFONTA* font, HDC dc) {
    HDC screen = nullptr;
    if (dc == nullptr) dc = screen = Platform::GetDC(nullptr);
    LOGFONTA copy = *font;
    // In 64 bits: the product overflows 32 bits for heights past 2^31 / 96.
    int32_t y = static_cast<int32_t>(int64_t{Platform::GetDeviceCaps(dc, Platform::LOGPIXELSY)} * copy.lfHeight / 720);
    // Both ends of the height are converted, so a shifted origin of the DC cancels out in the
    // difference.
    Platform::POINT points[2] = {{0, y}, {0, 0}};
    Platform::DPtoLP(dc, &points[0], 1);
    Platform::DPtoLP(dc, &points[1], 1);
    // Negative asks the GDI for character height, not cell height. With 96 pixels per inch and one
    // unit per pixel, 120 tenths give 96 * 120 / 720 = 16, hence -16.
    copy.lfHeight = -std::abs(points[0].y - points[1].y);
    if (screen != nullptr) Platform::ReleaseDC(nullptr, screen);
    return CreateFontIndirect(&copy);
}

CPen::CPen(int style, int width, COLORREF color) {
    if (!Attach(Platform::CreatePen(style, width, color))) throw CGdiException(41, kSourceFile, kCategory);
}
CPen::~CPen() { DeleteObject(); }

CBrush::CBrush(COLORREF color) {
    if (!Attach(Platform::CreateSolidBrush(color))) throw CGdiException(68, kSourceFile, kCategory);
}
CBrush::CBrush(HBRUSH brush) {
    // Replacing null here lets Attach succeed, so a null argument gives a brush that paints
    // nothing instead of an exception.
    if (brush == nullptr) brush = Platform::GetStockObject(Platform::NULL_BRUSH);
    if (!Attach(brush)) throw CGdiException(62, kSourceFile, kCategory);
}
CBrush::~CBrush() { DeleteObject(); }

CFont::~CFont() { DeleteObject(); }

CQORFont::CQORFont(const std::string& faceName, double pointSize) : faceName_(faceName), size_(pointSize) {}

int CQORFont::DeleteHandle() { return font_.DeleteObject(); }

HFONT CQORFont::GetHandle() { return GetHandleForDC(nullptr); }

HFONT CQORFont::GetHandleForDC(HDC) {
    // A cached handle wins over later changes of size or style, which take effect only after
    // DeleteHandle.
    if (font_.GetHandle() != nullptr) return font_.GetHandle();
    // Tenths of a point, truncated; a size past what 32 bits of tenths hold is
    // held at their ends, and one that is not a number makes no font.
    if (std::isnan(size_)) ThrowTextExceptionFormat("Invalid '%s' font object!", faceName_.c_str());
    // The clamp comes before the cast because converting an out-of-range double to int is
    // undefined. A size of 9.75 gives 97 tenths.
    const double tenths = std::clamp(std::trunc(size_ * 10.0), double(INT32_MIN), double(INT32_MAX));
    font_.CreatePointFontEx(static_cast<int>(tenths), faceName_.c_str(), bold_, italic_, underline_, nullptr);
    if (font_.GetHandle() == nullptr)
        ThrowTextExceptionFormat("Invalid '%s' font object!", faceName_.c_str());
    return font_.GetHandle();
}

CSelectObjectGuard::CSelectObjectGuard(HDC dc, HGDIOBJ object) { Select(dc, object); }
CSelectObjectGuard::~CSelectObjectGuard() { Restore(); }

void CSelectObjectGuard::Select(HDC dc, HGDIOBJ object) {
    // The earlier selection must be undone while dc_ and previous_ still describe it.
    Restore();
    dc_ = dc;
    object_ = object;
    previous_ = Platform::SelectObject(dc, object);
    selected_ = 1;
}

void CSelectObjectGuard::Restore() {
    // The flag makes a second Restore do nothing, so an explicit call followed by the destructor
    // is fine.
    if (!selected_) return;
    Platform::SelectObject(dc_, previous_);
    dc_ = nullptr;
    object_ = previous_ = nullptr;
    selected_ = 0;
}

void NormalizeRect(RECT& rect) {
    if (rect.right < rect.left) std::swap(rect.left, rect.right);
    if (rect.bottom < rect.top) std::swap(rect.top, rect.bottom);
}

}  // namespace QOR
