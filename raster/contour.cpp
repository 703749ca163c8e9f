// Contour image: a band of grey levels laid around every white pixel of a mask.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "raster/kernel_support.h"
#include "raster/vector3d.h"

namespace QOR {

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
    int identity[254];
    for (int i = 0; i < size; ++i) identity[i] = i;
    BYTE* rawKernel = nullptr;
    int k = 0, kh = 0;
    try {
        MakeDistanceKernel(identity, size, rawKernel, k, kh);
    } catch (const std::bad_alloc&) {
        return Fail(kOutOfMemory);
    }
    const std::unique_ptr<BYTE[]> kernel(rawKernel);
    if (width < k || height < k) return 1;

    const size_t stride = size_t(width);
    memset(dst, 255, stride * height);
    const int halfW = k / 2, restW = k - halfW, halfH = k / 2, restH = k - halfH;
    bool canceled = false;
    {
        CRowProgress rows(*this);
        // Every window that fits: a white pixel whose square lies wholly inside the
        // image stamps it, the last row and column included.
        for (int y = halfH; y + restH <= height; ++y) {
            const BYTE* row = src + stride * y;
            for (int x = halfW; x + restW <= width; ++x) {
                if (row[x] != 255) continue;
                // Stamp through the minimum table: each byte keeps the nearer band.
                for (int i = 0; i < k; ++i) {
                    BYTE* out = dst + stride * (y - halfH + i) + (x - halfW);
                    const BYTE* in = kernel.get() + size_t(i) * k;
                    for (int j = 0; j < k; ++j) out[j] = table[out[j] * 256 + in[j]];
                }
            }
            if (y % 100 == 0 && !rows.Row(static_cast<uint64_t>(y), static_cast<uint64_t>(height))) {
                canceled = true;
                break;
            }
        }
    }
    BYTE lut[256] = {};
    for (int i = 0; i < size; ++i) lut[i] = band[i];
    for (size_t i = 0, n = stride * height; i < n; ++i) dst[i] = lut[dst[i]];
    if (canceled) errorText = kOperationCanceled;
    return 1;
}

}  // namespace QOR
