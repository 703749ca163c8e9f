#include "foundation/aligned_rect.h"

#include <gtest/gtest.h>

using namespace QOR;

namespace {

struct Expected {
    int left, top, right, bottom;
};

void ExpectRect(const RECT& r, const Expected& e, int line) {
    EXPECT_EQ(r.left, e.left) << "case at line " << line;
    EXPECT_EQ(r.top, e.top) << "case at line " << line;
    EXPECT_EQ(r.right, e.right) << "case at line " << line;
    EXPECT_EQ(r.bottom, e.bottom) << "case at line " << line;
}

}  // namespace

TEST(AlignedRect, PlacementTable) {
    struct Case {
        int line;
        RECT bounds;
        int w, h, alignment, keepAspect, fillWidth, fillHeight;
        Expected out;
    } cases[] = {
        // Plain placement: the nine alignments of a 10 x 10 image in 100 x 50.
        {__LINE__, {0, 0, 99, 49}, 10, 10, 4, 0, 0, 0, {45, 20, 54, 29}},
        {__LINE__, {0, 0, 99, 49}, 10, 10, 0, 0, 0, 0, {0, 0, 9, 9}},
        {__LINE__, {0, 0, 99, 49}, 10, 10, 2, 0, 0, 0, {0, 40, 9, 49}},
        {__LINE__, {0, 0, 99, 49}, 10, 10, 6, 0, 0, 0, {90, 0, 99, 9}},
        {__LINE__, {0, 0, 99, 49}, 10, 10, 8, 0, 0, 0, {90, 40, 99, 49}},
        {__LINE__, {10, 20, 109, 69}, 10, 10, 4, 0, 0, 0, {55, 40, 64, 49}},
        // Odd free space: centring truncates toward zero, also when it is negative.
        {__LINE__, {0, 0, 10, 10}, 4, 4, 4, 0, 0, 0, {3, 3, 6, 6}},
        {__LINE__, {0, 0, 9, 9}, 13, 13, 4, 0, 0, 0, {-1, -1, 11, 11}},
        // Filling both sides without aspect gives the bounds.
        {__LINE__, {5, 6, 99, 49}, 10, 10, 4, 0, 1, 1, {5, 6, 99, 49}},
        // Fitting a 200 x 100 picture into 100 x 100: the adjusted edge lies
        // newHeight away from the fixed one (51 rows, not 50).
        {__LINE__, {0, 0, 99, 99}, 200, 100, 0, 1, 1, 1, {0, 0, 99, 50}},
        {__LINE__, {0, 0, 99, 99}, 200, 100, 2, 1, 1, 1, {0, 49, 99, 99}},
        {__LINE__, {0, 0, 99, 99}, 200, 100, 1, 1, 1, 1, {0, 25, 99, 74}},
        // A tall picture: the width is adjusted.
        {__LINE__, {0, 0, 99, 99}, 100, 200, 0, 1, 1, 1, {0, 0, 50, 99}},
        {__LINE__, {0, 0, 99, 99}, 100, 200, 6, 1, 1, 1, {49, 0, 99, 99}},
        {__LINE__, {0, 0, 99, 99}, 100, 200, 3, 1, 1, 1, {25, 0, 74, 99}},
        // Centring an odd extent halves it exactly: a thumbnail of at most 80
        // (bounds 0..80) of 800 x 600 is 80 x 59, of 600 x 800 59 x 80, and a
        // picture of at most 600 is 600 x 449.
        {__LINE__, {0, 0, 80, 80}, 800, 600, 4, 1, 1, 1, {0, 10, 80, 69}},
        {__LINE__, {0, 0, 80, 80}, 600, 800, 4, 1, 1, 1, {10, 0, 69, 80}},
        {__LINE__, {0, 0, 80, 80}, 640, 640, 4, 1, 1, 1, {0, 0, 80, 80}},
        {__LINE__, {0, 0, 600, 600}, 800, 600, 4, 1, 1, 1, {0, 75, 600, 524}},
        // One fill flag picks the side to adjust, whatever the ratios say.
        {__LINE__, {0, 0, 199, 99}, 100, 100, 0, 1, 1, 0, {0, 0, 199, 200}},
        {__LINE__, {0, 0, 199, 99}, 100, 100, 0, 1, 0, 1, {0, 0, 100, 99}},
        // A zero-sized image stays defined.
        {__LINE__, {0, 0, 99, 99}, 0, 0, 4, 1, 1, 1, {0, 0, 0, 99}},
    };
    for (const Case& c : cases) {
        RECT out;
        const int size[2] = {c.w, c.h};
        ComputeAlignedRect(&out, &c.bounds, size, c.alignment, c.keepAspect, c.fillWidth, c.fillHeight);
        ExpectRect(out, c.out, c.line);
    }
}

TEST(AlignedRect, InitAndNormalise) {
    RECT r;
    RectInit(&r, 1, 2, 3, 4);
    ExpectRect(r, {1, 2, 3, 4}, __LINE__);
    RECTD d{10, 0, 0, 5};
    NormalizeRectdYUp(&d);
    EXPECT_EQ(d.left, 0);
    EXPECT_EQ(d.right, 10);
    EXPECT_EQ(d.top, 5);
    EXPECT_EQ(d.bottom, 0);
    RECTD ordered{0, 5, 10, 0};
    NormalizeRectdYUp(&ordered);
    EXPECT_EQ(ordered.top, 5);
    EXPECT_EQ(ordered.left, 0);
}
