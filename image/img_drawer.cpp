// The image drawer and its draw cache (see img_drawer.h).

#include "image/img_drawer.h"

#include <algorithm>
#include <cmath>

#include "foundation/clip_region_hierarchy.h"
#include "foundation/dll_loader.h"
#include "foundation/library_context.h"
#include "foundation/text_exception.h"
#include "image/qor_img.h"
#include "objects/clip_region_object.h"
#include "platform/system_colors.h"
#include "raster/gdi_helpers.h"
#include "raster/img_util.h"

namespace QOR {

namespace P = Platform;

namespace {

// The TECHNOLOGY value by which IsCacheableDevice knows a metafile.
constexpr int kMetafileTechnology = 5;

// MSVFW32.DLL, found by the system's search rules as a system library is; loaded
// on first use and kept for the life of the process (drawers of static images
// close their handles after everything else has gone).
CDllLoader& DrawDibLibrary() {
    static CDllLoader* loader = new CDllLoader(P::kMsVfw32DllName, 1);
    return *loader;
}

// The DrawDib functions the drawer calls, those a picture's draw needs first.
// Every call names its function through this table, so DrawDibLibraryError
// asks for each one the drawer may call.
enum DrawDibCall { kDrawDibOpen, kDrawDibDraw, kDrawDibSetPalette, kDrawDibRealize, kDrawDibClose, kDrawDibCalls };
// The names must stand in the order of DrawDibCall, whose values index this array. A surplus name
// fails to compile, but a forgotten one would leave a null entry.
constexpr const char* kDrawDibFunctions[kDrawDibCalls] = {"DrawDibOpen", "DrawDibDraw", "DrawDibSetPalette",
                                                          "DrawDibRealize", "DrawDibClose"};

// Nothing ties F to call, so the two must be chosen together. Loading or lookup may raise a
// CTextException: the destructor and the palette code drop it, DrawDibToDC replaces it with its
// own message.
template <typename F>
F DrawDibFunction(DrawDibCall call) {
    CDllLoader& library = DrawDibLibrary();
    if (!library.IsLoaded()) library.Load();
    return library.GetFunctionAs<F>(kDrawDibFunctions[call]);
}

// The system's halftone palette of a palette device: the 216-colour cube and a grey ramp.
HPALETTE MakeHalftonePalette() {
    P::PALETTEENTRY entries[256] = {};
    int n = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries[n++] = P::PALETTEENTRY{static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51),
                                               static_cast<BYTE>(b * 51), 0};
    // The cube fills 216 entries with levels 0, 51 up to 255, which leaves 40 greys: i runs from 0
    // to 39 and v from 0 to 255, for example i = 20 gives 5100 / 39 = 130.
    for (int i = 0; n < 256; ++i, ++n) {
        BYTE v = static_cast<BYTE>(i * 255 / 39);
        entries[n] = P::PALETTEENTRY{v, v, v, 0};
    }
    return P::CreatePalette(entries, 256);
}

// a + b held inside the int range: rectangle edges of callers' coordinates.
int AddClamped(int a, int64_t b) { return static_cast<int>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }

// The inclusive rectangle of width x height pixels at (x, y).
RECT InclusiveRect(int x, int y, int width, int height) {
    // The last pixel belongs to the rectangle: x = 10 and width = 5 give 10 to 14. The subtraction
    // is done in 64 bits, so an extreme width cannot overflow before the clamp.
    return RECT{x, y, AddClamped(x, int64_t{width} - 1), AddClamped(y, int64_t{height} - 1)};
}

}  // namespace

// Loads the library and asks for each function in the table; the first failure ends the probe and
// its text is returned, while an empty string means all five were found. It lets a caller learn
// the reason beforehand, since Draw swallows such errors.
String DrawDibLibraryError() {
    try {
        CDllLoader& library = DrawDibLibrary();
        if (!library.IsLoaded()) library.Load();
        for (const char* name : kDrawDibFunctions) library.GetFunction(name);
        return String();
    } catch (const CTextException& e) {
        return String(e.GetText());
    }
}

// ---- Draw cache --------------------------------------------------------------------

