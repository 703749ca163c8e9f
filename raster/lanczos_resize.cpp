// The Lanczos-3 resampling and the sharp reduction built on it.

#include "raster/lanczos_resize.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "foundation/text_exception.h"
#include "raster/img_util.h"
#include "raster/kernel_support.h"

namespace QOR {

namespace {

constexpr double kLobes = 3.0;
// The sharp reduction's area average leaves at least this many times the
// destination size for the filter.
constexpr double kBoxGap = 6.0;

double Lanczos3(double t) {
    t = std::fabs(t);
    if (t < 1e-9) return 1.0;
    if (t >= kLobes) return 0.0;
    const double x = M_PI * t;
    return kLobes * std::sin(x) * std::sin(x / kLobes) / (x * x);
}

// The taps of one side: for destination pixel i, count[i] weights from source pixel
// first[i] on, at weights[i x stride].
struct CSideTaps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    int stride = 0;
};

void BuildTaps(int sourceSize, double extent, int destinationSize, CSideTaps& taps) {
    const double ratio = extent / destinationSize;  // source pixels per destination pixel
    const double stretch = std::max(ratio, 1.0);
    const double support = kLobes * stretch;
    taps.stride = std::min(sourceSize, static_cast<int>(std::ceil(2 * support)) + 2);
    taps.first.assign(static_cast<size_t>(destinationSize), 0);
    taps.count.assign(static_cast<size_t>(destinationSize), 0);
    taps.weights.assign(static_cast<size_t>(destinationSize) * static_cast<size_t>(taps.stride), 0.0f);
    std::vector<double> w(static_cast<size_t>(taps.stride));
    for (int i = 0; i < destinationSize; ++i) {
        // In edge coordinates: source pixel j spans [j, j + 1). Taps beyond the
        // borders are left out and the rest weighed up to a sum of 1, as the
        // common resamplers do.
        const double centre = (i + 0.5) * ratio;
        const int first = std::max(0, static_cast<int>(std::floor(centre - support - 0.5)) + 1);
        const int last = std::min(sourceSize - 1, static_cast<int>(std::ceil(centre + support - 0.5)) - 1);
        float* out = taps.weights.data() + static_cast<size_t>(i) * static_cast<size_t>(taps.stride);
        const int count = last - first + 1;
        double sum = 0;
        for (int k = 0; k < count && k < taps.stride; ++k) {
            w[static_cast<size_t>(k)] = Lanczos3((first + k + 0.5 - centre) / stretch);
            sum += w[static_cast<size_t>(k)];
        }
        if (count < 1 || count > taps.stride || std::fabs(sum) < 1e-12) {
            // Cannot happen for extents within the source: the nearest pixel.
            taps.first[static_cast<size_t>(i)] = std::clamp(static_cast<int>(centre), 0, sourceSize - 1);
            taps.count[static_cast<size_t>(i)] = 1;
            out[0] = 1.0f;
            continue;
        }
        taps.first[static_cast<size_t>(i)] = first;
        taps.count[static_cast<size_t>(i)] = count;
        for (int k = 0; k < count; ++k) out[k] = static_cast<float>(w[static_cast<size_t>(k)] / sum);
    }
}

inline BYTE RoundToByte(float value) {
    value += 0.5f;
    if (value <= 0.0f) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<BYTE>(value);
}

// Four channels of one pixel, added and scaled as one value.
typedef float CFloat4 __attribute__((vector_size(16)));

// The loops below are built twice, for the processors of the last ten years (AVX2,
// FMA) and for any x86-64, and the loader picks one; the results are the same
// within single precision's last bits.
#define TINDRAVEL_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))

// sums[k] = the sum over taps t of w[t] x in[t x rowBytes + k], k < rowBytes: the
// column sums of one destination row, up to four source rows per pass.
TINDRAVEL_VECTOR_CLONES
void SumRows(const BYTE* in, size_t rowBytes, const float* w, int n, float* sums) {
    // The first pass takes what is left over from fours and sets the sums.
    int t = n % 4 == 0 ? 4 : n % 4;
    {
        const BYTE* in0 = in;
        const BYTE* in1 = in0 + (t > 1 ? rowBytes : 0);
        const BYTE* in2 = in1 + (t > 2 ? rowBytes : 0);
        const BYTE* in3 = in2 + (t > 3 ? rowBytes : 0);
        const float w0 = w[0], w1 = t > 1 ? w[1] : 0.0f, w2 = t > 2 ? w[2] : 0.0f, w3 = t > 3 ? w[3] : 0.0f;
        for (size_t k = 0; k < rowBytes; ++k)
            sums[k] = (w0 * static_cast<float>(in0[k]) + w1 * static_cast<float>(in1[k])) +
                      (w2 * static_cast<float>(in2[k]) + w3 * static_cast<float>(in3[k]));
    }
    for (; t < n; t += 4) {
        const float w0 = w[t], w1 = w[t + 1], w2 = w[t + 2], w3 = w[t + 3];
        const BYTE* in0 = in + static_cast<size_t>(t) * rowBytes;
        const BYTE* in1 = in0 + rowBytes;
        const BYTE* in2 = in1 + rowBytes;
        const BYTE* in3 = in2 + rowBytes;
        for (size_t k = 0; k < rowBytes; ++k)
            sums[k] += (w0 * static_cast<float>(in0[k]) + w1 * static_cast<float>(in1[k])) +
                       (w2 * static_cast<float>(in2[k]) + w3 * static_cast<float>(in3[k]));
    }
}

// One destination row of 3 or 4 channels from the column sums laid out four floats
// a pixel, two taps at a time: the weights of taps k and k + 1, each four times
// over, times pixels k and k + 1.
TINDRAVEL_VECTOR_CLONES
void FilterRow4(const CFloat4* pixels, const CSideTaps& taps, int destinationWidth, int channels, BYTE* out) {
    typedef float CFloat8 __attribute__((vector_size(32)));
    for (int i = 0; i < destinationWidth; ++i) {
        const float* w = taps.weights.data() + static_cast<size_t>(i) * static_cast<size_t>(taps.stride);
        const CFloat4* in = pixels + taps.first[static_cast<size_t>(i)];
        const int n = taps.count[static_cast<size_t>(i)];
        CFloat8 pair = {0, 0, 0, 0, 0, 0, 0, 0};
        int k = 0;
        for (; k + 1 < n; k += 2) {
            CFloat8 two;
            __builtin_memcpy(&two, in + k, sizeof two);
            const CFloat8 weights = {w[k], w[k], w[k], w[k], w[k + 1], w[k + 1], w[k + 1], w[k + 1]};
            pair += weights * two;
        }
        CFloat4 sum = {pair[0] + pair[4], pair[1] + pair[5], pair[2] + pair[6], pair[3] + pair[7]};
        if (k < n) sum += w[k] * in[k];
        for (int c = 0; c < channels; ++c) *out++ = RoundToByte(sum[c]);
    }
}

// One destination row of 1 or 2 channels from the column sums.
void FilterRow(const float* columns, const CSideTaps& taps, int destinationWidth, int channels, BYTE* out) {
    for (int i = 0; i < destinationWidth; ++i) {
        const float* w = taps.weights.data() + static_cast<size_t>(i) * static_cast<size_t>(taps.stride);
        const float* in = columns + static_cast<size_t>(taps.first[static_cast<size_t>(i)]) * channels;
        const int n = taps.count[static_cast<size_t>(i)];
        for (int c = 0; c < channels; ++c) {
            float sum = 0;
            for (int k = 0; k < n; ++k) sum += w[k] * in[static_cast<size_t>(k) * channels + c];
            *out++ = RoundToByte(sum);
        }
    }
}

bool Overlap(const BYTE* a, uint64_t aBytes, const BYTE* b, uint64_t bBytes) {
    const uintptr_t a0 = reinterpret_cast<uintptr_t>(a), b0 = reinterpret_cast<uintptr_t>(b);
    return a0 < b0 + bBytes && b0 < a0 + aBytes;
}

[[noreturn]] void ThrowInvalid() { ThrowTextException(kInvalidParameter); }

}  // namespace

