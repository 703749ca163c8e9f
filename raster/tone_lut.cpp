// Value-by-value kernels: inversion, look-up tables on 8-, 16-, 24- and 48-bit rows
// and on palettes, black and white, and the brightness/contrast curve.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/pixel_buffer.h"

namespace QOR {

namespace {

// Rewrites pixel rows and palettes in place: inversion, table look-ups, a black-and-white cut and
// a brightness/contrast curve. The curve is first worked out as a table of 256 or 65536 entries
// and then handed to the matching look-up method, so no curve arithmetic runs per pixel. Passes
// that report progress stop early when cancelled, keep the rows already changed and still return
// 1. Samples of 16 bits go through memcpy because a byte pointer into a row need not be aligned
// for them.
inline uint16_t Load16(const BYTE* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline void Store16(BYTE* p, uint16_t v) { memcpy(p, &v, 2); }

// Reports after rows 0, 100, 200 ... of a pass; false once the sink cancelled.
inline bool Every100(CRowProgress& report, int y, int height) {
    // The short circuit leaves the sink alone on the other rows, so a cancel takes effect at the
    // next multiple of 100.
    return y % 100 != 0 || report.Row(static_cast<uint64_t>(y), static_cast<uint64_t>(height));
}

// The passes of a channel mask: one for mask 7, else red, green, blue in turn.
// pass(channel or -1 for all) -> false when cancelled.
template <typename Pass>
void RunChannelPasses(int mask, Pass pass) {
    // Bits above the low three play no part here: 15 runs the combined pass, 5 runs channel 0 and
    // then channel 2, and 8 runs none.
    if ((mask & 7) == 7) {
        pass(-1);
        return;
    }
    for (int channel = 0; channel < 3; ++channel)
        if ((mask & (1 << channel)) != 0 && !pass(channel)) return;
}

// NaN fails both comparisons and comes out unchanged, which is why Amount tests for it first.
inline double Clamp(double v, double lo, double hi) { return std::max(std::min(v, hi), lo); }

// A brightness or contrast argument: NaN counts as 0, the rest is held to -1..1.
inline double Amount(double v) { return std::isnan(v) ? 0 : Clamp(v, -1, 1); }

// The brightness/contrast table of n entries with top level M and middle m: five
// control points, straight segments between them, later segments overwriting the
// entries they share with earlier ones. Entries below the first point keep its
// level, so raising the brightness never darkens the shadows.
template <typename T>
void BuildBrightnessContrast(double brightness, double contrast, int n, T* table) {
    const double M = n - 1;
    // Truncated to a whole table index: 127 for 256 entries, 32767 for 65536.
    const double m = std::trunc(M / 2);
    const double b = Amount(brightness), c = Amount(contrast);
    const double offset = b * M;
    double px[5], py[5];
    // Negative contrast pulls the end levels towards the middle: with 256 entries and c = -0.5
    // they become 63.5 and 191.5.
    if (c < 0) {
        px[0] = 0, py[0] = -c * m;
        px[4] = M, py[4] = M + c * m;
    } else {
        // Positive contrast moves the end points inwards instead, which steepens the curve: c =
        // 0.5 puts them at 63.5 and 191.5 on the input axis.
        px[0] = c * m, py[0] = 0;
        px[4] = M - c * m, py[4] = M;
    }
    px[2] = m, py[2] = m;
    // The quarter points lie on the straight line when r is 1, so zero brightness and contrast
    // give the identity table. A smaller r bends them towards the end levels: for c = 0.5, point 1
    // is (95.25, 31.75), where the straight line would have 63.5.
    const double r = 1 - std::fabs(c);
    px[1] = (m + px[0]) / 2, py[1] = py[0] + (m - py[0]) / 2 * r;
    px[3] = (px[4] + m) / 2, py[3] = py[4] - (py[4] - m) / 2 * r;
    for (int k = 0; k < 5; ++k) {
        px[k] = Clamp(px[k], 0, M);
        // Brightness shifts the levels only, after the contrast shape is fixed. Points pushed out
        // of range are flattened here, before the slopes are taken from them.
        py[k] = Clamp(py[k] + offset, 0, M);
    }
    const int middle = static_cast<int>(m);
    const int first = static_cast<int>(px[0]);
    // Each segment reaches at least the entry before the next one's start, so only entries below
    // first keep this fill. At contrast 1 and brightness 0, that makes entries 0 to 126 black, and
    // the last segment sets 127 to 255 white.
    for (int i = 0; i < n; ++i)
        table[i] = static_cast<T>(i < first ? static_cast<int>(py[0]) : i > middle ? static_cast<int>(M) : 0);
    for (int k = 0; k < 4; ++k) {
        const double x0 = px[k], y0 = py[k];
        const double dx = px[k + 1] - x0;
        // A segment of no width touches one entry, which a later segment overwrites.
        const double slope = dx != 0 ? (py[k + 1] - y0) / dx : 0;
        const int s = static_cast<int>(x0);
        // The last segment runs to the end of the table at its own slope, past px[4]. For c = 0.5
        // it starts at entry 159 with level 223 and would pass 255 before the end, so the clamp
        // below holds it there.
        int e = k == 3 ? n - 1 : std::min(s + static_cast<int>(dx), n - 1);
        for (int i = s; i <= e; ++i) table[i] = static_cast<T>(static_cast<int>(Clamp(y0 + (i - s) * slope, 0, M)));
    }
}

}  // namespace

// ---- Inversion ----

int CImgUtil::Invert(BYTE* data, int bytesPerRow, int rows) {
    errorText = "";
    if (data == nullptr || bytesPerRow <= 0 || rows <= 0 || !FitsImageBuffer(bytesPerRow, rows))
        return Fail(kInvalidParameter);
    const size_t count = static_cast<size_t>(bytesPerRow) * static_cast<size_t>(rows);
    // Complementing bytes also inverts 16-bit samples, since 65535 - v is v with both bytes
    // complemented.
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<BYTE>(255 - data[i]);
    return 1;
}

int CImgUtil::Invert1Bit(BYTE* data, int bytesPerRow, int rows) {
    errorText = "";
    if (data == nullptr || bytesPerRow <= 0 || rows <= 0 || !FitsImageBuffer(bytesPerRow, rows))
        return Fail(kInvalidParameter);
    CRowProgress report(*this);
    for (int y = 0; y < rows; ++y, data += bytesPerRow) {
        // One complement flips eight pixels, including any unused bits at the end of a row.
        for (int i = 0; i < bytesPerRow; ++i) data[i] = static_cast<BYTE>(~data[i]);
        if (!report.Row(y, rows)) break;
    }
    return 1;
}

int CImgUtil::InvertPalette(int count, RGBQUAD* palette) {
    errorText = "";
    if (count <= 0 || palette == nullptr) return Fail(kInvalidParameter);
    // Two entries trade places rather than being complemented, so a red and blue pair stays red
    // and blue with the roles exchanged.
    if (count == 2) {
        std::swap(palette[0], palette[1]);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        palette[i].rgbBlue = static_cast<BYTE>(255 - palette[i].rgbBlue);
        palette[i].rgbGreen = static_cast<BYTE>(255 - palette[i].rgbGreen);
        palette[i].rgbRed = static_cast<BYTE>(255 - palette[i].rgbRed);
    }
    return 1;
}

// ---- Look-up tables ----

int CImgUtil::ApplyLut(BYTE* data, int width, int height, const BYTE* table) {
    errorText = "";
    if (data == nullptr || table == nullptr || width <= 0 || height <= 0 || !FitsImageBuffer(width, height))
        return Fail(kInvalidParameter);
    CRowProgress report(*this);
    for (int y = 0; y < height; ++y, data += width) {
        // The byte itself is the index, so table must hold 256 entries.
        for (int x = 0; x < width; ++x) data[x] = table[data[x]];
        if (!Every100(report, y, height)) break;
    }
    return 1;
}

int CImgUtil::ApplyLut16(BYTE* data, int width, int height, const uint16_t* table) {
    errorText = "";
    if (data == nullptr || table == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(width, 2), height))
        return Fail(kInvalidParameter);
    CRowProgress report(*this);
    for (int y = 0; y < height; ++y, data += 2 * static_cast<size_t>(width)) {
        // Any 16-bit value can occur as an index, so table must hold all 65536 entries.
        for (int x = 0; x < width; ++x) Store16(data + 2 * x, table[Load16(data + 2 * x)]);
        if (!Every100(report, y, height)) break;
    }
    return 1;
}

int CImgUtil::ApplyLutChannels(BYTE* data, int width, int height, int channelMask, const BYTE* table) {
    errorText = "";
    // Only the low byte counts: a mask of 256 becomes 0 and is refused below.
    channelMask &= 0xFF;
    if (data == nullptr || table == nullptr || channelMask == 0 || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    const size_t stride = 3 * static_cast<size_t>(width);
    CRowProgress report(*this);
    // Separate passes touch different bytes, so no sample goes through the table twice. Each pass
    // counts its rows from 0 again, and returning false also drops the channels still to come.
    RunChannelPasses(channelMask, [&](int channel) {
        BYTE* row = data;
        for (int y = 0; y < height; ++y, row += stride) {
            if (channel < 0)
                for (size_t i = 0; i < stride; ++i) row[i] = table[row[i]];
            else
                for (size_t i = static_cast<size_t>(channel); i < stride; i += 3) row[i] = table[row[i]];
            if (!Every100(report, y, height)) return false;
        }
        return true;
    });
    return 1;
}

int CImgUtil::ApplyLutChannels48(BYTE* data, int width, int height, int channelMask, const uint16_t* table) {
    errorText = "";
    channelMask &= 0xFF;
    if (data == nullptr || table == nullptr || channelMask == 0 || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(width, 6), height))
        return Fail(kInvalidParameter);
    const size_t stride = 6 * static_cast<size_t>(width);
    CRowProgress report(*this);
    RunChannelPasses(channelMask, [&](int channel) {
        BYTE* row = data;
        // Offsets are in bytes: channel 2 starts at 4 and moves on by 6, while the combined pass
        // visits each 2-byte sample.
        const size_t start = channel < 0 ? 0 : 2 * static_cast<size_t>(channel);
        const size_t step = channel < 0 ? 2 : 6;
        for (int y = 0; y < height; ++y, row += stride) {
            for (size_t i = start; i < stride; i += step) Store16(row + i, table[Load16(row + i)]);
            if (!Every100(report, y, height)) return false;
        }
        return true;
    });
    return 1;
}

int CImgUtil::ApplyLutPalette(RGBQUAD* palette, int count, int channelMask, const BYTE* table) {
    errorText = "";
    channelMask &= 0xFF;
    if (palette == nullptr || count <= 0 || table == nullptr || channelMask == 0) return Fail(kInvalidParameter);
    for (int i = 0; i < count; ++i) {
        // Going by field name keeps bit 0 on red, although RGBQUAD stores blue first.
        if (channelMask & 1) palette[i].rgbRed = table[palette[i].rgbRed];
        if (channelMask & 2) palette[i].rgbGreen = table[palette[i].rgbGreen];
        if (channelMask & 4) palette[i].rgbBlue = table[palette[i].rgbBlue];
    }
    return 1;
}

int CImgUtil::ThresholdBlackWhite(BYTE* data, int width, int height, int is24Bit) {
    errorText = "";
    if (!is24Bit) {
        // Only 255 maps to itself; 254 and everything below become 0.
        BYTE table[256] = {};
        table[255] = 255;
        return ApplyLut(data, width, height, table);
    }
    if (data == nullptr || width <= 0 || height <= 0 || !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    CRowProgress report(*this);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, data += 3)
            if ((data[0] & data[1] & data[2]) != 255) data[0] = data[1] = data[2] = 0;
        if (!report.Row(y, height)) break;
    }
    return 1;
}

