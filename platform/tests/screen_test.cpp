/*
 * Pins the fixed 96 dpi of the screen and the rounding and failure results of MulDiv.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

using namespace QOR::Platform;

TEST(Screen, IsA96DpiSurface) {
    EXPECT_EQ(GetScreenLogPixelsX(), 96);
    EXPECT_EQ(GetScreenLogPixelsY(), 96);
}

TEST(Screen, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        int32_t number, numerator, denominator, result;
    } cases[] = {
        {96, 2540, 2540, 96}, {1, 2540, 96, 26}, {5, 1, 2, 3}, {-5, 1, 2, -3}, {5, -1, 2, -3},
        {-5, -1, -2, -3}, {7, 1, 0, -1}, {INT32_MAX, 2, 1, -1}, {INT32_MIN, 1, 1, INT32_MIN},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, {3, 1, 4, 1}, {1, 1, 4, 0},
    };
    // 1 * 2540 / 96 is 26.46 and gives 26, while 5 / 2 gives 3; a zero denominator or a result
    // beyond 32 bits gives -1.
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}
