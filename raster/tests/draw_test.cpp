// Filled rectangles and Bresenham lines.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <utility>

#include "platform/tests/cost_in_child.h"
#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;

namespace {

// Checks the rectangle and line drawing of CImgUtil by painting small byte buffers and comparing
// bytes or pixel sets. Fixed cases pin down clipping, bit depths and refused arguments: a call
// returns 1 even when nothing is left to paint, and 0 with an error text when it refuses its
// arguments. For random lines the expected picture comes from SteppedLine, which walks every step,
// and both buffers must match exactly. The last test has end points up to 2^32 - 1 steps apart, so
// it counts the pixels laid and limits the cost instead.
struct RectCase {
    int x, y, w, h;
    int first, count;  // filled columns of row 1 (first, count); count 0: nothing
};

TEST(DrawRect, ClipsOnEverySide) {
    // 8 x 3 pixels, 24 bits; the rectangle covers rows 0..2 where it lies.
    const RectCase cases[] = {{6, 0, 10, 3, 6, 2}, {8, 0, 2, 3, 0, 0}, {-3, -2, 5, 5, 0, 2},
                              {2, 1, 0, 1, 0, 0},  {2, 1, -4, 1, 0, 0}, {-2147483647, 0, 5, 3, 0, 0}};
    // Column -3 with width 5 spans -3..1, so columns 0 and 1 remain; column 6 with width 10 keeps
    // 6 and 7. Empty, negative and wholly outside rectangles must still return 1.
    for (const RectCase& c : cases) {
        std::vector<BYTE> pixels(8 * 3 * 3, 0);
        CImgUtil util;
        ASSERT_EQ(util.DrawRect24(pixels.data(), 8, 3, c.x, c.y, c.w, c.h, 0x030201), 1);
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= c.first && x < c.first + c.count;
            // Row 1 starts at pixel 8. The colour's low byte comes first, so 0x030201 puts 1 in a
            // pixel's first byte and 3 in its third.
            EXPECT_EQ(pixels[(8 + x) * 3], inside ? 1 : 0) << c.x << ", " << c.y << " column " << x;
            if (inside) EXPECT_EQ(pixels[(8 + x) * 3 + 2], 3);
        }
    }
}

TEST(DrawRect, GreyFillEqualsPixelPath) {
    CImgUtil util;
    // At width 3 the rectangle covers whole rows; at width 5 it leaves columns 0 and 4 free, where
    // the background 9 must survive.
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
    // Columns -1..1 shrink to 0..1, and rows 1..9 to 1..2.
    ASSERT_EQ(util.DrawRect8(eight.data(), 4, 3, -1, 1, 3, 9, 7), 1);
    EXPECT_EQ(eight, (std::vector<BYTE>{0, 0, 0, 0, 7, 7, 0, 0, 7, 7, 0, 0}));
    // Columns -2..2 shrink to 0..2. Column 0 is the top bit of a byte, so three set pixels give
    // 0xE0.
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
    // With dx 5 and dy 2 the error term starts at 2 * 2 - 5 = -1 and goes on to 3, -3, 1, -5. Each
    // non-negative value raises y on the next step, here on reaching columns 2 and 4.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {4, 2}, {5, 2}, {2, 1}, {3, 1}};
    std::vector<std::pair<int, int>> got = SetPixels(pixels, 6);
    std::vector<std::pair<int, int>> want = expected;
    // Only the set of pixels matters, so both lists are brought into row, then column order; the
    // expected one is not written that way.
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
    // The rows cross the picture, but x stays within -10..-5, so nothing may be painted.
    ASSERT_EQ(util.DrawLine(untouched.data(), 5, 10, 5, 8, -10, -20, -5, 30, 2), 1);
    EXPECT_EQ(untouched, std::vector<BYTE>(5 * 10, 0));

    std::vector<BYTE> wide(3 * 2 * 4, 0);
    // Row 1 starts at byte 12. Columns -1..1 leave 0 and 1, and column 2 must stay clear.
    ASSERT_EQ(util.DrawLine(wide.data(), 3, 2, 12, 32, -1, 1, 1, 1, 0xAABBCCDD), 1);
    for (int x = 0; x < 2; ++x) EXPECT_EQ(wide[12 + 4 * x], 0xDD);
    EXPECT_EQ(wide[12 + 8], 0);

    std::vector<BYTE> bits(2 * 4, 0xFF);
    // Column 3 is bit 0x10 of a row's first byte, so clearing it turns 0xFF into 0xEF.
    ASSERT_EQ(util.DrawLine(bits.data(), 12, 4, 2, 1, 3, 0, 3, 3, 0), 1);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(bits[2 * y], 0xEF);
    // The low byte of 0x100 is zero, yet the bit must be set: the colour may not be narrowed to a
    // byte before it is tested.
    ASSERT_EQ(util.DrawLine(bits.data(), 12, 4, 2, 1, 3, 0, 3, 3, 0x100), 1);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(bits[2 * y], 0xFF);

    EXPECT_EQ(util.DrawLine(pixels.data(), 5, 10, 5, 16, 0, 0, 3, 3, 1), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
}

// The line as the kernel stepped it before lines were cut to the picture: every
// step from one end point to the other, the pixels off the picture skipped.
void SteppedLine(std::vector<BYTE>& pixels, int width, int height, int x1, int y1, int x2, int y2, BYTE value) {
    auto put = [&](int64_t x, int64_t y) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * width + size_t(x)] = value;
    };
    const int64_t dx = std::llabs(int64_t(x2) - x1), dy = std::llabs(int64_t(y2) - y1);
    const int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
    int64_t x = x1, y = y1;
    put(x, y);
    // The longer axis moves on every step; equal lengths take the else branch. An error of 0 also
    // moves the shorter axis, which makes direction matter: (0,0) to (2,1) lays (1,1), but (2,1)
    // to (0,0) lays (1,0). A cut line must therefore keep its direction and error term.
    if (dy < dx) {
        for (int64_t e = 2 * dy - dx; x != x2; x += sx, put(x, y)) {
            if (e < 0) {
                e += 2 * dy;
            } else {
                e += 2 * (dy - dx);
                y += sy;
            }
        }
    } else {
        for (int64_t e = 2 * dx - dy; y != y2; y += sy, put(x, y)) {
            if (e < 0) {
                e += 2 * dx;
            } else {
                e += 2 * (dx - dy);
                x += sx;
            }
        }
    }
}

