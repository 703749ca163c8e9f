/*
 * Shrinks pictures of 1, 8 or 16 bits per pixel to 24-bit output without first converting the
 * whole picture. A table with the final colour of every possible pixel value is built once, and
 * source rows are then expanded through it when the reduction asks for them. Transparency is laid
 * over white before pixels are averaged, either in the table or, with a mask, row by row. Unmasked
 * 1-bit pictures skip the expansion and are reduced from their packed bits. Failures on the way
 * are thrown as text exceptions.
 */
#include "generator/narrow_reduction.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/text_exception.h"
#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/lanczos_resize.h"

namespace QOR {

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;

// The 24-bit colour of every value a pixel of image can hold (2 for 1 bit, 256 for
// 8, 65536 for 16), made by ConvertBitDepth(24) itself from a row of all those
// values under the picture's palette, then laid over white by indexAlpha.
std::vector<BYTE> ColourTable(const CQORImg& image, const BYTE* indexAlpha) {
    const int bits = image.GetBitsPerPixel();
    const int count = bits == qorBpp1 ? 2 : bits == qorBpp16 ? 65536 : 256;
    CQORImg values;
    // Grey levels convert through the grey ramp whatever the palette says.
    if (!values.Create(count, 1, bits == qorBpp8Gray ? qorBpp8 : bits)) ThrowTextException(values.GetErrorText());
    // The order counts: the grey ramp must replace the copied palette, not be overwritten by it.
    values.GetPalette() = image.GetPalette();
    if (bits == qorBpp8Gray) values.GetPalette().SetGrayRamp();
    BYTE* row = values.GetLine(0);
    if (bits == qorBpp1) {
        // The leftmost pixel is the highest bit, so 0x40 (binary 01000000) holds value 0 and then
        // value 1.
        row[0] = 0x40;
    } else if (bits == qorBpp16) {
        for (int i = 0; i < count; ++i) {
            // Low byte first, the same order in which ReduceNarrow puts a 16-bit pixel together.
            row[2 * i] = static_cast<BYTE>(i);
            row[2 * i + 1] = static_cast<BYTE>(i >> 8);
        }
    } else {
        for (int i = 0; i < count; ++i) row[i] = static_cast<BYTE>(i);
    }
    values.ConvertBitDepth(qorBpp24, 0, 0);
    // The line is fetched again because the conversion changed its layout from one value to three
    // bytes per pixel.
    const BYTE* colours = values.GetLine(0);
    std::vector<BYTE> table(colours, colours + 3 * static_cast<size_t>(count));
    // The table is flattened as if it were a picture one row high, with one alpha byte per entry.
    // Values of 16 bits are colours, not palette indexes, so they have no such alpha.
    if (indexAlpha != nullptr && count <= 256) {
        CImgUtil util;
        if (!util.FlattenOnBackground24(table.data(), indexAlpha, count, 1, kWhite))
            ThrowTextException(util.GetErrorText().GetText());
    }
    return table;
}

// Does no range check: value must be below the entry count of the table, which holds here because
// each caller passes just the bits its depth has.
void CopyColour(const BYTE* table, unsigned value, BYTE* out) {
    const BYTE* c = table + 3 * static_cast<size_t>(value);
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
}

}  // namespace

// ColourTable treats any depth other than 1 and 16 bits as 256 values, so a layout added here
// needs its case there and in the row expansion too.
bool IsNarrowLayout(const CQORImg& image) {
    const int bits = image.GetBitsPerPixel();
    return image.IsValid() &&
           (bits == qorBpp1 || bits == qorBpp8 || bits == qorBpp8Gray || bits == qorBpp16);
}

void ReduceNarrow(const CQORImg& image, const BYTE* indexAlpha, double extentX, double extentY, BYTE* destination,
                  int width, int height) {
    if (!IsNarrowLayout(image)) ThrowTextException(kInvalidParameter);
    const int bits = image.GetBitsPerPixel();
    const int sourceWidth = image.GetWidth();
    const BYTE* mask = image.HasMask() ? image.GetMask() : nullptr;
    // A mask takes precedence over indexAlpha. The table then keeps the plain colours, since
    // blending in both places would whiten a pixel twice.
    const std::vector<BYTE> table = ColourTable(image, mask == nullptr ? indexAlpha : nullptr);
    const BYTE* colours = table.data();
    // Spans may be fractional but end at the picture's edge: an extent of 640.5 on a width of 640
    // becomes 640.
    const double spanX = std::min<double>(extentX, sourceWidth), spanY = std::min<double>(extentY, image.GetHeight());
    // Without a mask a bit is one of two colours: the boxes count set bits.
    if (bits == qorBpp1 && mask == nullptr) {
        // Counting bits works only while both values have one fixed colour; a mask could give each
        // pixel its own, so masked pictures take the row path below.
        ReduceSharpFromBits([&image](int y) { return static_cast<const BYTE*>(image.GetLine(y)); }, sourceWidth,
                            image.GetHeight(), colours, 3, destination, width, height, spanX, spanY);
        return;
    }
    CImgUtil util;
    const auto fillRow = [&](int y, BYTE* out) {
        const BYTE* in = image.GetLine(y);
        BYTE* pixel = out;
        if (bits == qorBpp1) {
            // For x = 10 this reads byte 1 and shifts it right by 5, which leaves the third bit
            // from the left.
            for (int x = 0; x < sourceWidth; ++x, pixel += 3)
                CopyColour(colours, (in[x >> 3] >> (7 - (x & 7))) & 1, pixel);
        } else if (bits == qorBpp16) {
            // Bytes 0x34 and 0x12 give entry 0x1234.
            for (int x = 0; x < sourceWidth; ++x, pixel += 3)
                CopyColour(colours, in[2 * x] | unsigned{in[2 * x + 1]} << 8, pixel);
        } else {
            for (int x = 0; x < sourceWidth; ++x, pixel += 3) CopyColour(colours, in[x], pixel);
        }
        // The mask has one byte per pixel and no padding between rows, so row y starts at y *
        // sourceWidth. Blending here, before the reduction, keeps the hidden colour of transparent
        // pixels out of the averages.
        if (mask != nullptr &&
            !util.FlattenOnBackground24(out, mask + static_cast<size_t>(y) * static_cast<size_t>(sourceWidth),
                                        sourceWidth, 1, kWhite))
            ThrowTextException(util.GetErrorText().GetText());
    };
    ReduceSharpFromRows(fillRow, sourceWidth, image.GetHeight(), 3, destination, width, height, spanX, spanY);
}

}  // namespace QOR
