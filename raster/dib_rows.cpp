// Rows of device-independent bitmaps read into the library's layouts: padded row
// copies, and one DIB row unpacked into 24-bit (or 48-bit) pixels or index bytes.

#include <algorithm>
#include <cstring>

#include "platform/dib_pixels.h"
#include "raster/img_util.h"
#include "raster/kernel_support.h"

namespace QOR {

namespace {

// Turns stored bitmap rows into layouts the library can work on. CopyRows walks a whole image with
// a separate stride for each side, while the two unpackers handle a single row and leave the
// stepping between rows to their caller. In both unpackers bitCount picks the path; they answer 1
// for a row written and 0 for a null pointer, a negative count or a depth they do not handle.
// CopyRows also records its refusal in errorCode.
constexpr int kRefused = 105;

}  // namespace

int CImgUtil::CopyRows(const BYTE* source, int sourceStride, int rows, int destinationStride, BYTE* destination) {
    errorCode = 0;
    if (source == nullptr || destination == nullptr) {
        errorCode = kRefused;
        return 0;
    }
    // The smaller stride bounds the copy, so neither row is overrun: strides 12 and 10 move 10
    // bytes a row. When the destination stride is the larger one, the tail of its rows keeps its
    // old bytes.
    const int bytes = std::min(sourceStride, destinationStride);
    if (bytes <= 0) return 1;
    for (int y = 0; y < rows; ++y, source += sourceStride, destination += destinationStride)
        memcpy(destination, source, static_cast<size_t>(bytes));
    return 1;
}

int CImgUtil::UnpackDibRow(const BYTE* source, BYTE* destination, int pixels, int bitCount, const RGBQUAD* palette,
                           int paletteCount, const uint32_t* masks) {
    // A negative count has to stop here, since the 48-bit path casts it to size_t, where it would
    // become huge.
    if (source == nullptr || destination == nullptr || pixels < 0) return 0;
    switch (bitCount) {
        case 1:
        case 4:
        case 8: {
            // Indexes beyond the palette read black, whatever the file announced.
            RGBQUAD entries[256];
            ExpandPalette(palette, paletteCount, entries);
            const int perByte = 8 / bitCount;
            const unsigned valueMask = (1u << bitCount) - 1;
            for (int x = 0; x < pixels; ++x, destination += 3) {
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 gives shift 4 and
                // the high half of source[1]; x = 3 gives shift 0 and the low half.
                const int shift = (perByte - 1 - x % perByte) * bitCount;
                const RGBQUAD& e = entries[(source[x / perByte] >> shift) & valueMask];
                destination[0] = e.rgbRed;
                destination[1] = e.rgbGreen;
                destination[2] = e.rgbBlue;
            }
            return 1;
        }
        case 16:
        case 24:
        case 32:
            // Through the masks of a bit-field DIB, else the layout's own.
            CDibRowReader(bitCount, DibChannelMasks(bitCount, masks)).Read(source, pixels, destination);
            return 1;
        case 48:
            memcpy(destination, source, static_cast<size_t>(pixels) * 6);
            SwapRedBlue48(destination, pixels, 1);
            return 1;
        default: return 0;
    }
}

int CImgUtil::UnpackIndexRow(const BYTE* source, BYTE* destination, int pixels, int bitCount) {
    if (source == nullptr || destination == nullptr || pixels < 0) return 0;
    switch (bitCount) {
        case 1:
            for (int x = 0; x < pixels; ++x) destination[x] = (source[x >> 3] >> (7 - (x & 7))) & 1;
            return 1;
        case 4:
            for (int x = 0; x < pixels; ++x) destination[x] = (x & 1) ? source[x >> 1] & 0x0F : source[x >> 1] >> 4;
            return 1;
        case 8: memcpy(destination, source, static_cast<size_t>(pixels)); return 1;
        default: return 0;
    }
}

}  // namespace QOR
