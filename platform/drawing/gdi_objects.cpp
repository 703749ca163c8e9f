// Device contexts, their state and mapping, the GDI objects and regions.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/drawing/gdi_internal.h"
#include "platform/drawing/gdi_raster.h"
#include "platform/drawing/metafile_internal.h"

namespace QOR::Platform {

namespace {

// Device contexts here draw on plain 32-bit bitmaps and clip with pixman regions. A DC's
// attributes sit in one DcState, which SaveDC copies and RestoreDC puts back. Each held state adds
// to the selectedCount of its objects, and DeleteObject refuses an object while that count is
// above zero. Logical coordinates go through the state's window and viewport, while the clip is
// kept in device units. Many setters hand their change to the metafile recorder before applying
// it. This counter covers objects callers must free, so stock objects and a DC's own bitmap are
// taken off it again.
std::atomic<int> g_liveObjects{0};
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// Builds the object for one stock index, or returns null for an index with no case here.
// GetStockObject calls it under its lock and keeps the result.
HGDIOBJ MakeStock(int index) {
    GdiObject* object = nullptr;
    auto brush = [](COLORREF c, bool null) {
        auto* b = new BrushObject;
        b->color = c;
        b->null = null;
        return b;
    };
    auto pen = [](COLORREF c, int style) {
        auto* p = new PenObject;
        p->color = c;
        p->style = style;
        return p;
    };
    switch (index) {
    case WHITE_BRUSH: object = brush(RGB(255, 255, 255), false); break;
    case LTGRAY_BRUSH: object = brush(RGB(192, 192, 192), false); break;
    case GRAY_BRUSH: object = brush(RGB(128, 128, 128), false); break;
    case DKGRAY_BRUSH: object = brush(RGB(64, 64, 64), false); break;
    case BLACK_BRUSH: object = brush(0, false); break;
    case NULL_BRUSH: object = brush(0, true); break;
    case WHITE_PEN: object = pen(RGB(255, 255, 255), PS_SOLID); break;
    case BLACK_PEN: object = pen(0, PS_SOLID); break;
    case NULL_PEN: object = pen(0, PS_NULL); break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
        auto* f = new FontObject;
        // A positive lfHeight asks for a cell height and a negative one for a character height, so
        // 16 and -11 are measured differently.
        f->font.lfHeight = index == SYSTEM_FONT ? 16 : -11;
        f->font.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
        std::strcpy(f->font.lfFaceName, "DejaVu Sans");
        object = f;
        break;
    }
    case DEFAULT_PALETTE: {
        auto* p = new PaletteObject;
        p->entries.push_back(PALETTEENTRY{0, 0, 0, 0});
        p->entries.push_back(PALETTEENTRY{255, 255, 255, 0});
        object = p;
        break;
    }
    default: return nullptr;
    }
    // The flag makes DeleteObject report success without freeing, so the pointer kept in the stock
    // table stays valid.
    object->stock = true;
    g_liveObjects--;  // stock objects are not the caller's
    return object;
}

// Counts one more state that refers to the object. Each Hold needs exactly one Drop, or
// DeleteObject would refuse for good or free an object still in use.
void Hold(HGDIOBJ o) {
    if (o != nullptr) o->selectedCount++;
}
void Drop(HGDIOBJ o) {
    if (o != nullptr) o->selectedCount--;
}

// Units per inch of the fixed mapping modes.
int UnitsPerInch(int mode) {
    switch (mode) {
    case MM_LOMETRIC: return 254;
    case MM_HIMETRIC: return 2540;
    case MM_LOENGLISH: return 100;
    case MM_HIENGLISH: return 1000;
    case MM_TWIPS: return 1440;
    default: return 0;
    }
}

// The DCs made here and not yet freed. Kept for the whole process, so that a DC
// freed during exit still finds it.
std::mutex& LiveDCsLock() {
    // Allocated once and never deleted, so no static destructor can take the lock away before the
    // last DC is freed.
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::unordered_set<const DeviceContext*>& LiveDCs() {
    static auto* live = new std::unordered_set<const DeviceContext*>;
    return *live;
}

// Makes a DC with the stock defaults selected. A non-null own bitmap passes to the DC and is
// deleted by DeleteDC; surface is what it draws on and may be shared, as the screen bitmap is.
DeviceContext* NewDC(DcKind kind, int dpi, BitmapObject* own, BitmapObject* surface) {
    auto* dc = new DeviceContext;
    {
        std::lock_guard<std::mutex> guard(LiveDCsLock());
        LiveDCs().insert(dc);
    }
    dc->kind = kind;
    dc->dpi = dpi;
    dc->ownBitmap = own;
    dc->state.pen = GetStockObject(BLACK_PEN);
    dc->state.brush = GetStockObject(WHITE_BRUSH);
    dc->state.font = GetStockObject(SYSTEM_FONT);
    dc->state.palette = GetStockObject(DEFAULT_PALETTE);
    dc->state.bitmap = surface;
    // Runs after the five slots are filled, so that each default gets the count that DropState
    // takes away in DeleteDC.
    HoldState(dc->state);
    return dc;
}

// Makes a bitmap with every pixel set to fill. The size is not checked here: callers pass positive
// sizes they have already limited.
BitmapObject* NewBitmap(int width, int height, bool bottomUp, uint32_t fill) {
    auto* b = new BitmapObject;
    b->width = width;
    b->height = height;
    b->bottomUp = bottomUp;
    b->pixels.assign(static_cast<size_t>(width) * height, fill);
    return b;
}

// Sets the extents that a mapping mode dictates. MM_LOENGLISH at 96 dpi gives a window of 100 by
// 100 and a viewport of 96 by -96, so 100 units make one inch, or 96 pixels, and y grows upwards.
// The isotropic and anisotropic modes keep the extents they have.
void ApplyExtents(DcState& s, int dpi) {
    int upi = UnitsPerInch(s.mapMode);
    if (s.mapMode == MM_TEXT) {
        s.windowExt = SIZE{1, 1};
        s.viewportExt = SIZE{1, 1};
    } else if (upi != 0) {
        s.windowExt = SIZE{upi, upi};
        s.viewportExt = SIZE{dpi, -dpi};
    }
}

// Returns an empty region whose deleter runs pixman's fini before the delete, since a region of
// several rectangles owns a separate block of memory.
std::shared_ptr<pixman_region32_t> NewRegion() {
    auto* r = new pixman_region32_t;
    pixman_region32_init(r);
    return std::shared_ptr<pixman_region32_t>(r, [](pixman_region32_t* p) {
        pixman_region32_fini(p);
        delete p;
    });
}

int RegionType(const pixman_region32_t* r) {
    // The cast is needed because pixman's query takes a non-const pointer; the region is only
    // read.
    int n = pixman_region32_n_rects(const_cast<pixman_region32_t*>(r));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Gives null both for a null handle and for an object of another kind, so callers need a single
// test before touching the region.
RegionObject* AsRegion(HGDIOBJ o) {
    return o != nullptr && o->kind == GdiKind::Region ? static_cast<RegionObject*>(o) : nullptr;
}

// Replaces the content of an already initialized region, whose old storage is freed first. Corners
// may come in either order: left 10 and right 0 give the span from 0 up to but not including 10. A
// box without width or height gives the empty region.
void SetRegionRect(pixman_region32_t* r, int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    pixman_region32_fini(r);
    if (left == right || top == bottom) {
        pixman_region32_init(r);
        return;
    }
    pixman_box32_t box{left, top, right, bottom};
    pixman_region32_init_with_extents(r, &box);
}

// Combines src into the DC's clip (the whole surface stands for "no clipping").
int CombineClip(HDC dc, const pixman_region32_t* src, int mode) {
    DcState& s = dc->state;
    // The result goes into a fresh region, never into the present clip, because saved states may
    // share that one through their pointer. Writing in place would change what RestoreDC brings
    // back.
    auto result = NewRegion();
    pixman_region32_t current;
    if (s.hasClip) {
        pixman_region32_init(&current);
        pixman_region32_copy(&current, s.clip.get());
    } else {
        BitmapObject* b = dc->Surface();
        // With no clip set, the operation starts from the full surface, so RGN_DIFF with a
        // rectangle leaves the surface minus that rectangle.
        pixman_region32_init_rect(&current, 0, 0, b->width, b->height);
    }
    pixman_region32_t* source = const_cast<pixman_region32_t*>(src);
    switch (mode) {
    case RGN_AND: pixman_region32_intersect(result.get(), &current, source); break;
    case RGN_OR: pixman_region32_union(result.get(), &current, source); break;
    case RGN_DIFF: pixman_region32_subtract(result.get(), &current, source); break;
    // Exclusive or is built from two differences, what is only in the clip and what is only in the
    // source. A clip spanning 0 to 10 and a source spanning 5 to 15 give 0 to 5 and 10 to 15.
    case RGN_XOR: {
        pixman_region32_t a, b;
        pixman_region32_init(&a);
        pixman_region32_init(&b);
        pixman_region32_subtract(&a, &current, source);
        pixman_region32_subtract(&b, source, &current);
        pixman_region32_union(result.get(), &a, &b);
        pixman_region32_fini(&a);
        pixman_region32_fini(&b);
        break;
    }
    case RGN_COPY: pixman_region32_copy(result.get(), source); break;
    // An unknown mode leaves before the state is touched, so the old clip stays in force.
    default: pixman_region32_fini(&current); return RGN_ERROR;
    }
    pixman_region32_fini(&current);
    s.clip = result;
    // Set even when the result is empty: an empty clip lets nothing through, whereas hasClip false
    // means no clipping at all.
    s.hasClip = true;
    return RegionType(result.get());
}

}  // namespace

GdiObject::GdiObject(GdiKind k) : kind(k) { g_liveObjects++; }
GdiObject::~GdiObject() { g_liveObjects--; }

RegionObject::RegionObject() : GdiObject(GdiKind::Region) { pixman_region32_init(&region); }
RegionObject::~RegionObject() { pixman_region32_fini(&region); }

int GetLiveGdiObjectCount() { return g_liveObjects.load(); }

// The one surface behind the screen DCs, made white on first use and kept. What one screen DC
// draws is therefore there for the next. Rows are stored top down.
BitmapObject* ScreenBitmap() {
    static BitmapObject* screen = [] {
        BitmapObject* b = NewBitmap(kScreenWidth, kScreenHeight, false, 0x00FFFFFF);
        b->stock = true;
        g_liveObjects--;
        return b;
    }();
    return screen;
}

// Counts the objects of one state. It must run once for each copy of a state that is kept, and
// DropState once when that copy goes.
void HoldState(DcState& s) {
    Hold(s.pen);
    Hold(s.brush);
    Hold(s.font);
    Hold(s.bitmap);
    Hold(s.palette);
}
void DropState(DcState& s) {
    Drop(s.pen);
    Drop(s.brush);
    Drop(s.font);
    Drop(s.bitmap);
    Drop(s.palette);
}

// ---- Device contexts ----

HDC GetDC(HWND) { return NewDC(DcKind::Screen, 96, nullptr, ScreenBitmap()); }

// Frees only DCs that came from GetDC; a memory or printer DC is refused with 0 and stays alive.
int ReleaseDC(HWND, HDC dc) {
    if (dc == nullptr || dc->kind != DcKind::Screen) return 0;
    return DeleteDC(dc);
}

// The new DC takes only the resolution of the given one, or 96 dpi for null. It starts on a 1 by 1
// bitmap of its own, so drawing has a surface before the caller selects a real one.
HDC CreateCompatibleDC(HDC dc) {
    BitmapObject* own = NewBitmap(1, 1, true, 0);
    own->stock = true;  // not deletable by callers
    // Undoes the count made by the constructor, as callers never own this bitmap. DeleteDC adds
    // one back before its delete, so the total comes out even.
    g_liveObjects--;
    return NewDC(DcKind::Memory, dc != nullptr ? dc->dpi : 96, own, own);
}

HDC CreatePrinterDC(int width, int height, int dpi) {
    // The product is taken in 64 bits so that it cannot overflow before the test. The limit is
    // 2^28 pixels, which is 1 GiB at four bytes each.
    if (width <= 0 || height <= 0 || dpi <= 0 || static_cast<int64_t>(width) * height > (int64_t{1} << 28))
        return nullptr;
    BitmapObject* page = NewBitmap(width, height, false, 0x00FFFFFF);
    page->stock = true;
    g_liveObjects--;
    return NewDC(DcKind::Printer, dpi, page, page);
}

// Frees a DC of any kind with its saved states and its own bitmap. Objects the caller selected are
// only released, not deleted.
int DeleteDC(HDC dc) {
    if (dc == nullptr) return 0;
    {
        std::lock_guard<std::mutex> guard(LiveDCsLock());
        // Taken off the list before anything is torn down, so IsLiveDC already answers false while
        // the parts are being freed.
        LiveDCs().erase(dc);
    }
    if (dc->recorder != nullptr) DestroyRecorder(dc);
    // The counts are dropped before the own bitmap is deleted: that bitmap may be held by the
    // current or a saved state, and dropping it later would write to freed memory.
    DropState(dc->state);
    for (DcState& s : dc->saved) DropState(s);
    if (dc->ownBitmap != nullptr) {
        // Balances the decrement made when this bitmap was created, since the destructor will
        // subtract one again.
        g_liveObjects++;
        delete dc->ownBitmap;
    }
    delete dc;
    return 1;
}

int GetDeviceCaps(HDC dc, int index) {
    if (dc == nullptr) return 0;
    // A DC that is recording a metafile has its answers worked out by the metafile code instead.
    if (IsRecording(dc)) return MetafileDeviceCaps(dc, index);
    BitmapObject* b = dc->Surface();
    // A memory DC reports the bitmap selected at the moment, so its size changes with
    // SelectObject. A printer DC reports its own page.
    int width = dc->kind == DcKind::Memory ? b->width : (dc->ownBitmap ? dc->ownBitmap->width : b->width);
    int height = dc->kind == DcKind::Memory ? b->height : (dc->ownBitmap ? dc->ownBitmap->height : b->height);
    if (dc->kind == DcKind::Screen) {
        width = kScreenWidth;
        height = kScreenHeight;
    }
    switch (index) {
    case TECHNOLOGY: return dc->kind == DcKind::Printer ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZRES: case PHYSICALWIDTH: return width;
    case VERTRES: case PHYSICALHEIGHT: return height;
    // Pixels to whole millimetres, rounded: 1024 pixels at 96 dpi are 270.93 mm, reported as 271.
    case HORZSIZE: return static_cast<int>(width * 25.4 / dc->dpi + 0.5);
    case VERTSIZE: return static_cast<int>(height * 25.4 / dc->dpi + 0.5);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    // The answer for devices with more colours than a count would be given for, as with the 32
    // bits per pixel here.
    case NUMCOLORS: return -1;
    case LOGPIXELSX: case LOGPIXELSY: return dc->dpi;
    case RASTERCAPS: return dc->rasterCaps;
    default: return 0;
    }
}

// Looks up the address only and never reads through it, so a handle that has already been freed
// can be passed.
bool IsLiveDC(HDC dc) {
    if (dc == nullptr) return false;
    std::lock_guard<std::mutex> guard(LiveDCsLock());
    return LiveDCs().count(dc) != 0;
}

void SetDCAntialias(HDC dc, bool on) {
    if (dc != nullptr) dc->antialias = on;
}
void SetDCRasterCaps(HDC dc, int caps) {
    if (dc != nullptr) dc->rasterCaps = caps;
}

bool GetDCAntialias(HDC dc) { return dc != nullptr && dc->antialias; }

// With a budget of 100, a request for 60 leaves 40. A request for 50 then fails and marks the
// budget spent, and a later request for 10 fails too, although 40 were left.
bool SpendPaintBudget(HDC dc, int64_t pixels) {
    if (dc->paintBudget < 0) return true;
    if (dc->paintBudgetSpent || pixels > dc->paintBudget) {
        dc->paintBudgetSpent = true;
        return false;
    }
    dc->paintBudget -= pixels;
    return true;
}

// Returns the new depth of the stack, which is the level RestoreDC takes to come back to this
// state.
int SaveDC(HDC dc) {
    if (dc == nullptr) return 0;
    RecordSimple(dc, EMR_SAVEDC, {});
    dc->saved.push_back(dc->state);
    // The copy needs holds of its own. A selected pen now counts twice and cannot be deleted until
    // both the current and the saved state let go of it.
    HoldState(dc->saved.back());
    return static_cast<int>(dc->saved.size());
}

// A positive level names a saved state counted from 1, a negative one counts back from the newest.
// With three saved, -1 means level 3 and -2 means level 2. Level 0 and levels outside the stack
// change nothing in the DC and return 0.
int RestoreDC(HDC dc, int level) {
    if (dc == nullptr) return 0;
    RecordRestore(dc, level);
    int count = static_cast<int>(dc->saved.size());
    int target = level < 0 ? count + level + 1 : level;
    if (target < 1 || target > count) return 0;
    // The outgoing state gives up its holds before it is overwritten, as the pointers needed for
    // that are lost afterwards.
    DropState(dc->state);
    dc->state = dc->saved[target - 1];
    // The restored state's hold moves over to the current state.
    for (int i = target; i < count; ++i) DropState(dc->saved[i]);
    // Removes the restored entry as well as those above it. Restoring level 2 of 3 uses saved[1],
    // drops saved[2] and keeps one entry.
    dc->saved.resize(target - 1);
    return 1;
}

// Puts the object in the slot for its kind and returns the one it replaces, which the caller
// usually selects back later. Regions and palettes go to their own functions.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (dc == nullptr || object == nullptr) return nullptr;
    RecordSelect(dc, object);
    HGDIOBJ* slot = nullptr;
    switch (object->kind) {
    case GdiKind::Pen: slot = &dc->state.pen; break;
    case GdiKind::Brush: slot = &dc->state.brush; break;
    case GdiKind::Font: slot = &dc->state.font; break;
    case GdiKind::Bitmap:
        // Screen and printer DCs keep the surface they were created with.
        if (dc->kind != DcKind::Memory) return nullptr;
        // A bitmap is on one memory DC at a time.
        if (object != dc->state.bitmap && object->selectedCount > 0 && object != dc->ownBitmap) return nullptr;
        slot = &dc->state.bitmap;
        break;
    case GdiKind::Region:
        // Selecting a region sets the clipping; the answer is the region's type.
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(dc, object)));
    case GdiKind::Palette: return SelectPalette(dc, object, false);
    }
    HGDIOBJ previous = *slot;
    // Holding before dropping keeps the count above zero when the same object is selected again.
    Hold(object);
    Drop(previous);
    *slot = object;
    if (object->kind == GdiKind::Bitmap) {
        // Selecting a bitmap resets the clipping to the new surface.
        dc->state.hasClip = false;
        // Only this state's reference goes; a saved state that shares the clip region keeps it.
        dc->state.clip.reset();
    }
    return previous;
}

