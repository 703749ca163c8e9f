// Crop and resize kernels.

#include <algorithm>
#include <cstdlib>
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

// The palette entry nearest to a colour, the answer FindNearestPaletteIndex gives
// (the smallest squared distance, of equal ones the lowest index). On the grey
// ramp a grey is its own index. Other palettes keep the answers of the search in
// a direct-mapped cache: a slot holds the last colour met there with its entry
// (every slot starts with black's answer, so none is empty).
//
// The search divides RGB space into 16 x 16 x 16 cells. The first colour met in a
// cell builds the cell's list of candidates: the entries that can be nearest to
// some colour of the cell. The nearest entry of a colour is no farther than any
// other, so no farther than the smallest "farthest distance to the cell" of all
// entries; an entry whose nearest distance to the cell exceeds that bound never
// wins and is left out, and an entry tied with the winner is never left out. Of
// entries of one colour only the lowest index is kept (a later one never wins).
// The lists are in index order and the search keeps the first smallest distance,
// so a tie gives the lowest index, as the search over the whole palette does.
class CNearestEntry {
public:
    // palette holds 256 entries, of which the search looks at the first count.
    bool Init(const RGBQUAD* palette, unsigned count) {
        palette_ = palette;
        std::fill(ownColour_, ownColour_ + 256, uint16_t{0x100});
        greyRamp_ = count == 256;
        for (unsigned i = 0; i < count && greyRamp_; ++i)
            greyRamp_ = palette[i].rgbRed == i && palette[i].rgbGreen == i && palette[i].rgbBlue == i;
        // The first index of each colour, back in index order.
        uint32_t keys[256];
        for (unsigned i = 0; i < count; ++i)
            keys[i] = (ColourOf(palette[i]) << 8) | i;
        std::sort(keys, keys + count);
        unsigned distinct = 0;
        for (unsigned i = 0; i < count; ++i)
            if (i == 0 || (keys[i] >> 8) != (keys[i - 1] >> 8)) keys[distinct++] = keys[i] & 0xFF;
        std::sort(keys, keys + distinct);
        distinct_ = distinct;
        for (unsigned k = 0; k < distinct; ++k) {
            const RGBQUAD& e = palette[keys[k]];
            red_[k] = e.rgbRed;
            green_[k] = e.rgbGreen;
            blue_[k] = e.rgbBlue;
            index_[k] = static_cast<BYTE>(keys[k]);
        }
        if (slots_.Resize(kSlots).data == nullptr || cells_.Resize(kCells).data == nullptr ||
            lists_.Resize(kCells * static_cast<int32_t>(std::max(distinct, 1u))).data == nullptr)
            return false;
        std::fill(cells_.data, cells_.data + kCells, kNotBuilt);
        listsEnd_ = 0;
        std::fill(slots_.data, slots_.data + kSlots, uint32_t{Search(0, 0, 0)});  // black: colour 0
        return true;
    }

    bool IsGreyRamp() const { return greyRamp_; }

    // The entry nearest to the colour of entry i, remembered.
    BYTE FindEntry(BYTE i) {
        if (ownColour_[i] > 0xFF) ownColour_[i] = Find(palette_[i].rgbRed, palette_[i].rgbGreen, palette_[i].rgbBlue);
        return static_cast<BYTE>(ownColour_[i]);
    }

    BYTE Find(unsigned red, unsigned green, unsigned blue) {
        if (greyRamp_ && red == green && green == blue) return static_cast<BYTE>(red);
        const uint32_t colour = red | (green << 8) | (blue << 16);
        uint32_t& slot = slots_.data[(colour * 2654435761u) >> (32 - kSlotBits)];
        if ((slot >> 8) != colour) slot = (colour << 8) | Search(red, green, blue);
        return static_cast<BYTE>(slot);
    }

