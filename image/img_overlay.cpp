// CQORImg's overlays, blend modes and drawing of rectangles and lines.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/text_exception.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

// Mixes overlay pictures into the image's own pixel block and draws simple shapes there, choosing
// a kernel by bitsPerPixel_. OverlayRGBA and OverlayGray also consult the overlay mode: modes 1 to
// 17 use a lookup table built from a per-channel blend function on first use, modes 18 to 21 go to
// HLS kernels on 24-bit pictures, and otherwise the plain mix runs. The overlays, rectangles and
// lines open a value-change guard before touching pixels, check the kernel's result, then close
// the guard with Done and drop the caches. Shapes are also drawn with 255 into the covering masks.
// The histogram chart instead builds a new block and attaches it as the picture.
const char* const kOverlayError = "Error overlaying Image! ";

// Two distinct layout ids hold one byte a pixel; both take the same 8-bit kernels here.
bool IsByteLayout(int bits) { return bits == qorBpp8 || bits == qorBpp8Gray; }

// The quotients and sums of the blend functions can leave the byte range: a colour dodge of 255 by
// 254 gives 65280 before it is cut to 255.
inline BYTE ClampByte(int v) { return static_cast<BYTE>(std::min(255, std::max(0, v))); }

// The per-channel blend functions; a is the image byte, b the overlay byte.
BYTE BlendAverage(int a, int b) { return static_cast<BYTE>((a + b) >> 1); }
BYTE BlendDarken(int a, int b) { return static_cast<BYTE>(std::min(a, b)); }
// The shift divides by 256, not 255, so 255 with 255 gives 254.
BYTE BlendMultiply(int a, int b) { return static_cast<BYTE>((a * b) >> 8); }
// An overlay byte of 0 is answered first, since it is the divisor. For a = 200 and b = 100, 55 *
// 256 / 100 is 140, giving 115.
BYTE BlendColorBurn(int a, int b) { return b == 0 ? 0 : ClampByte(255 - ((255 - a) * 256) / b); }
BYTE BlendSoftBurn(int a, int b) {
    // A sum below 256 with a = 255 means b is 0, so the test for 255 keeps the divisor above zero.
    // For a = 100 and b = 100 the result is 12800 / 155 = 82.
    if (a + b < 256) return a == 255 ? 255 : ClampByte((b * 128) / (255 - a));
    // Here a + b is at least 256, so b is at least 1 and can divide. For a = 200 and b = 100, 7040
    // / 100 is 70, giving 185.
    return ClampByte(255 - ((255 - a) * 128) / b);
}
BYTE BlendLighten(int a, int b) { return static_cast<BYTE>(std::max(a, b)); }
// Multiplies the inverted bytes and inverts the product: 100 with 100 gives 255 - 24025 / 255 =
// 161. The divisor 255 keeps 0 with 0 at exactly 0.
BYTE BlendScreen(int a, int b) { return static_cast<BYTE>(255 - ((255 - a) * (255 - b)) / 255); }
// An overlay byte of 255 would make the divisor zero, so it gives 255 directly. For a = 100 and b
// = 128 the result is 25600 / 127 = 201.
BYTE BlendColorDodge(int a, int b) { return b == 255 ? 255 : ClampByte((a * 256) / (255 - b)); }
BYTE BlendHardLight(int a, int b) {
    // The dark half of the overlay multiplies at double strength: a = 100 and b = 50 give 10000 >>
    // 8 = 39. As b stays below 128, the result is at most 253 and needs no clamp.
    if (b < 128) return static_cast<BYTE>((a * 2 * b) >> 8);
    // The light half screens at double strength: a = 100 and b = 200 give 255 - 110 * 155 / 255 =
    // 189.
    return static_cast<BYTE>(255 - ((510 - 2 * b) * (255 - a)) / 255);
}
// Hard light with the roles swapped, so the image byte chooses between darkening and lightening.
// An image byte of 50 under an overlay byte of 100 gives 39.
BYTE BlendOverlay(int a, int b) { return BlendHardLight(b, a); }
// Works on fractions from 0 to 1. An overlay of 0.5 returns a unchanged; less darkens, more moves
// a towards d.
double SoftLightValue(double a, double b) {
    if (b <= 0.5) return a - a * (1 - 2 * b) * (1 - a);
    // The polynomial and the square root meet at a = 0.25, where both give 0.5, so there is no
    // jump between the two ranges.
    const double d = a <= 0.25 ? ((16 * a - 12) * a + 4) * a : std::sqrt(a);
    return a + (2 * b - 1) * (d - a);
}
BYTE BlendSoftLight(int a, int b) {
    // The cast cuts off the fraction: 100 with 128 comes to about 100.2 and is stored as 100.
    return ClampByte(static_cast<int>(SoftLightValue(a / 255.0, b / 255.0) * 255.0));
}
// An image byte of 255 would divide by zero and gives 255 instead. For a = 155 and b = 100 the
// result is 10000 / 100 = 100.
BYTE BlendReflect(int a, int b) { return a == 255 ? 255 : ClampByte((b * b) / (255 - a)); }
// An overlay byte of 128 leaves the image byte as it is, because 2 * 128 - 256 is 0; the clamp
// catches both ends.
BYTE BlendLinearLight(int a, int b) { return ClampByte(a + 2 * b - 256); }
BYTE BlendDifference(int a, int b) { return static_cast<BYTE>(std::abs(a - b)); }
// The shift by 7 stands for twice the product over 256: 255 with 255 gives 510 - 508 = 2.
BYTE BlendExclusion(int a, int b) { return ClampByte(a + b - ((a * b) >> 7)); }