int CDrawCache::Free() {
    if (memoryDC_ != nullptr) {
        // Deleting the DC releases the bitmap selected into it.
        P::DeleteDC(memoryDC_);
        memoryDC_ = nullptr;
    }
    // Has to come after the DC is deleted: GDI does not delete a bitmap that is still selected
    // into a DC.
    if (bitmap_ != nullptr) {
        P::DeleteObject(bitmap_);
        bitmap_ = nullptr;
        bitsPerPixel_ = resolutionX_ = resolutionY_ = 0;
    }
    dib_.Free();
    return 1;
}

// Printers and metafiles get no cached bitmap, so DrawFromCache finds no memory DC for them and
// takes another route. The DIB side of the cache does not ask this.
bool CDrawCache::IsCacheableDevice(HDC dc) {
    int technology = P::GetDeviceCaps(dc, P::TECHNOLOGY);
    return technology != P::DT_RASPRINTER && technology != kMetafileTechnology;
}

// A stored bitmap fits a device with the same colour depth and both resolutions, so drawing to a
// monitor of another depth makes it unusable. The picture itself is not compared: after a change
// of its pixels the old bitmap is served until Free runs.
bool CDrawCache::Matches(HDC dc) const {
    return bitmap_ != nullptr && IsCacheableDevice(dc) && P::GetDeviceCaps(dc, P::BITSPIXEL) == bitsPerPixel_ &&
           P::GetDeviceCaps(dc, P::LOGPIXELSX) == resolutionX_ && P::GetDeviceCaps(dc, P::LOGPIXELSY) == resolutionY_;
}

// On success the pair still belongs to the cache, so the caller must not delete either part or
// select another bitmap into the DC.
bool CDrawCache::GetBitmap(HDC dc, HBITMAP* bitmap, HDC* memoryDC) {
    *bitmap = nullptr;
    *memoryDC = nullptr;
    if (!Matches(dc)) return false;
    *bitmap = bitmap_;
    *memoryDC = memoryDC_;
    return true;
}

// Both pointers go in and out. When a matching pair is stored already, it is answered in their
// place and the caller still owns the pair it made. When the new pair is taken, both come back
// null. False means refused, with ownership unchanged.
bool CDrawCache::StoreBitmap(HDC dc, HBITMAP* bitmap, HDC* memoryDC) {
    if (Matches(dc)) {
        *bitmap = bitmap_;
        *memoryDC = memoryDC_;
        return true;
    }
    if (!IsCacheableDevice(dc) || *bitmap == nullptr || *memoryDC == nullptr) return false;
    // Empties the whole cache, a held DIB included. It also zeroes the depth and resolutions, so
    // these are read from dc only afterwards.
    Free();
    bitsPerPixel_ = P::GetDeviceCaps(dc, P::BITSPIXEL);
    resolutionX_ = P::GetDeviceCaps(dc, P::LOGPIXELSX);
    resolutionY_ = P::GetDeviceCaps(dc, P::LOGPIXELSY);
    bitmap_ = *bitmap;
    memoryDC_ = *memoryDC;
    *bitmap = nullptr;
    *memoryDC = nullptr;
    return true;
}

// Renders the image and offers the result to the cache. Both outputs stay null even on success, so
// FetchCached asks GetBitmap again; true says that the device can be cached, not that a bitmap was
// stored.
bool CDrawCache::CreateBitmap(HDC dc, CQORImgBase& image, int drawMode, double opacity, HBITMAP* bitmap,
                              HDC* memoryDC) {
    *bitmap = nullptr;
    *memoryDC = nullptr;
    if (!IsCacheableDevice(dc)) return false;
    HBITMAP made = nullptr;
    // AlphaBlendFromCache sets AC_SRC_ALPHA for 32-bit pictures, which reads alpha from the source
    // bitmap, so this case takes the RGBA route.
    if (drawMode == kDrawModeAlphaBlend && image.GetBitsPerPixel() == 32) {
        // The constant opacity is applied by the blend itself.
        image.CreateBitmapFromRGBA(dc, made);
    } else {
        image.CreateBitmap(dc, made);
    }
    HDC memory = P::CreateCompatibleDC(dc);
    // Null here covers a missing DC, a missing bitmap and a failed selection alike, so one cleanup
    // below serves all three.
    P::HGDIOBJ previous = memory != nullptr && made != nullptr ? P::SelectObject(memory, made) : nullptr;
    if (previous == nullptr) {
        if (memory != nullptr) P::DeleteDC(memory);
        if (made != nullptr) P::DeleteObject(made);
        return true;
    }
    // Copies are passed because StoreBitmap overwrites its arguments; memory and made still name
    // our own pair for the cleanup. A null storedBitmap afterwards shows that the cache took it.
    HBITMAP storedBitmap = made;
    HDC storedDC = memory;
    if (!StoreBitmap(dc, &storedBitmap, &storedDC) || storedBitmap != nullptr) {
        // Refused, or a stored pair answered instead: ours goes.
        P::SelectObject(memory, previous);
        P::DeleteDC(memory);
        P::DeleteObject(made);
    }
    return true;
}

