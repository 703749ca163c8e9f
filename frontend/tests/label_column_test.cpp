#include "frontend/label_column.h"

#include <gtest/gtest.h>

using namespace QOR;

namespace {

// Half the size in pixels per character: "abcd" at size 10 is 20 pixels wide.
int FakeWidth(const std::string& text, int size) { return static_cast<int>(text.size()) * size / 2; }

}  // namespace

TEST(LabelColumn, OneSizeForEveryLabel) {
    const std::vector<std::string> labels = {"Filemask", "Maximum Thumbnail Size", "Jpeg Quality"};  // 8, 22, 12
    struct Case {
        int maxWidth;
        int minWidth;
        int size;
        int width;
    } cases[] = {
        {200, 100, 11, 121},  // all fit at the largest size: the widest sets the width
        {300, 150, 11, 150},  // a narrow widest still gets the smallest width asked for
        {120, 100, 10, 110},  // the widest does not fit at 11: every label is drawn at 10
        {90, 60, 8, 88},      // down to 8
        {50, 40, 8, 50},      // nothing fits: the smallest size, the width capped
    };
    for (const Case& c : cases) {
        CLabelColumn column = FitLabelColumn(labels, 11, 8, c.minWidth, c.maxWidth, FakeWidth);
        EXPECT_EQ(column.fontSize, c.size) << c.maxWidth;
        EXPECT_EQ(column.width, c.width) << c.maxWidth;
    }
}