// Table slot and function of modes 1..17 (modes 8 and 9 share one table).
struct BlendMode {
    // Index passed to GetOverlayBlendTable. Modes with the same slot share whichever table is
    // built first, so they must have the same function.
    int slot;
    BYTE (*function)(int, int);
};
// Indexed by the mode itself. Mode m uses slot m - 1, except that mode 9 uses slot 7 with mode 8.
// Entry 0 only keeps the index aligned; GetBlendTable returns before reading its slot of -1.
const BlendMode kBlendModes[18] = {
    {-1, nullptr},          {0, BlendAverage},      {1, BlendDarken},      {2, BlendMultiply},
    {3, BlendColorBurn},    {4, BlendSoftBurn},     {5, BlendLighten},     {6, BlendScreen},
    {7, BlendColorDodge},   {7, BlendColorDodge},   {9, BlendOverlay},     {10, BlendSoftLight},
    {11, BlendHardLight},   {12, BlendReflect},     {13, BlendAverage},    {14, BlendLinearLight},
    {15, BlendDifference},  {16, BlendExclusion},
};

// These four modes have no entry in kBlendModes, so they must be tested for before a table is
// asked for.
bool IsHlsMode(int mode) { return mode >= 18 && mode <= 21; }

}  // namespace

// Translates the mode into the code the HLS kernels take. The order is not the same: mode 20
// becomes 4 and mode 21 becomes 3. Mode 18 falls to the default, 1.
int CQORImg::HslBlendCode(int mode) {
    switch (mode) {
        case 19: return 2;
        case 20: return 4;
        case 21: return 3;
        default: return 1;
    }
}

// Outside modes 1 to 17 *table is left untouched, so callers set it to nullptr first and read a
// null afterwards as "use the plain mix". The table stays owned by its slot; the caller must not
// free it.
void CQORImg::GetBlendTable(BYTE** table) {
    const int mode = GetOverlayMode();
    if (mode < 1 || mode > 17) return;
    std::unique_ptr<BYTE[]>& slot = GetOverlayBlendTable(kBlendModes[mode].slot);
    // Built only while the slot is empty; later calls with the same slot reuse the table.
    if (!slot) BuildBlendTable(slot, kBlendModes[mode].function);
    *table = slot.get();
}

int CQORImg::PsdBlendModeFromKey(const std::string& key) {
    SetErrorText("");
    String text(key.c_str());
    // The comparison below is exact and the listed keys are lower case without padding. PSD keys
    // have four characters, so "sat " matches only once its space is trimmed.
    text.MakeLower();
    text.Trim();
    static const struct {
        const char* key;
        int mode;
    } kKeys[] = {{"norm", 0}, {"diss", 1},  {"mul", 3},   {"idiv", 4},  {"lbrn", 5},  {"dark", 2},
                 {"lite", 6}, {"scrn", 7},  {"div", 8},   {"lddg", 9},  {"over", 10}, {"slit", 11},
                 {"hlit", 12}, {"vlit", 13}, {"llit", 14}, {"plit", 15}, {"diff", 16}, {"smud", 17},
                 {"hue", 18}, {"sat", 19},  {"lum", 20},  {"colr", 21}};
    for (const auto& entry : kKeys)
        if (text == entry.key) return entry.mode;
    // An unknown key raises an exception rather than falling back to mode 0, which is the answer
    // for "norm".
    ThrowTextException("Unsupported PSD blendmode!");
}

