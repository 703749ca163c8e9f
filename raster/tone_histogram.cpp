// Kernels that look at values over the whole picture or a neighbourhood:
// histograms, multi-tone inks over the luminance, and the adaptive threshold.

#include <algorithm>
#include <cstring>

#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/pixel_buffer.h"

namespace QOR {

namespace {

// Copying the bytes works at odd addresses too, where reading through a uint16_t pointer would not
// be allowed. The value is taken in the byte order of the machine.
inline uint16_t Load16(const BYTE* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

// The channel products of the luminance, one table per channel: the sum of three
// entries, added left to right, is the same double as the products per pixel.
struct LuminanceWeights {
    LuminanceWeights(double r, double g, double b) {
        for (int i = 0; i < 256; ++i) {
            red[i] = i * r;
            green[i] = i * g;
            blue[i] = i * b;
        }
    }
    int operator()(const BYTE* p) const {
        // The sum is truncated, not rounded: white under kThirds is 3 * 84.915 = 254.745 and
        // counts as level 254. The cap below keeps weights that add up to more than 1 inside a
        // table of 256 entries.
        const int l = static_cast<int>(red[p[0]] + green[p[1]] + blue[p[2]]);
        return l > 255 ? 255 : l;
    }
    double red[256], green[256], blue[256];
};
const LuminanceWeights kWeighted(0.299, 0.587, 0.114);
// These weights add up to 0.999, so after truncation a grey above 0 lands one level lower: 100
// gives 99.9 and counts as 99.
const LuminanceWeights kThirds(0.333, 0.333, 0.333);

}  // namespace

// The counts are overwritten, not added to, so the caller need not clear them. On failure they are
// left untouched.
int CImgUtil::Histogram8(const BYTE* data, int width, int height, int32_t counts[256]) {
    errorText = "";
    if (data == nullptr || counts == nullptr || width < 0 || height < 0 || !FitsImageBuffer(width, height))
        return Fail(kInvalidParameter);
    // Four partial tables keep consecutive equal values from waiting on each other.
    int32_t partial[4][256] = {};
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++partial[0][data[i]];
        ++partial[1][data[i + 1]];
        ++partial[2][data[i + 2]];
        ++partial[3][data[i + 3]];
    }
    // The 0 to 3 values left over after the groups of four go into the first partial table, which
    // is summed with the others.
    for (; i < n; ++i) ++partial[0][data[i]];
    for (int v = 0; v < 256; ++v) counts[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
    return 1;
}

// Counts how often each index occurs and then adds that number to the levels of its palette
// colour, so the palette is looked up at most 256 times whatever the picture size.
int CImgUtil::HistogramPalette(const BYTE* indexes, int width, int height, const RGBQUAD* palette, int count,
                               int32_t* lum, int32_t* red, int32_t* green, int32_t* blue) {
    errorText = "";
    if (palette == nullptr || lum == nullptr || red == nullptr || green == nullptr || blue == nullptr)
        return Fail(kInvalidParameter);
    int32_t uses[256];
    // Histogram8 also checks indexes and the size, and its error text stands. The four output
    // tables are cleared only after it succeeds.
    if (!Histogram8(indexes, width, height, uses)) return 0;
    for (int32_t* counts : {lum, red, green, blue}) memset(counts, 0, 256 * sizeof(int32_t));
    for (int v = 0; v < 256; ++v) {
        if (uses[v] == 0) continue;
        // An index without an entry is black, as the 24-bit conversion makes it.
        BYTE rgb[3] = {0, 0, 0};
        if (v < count) {
            rgb[0] = palette[v].rgbRed;
            rgb[1] = palette[v].rgbGreen;
            rgb[2] = palette[v].rgbBlue;
        }
        // Adding is needed because several entries can share a level: two entries with red 200,
        // used 10 and 5 times, give red[200] = 15.
        lum[kWeighted(rgb)] += uses[v];
        red[rgb[0]] += uses[v];
        green[rgb[1]] += uses[v];
        blue[rgb[2]] += uses[v];
    }
    return 1;
}

// counts must have room for 65536 entries, one for each 16-bit value, and is cleared here.
int CImgUtil::Histogram16(const BYTE* data, int width, int height, int32_t* counts) {
    errorText = "";
    if (data == nullptr || counts == nullptr || width < 0 || height < 0 ||
        !FitsImageBuffer(SizeProduct(width, 2), height))
        return Fail(kInvalidParameter);
    memset(counts, 0, 65536 * sizeof(int32_t));
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) ++counts[Load16(data + 2 * i)];
    return 1;
}

int CImgUtil::Histogram24(const BYTE* data, int width, int height, int32_t* lum, int32_t* red, int32_t* green,
                          int32_t* blue, int weighted) {
    errorText = "";
    if (data == nullptr || lum == nullptr || red == nullptr || green == nullptr || blue == nullptr || width < 0 ||
        height < 0 || !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    for (int32_t* counts : {lum, red, green, blue}) memset(counts, 0, 256 * sizeof(int32_t));
    // The choice affects the luminance table alone; the three channel tables are the same either
    // way.
    const LuminanceWeights& luminance = weighted ? kWeighted : kThirds;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i, data += 3) {
        ++lum[luminance(data)];
        ++red[data[0]];
        ++green[data[1]];
        ++blue[data[2]];
    }
    return 1;
}

// Works like Histogram24 on three 16-bit channels per pixel, so each of the four output tables
// needs 65536 entries.
int CImgUtil::Histogram48(const BYTE* data, int width, int height, int32_t* lum, int32_t* red, int32_t* green,
                          int32_t* blue, int weighted) {
    errorText = "";
    if (data == nullptr || lum == nullptr || red == nullptr || green == nullptr || blue == nullptr || width < 0 ||
        height < 0 || !FitsImageBuffer(SizeProduct(width, 6), height))
        return Fail(kInvalidParameter);
    for (int32_t* counts : {lum, red, green, blue}) memset(counts, 0, 65536 * sizeof(int32_t));
    const double wr = weighted ? 0.299 : 0.333, wg = weighted ? 0.587 : 0.333, wb = weighted ? 0.114 : 0.333;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i, data += 6) {
        const uint16_t r = Load16(data), g = Load16(data + 2), b = Load16(data + 4);
        // The products are computed per pixel here, since LuminanceWeights covers just 256 levels
        // per channel.
        const int l = static_cast<int>(r * wr + g * wg + b * wb);
        ++lum[l > 65535 ? 65535 : l];
        ++red[r];
        ++green[g];
        ++blue[b];
    }
    return 1;
}