bool CDrawCache::GetDib(void** pointer) {
    *pointer = dib_.Get() != nullptr ? P::GlobalLock(dib_.Get()) : nullptr;
    // Fixed blocks: the address stays valid without the lock.
    if (*pointer != nullptr) P::GlobalUnlock(dib_.Get());
    return *pointer != nullptr;
}

// Takes ownership of dib. Replacing an old DIB goes through Free and so drops the cached bitmap as
// well; storing the first one leaves the bitmap in place.
bool CDrawCache::StoreDib(HGLOBAL dib) {
    if (dib_.Get() != nullptr) Free();
    dib_.Attach(dib);
    return true;
}

void CDrawCache::CreateDib(HDC, CQORImgBase& image, void** pointer) {
    *pointer = nullptr;
    // Frees the new DIB if something raises before Detach passes it to the cache. The output
    // pointer stays null, so the caller fetches the address with GetDib.
    CGlobalHandle made;
    image.CreateDIB(made);
    StoreDib(made.Detach());
}

// Counts pixel rows in units of 1,000,000 bytes, without the DIB's header and colour table. A DIB
// of 1000 x 500 pixels at 24 bits has rows of 3000 bytes and gives 1.5.
double CDrawCache::GetMemoryMB() {
    double bytes = 0;
    if (bitmap_ != nullptr) {
        P::BITMAP info{};
        if (P::GetObjectA(bitmap_, sizeof info, &info) != 0)
            bytes += static_cast<double>(info.bmWidthBytes) * info.bmHeight;
    }
    if (dib_.Get() != nullptr) {
        auto* header = static_cast<const BITMAPINFOHEADER*>(P::GlobalLock(dib_.Get()));
        if (header != nullptr) {
            // The height of a top-down DIB is negative, hence the absolute value. The product is
            // formed in double so that a large picture does not overflow int.
            bytes += static_cast<double>(GetAbsHeight(header)) * GetDibStride(header->biWidth, header->biBitCount);
            P::GlobalUnlock(dib_.Get());
        }
    }
    return bytes / 1000000.0;
}

// ---- View guard --------------------------------------------------------------------

CDrawerViewGuard::CDrawerViewGuard(CQORImgDrawer* drawer, int stretchMode, int alignment, int proportional)
    : drawer_(drawer),
      stretchMode_(drawer->stretchMode),
      alignment_(drawer->alignment),
      proportional_(drawer->proportional) {
    // The initialisers have saved the old values by now. The destructor puts them back even when
    // the draw raises, so the drawer must outlive the guard.
    drawer->stretchMode = stretchMode;
    drawer->alignment = alignment;
    drawer->proportional = proportional;
}

CDrawerViewGuard::~CDrawerViewGuard() {
    drawer_->stretchMode = stretchMode_;
    drawer_->alignment = alignment_;
    drawer_->proportional = proportional_;
}

// ---- Drawer --------------------------------------------------------------------------

CQORImgDrawer::CQORImgDrawer(CQORImg* image) : image(image) {
    // The fill colour starts as the system's 3D face colour at the time of construction.
    COleColor face;
    face.FromSystemColor(P::COLOR_3DFACE);
    backColor = face.result;
}

CQORImgDrawer::~CQORImgDrawer() {
    if (halftonePalette_ != nullptr) P::DeleteObject(halftonePalette_);
    if (drawDib_ != nullptr) {
        // Getting the function may raise, and an exception must not leave a destructor.
        try {
            DrawDibFunction<P::DrawDibCloseFunction>(kDrawDibClose)(drawDib_);
        } catch (const CTextException&) {
        }
    }
}

int CQORImgDrawer::FreeCache() { return cache.Free(); }

double CQORImgDrawer::GetCacheMemoryMB() { return cache.GetMemoryMB(); }

int CQORImgDrawer::RefreshCache(int, int) { return cache.Refresh(); }