void ResizeLanczos3(const BYTE* source, int sourceWidth, int sourceHeight, int bytesPerPixel, BYTE* destination,
                    int destinationWidth, int destinationHeight, double extentX, double extentY) {
    if (source == nullptr || destination == nullptr || sourceWidth <= 0 || sourceHeight <= 0 ||
        destinationWidth <= 0 || destinationHeight <= 0 || bytesPerPixel < 1 || bytesPerPixel > 4)
        ThrowInvalid();
    const uint64_t sourceRow = SizeProduct(static_cast<uint64_t>(sourceWidth), static_cast<uint64_t>(bytesPerPixel));
    const uint64_t destinationRow =
        SizeProduct(static_cast<uint64_t>(destinationWidth), static_cast<uint64_t>(bytesPerPixel));
    if (!FitsImageBuffer(sourceRow, static_cast<uint64_t>(sourceHeight)) ||
        !FitsImageBuffer(destinationRow, static_cast<uint64_t>(destinationHeight)))
        ThrowInvalid();
    if (Overlap(source, sourceRow * static_cast<uint64_t>(sourceHeight), destination,
                destinationRow * static_cast<uint64_t>(destinationHeight)))
        ThrowInvalid();
    if (extentX == 0) extentX = sourceWidth;
    if (extentY == 0) extentY = sourceHeight;
    if (!(extentX > 0 && extentX <= sourceWidth && extentY > 0 && extentY <= sourceHeight)) ThrowInvalid();

    CSideTaps across, down;
    std::vector<float> columns;
    std::vector<CFloat4> pixels;
    try {
        BuildTaps(sourceWidth, extentX, destinationWidth, across);
        BuildTaps(sourceHeight, extentY, destinationHeight, down);
        columns.resize(static_cast<size_t>(sourceRow));
        if (bytesPerPixel >= 3) pixels.resize(static_cast<size_t>(sourceWidth));
    } catch (const std::bad_alloc&) {
        ThrowTextException(kOutOfMemory);
    }
    // Down each column first, whole source rows at a time (loops the compiler turns
    // into vector operations), then along the one row of sums.
    const size_t rowBytes = static_cast<size_t>(sourceRow);
    float* sums = columns.data();
    for (int y = 0; y < destinationHeight; ++y) {
        const float* w = down.weights.data() + static_cast<size_t>(y) * static_cast<size_t>(down.stride);
        const int first = down.first[static_cast<size_t>(y)], n = down.count[static_cast<size_t>(y)];
        SumRows(source + static_cast<size_t>(first) * rowBytes, rowBytes, w, n, sums);
        BYTE* out = destination + static_cast<size_t>(y) * static_cast<size_t>(destinationRow);
        if (bytesPerPixel >= 3) {
            const float* in = sums;
            for (CFloat4& pixel : pixels) {
                pixel = CFloat4{in[0], in[1], in[2], bytesPerPixel == 4 ? in[3] : 0.0f};
                in += bytesPerPixel;
            }
            FilterRow4(pixels.data(), across, destinationWidth, bytesPerPixel, out);
        } else {
            FilterRow(sums, across, destinationWidth, bytesPerPixel, out);
        }
    }
}

