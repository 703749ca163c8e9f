#pragma once
// The drawing-style component the device-context drawing takes its pen, brush
// and font from. It belongs to a component outside the library: only the slots
// named here are called, every one without arguments; the others are reserved so
// the named ones keep their numbers. Handles it answers are borrowed.

#include "objects/query_interface.h"
#include "platform/drawing/gdi.h"

#define QOR_STYLE_RESERVED(n) \
    virtual void Reserved##n() {}

namespace QOR {

class IQORImageStandardSp;

class IQORPenStyleSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    QOR_STYLE_RESERVED(3) QOR_STYLE_RESERVED(4)
    virtual Platform::HPEN GetHandle() = 0;  // 5
    QOR_STYLE_RESERVED(6) QOR_STYLE_RESERVED(7) QOR_STYLE_RESERVED(8)
    // Pen width in pixels.
    virtual int GetWidth() = 0;  // 9
    QOR_STYLE_RESERVED(10)
    // Also the colour of text.
    virtual COLORREF GetColor() = 0;  // 11
    QOR_STYLE_RESERVED(12) QOR_STYLE_RESERVED(13) QOR_STYLE_RESERVED(14) QOR_STYLE_RESERVED(15)
    QOR_STYLE_RESERVED(16) QOR_STYLE_RESERVED(17)
    // An image drawn as the point or rectangle symbol; null for none.
    virtual IQORImageStandardSp* GetSymbol() = 0;  // 18

protected:
    ~IQORPenStyleSp() = default;
};

class IQORBrushStyleSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    QOR_STYLE_RESERVED(3) QOR_STYLE_RESERVED(4) QOR_STYLE_RESERVED(5)
    virtual Platform::HBRUSH GetHandle() = 0;  // 6
    QOR_STYLE_RESERVED(7)
    // 101: leave the DC's background mode and colour alone.
    virtual int GetKind() = 0;  // 8
    QOR_STYLE_RESERVED(9)
    // The colour of point markers.
    virtual COLORREF GetColor() = 0;  // 10

protected:
    ~IQORBrushStyleSp() = default;
};

class IQORFontStyleSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    QOR_STYLE_RESERVED(3) QOR_STYLE_RESERVED(4) QOR_STYLE_RESERVED(5) QOR_STYLE_RESERVED(6)
    QOR_STYLE_RESERVED(7) QOR_STYLE_RESERVED(8) QOR_STYLE_RESERVED(9) QOR_STYLE_RESERVED(10)
    QOR_STYLE_RESERVED(11) QOR_STYLE_RESERVED(12) QOR_STYLE_RESERVED(13) QOR_STYLE_RESERVED(14)
    QOR_STYLE_RESERVED(15) QOR_STYLE_RESERVED(16) QOR_STYLE_RESERVED(17) QOR_STYLE_RESERVED(18)
    QOR_STYLE_RESERVED(19) QOR_STYLE_RESERVED(20) QOR_STYLE_RESERVED(21) QOR_STYLE_RESERVED(22)
    QOR_STYLE_RESERVED(23) QOR_STYLE_RESERVED(24) QOR_STYLE_RESERVED(25) QOR_STYLE_RESERVED(26)
    QOR_STYLE_RESERVED(27) QOR_STYLE_RESERVED(28) QOR_STYLE_RESERVED(29)
    virtual Platform::HFONT GetHandle() = 0;  // 30
    QOR_STYLE_RESERVED(31)
    virtual Platform::HFONT GetAlternateHandle() = 0;  // 32

protected:
    ~IQORFontStyleSp() = default;
};

class IQORDrawStyleSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    QOR_STYLE_RESERVED(3) QOR_STYLE_RESERVED(4) QOR_STYLE_RESERVED(5) QOR_STYLE_RESERVED(6)
    QOR_STYLE_RESERVED(7) QOR_STYLE_RESERVED(8) QOR_STYLE_RESERVED(9) QOR_STYLE_RESERVED(10)
    QOR_STYLE_RESERVED(11) QOR_STYLE_RESERVED(12) QOR_STYLE_RESERVED(13)
    // 1: transparent background; any other value opaque.
    virtual int GetBackgroundMode() = 0;  // 14
    QOR_STYLE_RESERVED(15)
    // Behind hatches and pen gaps.
    virtual COLORREF GetBackgroundColor() = 0;  // 16
    QOR_STYLE_RESERVED(17) QOR_STYLE_RESERVED(18) QOR_STYLE_RESERVED(19) QOR_STYLE_RESERVED(20)
    QOR_STYLE_RESERVED(21) QOR_STYLE_RESERVED(22) QOR_STYLE_RESERVED(23) QOR_STYLE_RESERVED(24)
    QOR_STYLE_RESERVED(25) QOR_STYLE_RESERVED(26) QOR_STYLE_RESERVED(27) QOR_STYLE_RESERVED(28)
    QOR_STYLE_RESERVED(29)
    // Null parts: no outline, no fill, no text.
    virtual IQORPenStyleSp* GetPen() = 0;      // 30
    virtual IQORBrushStyleSp* GetBrush() = 0;  // 31
    virtual IQORFontStyleSp* GetFont() = 0;    // 32

protected:
    ~IQORDrawStyleSp() = default;
};

}  // namespace QOR

#undef QOR_STYLE_RESERVED