// The size passes through himetric units of 0.01 mm, so it depends on the resolution of dc and not
// on the pixel count alone: 2540 units are one inch, which is 96 pixels on a 96-dpi device.
P::SIZE CQORImgDrawer::NaturalSize(HDC dc) const {
    P::SIZE himetric;
    image->ImagePixelsToHimetric(himetric, P::SIZE{image->GetWidth(), image->GetHeight()});
    int x = himetric.cx, y = himetric.cy;
    HimetricToDevicePixels(0, dc, 0, 0, &x, &y);
    return P::SIZE{x, y};
}

void CQORImgDrawer::DrawToDC(HDC dc, int left, int top, int right, int bottom, int unit,
                             IQORClipRegionHierarchySp* clip) {
    if (image == nullptr || !image->IsValid()) return;
    DrawToRect(dc, left, top, right, bottom, unit, clip);
}

void CQORImgDrawer::DrawToDCWithView(HDC dc, int left, int top, int right, int bottom, int unit, int proportional,
                                     int alignment, int stretchMode, IQORClipRegionHierarchySp* clip) {
    if (image == nullptr || !image->IsValid()) return;
    DrawToRectWithView(dc, left, top, right, bottom, unit, proportional, alignment, stretchMode, clip);
}

// Draws a part of the image without the background fill, placement and clipping of DrawInRect. The
// result 1 means that a draw was attempted, since Draw reports no errors; 0 means there is no
// valid image.
int CQORImgDrawer::DrawRegionToDC(HDC dc, int x, int y, int width, int height, int unit, int srcX, int srcY,
                                  int srcWidth, int srcHeight) {
    if (image == nullptr || !image->IsValid()) return 0;
    // Right and bottom lie one past the area here, so the plain differences after conversion are
    // the width and height.
    RECT in{x, y, AddClamped(x, width), AddClamped(y, height)};
    RECT r;
    ConvertRectToPixels(&r, &in, unit, dc);
    Draw(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, srcX, srcY, srcWidth, srcHeight, 0);
    return 1;
}

void CQORImgDrawer::DrawToRect(HDC dc, int left, int top, int right, int bottom, int unit,
                               IQORClipRegionHierarchySp* clip) {
    // Right and bottom both -1 ask for the natural size. This is tested on the caller's values,
    // before a unit conversion could change them; left and top are still converted.
    bool natural = right == -1 && bottom == -1;
    RECT in{left, top, right, bottom}, r = in;
    if (unit != kUnitDevicePixels) ConvertRectToPixels(&r, &in, unit, dc);
    if (natural) {
        P::SIZE size = NaturalSize(dc);
        r.right = r.left + size.cx;
        r.bottom = r.top + size.cy;
    }
    DrawInRect(dc, r.left, r.top, r.right, r.bottom, clip);
}

// Unlike in DrawToRect, -1 for right and bottom has no special meaning here.
void CQORImgDrawer::DrawToRectWithView(HDC dc, int left, int top, int right, int bottom, int unit,
                                       int proportional, int alignment, int stretchMode,
                                       IQORClipRegionHierarchySp* clip) {
    RECT in{left, top, right, bottom}, r = in;
    if (unit != kUnitDevicePixels) ConvertRectToPixels(&r, &in, unit, dc);
    // The caller's view settings hold for this one draw; the guard must therefore stay in scope
    // until DrawInRect returns.
    CDrawerViewGuard guard(this, stretchMode, alignment, proportional);
    DrawInRect(dc, r.left, r.top, r.right, r.bottom, clip);
}

