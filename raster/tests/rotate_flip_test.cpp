/*
 * Checks the turns, flips and red-blue swaps of CImgUtil against netpbm's pamflip, small pictures
 * worked out by hand, and one another. Random or hand-made pixels go through a kernel, and the
 * bytes left in the buffer, or in the block Rotate returns, are compared with the expected ones.
 * Kernels answer 1 or a pointer on success and 0 or null on refusal, with the reason kept in the
 * CImgUtil object. A cancelled run still answers 1, so only the error text tells it from a
 * finished one. The two pamflip comparisons skip themselves when the tool is absent; the other
 * tests need no outside program.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/global_memory.h"
#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

std::string Text(const CImgUtil& util) { return util.GetErrorText().GetText(); }

// The container's conversion of degrees to radians.
constexpr double kRadiansPerDegree = 0.017453292519444445;

// Pairs a pamflip option with the kernel call that must give the same picture. The lambdas in the
// table capture nothing, which is what lets them convert to this plain function pointer.
struct FlipCase {
    const char* option;
    // Applies the kernel to map in place and returns the result.
    int (*apply)(CImgUtil&, PortableMap&);
};

// Holds for P6 and P5 only; a P4 byte packs eight pixels, so the 1-bit test works out its row size
// itself.
int BytesPerPixel(const PortableMap& map) { return map.kind == '6' ? 3 : 1; }

const FlipCase kFlipCases[] = {
    {"-cw", [](CImgUtil& u, PortableMap& m) {
         // Mode 0 is clockwise, 1 a half turn and 2 counter-clockwise. The kernel gets the sizes
         // as plain numbers and rearranges only the bytes, so a quarter turn must swap width and
         // height here, after the call, or the size checks against pamflip fail.
         int r = u.RotateQuarter(m.pixels.data(), m.width, m.height, 0, BytesPerPixel(m));
         std::swap(m.width, m.height);
         return r;
     }},
    {"-r180", [](CImgUtil& u, PortableMap& m) {
         return u.RotateQuarter(m.pixels.data(), m.width, m.height, 1, BytesPerPixel(m));
     }},
    {"-ccw", [](CImgUtil& u, PortableMap& m) {
         int r = u.RotateQuarter(m.pixels.data(), m.width, m.height, 2, BytesPerPixel(m));
         std::swap(m.width, m.height);
         return r;
     }},
    {"-lr", [](CImgUtil& u, PortableMap& m) {
         return u.FlipHorizontal(m.pixels.data(), m.width, m.height, BytesPerPixel(m));
     }},
    {"-tb", [](CImgUtil& u, PortableMap& m) {
         // FlipVertical moves whole rows and takes the row length in bytes, not pixels: 21 for a
         // P6 picture 7 wide.
         return u.FlipVertical(m.pixels.data(), m.width * BytesPerPixel(m), m.height);
     }},
};

TEST(QuarterTurnsAndFlips, EqualPamflip) {
    if (!HaveTool("pamflip")) GTEST_SKIP() << "netpbm's pamflip is not installed";
    for (char kind : {'6', '5'}) {
        PortableMap picture;
        picture.kind = kind;
        // Unequal odd sides expose swapped dimensions and give both flips a middle row or column
        // that must stay in place.
        picture.width = 7;
        picture.height = 5;
        picture.pixels = RandomBytes(static_cast<size_t>(7 * 5 * (kind == '6' ? 3 : 1)), kind);
        for (const FlipCase& c : kFlipCases) {
            PortableMap expected = Pamflip(picture, c.option);
            // The kernels work in place, so each case needs its own copy; otherwise later cases
            // would start from an already turned picture.
            PortableMap ours = picture;
            CImgUtil util;
            ASSERT_EQ(c.apply(util, ours), 1) << c.option;
            EXPECT_EQ(ours.width, expected.width) << c.option;
            EXPECT_EQ(ours.height, expected.height) << c.option;
            EXPECT_EQ(ours.pixels, expected.pixels) << c.option << " P" << kind;
        }
    }
}

TEST(FlipHorizontal1Bit, EqualsPamflipAndClearsPadding) {
    if (!HaveTool("pamflip")) GTEST_SKIP() << "netpbm's pamflip is not installed";
    // One, one and two bytes a row, with 7, 0 and 3 padding bits. The comparison covers whole
    // bytes, so the padding has to match as well.
    for (int width : {1, 8, 13}) {
        PortableMap picture;
        picture.kind = '4';
        picture.width = width;
        picture.height = 3;
        // Random padding bits too: the kernel must not carry them into the picture.
        picture.pixels = RandomBytes(static_cast<size_t>((width + 7) / 8 * 3), width);
        PortableMap expected = Pamflip(picture, "-lr");
        CImgUtil util;
        ASSERT_EQ(util.FlipHorizontal1Bit(picture.pixels.data(), width, 3), 1);
        EXPECT_EQ(picture.pixels, expected.pixels) << width;
    }
}

TEST(RotateQuarter, SmallHandCase) {
    // 3 x 2, one byte per pixel: 1 2 3 / 4 5 6 -> clockwise 2 x 3: 4 1 / 5 2 / 6 3.
    BYTE pixels[6] = {1, 2, 3, 4, 5, 6};
    CImgUtil util;
    ASSERT_EQ(util.RotateQuarter(pixels, 3, 2, 0, 1), 1);
    const BYTE expected[6] = {4, 1, 5, 2, 6, 3};
    EXPECT_EQ(0, memcmp(pixels, expected, 6));
}

TEST(RotateQuarterTo, EqualsTheTurnInPlace) {
    for (int bytesPerPixel : {1, 3}) {
        for (int mode : {0, 1, 2}) {
            const std::vector<BYTE> source = RandomBytes(static_cast<size_t>(11 * 6 * bytesPerPixel), mode + 5);
            std::vector<BYTE> inPlace = source;
            // The 0xCD filling makes a destination byte the kernel never writes show up as a
            // mismatch.
            std::vector<BYTE> turned(source.size(), 0xCD);
            CImgUtil util;
            ASSERT_EQ(util.RotateQuarter(inPlace.data(), 11, 6, mode, bytesPerPixel), 1);
            ASSERT_EQ(util.RotateQuarterTo(source.data(), turned.data(), 11, 6, mode, bytesPerPixel), 1);
            EXPECT_EQ(turned, inPlace) << mode << " " << bytesPerPixel;
        }
    }
    BYTE pixels[4] = {1, 2, 3, 4};
    CImgUtil util;
    // Turning onto the source itself is refused, as is a null destination. The third call has both
    // an overlapping destination and the unknown mode 3; it must fail before writing, since only
    // two bytes remain after pixels + 2.
    EXPECT_EQ(util.RotateQuarterTo(pixels, pixels, 2, 2, 0, 1), 0);
    EXPECT_EQ(util.RotateQuarterTo(pixels, nullptr, 2, 2, 0, 1), 0);
    EXPECT_EQ(util.RotateQuarterTo(pixels, pixels + 2, 2, 2, 3, 1), 0);
    EXPECT_EQ(Text(util), "Invalid Parameter!");
}

TEST(RotateQuarter, CancelLeavesZeroRowsNotGarbage) {
    // Cancel after the first source row: only its pixels are placed, the rest of
    // the picture is zero.
    std::vector<BYTE> pixels(4 * 3 * 3, 0xAB);
    // The sink answers 0 to report 0, which stops the turn once the first row is placed. End must
    // still be called once.
    ScriptedSink sink(0);
    CImgUtil util(&sink);
    ASSERT_EQ(util.RotateQuarter(pixels.data(), 4, 3, 0, 3), 1);
    EXPECT_EQ(Text(util), "Operation canceled!");
    EXPECT_EQ(sink.ends, 1);
    // Clockwise, source row 0 becomes the last column (column 2 of a 3-wide picture).
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(pixels[(row * 3 + column) * 3 + c], column == 2 ? 0xAB : 0);
}

TEST(RotateQuarter, Arguments) {
    BYTE pixels[4] = {1, 2, 3, 4};
    CImgUtil util;
    EXPECT_EQ(util.RotateQuarter(nullptr, 2, 2, 0, 1), 0);
    EXPECT_EQ(Text(util), "Invalid Parameter!");
    EXPECT_EQ(util.RotateQuarter(pixels, 2, 2, 3, 1), 0);
    EXPECT_EQ(util.RotateQuarter(pixels, 2, 2, -1, 1), 0);
    EXPECT_EQ(util.RotateQuarter(pixels, 0, 2, 0, 1), 0);
    // 70000 x 70000 is 4,900,000,000 pixels, more than 32 bits can count. The buffer has four
    // bytes, so the refusal must come before any pixel is touched.
    EXPECT_EQ(util.RotateQuarter(pixels, 70000, 70000, 0, 1), 0);
    EXPECT_EQ(Text(util), "Invalid Parameter!");
    EXPECT_EQ(pixels[0] + pixels[1] + pixels[2] + pixels[3], 10);
}

TEST(Rotate, FortyFiveDegreesOnTheBoundingBox) {
    std::vector<BYTE> source(100 * 100 * 3, 200);
    int width = 0, height = 0;
    CImgUtil util;
    // The sizes agree with corners truncated one by one: x runs from -70.7 to 70.7, giving 70 + 70
    // = 140, and y from 0 to 141.4, giving 141. The caller owns the returned block and releases it
    // with GlobalFree.
    BYTE* out = util.Rotate(source.data(), 100, 100, 45 * kRadiansPerDegree, 0x00FF8040, &width,
                            &height, 0, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(width, 140);
    EXPECT_EQ(height, 141);
    EXPECT_EQ(Platform::GlobalSize(out), 140u * 141u * 3u);
    // Corners get the background as red, green, blue; the centre the picture.
    for (int corner : {0, 139, 140 * 140, 140 * 141 - 1}) {
        EXPECT_EQ(out[corner * 3], 0x40) << corner;
        EXPECT_EQ(out[corner * 3 + 1], 0x80) << corner;
        EXPECT_EQ(out[corner * 3 + 2], 0xFF) << corner;
    }
    EXPECT_EQ(out[(70 * 140 + 70) * 3], 200);
    Platform::GlobalFree(out);
}

TEST(Rotate, ZeroAngleReproducesAndEightBitUsesTheIndex) {
    std::vector<BYTE> source = RandomBytes(9 * 4, 3);
    int width = 0, height = 0;
    CImgUtil util;
    // The last argument is 1 for one-byte pixels and 0 for three-byte ones; the 7 before it is the
    // background index, used in place of the colour.
    BYTE* out = util.Rotate(source.data(), 9, 4, 0.0, 0, &width, &height, 7, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(width, 9);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(0, memcmp(out, source.data(), source.size()));
    Platform::GlobalFree(out);

    // Turned a little, the uncovered top-right corner takes the background index.
    out = util.Rotate(source.data(), 9, 4, 10 * kRadiansPerDegree, 0, &width, &height, 7, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(out[width - 1], 7);
    Platform::GlobalFree(out);
}

TEST(Rotate, PositiveAngleTurnsClockwise) {
    // 20 x 10 turned by 30 degrees onto 21 x 18, shifted right by 4 (the corner at
    // -4.99999... truncates toward zero): the top-left pixel stays on the top row,
    // the top-right corner moves down to (20, 9).
    std::vector<BYTE> source(20 * 10, 0);
    source[0] = 77;
    // A 4 x 3 block rather than a single pixel, so that rounding in the mapping may land on any
    // pixel near the corner. Background 5 differs from 0, 77 and 99, so it cannot be mistaken for
    // the picture.
    for (int y = 0; y < 3; ++y)
        for (int x = 16; x < 20; ++x) source[y * 20 + x] = 99;
    int width = 0, height = 0;
    CImgUtil util;
    BYTE* out = util.Rotate(source.data(), 20, 10, 30 * kRadiansPerDegree, 0, &width, &height, 5, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(width, 21);
    EXPECT_EQ(height, 18);
    EXPECT_EQ(out[4], 77);
    EXPECT_EQ(out[9 * 21 + 20], 99);
    EXPECT_EQ(out[0], 5);  // background index
    Platform::GlobalFree(out);
}

TEST(Rotate, RefusedAndTooBig) {
    BYTE source[4] = {};
    int width = -1, height = -1;
    CImgUtil util;
    EXPECT_EQ(util.Rotate(nullptr, 2, 2, 0.5, 0, &width, &height, 0, 1), nullptr);
    EXPECT_EQ(Text(util), "Invalid Parameter!");
    EXPECT_EQ(util.Rotate(source, 2, 2, NAN, 0, &width, &height, 0, 1), nullptr);
    EXPECT_EQ(util.Rotate(source, 0, 2, 0.5, 0, &width, &height, 0, 1), nullptr);
    // A picture the container could hold whose turned bounding box is too big.
    EXPECT_EQ(util.Rotate(source, 46000, 46000, 0.7, 0, &width, &height, 0, 1), nullptr);
    EXPECT_EQ(Text(util), "Out of memory!");
    EXPECT_EQ(width, -1);
}

TEST(FlipVertical, OddAndSingleRows) {
    BYTE one[3] = {1, 2, 3};
    CImgUtil util;
    ASSERT_EQ(util.FlipVertical(one, 3, 1), 1);
    // Packs the three bytes into one decimal number: 1 + 20 + 300 = 321 only if the single row is
    // unchanged.
    EXPECT_EQ(one[0] + one[1] * 10 + one[2] * 100, 321);
    BYTE three[6] = {1, 2, 3, 4, 5, 6};
    ScriptedSink sink;
    util.SetProgress(&sink);
    ASSERT_EQ(util.FlipVertical(three, 2, 3), 1);
    const BYTE expected[6] = {5, 6, 3, 4, 1, 2};
    EXPECT_EQ(0, memcmp(three, expected, 6));
    // Three rows give two reports, not three, because rows are exchanged in pairs from the outside
    // in.
    EXPECT_EQ(sink.fractions, (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(util.FlipVertical(nullptr, 2, 3), 0);
    EXPECT_EQ(Text(util), "Invalid Parameter!");
}

TEST(Flips, CancelAfterTheFirstRow) {
    std::vector<BYTE> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 4 x 3, 1 byte
    ScriptedSink sink(0);
    CImgUtil util(&sink);
    ASSERT_EQ(util.FlipHorizontal(pixels.data(), 4, 3, 1), 1);
    EXPECT_EQ(Text(util), "Operation canceled!");
    // The report comes after a row is done, so row 0 is mirrored and the others keep their old
    // bytes, unlike a cancelled RotateQuarter, which leaves zeros.
    EXPECT_EQ(pixels, (std::vector<BYTE>{4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1);
}

TEST(SwapRedBlue, TwiceRestoresAndNullGivesCode105) {
    std::vector<BYTE> pixels = RandomBytes(5 * 2 * 3, 4);
    const std::vector<BYTE> original = pixels;
    CImgUtil util;
    ASSERT_EQ(util.SwapRedBlue(pixels.data(), 5, 2), 1);
    EXPECT_EQ(pixels[0], original[2]);
    EXPECT_EQ(pixels[2], original[0]);
    EXPECT_EQ(pixels[1], original[1]);
    ASSERT_EQ(util.SwapRedBlue(pixels.data(), 5, 2), 1);
    EXPECT_EQ(pixels, original);
    EXPECT_EQ(util.SwapRedBlue(nullptr, 5, 2), 0);
    EXPECT_EQ(util.GetErrorCode(), 105);
    EXPECT_EQ(Text(util), "");

    BYTE wide[6] = {1, 2, 3, 4, 5, 6};
    // One pixel of three 16-bit samples: the outer samples change places as whole pairs, 1 2 with
    // 5 6, and the byte order inside each is kept.
    CImgUtil::SwapRedBlue48(wide, 1, 1);
    const BYTE expected[6] = {5, 6, 3, 4, 1, 2};
    EXPECT_EQ(0, memcmp(wide, expected, 6));
}

}  // namespace
