// The smooth resize of 8-bit pictures against the 24-bit one, 3000 x 2000 to
// 6000 x 4000 and to 4500 x 3000 (and 1 x 1 to 4000 x 4000): a grey picture on the
// grey ramp, a colour picture through the two-pass quantiser's palette, the same
// picture at 24 bits, and random indexes under a random palette (every pair of
// entries mixed, the cache's worst case). Rates are destination megapixels per
// second.

#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/global_memory.h"
#include "raster/img_util.h"

namespace {

constexpr unsigned kWidth = 3000, kHeight = 2000;

// Smooth colour gradients with some grain, as a photo has.
const std::vector<QOR::BYTE>& Photo24() {
    static const std::vector<QOR::BYTE> pixels = [] {
        std::mt19937 rng(5);
        std::vector<QOR::BYTE> rgb(size_t{kWidth} * kHeight * 3);
        for (unsigned y = 0; y < kHeight; ++y)
            for (unsigned x = 0; x < kWidth; ++x) {
                QOR::BYTE* p = &rgb[(size_t{y} * kWidth + x) * 3];
                const double grain = double(rng() % 9) - 4;
                p[0] = QOR::BYTE(std::clamp(128 + 100 * std::sin(x / 300.0) + grain, 0.0, 255.0));
                p[1] = QOR::BYTE(std::clamp(128 + 100 * std::cos(y / 200.0 + x / 900.0) + grain, 0.0, 255.0));
                p[2] = QOR::BYTE(std::clamp(255.0 * y / kHeight + grain, 0.0, 255.0));
            }
        return rgb;
    }();
    return pixels;
}

struct Palette8 {
    std::vector<QOR::BYTE> indexes;
    std::vector<QOR::RGBQUAD> palette;
};

const Palette8& Picture8(int kind) {
    static Palette8 pictures[3];
    Palette8& picture = pictures[kind];
    if (!picture.indexes.empty()) return picture;
    std::mt19937 rng(7);
    picture.palette.resize(256);
    if (kind == 0) {  // grey: the photo's green channel on the grey ramp
        for (int i = 0; i < 256; ++i) picture.palette[i] = {QOR::BYTE(i), QOR::BYTE(i), QOR::BYTE(i), 0};
        picture.indexes.resize(size_t{kWidth} * kHeight);
        for (size_t i = 0; i < picture.indexes.size(); ++i) picture.indexes[i] = Photo24()[3 * i + 1];
    } else if (kind == 1) {  // the photo through the two-pass quantiser
        QOR::CImgUtil util;
        QOR::BYTE* indexes = nullptr;
        QOR::RGBQUAD* palette = nullptr;
        int count = 0;
        util.Convert24To8(Photo24().data(), &indexes, kWidth, kHeight, &count, &palette, 0, 1);
        picture.indexes.assign(indexes, indexes + size_t{kWidth} * kHeight);
        picture.palette.assign(palette, palette + 256);
        QOR::Platform::GlobalFree(indexes);
        delete[] palette;
    } else {  // random indexes and colours
        for (auto& e : picture.palette) e = {QOR::BYTE(rng()), QOR::BYTE(rng()), QOR::BYTE(rng()), 0};
        picture.indexes.resize(size_t{kWidth} * kHeight);
        for (auto& b : picture.indexes) b = QOR::BYTE(rng());
    }
    return picture;
}

// Arguments: kind (0 grey, 1 quantised photo, 2 random), source width, source
// height, destination width, destination height.
void ResizeSmooth8(benchmark::State& state) {
    const Palette8& picture = Picture8(int(state.range(0)));
    const unsigned sw = unsigned(state.range(1)), sh = unsigned(state.range(2));
    const unsigned dw = unsigned(state.range(3)), dh = unsigned(state.range(4));
    std::vector<QOR::BYTE> destination(size_t{dw} * dh);
    QOR::CImgUtil util;
    for (auto _ : state) {
        if (!util.ResizeSmooth8(dw, dh, sw, sh, picture.indexes.data(), 256, picture.palette.data(),
                                destination.data()))
            state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(destination.data());
    }
    state.counters["MP/s"] = benchmark::Counter(dw * double(dh) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ResizeSmooth8)
    ->Args({0, kWidth, kHeight, 6000, 4000})
    ->Args({1, kWidth, kHeight, 6000, 4000})
    ->Args({2, kWidth, kHeight, 6000, 4000})
    ->Args({1, 1, 1, 4000, 4000})
    ->Args({1, kWidth, kHeight, 4500, 3000})
    ->Args({2, kWidth, kHeight, 4500, 3000})
    ->Unit(benchmark::kMillisecond);

void ResizeBilinear24(benchmark::State& state) {
    const unsigned sw = unsigned(state.range(0)), sh = unsigned(state.range(1));
    const unsigned dw = unsigned(state.range(2)), dh = unsigned(state.range(3));
    std::vector<QOR::BYTE> destination(size_t{dw} * dh * 3);
    QOR::CImgUtil util;
    for (auto _ : state) {
        if (!util.ResizeBilinear24(Photo24().data(), sw, sh, destination.data(), dw, dh, 3))
            state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(destination.data());
    }
    state.counters["MP/s"] = benchmark::Counter(dw * double(dh) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ResizeBilinear24)
    ->Args({kWidth, kHeight, 6000, 4000})
    ->Args({1, 1, 4000, 4000})
    ->Args({kWidth, kHeight, 4500, 3000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