// ---- Brightness and contrast ----

void CImgUtil::MakeBrightnessContrastTable8(double brightness, double contrast, BYTE table[256]) {
    BuildBrightnessContrast<BYTE>(brightness, contrast, 256, table);
}

void CImgUtil::MakeBrightnessContrastTable16(double brightness, double contrast, uint16_t* table) {
    // The caller's table must have room for 65536 entries.
    BuildBrightnessContrast<uint16_t>(brightness, contrast, 65536, table);
}

int CImgUtil::BrightnessContrast8(BYTE* data, int width, int height, double brightness, double contrast) {
    errorText = "";
    if (data == nullptr || width <= 0 || height <= 0) return Fail(kInvalidParameter);
    BYTE table[256];
    MakeBrightnessContrastTable8(brightness, contrast, table);
    // The pixels are overwritten, so a second call applies the curve on top of the first result.
    return ApplyLut(data, width, height, table);
}

int CImgUtil::BrightnessContrast24(BYTE* data, int width, int height, double brightness, double contrast) {
    errorText = "";
    if (data == nullptr || width <= 0 || height <= 0) return Fail(kInvalidParameter);
    BYTE table[256];
    MakeBrightnessContrastTable8(brightness, contrast, table);
    // Mask 7 selects the single combined pass, giving all three channels the same curve.
    return ApplyLutChannels(data, width, height, 7, table);
}