// Returns the selected handle without adding a hold, so the caller must not treat it as its own to
// delete.
HGDIOBJ GetCurrentObject(HDC dc, int type) {
    if (dc == nullptr) return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->state.pen;
    case OBJ_BRUSH: return dc->state.brush;
    case OBJ_FONT: return dc->state.font;
    case OBJ_BITMAP: return dc->state.bitmap;
    case OBJ_PAL: return dc->state.palette;
    default: return nullptr;
    }
}

// Returns 0 for an object that a current or saved state still holds. The caller has to select
// something else first and then delete.
int DeleteObject(HGDIOBJ object) {
    if (object == nullptr) return 0;
    if (object->stock) return 1;  // stock objects stay; deleting one is harmless
    if (object->selectedCount > 0) return 0;
    delete object;
    return 1;
}

// Creates each stock object on first request and returns the same pointer from then on. The lock
// covers both the test and the store, so two threads cannot make the same object twice.
HGDIOBJ GetStockObject(int index) {
    static std::mutex lock;
    static HGDIOBJ table[DEFAULT_GUI_FONT + 1] = {};
    if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (table[index] == nullptr) table[index] = MakeStock(index);
    return table[index];
}

int GetObjectType(HGDIOBJ object) {
    if (object == nullptr) return 0;
    switch (object->kind) {
    case GdiKind::Pen: return OBJ_PEN;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    case GdiKind::Region: return OBJ_REGION;
    case GdiKind::Palette: return OBJ_PAL;
    }
    return 0;
}