void CQORImgDrawer::DrawInRect(HDC dc, int left, int top, int right, int bottom, IQORClipRegionHierarchySp* clip) {
    // MM_TEXT makes one logical unit one pixel with y running down, which is what the converted
    // rectangle expects.
    int previousMapMode = P::SetMapMode(dc, P::MM_TEXT);
    // Transparent and blended drawing let the existing background show through, and a fill would
    // paint it over.
    if (drawMode != kDrawModeTransparent && drawMode != kDrawModeAlphaBlend && fillBackground == 1) {
        // Right and bottom are inclusive in this method while FillRect stops short of them, hence
        // the 1: left 0 and right 99 fill 100 pixels.
        RECT fill{left, top, AddClamped(right, 1), AddClamped(bottom, 1)};
        // The top byte of a COLORREF selects palette forms of a colour, so it is cut to leave
        // plain RGB.
        P::HBRUSH brush = P::CreateSolidBrush(backColor & 0xFFFFFF);
        P::FillRect(dc, &fill, brush);
        P::DeleteObject(brush);
    }
    P::POINT origin{};
    P::GetWindowOrgEx(dc, &origin);
    // GDI clip regions are in device units, so the window origin is taken off: with an origin of x
    // = 10, a left of 10 becomes 0. The 1 on the far edges again turns inclusive into exclusive.
    RECT clipRect{AddClamped(left, -int64_t{origin.x}), AddClamped(top, -int64_t{origin.y}),
                  AddClamped(right, int64_t{1} - origin.x), AddClamped(bottom, int64_t{1} - origin.y)};

    P::SIZE natural = NaturalSize(dc);
    RECT placed;
    // Stretch mode is split into two flags: 1 and 3 set the first, 2 and 3 the second.
    CQORImgBase::GetPlacementRect(RECT{left, top, right, bottom}, natural.cx, natural.cy, alignment, proportional,
                                  stretchMode == 1 || stretchMode == 3, stretchMode == 2 || stretchMode == 3, placed);
    auto draw = [&] {
        // The placed rectangle is inclusive too, so its width is right - left + 1. The source
        // extents of -1 make PrepareSource take the whole image.
        Draw(dc, placed.left, placed.top, AddClamped(placed.right - placed.left, 1),
             AddClamped(placed.bottom - placed.top, 1), 0, 0, -1, -1, 0);
    };
    if (ignoreClipping != 0) {
        draw();
    } else if (clip != nullptr) {
        // RGN_AND can only narrow the clipping already in force. Draw catches text exceptions
        // itself, so after such an error the Pop that balances this push is still reached.
        clip->PushRect(dc, &clipRect, P::WINDING, P::RGN_AND);
        draw();
        clip->Pop(dc);
    } else {
        CClipRegionHierarchy local;
        local.PushRect(dc, &clipRect, P::WINDING, P::RGN_AND);
        draw();
        local.Pop(dc);
    }
    // SetMapMode answers 0 on failure, and then there is no old mode to put back.
    if (previousMapMode != 0) P::SetMapMode(dc, previousMapMode);
}

bool CQORImgDrawer::PrepareSource(int& srcX, int& srcY, int& srcWidth, int& srcHeight) const {
    if (image == nullptr || !image->IsValid()) return false;
    // An extent of -1 means the full one and also resets the start, so the caller's srcX is
    // ignored. The two axes are treated separately: one may be full and the other partial.
    if (srcWidth == -1) {
        srcWidth = image->GetWidth();
        srcX = 0;
    }
    if (srcHeight == -1) {
        srcHeight = image->GetHeight();
        srcY = 0;
    }
    if (srcWidth == 0 || srcHeight == 0) return false;
    CQORImgBase::ClipRect(image->GetWidth(), image->GetHeight(), srcX, srcY, srcWidth, srcHeight);
    // A negative extent would mirror through the blits; nothing of the image lies there.
    return srcWidth > 0 && srcHeight > 0;
}

// Text exceptions from the drawing routes end here: the picture stays undrawn or incomplete and
// the caller gets no sign. Exceptions of other types pass through.
void CQORImgDrawer::Draw(HDC dc, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                         int srcWidth, int srcHeight, int) {
    try {
        if (!PrepareSource(srcX, srcY, srcWidth, srcHeight)) return;
        DrawPlain(dc, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight);
    } catch (const CTextException&) {
    }
}

void CQORImgDrawer::DrawPlain(HDC dc, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                              int srcWidth, int srcHeight) {
    // The source compared here is the one PrepareSource left, after clipping. A part shortened at
    // the image's edge no longer equals the destination and is stretched to fill it.
    if (srcWidth == destWidth && srcHeight == destHeight)
        DrawUnscaled(dc, destX, destY, destWidth, destHeight, srcX, srcY);
    else
        DrawStretched(dc, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight);
}

