#pragma once
// The pixels of device-independent bitmaps, read one way for every reader of the
// library (the bitmap decoder, the image-editing object's DIB exchange and the
// drawing layer): rows of direct colour read through their channel masks, and
// run-length data (RLE8, RLE4) expanded into one index byte a pixel.

#include <cstddef>
#include <cstdint>

#include "platform/bit_field.h"

namespace QOR {

// The channel masks of a direct-colour DIB of bitCount bits (16, 24 or 32):
// fieldMasks (red, green and blue, as stored after a 40-byte header or inside a
// larger one) for BI_BITFIELDS, else null for the layout's own (5-5-5 for 16
// bits, blue, green, red bytes for 24 and 32). Only the low 16 bits of a mask
// select bits of a 16-bit pixel. alphaMask: the alpha field, 0 for none.
struct DibMasks {
    uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};
DibMasks DibChannelMasks(int bitCount, const uint32_t* fieldMasks, uint32_t alphaMask = 0);

// The alpha field of a DIB's pixels, for DibChannelMasks: a bit-field DIB's alpha
// mask (0 when its header has none), the fourth byte of another 32-bit DIB, and 0
// (no alpha) for every other bit count.
inline uint32_t DibAlphaField(int bitCount, bool bitfields, uint32_t alphaMask) {
    if (bitCount != 16 && bitCount != 32) return 0;
    return bitfields ? alphaMask : bitCount == 32 ? 0xFF000000u : 0u;
}

// Reads rows of 16-, 24- or 32-bit pixels as 8-bit red, green and blue levels
// (and alpha when the masks have an alpha field).
class CDibRowReader {
public:
    CDibRowReader(int bitCount, const DibMasks& masks);
    // pixels pixels of row into rgb (3 bytes a pixel, red first) and, when alpha is
    // not null, their alpha levels (255 without an alpha field).
    void Read(const uint8_t* row, int pixels, uint8_t* rgb, uint8_t* alpha = nullptr) const;
    // Pixel x of row as 0x00RRGGBB.
    uint32_t Pixel(const uint8_t* row, int x) const;
    bool HasAlpha() const { return hasAlpha_; }

private:
    uint32_t Value(const uint8_t* row, int x) const;
    int bytes_;
    bool hasAlpha_;
    bool bytesInOrder_;  // the layout's own byte order, read without masks
    CBitField red_, green_, blue_, alpha_;
};

// Why an expansion of run-length data stopped early.
enum class DibRleEnd { Complete, AboveFirstRow };

// Expands RLE8 (four false) or RLE4 data of a width x height DIB into indexes,
// one byte a pixel, width bytes a row, top row first (the data's first line is
// the picture's bottom row). indexes must hold width x height zeroed bytes: pixels
// the data skips (deltas, ends of lines and of the bitmap) stay 0. Pixels past a
// row's end are dropped; data that runs above the first row stops the expansion
// there, keeping what was written.
DibRleEnd ExpandDibRle(const uint8_t* data, size_t length, bool four, int width, int height, uint8_t* indexes);

}  // namespace QOR