// Generates a setter and getter pair for an attribute that accepts any value. The setter records
// the value as 32 bits, stores it and returns the old one; none is the answer for a null DC.
#define QOR_DC_ATTRIBUTE(Set, Get, Type, field, none, emr)     \
    Type Set(HDC dc, Type value) {                              \
        if (dc == nullptr) return none;                         \
        RecordSimple(dc, emr, {static_cast<int32_t>(value)});   \
        Type previous = dc->state.field;                        \
        dc->state.field = value;                                \
        return previous;                                        \
    }                                                           \
    Type Get(HDC dc) { return dc == nullptr ? none : dc->state.field; }

QOR_DC_ATTRIBUTE(SetBkColor, GetBkColor, COLORREF, bkColor, CLR_INVALID, EMR_SETBKCOLOR)
QOR_DC_ATTRIBUTE(SetTextColor, GetTextColor, COLORREF, textColor, CLR_INVALID, EMR_SETTEXTCOLOR)
QOR_DC_ATTRIBUTE(SetTextAlign, GetTextAlign, unsigned, textAlign, 0xFFFFFFFFu, EMR_SETTEXTALIGN)
#undef QOR_DC_ATTRIBUTE

int SetBkMode(HDC dc, int mode) {
    if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    RecordSimple(dc, EMR_SETBKMODE, {mode});
    // After the swap the parameter holds the old mode, which is what gets returned. The setters
    // below use the same trick.
    std::swap(dc->state.bkMode, mode);
    return mode;
}
int GetBkMode(HDC dc) { return dc == nullptr ? 0 : dc->state.bkMode; }
int SetPolyFillMode(HDC dc, int mode) {
    if (dc == nullptr || (mode != ALTERNATE && mode != WINDING)) return 0;
    RecordSimple(dc, EMR_SETPOLYFILLMODE, {mode});
    std::swap(dc->state.fillMode, mode);
    return mode;
}
int GetPolyFillMode(HDC dc) { return dc == nullptr ? 0 : dc->state.fillMode; }
int SetROP2(HDC dc, int mode) {
    // The raster operations are numbered without gaps from R2_BLACK to R2_WHITE, so a range test
    // is enough.
    if (dc == nullptr || mode < R2_BLACK || mode > R2_WHITE) return 0;
    RecordSimple(dc, EMR_SETROP2, {mode});
    std::swap(dc->state.rop2, mode);
    return mode;
}
int GetROP2(HDC dc) { return dc == nullptr ? 0 : dc->state.rop2; }
int SetStretchBltMode(HDC dc, int mode) {
    if (dc == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    RecordSimple(dc, EMR_SETSTRETCHBLTMODE, {mode});
    std::swap(dc->state.stretchMode, mode);
    return mode;
}
int GetStretchBltMode(HDC dc) { return dc == nullptr ? 0 : dc->state.stretchMode; }
int SetArcDirection(HDC dc, int direction) {
    if (dc == nullptr || (direction != AD_CLOCKWISE && direction != AD_COUNTERCLOCKWISE)) return 0;
    std::swap(dc->state.arcDirection, direction);
    return direction;
}

// ---- Mapping ----

// Device coordinates stay within +-2^30, far beyond any surface, so that every
// later conversion to an integer is defined.
void LogicalToDevice(const DcState& s, double x, double y, double* dx, double* dy, double limit) {
    *dx = std::clamp((x - s.windowOrg.x) * s.viewportExt.cx / s.windowExt.cx + s.viewportOrg.x, -limit, limit);
    *dy = std::clamp((y - s.windowOrg.y) * s.viewportExt.cy / s.windowExt.cy + s.viewportOrg.y, -limit, limit);
}

// Rounds to the nearest pixel, with halves going away from zero. The default limit of 2^30 keeps
// the result inside 32 bits, so the casts cannot overflow.
POINT ToDevice(const DcState& s, int x, int y) {
    double dx, dy;
    LogicalToDevice(s, x, y, &dx, &dy);
    return POINT{static_cast<int32_t>(std::lround(dx)), static_cast<int32_t>(std::lround(dy))};
}

// The absolute value is needed because a flipped axis has a negative ratio, while a pen width has
// no direction. At 96 dpi in MM_LOENGLISH the factor is 0.96, so a width of 10 becomes 9.6 pixels.
double ScaleX(const DcState& s) { return std::fabs(static_cast<double>(s.viewportExt.cx) / s.windowExt.cx); }
double ScaleY(const DcState& s) { return std::fabs(static_cast<double>(s.viewportExt.cy) / s.windowExt.cy); }

int SetMapMode(HDC dc, int mode) {
    if (dc == nullptr || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    RecordSimple(dc, EMR_SETMAPMODE, {mode});
    int previous = dc->state.mapMode;
    dc->state.mapMode = mode;
    // Fixed modes overwrite the extents at once. The two free modes go on with the present ones
    // until the caller sets others. The origins are kept either way.
    if (mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) ApplyExtents(dc->state, dc->dpi);
    return previous;
}
int GetMapMode(HDC dc) { return dc == nullptr ? 0 : dc->state.mapMode; }

// A logical point equal to the window origin lands on the viewport origin. The old value is handed
// out before the new one is stored.
bool SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
    if (dc == nullptr) return false;
    if (previous) *previous = dc->state.windowOrg;
    RecordSimple(dc, EMR_SETWINDOWORGEX, {x, y});
    dc->state.windowOrg = POINT{x, y};
    return true;
}
bool SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    if (dc == nullptr) return false;
    if (previous) *previous = dc->state.viewportOrg;
    RecordSimple(dc, EMR_SETVIEWPORTORGEX, {x, y});
    dc->state.viewportOrg = POINT{x, y};
    return true;
}

