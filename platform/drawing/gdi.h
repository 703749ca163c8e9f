#pragma once
// The drawing layer: device contexts over 32-bit DIB sections, the GDI objects
// selected into them (bitmaps, palettes, pens, brushes, fonts, regions), mapping
// modes, saved states, shapes, blits, DIB transfers and text.
//
// Handles are pointers to objects of this layer. Shapes and glyphs are rasterised
// by Cairo into coverage masks and laid onto the DIB memory by our own compositor,
// which applies the clip region, the raster operation and the row order of the
// bitmap (bottom-up or top-down). Antialiasing is off, as the system's GDI draws;
// SetDCAntialias switches it on for the anti-aliased drawing provider. Fonts come
// from fontconfig (DejaVu when a face is not installed).
//
// Coordinates passed to drawing calls are logical units, turned into device
// pixels through the DC's mapping mode and its window and viewport origins and
// extents. Like the system, failures answer 0 or null; nothing throws.

#include <cstdint>

#include "platform/bitmap_info.h"
#include "platform/message_queue.h"
#include "platform/rect.h"
#include "platform/types.h"

namespace QOR::Platform {

struct GdiObject;
struct DeviceContext;
using HGDIOBJ = GdiObject*;
using HDC = DeviceContext*;
using HPEN = GdiObject*;
using HBRUSH = GdiObject*;
using HFONT = GdiObject*;
using HBITMAP = GdiObject*;
using HRGN = GdiObject*;
using HPALETTE = GdiObject*;

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct LOGBRUSH {
    uint32_t lbStyle;
    COLORREF lbColor;
    uintptr_t lbHatch;
};

struct LOGFONTA {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char lfFaceName[32];
};
static_assert(sizeof(LOGFONTA) == 60);

struct TEXTMETRICA {
    int32_t tmHeight;
    int32_t tmAscent;
    int32_t tmDescent;
    int32_t tmInternalLeading;
    int32_t tmExternalLeading;
    int32_t tmAveCharWidth;
    int32_t tmMaxCharWidth;
    int32_t tmWeight;
};

struct BITMAP {
    int32_t bmType;
    int32_t bmWidth;
    int32_t bmHeight;
    int32_t bmWidthBytes;
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    void* bmBits;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Pen styles.
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6, PS_USERSTYLE = 7, PS_ALTERNATE = 8, PS_STYLE_MASK = 0xF;
// End caps, joins and the pen type of ExtCreatePen, or'ed with a style.
constexpr int PS_ENDCAP_ROUND = 0, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00,
              PS_JOIN_ROUND = 0, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000,
              PS_COSMETIC = 0, PS_GEOMETRIC = 0x10000, PS_TYPE_MASK = 0xF0000;
// Brush styles of LOGBRUSH.
constexpr uint32_t BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5,
                   BS_DIBPATTERNPT = 6;
// Hatch styles.
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;
// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
              WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, SYSTEM_FONT = 13, DEFAULT_PALETTE = 15,
              DEFAULT_GUI_FONT = 17;
// Background modes, fill modes, mapping modes.
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int ALTERNATE = 1, WINDING = 2;
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
              MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
// Mix modes of pens and brushes (SetROP2).
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5, R2_NOT = 6,
              R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
// Raster operations of blits (the operation code in bits 16 to 23).
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09,
                PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042,
                WHITENESS = 0x00FF0062;
// Stretch modes.
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
// Region combinations and results.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
constexpr int RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
// Text alignment.
constexpr unsigned TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
                   TA_BOTTOM = 8, TA_BASELINE = 24;
// DrawText formats.
constexpr unsigned DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8, DT_WORDBREAK = 0x10,
                   DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400,
                   DT_NOPREFIX = 0x800;
// Device capabilities.
constexpr int TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14,
              NUMCOLORS = 24, LOGPIXELSX = 88, LOGPIXELSY = 90, PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111;
constexpr int DT_RASDISPLAY = 1, DT_RASPRINTER = 2;
// Raster capabilities (GetDeviceCaps RASTERCAPS).
constexpr int RASTERCAPS = 38;
constexpr int RC_BITBLT = 0x1, RC_BITMAP64 = 0x8, RC_DI_BITMAP = 0x80, RC_PALETTE = 0x100, RC_DIBTODEV = 0x200,
              RC_STRETCHBLT = 0x800, RC_STRETCHDIB = 0x2000;
// What every DC of this layer reports (none is palette-based).
constexpr int kDefaultRasterCaps = RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
// CreateDIBitmap: initialise the bitmap from the given rows.
constexpr DWORD CBM_INIT = 4;
// DIB colour tables and the object types GetObjectType answers.
constexpr unsigned DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8,
              OBJ_MEMDC = 10;
constexpr int FW_DONTCARE = 0, FW_NORMAL = 400, FW_BOLD = 700;
// Arc direction.
constexpr int AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2;

// ---- Device contexts ----
// The screen: a 96-dpi, 32-bit surface (1024 x 768) shared by every GetDC of
// this process. A null window gives the screen's DC; a window's DC draws on the
// same surface. Each GetDC answers a new DC that ReleaseDC frees.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// A memory DC with the properties of dc (the screen when null), holding a 1 x 1
// default bitmap until a bitmap is selected.
HDC CreateCompatibleDC(HDC dc);
// A printer-like DC: a white 32-bit page of width x height pixels at dpi dots per
// inch, reported as a raster printer. Freed with DeleteDC. Null for sizes <= 0.
HDC CreatePrinterDC(int width, int height, int dpi);
int DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
// Our own: true while dc is a DC made by this layer and not yet freed.
bool IsLiveDC(HDC dc);
// Our own: anti-aliased shapes and text on this DC (the anti-aliased drawing
// provider); off by default.
void SetDCAntialias(HDC dc, bool on);
// Our own: the RASTERCAPS this DC reports from now on (tests of devices that lack
// a capability); every DC starts with kDefaultRasterCaps.
void SetDCRasterCaps(HDC dc, int caps);
bool GetDCAntialias(HDC dc);

int SaveDC(HDC dc);
// A positive level restores that saved state and drops the later ones; a negative
// one counts back from the newest (-1: the newest). 0 on a level that does not exist.
int RestoreDC(HDC dc, int level);

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, int type);
// Deletes a pen, brush, font, bitmap, region or palette. Stock objects and
// objects still selected into a DC are refused (0).
int DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
int GetObjectType(HGDIOBJ object);

int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
unsigned SetTextAlign(HDC dc, unsigned align);
unsigned GetTextAlign(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetArcDirection(HDC dc, int direction);

// ---- Mapping ----
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
bool SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
bool SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
// Extents count only in MM_ISOTROPIC and MM_ANISOTROPIC (false in other modes).
bool SetWindowExtEx(HDC dc, int x, int y, SIZE* previous);
bool SetViewportExtEx(HDC dc, int x, int y, SIZE* previous);
bool GetWindowOrgEx(HDC dc, POINT* point);
bool GetViewportOrgEx(HDC dc, POINT* point);
bool GetWindowExtEx(HDC dc, SIZE* size);
bool GetViewportExtEx(HDC dc, SIZE* size);
bool LPtoDP(HDC dc, POINT* points, int count);
bool DPtoLP(HDC dc, POINT* points, int count);

// ---- Objects ----
// A pen of PS_SOLID .. PS_INSIDEFRAME, width in logical units. A styled pen
// (dashes and dots) is one pixel wide with its pattern in pixels, or, wider than
// 1, draws as a solid line of its width, as the system draws it.
HPEN CreatePen(int style, int width, COLORREF color);
// A pen of a style with an end cap and a join (PS_ENDCAP_*, PS_JOIN_*) and a
// type: PS_COSMETIC (width 1, a solid brush; its dashes in pixels) or
// PS_GEOMETRIC (any width; its dashes scale with it: dash 3, dot 1 and gaps 1
// width long). PS_USERSTYLE takes the caller's dash array (1 to 16 lengths, on
// and off in turn, not all 0; logical units for a geometric pen, pixels for a
// cosmetic one). The brush gives the colour (BS_SOLID and BS_HATCHED draw in
// lbColor, BS_NULL makes a null pen). Null for styles, widths, brushes and dash
// arrays it does not take.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HFONT CreateFontIndirectA(const LOGFONTA* font);
int GetObjectA(HGDIOBJ object, int size, void* out);
// A DIB section of 32 bits per pixel (24-bit headers are refused: the drawing
// surfaces are 32-bit). *bits receives the pixel memory; rows are bottom-up for a
// positive biHeight, top-down for a negative one, 4 * width bytes each.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits, void* section,
                         DWORD offset);
// A 32-bit DIB section of that size, black.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HPALETTE CreatePalette(const PALETTEENTRY* entries, int count);
// The surfaces are not palette-based: there is no system palette, so 0 entries.
unsigned GetSystemPaletteEntries(HDC dc, unsigned start, unsigned count, PALETTEENTRY* out);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool background);
unsigned RealizePalette(HDC dc);
unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* out);

