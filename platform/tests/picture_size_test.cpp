// The one place picture sizes are worked out (platform/picture_size.h): rows and
// pictures near every limit of 32-bit sides, depths and DIB padding.

#include "platform/picture_size.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace P = QOR::Platform;

TEST(PictureSize, RowsNearTheLimits) {
    constexpr int64_t kMaxSide = INT32_MAX;
    const struct {
        int64_t width, bits, alignment, expected;
    } cases[] = {
        {0, 24, 1, 0},
        {5, 0, 1, 0},
        {1, 1, 1, 1},
        {8, 1, 1, 1},
        {9, 1, 1, 2},
        {7, 1, 4, 4},
        {33, 1, 4, 8},
        {1, 24, 4, 4},
        {3, 24, 4, 12},
        {4, 24, 4, 12},
        {5, 48, 4, 32},
        {kMaxSide, 1, 1, 268435456},
        {kMaxSide, 1, 4, 268435456},
        {kMaxSide, 8, 4, 2147483648},
        {kMaxSide, 24, 1, 6442450941},
        {kMaxSide, 24, 4, 6442450944},
        {kMaxSide, 32, 4, 8589934588},
        {kMaxSide, 48, 1, 12884901882},
        {kMaxSide, 48, 4, 12884901884},
        // Past 64 bits, and arguments no row has.
        {INT64_MAX / 8, 64, 1, INT64_MAX - 7},
        {INT64_MAX / 8 + 1, 64, 1, -1},
        {INT64_MAX, 64, 1, -1},
        {-1, 8, 1, -1},
        {5, -1, 1, -1},
        {5, 8, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::PictureRowBytes(c.width, c.bits, c.alignment), c.expected)
            << c.width << " x " << c.bits << " bits, rows of " << c.alignment;
    // The unsigned form of DIB rows: UINT64_MAX where the row has no size.
    EXPECT_EQ(P::DibRowBytes(kMaxSide, 32), 8589934588u);
    EXPECT_EQ(P::DibRowBytes(0, 24), 0u);
    EXPECT_EQ(P::DibRowBytes(uint64_t{INT64_MAX}, 64), UINT64_MAX);
    EXPECT_EQ(P::DibRowBytes(uint64_t{INT64_MAX} + 1, 1), UINT64_MAX);
    EXPECT_EQ(P::DibRowBytes(5, uint64_t{INT64_MAX} + 1), UINT64_MAX);
}

TEST(PictureSize, PicturesNearTheLimits) {
    constexpr int64_t kMaxSide = INT32_MAX;
    const struct {
        int64_t width, height, bits, alignment, expected;
        bool fits;
    } cases[] = {
        {1, 1, 1, 1, 1, true},
        {46340, 46340, 8, 1, 2147395600, true},
        {46341, 46341, 8, 1, 2147488281, false},
        {715827882, 1, 24, 1, 2147483646, true},
        {715827883, 1, 24, 1, 2147483649, false},
        // Padding alone takes a picture past what an int counts.
        {536870911, 1, 32, 4, 2147483644, true},
        {2147483647, 1, 8, 4, 2147483648, false},
        // Whole bytes of 1-bit rows: 268435455 and 268435456 bytes a row.
        {2147483640, 8, 1, 1, 2147483640, true},
        {kMaxSide, 8, 1, 1, 2147483648, false},
        // The exact product of the largest sides, which 64 bits hold at 1 bit a
        // pixel and no longer at 24.
        {kMaxSide, kMaxSide, 1, 1, 576460752034988032, false},
        {kMaxSide, kMaxSide, 24, 1, -1, false},
        {kMaxSide, kMaxSide, 48, 4, -1, false},
        {2071690107, 2071690107, 24, 1, -1, false},
        {0, 5, 8, 1, -1, false},
        {5, 0, 8, 1, -1, false},
        {-5, 5, 8, 1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bits << " bits, rows of "
                                        << c.alignment);
        const int64_t bytes = P::PictureBytes(c.width, c.height, c.bits, c.alignment);
        EXPECT_EQ(bytes, c.expected);
        EXPECT_EQ(P::FitsPicture(bytes), c.fits);
    }
    EXPECT_EQ(P::PictureBytes(6442450941, kMaxSide), -1);
    EXPECT_EQ(P::PictureBytes(0, kMaxSide), 0);
    EXPECT_EQ(P::PictureBytes(-1, 5), -1);
    EXPECT_EQ(P::PictureBytes(5, -1), -1);
    // With the table of rows, a pointer a row: a picture of a byte a row is mostly
    // its table.
    EXPECT_TRUE(P::FitsPictureWithRows(2116000000, 46000));
    EXPECT_FALSE(P::FitsPictureWithRows(2147395600, 46340));
    EXPECT_TRUE(P::FitsPictureWithRows(238609294, 238609294));
    EXPECT_FALSE(P::FitsPictureWithRows(238609295, 238609295));
    EXPECT_FALSE(P::FitsPictureWithRows(536870911, 536870911));
    EXPECT_TRUE(P::FitsPictureWithRows(INT32_MAX - 8, 1));
    EXPECT_FALSE(P::FitsPictureWithRows(INT32_MAX - 7, 1));
    EXPECT_FALSE(P::FitsPictureWithRows(0, kMaxSide));
    EXPECT_FALSE(P::FitsPictureWithRows(-1, 1));
    EXPECT_FALSE(P::FitsPictureWithRows(1, -1));
    EXPECT_TRUE(P::FitsPicture(0));
    EXPECT_TRUE(P::FitsPicture(INT32_MAX));
    EXPECT_FALSE(P::FitsPicture(int64_t{INT32_MAX} + 1));
    EXPECT_FALSE(P::FitsPicture(-1));
}