namespace {
// Isotropic mode keeps one unit the same size across and down: the viewport
// extent shrinks along the axis that would stretch more.
void FixIsotropic(DcState& s) {
    // The other modes may scale the two axes differently.
    if (s.mapMode != MM_ISOTROPIC) return;
    double sx = std::fabs(static_cast<double>(s.viewportExt.cx) / s.windowExt.cx);
    double sy = std::fabs(static_cast<double>(s.viewportExt.cy) / s.windowExt.cy);
    // With a window of 100 by 100 and a viewport of 200 by 100, sx is 2 and sy is 1, so the
    // viewport width becomes 1 * 100 = 100. The stored extent itself is replaced, so a later call
    // starts from the reduced value.
    if (sx > sy) {
        int v = static_cast<int>(std::lround(sy * std::abs(s.windowExt.cx)));
        s.viewportExt.cx = (s.viewportExt.cx < 0) != (s.windowExt.cx < 0) ? -v : v;
    } else if (sy > sx) {
        int v = static_cast<int>(std::lround(sx * std::abs(s.windowExt.cy)));
        s.viewportExt.cy = (s.viewportExt.cy < 0) != (s.windowExt.cy < 0) ? -v : v;
    }
}
}  // namespace

bool SetWindowExtEx(HDC dc, int x, int y, SIZE* previous) {
    if (dc == nullptr) return false;
    if (previous) *previous = dc->state.windowExt;
    // Fixed modes own their extents: the call reports success, but changes and records nothing.
    if (dc->state.mapMode != MM_ISOTROPIC && dc->state.mapMode != MM_ANISOTROPIC) return true;
    // The window extent is a divisor in LogicalToDevice and the viewport extent one in DPtoLP, so
    // neither may be zero.
    if (x == 0 || y == 0) return false;
    RecordSimple(dc, EMR_SETWINDOWEXTEX, {x, y});
    dc->state.windowExt = SIZE{x, y};
    FixIsotropic(dc->state);
    return true;
}
bool SetViewportExtEx(HDC dc, int x, int y, SIZE* previous) {
    if (dc == nullptr) return false;
    if (previous) *previous = dc->state.viewportExt;
    if (dc->state.mapMode != MM_ISOTROPIC && dc->state.mapMode != MM_ANISOTROPIC) return true;
    if (x == 0 || y == 0) return false;
    RecordSimple(dc, EMR_SETVIEWPORTEXTEX, {x, y});
    dc->state.viewportExt = SIZE{x, y};
    FixIsotropic(dc->state);
    return true;
}
bool GetWindowOrgEx(HDC dc, POINT* p) { return dc && p ? (*p = dc->state.windowOrg, true) : false; }
bool GetViewportOrgEx(HDC dc, POINT* p) { return dc && p ? (*p = dc->state.viewportOrg, true) : false; }
bool GetWindowExtEx(HDC dc, SIZE* s) { return dc && s ? (*s = dc->state.windowExt, true) : false; }
bool GetViewportExtEx(HDC dc, SIZE* s) { return dc && s ? (*s = dc->state.viewportExt, true) : false; }

