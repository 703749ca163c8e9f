#pragma once
// Smooth resampling of pixel rows through Cairo, the anti-aliased drawing
// provider's scaler: packed rows of grey bytes (1 byte per pixel) or R, G, B
// triples (3 bytes per pixel), top-down, no padding.

#include <cstdint>

namespace QOR::Platform {

// Filters of ScaleRowsSmooth.
constexpr int kSmoothBilinear = 0;  // interpolates between the nearest source pixels
constexpr int kSmoothArea = 1;      // weights every source pixel a target pixel covers (anti-aliased)

// Resamples source (width x height) into destination (targetWidth x
// targetHeight), both of bytesPerPixel 1 or 3; the edges are extended, not faded
// to black. False (destination untouched) for other depths, sizes below 1 or
// more than 2^28 pixels on either side, or when Cairo fails.
bool ScaleRowsSmooth(const uint8_t* source, int width, int height, int bytesPerPixel, uint8_t* destination,
                     int targetWidth, int targetHeight, int filter);

}  // namespace QOR::Platform
