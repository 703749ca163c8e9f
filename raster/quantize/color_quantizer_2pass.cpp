/*
 * Reduces a 24-bit picture to a palette and one index byte per pixel.
 * CImgUtil::QuantizeColors2Pass first tries an exact mapping and only then runs the quantizer,
 * whose calls must keep their order: Init, StartPass(true), AccumulateHistogram, FinishFirstPass,
 * StartPass(false), QuantizeRows. The passes share one 16-bit cell array: first it holds pixel
 * counts, from which boxes are split and averaged into palette colours, then, once cleared, it
 * caches palette index + 1 for each cell. Cells of that cache are filled a block at a time, when a
 * pixel first lands in an empty one.
 */
#include "raster/quantize/color_quantizer_2pass.h"

#include <climits>
#include <cstring>
#include <vector>

#include "foundation/text_exception.h"
#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/quantize/quantizer_support.h"

namespace QOR {

namespace {

// Sample values per histogram cell on each axis (5, 6 and 5 bits kept), and the
// axis weights of the colour distance (red 2, green 3, blue 1).
constexpr int kShift0 = 3, kShift1 = 2, kShift2 = 3;
constexpr int kScale0 = 2, kScale1 = 3, kScale2 = 1;
// Inverse-map update blocks: 4 x 8 x 4 cells (32 sample values on each axis).
constexpr int kBlockLog0 = 2, kBlockLog1 = 3, kBlockLog2 = 2;
constexpr int kBlockShift0 = kShift0 + kBlockLog0;
constexpr int kBlockShift1 = kShift1 + kBlockLog1;
constexpr int kBlockShift2 = kShift2 + kBlockLog2;
constexpr int kBlock0 = 1 << kBlockLog0, kBlock1 = 1 << kBlockLog1, kBlock2 = 1 << kBlockLog2;
// 4 * 8 * 4 = 128 cells, the size of the best array that FindBestColors fills and FillInverseMap
// copies out.
constexpr int kBlockCells = kBlock0 * kBlock1 * kBlock2;

const char* const kPrefix = "Error 2-pass quantizer!";

// A picture of at most colors distinct colours needs no reduction: its colours,
// in the order they first appear, become the palette and every pixel maps to its
// own colour exactly (the histogram cells' centres would move each by up to four
// levels). False, with the destination partly written, when it has more.
bool MapDistinctColours(const BYTE* source, int width, int height, BYTE* destination, size_t destinationStride,
                        int colors, RGBQUAD* palette, int* paletteCount) {
    // Open addressing over 1,024 slots (at most 257 used): key rgb + 1, 0 free.
    constexpr uint32_t kSlots = 1024;
    uint32_t keys[kSlots] = {};
    BYTE indexes[kSlots];
    uint32_t found[256];
    int count = 0;
    // No real key is 0, because 1 is added to each, so the first pixel always goes through the
    // table and sets lastIndex.
    uint32_t lastKey = 0;
    BYTE lastIndex = 0;
    for (int y = 0; y < height; ++y) {
        const BYTE* in = source + static_cast<size_t>(y) * 3 * width;
        BYTE* out = destination + static_cast<size_t>(y) * destinationStride;
        for (int x = 0; x < width; ++x, in += 3) {
            const uint32_t key = (in[0] | in[1] << 8 | uint32_t{in[2]} << 16) + 1;
            if (key != lastKey) {
                // The multiplication wraps at 32 bits and the shift keeps the top 10 bits, giving
                // a slot from 0 to 1023. Probing must end at a match or a free slot, since the
                // table takes no more than colors entries, 256 at most, and so never fills.
                uint32_t slot = (key * 2654435761u) >> 22;
                while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & (kSlots - 1);
                if (keys[slot] == 0) {
                    // Reached for a new colour when the palette is already full. With colors = 2,
                    // the third distinct colour stops the scan; the caller then runs the
                    // quantizer, which writes each pixel's index again.
                    if (count == colors) return false;
                    keys[slot] = key;
                    indexes[slot] = static_cast<BYTE>(count);
                    found[count++] = key - 1;
                }
                lastKey = key;
                lastIndex = indexes[slot];
            }
            out[x] = lastIndex;
        }
    }
    // Entries past the colours found are set to black and the reported count is colors, not count,
    // so the caller's palette needs room for colors entries even when the picture uses fewer.
    for (int i = 0; i < colors; ++i) {
        const uint32_t rgb = i < count ? found[i] : 0;
        palette[i].rgbRed = static_cast<BYTE>(rgb);
        palette[i].rgbGreen = static_cast<BYTE>(rgb >> 8);
        palette[i].rgbBlue = static_cast<BYTE>(rgb >> 16);
    }
    *paletteCount = colors;
    return true;
}

}  // namespace

void CColorQuantizer2Pass::ThrowError(int code, int param) {
    messageCode = code;
    messageParam = param;
    ThrowQuantizerError(kPrefix, code, param);
}

// Checks the settings and allocates the working storage. The histogram and the error row are left
// uninitialised here; StartPass clears them, so neither may be used before it.
void CColorQuantizer2Pass::Init() {
    if (components != 3) ThrowError(kQuantizerNotImplemented, 0);
    if (ditherMode != 0) ditherMode = 2;  // mode 1 is Floyd-Steinberg too
    histogram.reset(new uint16_t[static_cast<size_t>(kCells0) * kCells1 * kCells2]);
    needsZeroed = true;
    rangeLimit = BuildRangeLimitTable(rangeLimitTable);
    if (desiredColors < 2) ThrowError(kQuantizerTooFewColors, 2);
    if (desiredColors > 256) ThrowError(kQuantizerTooManyColors, 256);
    // The trailing parentheses zero the block. ChoosePalette may produce fewer colours than asked
    // for, and the entries it leaves alone must read as black when the driver copies out all
    // numColors of them.
    colormapBlock.reset(new BYTE[3 * static_cast<size_t>(desiredColors)]());
    for (int c = 0; c < 3; ++c) colormap[c] = colormapBlock.get() + c * desiredColors;
    numColors = desiredColors;
    for (int c = 0; c < 3; ++c) savedColormap[c] = colormap[c];
    savedColors = desiredColors;
    if (ditherMode == 2) {
        fsErrors.reset(new int16_t[(static_cast<size_t>(width) + 2) * 3]);
        BuildErrorLimit();
    }
}

// Errors pass unchanged below 16, at half slope up to 48, and are capped at 32.
void CColorQuantizer2Pass::BuildErrorLimit() {
    errorLimitTable.reset(new int[511]);
    // Points at the middle entry so that errors from -255 to 255 index the table directly,
    // negative ones included.
    int* table = errorLimitTable.get() + 255;
    for (int e = 0; e <= 255; ++e) {
        // For example 10 stays 10, 20 becomes 18, 47 becomes 31, and 48 or more becomes 32. Both
        // branches meet at 16 and at 48, so the curve has no jump, and the negative half mirrors
        // it.
        int out = e < 16 ? e : (e < 48 ? 16 + (e - 16) / 2 : 32);
        table[e] = out;
        table[-e] = -out;
    }
    errorLimit = table;
}

// The first pass needs only a cleared histogram. The second also needs a palette, so
// FinishFirstPass must have run; its colour count is checked here because the mapping code uses
// arrays of 256 entries.
void CColorQuantizer2Pass::StartPass(bool firstPass) {
    if (!firstPass) {
        if (actualColors < 1) ThrowError(kQuantizerTooFewColors, 1);
        if (actualColors > 256) ThrowError(kQuantizerTooManyColors, 256);
        if (ditherMode == 2) {
            const size_t entries = (static_cast<size_t>(width) + 2) * 3;
            // Init has already made this row and the limit table if dithering was on then; these
            // two checks cover a ditherMode set to 2 afterwards. The row is cleared in either
            // case, so no error carries over from an earlier picture.
            if (!fsErrors) fsErrors.reset(new int16_t[entries]);
            memset(fsErrors.get(), 0, entries * sizeof(int16_t));
            if (errorLimit == nullptr) BuildErrorLimit();
            onOddRow = false;
        }
    }
    // Cleared before both passes in the normal sequence: before the first because Init allocates
    // without zeroing, before the second because the cells still hold pixel counts, which the
    // mapping would take for palette indexes.
    if (needsZeroed) {
        memset(histogram.get(), 0, sizeof(uint16_t) * kCells0 * kCells1 * kCells2);
        needsZeroed = false;
    }
}

void CColorQuantizer2Pass::AccumulateHistogram(const BYTE* const* rows, int rowCount) {
    for (int row = 0; row < rowCount; ++row) {
        const BYTE* p = rows[row];
        for (int x = 0; x < width; ++x, p += 3) {
            uint16_t& cell = Cell(p[0] >> kShift0, p[1] >> kShift1, p[2] >> kShift2);
            // The count stops at 65535. If it wrapped to 0, a heavily used cell would look empty
            // to ShrinkBox and its colour would drop out of the palette. The price is that larger
            // counts weigh no more than 65535 in ComputeColor.
            if (cell != 0xFFFF) ++cell;
        }
    }
}

// Turns the histogram into the palette, then marks the cells for clearing so that StartPass(false)
// can reuse them as the inverse map. The counts are of no use after this call.
void CColorQuantizer2Pass::FinishFirstPass() {
    for (int c = 0; c < 3; ++c) colormap[c] = savedColormap[c];
    ChoosePalette(savedColors);
    needsZeroed = true;
}

// Moves each bound inward to the first and last layer holding a counted cell, then
// computes the volume and the number of counted cells.
void CColorQuantizer2Pass::ShrinkBox(Box& b) {
    // The three lambdas capture the box by reference, so each scan sees the bounds already
    // tightened by earlier ones. That only saves work: the layers cut off held no counted cell.
    auto anyInLayer0 = [&](int c0) {
        for (int c1 = b.c1min; c1 <= b.c1max; ++c1)
            for (int c2 = b.c2min; c2 <= b.c2max; ++c2)
                if (Cell(c0, c1, c2) != 0) return true;
        return false;
    };
    auto anyInLayer1 = [&](int c1) {
        for (int c0 = b.c0min; c0 <= b.c0max; ++c0)
            for (int c2 = b.c2min; c2 <= b.c2max; ++c2)
                if (Cell(c0, c1, c2) != 0) return true;
        return false;
    };
    auto anyInLayer2 = [&](int c2) {
        for (int c0 = b.c0min; c0 <= b.c0max; ++c0)
            for (int c1 = b.c1min; c1 <= b.c1max; ++c1)
                if (Cell(c0, c1, c2) != 0) return true;
        return false;
    };
    // An axis one layer thick cannot shrink and is skipped. In a box without counted cells no scan
    // would find a layer and the bounds would stay as they are.
    if (b.c0max > b.c0min)
        for (int c0 = b.c0min; c0 <= b.c0max; ++c0)
            if (anyInLayer0(c0)) { b.c0min = c0; break; }
    if (b.c0max > b.c0min)
        for (int c0 = b.c0max; c0 >= b.c0min; --c0)
            if (anyInLayer0(c0)) { b.c0max = c0; break; }
    if (b.c1max > b.c1min)
        for (int c1 = b.c1min; c1 <= b.c1max; ++c1)
            if (anyInLayer1(c1)) { b.c1min = c1; break; }
    if (b.c1max > b.c1min)
        for (int c1 = b.c1max; c1 >= b.c1min; --c1)
            if (anyInLayer1(c1)) { b.c1max = c1; break; }
    if (b.c2max > b.c2min)
        for (int c2 = b.c2min; c2 <= b.c2max; ++c2)
            if (anyInLayer2(c2)) { b.c2min = c2; break; }
    if (b.c2max > b.c2min)
        for (int c2 = b.c2max; c2 >= b.c2min; --c2)
            if (anyInLayer2(c2)) { b.c2max = c2; break; }

    // Sides are measured between the first and last cell in sample values, then weighted, so a
    // side of one cell has length 0. Volume is in fact the squared diagonal: the full cube gives
    // 496, 756 and 248, and a sum of squares of 879056, well within 32 bits. It is 0 only for a
    // single cell.
    const int d0 = ((b.c0max - b.c0min) << kShift0) * kScale0;
    const int d1 = ((b.c1max - b.c1min) << kShift1) * kScale1;
    const int d2 = ((b.c2max - b.c2min) << kShift2) * kScale2;
    b.volume = d0 * d0 + d1 * d1 + d2 * d2;
    int count = 0;
    for (int c0 = b.c0min; c0 <= b.c0max; ++c0)
        for (int c1 = b.c1min; c1 <= b.c1max; ++c1)
            for (int c2 = b.c2min; c2 <= b.c2max; ++c2)
                if (Cell(c0, c1, c2) != 0) ++count;
    b.colorCount = count;
}

// Splits boxes until there are desired of them or none can be split, and returns the number
// reached. The caller's array must hold desired boxes, and each box passed in must already have
// been through ShrinkBox.
int CColorQuantizer2Pass::MedianCut(Box* boxes, int boxCount, int desired) {
    while (boxCount < desired) {
        Box* picked = nullptr;
        // The first half of the splits goes to the box with the most occupied cells, the rest to
        // the largest one. With desired = 256, box counts 1 to 128 use the first rule and 129 to
        // 255 the second. In both, the earliest box wins a tie, and a volume of 0 rules a box out
        // because it has nothing to split.
        if (boxCount * 2 <= desired) {
            int most = 0;
            for (int i = 0; i < boxCount; ++i)
                if (boxes[i].colorCount > most && boxes[i].volume > 0) {
                    picked = &boxes[i];
                    most = boxes[i].colorCount;
                }
        } else {
            int most = 0;
            for (int i = 0; i < boxCount; ++i)
                if (boxes[i].volume > most) {
                    picked = &boxes[i];
                    most = boxes[i].volume;
                }
        }
        // Each box is down to a single cell. This happens when many distinct colours share few
        // cells, and the palette then gets fewer computed colours than requested.
        if (picked == nullptr) break;
        Box* added = &boxes[boxCount];
        *added = *picked;
        // Split the longest weighted side; ties favour green, then red.
        const int len0 = ((picked->c0max - picked->c0min) << kShift0) * kScale0;
        const int len1 = ((picked->c1max - picked->c1min) << kShift1) * kScale1;
        const int len2 = ((picked->c2max - picked->c2min) << kShift2) * kScale2;
        int axis = 1;
        int longest = len1;
        if (len0 > longest) {
            longest = len0;
            axis = 0;
        }
        if (len2 > longest) axis = 2;
        switch (axis) {
            case 0: {
                // The cut is at the middle of the side, not at the median of the counts: 0..31
                // becomes 0..15 and 16..31. Since the side is longer than one cell, mid is below
                // the maximum, and since ShrinkBox left a counted cell in both end layers, each
                // half keeps at least one.
                const int mid = (picked->c0max + picked->c0min) / 2;
                picked->c0max = mid;
                added->c0min = mid + 1;
                break;
            }
            case 1: {
                const int mid = (picked->c1max + picked->c1min) / 2;
                picked->c1max = mid;
                added->c1min = mid + 1;
                break;
            }
            default: {
                const int mid = (picked->c2max + picked->c2min) / 2;
                picked->c2max = mid;
                added->c2min = mid + 1;
                break;
            }
        }
        // Both halves must be shrunk again, as the copied volume and colorCount are those of the
        // undivided box and the next choice depends on them.
        ShrinkBox(*picked);
        ShrinkBox(*added);
        ++boxCount;
    }
    return boxCount;
}

// The count-weighted mean of the box's cell centres, rounded half up.
void CColorQuantizer2Pass::ComputeColor(const Box& b, int index) {
    // 64-bit sums are needed: a large box can hold thousands of cells, each with a count of up to
    // 65535 multiplied by a sample value.
    int64_t total = 0, sum0 = 0, sum1 = 0, sum2 = 0;
    for (int c0 = b.c0min; c0 <= b.c0max; ++c0)
        for (int c1 = b.c1min; c1 <= b.c1max; ++c1)
            for (int c2 = b.c2min; c2 <= b.c2max; ++c2) {
                const int64_t count = Cell(c0, c1, c2);
                if (count == 0) continue;
                total += count;
                // The added half cell gives the centre: red cell 25 covers 200..207 and counts as
                // 204. Palette values therefore lie in 4..252 for red and blue and 2..254 for
                // green.
                sum0 += ((c0 << kShift0) + ((1 << kShift0) >> 1)) * count;
                sum1 += ((c1 << kShift1) + ((1 << kShift1) >> 1)) * count;
                sum2 += ((c2 << kShift2) + ((1 << kShift2) >> 1)) * count;
            }
    if (total == 0) return;  // a box always holds a counted cell; guard the division
    colormap[0][index] = static_cast<BYTE>((sum0 + total / 2) / total);
    colormap[1][index] = static_cast<BYTE>((sum1 + total / 2) / total);
    colormap[2][index] = static_cast<BYTE>((sum2 + total / 2) / total);
}

void CColorQuantizer2Pass::ChoosePalette(int colors) {
    std::vector<Box> boxes(static_cast<size_t>(colors));
    // Starts from one box over the whole histogram. Its volume and colour count are placeholders
    // until ShrinkBox computes them.
    boxes[0] = {0, kCells0 - 1, 0, kCells1 - 1, 0, kCells2 - 1, 0, 0};
    ShrinkBox(boxes[0]);
    const int boxCount = MedianCut(boxes.data(), 1, colors);
    for (int i = 0; i < boxCount; ++i) ComputeColor(boxes[i], i);
    actualColors = boxCount;
}

// The palette colours that can be nearest to some cell of the update block whose
// first cell centre is (minR, minG, minB): those whose nearest distance to the block
// is at most the smallest farthest distance of any colour.
int CColorQuantizer2Pass::FindNearbyColors(int minR, int minG, int minB, BYTE* candidates) const {
    // The largest cell centre in the block, not its edge. For the first block red runs from 4 to
    // 28 and green from 2 to 30.
    const int maxR = minR + ((1 << kBlockShift0) - (1 << kShift0));
    const int maxG = minG + ((1 << kBlockShift1) - (1 << kShift1));
    const int maxB = minB + ((1 << kBlockShift2) - (1 << kShift2));
    const int centreR = (minR + maxR) >> 1;
    const int centreG = (minG + maxG) >> 1;
    const int centreB = (minB + maxB) >> 1;
    auto axis = [](int x, int lo, int hi, int centre, int scale, int& nearest, int& farthest) {
        int t;
        // Adds one axis' share of the squared distances from colour value x to the block. With lo
        // 4, hi 28 and scale 2, x = 0 adds 8 * 8 = 64 to nearest and 56 * 56 = 3136 to farthest.
        // Inside the range nearest gains nothing, and farthest is measured to the end further from
        // x.
        if (x < lo) {
            t = (x - lo) * scale;
            nearest += t * t;
            t = (x - hi) * scale;
            farthest += t * t;
        } else if (x > hi) {
            t = (x - hi) * scale;
            nearest += t * t;
            t = (x - lo) * scale;
            farthest += t * t;
        } else {
            t = (x <= centre ? x - hi : x - lo) * scale;
            farthest += t * t;
        }
    };
    int minDist[256];
    int smallestMax = INT_MAX;
    for (int i = 0; i < actualColors; ++i) {
        int nearest = 0, farthest = 0;
        axis(colormap[0][i], minR, maxR, centreR, kScale0, nearest, farthest);
        axis(colormap[1][i], minG, maxG, centreG, kScale1, nearest, farthest);
        axis(colormap[2][i], minB, maxB, centreB, kScale2, nearest, farthest);
        minDist[i] = nearest;
        // Some colour lies within smallestMax of every cell in the block, so one whose nearest
        // distance is greater cannot win anywhere. The colour that sets smallestMax passes the
        // test itself, so the candidate list is not empty when there is a palette.
        if (farthest < smallestMax) smallestMax = farthest;
    }
    int count = 0;
    for (int i = 0; i < actualColors; ++i)
        if (minDist[i] <= smallestMax) candidates[count++] = static_cast<BYTE>(i);
    return count;
}

void CColorQuantizer2Pass::FindBestColors(int minR, int minG, int minB, int candidateCount,
                                          const BYTE* candidates, BYTE* best) const {
    int bestDist[kBlockCells];
    for (int& d : bestDist) d = INT_MAX;
    for (int n = 0; n < candidateCount; ++n) {
        const int index = candidates[n];
        const int red = colormap[0][index], green = colormap[1][index], blue = colormap[2][index];
        // Cells are numbered with blue fastest, then green, then red. FillInverseMap reads best in
        // the same order, so the two loop nests must change together.
        int cell = 0;
        for (int i = 0; i < kBlock0; ++i) {
            const int d0 = (minR + (i << kShift0) - red) * kScale0;
            for (int j = 0; j < kBlock1; ++j) {
                const int d1 = (minG + (j << kShift1) - green) * kScale1;
                for (int k = 0; k < kBlock2; ++k, ++cell) {
                    const int d2 = (minB + (k << kShift2) - blue) * kScale2;
                    const int dist = d0 * d0 + d1 * d1 + d2 * d2;
                    // The strict comparison leaves a tie with the earlier candidate, which is the
                    // lower palette index because FindNearbyColors lists them in ascending order.
                    if (dist < bestDist[cell]) {
                        bestDist[cell] = dist;
                        best[cell] = static_cast<BYTE>(index);
                    }
                }
            }
        }
    }
}

void CColorQuantizer2Pass::FillInverseMap(int c0, int c1, int c2) {
    // Dropping the low bits finds the block holding the cell. Cell (13, 21, 30) is in block (3, 2,
    // 7), whose first centre is (100, 66, 228); shifted back below, it fills cells 12..15, 16..23
    // and 28..31.
    c0 >>= kBlockLog0;
    c1 >>= kBlockLog1;
    c2 >>= kBlockLog2;
    const int minR = (c0 << kBlockShift0) + ((1 << kShift0) >> 1);
    const int minG = (c1 << kBlockShift1) + ((1 << kShift1) >> 1);
    const int minB = (c2 << kBlockShift2) + ((1 << kShift2) >> 1);
    BYTE candidates[256];
    const int count = FindNearbyColors(minR, minG, minB, candidates);
    BYTE best[kBlockCells] = {};
    FindBestColors(minR, minG, minB, count, candidates, best);
    c0 <<= kBlockLog0;
    c1 <<= kBlockLog1;
    c2 <<= kBlockLog2;
    int cell = 0;
    // Stores index + 1 so that 0 still means not filled yet. Index 255 is stored as 256, which is
    // why the cells need more than 8 bits.
    for (int i = 0; i < kBlock0; ++i)
        for (int j = 0; j < kBlock1; ++j)
            for (int k = 0; k < kBlock2; ++k) Cell(c0 + i, c1 + j, c2 + k) = best[cell++] + 1;
}

void CColorQuantizer2Pass::QuantizeRows(const BYTE* const* inputRows, BYTE* const* outputRows,
                                        int rowCount) {
    if (ditherMode == 2)
        MapRowsDithered(inputRows, outputRows, rowCount);
    else
        MapRowsPlain(inputRows, outputRows, rowCount);
}

void CColorQuantizer2Pass::MapRowsPlain(const BYTE* const* inputRows, BYTE* const* outputRows,
                                        int rowCount) {
    for (int row = 0; row < rowCount; ++row) {
        const BYTE* in = inputRows[row];
        BYTE* out = outputRows[row];
        for (int x = 0; x < width; ++x, in += 3) {
            const int c0 = in[0] >> kShift0, c1 = in[1] >> kShift1, c2 = in[2] >> kShift2;
            uint16_t& cell = Cell(c0, c1, c2);
            // cell is a reference into the map, so it holds the new entry once the block is
            // filled. Pixels are matched by cell, so all samples sharing a cell get the same
            // index.
            if (cell == 0) FillInverseMap(c0, c1, c2);
            out[x] = static_cast<BYTE>(cell - 1);
        }
    }
}

void CColorQuantizer2Pass::MapRowsDithered(const BYTE* const* inputRows, BYTE* const* outputRows,
                                           int rowCount) {
    for (int row = 0; row < rowCount; ++row) {
        const BYTE* in = inputRows[row];
        BYTE* out = outputRows[row];
        int dir, dir3;
        int16_t* errors;  // entry of the column before the current one, in direction
        // Rows alternate direction, and the flag persists between calls, so a picture may be
        // passed in several batches of rows. A right-to-left row starts at the padding entry past
        // the last column; the padding at both ends lets the first pixel write behind itself.
        if (onOddRow) {
            in += (width - 1) * 3;
            out += width - 1;
            dir = -1;
            dir3 = -3;
            errors = fsErrors.get() + (static_cast<size_t>(width) + 1) * 3;
            onOddRow = false;
        } else {
            dir = 1;
            dir3 = 3;
            errors = fsErrors.get();
            onOddRow = true;
        }
        int cur[3] = {0, 0, 0};
        int below[3] = {0, 0, 0};
        int belowPrev[3] = {0, 0, 0};
        for (int n = width; n > 0; --n) {
            for (int c = 0; c < 3; ++c) {
                // Errors are kept in sixteenths; adding 8 before the shift rounds them. The
                // incoming weights total 16 and each error is within 255, so the result fits the
                // 511-entry table. After limiting to 32 either way, the sum with the sample lies
                // in -32..287, which rangeLimit turns back into a byte.
                int v = (cur[c] + errors[dir3 + c] + 8) >> 4;
                v = errorLimit[v];
                v += in[c];
                cur[c] = rangeLimit[v];
            }
            const int c0 = cur[0] >> kShift0, c1 = cur[1] >> kShift1, c2 = cur[2] >> kShift2;
            uint16_t& cell = Cell(c0, c1, c2);
            if (cell == 0) FillInverseMap(c0, c1, c2);
            const int index = cell - 1;
            *out = static_cast<BYTE>(index);
            for (int c = 0; c < 3; ++c) {
                const int err = cur[c] - colormap[c][index];
                // Spreads the error as 7/16 to the next pixel, and 3/16, 5/16 and 1/16 to the row
                // below: behind, under and ahead. One row of storage is enough because the entry
                // overwritten belongs to the previous column, already read for this row. An error
                // of 10 adds 30 there, 50 under the pixel, 10 ahead and 70 to the next pixel.
                errors[c] = static_cast<int16_t>(belowPrev[c] + 3 * err);
                belowPrev[c] = below[c] + 5 * err;
                below[c] = err;
                cur[c] = 7 * err;
            }
            in += dir3;
            out += dir;
            errors += dir3;
        }
        // The loop writes one column behind, so the last column's entry is still pending here. The
        // share meant for the column beyond the edge is dropped.
        for (int c = 0; c < 3; ++c) errors[c] = static_cast<int16_t>(belowPrev[c]);
    }
}

int CImgUtil::QuantizeColors2Pass(const BYTE* source, int sourceBits, BYTE* destination,
                                  int destinationBits, int width, int height, int* paletteCount,
                                  RGBQUAD* palette, int ditherMode, int colors) {
    errorText = "";
    if (source == nullptr || destination == nullptr || paletteCount == nullptr ||
        palette == nullptr || width <= 0 || height <= 0 ||
        (destinationBits != 8 && destinationBits != 24))
        return Fail(kInvalidParameter);
    if (sourceBits != 24) return Fail("2-pass quantizer only works in 3-component color space!");
    // The output is one index byte per pixel in both cases; 24 only widens the row spacing, and
    // the indexes fill the first width bytes of each row.
    const size_t destinationStride = destinationBits == 24 ? 3 * static_cast<size_t>(width)
                                                            : static_cast<size_t>(width);
    if (!FitsImageBuffer(SizeProduct(width, 3), height) ||
        !FitsImageBuffer(destinationStride, height))
        return Fail(kInvalidParameter);
    // The range test protects the 256-entry arrays of MapDistinctColours. A count outside it goes
    // on to Init, which throws, and so ends as an error text. When the exact mapping succeeds,
    // ditherMode has no effect.
    if (colors >= 2 && colors <= 256 &&
        MapDistinctColours(source, width, height, destination, destinationStride, colors, palette, paletteCount))
        return 1;
    try {
        CColorQuantizer2Pass quantizer;
        quantizer.components = 3;
        quantizer.colorSpace = 2;
        quantizer.ditherMode = (ditherMode == 1 || ditherMode == 2) ? ditherMode : 0;
        quantizer.desiredColors = colors;
        quantizer.width = width;
        quantizer.Init();
        quantizer.StartPass(true);
        std::vector<const BYTE*> inputRows(static_cast<size_t>(height));
        std::vector<BYTE*> outputRows(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            inputRows[y] = source + static_cast<size_t>(y) * 3 * width;
            outputRows[y] = destination + static_cast<size_t>(y) * destinationStride;
        }
        quantizer.AccumulateHistogram(inputRows.data(), height);
        quantizer.FinishFirstPass();
        quantizer.StartPass(false);
        quantizer.QuantizeRows(inputRows.data(), outputRows.data(), height);
        // Uses the requested number of colours, not the number of boxes, so the palette handed
        // back can end in black entries that no pixel refers to.
        const int count = quantizer.GetNumColors() < 256 ? quantizer.GetNumColors() : 256;
        for (int i = 0; i < count; ++i) {
            palette[i].rgbBlue = quantizer.GetColormapRow(2)[i];
            palette[i].rgbGreen = quantizer.GetColormapRow(1)[i];
            palette[i].rgbRed = quantizer.GetColormapRow(0)[i];
        }
        *paletteCount = count;
        return 1;
    } catch (const CTextException& e) {
        return Fail(e.GetText());
    } catch (...) {
        return Fail("Exception Error 2-pass quantizer!");
    }
}

}  // namespace QOR