    // The nearest entry without the cache.
    BYTE Search(unsigned red, unsigned green, unsigned blue) {
        if (distinct_ == 0) return 0;
        const unsigned cell = (red >> kCellBits) | ((green >> kCellBits) << kCellsBits) |
                              ((blue >> kCellBits) << (2 * kCellsBits));
        if (cells_.data[cell] == kNotBuilt) BuildList(cell);
        const BYTE* list = lists_.data + (cells_.data[cell] >> 9);
        const unsigned length = cells_.data[cell] & 0x1FF;
        // The distance above the position: the smallest key is the first of the
        // smallest distance (3 x 255 x 255 fits in 24 bits).
        uint32_t best = ~0u;
        for (unsigned k = 0; k < length; ++k) {
            const unsigned e = list[k];
            const int dr = int(red_[e]) - int(red), dg = int(green_[e]) - int(green), db = int(blue_[e]) - int(blue);
            best = std::min(best, (uint32_t(dr * dr + dg * dg + db * db) << 8) | e);
        }
        return index_[best & 0xFF];
    }

private:
    static constexpr int kSlotBits = 16;
    static constexpr int32_t kSlots = 1 << kSlotBits;
    static constexpr unsigned kCellBits = 4;                 // a cell spans 16 values a channel
    static constexpr unsigned kCellsBits = 8 - kCellBits;     // 16 cells a channel
    static constexpr int32_t kCells = 1 << (3 * kCellsBits);  // 4096
    static constexpr uint32_t kNotBuilt = ~0u;

    static uint32_t ColourOf(const RGBQUAD& e) {
        return uint32_t(e.rgbRed) | (uint32_t(e.rgbGreen) << 8) | (uint32_t(e.rgbBlue) << 16);
    }

    // The squared distances from a value to the nearest and the farthest value
    // of the span low .. low + 15, added to near and far.
    static void AddSpanDistances(int value, int low, unsigned& near, unsigned& far) {
        const int high = low + (1 << kCellBits) - 1;
        const int n = value < low ? low - value : value > high ? value - high : 0;
        const int f = std::max(std::abs(value - low), std::abs(value - high));
        near += unsigned(n * n);
        far += unsigned(f * f);
    }

    void BuildList(unsigned cell) {
        const int redLow = int(cell & ((1 << kCellsBits) - 1)) << kCellBits;
        const int greenLow = int((cell >> kCellsBits) & ((1 << kCellsBits) - 1)) << kCellBits;
        const int blueLow = int(cell >> (2 * kCellsBits)) << kCellBits;
        unsigned nearDistances[256];
        unsigned bound = ~0u;
        for (unsigned e = 0; e < distinct_; ++e) {
            unsigned near = 0, far = 0;
            AddSpanDistances(red_[e], redLow, near, far);
            AddSpanDistances(green_[e], greenLow, near, far);
            AddSpanDistances(blue_[e], blueLow, near, far);
            nearDistances[e] = near;
            bound = std::min(bound, far);
        }
        BYTE* list = lists_.data + listsEnd_;
        unsigned length = 0;
        for (unsigned e = 0; e < distinct_; ++e)
            if (nearDistances[e] <= bound) list[length++] = static_cast<BYTE>(e);
        cells_.data[cell] = (listsEnd_ << 9) | length;
        listsEnd_ += length;
    }

    const RGBQUAD* palette_ = nullptr;
    bool greyRamp_ = false;
    uint16_t ownColour_[256];  // FindEntry's answers; above 0xFF: not asked yet
    unsigned distinct_ = 0;
    // The distinct colours in the order of their first index.
    BYTE red_[256], green_[256], blue_[256], index_[256];
    CPixelBuffer<uint32_t> slots_;
    // Per cell, where its list starts in lists_ (above bit 9) and its length (bits
    // 0..8); kNotBuilt until the cell is first met. The lists follow each other in
    // the order they were built, positions in the colours above; as many a cell as
    // there are colours at most.
    CPixelBuffer<uint32_t> cells_;
    CPixelBuffer<BYTE> lists_;
    uint32_t listsEnd_ = 0;
};

// The entry nearest to the mix a x w0 + b x w1, each channel truncated.
inline BYTE MixToNearest(const RGBQUAD& a, const RGBQUAD& b, double w0, double w1, CNearestEntry& nearest) {
    const int red = static_cast<int>(a.rgbRed * w0 + b.rgbRed * w1);
    const int green = static_cast<int>(a.rgbGreen * w0 + b.rgbGreen * w1);
    const int blue = static_cast<int>(a.rgbBlue * w0 + b.rgbBlue * w1);
    return nearest.Find(static_cast<BYTE>(red), static_cast<BYTE>(green), static_cast<BYTE>(blue));
}

// The entries nearest to the mixes of pairs of entries under one pair of weights:
// while the weights hold, each pair is mixed and looked up once.
class CPairMixes {
public:
    bool Init(const RGBQUAD* palette, CNearestEntry& nearest) {
        palette_ = palette;
        nearest_ = &nearest;
        if (stamps_.Resize(65536).data == nullptr || entries_.Resize(65536).data == nullptr) return false;
        std::fill(stamps_.data, stamps_.data + 65536, 0u);
        return true;
    }