// Blends source at x, y with opacity in percent. An image without pixels is left alone silently,
// while an unsupported layout throws.
void CQORImg::OverlayRGBA(const BYTE* source, int sourceWidth, int sourceHeight, int x, int y, double opacity,
                          int integerMix) {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    // Overlaid pixels get new values; each keeps its alpha.
    CValuesChange values(*this);
    // The kernels take a fraction: 50 percent becomes 0.5.
    opacity /= 100;
    BYTE* pixels = GetImageMemory();
    const int mode = GetOverlayMode();
    BYTE* table = nullptr;
    int result;
    const char* message = kOverlayError;
    switch (bitsPerPixel_) {
        case qorBpp1:
            // Neither the overlay mode nor the opacity reaches the 1-bit kernel. The closing 0 is
            // where OverlayBlackWhite passes 1.
            result = util.Overlay1Bit(pixels, width_, height_, source, sourceWidth, sourceHeight, x, y, 0);
            message = "Error overlaying black&white Image! ";
            break;
        case qorBpp8:
        case qorBpp8Gray:
            // Modes 18 to 21 leave the table null here, so 8-bit pictures get the plain opacity
            // mix for them. integerMix matters only on that path; the table kernel does not take
            // it.
            if (mode != 0) GetBlendTable(&table);
            result = table != nullptr
                         ? util.OverlayOpacityTable8(pixels, width_, height_, source, sourceWidth, sourceHeight, x, y,
                                                     opacity, table)
                         : util.OverlayOpacity8(pixels, width_, height_, source, sourceWidth, sourceHeight, x, y,
                                                opacity, integerMix);
            break;
        case qorBpp24:
            // Hue, lightness and saturation depend on all three channels together, so a table for
            // single channels cannot express these modes.
            if (IsHlsMode(mode)) {
                result = util.OverlayOpacityHls24(pixels, width_, height_, source, sourceWidth, sourceHeight, x, y,
                                                  opacity, HslBlendCode(mode));
                break;
            }
            if (mode != 0) GetBlendTable(&table);
            result = table != nullptr
                         ? util.OverlayOpacityTable24(pixels, width_, height_, source, sourceWidth, sourceHeight, x,
                                                      y, opacity, table)
                         : util.OverlayOpacity(pixels, width_, height_, 3, source, sourceWidth, sourceHeight, x, y,
                                               opacity, integerMix);
            break;
        case qorBpp32:
            // The overlay mode is not consulted for 32-bit pictures. The 4 is the bytes per pixel,
            // where the 24-bit call of the same kernel passes 3.
            result = util.OverlayOpacity(pixels, width_, height_, 4, source, sourceWidth, sourceHeight, x, y, opacity,
                                         integerMix);
            message = "Error overlaying RGBA Image! ";
            break;
        default: ThrowTextException("Error");
    }
    // Throws on failure or cancellation, so Done and InvalidateCaches run only after a complete
    // overlay.
    CheckKernelResult(util, result, message);
    values.Done();
    InvalidateCaches();
}

// Overlays with a colour key and an opacity in percent, for 8-bit and 24-bit pictures only. The
// overlay mode plays no part here.
void CQORImg::OverlayImage(const BYTE* source, int sourceWidth, int sourceHeight, int x, int y, double opacity,
                           int integerMix, COLORREF transparentColor) {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    // Overlaid pixels get new values; each keeps its alpha.
    CValuesChange values(*this);
    if (bitsPerPixel_ == qorBpp1)
        ThrowTextException("Requires grayscale or 24bpp Images! Please convert it to 24bpp format.");
    opacity /= 100;
    int result;
    if (IsByteLayout(bitsPerPixel_))
        result = util.OverlayTransparent8(GetImageMemory(), width_, height_, source, sourceWidth, sourceHeight, x, y,
                                          opacity, transparentColor, integerMix);
    else if (bitsPerPixel_ == qorBpp24)
        result = util.OverlayTransparent24(GetImageMemory(), width_, height_, source, sourceWidth, sourceHeight, x,
                                           y, opacity, transparentColor, integerMix);
    else
        ThrowTextException("Error");
    CheckKernelResult(util, result, kOverlayError);
    values.Done();
    InvalidateCaches();
}

