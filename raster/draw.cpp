// Filled rectangles and one-pixel lines drawn into packed rows.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/drawing/line_steps.h"
#include "raster/kernel_support.h"

namespace QOR {

namespace {

// Clips the span [start, start + size) to [0, limit): false when nothing is left.
bool ClipSpan(int& start, int& size, int limit) {
    // The end is worked out in 64 bits because start + size may pass the int range. With start -5,
    // size 20 and limit 10, the span -5 to 15 becomes start 0, size 10.
    int64_t begin = start, end = static_cast<int64_t>(start) + size;
    if (size <= 0) return false;
    begin = std::max<int64_t>(begin, 0);
    end = std::min<int64_t>(end, limit);
    if (begin >= end) return false;
    // Both values now lie within 0 to limit, so the casts lose nothing. On a false return start
    // and size keep what the caller passed.
    start = static_cast<int>(begin);
    size = static_cast<int>(end - begin);
    return true;
}

// Bit 7 of a byte is its leftmost pixel: x = 10 lands in byte 1 with mask 0x20. There is no bounds
// check here, so callers clip x first.
inline void SetBit(BYTE* row, int x, bool set) {
    const BYTE mask = static_cast<BYTE>(0x80u >> (x & 7));
    if (set)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= static_cast<BYTE>(~mask);
}

// One pixel, clipped to the image.
struct PixelWriter {
    BYTE* pixels;
    int width, height, bytesPerRow, bits;
    // Read according to bits: zero or non-zero at 1 bit, the low byte at 8, red from the low byte
    // upwards at 24, and all four bytes unchanged at 32.
    COLORREF color;

