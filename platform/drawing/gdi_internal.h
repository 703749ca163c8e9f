#pragma once
// The objects behind the drawing layer's handles; shared by its source files only.

#include <pixman.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/drawing/gdi.h"

namespace QOR::Platform {

enum class GdiKind { Pen, Brush, Font, Bitmap, Region, Palette };

struct GdiObject {
    explicit GdiObject(GdiKind k);
    virtual ~GdiObject();
    GdiKind kind;
    bool stock = false;
    // DCs (and saved states) that hold it; the stock objects are shared by the DCs
    // of every thread.
    std::atomic<int> selectedCount{0};
};

struct PenObject : GdiObject {
    PenObject() : GdiObject(GdiKind::Pen) {}
    int style = PS_SOLID;  // PS_SOLID .. PS_ALTERNATE
    int width = 0;
    COLORREF color = 0;
    // Made by ExtCreatePen: the type, cap and join, and a user style's lengths
    // (logical units for a geometric pen, pixels for a cosmetic one).
    bool extended = false;
    bool geometric = false;
    int endCap = PS_ENDCAP_ROUND;
    int join = PS_JOIN_ROUND;
    std::vector<double> userStyle;
};

// ExtCreatePen with the user style's lengths as they are (not whole numbers).
HPEN MakeExtendedPen(DWORD style, int width, COLORREF color, const std::vector<double>& userStyle);

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(GdiKind::Brush) {}
    bool null = false;
    int hatch = -1;  // -1: solid
    COLORREF color = 0;
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(GdiKind::Font) {}
    LOGFONTA font{};
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(GdiKind::Bitmap) {}
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    std::vector<uint32_t> pixels;  // DIB rows as stored (0x00RRGGBB)
    uint32_t* Row(int y) { return pixels.data() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * width; }
};

struct RegionObject : GdiObject {
    RegionObject();
    ~RegionObject() override;
    pixman_region32_t region;
};

struct PaletteObject : GdiObject {
    PaletteObject() : GdiObject(GdiKind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

// One saved or current set of DC attributes. Objects are counted while held.
struct DcState {
    HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr, bitmap = nullptr, palette = nullptr;
    int bkMode = OPAQUE;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = 0;
    unsigned textAlign = 0;
    int fillMode = ALTERNATE;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    int mapMode = MM_TEXT;
    POINT windowOrg, viewportOrg;
    SIZE windowExt{1, 1}, viewportExt{1, 1};
    POINT current;
    bool hasClip = false;
    std::shared_ptr<pixman_region32_t> clip;  // device units, shared until changed
};

enum class DcKind { Screen, Memory, Printer };

struct MetafileRecorder;  // metafile DCs: what is drawn becomes records

struct DeviceContext {
    DcKind kind = DcKind::Memory;
    int dpi = 96;
    bool antialias = false;
    int rasterCaps = kDefaultRasterCaps;
    BitmapObject* ownBitmap = nullptr;  // the default bitmap of a memory DC, the page of a printer DC
    DcState state;
    std::vector<DcState> saved;
    MetafileRecorder* recorder = nullptr;
    // Pixels the DC may still lay down (negative: no limit); once a drawing
    // would take more, it and everything after it is left out and the budget is
    // spent. The metafile player sets it for the time of a playback.
    int64_t paintBudget = -1;
    bool paintBudgetSpent = false;

    BitmapObject* Surface() { return static_cast<BitmapObject*>(state.bitmap); }
};

// Takes pixels from the DC's painting budget: false, and the budget spent, when
// what is left does not cover them.
bool SpendPaintBudget(HDC dc, int64_t pixels);

// Kept alive for the whole process.
BitmapObject* ScreenBitmap();

// Device from logical coordinates, as doubles held within +-limit, and rounded.
void LogicalToDevice(const DcState& s, double x, double y, double* dx, double* dy, double limit = 0x1p30);
POINT ToDevice(const DcState& s, int x, int y);
// Device lengths of a logical width (pens).
double ScaleX(const DcState& s);
double ScaleY(const DcState& s);

// Counted hold and release of objects referenced by a state.
void HoldState(DcState& s);
void DropState(DcState& s);

}  // namespace QOR::Platform
