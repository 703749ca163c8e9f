#pragma once
// The header of a device-independent bitmap as it lies in memory and in files:
// 40 bytes, little-endian, followed by the colour table and the pixel rows.

#include <cstdint>

namespace QOR::Platform {

struct BITMAPINFOHEADER {
    uint32_t biSize;          // 40
    int32_t biWidth;
    int32_t biHeight;         // positive: rows bottom-up; negative: top-down
    uint16_t biPlanes;        // 1
    uint16_t biBitCount;
    uint32_t biCompression;   // BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// The 124-byte (v5) header: the 40 bytes above, then the red, green, blue and alpha
// masks (at 40, 44, 48, 52), the colour space type (56), endpoints and gamma, the
// rendering intent (108) and an embedded profile's offset and size (112, 116).
constexpr uint32_t kBitmapV5HeaderSize = 124;
constexpr uint32_t kColorSpaceSrgbType = 0x73524742;  // 'sRGB'

// Whether a DIB's header declares an alpha: bit-field masks with an alpha mask (a
// header of 56 bytes or more holds one). The fourth byte of a 32-bit DIB without
// one is read as alpha too, but under the rule for undeclared alpha: 0 everywhere
// is none (image/img_transparency.h, ReadAlphaIsAlpha).
inline bool DibDeclaresAlpha(uint32_t compression, uint32_t alphaMask) {
    return compression == BI_BITFIELDS && alphaMask != 0;
}

// Fills bytes 40 to 123 of a v5 header (header holds 124 bytes, the rest zero) for
// 32-bit pixels of blue, green, red and alpha bytes in sRGB: the masks that
// declare the fourth byte as alpha, the colour space and the intent for pictures.
// The compression field (16) must say BI_BITFIELDS.
inline void PutAlphaBitfieldsV5(uint8_t* header) {
    const auto put = [header](int at, uint32_t value) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(40, 0x00FF0000);
    put(44, 0x0000FF00);
    put(48, 0x000000FF);
    put(52, 0xFF000000);
    put(56, kColorSpaceSrgbType);
    put(108, 4);  // LCS_GM_IMAGES
}

}  // namespace QOR::Platform
