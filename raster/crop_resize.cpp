// Crop and resize kernels.

#include <algorithm>
#include <cstring>

#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/pixel_buffer.h"

namespace QOR {

namespace {

// The rectangle checks of both crop kernels, compared as unsigned values; sums in
// 64 bits so that a huge x or width cannot wrap past the limit.
bool CropRectInside(unsigned sourceWidth, unsigned sourceHeight, unsigned x, unsigned y,
                    unsigned cropWidth, unsigned cropHeight) {
    return x < sourceWidth && y < sourceHeight && cropWidth <= sourceWidth &&
           cropHeight <= sourceHeight &&
           static_cast<uint64_t>(x) + cropWidth <= sourceWidth &&
           static_cast<uint64_t>(y) + cropHeight <= sourceHeight;
}

// A source position clamped to at most size - 1, then to at least 0.
inline double ClampPosition(double position, unsigned size) {
    return std::max(std::min(position, static_cast<double>(size - 1)), 0.0);
}

// The two source rows of destination row i and the position between them.
struct SourceRows {
    double y;
    unsigned y0, y1;
};
inline SourceRows RowsFor(unsigned i, double rowScale, unsigned sourceHeight) {
    const double y = ClampPosition(static_cast<double>(i) * rowScale, sourceHeight);
    const unsigned y0 = static_cast<unsigned>(y);
    return {y, y0, std::min(y0 + 1, sourceHeight - 1)};
}

// Per destination column: where its two source pixels start (column x step) and
// their weights, as the horizontal pass computes them for every row.
void ComputeColumnWeights(const double* positions, unsigned width, unsigned sourceWidth, unsigned step,
                          uint32_t* at0, uint32_t* at1, double* weights0, double* weights1) {
    for (unsigned j = 0; j < width; ++j) {
        const double x = positions[j];
        const unsigned x0 = static_cast<unsigned>(x);
        const unsigned x1 = std::min(x0 + 1, sourceWidth - 1);
        at0[j] = x0 * step;
        at1[j] = x1 * step;
        weights0[j] = (x0 + 1) - x;
        weights1[j] = x - x0;
    }
}

// Two horizontally passed rows, each remembering its source row: a destination row
// whose source rows were passed for the previous one reuses them (the pass of a
// row always gives the same values). pass(rowBuffer, sourceRow) fills a buffer.
template <typename T>
class CTwoPassedRows {
public:
    CTwoPassedRows(T* first, T* second) : slot0_{first, -1}, slot1_{second, -1} {}

