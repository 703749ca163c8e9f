// The device kernels: image rows drawn straight onto a device context, stretched
// through a packed DIB or unscaled through a device bitmap.

#include "platform/drawing/gdi.h"
#include "platform/picture_size.h"
#include "raster/gdi_helpers.h"
#include "raster/img_util.h"

namespace QOR {

namespace P = Platform;

namespace {

// Draws 24, 8 and 1 bit rows on a device context in one of two ways. The StretchDraw methods wrap
// the rows in a temporary packed DIB and let GDI scale a rectangle of it. The BlitDraw methods
// build a device bitmap and hand it to BlitBitmap, which copies it unscaled through a memory
// context. The temporary objects are freed before returning, the context's replaced palette or
// stretch mode is put back, and a result of 0 means failure.
constexpr int kMissingArgument = 105;
constexpr int kNoMemoryDC = 110;
constexpr int kUnsupported = 126;
constexpr int kBlitFailed = 129;
constexpr int kPaletteMismatch = 137;

bool CanStretchDib(HDC dc) { return (P::GetDeviceCaps(dc, P::RASTERCAPS) & P::RC_STRETCHDIB) != 0; }

// StretchDIBits of the top-down source rectangle of a bottom-up packed DIB of
// height rows, which counts its source origin from the bottom row.
void StretchPackedDib(HDC dc, HGLOBAL dib, int height, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                      int sh) {
    auto* header = static_cast<const BITMAPINFOHEADER*>(P::GlobalLock(dib));
    if (header == nullptr) return;
    // With 100 rows, sy 10 and sh 20 this is 100 - 10 - 20 = 70, the number of rows below the
    // wanted ones. The subtraction is done in 64 bits so that large arguments cannot overflow it.
    int64_t fromBottom = int64_t{height} - sy - sh;
    P::StretchDIBits(dc, dx, dy, dw, dh, sx, static_cast<int>(fromBottom), sw, sh, GetDibBitsPointer(header),
                     reinterpret_cast<const P::BITMAPINFO*>(header), P::DIB_RGB_COLORS, P::SRCCOPY);
    P::GlobalUnlock(dib);
}

}  // namespace

int CImgUtil::StretchDraw24(HDC dc, int dx, int dy, int dw, int dh, const BYTE* pixels, int width, int height,
                            int sx, int sy, int sw, int sh) {
    errorText = "";
    if (pixels == nullptr || dc == nullptr) return Fail("Invalid Parameter!");
    // Tested before the DIB is built, so an unsuitable device costs no allocation. errorText is
    // already empty here, so errorCode alone carries the reason.
    if (!CanStretchDib(dc)) {
        errorCode = kUnsupported;
        return 0;
    }
    HGLOBAL dib = CreateDib24(pixels, width, height, 0, 0, 0);
    if (dib == nullptr) return 0;
    // COLORONCOLOR drops surplus rows and columns when shrinking instead of combining their
    // colours. The context belongs to the caller, so its own mode is kept and set again after
    // drawing.
    int previous = P::SetStretchBltMode(dc, P::COLORONCOLOR);
    StretchPackedDib(dc, dib, height, dx, dy, dw, dh, sx, sy, sw, sh);
    P::SetStretchBltMode(dc, previous);
    P::GlobalFree(dib);
    return 1;
}

int CImgUtil::StretchDraw8(HDC dc, int dx, int dy, int dw, int dh, const BYTE* pixels, int width, int height,
                           const RGBQUAD* palette, int sx, int sy, int sw, int sh) {
    errorText = "";
    if (pixels == nullptr || palette == nullptr || dc == nullptr) return Fail("BADPARAM");
    if (!CanStretchDib(dc)) return Fail("Device does not support this operation!");
    HGLOBAL dib = CreatePalettedDib(pixels, width, height, 256, 8, palette, 0, 0);
    if (dib == nullptr) return 0;
    int previous = P::SetStretchBltMode(dc, P::COLORONCOLOR);
    StretchPackedDib(dc, dib, height, dx, dy, dw, dh, sx, sy, sw, sh);
    P::SetStretchBltMode(dc, previous);
    P::GlobalFree(dib);
    return 1;
}

int CImgUtil::StretchDraw1(HDC dc, int dx, int dy, int dw, int dh, const BYTE* pixels, int width, int height,
                           const RGBQUAD* palette, int sx, int sy, int sw, int sh) {
    errorText = "";
    if (pixels == nullptr || palette == nullptr || dc == nullptr) return Fail("Invalid Parameter!");
    if (!CanStretchDib(dc)) return Fail("Device does not support this operation!");
    // The row size follows from width alone, so the caller's rows must be laid out as
    // PictureRowBytes counts them. It is checked before being narrowed to int.
    const int64_t rowBytes = Platform::PictureRowBytes(width, 1);
    if (width <= 0 || !Platform::FitsPicture(rowBytes)) return Fail("Invalid Parameter!");
    HGLOBAL dib = CreateMonochromeDib(pixels, width, height, static_cast<int>(rowBytes), palette, 0, 0);
    if (dib == nullptr) return 0;
    // No stretch mode is set for 1 bit rows: the one already in the context decides how they
    // shrink.
    StretchPackedDib(dc, dib, height, dx, dy, dw, dh, sx, sy, sw, sh);
    P::GlobalFree(dib);
    return 1;
}

int CImgUtil::BlitDraw24(HDC dc, const BYTE* pixels, int width, int height, int dx, int dy, int sx, int sy, int cx,
                         int cy, P::HPALETTE pal) {
    errorText = "";
    if (pixels == nullptr) return Fail("Invalid Parameter!");
    P::HBITMAP bitmap = CreateBitmap(pixels, width, height, 0, pal, dc);
    if (bitmap == nullptr) return 0;
    // BlitBitmap takes the bitmap out of its memory context before returning. The next line
    // depends on that, because GDI does not delete a bitmap that is still selected in a context.
    int result = BlitBitmap(dc, bitmap, dx, dy, sx, sy, cx, cy, pal);
    P::DeleteObject(bitmap);
    return result;
}

namespace {

// The device bitmap of a packed DIB made by make (null: nothing made); the DIB is freed.
template <typename Make>
P::HBITMAP BitmapOfDib(CImgUtil& util, Make make, P::HPALETTE pal, HDC dc) {
    HGLOBAL dib = make();
    if (dib == nullptr) return nullptr;
    P::HBITMAP bitmap = util.DibToBitmap(dib, pal, dc);
    // Freed whether or not a bitmap came of it, so the callers have only the bitmap to release.
    P::GlobalFree(dib);
    return bitmap;
}

}  // namespace

int CImgUtil::BlitDraw8(HDC dc, const BYTE* pixels, int width, int height, const RGBQUAD* palette, int dx, int dy,
                        int sx, int sy, int cx, int cy, P::HPALETTE pal) {
    errorText = "";
    if (pixels == nullptr || palette == nullptr || dc == nullptr) return Fail("Invalid Parameter!");
    P::HBITMAP bitmap = BitmapOfDib(
        *this, [&] { return CreatePalettedDib(pixels, width, height, 256, 8, palette, 0, 0); }, pal, dc);
    if (bitmap == nullptr) return 0;
    int result = BlitBitmap(dc, bitmap, dx, dy, sx, sy, cx, cy, pal);
    P::DeleteObject(bitmap);
    return result;
}

int CImgUtil::BlitDraw1(HDC dc, const BYTE* pixels, int width, int height, int rowBytes, const RGBQUAD* palette,
                        int dx, int dy, int sx, int sy, int cx, int cy, P::HPALETTE pal) {
    errorText = "";
    if (pixels == nullptr || palette == nullptr || dc == nullptr) {
        errorCode = kMissingArgument;
        return 0;
    }
    P::HBITMAP bitmap = BitmapOfDib(
        *this, [&] { return CreateMonochromeDib(pixels, width, height, rowBytes, palette, 0, 0); }, pal, dc);
    if (bitmap == nullptr) return 0;
    int result = BlitBitmap(dc, bitmap, dx, dy, sx, sy, cx, cy, pal);
    P::DeleteObject(bitmap);
    return result;
}

// The bitmap stays the caller's. It must not be selected in another context during the call, since
// GDI lets a bitmap be in one context at a time.
int CImgUtil::BlitBitmap(HDC dc, P::HBITMAP bitmap, int dx, int dy, int sx, int sy, int cx, int cy,
                         P::HPALETTE pal) {
    errorText = "";
    errorCode = 0;
    if (bitmap == nullptr) {
        errorCode = kMissingArgument;
        return 0;
    }
    int caps = P::GetDeviceCaps(dc, P::RASTERCAPS);
    if ((caps & P::RC_BITBLT) == 0) {
        errorCode = kUnsupported;
        return 0;
    }
    if (pal == nullptr) pal = static_cast<P::HPALETTE>(P::GetStockObject(P::DEFAULT_PALETTE));
    // From here on each exit has to select the previous palette again, or the caller's context
    // would be left with pal.
    P::HPALETTE previousPalette = P::SelectPalette(dc, pal, false);
    P::RealizePalette(dc);
    HDC memory = P::CreateCompatibleDC(dc);
    if (memory == nullptr) {
        errorCode = kNoMemoryDC;
        if (previousPalette != nullptr) P::SelectPalette(dc, previousPalette, false);
        return 0;
    }
    P::SelectPalette(memory, pal, false);
    P::HGDIOBJ previousBitmap = P::SelectObject(memory, bitmap);
    if (previousBitmap == nullptr) {
        errorCode = (caps & P::RC_PALETTE) != 0 ? kPaletteMismatch : kUnsupported;
        if (previousPalette != nullptr) P::SelectPalette(dc, previousPalette, false);
        P::DeleteDC(memory);
        return 0;
    }
    // A failed copy is only noted, so that the restoring steps below still run. The return value
    // is then read from errorCode, which was 0 up to this line.
    if (!P::BitBlt(dc, dx, dy, cx, cy, memory, sx, sy, P::SRCCOPY)) errorCode = kBlitFailed;
    if (previousPalette != nullptr) P::SelectPalette(dc, previousPalette, false);
    P::SelectObject(memory, previousBitmap);
    P::DeleteDC(memory);
    return errorCode == kBlitFailed ? 0 : 1;
}

}  // namespace QOR
