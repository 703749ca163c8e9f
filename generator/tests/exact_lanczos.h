#pragma once
// The measures the photo tests hold the gallery's reductions to. They run over whole
// camera photos, so their file is compiled optimised, unlike the test bodies.

#include <vector>

namespace QOR::Testing {

// The Lanczos-3 reduction of packed 24-bit pixels to width x height in double
// precision, unrounded: pixel centres aligned, the filter stretched by the
// reduction, taps beyond the borders left out and the rest weighed up.
std::vector<double> ExactLanczos3(const std::vector<unsigned char>& pixels, int sourceWidth, int sourceHeight,
                                  int width, int height);

// The peak signal-to-noise ratio of bytes against exact values or other bytes, in
// decibels (99 for equal ones).
double Psnr(const std::vector<unsigned char>& a, const std::vector<double>& exact);
double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);

}  // namespace QOR::Testing
