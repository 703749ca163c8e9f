// The Lanczos-3 resampling and the sharp reduction built on it.

#include "raster/lanczos_resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// sums[k] = the sum over taps t of w[t] x rows[t][k], k < rowBytes: the column sums
// of one destination row, up to four source rows per pass.
TINDRAVEL_VECTOR_CLONES
void SumRows(const BYTE* const* rows, size_t rowBytes, const float* w, int n, float* sums) {
    // The first pass takes what is left over from fours and sets the sums.
    int t = n % 4 == 0 ? 4 : n % 4;
    {
        // Rows past the first t weigh 0 here; the first row stands in for them.
        const BYTE* in0 = rows[0];
        const BYTE* in1 = rows[t > 1 ? 1 : 0];
        const BYTE* in2 = rows[t > 2 ? 2 : 0];
        const BYTE* in3 = rows[t > 3 ? 3 : 0];
        const float w0 = w[0], w1 = t > 1 ? w[1] : 0.0f, w2 = t > 2 ? w[2] : 0.0f, w3 = t > 3 ? w[3] : 0.0f;
        for (size_t k = 0; k < rowBytes; ++k)
            sums[k] = (w0 * static_cast<float>(in0[k]) + w1 * static_cast<float>(in1[k])) +
                      (w2 * static_cast<float>(in2[k]) + w3 * static_cast<float>(in3[k]));
    }
    for (; t < n; t += 4) {
        const float w0 = w[t], w1 = w[t + 1], w2 = w[t + 2], w3 = w[t + 3];
        const BYTE* in0 = rows[t];
        const BYTE* in1 = rows[t + 1];
        const BYTE* in2 = rows[t + 2];
        const BYTE* in3 = rows[t + 3];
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

namespace {

// The two passes over source rows that rowsAt gives: rowsAt(first, count, rows) points
// rows[0 .. count) at source rows first .. first + count - 1, asked for with first
// never below an earlier call's. Down each column first, whole source rows at a time
// (loops the compiler turns into vector operations), then along the one row of sums.
template <typename RowsAt>
void FilterRows(const RowsAt& rowsAt, int sourceWidth, int bytesPerPixel, const CSideTaps& across,
                const CSideTaps& down, BYTE* destination, int destinationWidth, int destinationHeight) {
    const size_t rowBytes = static_cast<size_t>(sourceWidth) * static_cast<size_t>(bytesPerPixel);
    const size_t destinationRow = static_cast<size_t>(destinationWidth) * static_cast<size_t>(bytesPerPixel);
    std::vector<float> columns;
    std::vector<CFloat4> pixels;
    std::vector<const BYTE*> rows;
    try {
        columns.resize(rowBytes);
        if (bytesPerPixel >= 3) pixels.resize(static_cast<size_t>(sourceWidth));
        rows.resize(static_cast<size_t>(down.stride));
    } catch (const std::bad_alloc&) {
        ThrowTextException(kOutOfMemory);
    }
    float* sums = columns.data();
    for (int y = 0; y < destinationHeight; ++y) {
        const float* w = down.weights.data() + static_cast<size_t>(y) * static_cast<size_t>(down.stride);
        const int first = down.first[static_cast<size_t>(y)], n = down.count[static_cast<size_t>(y)];
        rowsAt(first, n, rows.data());
        SumRows(rows.data(), rowBytes, w, n, sums);
        BYTE* out = destination + static_cast<size_t>(y) * destinationRow;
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

void BuildBothTaps(int sourceWidth, int sourceHeight, double extentX, double extentY, int destinationWidth,
                   int destinationHeight, CSideTaps& across, CSideTaps& down) {
    try {
        BuildTaps(sourceWidth, extentX, destinationWidth, across);
        BuildTaps(sourceHeight, extentY, destinationHeight, down);
    } catch (const std::bad_alloc&) {
        ThrowTextException(kOutOfMemory);
    }
}

// ResizeLanczos3 of a source made a row at a time: fill(y, row) writes source row y
// (sourceWidth x bytesPerPixel bytes), asked for once each, top to bottom. Only the
// rows the filter spans at once are held, in a ring of slots. The arguments are the
// caller's to check.
void ResizeLanczos3FromRows(const std::function<void(int y, BYTE* row)>& fill, int sourceWidth, int sourceHeight,
                            int bytesPerPixel, BYTE* destination, int destinationWidth, int destinationHeight,
                            double extentX, double extentY) {
    CSideTaps across, down;
    BuildBothTaps(sourceWidth, sourceHeight, extentX, extentY, destinationWidth, destinationHeight, across, down);
    // The ring holds every row from the lowest one a later destination row reads
    // to the highest one read so far.
    std::vector<int> lowest(static_cast<size_t>(destinationHeight));
    int low = sourceHeight;
    for (int y = destinationHeight - 1; y >= 0; --y) {
        low = std::min(low, down.first[static_cast<size_t>(y)]);
        lowest[static_cast<size_t>(y)] = low;
    }
    int slots = 1, highest = -1;
    for (int y = 0; y < destinationHeight; ++y) {
        highest = std::max(highest, down.first[static_cast<size_t>(y)] + down.count[static_cast<size_t>(y)] - 1);
        slots = std::max(slots, highest - lowest[static_cast<size_t>(y)] + 1);
    }
    const size_t rowBytes = static_cast<size_t>(sourceWidth) * static_cast<size_t>(bytesPerPixel);
    if (!FitsImageBuffer(rowBytes, static_cast<uint64_t>(slots))) ThrowInvalid();
    std::vector<BYTE> ring;
    try {
        ring.resize(rowBytes * static_cast<size_t>(slots));
    } catch (const std::bad_alloc&) {
        ThrowTextException(kOutOfMemory);
    }
    int next = 0;  // the next source row to make
    const auto rowsAt = [&](int first, int count, const BYTE** rows) {
        for (; next < first + count; ++next) fill(next, ring.data() + static_cast<size_t>(next % slots) * rowBytes);
        for (int k = 0; k < count; ++k) rows[k] = ring.data() + static_cast<size_t>((first + k) % slots) * rowBytes;
    };
    FilterRows(rowsAt, sourceWidth, bytesPerPixel, across, down, destination, destinationWidth, destinationHeight);
}

void CheckSizes(int sourceWidth, int sourceHeight, int bytesPerPixel, int destinationWidth, int destinationHeight) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0 ||
        bytesPerPixel < 1 || bytesPerPixel > 4 ||
        !FitsImageBuffer(SizeProduct(static_cast<uint64_t>(sourceWidth), static_cast<uint64_t>(bytesPerPixel)), 1) ||
        !FitsImageBuffer(
            SizeProduct(static_cast<uint64_t>(destinationWidth), static_cast<uint64_t>(bytesPerPixel)),
            static_cast<uint64_t>(destinationHeight)))
        ThrowInvalid();
}

// The extents, 0 standing for the size; both must lie in (0, size].
void SettleExtents(int sourceWidth, int sourceHeight, double& extentX, double& extentY) {
    if (extentX == 0) extentX = sourceWidth;
    if (extentY == 0) extentY = sourceHeight;
    if (!(extentX > 0 && extentX <= sourceWidth && extentY > 0 && extentY <= sourceHeight)) ThrowInvalid();
}

}  // namespace

void ResizeLanczos3(const BYTE* source, int sourceWidth, int sourceHeight, int bytesPerPixel, BYTE* destination,
                    int destinationWidth, int destinationHeight, double extentX, double extentY) {
    if (source == nullptr || destination == nullptr) ThrowInvalid();
    CheckSizes(sourceWidth, sourceHeight, bytesPerPixel, destinationWidth, destinationHeight);
    const uint64_t sourceRow = SizeProduct(static_cast<uint64_t>(sourceWidth), static_cast<uint64_t>(bytesPerPixel));
    const uint64_t destinationRow =
        SizeProduct(static_cast<uint64_t>(destinationWidth), static_cast<uint64_t>(bytesPerPixel));
    if (!FitsImageBuffer(sourceRow, static_cast<uint64_t>(sourceHeight))) ThrowInvalid();
    if (Overlap(source, sourceRow * static_cast<uint64_t>(sourceHeight), destination,
                destinationRow * static_cast<uint64_t>(destinationHeight)))
        ThrowInvalid();
    SettleExtents(sourceWidth, sourceHeight, extentX, extentY);
    CSideTaps across, down;
    BuildBothTaps(sourceWidth, sourceHeight, extentX, extentY, destinationWidth, destinationHeight, across, down);
    const size_t rowBytes = static_cast<size_t>(sourceRow);
    const auto rowsAt = [&](int first, int count, const BYTE** rows) {
        for (int k = 0; k < count; ++k) rows[k] = source + static_cast<size_t>(first + k) * rowBytes;
    };
    FilterRows(rowsAt, sourceWidth, bytesPerPixel, across, down, destination, destinationWidth, destinationHeight);
}

namespace {

// The sharp reduction of a source given whole (source) or a row at a time: box
// factors from the extents, then the filter on what the boxes leave, made a row at
// a time. boxRow(factorX, factorY, i, row) writes reduced row i, asked for once each,
// top to bottom; sourceRow(y, row) writes source row y the same way, asked for only
// when no side is boxed and source is null.
template <typename BoxRow, typename SourceRow>
void ReduceSharpWith(const BoxRow& boxRow, const SourceRow& sourceRow, const BYTE* source, int sourceWidth,
                     int sourceHeight, int bytesPerPixel, BYTE* destination, int destinationWidth,
                     int destinationHeight, double extentX, double extentY) {
    if (destination == nullptr) ThrowInvalid();
    CheckSizes(sourceWidth, sourceHeight, bytesPerPixel, destinationWidth, destinationHeight);
    SettleExtents(sourceWidth, sourceHeight, extentX, extentY);
    const int factorX = std::max(1, static_cast<int>(extentX / (kBoxGap * destinationWidth)));
    const int factorY = std::max(1, static_cast<int>(extentY / (kBoxGap * destinationHeight)));
    if (factorX == 1 && factorY == 1) {
        if (source != nullptr)
            ResizeLanczos3(source, sourceWidth, sourceHeight, bytesPerPixel, destination, destinationWidth,
                           destinationHeight, extentX, extentY);
        else
            ResizeLanczos3FromRows(sourceRow, sourceWidth, sourceHeight, bytesPerPixel, destination,
                                   destinationWidth, destinationHeight, extentX, extentY);
        return;
    }
    const int reducedWidth = (sourceWidth - 1) / factorX + 1;
    const int reducedHeight = (sourceHeight - 1) / factorY + 1;
    // A block of the last column or row may reach past the extent: the reduced
    // picture spans extent / factor of its pixels.
    ResizeLanczos3FromRows([&](int i, BYTE* row) { boxRow(factorX, factorY, i, row); }, reducedWidth,
                           reducedHeight, bytesPerPixel, destination, destinationWidth, destinationHeight,
                           std::min<double>(reducedWidth, extentX / factorX),
                           std::min<double>(reducedHeight, extentY / factorY));
}

// The source rows of reduced row i of blocks factorY rows high.
unsigned BandRows(int i, int factorY, int sourceHeight) {
    return static_cast<unsigned>(std::min(factorY, sourceHeight - i * factorY));
}

[[noreturn]] void ThrowKernelError(const CImgUtil& util) { ThrowTextException(util.GetErrorText().GetText()); }

// Source rows asked for by a band's own row numbers (0 .. its height): a row of the
// source itself, or one fill writes into row.
std::function<const BYTE*(unsigned)> BandRowsOf(const std::function<void(int y, BYTE* row)>& fill, int y0,
                                                std::vector<BYTE>& row) {
    return [&fill, y0, &row](unsigned r) {
        fill(y0 + static_cast<int>(r), row.data());
        return static_cast<const BYTE*>(row.data());
    };
}

std::vector<BYTE> RowBuffer(size_t bytes) {
    try {
        return std::vector<BYTE>(bytes);
    } catch (const std::bad_alloc&) {
        ThrowTextException(kOutOfMemory);
    }
}

}  // namespace

void ReduceSharp(const BYTE* source, int sourceWidth, int sourceHeight, int bytesPerPixel, BYTE* destination,
                 int destinationWidth, int destinationHeight, double extentX, double extentY) {
    if (source == nullptr || sourceWidth <= 0 || sourceHeight <= 0 || bytesPerPixel < 1 || bytesPerPixel > 4 ||
        !FitsImageBuffer(SizeProduct(static_cast<uint64_t>(sourceWidth), static_cast<uint64_t>(bytesPerPixel)),
                         static_cast<uint64_t>(sourceHeight)))
        ThrowInvalid();
    const size_t rowBytes = static_cast<size_t>(sourceWidth) * static_cast<size_t>(bytesPerPixel);
    // Destination rows are written while source rows are still to be read.
    if (destinationWidth > 0 && destinationHeight > 0 &&
        Overlap(source, rowBytes * static_cast<uint64_t>(sourceHeight), destination,
                SizeProduct(static_cast<uint64_t>(destinationWidth), static_cast<uint64_t>(bytesPerPixel),
                            static_cast<uint64_t>(destinationHeight))))
        ThrowInvalid();
    const auto boxRow = [&](int factorX, int factorY, int i, BYTE* row) {
        const BYTE* band = source + static_cast<size_t>(i) * static_cast<size_t>(factorY) * rowBytes;
        CImgUtil util;
        if (!util.ReduceByArea(band, static_cast<unsigned>(sourceWidth), BandRows(i, factorY, sourceHeight),
                               static_cast<unsigned>(bytesPerPixel), static_cast<unsigned>(factorX),
                               static_cast<unsigned>(factorY), row))
            ThrowKernelError(util);
    };
    ReduceSharpWith(boxRow, [](int, BYTE*) {}, source, sourceWidth, sourceHeight, bytesPerPixel, destination,
                    destinationWidth, destinationHeight, extentX, extentY);
}

void ReduceSharpFromRows(const std::function<void(int y, BYTE* row)>& fillRow, int sourceWidth, int sourceHeight,
                         int bytesPerPixel, BYTE* destination, int destinationWidth, int destinationHeight,
                         double extentX, double extentY) {
    if (!fillRow) ThrowInvalid();
    CheckSizes(sourceWidth, sourceHeight, bytesPerPixel, destinationWidth, destinationHeight);
    std::vector<BYTE> row;
    const auto boxRow = [&](int factorX, int factorY, int i, BYTE* reduced) {
        if (row.empty()) row = RowBuffer(static_cast<size_t>(sourceWidth) * static_cast<size_t>(bytesPerPixel));
        CImgUtil util;
        if (!util.ReduceByAreaFromRows(BandRowsOf(fillRow, i * factorY, row), static_cast<unsigned>(sourceWidth),
                                       BandRows(i, factorY, sourceHeight), static_cast<unsigned>(bytesPerPixel),
                                       static_cast<unsigned>(factorX), static_cast<unsigned>(factorY), reduced))
            ThrowKernelError(util);
    };
    ReduceSharpWith(boxRow, fillRow, nullptr, sourceWidth, sourceHeight, bytesPerPixel, destination,
                    destinationWidth, destinationHeight, extentX, extentY);
}

void ReduceSharpFromBits(const std::function<const BYTE*(int y)>& bitRow, int sourceWidth, int sourceHeight,
                         const BYTE* colours, int bytesPerPixel, BYTE* destination, int destinationWidth,
                         int destinationHeight, double extentX, double extentY) {
    if (!bitRow || colours == nullptr) ThrowInvalid();
    CheckSizes(sourceWidth, sourceHeight, bytesPerPixel, destinationWidth, destinationHeight);
    const size_t pixelBytes = static_cast<size_t>(bytesPerPixel);
    const auto boxRow = [&](int factorX, int factorY, int i, BYTE* reduced) {
        const int y0 = i * factorY;
        CImgUtil util;
        if (!util.ReduceBitsByAreaFromRows([&](unsigned r) { return bitRow(y0 + static_cast<int>(r)); },
                                           static_cast<unsigned>(sourceWidth), BandRows(i, factorY, sourceHeight),
                                           colours, static_cast<unsigned>(bytesPerPixel),
                                           static_cast<unsigned>(factorX), static_cast<unsigned>(factorY), reduced))
            ThrowKernelError(util);
    };
    // Without a box each pixel is widened to its colour.
    const auto sourceRow = [&](int y, BYTE* out) {
        const BYTE* in = bitRow(y);
        for (int x = 0; x < sourceWidth; ++x, out += pixelBytes)
            std::memcpy(out, colours + ((in[x >> 3] >> (7 - (x & 7))) & 1) * pixelBytes, pixelBytes);
    };
    ReduceSharpWith(boxRow, sourceRow, nullptr, sourceWidth, sourceHeight, bytesPerPixel, destination,
                    destinationWidth, destinationHeight, extentX, extentY);
}

}  // namespace QOR
