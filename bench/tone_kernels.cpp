// Tone kernels on a 12-megapixel picture (4000 x 3000): brightness/contrast and a
// look-up table on 24-bit pixels, a look-up table on 8-bit pixels, and the 24- and
// 8-bit histograms. Rates are megapixels per second; every run works in place on
// the same buffer, whose pages are already there.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "raster/img_util.h"

namespace {

// As int the product is 12,000,000, well inside the range, and dividing it by 1e6 gives the 12
// megapixels of one pass.
constexpr int kWidth = 4000, kHeight = 3000;

// The index is the pixel size in bytes, so it must stay within 0 to 3. The first call for a size
// fills its buffer, and later calls return the same one with whatever earlier benchmarks wrote
// into it. Callers fetch it ahead of their loop, which keeps the filling out of the timing.
std::vector<QOR::BYTE>& Picture(int bytesPerPixel) {
    static std::vector<QOR::BYTE> pictures[4];
    std::vector<QOR::BYTE>& p = pictures[bytesPerPixel];
    if (p.empty()) {
        // The fixed seed gives the same starting bytes in every run of the program.
        std::mt19937 rng(12);
        p.resize(size_t{kWidth} * kHeight * bytesPerPixel);
        for (QOR::BYTE& b : p) b = static_cast<QOR::BYTE>(rng());
    }
    return p;
}

// The library multiplies the value by the iterations and divides by the elapsed time: 100 passes
// in half a second give 12 * 100 / 0.5 = 2400.
void SetRate(benchmark::State& state) {
    state.counters["MP/s"] =
        benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BrightnessContrast24(benchmark::State& state) {
    std::vector<QOR::BYTE>& p = Picture(3);
    QOR::CImgUtil util;
    for (auto _ : state) {
        // Nothing restores the pixels between iterations, so each pass starts from the result of
        // the one before.
        if (!util.BrightnessContrast24(p.data(), kWidth, kHeight, 0.1, 0.2)) state.SkipWithError("failed");
        benchmark::DoNotOptimize(p.data());
    }
    SetRate(state);
}
BENCHMARK(BrightnessContrast24)->Unit(benchmark::kMillisecond);

void ApplyLutChannels24(benchmark::State& state) {
    std::vector<QOR::BYTE>& p = Picture(3);
    QOR::BYTE table[256];
    // The inverting table undoes itself: 10 becomes 245, and the next pass turns 245 back into 10.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<QOR::BYTE>(255 - i);
    QOR::CImgUtil util;
    for (auto _ : state) {
        if (!util.ApplyLutChannels(p.data(), kWidth, kHeight, 7, table)) state.SkipWithError("failed");
        benchmark::DoNotOptimize(p.data());
    }
    SetRate(state);
}
BENCHMARK(ApplyLutChannels24)->Unit(benchmark::kMillisecond);

void ApplyLut8(benchmark::State& state) {
    // This buffer is separate from the 24-bit one, so the 24-bit benchmarks leave it unchanged.
    std::vector<QOR::BYTE>& p = Picture(1);
    QOR::BYTE table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<QOR::BYTE>(255 - i);
    QOR::CImgUtil util;
    for (auto _ : state) {
        if (!util.ApplyLut(p.data(), kWidth, kHeight, table)) state.SkipWithError("failed");
        benchmark::DoNotOptimize(p.data());
    }
    SetRate(state);
}
BENCHMARK(ApplyLut8)->Unit(benchmark::kMillisecond);

void Histogram24(benchmark::State& state) {
    const std::vector<QOR::BYTE>& p = Picture(3);
    // Even if all 12,000,000 pixels fell into one bin, the count would fit in 32 bits.
    int32_t lum[256], red[256], green[256], blue[256];
    QOR::CImgUtil util;
    for (auto _ : state) {
        if (!util.Histogram24(p.data(), kWidth, kHeight, lum, red, green, blue, 1)) state.SkipWithError("failed");
        benchmark::DoNotOptimize(lum);
    }
    SetRate(state);
}
BENCHMARK(Histogram24)->Unit(benchmark::kMillisecond);

void Histogram8(benchmark::State& state) {
    const std::vector<QOR::BYTE>& p = Picture(1);
    // One bin for each value a byte can take.
    int32_t counts[256];
    QOR::CImgUtil util;
    for (auto _ : state) {
        if (!util.Histogram8(p.data(), kWidth, kHeight, counts)) state.SkipWithError("failed");
        benchmark::DoNotOptimize(counts);
    }
    SetRate(state);
}
BENCHMARK(Histogram8)->Unit(benchmark::kMillisecond);

}  // namespace