// Converts the points in place with the DC's current mapping. A null array is accepted when the
// count is not positive.
bool LPtoDP(HDC dc, POINT* points, int count) {
    if (dc == nullptr || (points == nullptr && count > 0)) return false;
    for (int i = 0; i < count; ++i) points[i] = ToDevice(dc->state, points[i].x, points[i].y);
    return true;
}

// The inverse of LPtoDP, also in place. With a window extent of 100 and a viewport extent of -96,
// both origins at 0, device y -96 becomes -96 * 100 / -96 = 100.
bool DPtoLP(HDC dc, POINT* points, int count) {
    if (dc == nullptr || (points == nullptr && count > 0)) return false;
    const DcState& s = dc->state;
    for (int i = 0; i < count; ++i) {
        // The arithmetic is done in doubles and clamped to the 32-bit range before rounding,
        // because a small viewport extent can blow a coordinate up far beyond it.
        double x = std::clamp((static_cast<double>(points[i].x) - s.viewportOrg.x) * s.windowExt.cx / s.viewportExt.cx +
                                  s.windowOrg.x, -2147483647.0, 2147483647.0);
        double y = std::clamp((static_cast<double>(points[i].y) - s.viewportOrg.y) * s.windowExt.cy / s.viewportExt.cy +
                                  s.windowOrg.y, -2147483647.0, 2147483647.0);
        points[i] = POINT{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
    }
    return true;
}

// ---- Objects ----

HPEN CreatePen(int style, int width, COLORREF color) {
    // The user-defined and alternate styles lie above PS_INSIDEFRAME and are available through
    // ExtCreatePen only.
    if (style < PS_SOLID || style > PS_INSIDEFRAME || width < 0) return nullptr;
    auto* p = new PenObject;
    p->style = style;
    p->width = width;
    p->color = color & 0xFFFFFF;
    return p;
}

// Splits the packed style word into line style, type, cap and join, and returns null for any
// combination it does not support.
HPEN MakeExtendedPen(DWORD style, int width, COLORREF color, const std::vector<double>& userStyle) {
    const int kind = static_cast<int>(style & PS_STYLE_MASK);
    const bool geometric = (style & PS_TYPE_MASK) == static_cast<DWORD>(PS_GEOMETRIC);
    const int cap = static_cast<int>(style & PS_ENDCAP_MASK), join = static_cast<int>(style & PS_JOIN_MASK);
    // A cosmetic pen must have width 1 and cannot be PS_INSIDEFRAME, while PS_ALTERNATE is refused
    // for a geometric one.
    if (kind > PS_ALTERNATE || width < 0 || ((style & PS_TYPE_MASK) != 0 && !geometric) || cap > PS_ENDCAP_FLAT ||
        join > PS_JOIN_MITER || (!geometric && (width != 1 || kind == PS_INSIDEFRAME)) ||
        (geometric && kind == PS_ALTERNATE))
        return nullptr;
    if (kind == PS_USERSTYLE) {
        double period = 0;
        for (double v : userStyle) period += v;
        // The lengths must add up to more than zero, as a dash pattern without length could never
        // advance along a line. {4, 2} has a period of 6 and passes, {0, 0} is refused. Writing
        // the test as a negation also turns away a sum that is not a number.
        if (userStyle.empty() || userStyle.size() > 16 || !(period > 0)) return nullptr;
    } else if (!userStyle.empty()) {
        // Lengths given with any other style are an error and are not silently ignored.
        return nullptr;
    }
    auto* p = new PenObject;
    p->style = kind;
    p->width = width;
    p->color = color & 0xFFFFFF;
    p->extended = true;
    p->geometric = geometric;
    p->endCap = cap;
    p->join = join;
    p->userStyle = userStyle;
    return p;
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
    // Checked before the conversions below: a width above INT32_MAX would not fit the int, and a
    // null array with a count would be read.
    if (brush == nullptr || width > INT32_MAX || styleCount > 16 || (styleCount > 0 && styles == nullptr))
        return nullptr;
    // A null brush gives a plain invisible pen, and the style, width and lengths are not looked at
    // further.
    if (brush->lbStyle == BS_NULL) return CreatePen(PS_NULL, 0, 0);
    if (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_HATCHED) return nullptr;
    if ((style & PS_TYPE_MASK) == static_cast<DWORD>(PS_COSMETIC) && brush->lbStyle != BS_SOLID) return nullptr;
    return MakeExtendedPen(style, static_cast<int>(width), brush->lbColor,
                           std::vector<double>(styles, styles + styleCount));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = new BrushObject;
    // Keeps the three colour bytes and clears the top one, as the pens do.
    b->color = color & 0xFFFFFF;
    return b;
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    // The range test also keeps out -1, which marks a solid brush in BrushObject.
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
    auto* b = new BrushObject;
    b->color = color & 0xFFFFFF;
    b->hatch = hatch;
    return b;
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (font == nullptr) return nullptr;
    auto* f = new FontObject;
    f->font = *font;
    // Forces an end on the 32-character name, as the caller's structure may fill it without a
    // terminator.
    f->font.lfFaceName[31] = '\0';
    return f;
}

// With a null out it returns the size needed; otherwise it returns the bytes written, or 0 when
// size is too small. Only bitmaps and fonts are described.
int GetObjectA(HGDIOBJ object, int size, void* out) {
    if (object == nullptr) return 0;
    switch (object->kind) {
    case GdiKind::Bitmap: {
        if (out == nullptr) return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        auto* b = static_cast<BitmapObject*>(object);
        // Rows are width * 4 bytes, without padding. The pixel pointer leads straight into the
        // bitmap's own storage, so it must not be used after the bitmap is deleted.
        BITMAP info{0, b->width, b->height, b->width * 4, 1, 32, b->pixels.data()};
        std::memcpy(out, &info, sizeof info);
        return sizeof(BITMAP);
    }
    case GdiKind::Font: {
        if (out == nullptr) return sizeof(LOGFONTA);
        if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
        std::memcpy(out, &static_cast<FontObject*>(object)->font, sizeof(LOGFONTA));
        return sizeof(LOGFONTA);
    }
    default: return 0;
    }
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, unsigned usage, void** bits, void*, DWORD) {
    // Cleared first, so that a failed call leaves the caller with null and not with an old
    // pointer.
    if (bits) *bits = nullptr;
    if (info == nullptr) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // INT32_MIN is excluded because its absolute value does not fit an int, and the height is
    // turned back into one below.
    if (h.biBitCount != 32 || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) || h.biWidth <= 0 ||
        h.biHeight == 0 || h.biHeight == INT32_MIN)
        return nullptr;
    int64_t height = std::abs(static_cast<int64_t>(h.biHeight));
    if (h.biWidth * height > (int64_t{1} << 28)) return nullptr;
    // The sign of biHeight gives the row order: positive stores the bottom row first, negative the
    // top row first.
    BitmapObject* b = NewBitmap(h.biWidth, static_cast<int>(height), h.biHeight > 0, 0);
    // The caller writes directly to the storage that drawing uses. The bitmap keeps ownership, and
    // the pointer ends with it.
    if (bits) *bits = b->pixels.data();
    return b;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (int64_t{1} << 28)) return nullptr;
    return NewBitmap(width, height, true, 0);
}

