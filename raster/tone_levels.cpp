// Level kernels: find the darkest and brightest levels in use (after cutting off a
// percentage at each end) and spread them over the full range through a table.

#include <algorithm>
#include <cmath>

#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/pixel_buffer.h"

namespace QOR {

namespace {

// A clip percentage as a fraction 0..1 (NaN counts as 0).
double Fraction(double percent) {
    // NaN would pass through the min and max below unchanged, since comparisons with it are false,
    // and would then reach the conversion to an integer in FindLevels.
    if (std::isnan(percent)) return 0;
    return std::max(std::min(percent, 100.0), 0.0) / 100;
}

// Adds up counts from each end until the sum exceeds the share to cut off. With a total of 1000
// and a fraction of 0.01 the limit is 10: if level 0 holds 10 pixels and level 1 holds 5, low is
// 1. A fraction of 0 finds the outermost level in use.
template <int N>
int FindLevels(const int32_t* counts, int64_t total, double lowFraction, double highFraction, int* low, int* high) {
    *low = *high = -1;
    int64_t limit = static_cast<int64_t>(static_cast<double>(total) * lowFraction);
    int64_t sum = 0;
    for (int i = 0; i < N; ++i) {
        sum += counts[i];
        if (sum > limit) {
            *low = i;
            break;
        }
    }
    limit = static_cast<int64_t>(static_cast<double>(total) * highFraction);
    sum = 0;
    for (int i = N - 1; i >= 0; --i) {
        sum += counts[i];
        if (sum > limit) {
            *high = i;
            break;
        }
    }
    // A fraction of 1 puts the limit at the total, which the sum cannot exceed, so that end stays
    // -1 and the result is 0. Large fractions can also leave low above high, which callers catch
    // with NoRange.
    return *low >= 0 && *high >= 0 ? 1 : 0;
}

// Entry v of the 8-bit stretch table of [low, high] (high > low).
void StretchTable8(int low, int high, BYTE table[256]) {
    // For low = 50 and high = 152 the factor is 2.5: level 51 gives 2.5, cut to 2, and level 60
    // gives 25. Levels up to 50 become 0 and levels from 152 on become 255.
    const double factor = 255.0 / (static_cast<double>(high) - low);
    for (int v = 0; v < 256; ++v) {
        const double t = std::trunc((v - static_cast<double>(low)) * factor);
        // Limited before the cast, because converting a double outside the range of the target
        // type is undefined.
        table[v] = static_cast<BYTE>(std::max(std::min(t, 255.0), 0.0));
    }
}

// Takes the factor ready-made, as StretchChannel48 receives it from its caller. With scale 5 and
// low 1000, level 2000 becomes 5000.
void StretchTable16(double scale, int low, uint16_t* table) {
    for (int i = 0; i < 65536; ++i) {
        const double t = std::trunc((i - static_cast<double>(low)) * scale);
        table[i] = static_cast<uint16_t>(std::max(std::min(t, 65535.0), 0.0));
    }
}

// The 64-bit difference cannot overflow, whatever int values a caller of the public stretch
// methods passes as low and high.
inline bool NoRange(int low, int high) { return static_cast<int64_t>(high) - low <= 0; }

}  // namespace

// Takes fractions in 0..1, not percentages, with highFraction being the share cut off at the
// bright end. It leaves errorText alone and does not check its pointers.
int CImgUtil::FindHistogramLevels(const int32_t counts[256], int64_t total, double lowFraction, double highFraction,
                                  int* low, int* high) {
    return FindLevels<256>(counts, total, lowFraction, highFraction, low, high);
}

// Same contract as FindHistogramLevels, but counts must hold 65536 entries.
int CImgUtil::FindHistogramLevels16(const int32_t* counts, int64_t total, double lowFraction, double highFraction,
                                    int* low, int* high) {
    return FindLevels<65536>(counts, total, lowFraction, highFraction, low, high);
}

int CImgUtil::StretchLevels8(BYTE* data, int width, int height, int low, int high) {
    errorText = "";
    if (data == nullptr) return Fail(kInvalidParameter);
    // A picture with a single level has nothing to spread. That counts as success with the data
    // unchanged, and it keeps a zero divisor out of StretchTable8.
    if (NoRange(low, high)) return 1;
    BYTE table[256];
    StretchTable8(low, high, table);
    return ApplyLut(data, width, height, table);
}

int CImgUtil::StretchLevels24(BYTE* data, int width, int height, int low, int high) {
    errorText = "";
    if (data == nullptr) return Fail(kInvalidParameter);
    if (NoRange(low, high)) return 1;
    BYTE table[256];
    StretchTable8(low, high, table);
    // The mask has one bit per channel, so 7 selects all three. Sharing one table maps equal
    // channel values to equal results, which keeps greys grey.
    return ApplyLutChannels(data, width, height, 7, table);
}

// There is no range test here: scale is used as given, so callers that derive it from a low and a
// high must rule out an empty range before dividing.
int CImgUtil::StretchChannel48(BYTE* data, int width, int height, double scale, int low, int channelMask) {
    errorText = "";
    if (data == nullptr) return Fail(kInvalidParameter);
    CPixelBuffer<uint16_t> table;
    if (table.Resize(65536).data == nullptr) return Fail(kOutOfMemory);
    StretchTable16(scale, low, table.data);
    return ApplyLutChannels48(data, width, height, channelMask, table.data);
}

int CImgUtil::ScaleToRange16(BYTE* data, int width, int height, int low, int high) {
    errorText = "";
    if (data == nullptr) return Fail(kInvalidParameter);
    if (NoRange(low, high)) return 1;
    CPixelBuffer<uint16_t> table;
    if (table.Resize(65536).data == nullptr) return Fail(kOutOfMemory);
    // Maps low to 0 and high to 65535. For low = 1000 and high = 14107 the scale is 65535 / 13107
    // = 5.
    StretchTable16(65535.0 / (static_cast<double>(high) - low), low, table.data);
    return ApplyLut16(data, width, height, table.data);
}

int CImgUtil::ScaleToRange48(BYTE* data, int width, int height, int low, int high) {
    errorText = "";
    if (data == nullptr) return Fail(kInvalidParameter);
    // Has to come before the division in the call below, which StretchChannel48 does not guard.
    if (NoRange(low, high)) return 1;
    return StretchChannel48(data, width, height, 65535.0 / (static_cast<double>(high) - low), low, 7);
}

// ---- With clip percentages ----

int CImgUtil::HistogramStretch8(BYTE* data, int width, int height, double lowPercent, double highPercent) {
    errorText = "";
    if (data == nullptr || width < 0 || height < 0) return Fail(kInvalidParameter);
    // An empty picture is a success with nothing to do, and leaves before a histogram with a total
    // of 0 is searched.
    if (width == 0 || height == 0) return 1;
    int32_t counts[256];
    if (!Histogram8(data, width, height, counts)) return 0;
    int low, high;
    // When the percentages cut away every pixel, as 100 does, no level is found and the picture
    // stays unchanged without an error.
    if (!FindHistogramLevels(counts, static_cast<int64_t>(width) * height, Fraction(lowPercent),
                             Fraction(highPercent), &low, &high))
        return 1;
    // A low that is not below high is dealt with in StretchLevels8, which then returns 1 without
    // touching the data.
    return StretchLevels8(data, width, height, low, high);
}

// With a single channel there is no difference between stretching per channel and stretching by
// luminance, so both names share one method. The 24-bit and 48-bit versions do differ.
int CImgUtil::AutoLevels8(BYTE* data, int width, int height, double lowPercent, double highPercent) {
    return HistogramStretch8(data, width, height, lowPercent, highPercent);
}

int CImgUtil::HistogramStretch16(BYTE* data, int width, int height, double lowPercent, double highPercent) {
    errorText = "";
    if (data == nullptr || width < 0 || height < 0) return Fail(kInvalidParameter);
    if (width == 0 || height == 0) return 1;
    CPixelBuffer<int32_t> counts;
    // 65536 counters take 256 KB, so they are allocated here, while the 8-bit version keeps its
    // 256 on the stack.
    if (counts.Resize(65536).data == nullptr) return Fail(kOutOfMemory);
    if (!Histogram16(data, width, height, counts.data)) return 0;
    int low, high;
    if (!FindHistogramLevels16(counts.data, static_cast<int64_t>(width) * height, Fraction(lowPercent),
                               Fraction(highPercent), &low, &high))
        return 1;
    // ScaleToRange16 makes the test for an empty range, so the levels are passed on as found.
    return ScaleToRange16(data, width, height, low, high);
}

int CImgUtil::AutoLevels16(BYTE* data, int width, int height, double lowPercent, double highPercent) {
    return HistogramStretch16(data, width, height, lowPercent, highPercent);
}

namespace {

// The stretch of each colour channel from the 24-bit histograms counts (luminance,
// red, green, blue): false when a channel has no levels or no range to spread.
bool ChannelLevels(const int32_t (&counts)[4][256], int64_t total, double lowPercent, double highPercent, int (&low)[3],
                   int (&high)[3]) {
    // Table 0 is the luminance and is skipped. The search stops at the first channel that fails,
    // so low and high are complete only when the result is true.
    for (int c = 0; c < 3; ++c)
        if (!CImgUtil::FindHistogramLevels(counts[c + 1], total, Fraction(lowPercent), Fraction(highPercent), &low[c],
                                           &high[c]) ||
            NoRange(low[c], high[c]))
            return false;
    return true;
}

// The one range of the luminance counts[0]: false when there is none.
bool LuminanceLevels(const int32_t (&counts)[4][256], int64_t total, double lowPercent, double highPercent, int* low,
                     int* high) {
    // The range test must come second, since it is meaningful only once both levels have been
    // found.
    return CImgUtil::FindHistogramLevels(counts[0], total, Fraction(lowPercent), Fraction(highPercent), low, high) &&
           !NoRange(*low, *high);
}

}  // namespace

// Stretches red, green and blue by their own ranges, which can shift the colour balance;
// AutoLevels24 applies one range to all three.
int CImgUtil::HistogramStretch24(BYTE* data, int width, int height, double lowPercent, double highPercent) {
    errorText = "";
    if (data == nullptr || width < 0 || height < 0) return Fail(kInvalidParameter);
    if (width == 0 || height == 0) return 1;
    int32_t counts[4][256];
    if (!Histogram24(data, width, height, counts[0], counts[1], counts[2], counts[3], 1)) return 0;
    int low[3], high[3];
    // All three ranges are settled before the first pixel changes. One flat channel, such as a
    // constant blue, therefore leaves the other two unstretched as well.
    if (!ChannelLevels(counts, static_cast<int64_t>(width) * height, lowPercent, highPercent, low, high)) return 1;
    for (int c = 0; c < 3; ++c) {
        BYTE table[256];
        StretchTable8(low[c], high[c], table);
        // The mask 1 << c limits the table to the channel it was built for: 1, 2 and 4 for red,
        // green and blue.
        if (!ApplyLutChannels(data, width, height, 1 << c, table)) return 0;
        // A cancel between channels still returns 1, with the channels done so far already
        // stretched.
        if (IsCanceled()) break;
    }
    return 1;
}

int CImgUtil::AutoLevels24(BYTE* data, int width, int height, double lowPercent, double highPercent) {
    errorText = "";
    if (data == nullptr || width < 0 || height < 0) return Fail(kInvalidParameter);
    if (width == 0 || height == 0) return 1;
    int32_t counts[4][256];
    if (!Histogram24(data, width, height, counts[0], counts[1], counts[2], counts[3], 1)) return 0;
    int low, high;
    // The range comes from the luminance, so a single channel may reach beyond it; StretchTable8
    // limits such values to 0 or 255.
    if (!LuminanceLevels(counts, static_cast<int64_t>(width) * height, lowPercent, highPercent, &low, &high))
        return 1;
    return StretchLevels24(data, width, height, low, high);
}

// The pixels only supply the weights: levels are found from how often each entry is used, and then
// the palette is changed while the indexes stay as they are.
int CImgUtil::HistogramStretchPalette(const BYTE* indexes, int width, int height, RGBQUAD* palette, int count,
                                      double lowPercent, double highPercent) {
    errorText = "";
    if (indexes == nullptr || palette == nullptr || width < 0 || height < 0) return Fail(kInvalidParameter);
    if (width == 0 || height == 0 || count <= 0) return 1;
    int32_t counts[4][256];
    // Indexes at or above count enter the histogram as black, so they pull the low level towards 0
    // unless lowPercent cuts them off.
    if (!HistogramPalette(indexes, width, height, palette, count, counts[0], counts[1], counts[2], counts[3]))
        return 0;
    int low[3], high[3];
    if (!ChannelLevels(counts, static_cast<int64_t>(width) * height, lowPercent, highPercent, low, high)) return 1;
    for (int c = 0; c < 3; ++c) {
        BYTE table[256];
        StretchTable8(low[c], high[c], table);
        if (!ApplyLutPalette(palette, count, 1 << c, table)) return 0;
    }
    return 1;
}

int CImgUtil::AutoLevelsPalette(const BYTE* indexes, int width, int height, RGBQUAD* palette, int count,
                                double lowPercent, double highPercent) {
    errorText = "";
    if (indexes == nullptr || palette == nullptr || width < 0 || height < 0) return Fail(kInvalidParameter);
    if (width == 0 || height == 0 || count <= 0) return 1;
    int32_t counts[4][256];
    if (!HistogramPalette(indexes, width, height, palette, count, counts[0], counts[1], counts[2], counts[3]))
        return 0;
    int low, high;
    if (!LuminanceLevels(counts, static_cast<int64_t>(width) * height, lowPercent, highPercent, &low, &high))
        return 1;
    BYTE table[256];
    StretchTable8(low, high, table);
    // One table from the luminance range goes to the three channels of the palette, as
    // AutoLevels24 does for pixels.
    return ApplyLutPalette(palette, count, 7, table);
}

int CImgUtil::HistogramStretch48(BYTE* data, int width, int height, double lowPercent, double highPercent) {
    errorText = "";
    if (data == nullptr || width < 0 || height < 0) return Fail(kInvalidParameter);
    if (width == 0 || height == 0) return 1;
    CPixelBuffer<int32_t> counts;
    // Four tables of 65536 counters take 1 MB, too much to place on the stack without concern. One
    // block holds them in the order luminance, red, green, blue.
    if (counts.Resize(4 * 65536).data == nullptr) return Fail(kOutOfMemory);
    int32_t* lum = counts.data;
    if (!Histogram48(data, width, height, lum, lum + 65536, lum + 2 * 65536, lum + 3 * 65536, 1)) return 0;
    const int64_t total = static_cast<int64_t>(width) * height;
    int low[3], high[3];
    // Finds the three ranges before any channel is changed and gives up on the first one without a
    // spread, the 16-bit counterpart of ChannelLevels.
    for (int c = 0; c < 3; ++c)
        if (!FindHistogramLevels16(lum + (c + 1) * 65536, total, Fraction(lowPercent), Fraction(highPercent), &low[c],
                                   &high[c]) ||
            NoRange(low[c], high[c]))
            return 1;
    for (int c = 0; c < 3; ++c) {
        // The divisor is at least 1 because the loop above has rejected empty ranges. Each call
        // builds a new table for its own channel.
        if (!StretchChannel48(data, width, height, 65535.0 / (high[c] - low[c]), low[c], 1 << c)) return 0;
        if (IsCanceled()) break;
    }
    return 1;
}

int CImgUtil::AutoLevels48(BYTE* data, int width, int height, double lowPercent, double highPercent) {
    errorText = "";
    if (data == nullptr || width < 0 || height < 0) return Fail(kInvalidParameter);
    if (width == 0 || height == 0) return 1;
    CPixelBuffer<int32_t> counts;
    if (counts.Resize(4 * 65536).data == nullptr) return Fail(kOutOfMemory);
    int32_t* lum = counts.data;
    if (!Histogram48(data, width, height, lum, lum + 65536, lum + 2 * 65536, lum + 3 * 65536, 1)) return 0;
    int low, high;
    // Searches the first block alone, the luminance. An empty range is left to ScaleToRange48,
    // which returns 1 before it divides.
    if (!FindHistogramLevels16(lum, static_cast<int64_t>(width) * height, Fraction(lowPercent),
                               Fraction(highPercent), &low, &high))
        return 1;
    return ScaleToRange48(data, width, height, low, high);
}

}  // namespace QOR
