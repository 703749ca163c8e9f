#pragma once
// The screen as the library sees it: its logical resolution and the system's
// rounding multiply-divide. There is no display here; the screen is a 96 dpi
// surface, the resolution images fall back to when a file gives none.

#include <cstdint>

namespace QOR::Platform {

// Logical pixels per inch of the screen, horizontally and vertically.
int GetScreenLogPixelsX();
int GetScreenLogPixelsY();

// number x numerator / denominator in 64 bits, rounded to the nearest integer
// (halves away from zero); -1 when denominator is 0 or the result does not fit.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

}  // namespace QOR::Platform
