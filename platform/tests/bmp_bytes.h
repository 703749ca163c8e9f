#pragma once
// Small BMP files made by tests: a file header, a 40-byte info header, the colour
// table and the rows (bottom-up, padded to four bytes).

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bitmap_info.h"

namespace QOR::Platform::TestBmp {

inline void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// rows: the stored rows as they lie in the file, each already padded.
inline std::vector<uint8_t> Bmp(int width, int height, int bits, const std::vector<uint32_t>& colours,
                                const std::vector<uint8_t>& rows, uint32_t compression = BI_RGB) {
    const size_t tableAt = 14 + 40, pixelsAt = tableAt + 4 * colours.size();
    std::vector<uint8_t> out(pixelsAt);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 10, static_cast<uint32_t>(pixelsAt));
    BITMAPINFOHEADER header{40, width, height, 1, static_cast<uint16_t>(bits), compression, 0, 3780, 3780,
                            static_cast<uint32_t>(colours.size()), 0};
    std::memcpy(&out[14], &header, 40);
    for (size_t i = 0; i < colours.size(); ++i) Put32(out, tableAt + 4 * i, colours[i]);
    out.insert(out.end(), rows.begin(), rows.end());
    Put32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

// A 3 x 2 picture: 24 bits, top row red, green, blue; bottom row white, black, grey.
inline std::vector<uint8_t> Rgb3x2() {
    return Bmp(3, 2, 24, {},
               {0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0,    // bottom row
                0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0});           // top row
}
// The same picture's pixels as 0x00RRGGBB, top row first.
inline std::vector<uint32_t> Rgb3x2Pixels() {
    return {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
}

}  // namespace QOR::Platform::TestBmp
