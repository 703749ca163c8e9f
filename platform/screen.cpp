/*
 * Gives a fixed screen resolution and a rounding multiply-divide.
 */
#include "platform/screen.h"

namespace QOR::Platform {

namespace {
constexpr int kScreenDpi = 96;
}

int GetScreenLogPixelsX() { return kScreenDpi; }
int GetScreenLogPixelsY() { return kScreenDpi; }

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return -1;
    int64_t product = static_cast<int64_t>(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    uint64_t p = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    uint64_t d = denominator < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(denominator))
                                 : static_cast<uint64_t>(denominator);
    // Works on magnitudes, so adding half the divisor rounds halves away from zero: -7 x 1 / 2
    // gives (7 + 1) / 2 = 4, returned as -4.
    uint64_t q = (p + d / 2) / d;
    // The negative side reaches one further, since -2147483648 fits in 32 bits.
    if (q > (negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX})) return -1;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

}  // namespace QOR::Platform