int CImgUtil::MultiTone24(BYTE* data, int width, int height, int* curve1, COLORREF colour1, int* curve2,
                          COLORREF colour2, int* curve3, COLORREF colour3, int* curve4, COLORREF colour4) {
    errorText = "";
    if (data == nullptr || width < 0 || height < 0 || !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    int* const curves[4] = {curve1, curve2, curve3, curve4};
    const COLORREF colours[4] = {colour1, colour2, colour3, colour4};
    // The output depends on the luminance alone: one colour per level.
    int absorbed[256][3] = {};
    // The inks end at the first null curve, so a curve after a gap is not used. With curve1 null
    // nothing is absorbed and the whole picture turns white.
    for (int k = 0; k < 4 && curves[k] != nullptr; ++k) {
        int* curve = curves[k];
        // The limits are written back into the caller's array. They keep the ink amount within
        // 0..255 for the sum below.
        for (int v = 0; v < 256; ++v) curve[v] = std::max(std::min(curve[v], 255), 0);
        const int keep[3] = {static_cast<int>(colours[k] & 0xFF), static_cast<int>((colours[k] >> 8) & 0xFF),
                             static_cast<int>((colours[k] >> 16) & 0xFF)};
        // Each ink takes away light in proportion to its curve, and the inks add up until nothing
        // is left. A channel value of 55 with curve 128 absorbs 200 * 128 / 255 = 100, which
        // leaves 155 if it is the sole ink.
        for (int l = 0; l < 256; ++l)
            for (int c = 0; c < 3; ++c)
                absorbed[l][c] = std::min(255, absorbed[l][c] + (255 - keep[c]) * curve[l] / 255);
    }
    BYTE result[256][3];
    for (int l = 0; l < 256; ++l)
        for (int c = 0; c < 3; ++c) result[l][c] = static_cast<BYTE>(255 - absorbed[l][c]);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i, data += 3) {
        // The level is looked up once, before the first write, because the writes replace the
        // bytes it is computed from.
        const BYTE* out = result[kWeighted(data)];
        data[0] = out[0];
        data[1] = out[1];
        data[2] = out[2];
    }
    return 1;
}

