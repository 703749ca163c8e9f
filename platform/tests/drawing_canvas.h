/*
 * Gives a test a surface to draw on and ways to read it back. Drawing goes through the DC, and the
 * readers all go through At, which asks the DC for its surface instead of using the section's own
 * pointer.
 */
#pragma once
// A memory DC with a white 32-bit DIB section selected, for drawing tests.

#include <string>

#include "platform/drawing/gdi.h"

namespace QOR::Platform {

struct TestCanvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint32_t* bits = nullptr;
    int width, height;

    TestCanvas(int w, int h, bool bottomUp = false) : width(w), height(h) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        // A negative height puts the top row first in memory; with bottomUp, bits starts at the
        // bottom row instead.
        info.bmiHeader = BITMAPINFOHEADER{40, w, bottomUp ? h : -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<uint32_t*>(memory);
        previous = SelectObject(dc, bitmap);
        Clear();
    }
    ~TestCanvas() {
        // GDI does not delete a bitmap still selected into a DC, so the old one goes back first.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    TestCanvas(const TestCanvas&) = delete;
    TestCanvas& operator=(const TestCanvas&) = delete;

    void Clear() {
        // GetClipRgn copies into an existing region and returns 1 only when a clip is set. Without
        // one, saved stays empty, and selecting it would clip away all later drawing.
        HRGN saved = CreateRectRgn(0, 0, 0, 0);
        bool clipped = GetClipRgn(dc, saved) == 1;
        SelectClipRgn(dc, nullptr);
        RECT all{0, 0, width, height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        if (clipped) SelectClipRgn(dc, saved);
        DeleteObject(saved);
    }
    // The colour on the surface, whatever the clipping.
    COLORREF At(int x, int y) const {
        uint32_t* top;
        int stride;
        GetDCSurface(dc, &top, &stride, nullptr, nullptr);
        uint32_t p = top[static_cast<ptrdiff_t>(y) * stride + x];
        // Pixels hold red in the high byte, COLORREF in the low one: 0x00FF8000 becomes
        // 0x000080FF.
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Row by row: '#' where the colour is c, '.' elsewhere.
    std::string Picture(COLORREF c) const {
        std::string s;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) s += At(x, y) == c ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    int Count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += At(x, y) == c;
        return n;
    }
    int CountNot(COLORREF c) const { return width * height - Count(c); }
};

}  // namespace QOR::Platform
