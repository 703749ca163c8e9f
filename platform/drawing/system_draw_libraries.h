#pragma once
// The exports of the two system drawing libraries that the image drawer binds at
// run time, as this system calls them: AlphaBlend of MSIMG32.DLL and the DrawDib
// functions of MSVFW32.DLL. Both libraries are our own (runtime/), built beside
// the programs; they draw through this layer's exports of the loading program.

#include <cstdint>

#include "platform/drawing/gdi.h"

namespace QOR::Platform {

// ---- MSIMG32.DLL ----
struct BLENDFUNCTION {
    BYTE BlendOp;              // AC_SRC_OVER
    BYTE BlendFlags;           // 0
    BYTE SourceConstantAlpha;  // 0 transparent .. 255 opaque, applied to the whole source
    BYTE AlphaFormat;          // AC_SRC_ALPHA: the source carries premultiplied alpha in its fourth byte
};
constexpr BYTE AC_SRC_OVER = 0x00, AC_SRC_ALPHA = 0x01;

// The source rectangle of source (a memory DC) blended over the destination
// rectangle of dc, scaled to it by nearest pixels; dc's clip region holds.
// Answers 0 for sizes below 1, a null DC or a blend the library does not know.
using AlphaBlendFunction = int (*)(HDC dc, int x, int y, int width, int height, HDC source, int xSource,
                                   int ySource, int sourceWidth, int sourceHeight, BLENDFUNCTION blend);
// The layer's own blend, which AlphaBlend of MSIMG32.DLL forwards to as the
// system's does; the same contract. On a metafile DC the blend is recorded with
// the source's pixels and their alpha (EMR_ALPHABLEND) and replayed through this
// blend.
int GdiAlphaBlend(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource,
                  int sourceWidth, int sourceHeight, BLENDFUNCTION blend);
constexpr const char* kMsImg32DllName = "MSIMG32.DLL";

// ---- MSVFW32.DLL ----
using HDRAWDIB = void*;
constexpr unsigned DDF_SAME_HDC = 0x0004, DDF_BACKGROUNDPAL = 0x0200, DDF_HALFTONE = 0x1000;

// A drawing handle; null when none can be made.
using DrawDibOpenFunction = HDRAWDIB (*)();
using DrawDibCloseFunction = int (*)(HDRAWDIB handle);
// The rows bits of the packed DIB header, source rectangle (upper-left corner,
// counted from the top row) stretched onto the destination rectangle of dc. A
// destination or source extent of -1 means the DIB's own.
using DrawDibDrawFunction = int (*)(HDRAWDIB handle, HDC dc, int x, int y, int width, int height,
                                    const BITMAPINFOHEADER* header, const void* bits, int xSource, int ySource,
                                    int sourceWidth, int sourceHeight, unsigned flags);
using DrawDibSetPaletteFunction = int (*)(HDRAWDIB handle, HPALETTE palette);
using DrawDibRealizeFunction = unsigned (*)(HDRAWDIB handle, HDC dc, int background);
constexpr const char* kMsVfw32DllName = "MSVFW32.DLL";

}  // namespace QOR::Platform
