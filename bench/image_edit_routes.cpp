// The operations the image-editing object routes to the advanced library while
// advanced processing is on, timed through the object as a caller drives it, on a
// random 12-megapixel picture (4000 x 3000). Each operation runs twice: argument 0
// with advanced processing off (the image's built-in kernel), 1 with it on (the
// library, QORAIPAP50.DLL from the build's bin/). Every iteration starts from a
// fresh copy of the picture, made outside the timing. Times are wall clock and the
// processor time of the whole process (the library's threads included); rates are
// source megapixels per second. bench/advanced-routes.sh runs this program on one
// and on two processors and prints the ratios of the medians.

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "imageedit/image_edit_object.h"
#include "imageedit/image_factory.h"
#include "platform/global_memory.h"

namespace {

using namespace QOR;

constexpr int kWidth = 4000, kHeight = 3000;

const std::vector<BYTE>& RandomBytes() {
    static const std::vector<BYTE> bytes = [] {
        std::vector<BYTE> b(size_t{kWidth} * kHeight * 3);
        std::mt19937 rng(21);
        for (BYTE& v : b) v = static_cast<BYTE>(rng());
        return b;
    }();
    return bytes;
}

// The image factory, with the library found as an installation finds it: the
// build's bin/ folder on PATH. The allocator's threshold for mapping blocks of
// their own is fixed at its default: left to move with the blocks freed before,
// it decides by the history of earlier runs whether a picture's new block comes
// with fresh pages to fault in, which costs more than some of the operations.
IQORImageFactorySp* Factory() {
    static CQORPtr<IQORImageFactorySp> factory = [] {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        const std::filesystem::path bin =
            std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
        const char* path = getenv("PATH");
        setenv("PATH", (bin.string() + ":" + (path != nullptr ? path : "")).c_str(), 1);
        CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
        CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
        return CQORImageFactorySp::Create(utils, encoder);
    }();
    return factory.Get();
}

// edit becomes the 12-megapixel picture of depth bits (8: grey levels; 1: black
// and white) made of the random bytes.
void Refill(IQORImageEditSp* edit, int bits) {
    if (edit->GetWidth() != kWidth || edit->GetHeight() != kHeight || edit->GetBitsPerPixel() != bits)
        edit->Create(kWidth, kHeight, bits);
    memcpy(edit->GetImageMemory(), RandomBytes().data(), static_cast<size_t>(edit->GetImageSizeInBytes()));
    if (bits == 8) edit->GetPalette()->SetGrayRamp();
    if (bits == 1) edit->GetPalette()->SetBlackWhite();
}

struct Route {
    int bits;
    std::function<void(IQORImageEditSp*)> run;
};

void Run(benchmark::State& state, const Route& route) {
    CQORPtr<IQORImageEditSp> edit = Factory()->CreateImageEdit();
    edit->SetAdvancedProcessingEnabled(static_cast<int>(state.range(0)));
    edit->SetBackColor(0xFFFFFF);
    edit->SetTransparentColor(0xFFFFFF);
    for (auto _ : state) {
        state.PauseTiming();
        Refill(edit, route.bits);
        state.ResumeTiming();
        route.run(edit);
    }
    state.SetLabel(state.range(0) != 0 ? "library" : "built-in");
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

#define QOR_ROUTE(name, bits, call)                                                            \
    void name(benchmark::State& state) {                                                       \
        Run(state, Route{bits, [](IQORImageEditSp* e) { call; }});                             \
    }                                                                                          \
    BENCHMARK(name)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

QOR_ROUTE(ResizeSmoothToThumbnail, 24, e->GetImageProcessing()->Resize(600, 450, 1))
QOR_ROUTE(ResizeSmoothToHalf, 24, e->GetImageProcessing()->Resize(2000, 1500, 1))
QOR_ROUTE(ResizeNearestToHalf, 24, e->GetImageProcessing()->Resize(2000, 1500, 0))
QOR_ROUTE(ResizeGreySmoothToHalf, 8, e->GetImageProcessing()->Resize(2000, 1500, 1))
QOR_ROUTE(Rotate30, 24, e->GetImageProcessing()->Rotate(30))
QOR_ROUTE(Rotate90, 24, e->GetImageProcessing()->Rotate(90))
QOR_ROUTE(FlipHorizontal, 24, e->GetImageProcessing()->FlipHorizontal())
QOR_ROUTE(FlipVertical, 24, e->GetImageProcessing()->FlipVertical())
QOR_ROUTE(Invert, 24, e->GetImageProcessing()->Invert())
QOR_ROUTE(GreyFrom24Bits, 24, e->GetColor()->ConvertToGray8())
QOR_ROUTE(SmoothBlackWhite, 1, e->GetColor()->SmoothBlackWhite())
QOR_ROUTE(DitherTo1Bit, 24, e->GetColor()->ConvertBitDepth(1, 2, 0))

// The picture as a 24-bit DIB, written once by the built-in loops.
Platform::HGLOBAL PictureDib() {
    static Platform::HGLOBAL dib = [] {
        CQORPtr<IQORImageEditSp> edit = Factory()->CreateImageEdit();
        Refill(edit, 24);
        return edit->CreateDib();
    }();
    return dib;
}

QOR_ROUTE(WriteDib, 24, Platform::GlobalFree(e->CreateDib()))
QOR_ROUTE(ReadDib, 24, e->CreateFromDib(PictureDib()))

#undef QOR_ROUTE

}  // namespace