TEST(DrawLine, CutToThePictureItLaysTheSamePixels) {
    const int width = 37, height = 23;
    std::mt19937 random(20261215);
    // Segments between random points, and segments whose middle is a pixel of the
    // picture (so they cross it) with end points up to range pixels away.
    for (int range : {40, 400, 40000}) {
        std::uniform_int_distribution<int> coordinate(-range, range), column(0, width - 1), row(0, height - 1);
        // At range 40000 SteppedLine may walk some 80000 steps for one segment, hence the smaller
        // number of rounds.
        for (int i = 0; i < (range > 1000 ? 400 : 2000); ++i) {
            int x1 = coordinate(random), y1 = coordinate(random), x2 = coordinate(random), y2 = coordinate(random);
            if (i % 2 == 1) {
                // Mirrors the first end point in the chosen pixel: x1 = -30 and column 10 give x2
                // = 50, and their mean is 10 again.
                x2 = 2 * column(random) - x1;
                y2 = 2 * row(random) - y1;
            }
            std::vector<BYTE> cut(size_t(width) * height, 0), stepped(cut.size(), 0);
            CImgUtil util;
            ASSERT_EQ(util.DrawLine(cut.data(), width, height, width, 8, x1, y1, x2, y2, 1), 1);
            SteppedLine(stepped, width, height, x1, y1, x2, y2, 1);
            ASSERT_EQ(cut, stepped) << x1 << "," << y1 << " - " << x2 << "," << y2;
        }
    }
}

// Lines whose end points lie at the ends of the coordinate range: each took
// seconds when every one of its 2^32 steps was walked.
TEST(DrawLine, FarEndPointsCostOnlyTheirVisiblePart) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        int bits;
        int onPicture;  // pixels the line lays on the 64 x 48 picture
    };
    // Each step of the longer axis lays one pixel, so the steep line gives 48 for the rows and the
    // flat one 64 for the columns. The last line is already near y = -2^30 when it reaches column
    // 0.
    const Case cases[] = {
        {"diagonal through the corner", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 8, 48},
        {"steep, 24 bits", 5, INT_MIN, 6, INT_MAX, 24, 48},
        {"flat, 1 bit", INT_MAX, 7, INT_MIN, 9, 1, 64},
        {"vertical", 3, INT_MAX, 3, INT_MIN, 8, 48},
        {"passing the picture by", INT_MIN, 0, INT_MAX, INT_MIN, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                const int bytesPerRow = c.bits == 1 ? 8 : 64 * c.bits / 8;
                std::vector<BYTE> pixels(size_t(bytesPerRow) * 48, 0);
                CImgUtil util;
                report.code = util.DrawLine(pixels.data(), 64, 48, bytesPerRow, c.bits, c.x1, c.y1, c.x2, c.y2,
                                            0xFFFFFF);
                // Counts one bit per pixel at depth 1, and otherwise only a pixel's first byte,
                // which the colour 0xFFFFFF makes nonzero.
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x)
                        report.values[0] += c.bits == 1 ? (pixels[size_t(y) * bytesPerRow + x / 8] >> (7 - x % 8)) & 1
                                                        : pixels[size_t(y) * bytesPerRow + size_t(x) * c.bits / 8] != 0;
            }, 0.2, 20,
            std::chrono::seconds(30));
        // The report is read only after a finished run, so this check has to come first.
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_EQ(cost.report.code, 1);
        EXPECT_EQ(cost.report.values[0], c.onPicture);
        EXPECT_CHEAP(cost, 0.2, 20);
    }
}

}  // namespace

