#pragma once
// The small pieces under the image drawer: measurement units and the conversion
// of rectangles to device pixels, the arithmetic of packed DIBs (header, colour
// table, bottom-up rows), the translation of system colours, and two blits that
// leave the destination showing through wherever the source has a key colour.

#include <cstdint>

#include "platform/bitmap_info.h"
#include "platform/drawing/gdi.h"
#include "platform/global_memory.h"
#include "platform/rect.h"
#include "platform/types.h"

namespace QOR {

using Platform::BITMAPINFOHEADER;
using Platform::HBITMAP;
using Platform::HDC;
using Platform::HGLOBAL;
using Platform::RECT;

// ---- Units --------------------------------------------------------------------------
// Unit codes 1 to 11; 5 is the device pixel. The kinds of a unit: 1 pixels,
// 2 the factor gives twips (1440 per inch), 3 it gives HIMETRIC (2540 per inch).
constexpr int kUnitDevicePixels = 5;
constexpr int kUnitKindPixels = 1, kUnitKindTwips = 2, kUnitKindHimetric = 3;

// False with factor 1.0 and kind 0 for a code not in the table.
bool GetUnitFactor(int unit, double* factor, int* kind);
// LOGPIXELSX and LOGPIXELSY of dc, of the screen's DC for null.
void GetDeviceResolution(int out[2], HDC dc);
// The given pair when useGiven is non-zero, else GetDeviceResolution(dc).
void SelectResolution(int useGiven, HDC dc, int dpiX, int dpiY, int* outX, int* outY);
// x and y from HIMETRIC, respectively twips, to device pixels (MulDiv rounding).
void HimetricToDevicePixels(int useGiven, HDC dc, int dpiX, int dpiY, int* x, int* y);
void TwipsToDevicePixels(int useGiven, HDC dc, int dpiX, int dpiY, int* x, int* y);
// left and top, then width and height, each truncated to the unit's twips or
// HIMETRIC and converted at the resolution; right = left + width, bottom = top +
// height. Unit 5 and unknown units copy the rectangle. Returns out.
RECT* ConvertRectToPixelsAtDpi(RECT* out, const RECT* in, int unit, int dpiX, int dpiY);
// The same at dc's resolution (the screen's for null); unit 5 copies even for a
// DC that is not valid.
RECT* ConvertRectToPixels(RECT* out, const RECT* in, int unit, HDC dc);

// ---- Packed DIB arithmetic -----------------------------------------------------------
// Bytes of a DIB row, padded to 4 bytes: ((width x bits + 31) / 32) x 4, computed
// in 64 bits; 0 when that is negative or does not fit in an int.
int GetDibStride(int width, int bitsPerPixel);
int GetAbsHeight(const BITMAPINFOHEADER* header);
// |biHeight|, respectively the row stride, of a DIB block; 0 when it cannot be locked.
int GetDibHeight(HGLOBAL dib);
int GetDibRowBytes(HGLOBAL dib);
// Entries of the colour table. A 12-byte core header counts by its 16-bit bit
// count at offset 10 (1, 4, 8 -> 2, 16, 256); a 40-byte or longer info header by
// biClrUsed (low 16 bits) when non-zero, else by biBitCount likewise; other bit
// counts 0. Any other header size has no table.
int GetDibColorCount(const BITMAPINFOHEADER* header);
// Bytes of the colour table: 4 per entry for info headers, 3 for core headers.
int GetDibColorTableSize(const BITMAPINFOHEADER* header);
// The first pixel row: after the header, the colour table and, for a 40-byte
// header with BI_BITFIELDS, the three masks.
BYTE* GetDibBitsPointer(const BITMAPINFOHEADER* header);

// ---- Colours -------------------------------------------------------------------------
struct COleColor {
    uint32_t value = 0;      // the OLE colour (0x80000000 | index for system colours)
    COLORREF result = 0;     // its COLORREF
    // The system colour of that index (15: the 3-D face colour).
    void FromSystemColor(int index);
};

// ---- Transparent blits ---------------------------------------------------------------
// Copies srcBitmap (selected into srcDC) to (x, y) of dst, except where its pixels
// equal key (compared on red, green and blue): there dst keeps its pixels. The
// copy goes through monochrome-style masks on memory DCs compatible with dst.
void MaskedBlt(HDC dst, HDC srcDC, HBITMAP srcBitmap, short x, short y, COLORREF key);
// The inclusive rectangle srcRect of srcDC stretched (with stretchMode) onto the
// inclusive dstRect of dst, keyed the same way.
void MaskedStretchBlt(HDC dst, HDC srcDC, HBITMAP unused, const RECT* dstRect, const RECT* srcRect, COLORREF key,
                      int stretchMode);

}  // namespace QOR