namespace {

// The sharp reduction of a source that fill (whole picture or row by row) gives:
// box factors from the extents, then the filter on what the boxes left.
// boxFrom(factorX, factorY, reduced) area-averages the source into reduced;
// whole() is the source held whole, asked for only when no side is boxed.
template <typename BoxFrom, typename Whole>
void ReduceSharpWith(const BoxFrom& boxFrom, const Whole& whole, int sourceWidth, int sourceHeight, int bytesPerPixel,
                     BYTE* destination, int destinationWidth, int destinationHeight, double extentX, double extentY) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0 ||
        bytesPerPixel < 1 || bytesPerPixel > 4)
        ThrowInvalid();
    if (extentX == 0) extentX = sourceWidth;
    if (extentY == 0) extentY = sourceHeight;
    if (!(extentX > 0 && extentX <= sourceWidth && extentY > 0 && extentY <= sourceHeight)) ThrowInvalid();
    const int factorX = std::max(1, static_cast<int>(extentX / (kBoxGap * destinationWidth)));
    const int factorY = std::max(1, static_cast<int>(extentY / (kBoxGap * destinationHeight)));
    if (factorX == 1 && factorY == 1) {
        ResizeLanczos3(whole(), sourceWidth, sourceHeight, bytesPerPixel, destination, destinationWidth,
                       destinationHeight, extentX, extentY);
        return;
    }
    const int reducedWidth = (sourceWidth - 1) / factorX + 1;
    const int reducedHeight = (sourceHeight - 1) / factorY + 1;
    std::vector<BYTE> reduced;
    try {
        reduced.resize(static_cast<size_t>(reducedWidth) * static_cast<size_t>(reducedHeight) *
                       static_cast<size_t>(bytesPerPixel));
    } catch (const std::bad_alloc&) {
        ThrowTextException(kOutOfMemory);
    }
    boxFrom(factorX, factorY, reduced.data());
    // A block of the last column or row may reach past the extent: the reduced
    // picture spans extent / factor of its pixels.
    ResizeLanczos3(reduced.data(), reducedWidth, reducedHeight, bytesPerPixel, destination, destinationWidth,
                   destinationHeight, std::min<double>(reducedWidth, extentX / factorX),
                   std::min<double>(reducedHeight, extentY / factorY));
}

}  // namespace

