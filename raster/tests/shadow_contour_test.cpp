// The shadow's contour profiles: tables of the four shapes at the length the
// Shadow aspect uses and at a short length where the sawtooth wraps.

#include <vector>

#include <gtest/gtest.h>

#include "raster/shadow_contour.h"

using namespace QOR;

namespace {

std::vector<int> Entries(const CBaseContour& contour, const std::vector<int>& indexes) {
    std::vector<int> values;
    for (int i : indexes) values.push_back(contour.GetTable()[i]);
    return values;
}

}  // namespace

TEST(ShadowContour, TablesOfLength100) {
    struct Case {
        CBaseContour contour;
        std::vector<int> indexes;
        std::vector<int> values;
    };
    const Case cases[] = {
        {CLineContour("line", 100), {0, 1, 2, 50, 99}, {255, 252, 249, 127, 2}},
        {CSawtoothContour("saw", 100), {0, 1, 2, 24, 25, 26, 50, 75, 99}, {0, 5, 10, 122, 128, 122, 0, 128, 5}},
        {CInvertedConeContour("invcone", 100), {0, 1, 2, 50, 98, 99}, {255, 244, 235, 0, 235, 255}},
        {CConeContour("cone", 100), {0, 1, 2, 50, 98, 99}, {0, 10, 19, 255, 19, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contour.GetName().GetText());
        ASSERT_EQ(c.contour.GetLength(), 100);
        ASSERT_EQ(c.contour.GetTableSize(), 100);
        EXPECT_EQ(Entries(c.contour, c.indexes), c.values);
    }
}

TEST(ShadowContour, ShortSawtoothKeepsTheLowBitsOfNegativeValues) {
    const CSawtoothContour saw("saw", 7);
    EXPECT_EQ(Entries(saw, {0, 1, 2, 3, 4, 5, 6}), (std::vector<int>{0, 182, 109, 220, 36, 146, 73}));
}

TEST(ShadowContour, TheUsableLengthNeverPassesTheTable) {
    CLineContour line("line", 100);
    const CLineContour copy(line);
    EXPECT_EQ(copy.GetUsableLength(), 100);
    const BYTE three[] = {9, 8, 7};
    line.SetTable(three, 3);
    // The length stays; only the three entries may be read.
    EXPECT_EQ(line.GetLength(), 100);
    EXPECT_EQ(line.GetUsableLength(), 3);
    EXPECT_EQ(line.GetTable()[2], 7);
    // The copy kept its own table.
    EXPECT_EQ(copy.GetTable()[2], 249);
    const CConeContour empty("cone", 0);
    EXPECT_EQ(empty.GetUsableLength(), 0);
    EXPECT_EQ(empty.GetTable(), nullptr);
    const CInvertedConeContour negative("invcone", -5);
    EXPECT_EQ(negative.GetUsableLength(), 0);
}
