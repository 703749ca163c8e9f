// Reduction by area averaging, and laying transparent pixels over a background.

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/pixel_buffer.h"

namespace QOR {

namespace {

// Rounded division by a block's pixel count without a divide per sample:
// (sum + count / 2) / count as a multiply by m = ceil(2^64 / count). With
// m x count = 2^64 + e, e < count, the product overshoots the quotient by
// n x e / (count x 2^64), below 1 / count while n x e < 2^64; n is at most
// 256 x count, so that holds for counts below 2^28. Larger blocks divide.
class CBlockMean {
public:
    explicit CBlockMean(uint64_t count)
        : count_(count), half_(count / 2), factor_(count > 1 ? UINT64_MAX / count + 1 : 0) {}
    BYTE operator()(uint64_t sum) const {
        const uint64_t n = sum + half_;
        if (count_ == 1) return static_cast<BYTE>(n);
        if (count_ >= (uint64_t{1} << 28)) return static_cast<BYTE>(n / count_);
        return static_cast<BYTE>(static_cast<uint64_t>((static_cast<unsigned __int128>(n) * factor_) >> 64));
    }

private:
    uint64_t count_, half_, factor_;
};

// One destination row from the column sums of its source rows: per block of
// columns the channel sums, then their means.
template <typename Sum>
void AverageColumnBlocks(const Sum* sums, unsigned sourceWidth, unsigned bytesPerPixel,
                         unsigned factorX, unsigned rows, BYTE* out) {
    const CBlockMean full(static_cast<uint64_t>(factorX) * rows);
    for (unsigned x0 = 0; x0 < sourceWidth; x0 += factorX) {
        const unsigned columns = std::min(factorX, sourceWidth - x0);
        const CBlockMean partial(static_cast<uint64_t>(columns) * rows);
        const CBlockMean& mean = columns == factorX ? full : partial;
        const Sum* p = sums + static_cast<size_t>(x0) * bytesPerPixel;
        if (bytesPerPixel == 3) {
            uint64_t r = 0, g = 0, b = 0;
            for (unsigned k = 0; k < columns; ++k, p += 3) {
                r += p[0];
                g += p[1];
                b += p[2];
            }
            out[0] = mean(r);
            out[1] = mean(g);
            out[2] = mean(b);
            out += 3;
        } else if (bytesPerPixel == 1) {
            uint64_t s = 0;
            for (unsigned k = 0; k < columns; ++k) s += p[k];
            *out++ = mean(s);
        } else {
            for (unsigned c = 0; c < bytesPerPixel; ++c) {
                uint64_t s = 0;
                for (unsigned k = 0; k < columns; ++k) s += p[static_cast<size_t>(k) * bytesPerPixel + c];
                *out++ = mean(s);
            }
        }
    }
}

// The destination rows from first to last: the column sums of each band of rows,
// then their block means. Sum holds 255 x the band's height. rowAt(y) gives source
// row y; rows are asked for once each, top to bottom.
template <typename Sum, typename RowAt>
void ReduceRows(CRowProgress& report, Sum* columnSums, const RowAt& rowAt, unsigned sourceWidth,
                unsigned sourceHeight, unsigned bytesPerPixel, unsigned factorX, unsigned factorY,
                BYTE* destination, unsigned destinationWidth, unsigned destinationHeight) {
    const size_t sourceStride = static_cast<size_t>(sourceWidth) * bytesPerPixel;
    const size_t destinationStride = static_cast<size_t>(destinationWidth) * bytesPerPixel;
    for (unsigned i = 0; i < destinationHeight; ++i) {
        const unsigned y0 = i * factorY;
        const unsigned rows = std::min(factorY, sourceHeight - y0);
        const BYTE* in = rowAt(y0);
        for (size_t k = 0; k < sourceStride; ++k) columnSums[k] = in[k];
        for (unsigned r = 1; r < rows; ++r) {
            in = rowAt(y0 + r);
            for (size_t k = 0; k < sourceStride; ++k) columnSums[k] = static_cast<Sum>(columnSums[k] + in[k]);
        }
        AverageColumnBlocks(columnSums, sourceWidth, bytesPerPixel, factorX, rows,
                            destination + static_cast<size_t>(i) * destinationStride);
        if (!report.Row(i, destinationHeight)) break;
    }
}

}  // namespace

// ReduceByArea over rows that rowAt gives; the caller has checked the picture's size.
template <typename RowAt>
int CImgUtil::ReduceRowsByArea(const RowAt& rowAt, unsigned sourceWidth, unsigned sourceHeight,
                               unsigned bytesPerPixel, unsigned factorX, unsigned factorY, BYTE* destination) {
    const uint64_t rowBytes = SizeProduct(sourceWidth, bytesPerPixel);
    const unsigned destinationWidth = static_cast<unsigned>((uint64_t{sourceWidth} + factorX - 1) / factorX);
    const unsigned destinationHeight = static_cast<unsigned>((uint64_t{sourceHeight} + factorY - 1) / factorY);
    // Column sums of a band of rows: at most 255 x 65536 each, so 32 bits hold
    // them, and a block's sum (at most 2^40) fits the 64 bits of the mean. Bands of
    // up to 257 rows sum in 16 bits, which halves the traffic of the inner loop.
    CRowProgress report(*this);
    if (factorY <= 257) {
        CPixelBuffer<uint16_t> sums;
        if (sums.Resize(static_cast<int32_t>(rowBytes)).data == nullptr) return Fail(kOutOfMemory);
        ReduceRows(report, sums.data, rowAt, sourceWidth, sourceHeight, bytesPerPixel, factorX, factorY,
                   destination, destinationWidth, destinationHeight);
    } else {
        CPixelBuffer<uint32_t> sums;
        if (sums.Resize(static_cast<int32_t>(rowBytes)).data == nullptr) return Fail(kOutOfMemory);
        ReduceRows(report, sums.data, rowAt, sourceWidth, sourceHeight, bytesPerPixel, factorX, factorY,
                   destination, destinationWidth, destinationHeight);
    }
    return 1;
}

namespace {

constexpr unsigned kMaxAreaFactor = 65536;

bool AreaArgumentsValid(unsigned sourceWidth, unsigned sourceHeight, unsigned bytesPerPixel, unsigned factorX,
                        unsigned factorY) {
    return sourceWidth != 0 && sourceHeight != 0 && bytesPerPixel != 0 && bytesPerPixel <= 4 && factorX != 0 &&
           factorY != 0 && factorX <= kMaxAreaFactor && factorY <= kMaxAreaFactor;
}

}  // namespace

int CImgUtil::ReduceByArea(const BYTE* source, unsigned sourceWidth, unsigned sourceHeight,
                           unsigned bytesPerPixel, unsigned factorX, unsigned factorY,
                           BYTE* destination) {
    errorText = "";
    if (source == nullptr || destination == nullptr || source == destination ||
        !AreaArgumentsValid(sourceWidth, sourceHeight, bytesPerPixel, factorX, factorY))
        return Fail(kInvalidParameter);
    const uint64_t rowBytes = SizeProduct(sourceWidth, bytesPerPixel);
    if (!FitsImageBuffer(rowBytes, sourceHeight)) return Fail(kInvalidParameter);
    const size_t stride = static_cast<size_t>(rowBytes);
    return ReduceRowsByArea([source, stride](unsigned y) { return source + static_cast<size_t>(y) * stride; },
                            sourceWidth, sourceHeight, bytesPerPixel, factorX, factorY, destination);
}

int CImgUtil::ReduceByAreaFromRows(const std::function<const BYTE*(unsigned y)>& rowAt, unsigned sourceWidth,
                                   unsigned sourceHeight, unsigned bytesPerPixel, unsigned factorX,
                                   unsigned factorY, BYTE* destination) {
    errorText = "";
    // Only one row is ever held: the picture as a whole need not fit a buffer.
    if (!rowAt || destination == nullptr ||
        !AreaArgumentsValid(sourceWidth, sourceHeight, bytesPerPixel, factorX, factorY) ||
        !FitsImageBuffer(SizeProduct(sourceWidth, bytesPerPixel), 1))
        return Fail(kInvalidParameter);
    return ReduceRowsByArea(rowAt, sourceWidth, sourceHeight, bytesPerPixel, factorX, factorY, destination);
}

namespace {

// The pixels of a byte as eight 16-bit counters of 0 or 1, the top bit first, in two
// little-endian 64-bit words: adding the words counts eight pixels at once.
struct CBitSpread {
    uint64_t words[256][2];
    CBitSpread() {
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned k = 0; k < 8; ++k)
                words[b][k / 4] |= uint64_t{(b >> (7 - k)) & 1} << (16 * (k % 4));
    }
};

// A row of bits added to the counters of its pixels (or, with Set, setting them);
// a counter holds up to 65535 rows.
template <bool Set>
void CountSetBits(const BYTE* row, size_t rowBytes, uint16_t* counters) {
    static const CBitSpread spread;
    for (size_t i = 0; i < rowBytes; ++i, counters += 8) {
        uint64_t lanes[2] = {0, 0};
        if (!Set) std::memcpy(lanes, counters, sizeof lanes);
        lanes[0] += spread.words[row[i]][0];
        lanes[1] += spread.words[row[i]][1];
        std::memcpy(counters, lanes, sizeof lanes);
    }
}

// The counters of each block of factorX columns summed into sums (added to them with
// add); Factor, when not 0, is factorX known to the compiler, as the small factors
// of large reductions are.
template <unsigned Factor>
void SumCounters(const uint16_t* counters, unsigned width, unsigned factorX, bool add, uint64_t* sums) {
    const unsigned factor = Factor != 0 ? Factor : factorX;
    const unsigned whole = width / factor;
    for (unsigned b = 0; b < whole; ++b, counters += factor) {
        uint64_t sum = 0;
        for (unsigned k = 0; k < factor; ++k) sum += counters[k];
        sums[b] = add ? sums[b] + sum : sum;
    }
    if (whole * factor == width) return;
    uint64_t sum = 0;
    for (unsigned k = 0; k < width - whole * factor; ++k) sum += counters[k];
    sums[whole] = add ? sums[whole] + sum : sum;
}

constexpr unsigned kMaxCounterRows = 65535;
// The largest block whose means are looked up by count rather than divided.
constexpr uint64_t kMaxMeanTable = 65536;

}  // namespace

