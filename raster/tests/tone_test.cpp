// Colour and tone kernels: HSV and HLS, premultiplication, colour replacement, DIB
// rows, inversion, look-up tables, brightness/contrast, histograms, multi-tone,
// adaptive threshold, levels and the gradation curve.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "raster/gradation_curve.h"
#include "raster/histogram_set.h"
#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

// The builder gets only a bare pointer, so the vector must already hold 256 entries, one for each
// input byte.
std::vector<BYTE> Table8(double brightness, double contrast) {
    std::vector<BYTE> table(256);
    CImgUtil::MakeBrightnessContrastTable8(brightness, contrast, table.data());
    return table;
}

// Same contract as the 8-bit helper, but with one entry for each of the 65536 values a 16-bit
// sample can take.
std::vector<uint16_t> Table16(double brightness, double contrast) {
    std::vector<uint16_t> table(65536);
    CImgUtil::MakeBrightnessContrastTable16(brightness, contrast, table.data());
    return table;
}

// Runs a fresh curve over src and returns the table it fills. src is taken by value, so callers
// can pass a braced list and the builder gets a pointer to a private copy.
std::vector<int> Gradation(std::vector<int> src, bool bezier, int dstCount = 256) {
    // The fill of -7 matches no expected entry, so a table position the builder skips shows up as
    // a mismatch instead of passing for a valid 0.
    std::vector<int> dst(static_cast<size_t>(dstCount), -7);
    CGradationCurve curve;
    if (bezier)
        curve.BuildBezier(src.data(), static_cast<int>(src.size()), dst.data(), dstCount);
    else
        curve.BuildLinear(src.data(), static_cast<int>(src.size()), dst.data(), dstCount);
    return dst;
}

// Takes ints so that tests can list plain numbers. Each is narrowed to a BYTE, so values outside
// 0..255 would wrap silently.
std::vector<BYTE> Pixels24(std::initializer_list<int> values) { return std::vector<BYTE>(values.begin(), values.end()); }

}  // namespace

// ---- HSV, HLS, premultiplication ----

TEST(ToneColour, HsvAdjustmentEdgeCases) {
    CImgUtil util;
    std::vector<BYTE> p = Pixels24({10, 200, 30});
    ASSERT_EQ(util.AdjustHsv(p.data(), 1, 1, 0, 0, 0), 1);
    EXPECT_EQ(p, Pixels24({9, 200, 29}));  // the way back truncates
    std::vector<BYTE> q = RandomBytes(3 * 50, 3);
    // A value change of -100 takes every pixel to black, whatever the hue change of 40 and the
    // saturation change of 20 do. The 150 random bytes are 10 x 5 pixels.
    ASSERT_EQ(util.AdjustHsv(q.data(), 10, 5, 40, 20, -100), 1);
    EXPECT_EQ(q, std::vector<BYTE>(q.size(), 0));
    // A refused call returns 0 and leaves its reason in the object, which is why the text is read
    // from the same util.
    EXPECT_EQ(util.AdjustHsv(nullptr, 1, 1, 0, 0, 0), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
}

TEST(ToneColour, HsvRoundTripLosesAtMostOneLevel) {
    const std::vector<BYTE> bytes = RandomBytes(3 * 5000, 7);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        double hsv[3];
        CImgUtil::RgbToHsv(bytes[i], bytes[i + 1], bytes[i + 2], hsv);
        BYTE r, g, b;
        CImgUtil::HsvToRgb(hsv, &r, &g, &b);
        // Only the first element names std::pair. The list's element type is deduced from it, and
        // the two bare brace pairs then convert to that type.
        for (auto [out, in] : {std::pair{r, bytes[i]}, {g, bytes[i + 1]}, {b, bytes[i + 2]}}) {
            EXPECT_LE(out, in);
            // Together with the check above, this allows a channel to come back as itself or one
            // lower, never higher. BYTE + 1 is computed as int, so 255 does not wrap to 0.
            EXPECT_GE(out + 1, in) << int(bytes[i]) << "," << int(bytes[i + 1]) << "," << int(bytes[i + 2]);
        }
    }
}

// The hue inside a sector follows the mean of the three channels. Yellow has mean 2/3 and gives 60
// x 2/3 = 40, and red has mean 1/3 and gives 20, where the usual formula gives 60 and 0. Code that
// expects standard hue angles must not use these values directly.
TEST(ToneColour, HlsHueFromTheMeanAndGreyRoundTrips) {
    double hls[3];
    CImgUtil::RgbToHls(255, 255, 0, hls);
    EXPECT_DOUBLE_EQ(hls[0], 40);  // sector 0, mean 2/3
    CImgUtil::RgbToHls(255, 0, 0, hls);
    EXPECT_DOUBLE_EQ(hls[0], 20);
    EXPECT_DOUBLE_EQ(hls[1], 0.5);
    EXPECT_DOUBLE_EQ(hls[2], 1);
    // v is an int because a BYTE counter could never reach 256 and the loop would not end. A grey
    // must stay grey on the way back, at its own level or one below.
    for (int v = 0; v < 256; ++v) {
        CImgUtil::RgbToHls(BYTE(v), BYTE(v), BYTE(v), hls);
        BYTE a, b, c;
        CImgUtil::HlsToRgb(hls, &a, &b, &c);
        EXPECT_TRUE(a == b && b == c && a + 1 >= v && a <= v) << v;
    }
    // Each sector of the way back.
    double out[3];
    // The arguments are the low level, the high level and the hue. At 90 degrees, halfway through
    // 60..120, red has fallen half the way from 0.75 to 0.25, green holds the high level and blue
    // the low one.
    CImgUtil::HlsSectorToRgb(0.25, 0.75, 90, out);  // sector 1, half way
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_DOUBLE_EQ(out[1], 0.75);
    EXPECT_DOUBLE_EQ(out[2], 0.25);
    // A negative hue is wrapped into the circle before the sector is chosen. Sector 5 starts at
    // 300 with red and blue both at the high level, so both must be 1.
    CImgUtil::HlsSectorToRgb(0, 1, -60, out);  // -60 is 300: sector 5
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[2], 1);
}

