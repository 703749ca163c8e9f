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

}  // namespace QOR::Platform