    // Rows y0 and y1 passed; on the last source row y1 equals y0 (its weight is 0).
    template <typename Pass>
    void Fetch(unsigned y0, unsigned y1, Pass&& pass) {
        if (slot0_.sourceRow != y0) {
            if (slot1_.sourceRow == y0 || slot0_.sourceRow == y1) std::swap(slot0_, slot1_);
            if (slot0_.sourceRow != y0) Fill(slot0_, y0, pass);
        }
        if (y1 != y0 && slot1_.sourceRow != y1) Fill(slot1_, y1, pass);
        row1_ = y1 == y0 ? slot0_.data : slot1_.data;
    }
    const T* Row0() const { return slot0_.data; }
    const T* Row1() const { return row1_; }

private:
    struct Slot {
        T* data;
        int64_t sourceRow;  // -1: nothing passed yet
    };
    template <typename Pass>
    static void Fill(Slot& slot, unsigned sourceRow, Pass& pass) {
        pass(slot.data, sourceRow);
        slot.sourceRow = sourceRow;
    }
    Slot slot0_, slot1_;
    const T* row1_ = nullptr;
};

}  // namespace

int CImgUtil::Crop(const BYTE* source, BYTE* destination, unsigned sourceWidth,
                   unsigned sourceHeight, unsigned bytesPerPixel, unsigned x, unsigned y,
                   unsigned cropWidth, unsigned cropHeight) {
    errorText = "";
    if (source == nullptr || destination == nullptr || source == destination)
        return Fail(kInvalidParameter);
    if (!CropRectInside(sourceWidth, sourceHeight, x, y, cropWidth, cropHeight) ||
        !FitsImageBuffer(SizeProduct(sourceWidth, bytesPerPixel), sourceHeight))
        return Fail(kInvalidParameter);
    const size_t sourceStride = static_cast<size_t>(sourceWidth) * bytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(cropWidth) * bytesPerPixel;
    const BYTE* in = source + static_cast<size_t>(y) * sourceStride +
                     static_cast<size_t>(x) * bytesPerPixel;
    for (unsigned i = 0; i < cropHeight; ++i) {
        memcpy(destination, in, rowBytes);
        destination += rowBytes;
        in += sourceStride;
    }
    return 1;
}

int CImgUtil::Crop1Bit(const BYTE* source, BYTE* destination, unsigned sourceWidth,
                       unsigned sourceHeight, unsigned x, unsigned y, unsigned cropWidth,
                       unsigned cropHeight) {
    errorText = "";
    if (source == nullptr || destination == nullptr || source == destination)
        return Fail(kInvalidParameter);
    if (!CropRectInside(sourceWidth, sourceHeight, x, y, cropWidth, cropHeight) ||
        !FitsImageBuffer(RowBytes1Bit(sourceWidth), sourceHeight))
        return Fail(kInvalidParameter);
    const size_t sourceStride = RowBytes1Bit(sourceWidth);
    const size_t destinationStride = RowBytes1Bit(cropWidth);
    const BYTE* in = source + static_cast<size_t>(y) * sourceStride;
    for (unsigned i = 0; i < cropHeight; ++i) {
        for (unsigned k = 0; k < cropWidth; ++k) {
            unsigned sx = x + k;
            BYTE mask = static_cast<BYTE>(0x80 >> (k & 7));
            if (in[sx >> 3] & (0x80 >> (sx & 7)))
                destination[k >> 3] |= mask;
            else
                destination[k >> 3] &= static_cast<BYTE>(~mask);
        }
        destination += destinationStride;
        in += sourceStride;
    }
    return 1;
}

bool CImgUtil::ResizeScratchFits(unsigned destinationWidth, int bitsPerPixel, int smooth) {
    // The largest array of each kernel: 1 bit, the source positions (doubles);
    // smooth 8 bits, two tables of doubles; smooth 24 bits, two rows of three
    // doubles a pixel; nearest neighbour, the table of source columns.
    uint64_t bytes;
    if (bitsPerPixel == 1)
        bytes = uint64_t{destinationWidth} * sizeof(double);
    else if (smooth != 0)
        bytes = uint64_t{destinationWidth} * 2 * sizeof(double) * (bitsPerPixel == 24 ? 3 : 1);
    else
        bytes = uint64_t{destinationWidth} * sizeof(uint32_t);
    return bytes <= Platform::kGlobalBlockMax;
}

void CImgUtil::ComputeSourcePositions(unsigned sourceSize, unsigned destinationSize,
                                      double* positions) {
    const double scale = static_cast<double>(sourceSize) / static_cast<double>(destinationSize);
    for (unsigned i = 0; i < destinationSize; ++i)
        positions[i] = ClampPosition(static_cast<double>(i) * scale, sourceSize);
}

int CImgUtil::ResizeNearest(const BYTE* source, unsigned sourceWidth, unsigned sourceHeight,
                            unsigned bytesPerPixel, BYTE* destination, unsigned destinationWidth,
                            unsigned destinationHeight) {
    errorText = "";
    if (source == nullptr || destination == nullptr || sourceWidth == 0 ||
        destinationWidth == 0 || sourceHeight == 0 || destinationHeight == 0 ||
        bytesPerPixel == 0)
        return Fail(kInvalidParameter);
    if (!FitsImageBuffer(SizeProduct(sourceWidth, bytesPerPixel), sourceHeight) ||
        !FitsImageBuffer(SizeProduct(destinationWidth, bytesPerPixel), destinationHeight))
        return Fail(kInvalidParameter);
    const double columnScale =
        static_cast<double>(sourceWidth) / static_cast<double>(destinationWidth);
    const double rowScale =
        static_cast<double>(sourceHeight) / static_cast<double>(destinationHeight);
    // Byte offsets of the source columns, computed once: the same truncation per
    // column as per pixel.
    CPixelBuffer<uint32_t> columns;
    if (columns.Resize(static_cast<int32_t>(destinationWidth)).data == nullptr)
        return Fail(kOutOfMemory);
    for (unsigned x = 0; x < destinationWidth; ++x)
        columns.data[x] = static_cast<uint32_t>(
            static_cast<int64_t>(static_cast<double>(x) * columnScale) * bytesPerPixel);
    const size_t sourceStride = static_cast<size_t>(sourceWidth) * bytesPerPixel;
    const size_t destinationStride = static_cast<size_t>(destinationWidth) * bytesPerPixel;
    CRowProgress report(*this);
    for (unsigned y = 0; y < destinationHeight; ++y) {
        const int64_t sy = static_cast<int64_t>(static_cast<double>(y) * rowScale);
        const BYTE* in = source + static_cast<size_t>(sy) * sourceStride;
        BYTE* out = destination + static_cast<size_t>(y) * destinationStride;
        switch (bytesPerPixel) {
            case 1:
                for (unsigned x = 0; x < destinationWidth; ++x) out[x] = in[columns.data[x]];
                break;
            case 3:
                for (unsigned x = 0; x < destinationWidth; ++x) {
                    const BYTE* p = in + columns.data[x];
                    out[3 * x] = p[0];
                    out[3 * x + 1] = p[1];
                    out[3 * x + 2] = p[2];
                }
                break;
            default:
                for (unsigned x = 0; x < destinationWidth; ++x)
                    memcpy(out + static_cast<size_t>(x) * bytesPerPixel, in + columns.data[x],
                           bytesPerPixel);
                break;
        }
        if (!report.Row(y, destinationHeight)) break;
    }
    return 1;
}

int CImgUtil::ResizeBilinear24(const BYTE* source, unsigned sourceWidth, unsigned sourceHeight,
                               BYTE* destination, unsigned destinationWidth,
                               unsigned destinationHeight, unsigned bytesPerPixel) {
    errorText = "";
    if (source == nullptr || destination == nullptr || sourceWidth == 0 || sourceHeight == 0 ||
        destinationWidth == 0 || destinationHeight == 0 || bytesPerPixel == 0)
        return Fail(kInvalidParameter);
    if (!FitsImageBuffer(SizeProduct(sourceWidth, bytesPerPixel), sourceHeight) ||
        !FitsImageBuffer(SizeProduct(destinationWidth, bytesPerPixel), destinationHeight))
        return Fail(kInvalidParameter);
    return ResizeBilinearRows(destinationWidth, destinationHeight, sourceWidth, sourceHeight,
                              source, destination, bytesPerPixel);
}

void CImgUtil::InterpolateRowBilinear(const BYTE* sourceRow, double* row,
                                      const uint32_t* offsets0, const uint32_t* offsets1,
                                      const double* weights0, const double* weights1,
                                      unsigned width, unsigned bytesPerPixel) {
    if (bytesPerPixel == 3) {
        for (unsigned j = 0; j < width; ++j, row += 3) {
            const BYTE* p0 = sourceRow + offsets0[j];
            const BYTE* p1 = sourceRow + offsets1[j];
            const double w0 = weights0[j], w1 = weights1[j];
            row[0] = p0[0] * w0 + p1[0] * w1;
            row[1] = p0[1] * w0 + p1[1] * w1;
            row[2] = p0[2] * w0 + p1[2] * w1;
        }
        return;
    }
    for (unsigned j = 0; j < width; ++j, row += bytesPerPixel) {
        const BYTE* p0 = sourceRow + offsets0[j];
        const BYTE* p1 = sourceRow + offsets1[j];
        for (unsigned c = 0; c < bytesPerPixel; ++c)
            row[c] = p0[c] * weights0[j] + p1[c] * weights1[j];
    }
}

// Two interpolated rows of doubles, each remembering its source row: a destination
// row whose source rows were already interpolated for the previous one reuses them
// (the horizontal pass of a row always gives the same values).
int CImgUtil::ResizeBilinearRows(unsigned destinationWidth, unsigned destinationHeight,
                                 unsigned sourceWidth, unsigned sourceHeight, const BYTE* source,
                                 BYTE* destination, unsigned bytesPerPixel) {
    const uint64_t rowValues = SizeProduct(destinationWidth, bytesPerPixel);
    CPixelBuffer<double> rows;
    CPixelBuffer<double> positions;
    CPixelBuffer<double> weights;
    CPixelBuffer<uint32_t> offsets;
    if (rowValues > INT32_MAX / 2 ||
        rows.Resize(static_cast<int32_t>(2 * rowValues)).data == nullptr ||
        positions.Resize(static_cast<int32_t>(destinationWidth)).data == nullptr ||
        weights.Resize(static_cast<int32_t>(2 * static_cast<uint64_t>(destinationWidth))).data ==
            nullptr ||
        offsets.Resize(static_cast<int32_t>(2 * static_cast<uint64_t>(destinationWidth))).data ==
            nullptr)
        return Fail(kOutOfMemory);
    ComputeSourcePositions(sourceWidth, destinationWidth, positions.data);
    uint32_t* offsets0 = offsets.data;
    uint32_t* offsets1 = offsets.data + destinationWidth;
    double* weights0 = weights.data;
    double* weights1 = weights.data + destinationWidth;
    ComputeColumnWeights(positions.data, destinationWidth, sourceWidth, bytesPerPixel, offsets0, offsets1, weights0,
                         weights1);
    CTwoPassedRows<double> passed(rows.data, rows.data + rowValues);
    const size_t sourceStride = static_cast<size_t>(sourceWidth) * bytesPerPixel;
    auto interpolate = [&](double* values, unsigned sourceRow) {
        InterpolateRowBilinear(source + sourceRow * sourceStride, values, offsets0, offsets1, weights0, weights1,
                               destinationWidth, bytesPerPixel);
    };
    const double rowScale =
        static_cast<double>(sourceHeight) / static_cast<double>(destinationHeight);
    CRowProgress report(*this);
    for (unsigned i = 0; i < destinationHeight; ++i) {
        const auto [y, y0, y1] = RowsFor(i, rowScale, sourceHeight);
        passed.Fetch(y0, y1, interpolate);
        const double* row0 = passed.Row0();
        const double* row1 = passed.Row1();
        const double wy0 = (y0 + 1) - y;
        const double wy1 = y - y0;
        BYTE* out = destination + static_cast<size_t>(i) * rowValues;
        for (uint64_t k = 0; k < rowValues; ++k)
            out[k] = static_cast<BYTE>(static_cast<int>(row0[k] * wy0 + row1[k] * wy1));
        if (!report.Row(i, destinationHeight)) break;
    }
    return 1;
}

namespace {

// The palette entry nearest to a colour, the answer FindNearestPaletteIndex gives.
// On the grey ramp a grey is its own index. Other palettes keep the answers of
// the search in a direct-mapped cache: a slot holds the last colour met there
// with its entry (every slot starts with black's answer, so none is empty).
class CNearestEntry {
public:
    bool Init(const RGBQUAD* palette, unsigned count, const int* squares) {
        palette_ = palette;
        count_ = count;
        squares_ = squares;
        greyRamp_ = count == 256;
        for (unsigned i = 0; i < count && greyRamp_; ++i)
            greyRamp_ = palette[i].rgbRed == i && palette[i].rgbGreen == i && palette[i].rgbBlue == i;
        for (unsigned i = 0; i < count; ++i) byRed_[i] = (uint32_t(palette[i].rgbRed) << 8) | i;
        std::sort(byRed_, byRed_ + count);
        if (slots_.Resize(kSlots).data == nullptr) return false;
        const uint32_t black = Search(0, 0, 0);
        std::fill(slots_.data, slots_.data + kSlots, black);
        return true;
    }

