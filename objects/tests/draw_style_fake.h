/*
 * Builds drawing styles for tests from plain constructor arguments. Pens, brushes and fonts create
 * real platform handles, own them for their lifetime and delete them in their destructors; a style
 * only borrows pointers to such parts, so the parts must live as long as it is used. A null part
 * means that the style lacks it. Reference counting and interface lookup are answered with
 * constants by the shared base.
 */
#pragma once
// A drawing style for the device-context tests: plain values behind the style
// slots the drawing calls, with handles made from those values.

#include "objects/draw_style.h"

namespace QOR::Testing {

// Counting is not needed: the drawing code only borrows the style for a call.
template <typename I>
class NoCount : public I {
public:
    // The constant goes with a Release that never destroys the object, which a test may therefore
    // place on its stack.
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    int GetRefCount() override { return 1; }
    // Answers null where TQORObject raises an error, so a fake has to be passed as the interface
    // it derives from.
    IQORUnknownSp* QueryInterface(int) override { return nullptr; }
    IQORUnknownSp* QueryInterfaceNoAddRef(int) override { return nullptr; }
    bool Supports(int) override { return false; }
};

class FakePen : public NoCount<IQORPenStyleSp> {
public:
    FakePen(int width, COLORREF color) : width_(width), color_(color) {
        handle_ = Platform::CreatePen(Platform::PS_SOLID, width, color);
    }
    ~FakePen() { Platform::DeleteObject(handle_); }
    Platform::HPEN GetHandle() override { return handle_; }
    int GetWidth() override { return width_; }
    COLORREF GetColor() override { return color_; }
    IQORImageStandardSp* GetSymbol() override { return nullptr; }

private:
    int width_;
    COLORREF color_;
    Platform::HPEN handle_;
};

class FakeBrush : public NoCount<IQORBrushStyleSp> {
public:
    // Hatch styles start at 0 (HS_HORIZONTAL), so a negative number marks a solid brush.
    FakeBrush(COLORREF color, int kind, int hatch = -1) : color_(color), kind_(kind) {
        handle_ = hatch < 0 ? Platform::CreateSolidBrush(color) : Platform::CreateHatchBrush(hatch, color);
    }
    ~FakeBrush() { Platform::DeleteObject(handle_); }
    Platform::HBRUSH GetHandle() override { return handle_; }
    int GetKind() override { return kind_; }
    COLORREF GetColor() override { return color_; }

private:
    COLORREF color_;
    int kind_;
    Platform::HBRUSH handle_;
};

class FakeFont : public NoCount<IQORFontStyleSp> {
public:
    FakeFont(int height, int alternateHeight) {
        Platform::LOGFONTA lf{};
        Platform::lstrcpynA(lf.lfFaceName, "DejaVu Sans", 32);
        // A negative height asks GDI for a character height, a positive one for a cell height.
        lf.lfHeight = height;
        normal_ = Platform::CreateFontIndirectA(&lf);
        // The second font differs in height alone, so a measured text tells which handle was used.
        lf.lfHeight = alternateHeight;
        alternate_ = Platform::CreateFontIndirectA(&lf);
    }
    ~FakeFont() {
        Platform::DeleteObject(normal_);
        Platform::DeleteObject(alternate_);
    }
    Platform::HFONT GetHandle() override { return normal_; }
    Platform::HFONT GetAlternateHandle() override { return alternate_; }

private:
    Platform::HFONT normal_, alternate_;
};

class FakeStyle : public NoCount<IQORDrawStyleSp> {
public:
    FakeStyle(IQORPenStyleSp* pen, IQORBrushStyleSp* brush, IQORFontStyleSp* font, int backgroundMode = 2,
              COLORREF background = 0)
        : pen_(pen), brush_(brush), font_(font), mode_(backgroundMode), background_(background) {}
    int GetBackgroundMode() override { return mode_; }
    COLORREF GetBackgroundColor() override { return background_; }
    IQORPenStyleSp* GetPen() override { return pen_; }
    IQORBrushStyleSp* GetBrush() override { return brush_; }
    IQORFontStyleSp* GetFont() override { return font_; }

private:
    IQORPenStyleSp* pen_;
    IQORBrushStyleSp* brush_;
    IQORFontStyleSp* font_;
    int mode_;
    COLORREF background_;
};

}  // namespace QOR::Testing