HPALETTE CreatePalette(const PALETTEENTRY* entries, int count) {
    if (entries == nullptr || count <= 0 || count > 65536) return nullptr;
    auto* p = new PaletteObject;
    p->entries.assign(entries, entries + count);
    return p;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool) {
    if (dc == nullptr || palette == nullptr || palette->kind != GdiKind::Palette) return nullptr;
    HGDIOBJ previous = dc->state.palette;
    // Same order as in SelectObject: hold the new one first, so that selecting the current palette
    // again never brings its count to zero.
    Hold(palette);
    Drop(previous);
    dc->state.palette = palette;
    return previous;
}

unsigned GetSystemPaletteEntries(HDC, unsigned, unsigned, PALETTEENTRY*) { return 0; }

// The surfaces hold 32-bit colour: realizing maps nothing.
unsigned RealizePalette(HDC dc) { return dc == nullptr ? 0xFFFFFFFFu : 0; }

unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* out) {
    if (palette == nullptr || palette->kind != GdiKind::Palette) return 0;
    auto* p = static_cast<PaletteObject*>(palette);
    // Without a buffer the answer is the total number of entries, whatever start and count are.
    if (out == nullptr) return static_cast<unsigned>(p->entries.size());
    unsigned n = 0;
    // Stops at the end of the palette: with 4 entries, start 2 and count 5 copy two. A start past
    // the end copies none.
    for (unsigned i = start; i < p->entries.size() && n < count; ++i) out[n++] = p->entries[i];
    return n;
}

