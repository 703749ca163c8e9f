// The advanced image processing library (QORAIPAP50.DLL, built beside the
// programs) against the built-in kernels it stands in for, on a 12-megapixel
// picture (4000 x 3000): each pair does the same work into buffers made outside
// the timing, the built-in kernel on one thread, the library's export over rows
// split between threads. Rates are source megapixels per second; the ratio of a
// pair's times is the library's gain.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/library_context.h"
#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/matrix_filter.h"

namespace {

using QOR::BYTE;

// Times image kernels in pairs, the built-in one through CImgUtil or CFilterContext and the
// library one through handles from Library(). Shared() hands both sides of a pair the same
// long-lived buffers, and Attached binds such a buffer to a library handle for the length of one
// benchmark. Every body prepares its objects first, runs the operation in the timed loop with its
// result passed through Check, and ends with Rate. The in-place operations work on one common
// buffer, so its contents carry over from one iteration and benchmark to the next.
constexpr int kWidth = 4000, kHeight = 3000;
// Both sides shrink by the same factor, 4000 / 1600 = 3000 / 1200 = 2.5, so the aspect ratio is
// kept.
constexpr int kSmallWidth = 1600, kSmallHeight = 1200;

// The fixed seed gives the same bytes on every run, which keeps timings comparable; each byte is
// the low 8 bits of one 32-bit draw.
std::vector<BYTE> RandomBytes(size_t bytes, unsigned seed) {
    std::vector<BYTE> pixels(bytes);
    std::mt19937 rng(seed);
    for (BYTE& b : pixels) b = static_cast<BYTE>(rng());
    return pixels;
}

// The library found as an installation finds it: the bin/ folder of this build on PATH.
QOR::CAipDynDll& Library() {
    // The static runs the lambda once, on the first call. PATH has to be set before GetAipDll, and
    // it is replaced rather than extended, so later PATH lookups in this process see only bin/. A
    // program at build/bench/x gives build/bin.
    static QOR::CAipDynDll* dll = [] {
        std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
        setenv("PATH", bin.string().c_str(), 1);
        return QOR::g_LibraryContext.GetAipDll();
    }();
    return *dll;
}

// A library object with these pixels attached.
struct Attached {
    // The handle works on the vector's own storage, so the vector must outlive this object and
    // must not be resized meanwhile. Width, height and bits have to agree with its size: 4000 x
    // 3000 at 24 bits is 36,000,000 bytes, which fits the int32_t length. Constructing one before
    // the timed loop also keeps the loading of the library out of the measurement.
    Attached(std::vector<BYTE>& pixels, int width, int height, int bits) {
        handle = Library().CreateCQORAdvancedImgProc();
        Library().AttachNoFree(handle, pixels.data(), static_cast<int32_t>(pixels.size()), width, height, bits);
    }
    // Gives up the handle only; the pixels stay with their vector. A copy of this object would
    // release the same handle again, so keep each one where it was made.
    ~Attached() { Library().FreeCQORAdvancedImgProc(handle); }
    int32_t handle;
};

struct Pictures {
    std::vector<BYTE> rgb = RandomBytes(size_t{kWidth} * kHeight * 3, 5);
    // Copied from rgb, so it must stay declared after it: members are initialised in declaration
    // order. The in-place operations change this copy and leave rgb as the source for the others.
    std::vector<BYTE> work = rgb;
    // One byte per pixel, against three in the colour buffers. Filling the target vectors with
    // zeros here also touches their memory before any timing starts.
    std::vector<BYTE> grey = std::vector<BYTE>(size_t{kWidth} * kHeight);
    std::vector<BYTE> out = std::vector<BYTE>(size_t{kWidth} * kHeight * 3);
    std::vector<BYTE> small = std::vector<BYTE>(size_t{kSmallWidth} * kSmallHeight * 3);
};

// Built on the first call, which each benchmark makes ahead of its loop, so the random fill is not
// timed.
Pictures& Shared() {
    static Pictures pictures;
    return pictures;
}

// The counter holds 12 (million pixels) per iteration; the flag multiplies it by the iterations
// and divides by the elapsed time. Ten iterations in 0.5 s give 12 * 10 / 0.5 = 240 MP/s.
void Rate(benchmark::State& state) {
    state.counters["MP/s"] =
        benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Expects nonzero for success, as the built-in kernels return. Library calls report success as 0,
// so their callers pass the result of a comparison with 0.
void Check(benchmark::State& state, int ok) {
    if (!ok) state.SkipWithError("operation failed");
}

void BuiltInResizeBilinear(benchmark::State& state) {
    Pictures& p = Shared();
    QOR::CImgUtil util;
    for (auto _ : state)
        Check(state, util.ResizeBilinear24(p.rgb.data(), kWidth, kHeight, p.small.data(), kSmallWidth, kSmallHeight, 3));
    Rate(state);
}
void LibraryResizeBilinear(benchmark::State& state) {
    Pictures& p = Shared();
    Attached source(p.rgb, kWidth, kHeight, 24), target(p.small, kSmallWidth, kSmallHeight, 24);
    for (auto _ : state) Check(state, Library().Resize(target.handle, source.handle, kSmallWidth, kSmallHeight, 0) == 0);
    Rate(state);
}

void BuiltInResizeNearest(benchmark::State& state) {
    Pictures& p = Shared();
    QOR::CImgUtil util;
    for (auto _ : state)
        Check(state, util.ResizeNearest(p.rgb.data(), kWidth, kHeight, 3, p.small.data(), kSmallWidth, kSmallHeight));
    Rate(state);
}
void LibraryResizeNearest(benchmark::State& state) {
    Pictures& p = Shared();
    Attached source(p.rgb, kWidth, kHeight, 24), target(p.small, kSmallWidth, kSmallHeight, 24);
    for (auto _ : state) Check(state, Library().Resize(target.handle, source.handle, kSmallWidth, kSmallHeight, 4) == 0);
    Rate(state);
}

void BuiltInInvert(benchmark::State& state) {
    Pictures& p = Shared();
    QOR::CImgUtil util;
    // The width is passed in bytes, 4000 * 3 = 12000 per row, since inverting treats all channels
    // alike.
    for (auto _ : state) Check(state, util.Invert(p.work.data(), kWidth * 3, kHeight));
    Rate(state);
}
void LibraryInvert(benchmark::State& state) {
    Pictures& p = Shared();
    Attached own(p.work, kWidth, kHeight, 24);
    for (auto _ : state) Check(state, Library().Invert(own.handle) == 0);
    Rate(state);
}

void BuiltInFlipHorizontal(benchmark::State& state) {
    Pictures& p = Shared();
    QOR::CImgUtil util;
    // Takes the width in pixels plus the bytes per pixel, because mirroring a row must move whole
    // pixels and keep the channel order inside each.
    for (auto _ : state) Check(state, util.FlipHorizontal(p.work.data(), kWidth, kHeight, 3));
    Rate(state);
}
void LibraryMirrorHorizontal(benchmark::State& state) {
    Pictures& p = Shared();
    Attached own(p.work, kWidth, kHeight, 24);
    for (auto _ : state) Check(state, Library().MirrorHorizontal(own.handle) == 0);
    Rate(state);
}

void BuiltInFlipVertical(benchmark::State& state) {
    Pictures& p = Shared();
    QOR::CImgUtil util;
    for (auto _ : state) Check(state, util.FlipVertical(p.work.data(), kWidth * 3, kHeight));
    Rate(state);
}
void LibraryMirrorVertical(benchmark::State& state) {
    Pictures& p = Shared();
    Attached own(p.work, kWidth, kHeight, 24);
    for (auto _ : state) Check(state, Library().MirrorVertical(own.handle) == 0);
    Rate(state);
}

void BuiltInGrey8(benchmark::State& state) {
    Pictures& p = Shared();
    QOR::CImgUtil util;
    for (auto _ : state) Check(state, util.ToGray8From24(p.rgb.data(), kWidth, kHeight, p.grey.data()));
    Rate(state);
}
void LibraryGrayscale8Bit(benchmark::State& state) {
    Pictures& p = Shared();
    // The depth given for each handle follows its buffer: 24 bits for rgb, 8 for grey.
    Attached source(p.rgb, kWidth, kHeight, 24), target(p.grey, kWidth, kHeight, 8);
    for (auto _ : state) Check(state, Library().Grayscale8Bit(target.handle, source.handle) == 0);
    Rate(state);
}

// A turn by 30 degrees: the built-in kernel allocates and fills its result; the
// library fills the background and turns into a buffer of the box's size.
void BuiltInRotate30(benchmark::State& state) {
    Pictures& p = Shared();
    QOR::CImgUtil util;
    for (auto _ : state) {
        int w = 0, h = 0;
        // This kernel takes radians, 30 * pi / 180 = 0.5236, while the library calls take 30 in
        // degrees. The result is a new block that has to be released in every iteration, so
        // allocation and release count in the time.
        BYTE* turned = util.Rotate(p.rgb.data(), kWidth, kHeight, 30 * M_PI / 180, 0xFFFFFF, &w, &h, 0, 0);
        Check(state, turned != nullptr);
        QOR::FreePixels(turned);
    }
    Rate(state);
}
void LibraryRotate30(benchmark::State& state) {
    Pictures& p = Shared();
    Attached source(p.rgb, kWidth, kHeight, 24);
    double l, t, r, b;
    // The box is asked for once, before the loop, because the target buffer must exist before it
    // can be attached. By geometry a 4000 x 3000 picture turned by 30 degrees spans about 4964 x
    // 4598.
    Library().RotateBox(source.handle, source.handle, 30, &l, &t, &r, &b);
    std::vector<BYTE> turned(static_cast<size_t>(r - l) * static_cast<size_t>(b - t) * 3);
    // Uses the same truncated sides as the vector above, so the attached size matches the
    // allocation. Being declared after the vector, it is destroyed first, while the pixels still
    // exist.
    Attached target(turned, static_cast<int>(r - l), static_cast<int>(b - t), 24);
    for (auto _ : state) {
        Check(state, Library().Fill(target.handle, 0xFFFFFF) == 0);
        Check(state, Library().Rotate(target.handle, source.handle, 30, 1) == 0);
    }
    Rate(state);
}

// The smoothing of 1-bit pictures made grey: the weights 1 2 1 / 2 8 2 / 1 2 1.
void BuiltInSmooth(benchmark::State& state) {
    Pictures& p = Shared();
    QOR::CFilterContext filter;
    // Writes to a separate buffer, since each result needs the unsmoothed values of its
    // neighbours.
    for (auto _ : state) Check(state, filter.Filter3x3_24(p.rgb.data(), kWidth, kHeight, p.out.data(), 100, 4));
    Rate(state);
}
void LibrarySmooth(benchmark::State& state) {
    Pictures& p = Shared();
    Attached source(p.rgb, kWidth, kHeight, 24), target(p.out, kWidth, kHeight, 24);
    for (auto _ : state) Check(state, Library().Filter(target.handle, 15, source.handle) == 0);
    Rate(state);
}

}  // namespace

// Real time is used because processor time of the calling thread would leave out work done on the
// library's other threads. Benchmarks are registered pair by pair, so the two rows to compare
// stand together in the report.
BENCHMARK(BuiltInResizeBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryResizeBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuiltInResizeNearest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryResizeNearest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuiltInInvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryInvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuiltInFlipHorizontal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryMirrorHorizontal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuiltInFlipVertical)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryMirrorVertical)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuiltInGrey8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryGrayscale8Bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuiltInRotate30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryRotate30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuiltInSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibrarySmooth)->Unit(benchmark::kMillisecond)->UseRealTime();