void CQORImgDrawer::AlphaBlendFromCache(HDC dc, HDC memoryDC, int dx, int dy, int dw, int dh, int sx, int sy,
                                        int sw, int sh) {
    int previous = P::SetStretchBltMode(dc, P::COLORONCOLOR);
    // Opacity is a percentage: 50 gives 127.5 and is cut to 127, while 150 is held at 255. NaN is
    // tested separately because a clamp does not remove it and converting it to BYTE is undefined.
    double alpha = std::trunc(opacity * 255.0 / 100.0);
    P::BLENDFUNCTION blend{P::AC_SRC_OVER, 0, static_cast<BYTE>(std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0, 255.0)),
                           static_cast<BYTE>(image->GetBitsPerPixel() == 32 ? P::AC_SRC_ALPHA : 0)};
    if (alphaBlend_ == nullptr) {
        // Bound once and kept. Without the library (missing, not a library, or
        // without AlphaBlend) the drawing layer blends itself, as the library's
        // AlphaBlend does: the draw is never left undone.
        try {
            if (CMSImg32DynDll* library = g_LibraryContext.GetMsImg32Dll())
                alphaBlend_ = library->GetFunctionAs<P::AlphaBlendFunction>("AlphaBlend");
        } catch (const CTextException&) {
        }
        if (alphaBlend_ == nullptr) alphaBlend_ = &P::GdiAlphaBlend;
    }
    alphaBlend_(dc, dx, dy, dw, dh, memoryDC, sx, sy, sw, sh, blend);
    P::SetStretchBltMode(dc, previous);
}

// Delivers either a DIB address or a bitmap with its memory DC. All outputs stay null when caching
// is off, the device is refused or the making fails, and DrawFromCache picks its route by these
// nulls.
void CQORImgDrawer::FetchCached(HDC dc, HBITMAP* bitmap, HDC* memoryDC, void** dib) {
    if (useCache == 0) return;
    if (drawMode != kDrawModeAlphaBlend && useDrawDib != 0) {
        // Creating fills the cache but not the outputs, so a second Get collects the result; the
        // bitmap branch works the same way.
        if (!cache.GetDib(dib)) {
            cache.CreateDib(dc, *image, dib);
            cache.GetDib(dib);
        }
    } else if (!cache.GetBitmap(dc, bitmap, memoryDC)) {
        cache.CreateBitmap(dc, *image, drawMode, opacity, bitmap, memoryDC);
        cache.GetBitmap(dc, bitmap, memoryDC);
    }
}

void CQORImgDrawer::DrawStretched(HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
    DrawFromCache(dc, dx, dy, dw, dh, sx, sy, sw, sh, true);
}

void CQORImgDrawer::DrawUnscaled(HDC dc, int x, int y, int width, int height, int sx, int sy) {
    DrawFromCache(dc, x, y, width, height, sx, sy, width, height, false);
}

// Common end of scaled and unscaled draws. What FetchCached delivered decides the route: blend,
// masked copy, plain copy or DrawDib from the cache, else the direct routines that read the
// image's own pixels.
void CQORImgDrawer::DrawFromCache(HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                                  bool stretch) {
    HBITMAP bitmap = nullptr;
    HDC memoryDC = nullptr;
    void* dib = nullptr;
    FetchCached(dc, &bitmap, &memoryDC, &dib);
    HPALETTE previousPalette = nullptr;
    bool palette = IsPaletteDevice(dc);
    // Has to precede the drawing, since on a palette device the selected palette decides how
    // colours are mapped.
    if (palette) SelectHalftonePalette(dc, &previousPalette);

    int bits = image->GetBitsPerPixel();
    // Blending needs the version flag, a depth of 24 or 32 and a cached bitmap; without one of
    // them the draw falls through to the tests below.
    if (osVersion.isWin9xOrNT41 && drawMode == kDrawModeAlphaBlend && (bits == 24 || bits == 32) &&
        memoryDC != nullptr) {
        AlphaBlendFromCache(dc, memoryDC, dx, dy, dw, dh, sx, sy, sw, sh);
    } else if (drawMode == kDrawModeTransparent && memoryDC != nullptr) {
        // The source rectangle of the call, not the whole bitmap at (dx, dy): a part
        // of the image must not paint beyond its destination.
        RECT to = InclusiveRect(dx, dy, dw, dh), from = InclusiveRect(sx, sy, sw, sh);
        MaskedStretchBlt(dc, memoryDC, bitmap, &to, &from, GetTransparentColorRef(transparentColor), P::COLORONCOLOR);
    } else if (memoryDC != nullptr || dib != nullptr) {
        if (useDrawDib != 0) {
            DrawDibToDC(dib, dc, dx, dy, dw, dh, sx, sy, sw, sh);
            return;
        }
        if (stretch) {
            // COLORONCOLOR drops surplus rows and columns when shrinking. GDI's default mode would
            // combine them with AND and darken a colour picture.
            int previous = P::SetStretchBltMode(dc, P::COLORONCOLOR);
            P::StretchBlt(dc, dx, dy, dw, dh, memoryDC, sx, sy, sw, sh, P::SRCCOPY);
            P::SetStretchBltMode(dc, previous);
        } else {
            P::BitBlt(dc, dx, dy, dw, dh, memoryDC, sx, sy, P::SRCCOPY);
        }
    } else if (stretch) {
        // Reached with neither bitmap nor DIB at hand, for example with the cache off or on a
        // printer.
        DrawDirectStretched(dc, dx, dy, dw, dh, sx, sy, sw, sh);
    } else {
        DrawDirectUnscaled(dc, dx, dy, dw, dh, sx, sy);
    }
    if (palette) RestorePalette(dc, previousPalette);
}