// ---- Regions (device units) ----
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
// The pixels whose centres lie inside (rows beyond +-2^18 are left out). Null
// when the region would take more than about half a million boxes (2^19) or more than
// about 2^26 steps to make (a step per row each edge crosses, and per change of
// the edges' order): a few hundred bytes of points can describe far more.
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
HRGN CreatePolyPolygonRgn(const POINT* points, const int* counts, int polygons, int fillMode);
int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode);
bool PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, RECT* box);
int OffsetRgn(HRGN region, int dx, int dy);
bool EqualRgn(HRGN a, HRGN b);
// Clipping: the DC keeps a copy of the region; null removes the clipping.
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
// Logical coordinates.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* box);
// 1 and a copy of the clip region in region; 0 when the DC has no clipping.
int GetClipRgn(HDC dc, HRGN region);

// ---- Shapes (logical units, with the selected pen and brush) ----
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
bool LineTo(HDC dc, int x, int y);
bool Polyline(HDC dc, const POINT* points, int count);
bool Polygon(HDC dc, const POINT* points, int count);
bool PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
bool Ellipse(HDC dc, int left, int top, int right, int bottom);
bool Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
bool Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
bool FillRgn(HDC dc, HRGN region, HBRUSH brush);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);

// ---- Blits and DIB transfers ----
bool BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource, DWORD rop);
// Negative widths or heights mirror. COLORONCOLOR (and the two mono modes) pick
// the nearest pixel; HALFTONE averages the source pixels each target pixel covers.
bool StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource,
                int sourceWidth, int sourceHeight, DWORD rop);
