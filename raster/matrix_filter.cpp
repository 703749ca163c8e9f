/*
 * Runs a 3 x 3 preset or a user matrix over an image and writes the result to a second buffer.
 * Each preset is a small function object that turns nine bytes of one channel, and the sum of the
 * eight around the centre, into one byte; RunPreset feeds it row by row through FilterRow. The
 * user matrix takes a general loop that clamps each coordinate instead. Both paths clear the error
 * text, check their input before Begin and report after each row, so a cancel leaves the finished
 * rows in the output.
 */
#include "raster/matrix_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "raster/kernel_support.h"

namespace QOR {

namespace {

inline BYTE ClampToByte(double v) {
    // Minimum with 255 first, then maximum with 0; NaN cannot arise here.
    v = std::min(v, 255.0);
    v = std::max(v, 0.0);
    // The cast drops the fraction, so 254.9 becomes 254. It must follow the clamping, since a
    // value beyond the range of int has no defined conversion.
    return static_cast<BYTE>(static_cast<int>(v));
}

// The nine neighbourhood bytes of one channel, p[0..8] row-major, p[4] the centre.
struct Sharpen {
    double k, comp;
    // With k = 0.5, a centre of 100 and eight neighbours of 90 (S8 = 720) this gives 50 + 0.5 x
    // 180 = 140. On a flat area 9c - S8 equals c, so the pixel keeps its value.
    BYTE operator()(const int* p, int s8) const { return ClampToByte(comp * p[4] + k * (9 * p[4] - s8)); }
};
struct Soften {
    double k, comp;
    BYTE operator()(const int* p, int s8) const {
        // No clamp is needed: both terms average bytes and their weights k and comp sum to 1,
        // which relies on the strength having been clamped to 0..100. The inner division is
        // integral, so a sum of 807 counts as 100.
        return static_cast<BYTE>(static_cast<int>(comp * p[4] + k * (s8 / 8)));
    }
};
struct Laplace {
    double k, comp;
    // Only the edge term is scaled, not the centre, so a flat area darkens: at k = 0.25 a flat 100
    // becomes 100 - 25 = 75.
    BYTE operator()(const int* p, int s8) const { return ClampToByte(p[4] - k * (9 * p[4] - s8)); }
};
struct Smooth {
    double k, comp;
    BYTE operator()(const int* p, int) const {
        // The weights add up to 20, so a flat area keeps its value. The strength plays no part
        // here.
        return ClampToByte((p[0] + 2 * p[1] + p[2] + 2 * p[3] + 8 * p[4] + 2 * p[5] + p[6] + 2 * p[7] + p[8]) / 20.0);
    }
};
struct Median {
    double k, comp;
    // Leaves the smaller value in a and the larger in b; the network below is built from this step
    // alone.
    static void Order(int& a, int& b) {
        const int lo = std::min(a, b), hi = std::max(a, b);
        a = lo;
        b = hi;
    }
    // The fifth of the nine in ascending order, through a fixed exchange network.
    BYTE operator()(const int* q, int) const {
        int p[9];
        // The exchanges reorder their input, so they work on a copy and leave the caller's const
        // array as it was.
        memcpy(p, q, sizeof(p));
        // The first three lines sort each row of three. The later exchanges move only what can
        // still be the median, so just p[4] is meaningful at the end and the order of the steps
        // must not change.
        Order(p[1], p[2]), Order(p[4], p[5]), Order(p[7], p[8]);
        Order(p[0], p[1]), Order(p[3], p[4]), Order(p[6], p[7]);
        Order(p[1], p[2]), Order(p[4], p[5]), Order(p[7], p[8]);
        Order(p[0], p[3]), Order(p[5], p[8]), Order(p[4], p[7]);
        Order(p[3], p[6]), Order(p[1], p[4]), Order(p[2], p[5]);
        Order(p[4], p[7]), Order(p[4], p[2]), Order(p[6], p[4]);
        Order(p[4], p[2]);
        return static_cast<BYTE>(p[4]);
    }
};

// One output pixel of a preset from the byte offsets of its left, centre and
// right columns in the three rows.
template <typename Op, int Channels>
inline void FilterPixel(const Op& op, const BYTE* const* rows, size_t left, size_t centre, size_t right, BYTE* out) {
    for (int c = 0; c < Channels; ++c) {
        int p[9];
        for (int r = 0; r < 3; ++r) {
            p[3 * r] = rows[r][left + c];
            p[3 * r + 1] = rows[r][centre + c];
            p[3 * r + 2] = rows[r][right + c];
        }
        // The centre p[4] is left out of the sum; the presets add it back with a weight of their
        // own.
        const int s8 = p[0] + p[1] + p[2] + p[3] + p[5] + p[6] + p[7] + p[8];
        out[centre + c] = op(p, s8);
    }
}

// One output row of a preset: above, row and below are the source rows (the row
// itself at the top and bottom edges); the first and last columns repeat
// themselves as their outer neighbours.
template <typename Op, int Channels>
void FilterRow(const Op& op, const BYTE* above, const BYTE* row, const BYTE* below, BYTE* out, int width) {
    const BYTE* const rows[3] = {above, row, below};
    constexpr size_t C = Channels;
    // In a picture one pixel wide the only column is its own left and right neighbour, hence the
    // offset 0.
    FilterPixel<Op, Channels>(op, rows, 0, 0, width > 1 ? C : 0, out);
    // Inside the row every byte's neighbours lie one pixel to either side, so the
    // channels need no loop of their own. Byte i of the output's inner part has its
    // left neighbours at i of the rows, so no address before a row is formed.
    const size_t end = width > 1 ? size_t(width - 1) * C : C;
    // The three inputs may be the same row at the top and bottom edges, which is allowed because
    // they are only read. The output row must overlap none of them.
    const BYTE* __restrict a = above;
    const BYTE* __restrict m = row;
    const BYTE* __restrict b = below;
    BYTE* __restrict o = out + C;
    // For 5 pixels of 3 channels, end is 12 and n is 9: the bytes of the three inner pixels. For a
    // width of 1 or 2, n is 0 and the loop does not run.
    for (size_t n = end - C, i = 0; i < n; ++i) {
        const int p[9] = {a[i], a[i + C], a[i + 2 * C], m[i], m[i + C], m[i + 2 * C], b[i], b[i + C], b[i + 2 * C]};
        o[i] = op(p, p[0] + p[1] + p[2] + p[3] + p[5] + p[6] + p[7] + p[8]);
    }
    if (width > 1) {
        const size_t last = size_t(width - 1) * C;
        FilterPixel<Op, Channels>(op, rows, last - C, last, last, out);
    }
}

// Reports the finished row y of height; false when the sink cancels.
bool ReportRow(IProgressNotification* sink, int y, int height) {
    // The fraction is y / height, so 4 rows report 0, 0.25, 0.5 and 0.75; 1 is not reported. A
    // null sink never cancels.
    return sink == nullptr || sink->Progress(static_cast<double>(y) / height) != 0;
}

// Neighbours are read from source throughout, so rows already written do not feed into later ones.
// The channel count becomes a template argument here, and any value but 3 is handled as one
// channel.
template <typename Op>
bool RunPreset(const Op& op, const BYTE* source, int width, int height, BYTE* output, int channels,
               IProgressNotification* sink) {
    const size_t stride = size_t(width) * channels;
    for (int y = 0; y < height; ++y) {
        const BYTE* row = source + stride * y;
        const BYTE* above = y > 0 ? row - stride : row;
        const BYTE* below = y + 1 < height ? row + stride : row;
        if (channels == 3)
            FilterRow<Op, 3>(op, above, row, below, output + stride * y, width);
        else
            FilterRow<Op, 1>(op, above, row, below, output + stride * y, width);
        if (!ReportRow(sink, y, height)) return false;
    }
    return true;
}

}  // namespace

const double* CUserMatrix::PrepareWeights() {
    delete[] weights_;
    // Cleared before the checks, so that a null return leaves no dangling pointer for the next
    // call or the destructor to delete. A pointer from an earlier call is invalid from here on.
    weights_ = nullptr;
    if (values_ == nullptr || columns_ < 1 || rows_ < 1 || columns_ % 2 == 0 || rows_ % 2 == 0 || divisor_ == 0)
        return nullptr;
    const uint64_t n = SizeProduct(columns_, rows_);
    if (n * sizeof(double) > Platform::kGlobalBlockMax) return nullptr;
    // A failed allocation gives null instead of throwing, and UserMatrix reports it as "Invalid
    // Matrix!" like a malformed one.
    weights_ = new (std::nothrow) double[n]();
    if (weights_ == nullptr) return nullptr;
    // Nine values of 1 with a divisor of 9 give weights of 1/9 each, a plain average.
    for (uint64_t i = 0; i < n; ++i) weights_[i] = static_cast<double>(values_[i]) / static_cast<double>(divisor_);
    return weights_;
}

// The error text is the only record of a cancel, so the answer holds until the next filter call
// clears it.
bool CFilterContext::IsCanceled() const { return strcmp(errorText_.GetText(), kOperationCanceled) == 0; }

// Returns false so that a caller can set the text and leave in one statement.
bool CFilterContext::Fail(const char* text) {
    errorText_ = text;
    return false;
}

bool CFilterContext::CheckBuffers(const BYTE* source, int width, int height, const BYTE* output, int channels) {
    // The sizes are tested for being positive before the width is widened to unsigned, where a
    // negative one would turn huge.
    return source != nullptr && output != nullptr && source != output && width > 0 && height > 0 &&
           FitsImageBuffer(uint64_t(width) * channels, height);
}

bool CFilterContext::Filter3x3_24(const BYTE* source, int width, int height, BYTE* output, int strength,
                                  int preset) {
    return Filter3x3(source, width, height, output, strength, preset, 3);
}

bool CFilterContext::Filter3x3_8(const BYTE* source, int width, int height, BYTE* output, int strength,
                                 int preset) {
    return Filter3x3(source, width, height, output, strength, preset, 1);
}

bool CFilterContext::Filter3x3(const BYTE* source, int width, int height, BYTE* output, int strength, int preset,
                               int channels) {
    errorText_ = "";
    if (!CheckBuffers(source, width, height, output, channels)) return Fail(kInvalidParameter);
    strength = std::clamp(strength, 0, 100);
    const double k = strength * 0.01, comp = 1 - k;
    // Tested before Begin, so a refused preset never opens a progress run that End would have to
    // close.
    if (preset < kSharpen || preset > kSmooth) return Fail("Invalid matrix operation!");
    if (progress_ != nullptr) progress_->Begin();
    bool finished = true;
    switch (preset) {
        case kSharpen: finished = RunPreset(Sharpen{k, comp}, source, width, height, output, channels, progress_); break;
        case kSoften: finished = RunPreset(Soften{k, comp}, source, width, height, output, channels, progress_); break;
        case kMedian: finished = RunPreset(Median{k, comp}, source, width, height, output, channels, progress_); break;
        case kLaplace: finished = RunPreset(Laplace{k, comp}, source, width, height, output, channels, progress_); break;
        default: finished = RunPreset(Smooth{k, comp}, source, width, height, output, channels, progress_); break;
    }
    // A cancel is not a failure: the result stays true and callers tell it apart through
    // IsCanceled.
    if (!finished) errorText_ = kOperationCanceled;
    if (progress_ != nullptr) progress_->End();
    return true;
}

bool CFilterContext::UserMatrix24(const BYTE* source, int width, int height, BYTE* output, CUserMatrix& matrix,
                                  int strength, int add, int subtract) {
    return UserMatrix(source, width, height, output, matrix, strength, add, subtract, 3);
}

bool CFilterContext::UserMatrix8(const BYTE* source, int width, int height, BYTE* output, CUserMatrix& matrix,
                                 int strength, int add, int subtract) {
    return UserMatrix(source, width, height, output, matrix, strength, add, subtract, 1);
}

bool CFilterContext::UserMatrix(const BYTE* source, int width, int height, BYTE* output, CUserMatrix& matrix,
                                int strength, int add, int subtract, int channels) {
    errorText_ = "";
    // Both are mere switches: only whether they are non-zero counts, not their size.
    if (add != 0 && subtract != 0) return Fail(kInvalidParameter);
    if (!CheckBuffers(source, width, height, output, channels)) return Fail(kInvalidParameter);
    const double* weights = matrix.PrepareWeights();
    if (weights == nullptr) return Fail("Invalid Matrix!");
    const double k = strength * 0.01, comp = 1 - k;
    // An odd size has a centre: 5 columns give hc = 2 and taps from -2 to 2. PrepareWeights has
    // refused even sizes by now.
    const int hc = matrix.GetColumns() / 2, hr = matrix.GetRows() / 2;
    const size_t stride = size_t(width) * channels;
    // Column offsets of every matrix column for every output column would cost a
    // table per call; the clamp per tap is cheap next to the multiply.
    if (progress_ != nullptr) progress_->Begin();
    for (int y = 0; y < height; ++y) {
        BYTE* out = output + stride * y;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                double sum = 0.0;
                // Walks the weights row by row in step with dy and dx, so it has to advance for
                // clamped taps too.
                const double* w = weights;
                for (int dy = -hr; dy <= hr; ++dy) {
                    // At y = 0 a tap at dy = -1 reads row 0 again. The 64-bit sum keeps y + dy
                    // from overflowing.
                    const int64_t sy = std::clamp<int64_t>(int64_t(y) + dy, 0, height - 1);
                    const BYTE* row = source + stride * sy;
                    for (int dx = -hc; dx <= hc; ++dx, ++w) {
                        const int64_t sx = std::clamp<int64_t>(int64_t(x) + dx, 0, width - 1);
                        sum += row[sx * channels + c] * *w;
                    }
                }
                const int centre = source[stride * y + size_t(x) * channels + c];
                // With a sum of 200, a centre of 100 and k = 0.5 the plain blend gives 150, add
                // gives 200 and subtract gives 0.
                const double v = add != 0 ? centre + k * sum : subtract != 0 ? centre - k * sum : k * sum + comp * centre;
                out[size_t(x) * channels + c] = ClampToByte(v);
            }
        }
        if (!ReportRow(progress_, y, height)) {
            errorText_ = kOperationCanceled;
            // Leaves the loop instead of returning, so that End still follows Begin.
            break;
        }
    }
    if (progress_ != nullptr) progress_->End();
    return true;
}

}  // namespace QOR
