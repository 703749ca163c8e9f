#pragma once
// CQORImgDrawer: paints one image on a device context. It converts the target
// rectangle from a unit to pixels, fills the background, places the image in the
// rectangle by alignment and stretch settings, clips to the rectangle and copies
// the pixels by its draw mode: a plain copy, a transparent key colour (5) or
// alpha blending at an opacity (6); the anti-aliased modes come with the
// subclass CQORImgDrawerWithAntialiasing (image/img_drawer_aa.h).
//
// To avoid rebuilding device data on every paint it caches one device bitmap
// with its memory DC (rebuilt for a device of other depth or resolution, never
// made for printers and metafiles), or one packed DIB for the DrawDib functions
// of MSVFW32.DLL. The cache does not follow the image: its owner calls FreeCache
// whenever the pixels, the draw mode, the opacity or the key colour change.
//
// Drawing swallows its errors: Draw returns with whatever was drawn so far.

#include <cstdint>
#include <memory>

#include "image/global_memory.h"
#include "image/qor_img_base.h"
#include "platform/drawing/gdi.h"
#include "platform/drawing/system_draw_libraries.h"

namespace QOR {

class CQORImg;
class IQORClipRegionHierarchySp;

using Platform::HBITMAP;
using Platform::HDC;
using Platform::HPALETTE;

// The draw modes.
constexpr int kDrawModeNormal = 0;
constexpr int kDrawModeAntialias = 1;
constexpr int kDrawModeNone = 2;
constexpr int kDrawModeAntialiasDarkLines = 3;
constexpr int kDrawModeSmoothScale = 4;
constexpr int kDrawModeTransparent = 5;
constexpr int kDrawModeAlphaBlend = 6;

// One device bitmap with its memory DC, keyed by the bits per pixel and logical
// resolution of the device it was made for, and one packed DIB for any device.
// Both may be held at once; the cache owns them.
class CDrawCache {
public:
    CDrawCache() = default;
    ~CDrawCache() { Free(); }
    CDrawCache(const CDrawCache&) = delete;
    CDrawCache& operator=(const CDrawCache&) = delete;

    // Drops the bitmap, its DC and the DIB; 1.
    int Free();
    int Refresh() { return Free(); }
    // The stored pair when it was made for a device like dc (still owned by the
    // cache); false with both null otherwise.
    bool GetBitmap(HDC dc, HBITMAP* bitmap, HDC* memoryDC);
    // Takes over the caller's pair (the caller's copies become null) for dc's
    // device, dropping what the cache held. A hit hands back the stored pair
    // instead; a device that is not cacheable or a null handle: false, the pair
    // stays the caller's.
    bool StoreBitmap(HDC dc, HBITMAP* bitmap, HDC* memoryDC);
    // Makes the image's device bitmap for dc (for draw mode 6 with a 32-bit image
    // from its alpha, at opacity percent) and stores it with a memory DC; read it
    // back with GetBitmap. False only for a device that is not cacheable.
    bool CreateBitmap(HDC dc, CQORImgBase& image, int drawMode, double opacity, HBITMAP* bitmap, HDC* memoryDC);
    // The stored DIB's header address, or null.
    bool GetDib(void** pointer);
    // Takes over dib (a packed DIB in fixed memory), dropping everything held.
    bool StoreDib(HGLOBAL dib);
    // Stores the image's packed DIB; *pointer stays null (read it with GetDib).
    void CreateDib(HDC dc, CQORImgBase& image, void** pointer);
    // Neither a raster printer nor a metafile.
    static bool IsCacheableDevice(HDC dc);
    // Bytes of the bitmap's rows and of the DIB's rows, in millions.
    double GetMemoryMB();

private:
    bool Matches(HDC dc) const;

    int bitsPerPixel_ = 0;
    int resolutionX_ = 0;
    int resolutionY_ = 0;
    HBITMAP bitmap_ = nullptr;
    HDC memoryDC_ = nullptr;
    CGlobalHandle dib_;
};

class CQORImgDrawer {
public:
    // image: the image to draw, not owned; the drawer lives as long as it.
    explicit CQORImgDrawer(CQORImg* image);
    // Deletes the halftone palette, closes the DrawDib handle, frees the cache.
    ~CQORImgDrawer();
    CQORImgDrawer(const CQORImgDrawer&) = delete;
    CQORImgDrawer& operator=(const CQORImgDrawer&) = delete;

    // ---- Virtual operations, in slot order --------------------------------------------
    virtual int FreeCache();
    // The source rectangle (-1 extents: the whole width or height) into the
    // destination rectangle, both in the DC's logical units; reserved is not used.
    virtual void Draw(HDC dc, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                      int srcHeight, int reserved);
    virtual double GetCacheMemoryMB();
    virtual int RefreshCache(int a, int b);

    // ---- Entry points (nothing happens for an image without pixels) --------------------
    // The inclusive rectangle {left, top, right, bottom} in unit (5: pixels; see
    // raster/gdi_helpers.h); right and bottom both -1 mean the image's natural size
    // on the device. The clip object (may be null) bounds the drawing.
    void DrawToDC(HDC dc, int left, int top, int right, int bottom, int unit, IQORClipRegionHierarchySp* clip);
    void DrawToDCEx(HDC dc, int left, int top, int right, int bottom, int unit) {
        DrawToDC(dc, left, top, right, bottom, unit, nullptr);
    }
    // DrawToDC with proportional, alignment and stretch mode given for this call.
    void DrawToDCWithView(HDC dc, int left, int top, int right, int bottom, int unit, int proportional,
                          int alignment, int stretchMode, IQORClipRegionHierarchySp* clip);
    void DrawToDCWithViewEx(HDC dc, int left, int top, int right, int bottom, int unit, int proportional,
                            int alignment, int stretchMode) {
        DrawToDCWithView(dc, left, top, right, bottom, unit, proportional, alignment, stretchMode, nullptr);
    }
    // The source rectangle into {x, y, x + width, y + height} (right and bottom
    // exclusive) without background, placement or clipping. 0 for an image without
    // pixels, else 1.
    int DrawRegionToDC(HDC dc, int x, int y, int width, int height, int unit, int srcX, int srcY, int srcWidth,
                       int srcHeight);