bool PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// Packed DIB rows of 1, 4, 8, 24 or 32 bits (BI_RGB) onto the DC. Answers the
// number of rows copied, 0 on failure.
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int xSource, int ySource,
                      unsigned startScan, unsigned scanLines, const void* bits, const BITMAPINFO* info,
                      unsigned usage);
int StretchDIBits(HDC dc, int x, int y, int width, int height, int xSource, int ySource, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, unsigned usage, DWORD rop);
// A bitmap of the header's size; with CBM_INIT its pixels come from the packed
// DIB rows (as SetDIBitsToDevice reads them). The surfaces are 32-bit, so any
// depth becomes a 32-bit bitmap with the same colours.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       unsigned usage);
// Rows of a bitmap as 32-bit DIB rows (bottom-up for a positive biHeight).
int GetDIBits(HDC dc, HBITMAP bitmap, unsigned startScan, unsigned scanLines, void* bits, BITMAPINFO* info,
              unsigned usage);

// ---- Text ----
bool TextOutA(HDC dc, int x, int y, const char* text, int length);
bool GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size);
bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// Answers the height of the text; with DT_CALCRECT only measures, widening or
// narrowing rect to the text (its left and top kept).
int DrawTextA(HDC dc, const char* text, int length, RECT* rect, unsigned format);

int lstrlenA(const char* text);
char* lstrcpynA(char* destination, const char* source, int size);
bool SetRect(RECT* rect, int left, int top, int right, int bottom);
bool IntersectRect(RECT* out, const RECT* a, const RECT* b);
bool IsRectEmpty(const RECT* rect);

// For tests and the image layer: the selected bitmap's pixels (0x00RRGGBB per pixel,
// row 0 at the top whatever the DIB's row order), its size, and the DC's count of
// live GDI objects of this process.
bool GetDCSurface(HDC dc, uint32_t** topRow, int* strideInPixels, int* width, int* height);
int GetLiveGdiObjectCount();

}  // namespace QOR::Platform