// ---- Regions ----

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* r = new RegionObject;
    SetRegionRect(&r->region, left, top, right, bottom);
    return r;
}
HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    auto* r = new RegionObject;
    std::vector<pixman_box32_t> boxes = EllipseSpans(left, top, right, bottom);
    // The constructor has already initialized the region, so it is closed before pixman
    // initializes it again from the boxes.
    pixman_region32_fini(&r->region);
    pixman_region32_init_rects(&r->region, boxes.data(), static_cast<int>(boxes.size()));
    return r;
}

// Builds one region from several polygons whose points lie one after another in a single array.
// With counts 3 and 4, the second polygon starts at points[3]. All rings go to PolygonSpans
// together, so the fill mode decides how overlaps and holes come out.
HRGN CreatePolyPolygonRgn(const POINT* points, const int* counts, int polygons, int fillMode) {
    if (points == nullptr || counts == nullptr || polygons <= 0) return nullptr;
    std::vector<std::vector<PointD>> rings;
    const POINT* p = points;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 0) return nullptr;
        std::vector<PointD> ring;
        for (int k = 0; k < counts[i]; ++k) ring.push_back(PointD{static_cast<double>(p[k].x), static_cast<double>(p[k].y)});
        p += counts[i];
        rings.push_back(std::move(ring));
    }
    std::vector<pixman_box32_t> boxes;
    // The region object is made only after this succeeds, so the failure path has nothing to free.
    if (!PolygonSpans(rings, fillMode == WINDING, &boxes)) return nullptr;
    auto* r = new RegionObject;
    pixman_region32_fini(&r->region);
    pixman_region32_init_rects(&r->region, boxes.data(), static_cast<int>(boxes.size()));
    return r;
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    // The address of the parameter serves as a one-element array of counts, used only during the
    // call.
    return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}

// Stores a combined with b in destination, which must be an existing region. b is not looked at
// for RGN_COPY and may be null then.
int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode) {
    RegionObject* d = AsRegion(destination);
    RegionObject* ra = AsRegion(a);
    RegionObject* rb = AsRegion(b);
    if (d == nullptr || ra == nullptr || (mode != RGN_COPY && rb == nullptr)) return RGN_ERROR;
    pixman_region32_t result;
    // Working in a temporary lets destination be the same region as a or b, and leaves it
    // unchanged when the mode is unknown.
    pixman_region32_init(&result);
    switch (mode) {
    case RGN_AND: pixman_region32_intersect(&result, &ra->region, &rb->region); break;
    case RGN_OR: pixman_region32_union(&result, &ra->region, &rb->region); break;
    case RGN_DIFF: pixman_region32_subtract(&result, &ra->region, &rb->region); break;
    case RGN_XOR: {
        pixman_region32_t x, y;
        pixman_region32_init(&x);
        pixman_region32_init(&y);
        pixman_region32_subtract(&x, &ra->region, &rb->region);
        pixman_region32_subtract(&y, &rb->region, &ra->region);
        pixman_region32_union(&result, &x, &y);
        pixman_region32_fini(&x);
        pixman_region32_fini(&y);
        break;
    }
    case RGN_COPY: pixman_region32_copy(&result, &ra->region); break;
    default: pixman_region32_fini(&result); return RGN_ERROR;
    }
    pixman_region32_copy(&d->region, &result);
    pixman_region32_fini(&result);
    return RegionType(&d->region);
}

// The right and bottom edges are outside: a region from 0,0 to 10,10 contains 9,9 but not 10,10.
bool PtInRegion(HRGN region, int x, int y) {
    RegionObject* r = AsRegion(region);
    return r != nullptr && pixman_region32_contains_point(&r->region, x, y, nullptr);
}

int GetRgnBox(HRGN region, RECT* box) {
    RegionObject* r = AsRegion(region);
    if (r == nullptr || box == nullptr) return RGN_ERROR;
    pixman_box32_t* e = pixman_region32_extents(&r->region);
    *box = RECT{e->x1, e->y1, e->x2, e->y2};
    // An empty region gives an all-zero box, whatever extents pixman keeps for it.
    if (pixman_region32_not_empty(&r->region) == 0) *box = RECT{};
    return RegionType(&r->region);
}

int OffsetRgn(HRGN region, int dx, int dy) {
    RegionObject* r = AsRegion(region);
    if (r == nullptr) return RGN_ERROR;
    pixman_region32_translate(&r->region, dx, dy);
    return RegionType(&r->region);
}