// Takes 1-bit and 24-bit pictures. transparentColor reaches only the 24-bit kernel; a 1-bit
// picture ignores it.
void CQORImg::OverlayBlackWhite(const BYTE* source, int sourceWidth, int sourceHeight, int x, int y,
                                COLORREF transparentColor) {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    // Overlaid pixels get new values; each keeps its alpha.
    CValuesChange values(*this);
    int result;
    if (bitsPerPixel_ == qorBpp1)
        result = util.Overlay1Bit(GetImageMemory(), width_, height_, source, sourceWidth, sourceHeight, x, y, 1);
    else if (IsByteLayout(bitsPerPixel_))
        ThrowTextException(
            "Requires 1bit black&white or 24bpp Images! Please convert it to the proper format.");
    else if (bitsPerPixel_ == qorBpp24)
        result = util.OverlayColorKey24(GetImageMemory(), width_, height_, source, sourceWidth, sourceHeight, x, y,
                                        transparentColor);
    else
        ThrowTextException("Error");
    CheckKernelResult(util, result, kOverlayError);
    values.Done();
    InvalidateCaches();
}

// Weights the overlay by the alpha plane instead of a single opacity. Only 24-bit pictures follow
// the overlay mode; 8-bit ones use the plain masked mix whatever the mode is.
void CQORImg::OverlayGray(const BYTE* source, int sourceWidth, int sourceHeight, const BYTE* alpha, int x, int y) {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    // Overlaid pixels get new values; each keeps its alpha.
    CValuesChange values(*this);
    BYTE* pixels = GetImageMemory();
    const int mode = GetOverlayMode();
    int result;
    if (bitsPerPixel_ == qorBpp1) {
        ThrowTextException("Requires 8bit grayscale or 24bpp Images! Please convert it to the required format.");
    } else if (IsByteLayout(bitsPerPixel_)) {
        result = util.OverlayWithMask8(pixels, width_, height_, source, sourceWidth, sourceHeight, alpha, x, y);
    } else if (bitsPerPixel_ == qorBpp24) {
        BYTE* table = nullptr;
        if (IsHlsMode(mode)) {
            result = util.OverlayWithMaskHls24(pixels, width_, height_, source, sourceWidth, sourceHeight, alpha, x,
                                               y, HslBlendCode(mode));
        } else {
            // A mode beyond 21 also gets no table, so it ends in the plain masked mix like mode 0.
            if (mode != 0) GetBlendTable(&table);
            result = table != nullptr ? util.OverlayWithMaskTable24(pixels, width_, height_, source, sourceWidth,
                                                                    sourceHeight, alpha, x, y, table)
                                      : util.OverlayWithMask24(pixels, width_, height_, source, sourceWidth,
                                                               sourceHeight, alpha, x, y);
        }
    } else {
        ThrowTextException("Error");
    }
    CheckKernelResult(util, result, kOverlayError);
    values.Done();
    InvalidateCaches();
}

// A drawn pixel is opaque: draw(plane) draws the shape the pixels got, with 255,
// into each mask that covers the picture (planes of one byte a pixel, rows of the
// picture's width), after the one guard of value changes made the picture's
// palette transparency its mask.
template <typename Draw>
void CQORImg::DrawOpaque(CImgUtil& util, const char* message, Draw draw) {
    // Room for two planes; an entry whose holder stays null covers nothing and is skipped.
    CMaskPlane masks[2];
    CoveringMaskPlanes(masks);
    for (CMaskPlane& mask : masks)
        if (mask.holder != nullptr) CheckKernelResult(util, draw(static_cast<BYTE*>(mask.holder->GetData())), message);
}

void CQORImg::DrawRectangle(int x, int y, int width, int height, COLORREF color) {
    CImgUtil& util = *GetImgUtil(nullptr);
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    // Clips the rectangle to the picture once, so the pixel kernel and the mask kernel below work
    // on the same area.
    ClipRect(width_, height_, x, y, width, height);
    if (bitsPerPixel_ != qorBpp1 && !IsByteLayout(bitsPerPixel_) && bitsPerPixel_ != qorBpp24)
        ThrowTextException("Error");
    const char* const message = "Error drawing rectangle! ";
    CValuesChange values(*this);
    BYTE* pixels = GetImageMemory();
    int result;
    // 1-bit and 8-bit pictures use just the low byte of the colour, which is red in a COLORREF:
    // RGB(200, 10, 20) passes 200. 24-bit pictures take the whole colour.
    if (bitsPerPixel_ == qorBpp1)
        result = util.DrawRect1Bit(pixels, width_, height_, widthBytes_, x, y, width, height, color & 0xFF);
    else if (IsByteLayout(bitsPerPixel_))
        result = util.DrawRect8(pixels, width_, height_, x, y, width, height, static_cast<BYTE>(color));
    else
        result = util.DrawRect24(pixels, width_, height_, x, y, width, height, color);
    CheckKernelResult(util, result, message);
    // Runs while the guard is still open and after the pixels have succeeded, so a failed pixel
    // kernel marks nothing opaque.
    DrawOpaque(util, message, [&](BYTE* plane) { return util.DrawRect8(plane, width_, height_, x, y, width, height, 255); });
    values.Done();
    InvalidateCaches();
}