// The table is indexed by colour x 256 + alpha and holds the product shifted down by 8. Since the
// shift divides by 256 and not 255, even full alpha loses a level: 200 x 255 >> 8 is 199.
TEST(ToneColour, PremultiplyAlphaThroughTheTable) {
    std::vector<BYTE> table(65536);
    for (int c = 0; c < 256; ++c)
        for (int a = 0; a < 256; ++a) table[c * 256 + a] = BYTE((c * a) >> 8);
    std::vector<BYTE> p = {200, 100, 50, 0, 200, 100, 50, 128};
    CImgUtil util;
    ASSERT_EQ(util.PremultiplyAlpha(p.data(), 2, 1, table.data(), 1), 1);
    // In this call the stored alpha is inverted before the lookup. Alpha 0 becomes 255, so 200,
    // 100, 50 give 199, 99, 49. Alpha 128 becomes 127, so the same colour gives 99, 49, 24.
    EXPECT_EQ(p, (std::vector<BYTE>{199, 99, 49, 255, 99, 49, 24, 127}));
    EXPECT_EQ(util.PremultiplyAlpha(p.data(), 2, 1, nullptr, 0), 0);
}

TEST(ToneColour, ReplaceColor) {
    CImgUtil util;
    // find, tolerance, others flag -> expected pixels
    struct Case {
        // A COLORREF keeps red in its lowest byte, so 0x102030 is the pixel bytes 0x30, 0x20, 0x10
        // in red, green, blue order.
        COLORREF find;
        unsigned tolerance;
        // When set, the pixels that do not match are painted with the last argument, here 9, 9, 9.
        // When 0 they keep their colour.
        int others;
        std::vector<BYTE> expected;
    } cases[] = {
        {0xFF102030, 0, 0, Pixels24({1, 2, 3, 0x30, 0x20, 0x10, 0x31, 0x20, 0x10, 0x31, 0x21, 0x10})},  // top byte ignored
        {0x102030, 0, 0, Pixels24({1, 2, 3, 0x30, 0x20, 0x10, 0x31, 0x20, 0x10, 0x31, 0x21, 0x10})},
        {0x102030, 1, 0, Pixels24({1, 2, 3, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0x31, 0x21, 0x10})},  // distance 1, not 2
        {0x102030, 2, 1, Pixels24({9, 9, 9, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10})},
    };
    for (const Case& c : cases) {
        // The kernel edits in place, so each case needs a fresh row. Its four pixels are an
        // unrelated colour, the exact colour, one that is off by 1 in red, and one that is off by
        // 1 in both red and green. A measure by the largest channel difference would accept the
        // last at tolerance 1.
        std::vector<BYTE> p = Pixels24({1, 2, 3, 0x30, 0x20, 0x10, 0x31, 0x20, 0x10, 0x31, 0x21, 0x10});
        ASSERT_EQ(util.ReplaceColor(p.data(), 4, 1, c.find, 0x102030, c.tolerance, c.others, 0x090909), 1);
        EXPECT_EQ(p, c.expected) << std::hex << c.find << " tolerance " << c.tolerance;
    }
}

// ---- DIB rows ----

TEST(DibRows, UnpackDibRowLayouts) {
    // RGBQUAD stores blue first, so entry 0 unpacks to red 3, green 2, blue 1. The output rows are
    // in red, green, blue order.
    const RGBQUAD palette[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    BYTE out[12];
    // The highest bit is the leftmost pixel, so the row reads entries 1, 0, 1, 0.
    const BYTE bits[1] = {0xA0};  // 1 0 1 0
    ASSERT_EQ(CImgUtil::UnpackDibRow(bits, out, 4, 1, palette, 2, nullptr), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 12), Pixels24({6, 5, 4, 3, 2, 1, 6, 5, 4, 3, 2, 1}));
    // Indexes beyond the palette's entries read black, not past its end.
    const BYTE nibbles[1] = {0x1F};
    // The high nibble comes first: 0x1F is index 1, then index 15. The palette count of 2 is what
    // lets the reader detect that 15 has no entry.
    ASSERT_EQ(CImgUtil::UnpackDibRow(nibbles, out, 2, 4, palette, 2, nullptr), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), Pixels24({6, 5, 4, 0, 0, 0}));
    const BYTE index8[2] = {1, 200};
    ASSERT_EQ(CImgUtil::UnpackDibRow(index8, out, 2, 8, palette, 2, nullptr), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), Pixels24({6, 5, 4, 0, 0, 0}));
    // 5-6-5 masks; a zero mask gives a zero channel.
    const uint32_t masks565[3] = {0xF800, 0x07E0, 0x001F};
    // Two 16-bit pixels, all ones and all zeros. Full 5-bit and 6-bit fields must both widen to
    // 255, so each channel is scaled by its own mask width.
    const BYTE words[4] = {0xFF, 0xFF, 0, 0};
    ASSERT_EQ(CImgUtil::UnpackDibRow(words, out, 2, 16, nullptr, 0, masks565), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), Pixels24({255, 255, 255, 0, 0, 0}));
    const uint32_t zeroRed[3] = {0, 0x03E0, 0x001F};
    ASSERT_EQ(CImgUtil::UnpackDibRow(words, out, 1, 16, nullptr, 0, zeroRed), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 3), Pixels24({0, 255, 255}));
    // Without masks a 16-bit row is read with five bits per channel. The top bit of 0xFFFF belongs
    // to no channel and does not affect the result.
    ASSERT_EQ(CImgUtil::UnpackDibRow(words, out, 2, 16, nullptr, 0, nullptr), 1);  // 5-5-5
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), Pixels24({255, 255, 255, 0, 0, 0}));
    // 32-bit pixels are stored blue, green, red and a fourth byte. That byte, 4 here, is dropped.
    const BYTE bgrx[4] = {1, 2, 3, 4};
    ASSERT_EQ(CImgUtil::UnpackDibRow(bgrx, out, 1, 32, nullptr, 0, nullptr), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 3), Pixels24({3, 2, 1}));
    // Bit counts no row reader knows are refused, with nothing written.
    for (int bitCount : {0, 2, 3, 5, 6, 7, 12, 64}) {
        // Refilled for each bit count, so a reader that wrote black before refusing can be told
        // from one that left the buffer alone.
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(CImgUtil::UnpackDibRow(bgrx, out, 1, bitCount, palette, 2, nullptr), 0) << bitCount;
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(CImgUtil::UnpackIndexRow(bgrx, out, 1, bitCount), 0) << bitCount;
    }
}

