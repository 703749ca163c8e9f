/*
 * Pins down the small building blocks of the raster code: colour comparison, the table of squares,
 * the palette search, the resizable buffer and the state of a CImgUtil. The palette search depends
 * on the table: BuildSquareTable must fill it first, and the centre pointer it hands back is what
 * the search takes. The last tests cover what a context holds when new and how its error text
 * changes from call to call.
 */
#include "raster/img_util.h"

#include <gtest/gtest.h>

#include "raster/pixel_buffer.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;

namespace {

struct MatchCase {
    unsigned a, b, tolerance;
    bool match;
};

TEST(ColorsMatch, Table) {
    // The tolerance limits the squared distance, inclusively: 0x010101 against black is 1 + 1 + 1
    // = 3, and 0x10 in the low byte, red, is 16 * 16 = 256. At tolerance 0 the whole values must
    // be equal, top byte included. 0xFFFFFFFF has to be compared unsigned; as a signed number it
    // would be -1 and match nothing.
    const MatchCase cases[] = {
        {0x123456, 0x123456, 0, true},           // equal matches even at tolerance 0
        {0x01123456, 0x02123456, 0, false},      // top byte differs: not at tolerance 0
        {0x01123456, 0x02123456, 1, true},       // ... but its distance is 0
        {0x000000, 0x010101, 2, false},          // distance 3
        {0x000000, 0x010101, 3, true},
        {0x000000, 0xFFFFFF, 3 * 255 * 255 - 1, false},
        {0x000000, 0xFFFFFF, 3 * 255 * 255, true},  // matches every pair
        {0xFF0000, 0x00FF00, 0xFFFFFFFF, true},
        {0x000010, 0x000000, 256, true},         // red difference 16
        {0x000010, 0x000000, 255, false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(CImgUtil::ColorsMatch(c.a, c.b, c.tolerance), c.match)
            << std::hex << c.a << " " << c.b << " " << std::dec << c.tolerance;
}

TEST(SquareTable, CentreAndEnds) {
    // Differences of two bytes run from -255 to 255, which makes 511 entries. The centre points at
    // entry 255, so a negative difference is a valid index without taking its absolute value. It
    // points into this array, which must outlive it.
    int table[511];
    int* centre = nullptr;
    CImgUtil::BuildSquareTable(&centre, table);
    EXPECT_EQ(centre, table + 255);
    EXPECT_EQ(table[0], 65025);
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[-3], 9);
    EXPECT_EQ(centre[255], 65025);
}

TEST(FindNearestPaletteIndex, TiesExactMatchAndCount) {
    int table[511];
    int* squares = nullptr;
    CImgUtil::BuildSquareTable(&squares, table);
    RGBQUAD palette[256] = {};
    palette[0] = {0, 0, 0, 0};
    palette[1] = {200, 100, 50, 0};  // blue, green, red
    palette[2] = {200, 100, 50, 0};  // same colour: the lower index wins
    palette[3] = {255, 255, 255, 0};
    EXPECT_EQ(CImgUtil::FindNearestPaletteIndex(50, 100, 200, squares, palette, 4), 1);
    // The distance to entry 1 is 100 + 100 + 100 = 300, far below the 47800 to black.
    EXPECT_EQ(CImgUtil::FindNearestPaletteIndex(60, 90, 190, squares, palette, 4), 1);
    EXPECT_EQ(CImgUtil::FindNearestPaletteIndex(250, 250, 250, squares, palette, 4), 3);
    // With a count of 3 white is out of reach: entry 1 is at 40000 + 22500 + 2500 = 65000, black
    // at 187500.
    EXPECT_EQ(CImgUtil::FindNearestPaletteIndex(250, 250, 250, squares, palette, 3), 1);
    // An empty palette also yields 0, so the result alone does not tell it from a match with entry
    // 0.
    EXPECT_EQ(CImgUtil::FindNearestPaletteIndex(250, 250, 250, squares, palette, 0), 0);
    // A count beyond 256 never reads past a 256-entry palette.
    palette[255] = {9, 8, 7, 0};
    EXPECT_EQ(CImgUtil::FindNearestPaletteIndex(7, 8, 9, squares, palette, 100000), 255);
}

TEST(FindNearestPaletteIndex, GreyBetweenBlackAndWhite) {
    int table[511];
    int* squares = nullptr;
    CImgUtil::BuildSquareTable(&squares, table);
    const RGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // 127 is 3 * 127 * 127 = 48387 from black and 3 * 128 * 128 = 49152 from white; for 128 the
    // two swap.
    EXPECT_EQ(CImgUtil::FindNearestPaletteIndex(127, 127, 127, squares, palette, 2), 0);
    EXPECT_EQ(CImgUtil::FindNearestPaletteIndex(128, 128, 128, squares, palette, 2), 1);
}

TEST(PixelBuffer, ResizeKeepsUnchangedAndRefusesHuge) {
    CPixelBuffer<double> buffer;
    ASSERT_NE(buffer.Resize(10).data, nullptr);
    EXPECT_EQ(buffer.count, 10);
    buffer.data[3] = 1.5;
    double* before = buffer.data;
    // Asking for the same count keeps both the block and its contents, so a caller that needs
    // zeros has to clear it.
    buffer.Resize(10);
    EXPECT_EQ(buffer.data, before);
    EXPECT_EQ(buffer.data[3], 1.5);
    buffer.Resize(0);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.count, 0);
    // 2^31 - 1 doubles are more than the largest block: refused, not attempted.
    EXPECT_EQ(buffer.Resize(INT32_MAX).data, nullptr);
    // Count and pointer agree after a refusal, so a loop up to count touches nothing.
    EXPECT_EQ(buffer.count, 0);
    buffer.Resize(4);
    buffer.Free();
    EXPECT_EQ(buffer.data, nullptr);
}

TEST(ImgUtil, FreshContext) {
    // The context hands back this very pointer, so the sink is declared first and outlives it.
    RasterTest::ScriptedSink sink;
    CImgUtil util(&sink);
    EXPECT_STREQ(util.GetErrorText().GetText(), "");
    EXPECT_EQ(util.GetUseDibSection(), 1);
    EXPECT_EQ(util.GetProgress(), &sink);
}

TEST(ImgUtil, SuccessAfterFailureLeavesEmptyText) {
    CImgUtil util;
    BYTE pixels[6] = {};
    // The failure comes first on purpose: it leaves a text behind, which the successful call on
    // the same object must clear.
    EXPECT_EQ(util.FlipHorizontal(nullptr, 2, 1, 3), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
    EXPECT_EQ(util.FlipHorizontal(pixels, 2, 1, 3), 1);
    EXPECT_STREQ(util.GetErrorText().GetText(), "");
}

}  // namespace
