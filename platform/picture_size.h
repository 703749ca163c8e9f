#pragma once
// The size of a picture in bytes: its rows, and the rows together. Every picture
// size of the library (pixel buffers, masks, packed DIBs and their rows) is
// worked out here, in 64 bits with a 128-bit product, so no side, depth, padding
// or product of them can wrap, whatever 32-bit values a caller or a file gives.
// A caller compares the result with what its buffer can hold (FitsPicture) and
// refuses in words before it allocates anything.
//
// Header only: the run-time libraries we build use it too.

#include <cstdint>

namespace QOR::Platform {

// The most bytes one of the library's pictures, masks or DIBs holds: what an int counts.
inline constexpr int64_t kPictureBytesMax = INT32_MAX;

// Bytes of a row of width pixels of bitsPerPixel bits each: whole bytes, rounded
// up to a multiple of rowAlignment bytes (1 for the library's own rows, 4 for the
// rows of a DIB). 0 for a width or depth of 0; -1 for a negative width or depth,
// an alignment below 1, or a row past INT64_MAX bytes.
constexpr int64_t PictureRowBytes(int64_t width, int64_t bitsPerPixel, int64_t rowAlignment = 1) {
    if (width < 0 || bitsPerPixel < 0 || rowAlignment < 1) return -1;
    const __int128 bits = static_cast<__int128>(width) * bitsPerPixel;
    const __int128 alignBits = static_cast<__int128>(rowAlignment) * 8;
    const __int128 bytes = (bits + alignBits - 1) / alignBits * rowAlignment;
    return bytes > INT64_MAX ? -1 : static_cast<int64_t>(bytes);
}

// PictureRowBytes of a DIB row (4-byte padding) for callers that count in
// unsigned 64 bits: UINT64_MAX where it answers -1 or a side passes INT64_MAX.
constexpr uint64_t DibRowBytes(uint64_t width, uint64_t bitsPerPixel) {
    if (width > INT64_MAX || bitsPerPixel > INT64_MAX) return UINT64_MAX;
    const int64_t bytes = PictureRowBytes(static_cast<int64_t>(width), static_cast<int64_t>(bitsPerPixel), 4);
    return bytes < 0 ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

// rows rows of rowBytes bytes: -1 when either is negative or the product passes
// INT64_MAX.
constexpr int64_t PictureBytes(int64_t rowBytes, int64_t rows) {
    if (rowBytes < 0 || rows < 0) return -1;
    const __int128 bytes = static_cast<__int128>(rowBytes) * rows;
    return bytes > INT64_MAX ? -1 : static_cast<int64_t>(bytes);
}

// A picture of width x height pixels of bitsPerPixel bits, rows padded to
// rowAlignment bytes: -1 for a width or height below 1, and as above.
constexpr int64_t PictureBytes(int64_t width, int64_t height, int64_t bitsPerPixel, int64_t rowAlignment) {
    if (width < 1 || height < 1) return -1;
    return PictureBytes(PictureRowBytes(width, bitsPerPixel, rowAlignment), height);
}

// Whether a size from above is one the library can hold: 0 to kPictureBytesMax.
constexpr bool FitsPicture(int64_t bytes) { return bytes >= 0 && bytes <= kPictureBytesMax; }

// What one of the library's pictures holds beside its pixels for every row: a
// pointer to the row.
inline constexpr int64_t kRowTableBytesPerRow = sizeof(void*);

// Whether a picture of pictureBytes (PictureBytes above) in rows rows can be held
// with its table of rows: both together within kPictureBytesMax, so that a
// picture of a few bytes a row never costs gigabytes in row pointers.
constexpr bool FitsPictureWithRows(int64_t pictureBytes, int64_t rows) {
    if (!FitsPicture(pictureBytes) || rows < 0 || rows > kPictureBytesMax / kRowTableBytesPerRow) return false;
    return pictureBytes + rows * kRowTableBytesPerRow <= kPictureBytesMax;
}

}  // namespace QOR::Platform