// Compares each pixel with the mean of the window around it, using running sums so that the cost
// per pixel does not grow with the window. The destination must be a separate buffer, as source
// rows are read again after the same row has been written. Pixels too near the edge for a full
// window are not written.
int CImgUtil::AdaptiveThreshold(const BYTE* source, int width, int height, int windowWidth, int windowHeight,
                                int offset, BYTE* destination) {
    errorText = "";
    if (source == nullptr || destination == nullptr || width < 0 || height < 0 || windowWidth < 1 ||
        windowHeight < 1 || !FitsImageBuffer(width, height))
        return Fail(kInvalidParameter);
    // Tested before the window size, because even a 1 x 1 window would count as too large for an
    // empty picture.
    if (width == 0 || height == 0) return 1;
    // The sums below read a full window from the top left corner, so it has to fit. A window as
    // large as the picture leaves exactly one centre.
    if (windowWidth > width || windowHeight > height) return Fail("Threshold window too large!");
    // For an even size the window reaches one pixel further to the left: size 4 covers x - 2 to x
    // + 1, size 3 covers x - 1 to x + 1.
    const int halfW = windowWidth / 2, restW = windowWidth - halfW;
    const int halfH = windowHeight / 2, restH = windowHeight - halfH;
    const int64_t count = static_cast<int64_t>(windowWidth) * windowHeight;
    const size_t stride = static_cast<size_t>(width);
    // Sums of the window's rows per column, moved down one row at a time.
    CPixelBuffer<int64_t> columns;
    if (columns.Resize(width).data == nullptr) return Fail(kOutOfMemory);
    int64_t* column = columns.data;
    std::fill(column, column + width, 0);
    for (int r = 0; r < windowHeight; ++r)
        for (int x = 0; x < width; ++x) column[x] += source[r * stride + x];
    CRowProgress report(*this);
    // Every centre whose window lies inside the picture, the last row and column
    // included.
    for (int y = halfH; y <= height - restH; ++y) {
        // The first centre row uses the sums built above. With a window height of 3, going to y =
        // 2 drops row 0 and adds row 3.
        if (y > halfH) {
            const BYTE* leaving = source + static_cast<size_t>(y - halfH - 1) * stride;
            const BYTE* entering = source + static_cast<size_t>(y - halfH + windowHeight - 1) * stride;
            for (int x = 0; x < width; ++x) column[x] += entering[x] - leaving[x];
        }
        int64_t sum = 0;
        for (int x = 0; x < windowWidth; ++x) sum += column[x];
        const BYTE* in = source + static_cast<size_t>(y) * stride;
        BYTE* out = destination + static_cast<size_t>(y) * stride;
        for (int x = halfW; x <= width - restW; ++x) {
            // The same sliding step across the columns: add the column entering on the right,
            // subtract the one leaving on the left.
            if (x > halfW) sum += column[x - halfW + windowWidth - 1] - column[x - halfW - 1];
            // The mean is an integer division. A sum of 900 over 9 pixels with offset -5 gives the
            // threshold 95, so 95 becomes 255 and 94 becomes 0.
            out[x] = in[x] >= offset + sum / count ? 255 : 0;
        }
        // Progress is reported at row numbers divisible by 100. When Row returns false, the
        // remaining destination rows stay unwritten and the result is still 1.
        if (y % 100 == 0 && !report.Row(static_cast<uint64_t>(y), static_cast<uint64_t>(height))) break;
    }
    return 1;
}

}  // namespace QOR