TEST(DibRows, UnpackIndexRowAndCopyRows) {
    BYTE out[8];
    // As single bits 0xB1 is 1011 0001, and as nibbles it is 0xB and 0x1. Unlike UnpackDibRow,
    // this reader returns the indexes themselves and needs no palette.
    const BYTE bits[1] = {0xB1};
    ASSERT_EQ(CImgUtil::UnpackIndexRow(bits, out, 8, 1), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 8), (std::vector<BYTE>{1, 0, 1, 1, 0, 0, 0, 1}));
    ASSERT_EQ(CImgUtil::UnpackIndexRow(bits, out, 2, 4), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 2), (std::vector<BYTE>{0xB, 0x1}));
    CImgUtil util;
    const BYTE padded[8] = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    BYTE packed[6];
    // The arguments are the source stride of 4, 2 rows and 3 used bytes per row. The fourth byte
    // of each row is padding and must not reach the packed buffer, which has room for exactly 6
    // bytes.
    ASSERT_EQ(util.CopyRows(padded, 4, 2, 3, packed), 1);
    EXPECT_EQ(std::vector<BYTE>(packed, packed + 6), (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(util.CopyRows(nullptr, 4, 2, 3, packed), 0);
    EXPECT_EQ(util.GetErrorCode(), 105);
}

// ---- Inversion, tables, black and white ----

TEST(ToneLut, InversionOfBytesBitsAndPalettes) {
    CImgUtil util;
    std::vector<BYTE> p = {0, 1, 254, 255};
    // The width counts bytes, not pixels, so a caller with 24-bit pixels has to pass three times
    // the pixel width, as the ImageMagick comparison further down does.
    ASSERT_EQ(util.Invert(p.data(), 2, 2), 1);
    EXPECT_EQ(p, (std::vector<BYTE>{255, 254, 1, 0}));
    std::vector<BYTE> bits = {0xF0, 0x0F, 0xAA, 0x55, 0x01};
    ScriptedSink sink;
    util.SetProgress(&sink);
    ASSERT_EQ(util.Invert1Bit(bits.data(), 5, 1), 1);
    // The sink is detached so that the palette calls that follow cannot add to the counts checked
    // below.
    util.SetProgress(nullptr);
    EXPECT_EQ(bits, (std::vector<BYTE>{0x0F, 0xF0, 0x55, 0xAA, 0xFE}));  // padding bits flip too
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.fractions.size(), 1u);
    RGBQUAD two[2] = {{0, 0, 255, 7}, {255, 0, 0, 9}};  // red, blue
    // With exactly two entries the palette is inverted by exchanging them whole, so the reserved
    // byte travels with its colour: entry 0 ends up with 9.
    ASSERT_EQ(util.InvertPalette(2, two), 1);
    EXPECT_EQ(two[0].rgbBlue, 255);  // blue and red exchanged, not cyan and yellow
    EXPECT_EQ(two[0].rgbReserved, 9);
    RGBQUAD three[3] = {{0, 0, 255, 7}, {1, 2, 3, 8}, {9, 9, 9, 9}};
    // With three entries each colour is complemented where it stands: green 2 becomes 253, and the
    // reserved byte 8 is left alone.
    ASSERT_EQ(util.InvertPalette(3, three), 1);
    EXPECT_EQ(three[0].rgbRed, 0);
    EXPECT_EQ(three[0].rgbBlue, 255);
    EXPECT_EQ(three[1].rgbGreen, 253);
    EXPECT_EQ(three[1].rgbReserved, 8);
    EXPECT_EQ(util.InvertPalette(0, three), 0);
}