    // From now on the mixes of w0 and w1; those of other weights are forgotten.
    void Use(double w0, double w1) {
        if (Holds(w0, w1)) return;
        ++stamp_;
        w0_ = w0;
        w1_ = w1;
    }
    bool Holds(double w0, double w1) const { return w0 == w0_ && w1 == w1_; }

    BYTE Mix(BYTE a, BYTE b) {
        const unsigned pair = (unsigned(a) << 8) | b;
        if (stamps_.data[pair] != stamp_) {
            stamps_.data[pair] = stamp_;
            entries_.data[pair] = MixToNearest(palette_[a], palette_[b], w0_, w1_, *nearest_);
        }
        return entries_.data[pair];
    }

private:
    const RGBQUAD* palette_ = nullptr;
    CNearestEntry* nearest_ = nullptr;
    double w0_ = -1.0, w1_ = -1.0;  // no weights yet
    uint32_t stamp_ = 0;            // a pair's answer is current when its stamp is this
    CPixelBuffer<uint32_t> stamps_;
    CPixelBuffer<BYTE> entries_;
};

// One horizontal pass of a palette row into entry indexes, with the source
// columns and weights of each destination column.
void InterpolateRowPalette(const BYTE* sourceRow, BYTE* indexRow, const uint32_t* columns0,
                           const uint32_t* columns1, const double* weights0, const double* weights1,
                           unsigned width, const RGBQUAD* palette, CNearestEntry& nearest, CPairMixes& mixes) {
    if (nearest.IsGreyRamp()) {
        // Entry i is (i, i, i): the mix of one channel is the index.
        for (unsigned j = 0; j < width; ++j)
            indexRow[j] = static_cast<BYTE>(
                static_cast<int>(sourceRow[columns0[j]] * weights0[j] + sourceRow[columns1[j]] * weights1[j]));
        return;
    }
    for (unsigned j = 0; j < width; ++j) {
        const BYTE a = sourceRow[columns0[j]];
        const BYTE b = sourceRow[columns1[j]];
        const double w0 = weights0[j], w1 = weights1[j];
        if (w1 == 0.0 && w0 == 1.0)  // nothing mixed in: the entry's own colour
            indexRow[j] = nearest.FindEntry(a);
        else if (mixes.Holds(w0, w1))  // the weights of the current destination row
            indexRow[j] = mixes.Mix(a, b);
        else
            indexRow[j] = MixToNearest(palette[a], palette[b], w0, w1, nearest);
    }
}

// The vertical pass on the grey ramp: the mix of the two indexes is the index. Kept
// out of line, where the compiler vectorises it.
__attribute__((noinline)) void MixGreyRows(const BYTE* index0, const BYTE* index1, double w0, double w1, BYTE* out,
                                           unsigned width) {
    for (unsigned j = 0; j < width; ++j) out[j] = static_cast<BYTE>(static_cast<int>(index0[j] * w0 + index1[j] * w1));
}

}  // namespace

// Every mixed colour is mapped back by CNearestEntry, and a destination row whose
// source rows were passed horizontally for the previous one reuses their indexes:
// the same bytes as a search over the palette for every pixel. A weight of 0
// mixes nothing in (a pixel on a source pixel keeps its entry's answer), and the
// mixes of the current row's weights are looked up once per pair of entries, for
// the rows and for the columns of those weights (whole-number enlargements repeat
// them). Memory beside the rows: the colour cache (256 KB), the cells' candidate
// lists (4 KB per distinct colour at most, touched as cells are met) and the pair
// mixes (320 KB).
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
    CPixelBuffer<BYTE> indexRows;
    CPixelBuffer<double> positions;
    CPixelBuffer<double> weights;
    CPixelBuffer<uint32_t> columns;
    CNearestEntry nearest;
    CPairMixes mixes;
    const int32_t twoRows = static_cast<int32_t>(2 * static_cast<uint64_t>(destinationWidth));
    if (indexRows.Resize(twoRows).data == nullptr ||
        positions.Resize(static_cast<int32_t>(destinationWidth)).data == nullptr ||
        weights.Resize(twoRows).data == nullptr || columns.Resize(twoRows).data == nullptr ||
        !nearest.Init(entries, count) || !mixes.Init(entries, nearest))
        return Fail(kOutOfMemory);
    ComputeSourcePositions(sourceWidth, destinationWidth, positions.data);
    uint32_t* columns0 = columns.data;
    uint32_t* columns1 = columns.data + destinationWidth;
    double* weights0 = weights.data;
    double* weights1 = weights.data + destinationWidth;
    ComputeColumnWeights(positions.data, destinationWidth, sourceWidth, 1, columns0, columns1, weights0, weights1);
    CTwoPassedRows<BYTE> passed(indexRows.data, indexRows.data + destinationWidth);
    auto pass = [&](BYTE* indexes, unsigned sourceRow) {
        InterpolateRowPalette(source + static_cast<size_t>(sourceRow) * sourceWidth, indexes, columns0, columns1,
                              weights0, weights1, destinationWidth, entries, nearest, mixes);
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
            MixGreyRows(index0, index1, w0, w1, out, destinationWidth);
        } else if (w1 == 0.0 && w0 == 1.0) {
            // A row on a source row: every index of a passed row is the lowest of
            // its colour, so its own answer.
            memcpy(out, index0, destinationWidth);
        } else {
            // Rows of the same weights mix every pair of entries alike.
            mixes.Use(w0, w1);
            for (unsigned j = 0; j < destinationWidth; ++j) out[j] = mixes.Mix(index0[j], index1[j]);
        }
        if (!report.Row(i, destinationHeight)) break;
    }
    return 1;
}

