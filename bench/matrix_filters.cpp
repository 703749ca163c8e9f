// The 3x3 matrix filters on a 12-megapixel picture (4000 x 3000), 24-bit and 8-bit:
// the sharpen preset (a 3x3 convolution blended by strength) and the median.
// Rates are megapixels per second.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "raster/matrix_filter.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

const std::vector<QOR::BYTE>& Picture() {
    static const std::vector<QOR::BYTE> pixels = [] {
        std::mt19937 rng(25);
        std::vector<QOR::BYTE> p(size_t{kWidth} * kHeight * 3);
        for (QOR::BYTE& b : p) b = static_cast<QOR::BYTE>(rng());
        return p;
    }();
    return pixels;
}

void Filter3x3(benchmark::State& state) {
    const int preset = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    std::vector<QOR::BYTE> output(size_t{kWidth} * kHeight * channels);
    const std::vector<QOR::BYTE>& source = Picture();  // made before the timing starts
    QOR::CFilterContext filter;
    for (auto _ : state) {
        const bool ok = channels == 3
                            ? filter.Filter3x3_24(source.data(), kWidth, kHeight, output.data(), 60, preset)
                            : filter.Filter3x3_8(source.data(), kWidth, kHeight, output.data(), 60, preset);
        if (!ok) state.SkipWithError("filter failed");
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
// Presets 0 (sharpen) and 2 (median), 24-bit and 8-bit.
BENCHMARK(Filter3x3)->Args({0, 3})->Args({2, 3})->Args({0, 1})->Args({2, 1})->Unit(benchmark::kMillisecond);

}  // namespace
