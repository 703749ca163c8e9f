// Colour kernels: HSV adjustment and the HSV and HLS conversions, alpha
// premultiplication and colour replacement.

#include <algorithm>
#include <cmath>

#include "raster/img_util.h"
#include "raster/kernel_support.h"

namespace QOR {

namespace {

// Channels and lightness run from 0 to 1 here, where one 8-bit step is 1/255 or about 0.0039, so
// this tolerance absorbs rounding error without merging two different byte values.
constexpr double kNear = 1e-9;

inline bool IsNearZero(double x, double epsilon) { return std::fabs(x) <= epsilon; }
inline bool Near(double a, double b) { return IsNearZero(a - b, kNear); }

// x moved by o percent: towards 0 for o < 0, towards 1 for o > 0.
inline double Shift(double x, int o) {
    // With o in -100..100 and x in 0..1 the result stays in 0..1. For x = 0.8, o = -50 gives 50 *
    // 0.8 / 100 = 0.4 and o = 50 gives 0.8 + 50 * 0.2 / 100 = 0.9.
    if (o < 0) return (o + 100) * x / 100;
    if (o > 0) return x + o * (1 - x) / 100;
    return x;
}

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Hue comes out in degrees, saturation and value in 0..1. A grey has no hue and gets -1, which
// HsvToRgb does not read while the saturation is 0. (255, 51, 0) gives hue 60 * 0.2 = 12,
// saturation 1, value 1.
void CImgUtil::RgbToHsv(BYTE red, BYTE green, BYTE blue, double hsv[3]) {
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    const double v = std::max(r, std::max(g, b));
    const double minimum = std::min(r, std::min(g, b));
    // Black has v == 0 and would divide by zero.
    const double s = v == 0 ? 0 : (v - minimum) / v;
    double h = -1;
    if (s != 0) {
        const double delta = v - minimum;
        // The exact comparison holds because v is a copy of one of the three channels. On a tie
        // red is taken before green, and green before blue.
        if (r == v)
            h = (g - b) / delta;
        else if (g == v)
            h = (b - r) / delta + 2;
        else
            h = (r - g) / delta + 4;
        h *= 60;
        // Reds leaning towards blue come out negative: (255, 0, 51) gives -0.2 * 60 = -12, stored
        // as 348.
        if (h < 0) h += 360;
    }
    hsv[0] = h;
    hsv[1] = s;
    hsv[2] = v;
}

void CImgUtil::HsvToRgb(const double hsv[3], BYTE* red, BYTE* green, BYTE* blue) {
    const double s = hsv[1], v = hsv[2];
    double r, g, b;
    if (s == 0) {
        r = g = b = v;
    } else {
        // 360 is the same angle as 0. Left alone it would give i = 6 and f = 0, and the default
        // case would turn a pure red into magenta.
        double hue = hsv[0] == 360 ? 0 : hsv[0];
        const double h = hue / 60;
        const double i = std::floor(h);
        const double f = h - i;
        const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        switch (static_cast<int>(i)) {
            case 0: r = v, g = t, b = p; break;
            case 1: r = q, g = v, b = p; break;
            case 2: r = p, g = v, b = t; break;
            case 3: r = p, g = q, b = v; break;
            case 4: r = t, g = p, b = v; break;
            default: r = v, g = p, b = q; break;
        }
    }
    *red = static_cast<BYTE>(static_cast<int>(r * 255));
    *green = static_cast<BYTE>(static_cast<int>(g * 255));
    *blue = static_cast<BYTE>(static_cast<int>(b * 255));
}

int CImgUtil::AdjustHsv(BYTE* pixels, int width, int height, int hue, int saturation, int value) {
    errorText = "";
    if (pixels == nullptr || width <= 0 || height <= 0 || !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    // The limit of 180 also bounds the sum below: a hue in -1..360 moves to at most 540 or at
    // least -181, so a single correction by 360 brings it back into range.
    hue = Clamp(hue, -180, 180);
    saturation = Clamp(saturation, -100, 100);
    value = Clamp(value, -100, 100);
    CRowProgress report(*this);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, pixels += 3) {
            double hsv[3];
            RgbToHsv(pixels[0], pixels[1], pixels[2], hsv);
            hsv[0] += hue;
            // A hue of 300 moved by 100 becomes 400 and wraps to 40.
            if (hsv[0] < 0)
                hsv[0] += 360;
            else if (hsv[0] > 360)
                hsv[0] -= 360;
            hsv[2] = Shift(hsv[2], value);
            hsv[1] = Shift(hsv[1], saturation);
            HsvToRgb(hsv, &pixels[0], &pixels[1], &pixels[2]);
        }
        // A false from Row ends the work early. The rows finished so far stay adjusted and the
        // result is still 1.
        if (!report.Row(y, height)) break;
    }
    return 1;
}

double CImgUtil::HlsHue(double minimum, double maximum, double first, double second, double third) {
    const double range = maximum - minimum;
    // Equal channels have no hue, and the range is a divisor further down.
    if (IsNearZero(range, kNear)) return 0;
    const double mean = (first + second + third) / 3;
    int k;
    // The 60-degree sector follows from which channel is largest and which is smallest, numbered
    // as in the switch of HlsSectorToRgb: first largest with third smallest is 0, third largest
    // with second smallest is 4.
    if (Near(first, maximum))
        k = Near(third, minimum) ? 0 : 5;
    else if (Near(second, maximum))
        k = Near(third, minimum) ? 1 : 2;
    else
        k = Near(first, minimum) ? 3 : 4;
    const double f = k % 2 == 0 ? (mean - minimum) / range : (maximum - mean) / range;
    return 60 * (k + f);
}

// The result is stored as hue, lightness, saturation, so lightness sits in the middle, unlike the
// order RgbToHsv uses.
void CImgUtil::RgbToHls(BYTE first, BYTE second, BYTE third, double hls[3]) {
    const double a = first / 255.0, b = second / 255.0, c = third / 255.0;
    const double maximum = std::max(a, std::max(b, c));
    const double minimum = std::min(a, std::min(b, c));
    double l = (maximum + minimum) / 2, h = 0, s = 0;
    // Near white and near black, hue and saturation stay 0. Both cases have to leave before the
    // saturation formula, which divides by 1 - l or by l.
    if (IsNearZero(l - 1, kNear)) {
        l = 1;
    } else if (IsNearZero(l, kNear)) {
        l = 0;
    } else {
        double m = (maximum - minimum) / 2;
        if (IsNearZero(m, kNear)) m = 0;
        // Half the channel range relative to the largest half range this lightness allows. (255,
        // 0, 0) has l = 0.5 and m = 0.5, so s = 0.5 / (1 - 0.5) = 1.
        s = l < 0.5 ? m / l : m / (1 - l);
        if (IsNearZero(s, kNear))
            s = 0;
        else
            h = HlsHue(minimum, maximum, a, b, c);
    }
    hls[0] = h;
    hls[1] = l;
    hls[2] = s;
}

void CImgUtil::HlsSectorToRgb(double low, double high, double hue, double out[3]) {
    while (hue < 0) hue += 360;
    // k is reduced modulo 6 only in the switch, so hues of 360 and more wrap while f still uses
    // the full k. Hue 390 gives k = 6, f = 0.5 and sector 0.
    int k = static_cast<int>(hue / 60);
    const double f = (hue - 60.0 * k) / 60;
    const double d = (high - low) * f;
    const double rising = low + d, falling = high - d;
    switch (k % 6) {
        case 0: out[0] = high, out[1] = rising, out[2] = low; break;
        case 1: out[0] = falling, out[1] = high, out[2] = low; break;
        case 2: out[0] = low, out[1] = high, out[2] = rising; break;
        case 3: out[0] = low, out[1] = falling, out[2] = high; break;
        case 4: out[0] = rising, out[1] = low, out[2] = high; break;
        default: out[0] = high, out[1] = low, out[2] = falling; break;
    }
}

void CImgUtil::HlsToRgb(const double hls[3], BYTE* first, BYTE* second, BYTE* third) {
    const double l = hls[1], s = hls[2];
    if (IsNearZero(l - 1, kNear)) {
        *first = *second = *third = 255;
        return;
    }
    if (IsNearZero(l, kNear)) {
        *first = *second = *third = 0;
        return;
    }
    // Undoes the saturation formula of RgbToHls to get half the channel range back, so the
    // channels span l - c to l + c. For l = 0.5 and s = 1 that is 0 to 1.
    const double c = l < 0.5 ? l * s : (1 - l) * s;
    if (IsNearZero(c, kNear)) {
        *first = *second = *third = static_cast<BYTE>(static_cast<int>(l * 255));
        return;
    }
    double out[3];
    HlsSectorToRgb(l - c, l + c, hls[0], out);
    *first = static_cast<BYTE>(static_cast<int>(out[0] * 255));
    *second = static_cast<BYTE>(static_cast<int>(out[1] * 255));
    *third = static_cast<BYTE>(static_cast<int>(out[2] * 255));
}

// The table needs 65536 entries, one row of 256 alpha values per channel value. Channel 200 with
// alpha 128 is looked up at 200 * 256 + 128 = 51328.
int CImgUtil::PremultiplyAlpha(BYTE* pixels, int width, int height, const BYTE* table, int invert) {
    errorText = "";
    if (pixels == nullptr || table == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(width, 4), height))
        return Fail(kInvalidParameter);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        // The inverted alpha is written back before it is read, so the lookups and the stored
        // pixel agree on it.
        if (invert) pixels[3] = static_cast<BYTE>(~pixels[3]);
        const BYTE a = pixels[3];
        pixels[0] = table[pixels[0] * 256 + a];
        pixels[1] = table[pixels[1] * 256 + a];
        pixels[2] = table[pixels[2] * 256 + a];
    }
    return 1;
}

