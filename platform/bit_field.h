#pragma once
// Colour channels stored in fewer or more than 8 bits (16-bit pixels of 5-5-5 and
// 5-6-5, bit-field masks of any width) read as 8-bit levels. A narrow field widens
// by repeating its bits below themselves, so 0 stays 0 and full scale stays full
// scale (a 5-bit v reads (v << 3) | (v >> 2), 31 reads 255); a wider field keeps its
// top bits. Every reader of such pixels (the bitmap, TGA, icon and PICT decoders and
// the packed-DIB rows of platform/dib_pixels.h) goes through here, so they all
// give the same levels.

#include <cstdint>

#include "platform/types.h"

namespace QOR {

// value, a field of from bits, as a field of to bits (both 1 to 32); 0 when either
// is 0 or less.
constexpr uint32_t ScaleBits(uint32_t value, int from, int to) {
    if (from <= 0 || to <= 0) return 0;
    if (from >= to) return value >> (from - to);
    uint64_t repeated = 0;
    int filled = 0;
    while (filled < to) {
        repeated = repeated << from | value;
        filled += from;
    }
    return static_cast<uint32_t>(repeated >> (filled - to));
}

// The 8-bit level of a field value of bits bits.
constexpr BYTE WidenBits(uint32_t value, int bits) { return static_cast<BYTE>(ScaleBits(value, bits, 8)); }

// One channel of a pixel value given by its mask: the field runs from the mask's
// lowest set bit to its highest. A mask of 0 reads 0.
class CBitField {
public:
    explicit CBitField(uint32_t mask) : mask_(mask) {
        if (mask == 0) return;
        shift_ = __builtin_ctz(mask);
        bits_ = 32 - __builtin_clz(mask >> shift_);
    }

    // The field of value as a field of bits bits.
    uint32_t Read(uint32_t value, int bits) const { return ScaleBits((value & mask_) >> shift_, bits_, bits); }
    // The field of value as an 8-bit level.
    BYTE Read(uint32_t value) const { return static_cast<BYTE>(Read(value, 8)); }

private:
    uint32_t mask_;
    int shift_ = 0;
    int bits_ = 0;
};

// The three channels of a 16-bit 5-5-5 pixel (the top bit left out) as red, green
// and blue levels.
inline void Read555(uint32_t value, BYTE* red, BYTE* green, BYTE* blue) {
    *red = WidenBits(value >> 10 & 31, 5);
    *green = WidenBits(value >> 5 & 31, 5);
    *blue = WidenBits(value & 31, 5);
}

}  // namespace QOR