    bool IsGreyRamp() const { return greyRamp_; }

    BYTE Find(unsigned red, unsigned green, unsigned blue) {
        if (greyRamp_ && red == green && green == blue) return static_cast<BYTE>(red);
        const uint32_t colour = red | (green << 8) | (blue << 16);
        uint32_t& slot = slots_.data[(colour * 2654435761u) >> (32 - kSlotBits)];
        if ((slot >> 8) != colour) slot = Search(red, green, blue);
        return static_cast<BYTE>(slot);
    }

private:
    static constexpr int kSlotBits = 16;
    static constexpr int32_t kSlots = 1 << kSlotBits;

    // The colour in the top 24 bits, its entry in the low 8: the smallest distance,
    // of equal ones the lowest index, as the search in index order finds. The
    // entries are walked by red outwards from the colour's red and a side stops
    // where the red difference alone passes the best distance.
    uint32_t Search(unsigned red, unsigned green, unsigned blue) const {
        unsigned best = 0x30000, index = 0;
        auto consider = [&](uint32_t key) {
            const RGBQUAD& e = palette_[key & 0xFF];
            const unsigned d = static_cast<unsigned>(squares_[e.rgbRed - int(red)] + squares_[e.rgbGreen - int(green)] +
                                                     squares_[e.rgbBlue - int(blue)]);
            if (d < best || (d == best && (key & 0xFF) < index)) {
                best = d;
                index = key & 0xFF;
            }
        };
        const uint32_t* end = byRed_ + count_;
        const uint32_t* up = std::lower_bound(byRed_, end, uint32_t(red) << 8);
        const uint32_t* down = up;
        bool goUp = up != end, goDown = down != byRed_;
        while (goUp || goDown) {
            if (goUp) {
                const int dr = int(*up >> 8) - int(red);
                if (unsigned(dr * dr) > best) {
                    goUp = false;
                } else {
                    consider(*up);
                    goUp = ++up != end;
                }
            }
            if (goDown) {
                const int dr = int(red) - int(down[-1] >> 8);
                if (unsigned(dr * dr) > best) {
                    goDown = false;
                } else {
                    consider(*--down);
                    goDown = down != byRed_;
                }
            }
        }
        return ((red | (green << 8) | (blue << 16)) << 8) | index;
    }

