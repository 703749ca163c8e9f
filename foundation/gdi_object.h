#pragma once
// Owners of GDI handles and the small helpers every drawing path uses.
//
// CGdiObject holds one handle and deletes it; CPen, CBrush and CFont make theirs.
// CQORFont is a font description (face, size in points, style flags) that makes
// its font handle on first use and keeps it until DeleteHandle. CSelectObjectGuard
// selects an object into a DC and puts the previous one back. The pen and brush
// constructors throw CGdiException when the GDI refuses an object: it has no base
// class, so handlers of CTextException let it pass.

#include <string>

#include "platform/drawing/gdi.h"

namespace QOR {

using Platform::HBRUSH;
using Platform::HDC;
using Platform::HFONT;
using Platform::HGDIOBJ;
using Platform::HPEN;
using Platform::LOGFONTA;
using Platform::RECT;

class CGdiException {
public:
    CGdiException(int line, const char* sourceFile, const char* category)
        : line_(line), sourceFile_(sourceFile), category_(category) {}
    int GetLine() const { return line_; }
    const char* GetSourceFile() const { return sourceFile_; }
    const char* GetCategory() const { return category_; }

private:
    int line_;
    const char* sourceFile_;
    const char* category_;
};

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetHandle() const { return handle_; }
    // Stores a non-null handle (one held before is forgotten, not deleted); 0 for null.
    int Attach(HGDIOBJ handle);
    HGDIOBJ Detach();
    // Deletes the held handle: the GDI's answer, 0 when none is held.
    int DeleteObject();
    int CreateFontIndirect(const LOGFONTA* font);
    // A font of tenths of a point, sized for dc (the screen when null).
    int CreatePointFont(int tenths, const char* face, HDC dc);
    int CreatePointFontEx(int tenths, const char* face, int bold, int italic, int underline, HDC dc);
    int CreatePointFontIndirect(const LOGFONTA* font, HDC dc);

private:
    HGDIOBJ handle_ = nullptr;
};

class CPen : public CGdiObject {
public:
    CPen(int style, int width, COLORREF color);
    ~CPen() override;
    HPEN GetPen() const { return GetHandle(); }
};

class CBrush : public CGdiObject {
public:
    explicit CBrush(COLORREF color);
    // Takes over brush (the stock null brush when brush is null): the CBrush deletes it.
    explicit CBrush(HBRUSH brush);
    ~CBrush() override;
    HBRUSH GetBrush() const { return GetHandle(); }
};

class CFont : public CGdiObject {
public:
    CFont() = default;
    ~CFont() override;
};

class CQORFont {
public:
    CQORFont(const std::string& faceName, double pointSize);

    int GetBold() const { return bold_; }
    void SetBold(int flag) { bold_ = flag; }
    int GetItalic() const { return italic_; }
    void SetItalic(int flag) { italic_ = flag; }
    int GetUnderline() const { return underline_; }
    void SetUnderline(int flag) { underline_ = flag; }
    double GetSize() const { return size_; }
    void SetSize(double points) { size_ = points; }
    const std::string& GetFaceName() const { return faceName_; }
    // Deletes the handle; the next request makes a font from the current settings.
    int DeleteHandle();
    HFONT GetHandle();
    // The handle, made on first use for the screen whatever dc is;
    // "Invalid '%s' font object!" when the GDI refuses the font.
    HFONT GetHandleForDC(HDC dc);

private:
    CFont font_;
    std::string faceName_;
    double size_;
    int bold_ = 0;
    int italic_ = 0;
    int underline_ = 0;
};

class CSelectObjectGuard {
public:
    CSelectObjectGuard() = default;
    CSelectObjectGuard(HDC dc, HGDIOBJ object);
    ~CSelectObjectGuard();
    CSelectObjectGuard(const CSelectObjectGuard&) = delete;
    CSelectObjectGuard& operator=(const CSelectObjectGuard&) = delete;

    void Select(HDC dc, HGDIOBJ object);
    // Puts the previous object back; harmless when nothing is selected.
    void Restore();

private:
    HDC dc_ = nullptr;
    HGDIOBJ object_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    int selected_ = 0;
};

// Orders the corners: left <= right, top <= bottom.
void NormalizeRect(RECT& rect);

}  // namespace QOR
