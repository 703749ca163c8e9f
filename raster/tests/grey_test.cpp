/*
 * Checks the conversions to grey against a plain per-pixel formula, against values worked out by
 * hand, and for how they report progress and refuse bad arguments. The 24-bit kernels add 0.1
 * before truncating while the palette-based ones do not, so the expected values take that offset
 * as a parameter. Each kernel runs through a CImgUtil, which carries the optional progress sink,
 * the cancel state and the error text that the tests read after the call.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

std::string Text(const CImgUtil& util) { return util.GetErrorText().GetText(); }

// The grey level as written down, computed per pixel.
BYTE PlainGrey(int r, int g, int b, double offset) {
    // The weights add up to 1, but in doubles the sum for an even grey can fall just below the
    // whole number. For 1, 1, 1 it truncates to 0 with offset 0, and to 1 with offset 0.1. White
    // gives 255.1 at most, so the byte never overflows.
    return static_cast<BYTE>(static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + offset));
}

TEST(Grey, TwentyFourBitKernelsEqualTheFormulaOnRandomPixels) {
    // 67 pixels make 201 bytes a row, a multiple of neither 4 nor 16: rows must be read without
    // padding, and a kernel that works in wider steps has leftovers to handle.
    const int width = 67, height = 9;
    const std::vector<BYTE> rgb = RandomBytes(static_cast<size_t>(width) * height * 3, 21);
    // One kernel overwrites its input, so it gets a copy and rgb stays intact as input for the
    // formula.
    std::vector<BYTE> inPlace = rgb;
    std::vector<BYTE> grey(static_cast<size_t>(width) * height);
    CImgUtil util;
    ASSERT_EQ(util.Grayscale24(inPlace.data(), width, height), 1);
    ASSERT_EQ(util.ToGray8From24(rgb.data(), width, height, grey.data()), 1);
    for (size_t i = 0; i < grey.size(); ++i) {
        const BYTE expected = PlainGrey(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0.1);
        ASSERT_EQ(grey[i], expected) << i;
        ASSERT_EQ(inPlace[3 * i], expected) << i;
        ASSERT_EQ(inPlace[3 * i + 1], expected) << i;
        ASSERT_EQ(inPlace[3 * i + 2], expected) << i;
    }
}

TEST(Grey, ExactGreysStayAndPaletteGreysMayDropOneLevel) {
    std::vector<BYTE> pixels;
    for (int v = 0; v < 256; ++v) pixels.insert(pixels.end(), {static_cast<BYTE>(v), static_cast<BYTE>(v), static_cast<BYTE>(v)});
    const std::vector<BYTE> original = pixels;
    CImgUtil util;
    ASSERT_EQ(util.Grayscale24(pixels.data(), 256, 1), 1);
    EXPECT_EQ(pixels, original);

    // Palette colours have no 0.1: 1, 2, 4, 8 and 128 come out one level lower.
    RGBQUAD ramp[256];
    for (int i = 0; i < 256; ++i) ramp[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    std::vector<BYTE> indexes = {1, 2, 4, 8, 128, 0, 255, 3};
    // The indexes are replaced in place by grey levels; the palette itself is left for the caller
    // to rebuild or drop.
    ASSERT_EQ(util.ToGray8From8(indexes.data(), 4, 2, 256, ramp), 1);
    EXPECT_EQ(indexes, (std::vector<BYTE>{0, 1, 3, 7, 127, 0, 255, 3}));
}

TEST(Grey, OneBitRowsThroughTheirTwoEntries) {
    // 9 pixels a row: a whole byte and one bit of the next.
    const BYTE rows[4] = {0xA5, 0x80, 0x3C, 0x00};
    const RGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // The filler 0x77 is neither 0 nor 255, so a pixel left unwritten would show.
    std::vector<BYTE> grey(18, 0x77);
    CImgUtil util;
    ASSERT_EQ(util.ToGray8From1(rows, 9, 2, 2, palette, grey.data()), 1);
    EXPECT_EQ(grey, (std::vector<BYTE>{255, 0, 255, 0, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 0, 0, 0}));
    // A coloured pair: the levels of its two colours.
    const RGBQUAD coloured[2] = {{0, 0, 200, 0}, {30, 200, 10, 0}};
    ASSERT_EQ(util.ToGray8From1(rows, 9, 1, 2, coloured, grey.data()), 1);
    EXPECT_EQ(grey[0], PlainGrey(10, 200, 30, 0));
    EXPECT_EQ(grey[1], PlainGrey(200, 0, 0, 0));
}

TEST(Grey, ProgressAndCancel) {
    // The 1-bit kernel leaves rows 0, 20, 40 ... unreported.
    std::vector<BYTE> rows(41, 0xFF), grey(8 * 41);
    const RGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    ScriptedSink sink;
    CImgUtil util(&sink);
    ASSERT_EQ(util.ToGray8From1(rows.data(), 8, 41, 2, palette, grey.data()), 1);
    // 41 rows less rows 0, 20 and 40 leave 38 reports. The first is for row 1, and since row 20 is
    // skipped, the twentieth is for row 21.
    EXPECT_EQ(sink.fractions.size(), 38u);
    EXPECT_DOUBLE_EQ(sink.fractions.front(), 1.0 / 41);
    EXPECT_DOUBLE_EQ(sink.fractions[19], 21.0 / 41);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1);

    // A cancel stops after the row and still succeeds.
    std::vector<BYTE> rgb(3 * 4 * 3, 90), out(4 * 3, 0);
    ScriptedSink stop(0);
    CImgUtil canceled(&stop);
    // The return value is 1 for a cancelled run as for a complete one, so a caller must ask
    // IsCanceled to tell them apart. Row 0 is finished, and the other rows keep the zeros they
    // were filled with.
    ASSERT_EQ(canceled.ToGray8From24(rgb.data(), 4, 3, out.data()), 1);
    EXPECT_EQ(Text(canceled), "Operation canceled!");
    EXPECT_TRUE(canceled.IsCanceled());
    EXPECT_EQ(out, (std::vector<BYTE>{90, 90, 90, 90, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Grey, Refusals) {
    // All cases share these 12 bytes, and the check after the loop that they are still zero shows
    // that a refusal comes before any write. The oversized case asks for 0x40000000 * 2 = 2^31
    // pixels, one more than an int holds, so its size must be refused before the buffer is
    // touched.
    BYTE pixels[12] = {};
    RGBQUAD palette[256] = {};
    struct Case {
        const char* name;
        int (*call)(CImgUtil&, BYTE*, RGBQUAD*);
    } cases[] = {
        {"grey24 null", [](CImgUtil& u, BYTE*, RGBQUAD*) { return u.Grayscale24(nullptr, 1, 1); }},
        {"grey24 zero width", [](CImgUtil& u, BYTE* p, RGBQUAD*) { return u.Grayscale24(p, 0, 1); }},
        {"from24 null destination", [](CImgUtil& u, BYTE* p, RGBQUAD*) { return u.ToGray8From24(p, 1, 1, nullptr); }},
        {"from24 too big", [](CImgUtil& u, BYTE* p, RGBQUAD*) { return u.ToGray8From24(p, 0x40000000, 2, p); }},
        {"from8 short palette", [](CImgUtil& u, BYTE* p, RGBQUAD* e) { return u.ToGray8From8(p, 2, 2, 255, e); }},
        {"from8 null palette", [](CImgUtil& u, BYTE* p, RGBQUAD*) { return u.ToGray8From8(p, 2, 2, 256, nullptr); }},
        {"from1 one entry", [](CImgUtil& u, BYTE* p, RGBQUAD* e) { return u.ToGray8From1(p, 8, 1, 1, e, p + 4); }},
        {"from1 negative height", [](CImgUtil& u, BYTE* p, RGBQUAD* e) { return u.ToGray8From1(p, 8, -1, 2, e, p + 4); }},
    };
    for (const Case& c : cases) {
        // A new object per case keeps the text of one refusal from passing for that of the next.
        CImgUtil util;
        EXPECT_EQ(c.call(util, pixels, palette), 0) << c.name;
        EXPECT_EQ(Text(util), "Invalid Parameter!") << c.name;
    }
    EXPECT_EQ(std::vector<BYTE>(pixels, pixels + 12), std::vector<BYTE>(12, 0));
}

}  // namespace
