// The gallery road's kernels on a 12-megapixel picture (4000 x 3000): the smooth
// 24-bit resize to a picture and to a thumbnail size, the averaging reduction before
// it, and the 8 -> 24 bit expansion.
// Rates are source megapixels per second.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/global_memory.h"
#include "raster/img_util.h"

namespace {

constexpr unsigned kWidth = 4000, kHeight = 3000;

std::vector<QOR::BYTE> RandomPicture(size_t bytes) {
    std::mt19937 rng(12);
    std::vector<QOR::BYTE> pixels(bytes);
    for (QOR::BYTE& b : pixels) b = static_cast<QOR::BYTE>(rng());
    return pixels;
}

void ResizeBilinear24(benchmark::State& state) {
    const unsigned width = static_cast<unsigned>(state.range(0));
    const unsigned height = static_cast<unsigned>(state.range(1));
    static const std::vector<QOR::BYTE> source = RandomPicture(size_t{kWidth} * kHeight * 3);
    std::vector<QOR::BYTE> destination(size_t{width} * height * 3);
    QOR::CImgUtil util;
    for (auto _ : state) {
        if (!util.ResizeBilinear24(source.data(), kWidth, kHeight, destination.data(), width,
                                   height, 3))
            state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(destination.data());
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ResizeBilinear24)->Args({600, 450})->Args({80, 60})->Unit(benchmark::kMillisecond);

// The generator's averaging step before the smooth resize: by 6 (towards 600 x 450)
// and by 50 (towards 80 x 60), 24-bit and 8-bit grey.
void ReduceByArea(benchmark::State& state) {
    const unsigned factor = static_cast<unsigned>(state.range(0));
    const unsigned bytesPerPixel = static_cast<unsigned>(state.range(1));
    static const std::vector<QOR::BYTE> source = RandomPicture(size_t{kWidth} * kHeight * 3);
    std::vector<QOR::BYTE> destination(size_t{(kWidth + factor - 1) / factor} * ((kHeight + factor - 1) / factor) *
                                       bytesPerPixel);
    QOR::CImgUtil util;
    for (auto _ : state) {
        if (!util.ReduceByArea(source.data(), kWidth, kHeight, bytesPerPixel, factor, factor, destination.data()))
            state.SkipWithError("reduction failed");
        benchmark::DoNotOptimize(destination.data());
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ReduceByArea)->Args({6, 3})->Args({50, 3})->Args({6, 1})->Args({50, 1})->Unit(benchmark::kMillisecond);

const QOR::RGBQUAD* RandomPalette() {
    static QOR::RGBQUAD palette[256];
    std::vector<QOR::BYTE> bytes = RandomPicture(1024);
    for (int i = 0; i < 256; ++i) palette[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], 0};
    return palette;
}

// The whole conversion: a new zero-filled block, written once. On a virtual machine
// the first touch of fresh pages can cost more than the expansion itself.
void Convert8To24(benchmark::State& state) {
    static const std::vector<QOR::BYTE> source = RandomPicture(size_t{kWidth} * kHeight);
    const QOR::RGBQUAD* palette = RandomPalette();
    QOR::CImgUtil util;
    for (auto _ : state) {
        QOR::BYTE* rgb = nullptr;
        if (!util.Convert8To24(source.data(), &rgb, kWidth, kHeight, 256, palette))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(rgb);
        QOR::Platform::GlobalFree(rgb);
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(Convert8To24)->Unit(benchmark::kMillisecond);

// The expansion alone, into a buffer whose pages are already there.
void PaletteToRgb24(benchmark::State& state) {
    static const std::vector<QOR::BYTE> source = RandomPicture(size_t{kWidth} * kHeight);
    const QOR::RGBQUAD* palette = RandomPalette();
    std::vector<QOR::BYTE> rgb(size_t{kWidth} * kHeight * 3);
    QOR::CImgUtil util;
    for (auto _ : state) {
        if (!util.PaletteToRgb24(source.data(), rgb.data(), kWidth, kHeight, 256, palette))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(rgb.data());
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(PaletteToRgb24)->Unit(benchmark::kMillisecond);

}  // namespace
