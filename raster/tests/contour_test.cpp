// Contour image and the double vector.

#include <cmath>
#include <random>

#include "platform/tests/cost_in_child.h"
#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"
#include "raster/vector3d.h"

using namespace QOR;

namespace {

// Entry d * 256 + s holds the smaller of d and s, so 3 * 256 + 200 holds 3. Contour8 takes the
// table as an argument.
std::vector<BYTE> MinimumTable() {
    std::vector<BYTE> table(65536);
    for (int d = 0; d < 256; ++d)
        for (int s = 0; s < 256; ++s) table[d * 256 + s] = static_cast<BYTE>(std::min(d, s));
    return table;
}

// Runs Contour8 on a zeroed output, so bytes it leaves alone read as 0. The table is built once
// and shared between calls; the return value is passed on only if result is given.
std::vector<BYTE> Contour(const std::vector<BYTE>& in, int width, int height, int size,
                          const std::vector<BYTE>& profile, int* result = nullptr) {
    static const std::vector<BYTE> table = MinimumTable();
    const BYTE* const tablePointer = table.data();
    std::vector<BYTE> out(in.size(), 0);
    CImgUtil util;
    const int r = util.Contour8(in.data(), width, height, size, profile.data(), static_cast<int>(profile.size()),
                                tablePointer, out.data());
    if (result != nullptr) *result = r;
    return out;
}

TEST(Contour, SinglePixelBands) {
    const int n = 9;
    std::vector<BYTE> in(n * n, 0);
    in[4 * n + 4] = 255;
    // Size 3 stamps a square of 5 x 5 around the white pixel, columns and rows 2 to 6. The profile
    // gives the value for each truncated distance: 200 at 0, 100 at 1, 50 at 2.
    const std::vector<BYTE> out = Contour(in, n, n, 3, {200, 100, 50});
    auto at = [&](int x, int y) { return out[size_t(y) * n + x]; };
    EXPECT_EQ(at(4, 4), 200);
    EXPECT_EQ(at(5, 4), 100);
    EXPECT_EQ(at(5, 5), 100);  // trunc(sqrt 2) = 1
    EXPECT_EQ(at(6, 4), 50);
    EXPECT_EQ(at(6, 6), 50);   // the square's corner: trunc(2.83) = 2
    // Column 7 is three away and outside the square, so it stays 0.
    EXPECT_EQ(at(7, 4), 0);
    EXPECT_EQ(at(1, 1), 0);
}

TEST(Contour, SizesAndEdges) {
    int result = -1;
    // Size 1: every white pixel keeps band[0], the last row and column included.
    const std::vector<BYTE> in = {255, 0, 255, 0, 255, 255};
    EXPECT_EQ(Contour(in, 3, 2, 1, {99}), (std::vector<BYTE>{99, 0, 99, 0, 99, 99}));
    // A 5 x 5 kernel does not fit a 4 x 4 image: nothing is written.
    EXPECT_EQ(Contour(std::vector<BYTE>(16, 255), 4, 4, 3, {1, 2, 3}, &result), std::vector<BYTE>(16, 0));
    // A picture smaller than the kernel counts as success, so a caller cannot tell from the return
    // value that nothing was drawn.
    EXPECT_EQ(result, 1);
    // Two white pixels three apart: the pixel between them at distance 1 and 2.
    std::vector<BYTE> pair(9 * 9, 0);
    pair[4 * 9 + 3] = pair[4 * 9 + 6] = 255;
    const std::vector<BYTE> out = Contour(pair, 9, 9, 3, {200, 100, 50});
    // Column 4 is at distance 1 from the white pixel at 3 and 2 from the one at 6. The nearer one
    // wins, whichever was stamped first.
    EXPECT_EQ(out[4 * 9 + 4], 100);
    EXPECT_EQ(out[4 * 9 + 5], 100);
    // A profile of 10 entries resampled to 4: entries 0, 2, 5 and 7.
    std::vector<BYTE> one(9 * 9, 0);
    one[4 * 9 + 4] = 255;
    // The step is 10 / 4 = 2.5, so the positions 0, 2.5, 5 and 7.5 are cut to whole entries.
    const std::vector<BYTE> ten = Contour(one, 9, 9, 4, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    EXPECT_EQ(ten[4 * 9 + 4], 10);
    EXPECT_EQ(ten[4 * 9 + 5], 12);
    EXPECT_EQ(ten[4 * 9 + 6], 15);
    EXPECT_EQ(ten[4 * 9 + 7], 17);
}

TEST(Contour, RefusedArguments) {
    const std::vector<BYTE> in(16, 255), table = MinimumTable();
    std::vector<BYTE> out(16, 9);
    const BYTE profile[1] = {1};
    CImgUtil util;
    // The values just outside the accepted range of 1 to 254.
    for (int size : {0, 255}) {
        EXPECT_EQ(util.Contour8(in.data(), 4, 4, size, profile, 1, table.data(), out.data()), 0);
        EXPECT_STREQ(util.GetErrorText().GetText(), "Parameter 'Size' ranges from 1 to 254!");
    }
    const BYTE* const none = nullptr;
    EXPECT_EQ(util.Contour8(in.data(), 4, 4, 1, profile, 0, table.data(), out.data()), 0);
    EXPECT_EQ(util.Contour8(in.data(), 4, 4, 1, profile, 1, none, out.data()), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
    // None of the refused calls touched the output.
    EXPECT_EQ(out, std::vector<BYTE>(16, 9));
}

// The contour by its definition: the square of distance indexes stamped around
// every white pixel whose square fits in the picture, each byte keeping the
// least index, then the band of that index (0 where no square reached).
std::vector<BYTE> StampedContour(const std::vector<BYTE>& in, int width, int height, int size,
                                 const std::vector<BYTE>& profile) {
    const int k = 2 * size - 1, half = size - 1;
    std::vector<BYTE> out(in.size(), 0);
    if (width < k || height < k) return out;
    // 255 marks a pixel no square has reached. Real indexes end at size - 1, at most 253, so the
    // two cannot be confused.
    std::vector<int> least(in.size(), 255);
    // Only centres whose whole square lies inside are visited: at size 3 and width 9 these are
    // columns 2 to 6. White pixels nearer the edge stamp nothing.
    for (int y = half; y + size <= height; ++y)
        for (int x = half; x + size <= width; ++x) {
            if (in[size_t(y) * width + x] != 255) continue;
            for (int dy = -half; dy <= half; ++dy)
                for (int dx = -half; dx <= half; ++dx) {
                    int& d = least[size_t(y + dy) * width + x + dx];
                    // Corners can be farther away than the last band and are held at it: at size 4
                    // the corner is sqrt 18 = 4.24 away, cut to 4, then limited to 3.
                    d = std::min({d, static_cast<int>(std::sqrt(double(dx) * dx + double(dy) * dy)), size - 1});
                }
        }
    const double ratio = static_cast<double>(profile.size()) / size;
    // The largest index, size - 1, times the ratio is still below the profile's length, so the
    // lookup stays in range.
    for (size_t i = 0; i < in.size(); ++i)
        if (least[i] < size) out[i] = profile[static_cast<size_t>(least[i] * ratio)];
    return out;
}

TEST(Contour, EqualsTheStampedSquaresOnRandomMasks) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 60; ++round) {
        const int width = 1 + static_cast<int>(random() % 90), height = 1 + static_cast<int>(random() % 70);
        // One round in ten draws from the full range of sizes, where the kernel often does not
        // fit; the others stay at 30 or less.
        const int size = round % 10 == 0 ? 1 + static_cast<int>(random() % 254) : 1 + static_cast<int>(random() % 30);
        const int percent = 1 + static_cast<int>(random() % 40);
        std::vector<BYTE> in(size_t(width) * height);
        // Non-white bytes run from 0 to 254, so a value of 254 must be treated as not white.
        for (BYTE& b : in) b = static_cast<int>(random() % 100) < percent ? 255 : static_cast<BYTE>(random() % 255);
        std::vector<BYTE> profile(1 + random() % 300);
        // Bands start at 1, so a stamped pixel differs from the background 0.
        for (BYTE& b : profile) b = static_cast<BYTE>(1 + random() % 255);
        ASSERT_EQ(Contour(in, width, height, size, profile), StampedContour(in, width, height, size, profile))
            << width << "x" << height << ", size " << size << ", " << percent << "% white";
    }
}

// A white picture of a megapixel at Size 100: every pixel would stamp a square
// of 199 x 199.
TEST(Contour, LargeWhitePictureIsQuick) {
    const int n = 1000;
    const std::vector<BYTE> in(size_t(n) * n, 255);
    std::vector<BYTE> profile(100);
    for (int i = 0; i < 100; ++i) profile[i] = static_cast<BYTE>(255 - 2 * i);
    const Testing::ChildCost cost = Testing::CostInChildWithin([&](Testing::ChildReport& report) {
        const std::vector<BYTE> out = Contour(in, n, n, 100, profile);
        report.values[0] = out[0];
        // Row 500, column 500. Stamping in full would take 802 x 802 centres times 39601 bytes,
        // about 2.5e10 steps, far beyond the limit of time given here.
        report.values[1] = out[size_t(n) * n / 2 + n / 2];
    }, 1.0, 100);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_CHEAP(cost, 1.0, 100);
    // The corner is 99 from the nearest pixel that stamps; the middle is white.
    EXPECT_EQ(cost.report.values[0], profile[99]);
    EXPECT_EQ(cost.report.values[1], profile[0]);
}

TEST(Vector3d, PolarLengthAndArithmetic) {
    // The angle comes first and is in degrees, then the length; 90 degrees points along y.
    const CVector3d polar = CVector3d::FromPolar(90, 2);
    EXPECT_NEAR(polar.x, 0, 1e-12);
    EXPECT_NEAR(polar.y, 2, 1e-12);
    CVector3d flat(3, 4, 12, false);
    EXPECT_EQ(flat.Length(), 5);
    CVector3d space(3, 4, 12, true);
    EXPECT_EQ(space.Length(), 13);
    // Both calls change space itself and can be chained: 12 * 2 - 1 = 23.
    space.Scale(2).Subtract(CVector3d(1, 1, 1, true));
    EXPECT_EQ(space.z, 23);
    flat.Add(CVector3d(1, 1, 1, true));
    // A vector made with false as its last argument leaves z out, both in Length, where 3 and 4
    // give 5, and in Add.
    EXPECT_EQ(flat.z, 12);
    // sqrt 8 = 2.83 is cut to 2, and the signs do not matter.
    EXPECT_EQ(CImgUtil::DistanceToCentre(-2, -2), 2);
}

}  // namespace