namespace {

// The source column and row the 1-bit resize takes for a clamped position: an exact
// half goes to the right-hand column but stays on the upper row.
unsigned NearestColumn1Bit(double x, unsigned sourceWidth) {
    const unsigned x0 = static_cast<unsigned>(x);
    return ((x0 + 1) - x > 0.5) ? x0 : std::min(x0 + 1, sourceWidth - 1);
}

unsigned NearestRow1Bit(double y, unsigned sourceHeight) {
    const unsigned y0 = static_cast<unsigned>(y);
    return ((y0 + 1) - y >= 0.5) ? y0 : std::min(y0 + 1, sourceHeight - 1);
}

}  // namespace

void CImgUtil::ResampleRow1Bit(const BYTE* sourceRow, BYTE* row, const double* positions,
                               unsigned width, unsigned sourceWidth) {
    for (unsigned i = 0; i < width; ++i) {
        const unsigned column = NearestColumn1Bit(positions[i], sourceWidth);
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
        const unsigned sourceRow =
            NearestRow1Bit(ClampPosition(static_cast<double>(k) * rowScale, sourceHeight), sourceHeight);
        ResampleRow1Bit(source + sourceRow * sourceStride, row.data, positions.data,
                        destinationWidth, sourceWidth);
        memcpy(destination + static_cast<size_t>(k) * destinationStride, row.data,
               destinationStride);
        if (!report.Row(k, destinationHeight)) break;
    }
    return 1;
}

int CImgUtil::ResizePlaneAs1Bit(unsigned destinationWidth, unsigned destinationHeight,
                                unsigned sourceWidth, unsigned sourceHeight, const BYTE* source,
                                BYTE* destination) {
    errorText = "";
    if (source == nullptr || destination == nullptr || sourceWidth == 0 || sourceHeight == 0 ||
        destinationWidth == 0 || destinationHeight == 0 || !FitsImageBuffer(sourceWidth, sourceHeight) ||
        !FitsImageBuffer(destinationWidth, destinationHeight))
        return Fail(kInvalidParameter);
    CPixelBuffer<uint32_t> columns;
    CPixelBuffer<double> positions;
    if (columns.Resize(static_cast<int32_t>(destinationWidth)).data == nullptr ||
        positions.Resize(static_cast<int32_t>(destinationWidth)).data == nullptr)
        return Fail(kOutOfMemory);
    ComputeSourcePositions(sourceWidth, destinationWidth, positions.data);
    for (unsigned i = 0; i < destinationWidth; ++i) columns.data[i] = NearestColumn1Bit(positions.data[i], sourceWidth);
    const double rowScale = static_cast<double>(sourceHeight) / static_cast<double>(destinationHeight);
    for (unsigned k = 0; k < destinationHeight; ++k) {
        const unsigned sourceRow =
            NearestRow1Bit(ClampPosition(static_cast<double>(k) * rowScale, sourceHeight), sourceHeight);
        const BYTE* in = source + static_cast<size_t>(sourceRow) * sourceWidth;
        BYTE* out = destination + static_cast<size_t>(k) * destinationWidth;
        for (unsigned i = 0; i < destinationWidth; ++i) out[i] = in[columns.data[i]];
    }
    return 1;
}

}  // namespace QOR