// Compares the covered area, so two separate objects can be equal. An invalid handle makes the
// answer false, even against itself.
bool EqualRgn(HRGN a, HRGN b) {
    RegionObject* ra = AsRegion(a);
    RegionObject* rb = AsRegion(b);
    return ra != nullptr && rb != nullptr && pixman_region32_equal(&ra->region, &rb->region);
}

// Sets or, for null, removes the clip. The region is taken in device units and is not mapped.
int SelectClipRgn(HDC dc, HRGN region) {
    if (dc == nullptr) return RGN_ERROR;
    if (region == nullptr) {
        RecordSimple(dc, EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
        dc->state.hasClip = false;
        dc->state.clip.reset();
        // Without a clip the whole surface is open, which is a single rectangle.
        return SIMPLEREGION;
    }
    return ExtSelectClipRgn(dc, region, RGN_COPY);
}

int ExtSelectClipRgn(HDC dc, HRGN region, int mode) {
    if (dc == nullptr) return RGN_ERROR;
    RegionObject* r = AsRegion(region);
    if (r == nullptr) {
        if (mode != RGN_COPY) return RGN_ERROR;
        // This does not loop, as SelectClipRgn deals with null by itself and calls back only with
        // a non-null handle.
        return SelectClipRgn(dc, nullptr);
    }
    return CombineClip(dc, &r->region, mode);
}

namespace {
// Maps two opposite corners to device units and combines the rectangle with the clip. When the y
// axis is flipped, top 0 and bottom 100 become 0 and -96 at 96 dpi in MM_LOENGLISH, and
// SetRegionRect puts them in order.
int ClipWithLogicalRect(HDC dc, int left, int top, int right, int bottom, int mode) {
    if (dc == nullptr) return RGN_ERROR;
    POINT a = ToDevice(dc->state, left, top);
    POINT b = ToDevice(dc->state, right, bottom);
    pixman_region32_t rect;
    pixman_region32_init(&rect);
    SetRegionRect(&rect, a.x, a.y, b.x, b.y);
    int result = CombineClip(dc, &rect, mode);
    // CombineClip has made its own result, so the temporary can go whatever it returned.
    pixman_region32_fini(&rect);
    return result;
}
}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    RecordSimple(dc, EMR_INTERSECTCLIPRECT, {left, top, right, bottom});
    return ClipWithLogicalRect(dc, left, top, right, bottom, RGN_AND);
}
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    RecordSimple(dc, EMR_EXCLUDECLIPRECT, {left, top, right, bottom});
    return ClipWithLogicalRect(dc, left, top, right, bottom, RGN_DIFF);
}

// Gives the bounds of the visible area in logical units, while the return value is the type of the
// device area itself.
int GetClipBox(HDC dc, RECT* box) {
    if (dc == nullptr || box == nullptr) return RGN_ERROR;
    BitmapObject* b = dc->Surface();
    pixman_region32_t area;
    pixman_region32_init_rect(&area, 0, 0, b->width, b->height);
    // A clip may reach beyond the surface, since RGN_COPY and RGN_OR take a region as it is, so it
    // is cut to the surface here.
    if (dc->state.hasClip) pixman_region32_intersect(&area, &area, dc->state.clip.get());
    int type = RegionType(&area);
    pixman_box32_t* e = pixman_region32_extents(&area);
    // The extents pointer leads into area, so the numbers are copied out before area is closed.
    RECT device = type == NULLREGION ? RECT{} : RECT{e->x1, e->y1, e->x2, e->y2};
    pixman_region32_fini(&area);
    // The mapping can swap left with right or top with bottom, which is why the corners are sorted
    // again after the conversion.
    POINT corners[2] = {{device.left, device.top}, {device.right, device.bottom}};
    DPtoLP(dc, corners, 2);
    *box = RECT{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
    return type;
}

// Returns 1 with a copy of the clip in device units, 0 when the DC has no clip, and -1 for a bad
// handle. region is left as it was in the last two cases.
int GetClipRgn(HDC dc, HRGN region) {
    RegionObject* r = AsRegion(region);
    if (dc == nullptr || r == nullptr) return -1;
    if (!dc->state.hasClip) return 0;
    pixman_region32_copy(&r->region, dc->state.clip.get());
    return 1;
}

// ---- Small helpers ----

int lstrlenA(const char* text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }

// Copies at most size - 1 characters and always ends the text when size is positive: "hello" with
// size 4 becomes "hel". A null source gives an empty string.
char* lstrcpynA(char* destination, const char* source, int size) {
    if (destination == nullptr || size <= 0) return destination;
    int i = 0;
    for (; source != nullptr && i < size - 1 && source[i] != '\0'; ++i) destination[i] = source[i];
    destination[i] = '\0';
    return destination;
}

bool SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (rect == nullptr) return false;
    *rect = RECT{left, top, right, bottom};
    return true;
}

// Edges that touch or are reversed count as empty, and so does a null pointer.
bool IsRectEmpty(const RECT* rect) {
    return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top;
}

bool IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (out == nullptr || a == nullptr || b == nullptr) return false;
    // Worked out in a local first, so out may be the same rectangle as a or b. Spans 0 to 10 and
    // 10 to 20 give left 10 and right 10, which is empty, so out is zeroed and the result is
    // false.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *out = RECT{};
        return false;
    }
    *out = r;
    return true;
}

// Gives direct access to the pixels of the selected bitmap; any output pointer may be null. The
// address holds only while that bitmap exists.
bool GetDCSurface(HDC dc, uint32_t** topRow, int* strideInPixels, int* width, int* height) {
    if (dc == nullptr) return false;
    BitmapObject* b = dc->Surface();
    if (topRow) *topRow = b->Row(0);
    // Adding the stride moves one row down the picture in either storage order. A bottom-up bitmap
    // 4 wide and 3 high has its top row at pixel 8 and a stride of -4, so the rows start at 8, 4
    // and 0.
    if (strideInPixels) *strideInPixels = b->bottomUp ? -b->width : b->width;
    if (width) *width = b->width;
    if (height) *height = b->height;
    return true;
}

}  // namespace QOR::Platform
