/*
 * Maps pixels to a fixed colour cube in one pass, without first studying the image. Init splits
 * the allowed colours into levels per component, then builds the palette and lookup tables whose
 * entries are already scaled, so a pixel's palette index is the plain sum of one entry per
 * component. StartPass must follow Init and resets the dither state, after which QuantizeRows maps
 * rows directly, with an ordered matrix or with error diffusion. CImgUtil::QuantizeColors1Pass
 * drives this sequence for a whole image and turns exceptions into its error result.
 */
#include "raster/quantize/color_quantizer_1pass.h"

#include <cstring>
#include <vector>

#include "foundation/text_exception.h"
#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/quantize/quantizer_support.h"

namespace QOR {

namespace {

const char* const kPrefix = "Error 1-pass quantizer!";

// Bayer's 16 x 16 ordered-dither matrix of the values 0..255: bit b of (r XOR c)
// gives value bit 7 - 2b and bit b of c value bit 6 - 2b.
int BayerValue(int r, int c) {
    int value = 0;
    // The lowest coordinate bits land in the highest value bits, so neighbouring cells differ
    // widely: (0,0) is 0, (0,1) is 192, (1,0) is 128 and (1,1) is 64.
    for (int b = 0; b < 4; ++b) {
        value |= (((r ^ c) >> b) & 1) << (7 - 2 * b);
        value |= ((c >> b) & 1) << (6 - 2 * b);
    }
    return value;
}

// Level value v of a component with maxLevel + 1 levels, spread over 0..255.
int LevelValue(int v, int maxLevel) { return (v * 255 + maxLevel / 2) / maxLevel; }

// The largest sample value that maps to level v.
int LargestInputOfLevel(int v, int maxLevel) {
    // The midpoint between two neighbouring levels, rounded. With 6 levels (maxLevel 5) level 0
    // reaches up to 260 / 10 = 26, and level 1, whose value is 51, up to 77. For the top level the
    // result is at least 255, which ends the search in CreateColorIndex.
    return ((2 * v + 1) * 255 + maxLevel) / (2 * maxLevel);
}

}  // namespace

// Callers have no failure path of their own after this call and rely on it to leave by exception.
void CColorQuantizer1Pass::ThrowError(int code, int param) {
    messageCode = code;
    messageParam = param;
    ThrowQuantizerError(kPrefix, code, param);
}

// Components, desiredColors, ditherMode and width must be set beforehand. The order below matters:
// ChooseLevels produces the levels and actualColors from which the other two builders size and
// fill their tables.
void CColorQuantizer1Pass::Init() {
    if (components > 4) ThrowError(kQuantizerTooManyComponents, 4);
    // Palette indices are written as single bytes, so 256 is the most that can be addressed.
    if (desiredColors > 256) ThrowError(kQuantizerTooManyColors, 256);
    rangeLimit = BuildRangeLimitTable(rangeLimitTable);
    ChooseLevels();
    CreateColormap();
    CreateColorIndex();
    // One spare entry at each end lets the diffusion loop start outside the row in either
    // direction.
    if (ditherMode == 2)
        for (int c = 0; c < components; ++c)
            fsErrors[c].reset(new int16_t[static_cast<size_t>(width) + 2]);
}

// r levels per component with r^n <= desired, then one more level per component in
// order while the cube stays within the request.
void CColorQuantizer1Pass::ChooseLevels() {
    const int n = components;
    int root = 1;
    int64_t total;
    // Stops at the first root whose power is too large, then steps back one. For 256 colours and
    // three components 6 cubed is 216 and 7 cubed is 343, so the root is 6.
    do {
        ++root;
        total = root;
        for (int i = 1; i < n; ++i) total *= root;
    } while (total <= desiredColors);
    --root;
    // Each component needs two levels. Here total is still 2 to the power of n, so the error
    // carries the smallest workable request, 8 for three components.
    if (root < 2) ThrowError(kQuantizerTooFewColors, static_cast<int>(total));
    int64_t colors = 1;
    for (int i = 0; i < n; ++i) {
        levels[i] = root;
        colors *= root;
    }
    bool changed;
    do {
        changed = false;
        for (int j = 0; j < n; ++j) {
            // The division is exact because colors is the product of all levels. From 6, 6, 6 the
            // first step gives 252; a second would give 294, so a request for 256 ends with 7, 6,
            // 6. The first component that does not fit ends the round.
            const int64_t next = colors / levels[j] * (levels[j] + 1);
            if (next > desiredColors) break;
            ++levels[j];
            colors = next;
            changed = true;
        }
    } while (changed);
    actualColors = static_cast<int32_t>(colors);
}

// Component 0 varies slowest: the index of levels (l0, l1, l2) is
// (l0 x levels[1] + l1) x levels[2] + l2.
void CColorQuantizer1Pass::CreateColormap() {
    // One row of actualColors bytes per component; colormap and savedColormap point into this
    // block and do not own it.
    colormapBlock.reset(new BYTE[static_cast<size_t>(components) * actualColors]);
    int block = actualColors;
    for (int i = 0; i < components; ++i) {
        colormap[i] = colormapBlock.get() + static_cast<size_t>(i) * actualColors;
        const int count = levels[i];
        // Each level fills a run of block entries, repeated every distance entries. For 7, 6, 6
        // the runs are 36, 6 and 1 entries long, with periods 252, 36 and 6.
        const int distance = block;
        block /= count;
        for (int v = 0; v < count; ++v) {
            const BYTE value = static_cast<BYTE>(LevelValue(v, count - 1));
            for (int start = v * block; start < actualColors; start += distance)
                memset(colormap[i] + start, value, static_cast<size_t>(block));
        }
        savedColormap[i] = colormap[i];
    }
    savedColors = actualColors;
}

// Per component: sample value -> level x block size. Ordered dither needs the
// tables padded by 255 entries on each side for dithered values -255..510.
void CColorQuantizer1Pass::CreateColorIndex() {
    const bool pad = ditherMode == 1;
    const int span = pad ? 256 + 2 * 255 : 256;
    colorIndexBlock.reset(new int[static_cast<size_t>(components) * span]);
    int block = actualColors;
    for (int i = 0; i < components; ++i) {
        const int count = levels[i];
        block /= count;
        // Moving the pointer past the left padding makes negative indices valid.
        int* table = colorIndexBlock.get() + static_cast<size_t>(i) * span + (pad ? 255 : 0);
        int v = 0;
        int largest = LargestInputOfLevel(0, count - 1);
        for (int s = 0; s <= 255; ++s) {
            while (s > largest) largest = LargestInputOfLevel(++v, count - 1);
            // Storing the level already multiplied by its block makes the index a plain sum. In
            // the 7, 6, 6 cube a second-component sample of 30 is level 1 and stores 6.
            table[s] = v * block;
        }
        // The padding repeats the end entries, so a dithered value out of range acts as 0 or 255
        // without a clamp in the pixel loop.
        if (pad)
            for (int j = 1; j <= 255; ++j) {
                table[-j] = table[0];
                table[255 + j] = table[255];
            }
        colorIndex[i] = table;
    }
    isPadded = pad;
}

// Components with the same level count share one table.
void CColorQuantizer1Pass::CreateDitherTables() {
    for (int i = 0; i < components; ++i) {
        DitherTable* table = nullptr;
        for (int j = 0; j < i; ++j)
            if (levels[i] == levels[j]) {
                table = ditherTables[j];
                break;
            }
        // A new table is owned by ownedTables, while ditherTables merely points to it, possibly
        // from several components.
        if (table == nullptr) {
            ownedTables[ownedTableCount].reset(new DitherTable[1]);
            table = ownedTables[ownedTableCount++].get();
            // Scales the matrix to about half a level step either way. With 6 levels the step is
            // 51 and the offsets run from 25 to -25; with 2 levels they reach 127, well inside the
            // 255 entries of padding. ChooseLevels guarantees at least 2 levels, so this is not
            // zero.
            const int denominator = 2 * 256 * (levels[i] - 1);
            for (int r = 0; r < kDitherSize; ++r)
                for (int c = 0; c < kDitherSize; ++c)
                    (*table)[r][c] = (255 - 2 * BayerValue(r, c)) * 255 / denominator;
        }
        ditherTables[i] = table;
    }
}

void CColorQuantizer1Pass::StartPass() {
    switch (ditherMode) {
        case 0:
            break;
        case 1:
            rowIndex = 0;
            // Covers a mode switched to ordered after Init had built unpadded tables.
            if (!isPadded) CreateColorIndex();
            if (ditherTables[0] == nullptr) CreateDitherTables();
            break;
        case 2:
            onOddRow = false;
            for (int c = 0; c < components; ++c) {
                if (!fsErrors[c]) fsErrors[c].reset(new int16_t[static_cast<size_t>(width) + 2]);
                // Errors left from an earlier pass would otherwise leak into the first row of this
                // one.
                memset(fsErrors[c].get(), 0, (static_cast<size_t>(width) + 2) * sizeof(int16_t));
            }
            break;
        default:
            ThrowError(kQuantizerNotCompiled, 0);
    }
}

// The matrix row and the scan direction persist between calls, so an image may be passed in
// several batches of consecutive rows after one StartPass.
void CColorQuantizer1Pass::QuantizeRows(const BYTE* const* inputRows, BYTE* const* outputRows,
                                        int rowCount) {
    switch (ditherMode) {
        case 1: MapRowsOrdered(inputRows, outputRows, rowCount); break;
        case 2: MapRowsDithered(inputRows, outputRows, rowCount); break;
        default: MapRowsPlain(inputRows, outputRows, rowCount); break;
    }
}

void CColorQuantizer1Pass::MapRowsPlain(const BYTE* const* inputRows, BYTE* const* outputRows,
                                        int rowCount) {
    const int n = components;
    for (int row = 0; row < rowCount; ++row) {
        const BYTE* in = inputRows[row];
        BYTE* out = outputRows[row];
        if (n == 3) {
            const int* t0 = colorIndex[0];
            const int* t1 = colorIndex[1];
            const int* t2 = colorIndex[2];
            // The sum is at most actualColors - 1 and so fits a byte. In the 7, 6, 6 cube the
            // sample (255, 128, 0) gives 216 + 12 + 0 = 228.
            for (int x = 0; x < width; ++x, in += 3)
                out[x] = static_cast<BYTE>(t0[in[0]] + t1[in[1]] + t2[in[2]]);
        } else {
            for (int x = 0; x < width; ++x, in += n) {
                int index = 0;
                for (int c = 0; c < n; ++c) index += colorIndex[c][in[c]];
                out[x] = static_cast<BYTE>(index);
            }
        }
    }
}

void CColorQuantizer1Pass::MapRowsOrdered(const BYTE* const* inputRows, BYTE* const* outputRows,
                                          int rowCount) {
    const int n = components;
    for (int row = 0; row < rowCount; ++row) {
        BYTE* out = outputRows[row];
        // Each component adds its share to the output in a separate sweep, so the row must begin
        // at zero.
        memset(out, 0, static_cast<size_t>(width));
        for (int c = 0; c < n; ++c) {
            const BYTE* in = inputRows[row] + c;
            const int* table = colorIndex[c];
            const int* dither = (*ditherTables[c])[rowIndex];
            int column = 0;
            for (int x = 0; x < width; ++x, in += n) {
                out[x] = static_cast<BYTE>(out[x] + table[*in + dither[column]]);
                // Wraps by masking, which requires kDitherSize to be a power of two.
                column = (column + 1) & (kDitherSize - 1);
            }
        }
        // Advances after the last component, so all components of a row use the same matrix row.
        rowIndex = (rowIndex + 1) & (kDitherSize - 1);
    }
}

// Floyd-Steinberg diffusion, with alternate rows scanned in opposite directions. Each pixel's
// error is split 7/16 to the next pixel, and 3/16, 5/16 and 1/16 to the row below. The stored
// errors are sixteenths, so the weights stay whole numbers.
void CColorQuantizer1Pass::MapRowsDithered(const BYTE* const* inputRows, BYTE* const* outputRows,
                                           int rowCount) {
    const int n = components;
    for (int row = 0; row < rowCount; ++row) {
        memset(outputRows[row], 0, static_cast<size_t>(width));
        for (int c = 0; c < n; ++c) {
            const BYTE* in = inputRows[row] + c;
            BYTE* out = outputRows[row];
            int16_t* errors;
            int dir, dirN;
            if (onOddRow) {
                in += (width - 1) * n;
                out += width - 1;
                dir = -1;
                dirN = -n;
                // Begins at the spare entry on the right, as the other direction begins at entry
                // 0. In both cases errors[dir] belongs to the current pixel and errors[0] to the
                // one before it.
                errors = fsErrors[c].get() + width + 1;
            } else {
                dir = 1;
                dirN = n;
                errors = fsErrors[c].get();
            }
            const int* table = colorIndex[c];
            const BYTE* map = savedColormap[c];
            int cur = 0, below = 0, belowPrev = 0;
            for (int k = width; k > 0; --k) {
                // Adds the error carried along the row to the one left by the row above, then
                // rounds from sixteenths: a carried 70 with nothing above gives 78 >> 4 = 4.
                cur = (cur + errors[dir] + 8) >> 4;
                cur += *in;
                // The sum may leave 0..255, and the index table has no padding in this mode, so it
                // must be clamped before the lookup.
                cur = rangeLimit[cur];
                const int code = table[cur];
                *out = static_cast<BYTE>(*out + code);
                // The scaled code is also a valid palette position: it is the first entry holding
                // this component's level, so map[code] is the value really shown.
                const int err = cur - map[code];
                // Completes the entry of the pixel before, whose old value has already been used.
                // An error of 10 adds 30 here, 50 below the current pixel and 10 below the next,
                // and carries 70 onward.
                errors[0] = static_cast<int16_t>(belowPrev + 3 * err);
                belowPrev = below + 5 * err;
                below = err;
                cur = 7 * err;
                in += dirN;
                out += dir;
                errors += dir;
            }
            // The last pixel has no successor to complete its entry, so it is stored here.
            errors[0] = static_cast<int16_t>(belowPrev);
        }
        onOddRow = !onOddRow;
    }
}

int CImgUtil::QuantizeColors1Pass(const BYTE* source, int sourceBits, BYTE* destination,
                                  int destinationBits, int width, int height, int* paletteCount,
                                  RGBQUAD* palette, int ditherMode, int colors) {
    errorText = "";
    // Only 24-bit (three components) and 8-bit (one grey component) sources have a
    // defined cube; any other depth would leave no component to choose levels for.
    if (source == nullptr || destination == nullptr || paletteCount == nullptr ||
        palette == nullptr || width <= 0 || height <= 0 || (sourceBits != 24 && sourceBits != 8) ||
        (destinationBits != 8 && destinationBits != 24))
        return Fail(kInvalidParameter);
    const int components = sourceBits == 24 ? 3 : 1;
    const size_t sourceStride = static_cast<size_t>(components) * width;
    // The destination depth sets the distance between rows alone; each pixel still gets one index
    // byte, in the first width bytes of its row.
    const size_t destinationStride = destinationBits == 24 ? 3 * static_cast<size_t>(width)
                                                            : static_cast<size_t>(width);
    if (!FitsImageBuffer(sourceStride, height) || !FitsImageBuffer(destinationStride, height))
        return Fail(kInvalidParameter);
    try {
        CColorQuantizer1Pass quantizer;
        quantizer.components = components;
        quantizer.colorSpace = components == 3 ? 2 : 0;
        // Unknown modes fall back to plain mapping, so StartPass does not meet a mode it would
        // reject.
        quantizer.ditherMode = (ditherMode == 1 || ditherMode == 2) ? ditherMode : 0;
        // Not checked here: Init throws for more than 256 colours or for too few, and the handlers
        // below turn that into a failure result.
        quantizer.desiredColors = colors;
        quantizer.width = width;
        quantizer.Init();
        quantizer.StartPass();
        std::vector<const BYTE*> inputRows(static_cast<size_t>(height));
        std::vector<BYTE*> outputRows(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            inputRows[y] = source + static_cast<size_t>(y) * sourceStride;
            outputRows[y] = destination + static_cast<size_t>(y) * destinationStride;
        }
        quantizer.QuantizeRows(inputRows.data(), outputRows.data(), height);
        const int count = quantizer.GetActualColors() < 256 ? quantizer.GetActualColors() : 256;
        // Writes count entries and leaves the rest of the caller's palette untouched. The array
        // needs room for as many colours as the cube may hold, up to 256.
        for (int i = 0; i < count; ++i) {
            if (components == 3) {
                palette[i].rgbRed = quantizer.GetColormapRow(0)[i];
                palette[i].rgbGreen = quantizer.GetColormapRow(1)[i];
                palette[i].rgbBlue = quantizer.GetColormapRow(2)[i];
            } else {
                const BYTE grey = quantizer.GetColormapRow(0)[i];
                palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = grey;
            }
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