    void SetTransparentColor(COLORREF color) { transparentColor = color; }
    void SetOpacity(double percent) { opacity = percent; }
    void SetIgnoreClipping(int ignore) { ignoreClipping = ignore; }
    int GetIgnoreClipping() const { return ignoreClipping; }
    // The zoom in percent of the view the image is drawn for, kept for the view.
    void SetZoom(double percent) { zoom = percent; }
    double GetZoom() const { return zoom; }

    // The settings the image-editing object reads and writes directly.
    int32_t stretchMode = 0;   // 0 none; 1 fill the width; 2 the height; 3 both
    int32_t alignment = 0;     // 0..8: / 3 left, centre, right; % 3 top, middle, bottom
    int32_t proportional = 0;  // keep the aspect ratio when stretching
    COLORREF backColor = 0;    // background fill, the 3-D face colour at construction
    int32_t fillBackground = 1;
    int32_t drawMode = kDrawModeNormal;
    double opacity = 100.0;    // percent, draw mode 6
    int32_t useCache = 1;
    int32_t useDrawDib = 1;
    // Key colour of draw mode 5; for 1- and 8-bit images a palette index.
    COLORREF transparentColor = 0xFFFFFF;
    double zoom = 100.0;

    // The unscaled copy of cx x cy pixels from (sx, sy) to (x, y); the anti-aliased
    // drawer draws its work images with it.
    void DrawUnscaled(HDC dc, int x, int y, int width, int height, int sx, int sy);

protected:
    // Steps of Draw shared with the subclass.
    // The source made whole (-1) and clipped to the image; false when nothing is
    // left to draw.
    bool PrepareSource(int& srcX, int& srcY, int& srcWidth, int& srcHeight) const;
    // Unscaled when the sizes match, else stretched.
    void DrawPlain(HDC dc, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                   int srcHeight);
    void DrawStretched(HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);

    CQORImg* image = nullptr;
    COSVersionInfo osVersion;
    CDrawCache cache;
    int32_t ignoreClipping = 0;

private:
    // The draw from the cache (or straight from the pixels) behind DrawStretched and
    // DrawUnscaled; stretch chooses StretchBlt over BitBlt on the plain path.
    void DrawFromCache(HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, bool stretch);
    void DrawToRect(HDC dc, int left, int top, int right, int bottom, int unit, IQORClipRegionHierarchySp* clip);
    void DrawToRectWithView(HDC dc, int left, int top, int right, int bottom, int unit, int proportional,
                            int alignment, int stretchMode, IQORClipRegionHierarchySp* clip);
    void DrawInRect(HDC dc, int left, int top, int right, int bottom, IQORClipRegionHierarchySp* clip);
    // The image's width and height at its resolution, in the device pixels of dc.
    Platform::SIZE NaturalSize(HDC dc) const;
    void DrawDirectStretched(HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);
    void DrawDirectUnscaled(HDC dc, int x, int y, int width, int height, int sx, int sy);
    // The packed DIB's source rectangle through DrawDib. "Error Bad parameter DIB!"
    // for null; "Error using vfw.dll DrawDibDraw!" when DrawDib cannot draw.
    void DrawDibToDC(const void* dib, HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);
    // AlphaBlend of the memory DC's source rectangle: MSIMG32's, or the drawing
    // layer's own blend when that library cannot be bound.
    void AlphaBlendFromCache(HDC dc, HDC memoryDC, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);
    // The cached packed DIB (DrawDib path) or device bitmap and its memory DC for
    // dc, made on a miss; all stay null without the cache or on an uncacheable device.
    void FetchCached(HDC dc, HBITMAP* bitmap, HDC* memoryDC, void** dib);
    bool OpenDrawDib();
    bool SelectHalftonePalette(HDC dc, HPALETTE* previous);
    void RestorePalette(HDC dc, HPALETTE previous);
    bool IsPaletteDevice(HDC dc) const;
    COLORREF GetTransparentColorRef(COLORREF value) const;

    Platform::AlphaBlendFunction alphaBlend_ = nullptr;
    Platform::HDRAWDIB drawDib_ = nullptr;
    HPALETTE halftonePalette_ = nullptr;
};

// Sets the drawer's stretch mode, alignment and proportional flag for a scope
// and writes the saved values back when it ends, also by an exception.
class CDrawerViewGuard {
public:
    CDrawerViewGuard(CQORImgDrawer* drawer, int stretchMode, int alignment, int proportional);
    ~CDrawerViewGuard();
    CDrawerViewGuard(const CDrawerViewGuard&) = delete;
    CDrawerViewGuard& operator=(const CDrawerViewGuard&) = delete;

private:
    CQORImgDrawer* drawer_;
    int32_t stretchMode_;
    int32_t alignment_;
    int32_t proportional_;
};

// The loader's message when the drawing library the drawer draws DIBs with
// (MSVFW32.DLL) cannot be loaded ("Can't load dll 'MSVFW32.DLL': <reason>") or
// lacks a function the drawer calls ("Function 'DrawDibOpen' not found in dll
// 'MSVFW32.DLL'!"); "" when it is loaded with all of them. The drawer swallows
// its failures, so a caller whose drawing came out empty asks this for the reason.
String DrawDibLibraryError();

}  // namespace QOR
