// The gallery road through the image container on a 12-megapixel picture (4000 x
// 3000): CQORImg::Resize (smooth) of a 24-bit picture to a picture and to a
// thumbnail size, and CQORImg::ConvertBitDepth from 8 to 24 bits. Beside the kernel
// benchmarks of raster_kernels.cpp they show what the container adds. Each
// iteration starts from a fresh copy of the picture, made outside the timing.
// Rates are source megapixels per second.

#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "image/qor_img.h"
#include "platform/global_memory.h"
#include "raster/img_util.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

const std::vector<QOR::BYTE>& RandomPicture(size_t bytes) {
    static std::vector<QOR::BYTE> pixels;
    if (pixels.size() < bytes) {
        std::mt19937 rng(12);
        pixels.resize(bytes);
        for (QOR::BYTE& b : pixels) b = static_cast<QOR::BYTE>(rng());
    }
    return pixels;
}

// image becomes the width x height picture of layout bits from the random bytes.
void Fill(QOR::CQORImg& image, int bits) {
    if (image.Create(kWidth, kHeight, bits) != 1) return;
    const auto& bytes = RandomPicture(size_t{kWidth} * kHeight * 3);
    memcpy(image.GetImageMemory(), bytes.data(), static_cast<size_t>(image.GetImageSizeInBytes()));
}

void Rate(benchmark::State& state) {
    state.counters["MP/s"] =
        benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void ImageResize24(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    QOR::CQORImg image;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(image, 24);
        state.ResumeTiming();
        image.Resize(width, height, 1);
        if (image.GetWidth() != width) state.SkipWithError("resize failed");
    }
    Rate(state);
}
BENCHMARK(ImageResize24)->Args({600, 450})->Args({80, 60})->Unit(benchmark::kMillisecond);

// The same work without the container: the kernel into a new zeroed block, then the
// source block released, as the image releases its old pixels.
void KernelResize24AndRelease(benchmark::State& state) {
    const unsigned width = static_cast<unsigned>(state.range(0));
    const unsigned height = static_cast<unsigned>(state.range(1));
    const size_t bytes = size_t{kWidth} * kHeight * 3;
    QOR::CImgUtil util;
    for (auto _ : state) {
        state.PauseTiming();
        auto* source = static_cast<QOR::BYTE*>(QOR::Platform::GlobalAlloc(QOR::Platform::GPTR, bytes));
        memcpy(source, RandomPicture(bytes).data(), bytes);
        state.ResumeTiming();
        auto* target = static_cast<QOR::BYTE*>(QOR::Platform::GlobalAlloc(QOR::Platform::GPTR, size_t{width} * height * 3));
        if (!util.ResizeBilinear24(source, kWidth, kHeight, target, width, height, 3))
            state.SkipWithError("resize failed");
        QOR::Platform::GlobalFree(source);
        benchmark::DoNotOptimize(target);
        state.PauseTiming();
        QOR::Platform::GlobalFree(target);
        state.ResumeTiming();
    }
    Rate(state);
}
BENCHMARK(KernelResize24AndRelease)->Args({600, 450})->Args({80, 60})->Unit(benchmark::kMillisecond);

void ImageConvert8To24(benchmark::State& state) {
    QOR::CQORImg image;
    Fill(image, 8);
    // A palette of random colours, as a decoded GIF or 8-bit PNG has.
    const auto& bytes = RandomPicture(size_t{kWidth} * kHeight * 3);
    image.GetPalette().SetEntries(reinterpret_cast<const QOR::RGBQUAD*>(bytes.data()), 256);
    QOR::CGlobalMemory indexes;
    indexes.Alloc(QOR::Platform::GMEM_FIXED, image.GetImageSizeInBytes());
    memcpy(indexes.GetData(), image.GetImageMemory(), static_cast<size_t>(image.GetImageSizeInBytes()));
    QOR::CImgPalette palette = image.GetPalette();
    for (auto _ : state) {
        state.PauseTiming();
        Fill(image, 8);
        memcpy(image.GetImageMemory(), indexes.GetData(), static_cast<size_t>(image.GetImageSizeInBytes()));
        image.GetPalette() = palette;
        state.ResumeTiming();
        image.ConvertBitDepth(24, 2, 1);
        if (image.GetBitsPerPixel() != 24) state.SkipWithError("conversion failed");
    }
    Rate(state);
}
BENCHMARK(ImageConvert8To24)->Unit(benchmark::kMillisecond);

// The kernel alone into a new block, then the index block released.
void KernelConvert8To24AndRelease(benchmark::State& state) {
    const size_t bytes = size_t{kWidth} * kHeight;
    const auto& random = RandomPicture(size_t{kWidth} * kHeight * 3);
    const auto* palette = reinterpret_cast<const QOR::RGBQUAD*>(random.data());
    QOR::CImgUtil util;
    for (auto _ : state) {
        state.PauseTiming();
        auto* indexes = static_cast<QOR::BYTE*>(QOR::Platform::GlobalAlloc(QOR::Platform::GPTR, bytes));
        memcpy(indexes, random.data(), bytes);
        state.ResumeTiming();
        QOR::BYTE* rgb = nullptr;
        if (!util.Convert8To24(indexes, &rgb, kWidth, kHeight, 256, palette)) state.SkipWithError("conversion failed");
        QOR::Platform::GlobalFree(indexes);
        benchmark::DoNotOptimize(rgb);
        state.PauseTiming();
        QOR::Platform::GlobalFree(rgb);
        state.ResumeTiming();
    }
    Rate(state);
}
BENCHMARK(KernelConvert8To24AndRelease)->Unit(benchmark::kMillisecond);

}  // namespace
