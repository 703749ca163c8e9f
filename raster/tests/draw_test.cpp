// Filled rectangles and Bresenham lines.

#include <algorithm>
#include <utility>

#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;

namespace {

struct RectCase {
    int x, y, w, h;
    int first, count;  // filled columns of row 1 (first, count); count 0: nothing
};

TEST(DrawRect, ClipsOnEverySide) {
    // 8 x 3 pixels, 24 bits; the rectangle covers rows 0..2 where it lies.
    const RectCase cases[] = {{6, 0, 10, 3, 6, 2}, {8, 0, 2, 3, 0, 0}, {-3, -2, 5, 5, 0, 2},
                              {2, 1, 0, 1, 0, 0},  {2, 1, -4, 1, 0, 0}, {-2147483647, 0, 5, 3, 0, 0}};
    for (const RectCase& c : cases) {
        std::vector<BYTE> pixels(8 * 3 * 3, 0);
        CImgUtil util;
        ASSERT_EQ(util.DrawRect24(pixels.data(), 8, 3, c.x, c.y, c.w, c.h, 0x030201), 1);
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= c.first && x < c.first + c.count;
            EXPECT_EQ(pixels[(8 + x) * 3], inside ? 1 : 0) << c.x << ", " << c.y << " column " << x;
            if (inside) EXPECT_EQ(pixels[(8 + x) * 3 + 2], 3);
        }
    }
}

TEST(DrawRect, GreyFillEqualsPixelPath) {
    CImgUtil util;
    for (int width : {3, 5}) {
        std::vector<BYTE> a(size_t(width) * 4 * 3, 9);
        ASSERT_EQ(util.DrawRect24(a.data(), width, 4, width == 3 ? 0 : 1, 1, 3, 2, 0x404040), 1);
        for (int i = 0; i < width * 4; ++i) {
            const int x = i % width, y = i / width;
            const bool inside = y >= 1 && y < 3 && x >= (width == 3 ? 0 : 1) && x < (width == 3 ? 3 : 4);
            EXPECT_EQ(a[size_t(i) * 3 + 1], inside ? 0x40 : 9) << x << ", " << y;
        }
    }
    std::vector<BYTE> eight(12, 0), bits(4, 0);
    ASSERT_EQ(util.DrawRect8(eight.data(), 4, 3, -1, 1, 3, 9, 7), 1);
    EXPECT_EQ(eight, (std::vector<BYTE>{0, 0, 0, 0, 7, 7, 0, 0, 7, 7, 0, 0}));
    ASSERT_EQ(util.DrawRect1Bit(bits.data(), 10, 2, 2, -2, 0, 5, 1, 1), 1);
    EXPECT_EQ(bits[0], 0xE0);
    EXPECT_EQ(util.DrawRect8(nullptr, 4, 3, 0, 0, 1, 1, 7), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
}

std::vector<std::pair<int, int>> SetPixels(const std::vector<BYTE>& pixels, int width) {
    std::vector<std::pair<int, int>> points;
    for (size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != 0) points.emplace_back(int(i % width), int(i / width));
    return points;
}

TEST(DrawLine, BresenhamSteps) {
    std::vector<BYTE> pixels(6 * 3, 0);
    CImgUtil util;
    ASSERT_EQ(util.DrawLine(pixels.data(), 6, 3, 6, 8, 0, 0, 5, 2, 1), 1);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {4, 2}, {5, 2}, {2, 1}, {3, 1}};
    std::vector<std::pair<int, int>> got = SetPixels(pixels, 6);
    std::vector<std::pair<int, int>> want = expected;
    std::sort(got.begin(), got.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
    std::sort(want.begin(), want.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
    EXPECT_EQ(got, want);
}

TEST(DrawLine, ClippingAndDepths) {
    CImgUtil util;
    std::vector<BYTE> pixels(5 * 10, 0);
    ASSERT_EQ(util.DrawLine(pixels.data(), 5, 10, 5, 8, -10, 5, 10, 5, 2), 1);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixels[5 * 5 + x], 2);
    std::vector<BYTE> untouched(5 * 10, 0);
    ASSERT_EQ(util.DrawLine(untouched.data(), 5, 10, 5, 8, -10, 5, -1, 5, 2), 1);
    ASSERT_EQ(util.DrawLine(untouched.data(), 5, 10, 5, 8, -10, -20, -5, 30, 2), 1);
    EXPECT_EQ(untouched, std::vector<BYTE>(5 * 10, 0));

    std::vector<BYTE> wide(3 * 2 * 4, 0);
    ASSERT_EQ(util.DrawLine(wide.data(), 3, 2, 12, 32, -1, 1, 1, 1, 0xAABBCCDD), 1);
    for (int x = 0; x < 2; ++x) EXPECT_EQ(wide[12 + 4 * x], 0xDD);
    EXPECT_EQ(wide[12 + 8], 0);

    std::vector<BYTE> bits(2 * 4, 0xFF);
    ASSERT_EQ(util.DrawLine(bits.data(), 12, 4, 2, 1, 3, 0, 3, 3, 0), 1);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(bits[2 * y], 0xEF);
    ASSERT_EQ(util.DrawLine(bits.data(), 12, 4, 2, 1, 3, 0, 3, 3, 0x100), 1);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(bits[2 * y], 0xFF);

    EXPECT_EQ(util.DrawLine(pixels.data(), 5, 10, 5, 16, 0, 0, 3, 3, 1), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
}

}  // namespace