void ReduceSharp(const BYTE* source, int sourceWidth, int sourceHeight, int bytesPerPixel, BYTE* destination,
                 int destinationWidth, int destinationHeight, double extentX, double extentY) {
    if (source == nullptr || sourceWidth <= 0 || sourceHeight <= 0 || bytesPerPixel < 1 || bytesPerPixel > 4 ||
        !FitsImageBuffer(SizeProduct(static_cast<uint64_t>(sourceWidth), static_cast<uint64_t>(bytesPerPixel)),
                         static_cast<uint64_t>(sourceHeight)))
        ThrowInvalid();
    const auto boxFrom = [&](int factorX, int factorY, BYTE* reduced) {
        CImgUtil util;
        if (!util.ReduceByArea(source, static_cast<unsigned>(sourceWidth), static_cast<unsigned>(sourceHeight),
                               static_cast<unsigned>(bytesPerPixel), static_cast<unsigned>(factorX),
                               static_cast<unsigned>(factorY), reduced))
            ThrowTextException(util.GetErrorText().GetText());
    };
    ReduceSharpWith(boxFrom, [source] { return source; }, sourceWidth, sourceHeight, bytesPerPixel, destination,
                    destinationWidth, destinationHeight, extentX, extentY);
}

void ReduceSharpFromRows(const std::function<void(int y, BYTE* row)>& fillRow, int sourceWidth, int sourceHeight,
                         int bytesPerPixel, BYTE* destination, int destinationWidth, int destinationHeight,
                         double extentX, double extentY) {
    if (!fillRow || sourceWidth <= 0 || sourceHeight <= 0 || bytesPerPixel < 1 || bytesPerPixel > 4 ||
        !FitsImageBuffer(SizeProduct(static_cast<uint64_t>(sourceWidth), static_cast<uint64_t>(bytesPerPixel)), 1))
        ThrowInvalid();
    const size_t rowBytes = static_cast<size_t>(sourceWidth) * static_cast<size_t>(bytesPerPixel);
    std::vector<BYTE> rows;
    const auto hold = [&rows](size_t bytes) {
        try {
            rows.resize(bytes);
        } catch (const std::bad_alloc&) {
            ThrowTextException(kOutOfMemory);
        }
    };
    const auto boxFrom = [&](int factorX, int factorY, BYTE* reduced) {
        hold(rowBytes);
        CImgUtil util;
        const auto rowAt = [&](unsigned y) {
            fillRow(static_cast<int>(y), rows.data());
            return static_cast<const BYTE*>(rows.data());
        };
        if (!util.ReduceByAreaFromRows(rowAt, static_cast<unsigned>(sourceWidth), static_cast<unsigned>(sourceHeight),
                                       static_cast<unsigned>(bytesPerPixel), static_cast<unsigned>(factorX),
                                       static_cast<unsigned>(factorY), reduced))
            ThrowTextException(util.GetErrorText().GetText());
    };
    // Without a box the filter reads the source whole; that happens only when the
    // source is less than twelve times the destination a side.
    const auto whole = [&] {
        if (!FitsImageBuffer(rowBytes, static_cast<uint64_t>(sourceHeight))) ThrowInvalid();
        hold(rowBytes * static_cast<size_t>(sourceHeight));
        for (int y = 0; y < sourceHeight; ++y) fillRow(y, rows.data() + static_cast<size_t>(y) * rowBytes);
        return static_cast<const BYTE*>(rows.data());
    };
    ReduceSharpWith(boxFrom, whole, sourceWidth, sourceHeight, bytesPerPixel, destination, destinationWidth,
                    destinationHeight, extentX, extentY);
}

}  // namespace QOR