    void Put(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        BYTE* row = pixels + static_cast<int64_t>(y) * bytesPerRow;
        switch (bits) {
            case 1:
                // A row writer never reaches past the bytes of its row.
                if (x < bytesPerRow * 8) SetBit(row, x, color != 0);
                break;
            case 8: row[x] = static_cast<BYTE>(color); break;
            case 24: {
                BYTE* p = row + static_cast<int64_t>(x) * 3;
                p[0] = static_cast<BYTE>(color);
                p[1] = static_cast<BYTE>(color >> 8);
                p[2] = static_cast<BYTE>(color >> 16);
                break;
            }
            // This is the 32-bit case, as DrawLineBresenham turns away depths other than 1, 8, 24
            // and 32 before it builds a writer. memcpy works for rows at any alignment.
            default: memcpy(row + static_cast<int64_t>(x) * 4, &color, 4); break;
        }
    }
};

}  // namespace

int CImgUtil::DrawRect24(BYTE* pixels, int width, int height, int x, int y, int w, int h, COLORREF color) {
    errorText = "";
    if (pixels == nullptr || width <= 0 || height <= 0 || !FitsImageBuffer(uint64_t(width) * 3, height))
        return Fail(kInvalidParameter);
    // A rectangle that misses the image counts as success with nothing drawn. Otherwise x, y, w
    // and h now describe the visible part, and the loops below need no further bounds checks.
    if (!ClipSpan(x, w, width) || !ClipSpan(y, h, height)) return 1;
    const BYTE r = static_cast<BYTE>(color), g = static_cast<BYTE>(color >> 8), b = static_cast<BYTE>(color >> 16);
    const size_t stride = size_t(width) * 3;
    // With three equal channels each byte of the rectangle is the same, so memset can fill it. At
    // full width the rows adjoin without padding, and one call covers all h of them.
    if (r == g && g == b) {
        if (w == width) {
            memset(pixels + stride * y, r, stride * h);
        } else {
            for (int j = y; j < y + h; ++j) memset(pixels + stride * j + size_t(x) * 3, r, size_t(w) * 3);
        }
        return 1;
    }
    for (int j = y; j < y + h; ++j) {
        BYTE* p = pixels + stride * j + size_t(x) * 3;
        for (int i = 0; i < w; ++i, p += 3) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
    return 1;
}

int CImgUtil::DrawRect8(BYTE* pixels, int width, int height, int x, int y, int w, int h, BYTE value) {
    errorText = "";
    if (pixels == nullptr || width <= 0 || height <= 0 || !FitsImageBuffer(width, height))
        return Fail(kInvalidParameter);
    if (!ClipSpan(x, w, width) || !ClipSpan(y, h, height)) return 1;
    for (int j = y; j < y + h; ++j) memset(pixels + size_t(width) * j + x, value, size_t(w));
    return 1;
}

int CImgUtil::DrawRect1Bit(BYTE* pixels, int width, int height, int bytesPerRow, int x, int y, int w, int h,
                           int set) {
    errorText = "";
    // SetBit does not check the row length, so bytesPerRow has to cover the width before any bit
    // is written.
    if (pixels == nullptr || width <= 0 || height <= 0 || bytesPerRow < static_cast<int>(RowBytes1Bit(width)) ||
        !FitsImageBuffer(bytesPerRow, height))
        return Fail(kInvalidParameter);
    if (!ClipSpan(x, w, width) || !ClipSpan(y, h, height)) return 1;
    for (int j = y; j < y + h; ++j) {
        BYTE* row = pixels + size_t(bytesPerRow) * j;
        // Bits are changed one at a time, so pixels outside the rectangle that share its first or
        // last byte keep their value.
        for (int i = x; i < x + w; ++i) SetBit(row, i, set != 0);
    }
    return 1;
}

// Both end points are drawn and may come in either order. The pointer and sizes are not checked
// here: DrawLine does that first, and std::clamp needs a width of at least 1.
int CImgUtil::DrawHorizontalLine(BYTE* pixels, int width, int height, int bytesPerRow, int bitsPerPixel, int x1,
                                 int x2, int y, COLORREF color) {
    // Lines wholly off one side must leave before the clamping. With width 100, ends 120 and 150
    // would both clamp to 99 and paint a stray pixel in the last column.
    if ((x1 < 0 && x2 < 0) || (x1 >= width && x2 >= width) || y < 0 || y >= height) return 1;
    x1 = std::clamp(x1, 0, width - 1);
    x2 = std::clamp(x2, 0, width - 1);
    if (x1 > x2) std::swap(x1, x2);
    BYTE* row = pixels + static_cast<int64_t>(y) * bytesPerRow;
    switch (bitsPerPixel) {
        case 1:
            for (int x = x1; x <= x2 && x < bytesPerRow * 8; ++x) SetBit(row, x, color != 0);
            break;
        case 8: memset(row + x1, static_cast<BYTE>(color), size_t(x2 - x1 + 1)); break;
        case 24: {
            BYTE* p = row + size_t(x1) * 3;
            for (int x = x1; x <= x2; ++x, p += 3) {
                p[0] = static_cast<BYTE>(color);
                p[1] = static_cast<BYTE>(color >> 8);
                p[2] = static_cast<BYTE>(color >> 16);
            }
            break;
        }
        case 32:
            for (int x = x1; x <= x2; ++x) memcpy(row + size_t(x) * 4, &color, 4);
            break;
        default: return 0;
    }
    return 1;
}

int CImgUtil::DrawLineBresenham(BYTE* pixels, int width, int height, int bytesPerRow, int bitsPerPixel, int x1,
                                int y1, int x2, int y2, COLORREF color) {
    if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
    const PixelWriter out{pixels, width, height, bytesPerRow, bitsPerPixel, color};
    // Two int coordinates can lie almost 2^32 apart, so the distances need 64 bits.
    const int64_t dx = std::llabs(int64_t(x2) - x1), dy = std::llabs(int64_t(y2) - y1);
    const int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
    // The major axis steps every pixel; e decides whether the minor one does too.
    const bool xMajor = dy < dx;
    const int64_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    // Both ends coincide: there is no direction to step in, so the single point is drawn directly.
    if (dMajor == 0) {
        out.Put(x1, y1);
        return 1;
    }
    const Platform::LineAxis major{xMajor ? x1 : y1, xMajor ? sx : sy, xMajor ? width : height};
    const Platform::LineAxis minor{xMajor ? y1 : x1, xMajor ? sy : sx, xMajor ? height : width};
    // Only the steps on the picture are taken, starting with the error term the
    // whole walk would have there: far-off end points cost nothing extra.
    int64_t first, last;
    // The step count is dMajor + 1 because both end points belong to the line. A line that misses
    // the picture is a success.
    if (!Platform::ClipLineSteps(major, minor, dMajor, dMinor, dMajor + 1, &first, &last)) return 1;
    int64_t m = Platform::LineMinorAt(first, dMajor, dMinor);
    // At first = 0 and m = 0 this is the usual starting term 2 * dMinor - dMajor. The products can
    // pass 64 bits for distant end points, hence __int128, while their difference is small enough
    // to cast back.
    int64_t e = static_cast<int64_t>(2 * static_cast<__int128>(dMinor) * (first + 1) -
                                     static_cast<__int128>(dMajor) * (2 * m + 1));
    for (int64_t k = first; k <= last; ++k) {
        const int64_t a = major.start + major.sign * k, b = minor.start + minor.sign * m;
        if (xMajor)
            out.Put(static_cast<int>(a), static_cast<int>(b));
        else
            out.Put(static_cast<int>(b), static_cast<int>(a));
        // For (0,0) to (5,2) e starts at -1 and then runs 3, -3, 1, -5, -1, which puts y at 0, 0,
        // 1, 1, 2, 2. On a tie, e = 0, the minor axis steps.
        if (e < 0) {
            e += 2 * dMinor;
        } else {
            e += 2 * (dMinor - dMajor);
            ++m;
        }
    }
    return 1;
}

int CImgUtil::DrawLine(BYTE* pixels, int width, int height, int bytesPerRow, int bitsPerPixel, int x1, int y1,
                       int x2, int y2, COLORREF color) {
    errorText = "";
    if (pixels == nullptr || (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
        width <= 0 || height <= 0 || bytesPerRow <= 0)
        return Fail(kInvalidParameter);
    // Level lines fill a clipped run directly instead of testing each pixel against the image; the
    // depth has already been checked, so this returns 1.
    if (y1 == y2) return DrawHorizontalLine(pixels, width, height, bytesPerRow, bitsPerPixel, x1, x2, y1, color);
    if (DrawLineBresenham(pixels, width, height, bytesPerRow, bitsPerPixel, x1, y1, x2, y2, color) == 0)
        return Fail(kInvalidParameter);
    return 1;
}

}  // namespace QOR