int CImgUtil::ReduceBitsByAreaFromRows(const std::function<const BYTE*(unsigned y)>& rowAt, unsigned sourceWidth,
                                       unsigned sourceHeight, const BYTE* colours, unsigned bytesPerPixel,
                                       unsigned factorX, unsigned factorY, BYTE* destination) {
    errorText = "";
    const uint64_t rowBytes = RowBytes1Bit(sourceWidth);
    if (!rowAt || destination == nullptr || colours == nullptr ||
        !AreaArgumentsValid(sourceWidth, sourceHeight, bytesPerPixel, factorX, factorY) ||
        !FitsImageBuffer(SizeProduct(rowBytes, 8, sizeof(uint16_t)), 1))
        return Fail(kInvalidParameter);
    const unsigned destinationWidth = static_cast<unsigned>((uint64_t{sourceWidth} + factorX - 1) / factorX);
    const unsigned destinationHeight = static_cast<unsigned>((uint64_t{sourceHeight} + factorY - 1) / factorY);
    const BYTE* clear = colours;
    const BYTE* set = colours + bytesPerPixel;
    CPixelBuffer<uint16_t> counters;
    CPixelBuffer<uint64_t> blockCounts;
    if (counters.Resize(static_cast<int32_t>(rowBytes * 8)).data == nullptr ||
        blockCounts.Resize(static_cast<int32_t>(destinationWidth)).data == nullptr)
        return Fail(kOutOfMemory);
    // Every block of full size has one of few counts: its means, by count.
    const uint64_t fullBlock = uint64_t{factorX} * factorY;
    std::vector<BYTE> fullMeans;
    if (fullBlock <= kMaxMeanTable) {
        try {
            fullMeans.resize(static_cast<size_t>((fullBlock + 1) * bytesPerPixel));
        } catch (const std::bad_alloc&) {
            return Fail(kOutOfMemory);
        }
        const CBlockMean mean(fullBlock);
        for (uint64_t count = 0; count <= fullBlock; ++count)
            for (unsigned c = 0; c < bytesPerPixel; ++c)
                fullMeans[count * bytesPerPixel + c] = mean(count * set[c] + (fullBlock - count) * clear[c]);
    }
    CRowProgress report(*this);
    for (unsigned i = 0; i < destinationHeight; ++i) {
        const unsigned y0 = i * factorY;
        const unsigned rows = std::min(factorY, sourceHeight - y0);
        for (unsigned r0 = 0; r0 < rows; r0 += kMaxCounterRows) {
            const unsigned band = std::min(rows - r0, kMaxCounterRows);
            CountSetBits<true>(rowAt(y0 + r0), static_cast<size_t>(rowBytes), counters.data);
            for (unsigned r = 1; r < band; ++r)
                CountSetBits<false>(rowAt(y0 + r0 + r), static_cast<size_t>(rowBytes), counters.data);
            switch (factorX) {
                case 1: SumCounters<1>(counters.data, sourceWidth, 1, r0 != 0, blockCounts.data); break;
                case 2: SumCounters<2>(counters.data, sourceWidth, 2, r0 != 0, blockCounts.data); break;
                case 3: SumCounters<3>(counters.data, sourceWidth, 3, r0 != 0, blockCounts.data); break;
                case 4: SumCounters<4>(counters.data, sourceWidth, 4, r0 != 0, blockCounts.data); break;
                default: SumCounters<0>(counters.data, sourceWidth, factorX, r0 != 0, blockCounts.data); break;
            }
        }
        BYTE* out = destination + static_cast<size_t>(i) * destinationWidth * bytesPerPixel;
        for (unsigned b = 0; b < destinationWidth; ++b, out += bytesPerPixel) {
            const uint64_t count = blockCounts.data[b];
            const uint64_t pixels = uint64_t{std::min(factorX, sourceWidth - b * factorX)} * rows;
            if (pixels == fullBlock && !fullMeans.empty()) {
                const BYTE* means = fullMeans.data() + count * bytesPerPixel;
                for (unsigned c = 0; c < bytesPerPixel; ++c) out[c] = means[c];
                continue;
            }
            const CBlockMean mean(pixels);
            for (unsigned c = 0; c < bytesPerPixel; ++c) out[c] = mean(count * set[c] + (pixels - count) * clear[c]);
        }
        if (!report.Row(i, destinationHeight)) break;
    }
    return 1;
}

int CImgUtil::FlattenOnBackground24(BYTE* pixels, const BYTE* alpha, int width, int height,
                                    COLORREF background) {
    errorText = "";
    if (pixels == nullptr || alpha == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(static_cast<uint64_t>(width), 3), static_cast<uint64_t>(height)))
        return Fail(kInvalidParameter);
    const unsigned back[3] = {background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i, pixels += 3) {
        const unsigned a = alpha[i];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c)
            pixels[c] = static_cast<BYTE>((pixels[c] * a + back[c] * (255 - a) + 127) / 255);
    }
    return 1;
}

}  // namespace QOR