TEST(ToneLut, ChannelMasksPassesAndCancel) {
    CImgUtil util;
    BYTE table[256];
    for (int i = 0; i < 256; ++i) table[i] = BYTE(255 - i);
    std::vector<BYTE> p = Pixels24({10, 20, 30, 40, 50, 60});
    ScriptedSink sink;
    util.SetProgress(&sink);
    // Bits 0 and 1 of the mask choose the first two channels, so 10 and 20 become 245 and 235
    // while 30 stays. Each chosen channel is a pass of its own, but all passes share one begin and
    // one end of the progress.
    ASSERT_EQ(util.ApplyLutChannels(p.data(), 1, 2, 3, table), 1);
    EXPECT_EQ(p, Pixels24({245, 235, 30, 215, 205, 60}));
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1);
    EXPECT_EQ(sink.fractions.size(), 2u);  // row 0 of each of the two passes
    const std::vector<BYTE> before = p;
    // Bit 3 names no channel of a 24-bit pixel. The mask's low byte is still not zero, so the call
    // succeeds and changes nothing, whereas 0x100 has a zero low byte and is refused.
    ASSERT_EQ(util.ApplyLutChannels(p.data(), 1, 2, 8, table), 1);
    EXPECT_EQ(p, before);
    EXPECT_EQ(util.ApplyLutChannels(p.data(), 1, 2, 0x100, table), 0);  // only the low byte counts
    // A cancel at the first report (row 0) leaves rows 1 and later unchanged.
    std::vector<BYTE> rows(3 * 4, 7);
    ScriptedSink cancel(0);
    util.SetProgress(&cancel);
    // A cancelled call still returns 1, and only the error text tells it from a finished one. Row
    // 0 is already converted by then (255 - 7 = 248), so the buffer is left partly changed.
    // rows[3] is the first byte of row 1.
    ASSERT_EQ(util.ApplyLut(rows.data(), 3, 4, table), 1);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Operation canceled!");
    EXPECT_EQ(rows[0], 248);
    EXPECT_EQ(rows[3], 7);
    EXPECT_EQ(cancel.ends, 1);
    util.SetProgress(nullptr);
    // 16-bit samples of 48-bit pixels: only the selected channel changes.
    std::vector<uint16_t> table16(65536);
    for (int i = 0; i < 65536; ++i) table16[i] = uint16_t(65535 - i);
    uint16_t px[3] = {1, 2, 3};
    // Mask 4 is the third channel, where 3 becomes 65535 - 3 = 65532.
    ASSERT_EQ(util.ApplyLutChannels48(reinterpret_cast<BYTE*>(px), 1, 1, 4, table16.data()), 1);
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[2], 65532);
}

TEST(ToneLut, BlackAndWhiteKeepsOnlyPureWhite) {
    CImgUtil util;
    std::vector<BYTE> grey = {0, 254, 255, 128};
    // The last argument selects the pixel layout: 0 is one byte per pixel, 1 is three.
    ASSERT_EQ(util.ThresholdBlackWhite(grey.data(), 4, 1, 0), 1);
    EXPECT_EQ(grey, (std::vector<BYTE>{0, 0, 255, 0}));
    std::vector<BYTE> rgb = Pixels24({255, 255, 254, 255, 255, 255, 1, 2, 3});
    // All three channels must be 255. A single 254 turns the first pixel black in every channel,
    // so the output holds no colours other than black and white.
    ASSERT_EQ(util.ThresholdBlackWhite(rgb.data(), 3, 1, 1), 1);
    EXPECT_EQ(rgb, Pixels24({0, 0, 0, 255, 255, 255, 0, 0, 0}));
}

TEST(ToneLut, BrightnessContrastTables) {
    std::vector<BYTE> identity8(256);
    for (int i = 0; i < 256; ++i) identity8[i] = BYTE(i);
    EXPECT_EQ(Table8(0, 0), identity8);
    std::vector<uint16_t> t16 = Table16(0, 0);
    // Steps of 257 visit 256 evenly spaced samples and end exactly on 65535, so both ends of the
    // table are checked.
    for (int i = 0; i < 65536; i += 257) EXPECT_EQ(t16[i], i);
    // Full brightness either way overrides the contrast: the table is all black or all white.
    EXPECT_EQ(Table8(-1, 0.7), std::vector<BYTE>(256, 0));
    EXPECT_EQ(Table8(1, -0.3), std::vector<BYTE>(256, 255));
    EXPECT_EQ(Table8(5, -9), Table8(1, -1));  // beyond the bounds
    // Contrast 1: a threshold at the middle.
    std::vector<BYTE> t = Table8(0, 1);
    // The jump lies between 126 and 127, so entries 0..126 are the 127 zeros counted below.
    EXPECT_EQ(t[126], 0);
    EXPECT_EQ(t[127], 255);
    EXPECT_EQ(std::count(t.begin(), t.end(), 0), 127);
    // Contrast -1: two levels around the middle.
    t = Table8(0, -1);
    // Entries 0..190 hold 127 and the remaining 65 hold 128, so no contrast is left except one
    // step.
    EXPECT_EQ(std::count(t.begin(), t.begin() + 191, 127), 191);
    EXPECT_EQ(std::count(t.begin() + 191, t.end(), 128), 65);
    // Below the curve's first point the table holds that point's level: brightness
    // lifts the shadows too (0.2 and 0.5: the curve starts at (63.5, 51)).
    t = Table8(0.2, 0.5);
    EXPECT_EQ(t[0], 51);
    EXPECT_EQ(t[62], 51);
    // Input 63 still lies before the curve's start at 63.5, so it takes the held level too.
    EXPECT_EQ(t[63], 51);
    EXPECT_EQ(Table8(1, 0.5), std::vector<BYTE>(256, 255));
    // No brightness or contrast makes a falling curve.
    for (double b = -1; b <= 1.001; b += 0.25)
        for (double c = -1; c <= 1.001; c += 0.25) {
            // A falling stretch would make a darker input come out brighter than a lighter one.
            // The two loops cover nine brightness and nine contrast values, bounds included.
            const std::vector<BYTE> curve = Table8(b, c);
            EXPECT_TRUE(std::is_sorted(curve.begin(), curve.end())) << b << " " << c;
        }
}