int CImgUtil::ReplaceColor(BYTE* pixels, int width, int height, COLORREF find, COLORREF replacement,
                           unsigned tolerance, int replaceOthers, COLORREF other) {
    errorText = "";
    if (pixels == nullptr || width <= 0 || height <= 0 || !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    // The low byte of a COLORREF goes to the first byte of a pixel, the same order in which the
    // pixel value is put together below.
    const BYTE to[3] = {static_cast<BYTE>(replacement), static_cast<BYTE>(replacement >> 8),
                        static_cast<BYTE>(replacement >> 16)};
    const BYTE rest[3] = {static_cast<BYTE>(other), static_cast<BYTE>(other >> 8), static_cast<BYTE>(other >> 16)};
    const uint32_t findRgb = find & 0xFFFFFF;
    CRowProgress report(*this);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, pixels += 3) {
            const uint32_t pixel = pixels[0] | pixels[1] << 8 | uint32_t{pixels[2]} << 16;
            // The pixel's top byte is 0, so a colour with its top byte set matches
            // only within a tolerance.
            const bool match = tolerance > 0 ? ColorsMatch(find, pixel, tolerance) : pixel == findRgb;
            // A null colour leaves the pixel as it is: that happens to pixels without a match when
            // replaceOthers is 0.
            const BYTE* colour = match ? to : replaceOthers ? rest : nullptr;
            if (colour != nullptr) {
                pixels[0] = colour[0];
                pixels[1] = colour[1];
                pixels[2] = colour[2];
            }
        }
        if (!report.Row(y, height)) break;
    }
    return 1;
}

}  // namespace QOR