void CQORImg::DrawLine(int x1, int y1, int x2, int y2, COLORREF color) {
    CImgUtil& util = *GetImgUtil(nullptr);
    if (!IsValid()) return;
    if (bitsPerPixel_ != qorBpp1 && !IsByteLayout(bitsPerPixel_) && bitsPerPixel_ != qorBpp24)
        ThrowTextException("Error");
    const char* const message = "Error drawing line! ";
    // The line kernel is told the depth in bits, so both byte layouts must become a plain 8
    // whatever their ids are.
    const int bits = IsByteLayout(bitsPerPixel_) ? 8 : bitsPerPixel_;
    CValuesChange values(*this);
    CheckKernelResult(util, util.DrawLine(GetImageMemory(), width_, height_, widthBytes_, bits, x1, y1, x2, y2, color),
                      message);
    // A mask row is exactly width_ bytes, so width_ replaces widthBytes_ as the row length; with
    // the picture's row length the line would slant in the mask.
    DrawOpaque(util, message,
               [&](BYTE* plane) { return util.DrawLine(plane, width_, height_, width_, 8, x1, y1, x2, y2, 255); });
    values.Done();
    InvalidateCaches();
}

void CQORImg::DrawPixel(int x, int y, COLORREF color) {
    // Points outside the picture and layouts other than 24-bit are ignored without an exception.
    if (!IsValid() || bitsPerPixel_ != qorBpp24 || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    SetPixelRGB(x, y, color);
    CMaskPlane masks[2];
    CoveringMaskPlanes(masks);
    for (CMaskPlane& mask : masks)
        if (mask.holder != nullptr) static_cast<BYTE*>(mask.holder->GetData())[static_cast<size_t>(y) * width_ + x] = 255;
    InvalidateCaches();
}

// Keeps every row of the chart: the scale height and the stored height are the same.
void CQORImg::CreateHistogramImage(const int* values, int count, int height) {
    CreateHistogramImage(values, count, height, height);
}

// Bars are scaled to height, but only the first rows rows are stored, so a smaller rows cuts the
// chart without rescaling it. The failure checks come before Attach, so a refused call leaves the
// old picture in place.
void CQORImg::CreateHistogramImage(const int* values, int count, int height, int rows) {
    if (count != 256 || values == nullptr) ThrowTextException("Histogram array size has to be 256!");
    if (rows > height) rows = height;
    const int size = ComputeImageSize(256, rows, qorBpp8);
    if (size < 0) ThrowTextException("Invalid Size!");
    CGlobalMemory block;
    block.Alloc(Platform::GMEM_FIXED, size);
    BYTE* pixels = static_cast<BYTE*>(block.GetData());
    // 255 is the background and the bars are drawn with 0.
    memset(pixels, 255, static_cast<size_t>(size));
    const int largest = *std::max_element(values, values + 256);
    // Without a positive value there is nothing to scale against: no bars.
    if (largest > 0) {
        // The largest value fills the full height: with height 100 and a largest value of 50 the
        // scale is 2, so a value of 25 gives a bar of 50.
        const double scale = static_cast<double>(height) / largest;
        CImgUtil& util = *GetImgUtil(nullptr);
        for (int i = 0; i < 256; ++i) {
            // Fractions are cut off, so a small count can give 0 and no bar; negative values draw
            // nothing either. A bar of 50 in a height of 100 runs from row 100, one past the last
            // row, up to row 50.
            const int bar = static_cast<int>(values[i] * scale);
            // The line is clipped to the rows kept.
            if (bar > 0) util.DrawLineBresenham(pixels, 256, rows, 256, 8, i, height, i, height - bar, 0);
        }
    }
    Attach(block, size, 256, rows, qorBpp8);
    // A new picture: nothing of the old one's transparency lies over the chart.
    FreeMasks();
    // Comes after Attach so that the palette being cleared of transparency is that of the new
    // picture.
    DropPaletteTransparency(*this);
}

}  // namespace QOR