TEST(ToneLut, BrightnessContrastKernelsApplyTheTable) {
    CImgUtil util;
    std::vector<BYTE> rgb = RandomBytes(3 * 40 * 30, 11);
    std::vector<BYTE> expected = rgb;
    const std::vector<BYTE> table = Table8(0.1, 0.4);
    // One table serves all three channels, so the expected picture is a plain lookup per byte,
    // built from the copy before the kernel changes rgb in place.
    for (BYTE& b : expected) b = table[b];
    ASSERT_EQ(util.BrightnessContrast24(rgb.data(), 40, 30, 0.1, 0.4), 1);
    EXPECT_EQ(rgb, expected);
    RGBQUAD palette[2] = {{10, 20, 30, 40}, {200, 210, 220, 230}};
    ASSERT_EQ(util.BrightnessContrastPalette(palette, 2, 0.1, 0.4), 1);
    // The fields are in blue, green, red order, so blue of entry 0 is 10 and red of entry 1 is
    // 220. The reserved byte never goes through the table.
    EXPECT_EQ(palette[0].rgbBlue, table[10]);
    EXPECT_EQ(palette[1].rgbRed, table[220]);
    EXPECT_EQ(palette[1].rgbReserved, 230);
    const std::vector<uint16_t> t16 = Table16(-0.2, 0.3);
    std::vector<uint16_t> samples = {0, 1000, 40000, 65535, 32767, 12};
    std::vector<uint16_t> expected16 = samples;
    for (uint16_t& s : expected16) s = t16[s];
    ASSERT_EQ(util.BrightnessContrast48(reinterpret_cast<BYTE*>(samples.data()), 2, 1, -0.2, 0.3), 1);
    EXPECT_EQ(samples, expected16);
    EXPECT_EQ(util.BrightnessContrast8(rgb.data(), 0, 3, 0, 0), 0);
}

// ---- Histograms, multi-tone, threshold ----

TEST(ToneHistogram, WhiteLuminanceAndCounts) {
    CImgUtil util;
    const std::vector<BYTE> white = Pixels24({255, 255, 255});
    int32_t lum[256], red[256], green[256], blue[256];
    ASSERT_EQ(util.Histogram24(white.data(), 1, 1, lum, red, green, blue, 1), 1);
    EXPECT_EQ(lum[255], 1);
    // The last argument chooses the luminance formula. This one weights each channel by 0.333, and
    // since the weights sum to 0.999 and the result is truncated, white lands in bin 254.
    ASSERT_EQ(util.Histogram24(white.data(), 1, 1, lum, red, green, blue, 0), 1);
    EXPECT_EQ(lum[254], 1);  // 0.333 x 765 = 254.745
    EXPECT_EQ(lum[255], 0);
    const std::vector<BYTE> bytes = RandomBytes(999, 5);
    int32_t counts[256];
    ASSERT_EQ(util.Histogram8(bytes.data(), 333, 3, counts), 1);
    for (int v : {0, 17, 255}) EXPECT_EQ(counts[v], std::count(bytes.begin(), bytes.end(), BYTE(v)));
    std::vector<int32_t> counts16(65536);
    // 499 samples of two bytes use 998 of the 999 bytes. Each sample is counted once, so the bins
    // must add up to 499.
    ASSERT_EQ(util.Histogram16(bytes.data(), 499, 1, counts16.data()), 1);
    EXPECT_EQ(std::accumulate(counts16.begin(), counts16.end(), 0), 499);
    EXPECT_EQ(util.Histogram8(nullptr, 1, 1, counts), 0);
}

