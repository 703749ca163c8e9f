// MSIMG32.DLL: AlphaBlend over the drawing layer of the program that loads it.
// Linked without our static libraries; the layer's calls bind to the program.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/drawing/system_draw_libraries.h"

namespace P = QOR::Platform;

namespace {

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// (a x b + 127) / 255 without division in the loop's inner part.
uint32_t Scale(uint32_t a, uint32_t b) {
    uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int AlphaBlend(P::HDC dc, int x, int y, int width, int height,
                                                                 P::HDC source, int xSource, int ySource,
                                                                 int sourceWidth, int sourceHeight,
                                                                 P::BLENDFUNCTION blend) {
    if (dc == nullptr || source == nullptr || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return 0;
    if (blend.BlendOp != P::AC_SRC_OVER || blend.BlendFlags != 0 || (blend.AlphaFormat & ~P::AC_SRC_ALPHA) != 0)
        return 0;
    uint32_t* from;
    int fromStride, fromWidth, fromHeight;
    if (!P::GetDCSurface(source, &from, &fromStride, &fromWidth, &fromHeight)) return 0;
    if (xSource < 0 || ySource < 0 || int64_t{xSource} + sourceWidth > fromWidth ||
        int64_t{ySource} + sourceHeight > fromHeight)
        return 0;
    if (int64_t{width} * height > (int64_t{1} << 28)) return 0;

    // The destination's pixels into a work bitmap, blended there, and copied back
    // so that the destination's mapping and clip region apply.
    P::HDC work = P::CreateCompatibleDC(dc);
    P::HBITMAP bitmap = P::CreateCompatibleBitmap(dc, width, height);
    P::HGDIOBJ previous = work != nullptr && bitmap != nullptr ? P::SelectObject(work, bitmap) : nullptr;
    int result = 0;
    uint32_t* to;
    int toStride;
    if (previous != nullptr && P::BitBlt(work, 0, 0, width, height, dc, x, y, P::SRCCOPY) &&
        P::GetDCSurface(work, &to, &toStride, nullptr, nullptr)) {
        const uint32_t constant = blend.SourceConstantAlpha;
        const bool perPixel = (blend.AlphaFormat & P::AC_SRC_ALPHA) != 0;
        std::vector<int> columns(static_cast<size_t>(width));
        for (int i = 0; i < width; ++i)
            columns[static_cast<size_t>(i)] = xSource + static_cast<int>(int64_t{i} * sourceWidth / width);
        for (int j = 0; j < height; ++j) {
            int row = ySource + static_cast<int>(int64_t{j} * sourceHeight / height);
            const uint32_t* s = from + static_cast<ptrdiff_t>(row) * fromStride;
            uint32_t* d = to + static_cast<ptrdiff_t>(j) * toStride;
            for (int i = 0; i < width; ++i) {
                uint32_t sp = s[columns[static_cast<size_t>(i)]], dp = d[i];
                // Source colour scaled by the constant alpha; with per-pixel alpha the
                // colour is premultiplied already and the alpha says what remains
                // of the destination.
                uint32_t alpha = perPixel ? Scale(Channel(sp, 24), constant) : constant;
                uint32_t out = 0;
                for (int shift = 0; shift <= 16; shift += 8) {
                    uint32_t v = Scale(Channel(sp, shift), constant) + Scale(Channel(dp, shift), 255 - alpha);
                    out |= std::min<uint32_t>(v, 255) << shift;
                }
                d[i] = out;
            }
        }
        result = P::BitBlt(dc, x, y, width, height, work, 0, 0, P::SRCCOPY) ? 1 : 0;
    }
    if (previous != nullptr) P::SelectObject(work, previous);
    if (bitmap != nullptr) P::DeleteObject(bitmap);
    if (work != nullptr) P::DeleteDC(work);
    return result;
}