int CImgUtil::BrightnessContrastPalette(RGBQUAD* palette, int count, double brightness, double contrast) {
    errorText = "";
    if (palette == nullptr || count <= 0) return Fail(kInvalidParameter);
    BYTE table[256];
    MakeBrightnessContrastTable8(brightness, contrast, table);
    return ApplyLutPalette(palette, count, 7, table);
}

int CImgUtil::BrightnessContrast16(BYTE* data, int width, int height, double brightness, double contrast) {
    errorText = "";
    // Checked before the table is made, so bad arguments cost no allocation.
    if (data == nullptr || width <= 0 || height <= 0) return Fail(kInvalidParameter);
    CPixelBuffer<uint16_t> table;
    // The 128 KB table lives in a buffer rather than on the stack; when it can't be had, the
    // pixels are still untouched.
    if (table.Resize(65536).data == nullptr) return Fail(kOutOfMemory);
    MakeBrightnessContrastTable16(brightness, contrast, table.data);
    return ApplyLut16(data, width, height, table.data);
}

int CImgUtil::BrightnessContrast48(BYTE* data, int width, int height, double brightness, double contrast) {
    errorText = "";
    if (data == nullptr || width <= 0 || height <= 0) return Fail(kInvalidParameter);
    CPixelBuffer<uint16_t> table;
    if (table.Resize(65536).data == nullptr) return Fail(kOutOfMemory);
    MakeBrightnessContrastTable16(brightness, contrast, table.data);
    // The table is a local that needs to last only for this call, which finishes its look-ups
    // before returning.
    return ApplyLutChannels48(data, width, height, 7, table.data);
}

}  // namespace QOR
