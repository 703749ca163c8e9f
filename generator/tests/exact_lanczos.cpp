/*
 * Weights are worked out once for each side, then applied in two passes: across the rows into a
 * buffer of target width and source height, then down its columns. Everything stays in doubles, so
 * no rounding of the reference enters a ratio measured against it. Both ratio overloads share one
 * template.
 */
#include "generator/tests/exact_lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace QOR::Testing {

std::vector<double> ExactLanczos3(const std::vector<unsigned char>& pixels, int sourceWidth, int sourceHeight,
                                  int width, int height) {
    const auto lanczos = [](double t) {
        // The formula below would give 0/0 here, and the NaN would spread through the sum into
        // every weight of that output.
        if (t == 0) return 1.0;
        if (std::fabs(t) >= 3) return 0.0;
        const double x = M_PI * t;
        return 3 * std::sin(x) * std::sin(x / 3) / (x * x);
    };
    // One side: for each output, its first source index and weights.
    const auto side = [&](int sourceSize, int size, std::vector<int>& first, std::vector<std::vector<double>>& w) {
        const double scale = static_cast<double>(sourceSize) / size, support = 3 * std::max(scale, 1.0);
        for (int i = 0; i < size; ++i) {
            // Reducing 1200 to 300 gives scale 4 and support 12; output 0 is centred at 1.5, the
            // middle of source pixels 0 to 3.
            const double centre = (i + 0.5) * scale - 0.5;
            const int from = std::max(0, static_cast<int>(std::floor(centre - support)));
            const int to = std::min(sourceSize - 1, static_cast<int>(std::ceil(centre + support)));
            std::vector<double> weights;
            double sum = 0;
            for (int j = from; j <= to; ++j) {
                weights.push_back(lanczos((j - centre) / std::max(scale, 1.0)));
                sum += weights.back();
            }
            // Weights add up to 1, so a flat area keeps its value even where the border cuts taps
            // off.
            for (double& v : weights) v /= sum;
            first.push_back(from);
            w.push_back(weights);
        }
    };
    std::vector<int> firstX, firstY;
    std::vector<std::vector<double>> wx, wy;
    side(sourceWidth, width, firstX, wx);
    side(sourceHeight, height, firstY, wy);
    std::vector<double> across(static_cast<size_t>(width) * sourceHeight * 3, 0.0);
    for (int y = 0; y < sourceHeight; ++y)
        for (int x = 0; x < width; ++x)
            for (size_t k = 0; k < wx[x].size(); ++k)
                for (int c = 0; c < 3; ++c)
                    across[(static_cast<size_t>(y) * width + x) * 3 + c] +=
                        wx[x][k] * pixels[(static_cast<size_t>(y) * sourceWidth + firstX[x] + k) * 3 + c];
    std::vector<double> result(static_cast<size_t>(width) * height * 3, 0.0);
    for (int y = 0; y < height; ++y)
        for (size_t k = 0; k < wy[y].size(); ++k)
            for (int x = 0; x < width * 3; ++x)
                result[static_cast<size_t>(y) * width * 3 + x] +=
                    wy[y][k] * across[(firstY[y] + k) * static_cast<size_t>(width) * 3 + x];
    // Not clamped: the filter's negative lobes can take values below 0 or above 255 beside sharp
    // edges.
    return result;
}

namespace {
template <typename T>
double PsnrAgainst(const std::vector<unsigned char>& a, const std::vector<T>& b) {
    double sum = 0;
    // b must hold at least as many values as a. Bytes promote to int, so differences keep their
    // sign.
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    // Equal or empty input would divide by zero. Every byte off by 1 gives about 48.1.
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}
}  // namespace

double Psnr(const std::vector<unsigned char>& a, const std::vector<double>& exact) { return PsnrAgainst(a, exact); }
double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) { return PsnrAgainst(a, b); }

}  // namespace QOR::Testing