    const RGBQUAD* palette_ = nullptr;
    unsigned count_ = 0;
    const int* squares_ = nullptr;
    bool greyRamp_ = false;
    uint32_t byRed_[256];  // red in bits 8..15, the index in the low 8, sorted
    CPixelBuffer<uint32_t> slots_;
};

// The entry nearest to the mix a x w0 + b x w1, each channel truncated.
inline BYTE MixToNearest(const RGBQUAD& a, const RGBQUAD& b, double w0, double w1, CNearestEntry& nearest) {
    const int red = static_cast<int>(a.rgbRed * w0 + b.rgbRed * w1);
    const int green = static_cast<int>(a.rgbGreen * w0 + b.rgbGreen * w1);
    const int blue = static_cast<int>(a.rgbBlue * w0 + b.rgbBlue * w1);
    return nearest.Find(static_cast<BYTE>(red), static_cast<BYTE>(green), static_cast<BYTE>(blue));
}

// One horizontal pass of a palette row into entry indexes, with the source
// columns and weights of each destination column.
void InterpolateRowPalette(const BYTE* sourceRow, BYTE* indexRow, const uint32_t* columns0,
                           const uint32_t* columns1, const double* weights0, const double* weights1,
                           unsigned width, const RGBQUAD* palette, CNearestEntry& nearest) {
    if (nearest.IsGreyRamp()) {
        // Entry i is (i, i, i): the mix of one channel is the index.
        for (unsigned j = 0; j < width; ++j)
            indexRow[j] = static_cast<BYTE>(
                static_cast<int>(sourceRow[columns0[j]] * weights0[j] + sourceRow[columns1[j]] * weights1[j]));
        return;
    }
    for (unsigned j = 0; j < width; ++j)
        indexRow[j] = MixToNearest(palette[sourceRow[columns0[j]]], palette[sourceRow[columns1[j]]], weights0[j],
                                   weights1[j], nearest);
}

}  // namespace

// Every mixed colour is mapped back by CNearestEntry, and a destination row whose
// source rows were passed horizontally for the previous one reuses their indexes:
// the same bytes as a search over the palette for every pixel.
int CImgUtil::ResizeSmooth8(unsigned destinationWidth, unsigned destinationHeight,
                            unsigned sourceWidth, unsigned sourceHeight, const BYTE* source,
                            unsigned paletteCount, const RGBQUAD* palette, BYTE* destination) {
    errorText = "";
    if (source == nullptr || destination == nullptr || palette == nullptr || sourceWidth == 0 ||
        sourceHeight == 0 || destinationWidth == 0 || destinationHeight == 0 ||
        source == destination)
        return Fail(kInvalidParameter);
    if (!FitsImageBuffer(sourceWidth, sourceHeight) ||
        !FitsImageBuffer(destinationWidth, destinationHeight))
        return Fail(kInvalidParameter);
    // Indexes at or beyond the entry count read as black; the search never looks
    // past the count.
    RGBQUAD entries[256];
    ExpandPalette(palette, paletteCount, entries);
    const unsigned count = std::min(paletteCount, 256u);
    int squareTable[511];
    int* squares = nullptr;
    BuildSquareTable(&squares, squareTable);
    CPixelBuffer<BYTE> indexRows;
    CPixelBuffer<double> positions;
    CPixelBuffer<double> weights;
    CPixelBuffer<uint32_t> columns;
    CNearestEntry nearest;
    CPixelBuffer<uint32_t> pairStamps;  // the row whose mix pairEntries holds
    CPixelBuffer<BYTE> pairEntries;
    const int32_t twoRows = static_cast<int32_t>(2 * static_cast<uint64_t>(destinationWidth));
    if (indexRows.Resize(twoRows).data == nullptr ||
        positions.Resize(static_cast<int32_t>(destinationWidth)).data == nullptr ||
        weights.Resize(twoRows).data == nullptr || columns.Resize(twoRows).data == nullptr ||
        !nearest.Init(entries, count, squares) || pairStamps.Resize(65536).data == nullptr ||
        pairEntries.Resize(65536).data == nullptr)
        return Fail(kOutOfMemory);
    std::fill(pairStamps.data, pairStamps.data + 65536, 0u);
    uint32_t rowStamp = 0;
    ComputeSourcePositions(sourceWidth, destinationWidth, positions.data);
    uint32_t* columns0 = columns.data;
    uint32_t* columns1 = columns.data + destinationWidth;
    double* weights0 = weights.data;
    double* weights1 = weights.data + destinationWidth;
    ComputeColumnWeights(positions.data, destinationWidth, sourceWidth, 1, columns0, columns1, weights0, weights1);
    CTwoPassedRows<BYTE> passed(indexRows.data, indexRows.data + destinationWidth);
    auto pass = [&](BYTE* indexes, unsigned sourceRow) {
        InterpolateRowPalette(source + static_cast<size_t>(sourceRow) * sourceWidth, indexes, columns0, columns1,
                              weights0, weights1, destinationWidth, entries, nearest);
    };
    const double rowScale =
        static_cast<double>(sourceHeight) / static_cast<double>(destinationHeight);
    CRowProgress report(*this);
    for (unsigned i = 0; i < destinationHeight; ++i) {
        const auto [y, y0, y1] = RowsFor(i, rowScale, sourceHeight);
        passed.Fetch(y0, y1, pass);
        const BYTE* index0 = passed.Row0();
        const BYTE* index1 = passed.Row1();
        const double w0 = (y0 + 1) - y;
        const double w1 = y - y0;
        BYTE* out = destination + static_cast<size_t>(i) * destinationWidth;
        if (nearest.IsGreyRamp()) {
            for (unsigned j = 0; j < destinationWidth; ++j)
                out[j] = static_cast<BYTE>(static_cast<int>(index0[j] * w0 + index1[j] * w1));
        } else {
            // One row mixes every pair of entries with the same weights: each pair
            // is mixed and looked up once a row.
            ++rowStamp;
            for (unsigned j = 0; j < destinationWidth; ++j) {
                const unsigned pair = (unsigned(index0[j]) << 8) | index1[j];
                if (pairStamps.data[pair] != rowStamp) {
                    pairStamps.data[pair] = rowStamp;
                    pairEntries.data[pair] = MixToNearest(entries[index0[j]], entries[index1[j]], w0, w1, nearest);
                }
                out[j] = pairEntries.data[pair];
            }
        }
        if (!report.Row(i, destinationHeight)) break;
    }
    return 1;
}

void CImgUtil::ResampleRow1Bit(const BYTE* sourceRow, BYTE* row, const double* positions,
                               unsigned width, unsigned sourceWidth) {
    for (unsigned i = 0; i < width; ++i) {
        const double x = positions[i];
        const unsigned x0 = static_cast<unsigned>(x);
        // An exact half goes to the right-hand pixel.
        const unsigned column = ((x0 + 1) - x > 0.5) ? x0 : std::min(x0 + 1, sourceWidth - 1);
        const BYTE mask = static_cast<BYTE>(0x80 >> (i & 7));
        if (sourceRow[column >> 3] & (0x80 >> (column & 7)))
            row[i >> 3] |= mask;
        else
            row[i >> 3] &= static_cast<BYTE>(~mask);
    }
}

int CImgUtil::Resize1Bit(unsigned destinationWidth, unsigned destinationHeight,
                         unsigned sourceWidth, unsigned sourceHeight, const BYTE* source,
                         BYTE* destination) {
    errorText = "";
    errorCode = 0;
    if (source == nullptr || destination == nullptr || sourceWidth == 0 || sourceHeight == 0 ||
        destinationWidth == 0 || destinationHeight == 0 || source == destination ||
        !FitsImageBuffer(RowBytes1Bit(sourceWidth), sourceHeight) ||
        !FitsImageBuffer(RowBytes1Bit(destinationWidth), destinationHeight)) {
        errorCode = 105;
        return 0;
    }
    const size_t sourceStride = RowBytes1Bit(sourceWidth);
    const size_t destinationStride = RowBytes1Bit(destinationWidth);
    CPixelBuffer<BYTE> row;
    CPixelBuffer<double> positions;
    if (row.Resize(static_cast<int32_t>(2 * destinationStride)).data == nullptr ||
        positions.Resize(static_cast<int32_t>(destinationWidth)).data == nullptr)
        return Fail(kOutOfMemory);
    memset(row.data, 0, 2 * destinationStride);
    ComputeSourcePositions(sourceWidth, destinationWidth, positions.data);
    const double rowScale =
        static_cast<double>(sourceHeight) / static_cast<double>(destinationHeight);
    CRowProgress report(*this);
    for (unsigned k = 0; k < destinationHeight; ++k) {
        const double y = ClampPosition(static_cast<double>(k) * rowScale, sourceHeight);
        const unsigned y0 = static_cast<unsigned>(y);
        const unsigned sourceRow = ((y0 + 1) - y >= 0.5) ? y0 : std::min(y0 + 1, sourceHeight - 1);
        ResampleRow1Bit(source + sourceRow * sourceStride, row.data, positions.data,
                        destinationWidth, sourceWidth);
        memcpy(destination + static_cast<size_t>(k) * destinationStride, row.data,
               destinationStride);
        if (!report.Row(k, destinationHeight)) break;
    }
    return 1;
}

}  // namespace QOR
