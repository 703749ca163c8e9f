// Overlay kernels: clipping, the mixes, blend tables, HLS transfers, keys, 1 bit.

#include <cstring>

#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

std::vector<BYTE> Filled(size_t n, BYTE value) { return std::vector<BYTE>(n, value); }

// Every position is a success, even where nothing overlaps. The far positions are there because
// adding a width or height to them, or negating the lowest one, overflows an int.
TEST(Overlay, ClipsToTheOverlapAndSurvivesFarPositions) {
    // 4 x 2 destination, 3 x 2 overlay whose columns are 10, 20, 30.
    const std::vector<BYTE> src = {10, 20, 30, 10, 20, 30};
    // At x = -2 two overlay columns are cut off and the 30 lands in column 0; at x = 2 only 10 and
    // 20 still fit. Positions 4 and -3 are the first ones fully outside on each side. At y = 1 the
    // overlay starts in the second row, so the first stays zero.
    struct Case {
        int x, y;
        std::vector<BYTE> row0;
    } cases[] = {{-2, 0, {30, 0, 0, 0}},  {2, 0, {0, 0, 10, 20}},     {0, 1, {0, 0, 0, 0}},
                 {4, 0, {0, 0, 0, 0}},    {-3, 0, {0, 0, 0, 0}},      {2147483647, 0, {0, 0, 0, 0}},
                 {-2147483647 - 1, 0, {0, 0, 0, 0}}, {0, -2147483647 - 1, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        std::vector<BYTE> dst(8, 0);
        ScriptedSink sink;
        CImgUtil util(&sink);
        ASSERT_EQ(util.OverlayOpacity8(dst.data(), 4, 2, src.data(), 3, 2, c.x, c.y, 1.0, 0), 1);
        EXPECT_EQ(std::vector<BYTE>(dst.begin(), dst.begin() + 4), c.row0) << c.x << ", " << c.y;
        // The sink sees one begin and one end in each case, with no progress value between them.
        EXPECT_EQ(sink.begins, 1);
        EXPECT_EQ(sink.ends, 1);
        EXPECT_TRUE(sink.fractions.empty());
    }
}

// Opacities at or below 0 keep the destination, those at or above 1 take the source. Between them
// the exact mix truncates the sum: half of 255 and half of 0 give 127. In the fast mix of 1 and 1
// at 0.5 each half is cut to 0 before adding, so the result is 0 where the exact mix gives 1.
TEST(Overlay, OpacityMixes) {
    struct Case {
        double opacity;
        int fast;
        BYTE d, s, expected;
    } cases[] = {{0.0, 0, 50, 200, 50},   {-1.0, 1, 50, 200, 50}, {1.5, 0, 50, 200, 200}, {1.0, 1, 50, 200, 200},
                 {0.5, 1, 1, 1, 0},       {0.5, 0, 1, 1, 1},      {0.25, 0, 0, 200, 50},   {0.5, 0, 255, 0, 127}};
    for (const Case& c : cases) {
        // The fourth byte differs from the colour bytes to show whether the call copies whole
        // pixels or mixes only three components.
        BYTE dst[4] = {c.d, c.d, c.d, 77}, src[4] = {c.s, c.s, c.s, 99};
        BYTE dst8[1] = {c.d}, src8[1] = {c.s};
        // The pixels are grey and the three bytes of the key 0x123456 differ, so the key cannot
        // match and the call has to behave as a plain mix.
        BYTE dstKey[3] = {c.d, c.d, c.d}, srcKey[3] = {c.s, c.s, c.s};
        CImgUtil util;
        ASSERT_EQ(util.OverlayOpacity(dst, 1, 1, 4, src, 1, 1, 0, 0, c.opacity, c.fast), 1);
        ASSERT_EQ(util.OverlayOpacity8(dst8, 1, 1, src8, 1, 1, 0, 0, c.opacity, c.fast), 1);
        ASSERT_EQ(util.OverlayTransparent24(dstKey, 1, 1, srcKey, 1, 1, 0, 0, c.opacity, 0x123456, c.fast), 1);
        EXPECT_EQ(dst[0], c.expected) << c.opacity << " fast " << c.fast;
        EXPECT_EQ(dst[2], c.expected);
        EXPECT_EQ(dst[3], c.opacity >= 1 ? 99 : 77);  // whole pixels copied only at full opacity
        EXPECT_EQ(dst8[0], c.expected);
        EXPECT_EQ(dstKey[1], c.expected);
    }
}

TEST(Overlay, MaskMixAndTables) {
    std::vector<BYTE> table(65536);
    // The destination value selects the row of 256 entries and the source value the column. This
    // table multiplies: 255 and 200 give 51000 >> 8 = 199.
    for (int d = 0; d < 256; ++d)
        for (int s = 0; s < 256; ++s) table[d * 256 + s] = static_cast<BYTE>((d * s) >> 8);
    const BYTE src[6] = {200, 100, 50, 200, 100, 50};
    // The first pixel keeps the destination, the second takes the source or, in the table variant,
    // the table's value.
    const BYTE mask[2] = {0, 255};
    BYTE dst[6] = {255, 128, 7, 255, 128, 7};
    CImgUtil util;
    ASSERT_EQ(util.OverlayWithMask24(dst, 2, 1, src, 2, 1, mask, 0, 0), 1);
    EXPECT_EQ(std::vector<BYTE>(dst, dst + 6), (std::vector<BYTE>{255, 128, 7, 200, 100, 50}));
    BYTE dstTable[6] = {255, 128, 7, 255, 128, 7};
    ASSERT_EQ(util.OverlayWithMaskTable24(dstTable, 2, 1, src, 2, 1, mask, 0, 0, table.data()), 1);
    EXPECT_EQ(std::vector<BYTE>(dstTable, dstTable + 6), (std::vector<BYTE>{255, 128, 7, 199, 50, 1}));

    BYTE full[3] = {255, 128, 7}, partial[3] = {255, 128, 7};
    const BYTE over[3] = {128, 255, 0};
    ASSERT_EQ(util.OverlayOpacityTable24(full, 1, 1, over, 1, 1, 0, 0, 1.0, table.data()), 1);
    EXPECT_EQ(std::vector<BYTE>(full, full + 3), (std::vector<BYTE>{127, 127, 0}));
    // Below full opacity the table is not consulted: the expected value mixes the plain source,
    // 2.55 + 126.72, cut to 129. The table's 127 in place of 128 would give 128.
    ASSERT_EQ(util.OverlayOpacityTable24(partial, 1, 1, over, 1, 1, 0, 0, 0.99, table.data()), 1);
    EXPECT_EQ(partial[0], static_cast<BYTE>(static_cast<int>(255 * (1 - 0.99) + 128 * 0.99)));

    // A missing table is refused before anything is written.
    BYTE untouched[3] = {1, 2, 3};
    EXPECT_EQ(util.OverlayOpacityTable24(untouched, 1, 1, over, 1, 1, 0, 0, 1.0, nullptr), 0);
    EXPECT_EQ(util.OverlayOpacityTable8(untouched, 1, 1, over, 1, 1, 0, 0, 1.0, nullptr), 0);
    EXPECT_EQ(util.OverlayWithMaskTable24(untouched, 1, 1, over, 1, 1, mask, 0, 0, nullptr), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
    // Source and destination may not be the same buffer.
    EXPECT_EQ(util.OverlayOpacity8(untouched, 1, 1, untouched, 1, 1, 0, 0, 1.0, 0), 0);
    EXPECT_EQ(std::vector<BYTE>(untouched, untouched + 3), (std::vector<BYTE>{1, 2, 3}));
}

TEST(Overlay, HlsTransfers) {
    // The hue of this model comes from the mean of the three components, so pure
    // green (hue 100) comes back as (85, 255, 0) even when nothing is copied, and
    // yellow's hue 40 gives (255, 170, 0).
    struct Case {
        // The mode is not a set of bits: 1 and 3 bring in yellow's hue, while 7, which contains
        // both numbers' bits, leaves green's.
        int mode;
        std::vector<BYTE> expected;
    } cases[] = {{7, {85, 255, 0}}, {4, {85, 255, 0}}, {2, {85, 255, 0}}, {1, {255, 170, 0}}, {3, {255, 170, 0}}};
    for (const Case& c : cases) {
        BYTE dst[3] = {0, 255, 0};
        const BYTE yellow[3] = {255, 255, 0};
        CImgUtil util;
        ASSERT_EQ(util.OverlayOpacityHls24(dst, 1, 1, yellow, 1, 1, 0, 0, 1.0, c.mode), 1);
        EXPECT_EQ(std::vector<BYTE>(dst, dst + 3), c.expected) << "mode " << c.mode;
    }
    // Lightness from black makes the pixel black; through a mask of 0 the mixed
    // colour is the destination itself.
    BYTE dst[3] = {0, 255, 0};
    const BYTE black[3] = {0, 0, 0}, mask0[1] = {0};
    CImgUtil util;
    ASSERT_EQ(util.OverlayWithMaskHls24(dst, 1, 1, black, 1, 1, mask0, 0, 0, 4), 1);
    EXPECT_EQ(std::vector<BYTE>(dst, dst + 3), (std::vector<BYTE>{85, 255, 0}));
    // Starts from the pixel the masked call just left, (85, 255, 0), so the order of these two
    // calls matters to what is tested.
    ASSERT_EQ(util.OverlayOpacityHls24(dst, 1, 1, black, 1, 1, 0, 0, 1.0, 4), 1);
    EXPECT_EQ(std::vector<BYTE>(dst, dst + 3), (std::vector<BYTE>{0, 0, 0}));
}

// The colour value has red in its lowest byte, so 0x0000FF is pure red. The transparent call
// ignores the top byte and skips the red pixel for 0xFF0000FF as well. The key call compares the
// whole value, finds no match and copies the pixel; it skips red only when the top byte is zero.
TEST(Overlay, TransparentColourAgainstColourKey) {
    const BYTE src[6] = {255, 0, 0, 1, 2, 3};
    BYTE a[6] = {}, b[6] = {};
    CImgUtil util;
    ASSERT_EQ(util.OverlayTransparent24(a, 2, 1, src, 2, 1, 0, 0, 1.0, 0xFF0000FF, 0), 1);
    ASSERT_EQ(util.OverlayColorKey24(b, 2, 1, src, 2, 1, 0, 0, 0xFF0000FF), 1);
    EXPECT_EQ(std::vector<BYTE>(a, a + 6), (std::vector<BYTE>{0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(std::vector<BYTE>(b, b + 6), (std::vector<BYTE>{255, 0, 0, 1, 2, 3}));
    BYTE c[6] = {};
    ASSERT_EQ(util.OverlayColorKey24(c, 2, 1, src, 2, 1, 0, 0, 0x0000FF), 1);
    EXPECT_EQ(std::vector<BYTE>(c, c + 6), (std::vector<BYTE>{0, 0, 0, 1, 2, 3}));
    const BYTE grey[3] = {5, 9, 5};
    BYTE g[3] = {1, 1, 1};
    // Only the low byte counts for 8 bit pixels: 0x105 acts as 5, so both 5s are skipped and the 9
    // is copied.
    ASSERT_EQ(util.OverlayTransparent8(g, 3, 1, grey, 3, 1, 0, 0, 1.0, 0x105, 0), 1);
    EXPECT_EQ(std::vector<BYTE>(g, g + 3), (std::vector<BYTE>{1, 9, 1}));
}

// Pixels run from the highest bit down, and rows start on a byte. The last argument chooses
// between replacing the destination bits (0) and ORing into them (1).
TEST(Overlay, OneBitRows) {
    const BYTE src[1] = {0xA0};  // 1 0 1 of a 3-pixel row
    BYTE copy[2] = {0xFF, 0xFF}, ored[2] = {0x00, 0x00};
    CImgUtil util;
    ASSERT_EQ(util.Overlay1Bit(copy, 12, 1, src, 3, 1, 3, 0, 0), 1);
    EXPECT_EQ(copy[0], 0xF7);  // pixels 3, 4, 5: set, cleared, set
    // Pixels 6, 7 and 8 cross a byte boundary: the first set pixel is bit 0x02 of byte 0, the last
    // one 0x80 of byte 1.
    ASSERT_EQ(util.Overlay1Bit(ored, 12, 1, src, 3, 1, 6, 0, 1), 1);
    EXPECT_EQ(ored[0], 0x02);
    EXPECT_EQ(ored[1], 0x80);
    // Two pixels are cut off on the left, so the third lands in pixel 0 and its 0x80 joins the
    // 0x02 from the call before.
    ASSERT_EQ(util.Overlay1Bit(ored, 12, 1, src, 3, 1, -2, 0, 1), 1);
    EXPECT_EQ(ored[0], 0x82);
}

// The masks hold three bytes per pixel. Mode 0 ANDs and mode 1 XORs the second mask into the
// first: 0xF0 with 0x3C gives 0x30 and 0xCC. Mode 2 changes nothing and still returns 1.
TEST(Overlay, CombineMask) {
    BYTE a[3] = {0xF0, 0x0F, 0xFF}, x[3] = {0xF0, 0x0F, 0xFF}, none[3] = {1, 2, 3};
    const BYTE s[3] = {0x3C, 0x3C, 0x00};
    CImgUtil util;
    EXPECT_EQ(util.CombineMask(a, s, 1, 1, 0), 1);
    EXPECT_EQ(util.CombineMask(x, s, 1, 1, 1), 1);
    EXPECT_EQ(util.CombineMask(none, s, 1, 1, 2), 1);
    EXPECT_EQ(std::vector<BYTE>(a, a + 3), (std::vector<BYTE>{0x30, 0x0C, 0x00}));
    EXPECT_EQ(std::vector<BYTE>(x, x + 3), (std::vector<BYTE>{0xCC, 0x33, 0xFF}));
    EXPECT_EQ(std::vector<BYTE>(none, none + 3), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(util.CombineMask(nullptr, s, 1, 1, 0), 0);
}

}  // namespace
