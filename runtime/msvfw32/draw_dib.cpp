// MSVFW32.DLL: the DrawDib functions over the drawing layer of the program that
// loads it. Linked without our static libraries; the layer's functions it calls are
// the program's, handed to it when it is loaded (platform/runtime_host.h). A handle
// only remembers the palette set on it.

#include <cstdint>

#include "platform/drawing/system_draw_libraries.h"

namespace P = QOR::Platform;

namespace {

struct DrawDibState {
    P::HPALETTE palette = nullptr;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) P::HDRAWDIB DrawDibOpen() { return new DrawDibState; }

__attribute__((visibility("default"))) int DrawDibClose(P::HDRAWDIB handle) {
    if (handle == nullptr) return 0;
    delete static_cast<DrawDibState*>(handle);
    return 1;
}

__attribute__((visibility("default"))) int DrawDibDraw(P::HDRAWDIB handle, P::HDC dc, int x, int y, int width,
                                                       int height, const P::BITMAPINFOHEADER* header,
                                                       const void* bits, int xSource, int ySource, int sourceWidth,
                                                       int sourceHeight, unsigned) {
    if (handle == nullptr || dc == nullptr || header == nullptr || bits == nullptr) return 0;
    if (header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == INT32_MIN) return 0;
    int rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    if (sourceWidth == -1) sourceWidth = header->biWidth;
    if (sourceHeight == -1) sourceHeight = rows;
    if (width == -1) width = sourceWidth;
    if (height == -1) height = sourceHeight;
    // The layer counts the source origin of a bottom-up DIB from its bottom row.
    int64_t origin = header->biHeight > 0 ? int64_t{rows} - ySource - sourceHeight : ySource;
    if (origin < INT32_MIN || origin > INT32_MAX) return 0;
    int previous = P::SetStretchBltMode(dc, P::COLORONCOLOR);
    int drawn = P::StretchDIBits(dc, x, y, width, height, xSource, static_cast<int>(origin), sourceWidth,
                                 sourceHeight, bits, reinterpret_cast<const P::BITMAPINFO*>(header),
                                 P::DIB_RGB_COLORS, P::SRCCOPY);
    P::SetStretchBltMode(dc, previous);
    return drawn != 0 ? 1 : 0;
}

__attribute__((visibility("default"))) int DrawDibSetPalette(P::HDRAWDIB handle, P::HPALETTE palette) {
    if (handle == nullptr) return 0;
    static_cast<DrawDibState*>(handle)->palette = palette;
    return 1;
}

// Every DC of the layer has 32 bits per pixel: nothing to realise.
__attribute__((visibility("default"))) unsigned DrawDibRealize(P::HDRAWDIB handle, P::HDC, int) {
    return handle == nullptr ? 0 : 0;
}

}  // extern "C"