void CQORImgDrawer::DrawDirectStretched(HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
    const BYTE* pixels = image->GetImageMemory();
    if (pixels == nullptr) ThrowTextException("Error");
    if (useDrawDib != 0) {
        CGlobalHandle dib;
        image->CreateDIB(dib);
        // Declared after dib, so it is destroyed first and the block is unlocked before it is
        // freed. If locking fails, the pointer is null and DrawDibToDC raises.
        CGlobalMemoryLock lock(dib.Get());
        DrawDibToDC(lock.GetPointer(), dc, dx, dy, dw, dh, sx, sy, sw, sh);
        return;
    }
    CImgUtil util;
    const RGBQUAD* palette = image->GetPalette().GetEntries();
    int result;
    switch (image->GetBitsPerPixel()) {
        case 1:
            result = util.StretchDraw1(dc, dx, dy, dw, dh, pixels, image->GetWidth(), image->GetHeight(), palette, sx,
                                       sy, sw, sh);
            break;
        case 8:
            result = util.StretchDraw8(dc, dx, dy, dw, dh, pixels, image->GetWidth(), image->GetHeight(), palette, sx,
                                       sy, sw, sh);
            break;
        case 24:
            result = util.StretchDraw24(dc, dx, dy, dw, dh, pixels, image->GetWidth(), image->GetHeight(), sx, sy, sw,
                                        sh);
            break;
        // Depths other than 1, 8 and 24 have no routine on this route, so the draw ends with an
        // exception that Draw catches.
        default: ThrowTextException("Error");
    }
    // The reason is kept in the util object that failed, so it is read from that same object.
    if (result == 0) ThrowTextException(util.GetErrorText().GetText());
}

// Counterpart of DrawDirectStretched for equal sizes: one width and height serve for source and
// destination, and the BlitDraw routines replace the StretchDraw ones. The accepted depths and the
// DrawDib detour are the same.
void CQORImgDrawer::DrawDirectUnscaled(HDC dc, int x, int y, int width, int height, int sx, int sy) {
    const BYTE* pixels = image->GetImageMemory();
    if (pixels == nullptr) ThrowTextException("Error");
    if (useDrawDib != 0) {
        CGlobalHandle dib;
        image->CreateDIB(dib);
        CGlobalMemoryLock lock(dib.Get());
        DrawDibToDC(lock.GetPointer(), dc, x, y, width, height, sx, sy, width, height);
        return;
    }
    CImgUtil util;
    const RGBQUAD* palette = image->GetPalette().GetEntries();
    int result;
    switch (image->GetBitsPerPixel()) {
        case 1:
            result = util.BlitDraw1(dc, pixels, image->GetWidth(), image->GetHeight(), image->GetWidthBytes(), palette,
                                    x, y, sx, sy, width, height, nullptr);
            break;
        case 8:
            result = util.BlitDraw8(dc, pixels, image->GetWidth(), image->GetHeight(), palette, x, y, sx, sy, width,
                                    height, nullptr);
            break;
        case 24:
            result = util.BlitDraw24(dc, pixels, image->GetWidth(), image->GetHeight(), x, y, sx, sy, width, height,
                                     nullptr);
            break;
        default: ThrowTextException("Error");
    }
    if (result == 0) ThrowTextException(util.GetErrorText().GetText());
}

