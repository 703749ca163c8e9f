// Contour image: a band of grey levels laid around every white pixel of a mask.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "raster/kernel_support.h"
#include "raster/vector3d.h"

namespace QOR {

namespace {

// a / b rounded down, for b > 0.
int64_t FloorDivide(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

int CImgUtil::DistanceToCentre(double dx, double dy) {
    return static_cast<int>(CVector3d::FromPoint({dx, dy}).Length());
}

void CImgUtil::MakeDistanceKernel(const int* values, int n, BYTE*& kernel, int& kernelWidth, int& kernelHeight) {
    delete[] kernel;
    kernel = nullptr;
    const int k = 2 * n - 1;
    kernelWidth = kernelHeight = k;
    kernel = new BYTE[size_t(k) * k];
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            const int d = std::min(DistanceToCentre(j - k / 2, i - k / 2), n - 1);
            kernel[size_t(i) * k + j] = static_cast<BYTE>(values[d]);
        }
    }
}

// The contour is computed as what the stamping defines: pixel p gets the least
// distance index over the (2 Size - 1)-squares of the white pixels that stamp
// one (those whose square fits in the picture), the index of a white pixel w
// being min(trunc |p - w|, Size - 1). That is min(trunc of the Euclidean
// distance to the nearest stamping pixel, Size - 1) wherever some stamping pixel
// lies within Size - 1 rows and columns of p: a nearer pixel outside those
// bounds is Size or more away, so every index is Size - 1 then. Both parts take
// linear time: the distance down each column to the nearest stamping pixel
// (capped at Size, as nothing farther matters), then along each row a sliding
// count of columns that have one within Size - 1, and the exact squared
// distance transform (the lower envelope of parabolas of Meijster, Roerdink and
// Hesselink). The result equals stamping with the minimum table, the table the
// caller passes.
int CImgUtil::Contour8(const BYTE* src, int width, int height, int size, const BYTE* profile, int profileLength,
                       const BYTE* const& table, BYTE* dst) {
    errorText = "";
    if (src == nullptr || profile == nullptr || dst == nullptr || table == nullptr || profileLength < 1 ||
        width <= 0 || height <= 0 || !FitsImageBuffer(width, height))
        return Fail(kInvalidParameter);
    if (size < 1 || size > 254) return Fail("Parameter 'Size' ranges from 1 to 254!");

    BYTE band[254];
    const double ratio = static_cast<double>(profileLength) / size;
    for (int i = 0; i < size; ++i) band[i] = profile[static_cast<int>(i * ratio)];
    const int k = 2 * size - 1, half = size - 1;
    if (width < k || height < k) return 1;
    // The final table: band by index, 0 where no square reached.
    BYTE lut[256] = {};
    for (int i = 0; i < size; ++i) lut[i] = band[i];

    std::vector<int32_t> sites, starts;
    std::vector<BYTE> column, near;
    try {
        sites.resize(size_t(width));
        starts.resize(size_t(width));
        column.resize(size_t(width));
        near.resize(size_t(width));
    } catch (const std::bad_alloc&) {
        return Fail(kOutOfMemory);
    }
    const size_t stride = size_t(width);
    const int cap = size;
    auto stamps = [&](int x, int y) {
        return src[stride * y + x] == 255 && x >= half && x + size <= width && y >= half && y + size <= height;
    };
    // dst first holds, per pixel, the distance up or down its column to the
    // nearest stamping pixel, capped at Size.
    for (int y = 0; y < height; ++y) {
        BYTE* row = dst + stride * y;
        const BYTE* above = y > 0 ? row - stride : nullptr;
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<BYTE>(stamps(x, y) ? 0 : above == nullptr ? cap : std::min(above[x] + 1, cap));
    }
    for (int y = height - 2; y >= 0; --y) {
        BYTE* row = dst + stride * y;
        const BYTE* below = row + stride;
        for (int x = 0; x < width; ++x) row[x] = static_cast<BYTE>(std::min<int>(row[x], below[x] + 1));
    }

    int y = 0;
    {
        CRowProgress rows(*this);
        for (; y < height; ++y) {
            BYTE* row = dst + stride * y;
            std::copy(row, row + width, column.begin());
            // Whether a column within half of x has a stamping pixel within half
            // rows, by a count over a sliding window.
            int count = 0;
            for (int x = 0; x < std::min(half, width); ++x) count += column[x] <= half;
            for (int x = 0; x < width; ++x) {
                if (x + half < width) count += column[x + half] <= half;
                if (x - half - 1 >= 0) count -= column[x - half - 1] <= half;
                near[x] = count > 0;
            }
            // The lower envelope of the parabolas (x - i)^2 + g(i)^2 of the
            // columns: sites[0..q], each the least from starts[] on.
            auto f = [&](int64_t x, int64_t i) { return (x - i) * (x - i) + int64_t(column[i]) * column[i]; };
            int q = 0;
            sites[0] = 0;
            starts[0] = 0;
            for (int u = 1; u < width; ++u) {
                while (q >= 0 && f(starts[q], sites[q]) > f(starts[q], u)) --q;
                if (q < 0) {
                    q = 0;
                    sites[0] = u;
                    continue;
                }
                // The first x at which u is strictly nearer than sites[q].
                const int64_t i = sites[q];
                const int64_t numerator = f(0, u) - f(0, i);
                const int64_t w = 1 + FloorDivide(numerator, 2 * (u - i));
                if (w < width) {
                    ++q;
                    sites[q] = u;
                    starts[q] = static_cast<int32_t>(w);
                }
            }
            for (int x = width - 1; x >= 0; --x) {
                const int64_t squared = f(x, sites[q]);
                if (x == starts[q]) --q;
                const int index = squared >= int64_t(half) * half
                                      ? half
                                      : static_cast<int>(std::sqrt(static_cast<double>(squared)));
                row[x] = near[x] ? lut[index] : 0;
            }
            if (y % 100 == 0 && !rows.Row(static_cast<uint64_t>(y), static_cast<uint64_t>(height))) {
                ++y;
                break;
            }
        }
    }
    // A cancel leaves the rows not reached without bands.
    if (y < height) {
        memset(dst + stride * y, 0, stride * (height - y));
        errorText = kOperationCanceled;
    }
    return 1;
}

}  // namespace QOR