TEST(ToneHistogram, MultiTone) {
    CImgUtil util;
    std::vector<BYTE> rgb = RandomBytes(3 * 64, 9);
    std::vector<BYTE> grey = rgb;
    ASSERT_EQ(util.Grayscale24(grey.data(), 64, 1), 1);
    // A density is the amount of ink laid down, so 255 minus the luminance leaves the luminance on
    // white paper: grey 200 gets density 55, and 255 - 55 is 200 again.
    std::vector<int> falling(256);
    for (int v = 0; v < 256; ++v) falling[v] = 255 - v;
    // One black ink whose density falls with the luminance renders the luminance.
    std::vector<BYTE> p = rgb;
    // Each ink is a density curve followed by its colour, and a null curve leaves an ink out. The
    // result may be one level below the grey, but its three channels must be equal.
    ASSERT_EQ(util.MultiTone24(p.data(), 64, 1, falling.data(), 0, nullptr, 0, nullptr, 0, nullptr, 0), 1);
    for (size_t i = 0; i < p.size(); i += 3)
        EXPECT_TRUE(p[i] + 1 >= grey[i] && p[i] <= grey[i] && p[i] == p[i + 1] && p[i] == p[i + 2]);
    std::vector<int> none(256, 0);
    p = rgb;
    // With no ink laid down, the paper shows through as white, whatever the source pixel was.
    ASSERT_EQ(util.MultiTone24(p.data(), 64, 1, none.data(), 0, nullptr, 0, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(p, std::vector<BYTE>(p.size(), 255));
    // Out-of-range densities are clamped, in the caller's curve too; two inks that
    // absorb 200 each saturate.
    std::vector<int> high(256, 300), low(256, -5);
    p = rgb;
    // The curves are clamped in place, to 255 and 0, so the caller's arrays are changed by the
    // call and cannot be constant data.
    ASSERT_EQ(util.MultiTone24(p.data(), 64, 1, high.data(), 0x37FF37, low.data(), 0x000000, nullptr, 0, nullptr, 0),
              1);
    EXPECT_EQ(high[3], 255);
    EXPECT_EQ(low[3], 0);
    EXPECT_EQ(p[0], 55);   // red absorbs 255 - 0x37 = 200
    EXPECT_EQ(p[1], 255);  // green absorbs 255 - 0xFF = 0
    std::vector<int> two(256, 255);
    p = rgb;
    // Each ink absorbs 200 at full density. Together that is 400, more than the 255 available, so
    // the channel must stop at 0 and not wrap.
    ASSERT_EQ(util.MultiTone24(p.data(), 64, 1, two.data(), 0x373737, two.data(), 0x373737, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(p, std::vector<BYTE>(p.size(), 0));
}

namespace {

// The threshold as its definition reads, window sums recomputed for every pixel.
std::vector<BYTE> ThresholdByDefinition(const std::vector<BYTE>& src, int w, int h, int ww, int wh, int offset) {
    // Centres whose window does not fit keep this 0, so a kernel compared with this reference has
    // to start from a zeroed output as well.
    std::vector<BYTE> dst(src.size(), 0);
    // The window reaches wh / 2 rows up and holds wh - wh / 2 rows from the centre down. For
    // height 3 and window 3 only y = 1 passes, since 1 + 2 <= 3 while 2 + 2 is 4. An even window
    // has one row more above the centre than below it.
    for (int y = wh / 2; y + (wh - wh / 2) <= h; ++y)
        for (int x = ww / 2; x + (ww - ww / 2) <= w; ++x) {
            int64_t sum = 0;
            for (int j = 0; j < wh; ++j)
                for (int i = 0; i < ww; ++i) sum += src[(y - wh / 2 + j) * w + (x - ww / 2 + i)];
            // The mean is cut to a whole number before the offset is added, and a pixel equal to
            // the threshold turns white.
            dst[y * w + x] = src[y * w + x] >= offset + sum / (ww * wh) ? 255 : 0;
        }
    return dst;
}

}  // namespace

TEST(ToneHistogram, AdaptiveThreshold) {
    CImgUtil util;
    // Every centre whose window fits is written, the last row and column too.
    std::vector<BYTE> src(9, 50), dst(9, 7);
    ASSERT_EQ(util.AdaptiveThreshold(src.data(), 3, 3, 3, 3, 0, dst.data()), 1);
    // Only the centre has a full window, and 50 >= 50 makes it white. The 7s show that border
    // pixels are not written at all, so the caller has to initialise them.
    EXPECT_EQ(dst, (std::vector<BYTE>{7, 7, 7, 7, 255, 7, 7, 7, 7}));
    ASSERT_EQ(util.AdaptiveThreshold(src.data(), 3, 3, 3, 3, 1, dst.data()), 1);
    EXPECT_EQ(dst[4], 0);
    std::vector<BYTE> src4(16, 9), dst4(16, 7);
    ASSERT_EQ(util.AdaptiveThreshold(src4.data(), 4, 4, 3, 3, 0, dst4.data()), 1);
    // The centres that fit are x and y in 1..2, the indexes 5, 6, 9 and 10.
    EXPECT_EQ(std::count(dst4.begin(), dst4.end(), 255), 4);
    EXPECT_EQ(dst4[5], 255);
    EXPECT_EQ(dst4[10], 255);
    // Refusals: too large, and windows without a pixel (no division by zero).
    EXPECT_EQ(util.AdaptiveThreshold(src.data(), 3, 3, 4, 3, 0, dst.data()), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Threshold window too large!");
    for (auto [ww, wh] : {std::pair{0, 3}, {3, 0}, {-1, 2}}) {
        EXPECT_EQ(util.AdaptiveThreshold(src.data(), 3, 3, ww, wh, 0, dst.data()), 0);
        EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
    }
    // An empty picture counts as done, not as an error, even though a 1 x 1 window is wider than
    // it.
    EXPECT_EQ(util.AdaptiveThreshold(src.data(), 0, 3, 1, 1, 0, dst.data()), 1);
    // The running sums give what the definition gives.
    const std::vector<BYTE> random = RandomBytes(37 * 23, 4);
    // The sets cover a window of one pixel, even sizes, a negative offset, and a window as large
    // as the picture, which leaves the single centre (18, 11).
    for (auto [ww, wh, offset] : {std::tuple{5, 3, 0}, {1, 1, 0}, {4, 6, -10}, {37, 23, 3}, {8, 8, 12}}) {
        std::vector<BYTE> out(random.size(), 0);
        ASSERT_EQ(util.AdaptiveThreshold(random.data(), 37, 23, ww, wh, offset, out.data()), 1);
        EXPECT_EQ(out, ThresholdByDefinition(random, 37, 23, ww, wh, offset)) << ww << " x " << wh;
    }
}

// ---- Levels ----

TEST(ToneLevels, StretchOfAnEightBitRange) {
    CImgUtil util;
    std::vector<BYTE> p = {10, 15, 20, 12};
    // With both percentages 0 the range is the smallest to the largest value, 10..20, and the
    // factor is 25.5: 15 gives 127.5, cut to 127, and 12 gives 51.
    ASSERT_EQ(util.HistogramStretch8(p.data(), 4, 1, 0, 0), 1);
    EXPECT_EQ(p, (std::vector<BYTE>{0, 127, 255, 51}));
    // A range of 25: the factor is just below 10.2, so the top maps to 254.
    p = {0, 25};
    ASSERT_EQ(util.StretchLevels8(p.data(), 2, 1, 0, 25), 1);
    EXPECT_EQ(p[1], 254);
    // These ranges divide 255 evenly (factors 85, 51 and 3), so the top must reach 255 exactly.
    for (int range : {3, 5, 85}) {
        p = {0, BYTE(range)};
        ASSERT_EQ(util.StretchLevels8(p.data(), 2, 1, 0, range), 1);
        EXPECT_EQ(p[1], 255) << range;
    }
    // Percentages beyond 0..100 behave like the bounds; 100 finds no low level.
    std::vector<BYTE> a = {10, 15, 20, 12}, b = a;
    ASSERT_EQ(util.HistogramStretch8(a.data(), 4, 1, -5, 150), 1);
    ASSERT_EQ(util.HistogramStretch8(b.data(), 4, 1, 0, 100), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, (std::vector<BYTE>{10, 15, 20, 12}));
}

TEST(ToneLevels, LevelSearchLimits) {
    int32_t counts[256] = {};
    counts[3] = 10;
    counts[4] = 1;
    counts[200] = 989;
    int low, high;
    // 1 percent of 1000 pixels is 10: the low level is where more than 10 are counted.
    ASSERT_EQ(CImgUtil::FindHistogramLevels(counts, 1000, 0.01, 0.01, &low, &high), 1);
    // Level 3 brings the count to 10, which is not more than 10. Level 4 brings it to 11 and is
    // chosen.
    EXPECT_EQ(low, 4);
    EXPECT_EQ(high, 200);
    // At 100 percent the count would have to exceed all 1000 pixels, which cannot happen, so the
    // search reports failure.
    EXPECT_EQ(CImgUtil::FindHistogramLevels(counts, 1000, 1.0, 0, &low, &high), 0);
    const int32_t zeros[4] = {};
    CHistogramSet set(zeros, nullptr, nullptr, nullptr, 4);
    set.GetLevels(&low, &high);
    // With no filled bin the starting values come back, low above high. Callers have to test for
    // that order before using the levels.
    EXPECT_EQ(low, 99999999);
    EXPECT_EQ(high, -1);
    const int32_t some[5] = {0, 2, 0, 3, 0};
    CHistogramSet(some, some, some, some, 5).GetLevels(&low, &high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 3);
}

TEST(ToneLevels, ColourStretchAndAutoLevels) {
    CImgUtil util;
    // Blue holds one value: stretch leaves the picture, levels use the luminance.
    const std::vector<BYTE> rgb = Pixels24({20, 40, 100, 60, 80, 100, 100, 120, 100});
    std::vector<BYTE> p = rgb;
    ASSERT_EQ(util.HistogramStretch24(p.data(), 3, 1, 0, 0), 1);
    EXPECT_EQ(p, rgb);
    ASSERT_EQ(util.AutoLevels24(p.data(), 3, 1, 0, 0), 1);
    EXPECT_NE(p, rgb);
    std::vector<BYTE> q = Pixels24({20, 40, 60, 60, 80, 70, 100, 120, 90});
    ASSERT_EQ(util.HistogramStretch24(q.data(), 3, 1, 0, 0), 1);
    // Each channel is stretched over its own range. Red 60 in 20..100 gives 127.5, cut to 127, and
    // blue 70 in 60..90 gives 10 x 8.5 = 85.
    EXPECT_EQ(q, Pixels24({0, 0, 0, 127, 127, 85, 255, 255, 255}));
    // 8- and 16-bit: levels and stretch are one kernel.
    std::vector<BYTE> g1 = RandomBytes(500, 2), g2 = g1;
    // Squeezes the values into 40..125 so that the stretch has something to do. The copy is taken
    // again afterwards so that both kernels start from the same picture.
    for (BYTE& b : g1) b = BYTE(40 + b / 3);
    g2 = g1;
    ASSERT_EQ(util.AutoLevels8(g1.data(), 50, 10, 2, 3), 1);
    ASSERT_EQ(util.HistogramStretch8(g2.data(), 50, 10, 2, 3), 1);
    EXPECT_EQ(g1, g2);
}

TEST(ToneLevels, ScaleToRange16) {
    CImgUtil util;
    std::vector<uint16_t> s = {0, 1000, 1500, 2000, 60000};
    ASSERT_EQ(util.ScaleToRange16(reinterpret_cast<BYTE*>(s.data()), 5, 1, 1000, 2000), 1);
    // 1500 is halfway and gives 32767.5, cut to 32767. Values outside 1000..2000 are clamped to
    // the ends instead of wrapping around 16 bits.
    EXPECT_EQ(s, (std::vector<uint16_t>{0, 0, 32767, 65535, 65535}));
    std::vector<uint16_t> t = {5, 6};
    ASSERT_EQ(util.ScaleToRange16(reinterpret_cast<BYTE*>(t.data()), 2, 1, 9, 9), 1);  // no range: unchanged
    EXPECT_EQ(t, (std::vector<uint16_t>{5, 6}));
    std::vector<uint16_t> rgb = {100, 200, 300, 500, 600, 700};
    ASSERT_EQ(util.HistogramStretch48(reinterpret_cast<BYTE*>(rgb.data()), 2, 1, 0, 0), 1);
    EXPECT_EQ(rgb, (std::vector<uint16_t>{0, 0, 0, 65535, 65535, 65535}));
}

// ---- Gradation curve ----

TEST(GradationCurve, LinearCurves) {
    // An entry of -1 means there is no control point at that position. Only the two ends are set
    // here, and the builder fills in the rest.
    std::vector<int> identity(256, -1);
    identity[0] = 0;
    identity[255] = 255;
    std::vector<int> expected(256);
    for (int i = 0; i < 256; ++i) expected[i] = i;
    // The last segment's end point is sampled, so the identity is the identity.
    EXPECT_EQ(Gradation(identity, false), expected);
    // The linear builder spreads its source over the whole table, so two values become the two
    // ends. The Bezier builder treats the same input differently, as its own test shows.
    EXPECT_EQ(Gradation({0, 255}, false), expected);
    std::vector<int> three(256, -1);
    three[0] = 0, three[128] = 200, three[255] = 255;
    std::vector<int> t = Gradation(three, false);
    EXPECT_EQ(t[128], 200);
    EXPECT_EQ(t[255], 255);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    // 64 is halfway between the points at 0 and 128, so the value is about half of 200.
    EXPECT_NEAR(t[64], 100, 1);
    // No points, or a single one, make no segment. The table is then filled with 0 and not left as
    // it was.
    EXPECT_EQ(Gradation(std::vector<int>(256, -1), false), std::vector<int>(256, 0));
    EXPECT_EQ(Gradation({42}, false), std::vector<int>(256, 0));
    std::vector<int> falling = Gradation({255, 0}, false);
    EXPECT_EQ(falling[0], 255);
    EXPECT_EQ(falling[255], 0);
    EXPECT_TRUE(std::is_sorted(falling.rbegin(), falling.rend()));
}

TEST(GradationCurve, BezierCurves) {
    // The Bezier curve places value j at x = j.
    std::vector<int> identity(256, -1);
    identity[0] = 0;
    identity[255] = 255;
    std::vector<int> t = Gradation(identity, true);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    std::vector<int> s(256, -1);
    s[0] = 0, s[64] = 40, s[192] = 220, s[255] = 255;
    t = Gradation(s, true);
    EXPECT_EQ(t[64], 40);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    // Two values cover x = 0 and 1 only; the table holds the curve's end beyond.
    t = Gradation({0, 255}, true);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 255);
    EXPECT_EQ(t[200], 255);
}

// ---- Outside checks ----

namespace {

// counts of each value (grey) or each colour as ImageMagick's histogram lists them.
std::map<uint32_t, int64_t> ImageMagickHistogram(const std::string& file) {
    std::map<uint32_t, int64_t> counts;
    const std::string listing = file + ".txt";
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(RunCommand("convert '" + file + "' -format %c histogram:info:'" + listing + "'"));
    std::ifstream list(listing);
    std::stringstream buffer;
    buffer << list.rdbuf();
    const std::string text = buffer.str();
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        long long n = 0;
        unsigned r = 0, g = 0, b = 0;
        // The number of fields tells the two listing forms apart. A grey line such as "12: (40)"
        // stops after two, a colour line gives four, and lines of another shape are ignored.
        const int fields = sscanf(l.c_str(), " %lld: (%u,%u,%u", &n, &r, &g, &b);
        if (fields == 4)
            counts[r | g << 8 | b << 16] += n;
        else if (fields == 2)
            counts[r] += n;
    }
    return counts;
}

}  // namespace

TEST(ToneOutside, HistogramsMatchImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempFolder folder;
    CImgUtil util;
    PortableMap grey{'5', 61, 47, RandomBytes(61 * 47, 21)};
    // Rounds down to multiples of 8, which leaves at most 32 different values.
    for (BYTE& b : grey.pixels) b = BYTE(b / 8 * 8);  // fewer, larger bins
    ASSERT_TRUE(WritePortableMap(folder.File("g.pgm"), grey));
    int32_t counts[256];
    ASSERT_EQ(util.Histogram8(grey.pixels.data(), 61, 47, counts), 1);
    int32_t greyIm[256] = {};
    // A listing may give a grey as three equal channels, which arrive packed in one key. The low
    // byte is the grey level in either form.
    for (auto [value, n] : ImageMagickHistogram(folder.File("g.pgm"))) greyIm[value & 0xFF] += static_cast<int32_t>(n);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(counts[v], greyIm[v]) << v;
    PortableMap colour{'6', 40, 30, RandomBytes(40 * 30 * 3, 22)};
    for (BYTE& b : colour.pixels) b = BYTE(b / 64 * 64);
    ASSERT_TRUE(WritePortableMap(folder.File("c.ppm"), colour));
    int32_t lum[256], red[256], green[256], blue[256];
    ASSERT_EQ(util.Histogram24(colour.pixels.data(), 40, 30, lum, red, green, blue, 1), 1);
    int32_t fromIm[3][256] = {};
    // Each listed colour adds its pixel count to one bin per channel. Red is the key's lowest
    // byte, so shifting by 8 x c picks red, green, blue in turn.
    for (auto [rgb, n] : ImageMagickHistogram(folder.File("c.ppm")))
        for (int c = 0; c < 3; ++c) fromIm[c][(rgb >> (8 * c)) & 0xFF] += static_cast<int32_t>(n);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(red[v], fromIm[0][v]) << v;
        EXPECT_EQ(green[v], fromIm[1][v]) << v;
        EXPECT_EQ(blue[v], fromIm[2][v]) << v;
    }
}

TEST(ToneOutside, InversionAndGreyMatchImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempFolder folder;
    CImgUtil util;
    // The digits are those of the binary portable formats, P5 for grey and P6 for colour.
    for (char kind : {'5', '6'}) {
        const int bytes = kind == '5' ? 1 : 3;
        PortableMap in{kind, 33, 21, RandomBytes(33 * 21 * bytes, 30 + kind)};
        ASSERT_TRUE(WritePortableMap(folder.File("in.pnm"), in));
        ASSERT_TRUE(RunCommand("convert '" + folder.File("in.pnm") + "' -negate '" + folder.File("out.pnm") + "'"));
        PortableMap out;
        ASSERT_TRUE(ReadPortableMap(folder.File("out.pnm"), &out));
        ASSERT_EQ(util.Invert(in.pixels.data(), 33 * bytes, 21), 1);
        EXPECT_EQ(in.pixels, out.pixels) << kind;
    }
    // ImageMagick's Rec. 601 luma rounds; ours truncates after adding 0.1.
    PortableMap in{'6', 50, 40, RandomBytes(50 * 40 * 3, 33)};
    ASSERT_TRUE(WritePortableMap(folder.File("c.ppm"), in));
    ASSERT_TRUE(RunCommand("convert '" + folder.File("c.ppm") + "' -grayscale Rec601Luma -depth 8 'pgm:" +
                           folder.File("g.pgm") + "'"));
    PortableMap theirs;
    ASSERT_TRUE(ReadPortableMap(folder.File("g.pgm"), &theirs));
    std::vector<BYTE> ours(50 * 40);
    ASSERT_EQ(util.ToGray8From24(in.pixels.data(), 50, 40, ours.data()), 1);
    // This must stop the test on a mismatch, because the loop below indexes both pictures by the
    // length of ours.
    ASSERT_EQ(theirs.pixels.size(), ours.size());
    // One level of difference is expected: a luma of 100.7 is rounded to 101 there, while here
    // 100.8 is cut to 100.
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_LE(std::abs(ours[i] - theirs.pixels[i]), 1) << i;
}