// One DrawDib handle serves the drawer for its life and is closed in the destructor. A failed open
// leaves it null, so the next call tries again; a library that cannot be loaded raises instead of
// returning false.
bool CQORImgDrawer::OpenDrawDib() {
    if (drawDib_ == nullptr) drawDib_ = DrawDibFunction<P::DrawDibOpenFunction>(kDrawDibOpen)();
    return drawDib_ != nullptr;
}

// Expects a packed DIB, with header, colour table and bits in one block, because the bits are
// located from the header.
void CQORImgDrawer::DrawDibToDC(const void* dib, HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                                int sh) {
    if (dib == nullptr) ThrowTextException("Error Bad parameter DIB!");
    // Whatever is raised inside, a missing library or a failed open included, leaves as the one
    // DrawDibDraw message, a text exception that Draw catches. The null test stands outside and
    // keeps its own text.
    try {
        auto* header = static_cast<const BITMAPINFOHEADER*>(dib);
        const BYTE* bits = GetDibBitsPointer(header);
        if (!OpenDrawDib()) ThrowTextException("Error using vfw.dll DrawDibOpen!");
        // Realizes the palette as a background task, so the display's current palette is left
        // unchanged.
        unsigned flags = P::DDF_BACKGROUNDPAL;
        int depth = image->GetBitsPerPixel();
        // Pictures of 24 or 32 bits have more colours than a palette device can show, so they are
        // dithered, using the palette that SelectHalftonePalette has already put into dc.
        if (IsPaletteDevice(dc) && depth != 1 && depth != 8) flags |= P::DDF_HALFTONE | P::DDF_SAME_HDC;
        DrawDibFunction<P::DrawDibDrawFunction>(kDrawDibDraw)(drawDib_, dc, dx, dy, dw, dh, header, bits, sx, sy, sw,
                                                               sh, flags);
    } catch (...) {
        ThrowTextException("Error using vfw.dll DrawDibDraw!");
    }
}

// A depth of 8 bits alone is taken as the sign of a palette device.
bool CQORImgDrawer::IsPaletteDevice(HDC dc) const { return P::GetDeviceCaps(dc, P::BITSPIXEL) == 8; }

// The palette is made on first use and kept until the destructor. If it cannot be made, previous
// stays null and RestorePalette does nothing.
bool CQORImgDrawer::SelectHalftonePalette(HDC dc, HPALETTE* previous) {
    if (halftonePalette_ == nullptr) halftonePalette_ = MakeHalftonePalette();
    bool selected = false;
    if (halftonePalette_ != nullptr) {
        *previous = P::SelectPalette(dc, halftonePalette_, false);
        P::RealizePalette(dc);
        selected = true;
    }
    // DrawDib keeps a palette of its own, so it has to be told separately. A failure here is
    // dropped and the draw goes on.
    if (useDrawDib != 0) {
        try {
            if (OpenDrawDib()) {
                // A null palette makes DrawDib use its default one, here for 1-bit pictures when
                // the version flag is set.
                HPALETTE palette = image->GetBitsPerPixel() == 1 && osVersion.isNT41 ? nullptr : halftonePalette_;
                DrawDibFunction<P::DrawDibSetPaletteFunction>(kDrawDibSetPalette)(drawDib_, palette);
                DrawDibFunction<P::DrawDibRealizeFunction>(kDrawDibRealize)(drawDib_, dc, 0);
            }
        } catch (const CTextException&) {
        }
    }
    return selected;
}

void CQORImgDrawer::RestorePalette(HDC dc, HPALETTE previous) {
    if (previous != nullptr) P::SelectPalette(dc, previous, false);
}

// For 1-bit and 8-bit pictures a value below the palette count is an index, otherwise it is a
// colour already. An entry with red 255, green 128 and blue 0 gives 0xFF0080FF, since a COLORREF
// has red in its lowest byte. With 256 entries the value 0x10 therefore means entry 16, not a dark
// red.
COLORREF CQORImgDrawer::GetTransparentColorRef(COLORREF value) const {
    int bits = image->GetBitsPerPixel();
    const CImgPalette& palette = image->GetPalette();
    if ((bits == 1 || bits == 8) && palette.GetEntries() != nullptr && value < static_cast<COLORREF>(palette.GetCount())) {
        const RGBQUAD& entry = palette.GetEntries()[value];
        return 0xFF000000u | entry.rgbRed | entry.rgbGreen << 8 | entry.rgbBlue << 16;
    }
    return value;
}

}  // namespace QOR
