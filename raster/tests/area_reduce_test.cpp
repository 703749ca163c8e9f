// The area-averaging reduction and the flattening onto a background against
// straightforward versions written from their definitions.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

// Every destination pixel summed anew from its block, divided once.
std::vector<BYTE> ReferenceReduce(const std::vector<BYTE>& source, unsigned sw, unsigned sh, unsigned bpp,
                                  unsigned fx, unsigned fy) {
    // Rounded up, so leftover columns and rows get a block of their own: 401 columns by 6 give 67
    // blocks, the last one 5 columns wide.
    const unsigned dw = (sw + fx - 1) / fx, dh = (sh + fy - 1) / fy;
    std::vector<BYTE> out(static_cast<size_t>(dw) * dh * bpp);
    for (unsigned i = 0; i < dh; ++i)
        for (unsigned j = 0; j < dw; ++j)
            for (unsigned c = 0; c < bpp; ++c) {
                // count takes in just the pixels inside the picture, so a partial block at the
                // right or bottom edge is averaged over its own pixels and not over fx * fy.
                uint64_t sum = 0, count = 0;
                for (unsigned y = i * fy; y < std::min(sh, (i + 1) * fy); ++y)
                    for (unsigned x = j * fx; x < std::min(sw, (j + 1) * fx); ++x, ++count)
                        sum += source[(static_cast<size_t>(y) * sw + x) * bpp + c];
                // Adding half the count before dividing rounds to nearest, with halves going up.
                out[(static_cast<size_t>(i) * dw + j) * bpp + c] = static_cast<BYTE>((sum + count / 2) / count);
            }
    return out;
}

TEST(AreaReduce, EqualsTheReferenceOnRandomPictures) {
    struct Case {
        unsigned sw, sh, bpp, fx, fy;
    };
    // The cases cover blocks that divide the picture exactly and ones that leave a rest, pixels of
    // 1 to 4 bytes, a 1 x 1 block that changes nothing, and blocks larger than the whole picture.
    const Case cases[] = {
        {400, 300, 3, 6, 6},   {401, 299, 3, 6, 6}, {97, 61, 3, 5, 3},    {97, 61, 1, 4, 7},  {50, 40, 4, 3, 3},
        {50, 40, 2, 7, 2},     {33, 17, 3, 1, 1},   {33, 17, 3, 40, 40},  {1, 1, 3, 2, 2},    {7, 300, 3, 3, 37},
        {300, 2, 3, 37, 1},    {640, 480, 1, 8, 8}, {129, 257, 3, 64, 128},
    };
    uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " bpp " << c.bpp << " by " << c.fx << "x" << c.fy);
        const std::vector<BYTE> source = RandomBytes(static_cast<size_t>(c.sw) * c.sh * c.bpp, seed++);
        const std::vector<BYTE> expected = ReferenceReduce(source, c.sw, c.sh, c.bpp, c.fx, c.fy);
        // Filled with a marker value, so that output bytes the function fails to write are likely
        // to show up as a difference.
        std::vector<BYTE> ours(expected.size(), 0xCD);
        CImgUtil util;
        ASSERT_EQ(util.ReduceByArea(source.data(), c.sw, c.sh, c.bpp, c.fx, c.fy, ours.data()), 1);
        EXPECT_EQ(ours, expected);
    }
}

// Halves round up, which the multiply-by-reciprocal must not lose: a block of
// 0 and 255 in equal parts gives 128, as (sum + count / 2) / count does.
TEST(AreaReduce, ExactHalvesAndExtremes) {
    const std::vector<BYTE> stripes = {0, 255, 0, 255, 0, 255, 0, 255};
    BYTE out[4] = {};
    CImgUtil util;
    // Each 2 x 1 block sums to 255, and (255 + 1) / 2 is 128.
    ASSERT_EQ(util.ReduceByArea(stripes.data(), 8, 1, 1, 2, 1, out), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 4), std::vector<BYTE>(4, 128));
    // One block of 3,000 pixels: 765,000 + 1,500 over 3,000 is 255.5, which must come out as 255
    // and not run over into 256.
    const std::vector<BYTE> white(3 * 1000 * 3, 255);
    BYTE one[3] = {};
    ASSERT_EQ(util.ReduceByArea(white.data(), 1000, 3, 3, 1000, 3, one), 1);
    EXPECT_EQ(std::vector<BYTE>(one, one + 3), std::vector<BYTE>(3, 255));
}

// 1-bit rows reduce to the bytes of the same rows widened to their two colours:
// partial blocks, bits past the last pixel of a row, blocks too large for the
// table of means, and bands taller than a 16-bit counter holds.
TEST(AreaReduce, OneBitRowsGiveTheBytesOfTheirWidenedRows) {
    struct Case {
        unsigned sw, sh, bpp, fx, fy;
    };
    // In the last case the first band is 65,536 rows high, one more than a 16-bit counter can
    // hold, and the second has the remaining 4 rows.
    const Case cases[] = {
        {400, 300, 3, 2, 2}, {403, 301, 3, 6, 5}, {97, 61, 1, 4, 7}, {50, 40, 4, 3, 3},  {33, 17, 2, 1, 1},
        {13, 9, 3, 40, 40},  {1, 1, 3, 2, 2},     {7, 300, 3, 3, 37}, {601, 601, 3, 300, 300},
        {9, 65540, 1, 3, 65536},
    };
    uint32_t seed = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " bpp " << c.bpp << " by " << c.fx << "x" << c.fy);
        // Rows are padded to whole bytes: 403 pixels take 51 bytes, which leaves 5 spare bits.
        // They are random too, so a reduction that counted them would differ.
        const size_t rowBytes = (c.sw + 7) / 8;
        const std::vector<BYTE> bits = RandomBytes(rowBytes * c.sh, seed++);
        // The two colours lie one after the other, bpp bytes each.
        const std::vector<BYTE> colours = RandomBytes(2 * c.bpp, seed++);
        const std::vector<BYTE> wide = WidenBits(bits, c.sw, c.sh, colours.data(), c.bpp);
        std::vector<BYTE> expected(static_cast<size_t>((c.sw + c.fx - 1) / c.fx) * ((c.sh + c.fy - 1) / c.fy) * c.bpp);
        CImgUtil util;
        // The expected bytes come from ReduceByArea, which the first test holds against the
        // reference; this test relies on that one.
        ASSERT_EQ(util.ReduceByArea(wide.data(), c.sw, c.sh, c.bpp, c.fx, c.fy, expected.data()), 1);
        std::vector<BYTE> ours(expected.size(), 0xCD);
        unsigned next = 0;
        ASSERT_EQ(util.ReduceBitsByAreaFromRows(
                      [&](unsigned y) {
                          // Rows must be asked for in order from 0, with none skipped or repeated;
                          // the check of next after the call shows that the last one was reached.
                          EXPECT_EQ(y, next++);
                          return bits.data() + y * rowBytes;
                      },
                      c.sw, c.sh, colours.data(), c.bpp, c.fx, c.fy, ours.data()),
                  1);
        EXPECT_EQ(next, c.sh);
        EXPECT_EQ(ours, expected);
    }
}

TEST(AreaReduce, RefusesBadArgumentsAndReportsRows) {
    const std::vector<BYTE> source(12 * 10 * 3, 1);
    std::vector<BYTE> out(12 * 10 * 3);
    CImgUtil util;
    // Each entry spoils one argument of an otherwise good call. A block height of 65,536 is
    // accepted in the test above, so 65,537 is the first one too large.
    struct Bad {
        const BYTE* source;
        unsigned width, height, bpp, fx, fy;
    } bad[] = {
        {nullptr, 12, 10, 3, 2, 2}, {source.data(), 0, 10, 3, 2, 2}, {source.data(), 12, 0, 3, 2, 2},
        {source.data(), 12, 10, 0, 2, 2}, {source.data(), 12, 10, 5, 2, 2}, {source.data(), 12, 10, 3, 0, 2},
        {source.data(), 12, 10, 3, 2, 65537},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(util.ReduceByArea(b.source, b.width, b.height, b.bpp, b.fx, b.fy, out.data()), 0);
        EXPECT_EQ(util.GetErrorText(), String("Invalid Parameter!"));
    }
    const auto bitRow = [&](unsigned) { return source.data(); };
    // The 1-bit form has the same block limit and also needs its two colours.
    EXPECT_EQ(util.ReduceBitsByAreaFromRows(bitRow, 12, 10, nullptr, 3, 2, 2, out.data()), 0);
    EXPECT_EQ(util.ReduceBitsByAreaFromRows(bitRow, 12, 10, source.data(), 3, 2, 65537, out.data()), 0);
    ScriptedSink sink(1);
    util.SetProgress(&sink);
    // A cancelled reduction still returns 1, so callers have to ask IsCanceled. Five output rows
    // were due, but the sink hears of two fractions, and its begin and end calls still balance.
    EXPECT_EQ(util.ReduceByArea(source.data(), 12, 10, 3, 2, 2, out.data()), 1);
    EXPECT_TRUE(util.IsCanceled());
    EXPECT_EQ(sink.fractions.size(), 2u);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1);
}

TEST(AreaReduce, FlattenOnBackgroundBlendsByAlpha) {
    std::vector<BYTE> pixels = RandomBytes(3 * 64 * 5, 3);
    std::vector<BYTE> alpha = RandomBytes(64 * 5, 4);
    // Random bytes might not contain the two extremes, so they are set by hand: alpha 0 must give
    // the background exactly and 255 must leave the pixel unchanged.
    alpha[0] = 0;
    alpha[1] = 255;
    const COLORREF background = 0x00FFC080;  // red 0x80, green 0xC0, blue 0xFF
    const BYTE back[3] = {0x80, 0xC0, 0xFF};
    std::vector<BYTE> expected = pixels;
    // Worked out before the call, which overwrites pixels in place. Adding 127 rounds to nearest:
    // sample 100 with alpha 128 over 128 gives (12,800 + 16,256 + 127) / 255 = 114, where plain
    // division would give 113.
    for (size_t i = 0; i < alpha.size(); ++i)
        for (int c = 0; c < 3; ++c)
            expected[3 * i + c] =
                static_cast<BYTE>((pixels[3 * i + c] * alpha[i] + back[c] * (255 - alpha[i]) + 127) / 255);
    CImgUtil util;
    ASSERT_EQ(util.FlattenOnBackground24(pixels.data(), alpha.data(), 64, 5, background), 1);
    EXPECT_EQ(pixels, expected);
    EXPECT_EQ(std::vector<BYTE>(pixels.begin(), pixels.begin() + 3), std::vector<BYTE>(back, back + 3));
    // Missing alpha and a zero width are refused with 0.
    EXPECT_EQ(util.FlattenOnBackground24(pixels.data(), nullptr, 64, 5, background), 0);
    EXPECT_EQ(util.FlattenOnBackground24(pixels.data(), alpha.data(), 0, 5, background), 0);
}

}  // namespace
