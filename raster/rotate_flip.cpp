// Rotation, flips and red/blue swap kernels.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/pixel_buffer.h"

namespace QOR {

namespace {

// Blocks of this many bytes or more are never requested for a turned picture.
constexpr uint64_t kRotateLimit = 2147348479;

}  // namespace

// Turns the picture by angle, in radians, into a new block sized to hold the turned corners. The
// work runs backwards: each output pixel is turned back to its source place, so the result has no
// holes, and places outside the source get the background. A nonzero is8Bit means one byte per
// pixel filled with backgroundIndex, otherwise three bytes filled from background. On failure the
// result is null and newWidth and newHeight are left alone.
BYTE* CImgUtil::Rotate(const BYTE* source, int width, int height, double angle,
                       COLORREF background, int* newWidth, int* newHeight, int backgroundIndex,
                       int is8Bit) {
    errorText = "";
    const int b = is8Bit ? 1 : 3;
    // A NaN or infinite angle must stop here, because converting the resulting corners to integers
    // would be undefined.
    if (source == nullptr || newWidth == nullptr || newHeight == nullptr || width <= 0 ||
        height <= 0 || !std::isfinite(angle) || !FitsImageBuffer(SizeProduct(width, b), height)) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    // A source point (x, y) goes to (x * c - y * s, x * s + y * c); the four corners below are
    // this formula at (0, 0), (0, h), (w, h) and (w, 0).
    const double c = cos(angle);
    const double s = sin(angle);
    const double w = width;
    const double h = height;
    // Corners of the turned picture, truncated toward zero; (0, 0) is one of them.
    const int64_t xs[4] = {0, static_cast<int64_t>(-h * s), static_cast<int64_t>(c * w - s * h),
                           static_cast<int64_t>(c * w)};
    const int64_t ys[4] = {0, static_cast<int64_t>(h * c), static_cast<int64_t>(h * c + s * w),
                           static_cast<int64_t>(s * w)};
    const int64_t minX = *std::min_element(xs, xs + 4);
    const int64_t maxX = *std::max_element(xs, xs + 4);
    const int64_t minY = *std::min_element(ys, ys + 4);
    const int64_t maxY = *std::max_element(ys, ys + 4);
    // With cosine 0.8 and sine 0.6, a 101 x 51 picture has corner columns 0, -30, 50, 80 and
    // corner rows 0, 40, 101, 60, which makes the output 110 wide and 101 high.
    const int64_t outWidth = maxX - minX;
    const int64_t outHeight = maxY - minY;
    const uint64_t bytes = SizeProduct(outWidth, outHeight, b);
    // The size is tested before the allocation; a size at or over the limit ends in the same
    // out-of-memory failure as a refused allocation.
    BYTE* buffer = bytes < kRotateLimit ? AllocPixels(bytes) : nullptr;
    if (buffer == nullptr) {
        Fail(kOutOfMemory);
        return nullptr;
    }
    // A COLORREF keeps red in its lowest byte, so the fill is in the order red, green, blue.
    const BYTE fill[3] = {static_cast<BYTE>(background & 0xFF),
                          static_cast<BYTE>((background >> 8) & 0xFF),
                          static_cast<BYTE>((background >> 16) & 0xFF)};
    const BYTE fillIndex = static_cast<BYTE>(backgroundIndex);
    const size_t sourceStride = static_cast<size_t>(width) * b;
    BYTE* out = buffer;
    {
        CRowProgress report(*this);
        for (int64_t y = 0; y < outHeight; ++y) {
            // Adding minY, and minX below, moves the output's top left pixel back to its place
            // relative to the source's origin, which is the centre of the turn.
            const double v = static_cast<double>(y + minY);
            for (int64_t x = 0; x < outWidth; ++x, out += b) {
                const double u = static_cast<double>(x + minX);
                // This is the inverse turn. The nearest source pixel is not sought: the fraction
                // is cut off toward zero, and no neighbours are blended.
                const int64_t sx = static_cast<int64_t>(u * c + v * s);
                const int64_t sy = static_cast<int64_t>(v * c - u * s);
                // Both coordinates are tested while still signed; the casts to size_t below rely
                // on them being non-negative.
                if (sx >= 0 && sx < width && sy >= 0 && sy < height) {
                    const BYTE* p = source + static_cast<size_t>(sy) * sourceStride +
                                    static_cast<size_t>(sx) * b;
                    if (b == 1) {
                        out[0] = p[0];
                    } else {
                        out[0] = p[0];
                        out[1] = p[1];
                        out[2] = p[2];
                    }
                } else if (b == 1) {
                    out[0] = fillIndex;
                } else {
                    out[0] = fill[0];
                    out[1] = fill[1];
                    out[2] = fill[2];
                }
            }
            // A cancel ends the loop but not the call: the block is still returned with its full
            // size, the rows below this one not computed.
            if (!report.Row(static_cast<uint64_t>(y), static_cast<uint64_t>(outHeight))) break;
        }
    }
    *newWidth = static_cast<int>(outWidth);
    *newHeight = static_cast<int>(outHeight);
    // The block came from AllocPixels and now belongs to the caller.
    return buffer;
}

namespace {

// Shared by the in-place and the copying quarter turns. The mode range matters because TurnQuarter
// uses mode as an index into a table of three, and the size test covers the unchecked product in
// RotateQuarterInto.
bool QuarterArgumentsValid(const BYTE* pixels, int width, int height, int mode, int bytesPerPixel) {
    return pixels != nullptr && mode >= 0 && mode <= 2 && width > 0 && height > 0 &&
           bytesPerPixel > 0 && FitsImageBuffer(SizeProduct(width, bytesPerPixel), height);
}

}  // namespace

// Turns the picture in its own memory. After modes 0 and 2 the same bytes hold a picture height
// pixels wide and width pixels high, so the caller must swap its two sizes. Rows are taken as
// packed, with no padding between them.
int CImgUtil::RotateQuarter(BYTE* pixels, int width, int height, int mode, int bytesPerPixel) {
    errorText = "";
    if (!QuarterArgumentsValid(pixels, width, height, mode, bytesPerPixel))
        return Fail(kInvalidParameter);
    // The arguments are checked above because the three turns below do no checking of their own.
    switch (mode) {
        case 0: return Rotate90(pixels, width, height, bytesPerPixel);
        case 1: return Rotate180(pixels, width, height, bytesPerPixel);
        default: return Rotate270(pixels, width, height, bytesPerPixel);
    }
}

// Leaves source as it is and writes the turned picture to destination, which must hold width *
// height * bytesPerPixel bytes. The two blocks must not overlap, since pixels are written while
// others are still to be read.
int CImgUtil::RotateQuarterTo(const BYTE* source, BYTE* destination, int width, int height,
                              int mode, int bytesPerPixel) {
    errorText = "";
    if (!QuarterArgumentsValid(source, width, height, mode, bytesPerPixel) ||
        destination == nullptr || destination == source)
        return Fail(kInvalidParameter);
    TurnQuarter(source, destination, width, height, bytesPerPixel, mode);
    return 1;
}

int CImgUtil::Rotate90(BYTE* pixels, int width, int height, int bytesPerPixel) {
    return RotateQuarterInto(pixels, width, height, bytesPerPixel, 0);
}

int CImgUtil::Rotate180(BYTE* pixels, int width, int height, int bytesPerPixel) {
    return RotateQuarterInto(pixels, width, height, bytesPerPixel, 1);
}

int CImgUtil::Rotate270(BYTE* pixels, int width, int height, int bytesPerPixel) {
    return RotateQuarterInto(pixels, width, height, bytesPerPixel, 2);
}

// The scratch buffer starts zero-filled, so rows a cancel left unwritten come back
// as zero rather than as undefined bytes.
int CImgUtil::RotateQuarterInto(BYTE* pixels, int width, int height, int bytesPerPixel,
                                int mode) {
    // Widened before multiplying, so the product is not formed in int.
    const size_t bytes = static_cast<size_t>(width) * height * static_cast<size_t>(bytesPerPixel);
    // A turn cannot write straight into pixels: it would overwrite pixels that have not been read
    // yet. The result is built apart and copied back whole.
    BYTE* scratch = AllocPixels(bytes);
    if (scratch == nullptr) return Fail(kOutOfMemory);
    TurnQuarter(pixels, scratch, width, height, bytesPerPixel, mode);
    // The copy back happens after a cancel too, and the result is still 1, so a cancelled turn
    // does not keep the original picture.
    memcpy(pixels, scratch, bytes);
    FreePixels(scratch);
    return 1;
}

// The quarter turns are the orientations that turn a picture upright by them:
// mode 0 (90 degrees clockwise) is orientation 6, 1 is 3 and 2 is 8.
void CImgUtil::TurnQuarter(const BYTE* source, BYTE* destination, int width, int height,
                           int bytesPerPixel, int mode) {
    // For mode 0, orientation 6 sends the top left pixel (0, 0) to column h - 1 of row 0, the top
    // right corner, as a clockwise turn does.
    static const int kOrientations[3] = {6, 3, 8};
    ReorientRows(source, destination, width, height, bytesPerPixel * 8, kOrientations[mode]);
}

// Writes the upright form of a stored picture to a separate block. Unlike the quarter turns it
// also takes 1-bit pictures and the mirrored orientations. For orientations 5 to 8 the destination
// is height pixels wide and width pixels high.
int CImgUtil::Reorient(const BYTE* source, BYTE* destination, int width, int height, int bitsPerPixel,
                       int orientation) {
    errorText = "";
    // Accepts 1-bit pixels or pixels of whole bytes; depths such as 4 or 12 bits are refused.
    const bool layout = bitsPerPixel == 1 || (bitsPerPixel > 0 && bitsPerPixel % 8 == 0);
    // The row size is worked out before the arguments are checked, so a negative width is raised
    // to 0 here and refused below.
    const uint64_t rowBytes =
        layout ? static_cast<uint64_t>(std::max<int64_t>(Platform::PictureRowBytes(std::max(width, 0), bitsPerPixel), 0))
               : 0;
    // rowBytes is compared with INT32_MAX before it is narrowed to int; a larger value could
    // otherwise wrap into one that seems to fit.
    if (source == nullptr || destination == nullptr || destination == source || !layout || width <= 0 ||
        height <= 0 || orientation < 1 || orientation > 8 || rowBytes > INT32_MAX ||
        !FitsImageBuffer(static_cast<int>(rowBytes), height))
        return Fail(kInvalidParameter);
    // Transposed 1-bit rows are packed anew, so their size differs from the source's.
    if (bitsPerPixel == 1 && orientation >= 5 && !FitsImageBuffer(static_cast<int>(RowBytes1Bit(height)), width))
        return Fail(kInvalidParameter);
    ReorientRows(source, destination, width, height, bitsPerPixel, orientation);
    return 1;
}

// Source pixel (x, y) of a w x h picture lands on the upright picture's column X
// and row Y:
//   1: (x, y)           2: (w-1-x, y)        3: (w-1-x, h-1-y)    4: (x, h-1-y)
//   5: (y, x)           6: (h-1-y, x)        7: (h-1-y, w-1-x)    8: (y, w-1-x)
// so along a source row the place moves by one fixed step. A cancel leaves the
// rest of destination as it was.
void CImgUtil::ReorientRows(const BYTE* source, BYTE* destination, int width, int height, int bitsPerPixel,
                            int orientation) {
    // Places are computed in 64 bits and signed, because the steps below can be negative.
    const int64_t w = width, h = height;
    // Orientations 5 to 8 swap the axes, so an output row is as long as the source is high.
    const bool transposed = orientation >= 5;
    const int64_t outWidth = transposed ? h : w;
    // The place of pixel (0, y) is (firstX + y * rowX, firstY + y * rowY); each
    // step along the row adds (stepX, stepY).
    int64_t firstX = 0, firstY = 0, rowX = 0, rowY = 0, stepX = 0, stepY = 0;
    // mirrored means that the source's x counts backwards and flipped that its y does, whichever
    // output axis they end on. Orientations 3 and 7 do both, 1 and 5 neither.
    const bool mirrored = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool flipped = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    if (!transposed) {
        firstX = mirrored ? w - 1 : 0;
        stepX = mirrored ? -1 : 1;
        firstY = flipped ? h - 1 : 0;
        rowY = flipped ? -1 : 1;
    } else {
        // The source's rows become columns: mirrored reverses the new rows' order,
        // flipped the new columns'.
        firstY = mirrored ? w - 1 : 0;
        stepY = mirrored ? -1 : 1;
        firstX = flipped ? h - 1 : 0;
        rowX = flipped ? -1 : 1;
    }
    CRowProgress report(*this);
    if (bitsPerPixel == 1) {
        // Both strides are whole bytes, so output rows start on a byte even when their length in
        // pixels is not a multiple of 8.
        const size_t inStride = RowBytes1Bit(static_cast<uint64_t>(w));
        const size_t outStride = RowBytes1Bit(static_cast<uint64_t>(outWidth));
        const int64_t outHeight = transposed ? w : h;
        // Every bit is set or cleared below; the padding bits of each row start at zero.
        memset(destination, 0, outStride * static_cast<size_t>(outHeight));
        for (int64_t y = 0; y < h; ++y) {
            const BYTE* in = source + static_cast<size_t>(y) * inStride;
            int64_t X = firstX + y * rowX, Y = firstY + y * rowY;
            // The leftmost pixel is the highest bit of a byte: pixel 10 is bit 0x20 of byte 1.
            // Only set bits need writing, as the destination has been cleared.
            for (int64_t x = 0; x < w; ++x, X += stepX, Y += stepY)
                if (in[x >> 3] & (0x80 >> (x & 7)))
                    destination[static_cast<size_t>(Y) * outStride + static_cast<size_t>(X >> 3)] |=
                        static_cast<BYTE>(0x80 >> (X & 7));
            // Because of the clearing above, what a cancel leaves undone in a 1-bit picture is
            // zero.
            if (!report.Row(static_cast<int>(y), height)) break;
        }
        return;
    }
    const size_t bpp = static_cast<size_t>(bitsPerPixel / 8);
    // The distance in bytes between the places of two neighbouring source pixels. For a 4 x 2
    // picture of 3 bytes per pixel, orientation 6 gives (1 * 2 + 0) * 3 = 6, one output row down;
    // orientation 2 gives -3, one pixel to the left.
    const ptrdiff_t step = static_cast<ptrdiff_t>((stepY * outWidth + stepX) * static_cast<int64_t>(bpp));
    // Set once and never reset per row: the source rows must follow each other without padding.
    const BYTE* in = source;
    for (int64_t y = 0; y < h; ++y) {
        // The start is computed afresh for each source row. In the 4 x 2 example with orientation
        // 6, row 0 starts at byte 3 and fills bytes 3, 9, 15 and 21 onward; row 1 starts at byte 0
        // and fills the column to its left.
        BYTE* out = destination + static_cast<size_t>(((firstY + y * rowY) * outWidth + firstX + y * rowX)) * bpp;
        if (bpp == 3) {
            for (int64_t x = 0; x < w; ++x, in += 3, out += step) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
        } else if (bpp == 1) {
            for (int64_t x = 0; x < w; ++x, ++in, out += step) *out = *in;
        } else {
            // Other pixel sizes are moved as opaque groups of bytes, so their inner order is kept.
            for (int64_t x = 0; x < w; ++x, in += bpp, out += step) memcpy(out, in, bpp);
        }
        if (!report.Row(static_cast<int>(y), height)) break;
    }
}

// Reverses the order of the rows in place by swapping them in pairs from the outside in. rowBytes
// is the full distance between rows, so any padding moves along with its row.
int CImgUtil::FlipVertical(BYTE* pixels, int rowBytes, int height) {
    errorText = "";
    if (pixels == nullptr || rowBytes <= 0 || height <= 0 || !FitsImageBuffer(rowBytes, height))
        return Fail(kInvalidParameter);
    CPixelBuffer<BYTE> row;
    if (row.Resize(rowBytes).data == nullptr) return Fail(kOutOfMemory);
    const size_t stride = static_cast<size_t>(rowBytes);
    // Rounded up so that the middle row of an odd height also counts as a progress step: height 5
    // gives 3 pairs, height 4 gives 2.
    const int pairs = (height + 1) / 2;
    CRowProgress report(*this);
    for (int i = 0; i < pairs; ++i) {
        BYTE* top = pixels + static_cast<size_t>(i) * stride;
        BYTE* bottom = pixels + static_cast<size_t>(height - 1 - i) * stride;
        // For the middle row both pointers are the same; it is already in place, and memcpy must
        // not be given overlapping blocks.
        if (top != bottom) {
            memcpy(row.data, top, stride);
            memcpy(top, bottom, stride);
            memcpy(bottom, row.data, stride);
        }
        // After a cancel the outer pairs are swapped and the rows between them are not, yet the
        // result is 1.
        if (!report.Row(i, pairs)) break;
    }
    return 1;
}

// Reverses the pixels of each row in place, reading from a copy of the row because the second half
// would otherwise be read after it was overwritten. Rows must be packed, width * bytesPerPixel
// bytes apart.
int CImgUtil::FlipHorizontal(BYTE* pixels, int width, int height, int bytesPerPixel) {
    errorText = "";
    if (pixels == nullptr || width <= 0 || height <= 0 || bytesPerPixel <= 0 ||
        !FitsImageBuffer(SizeProduct(width, bytesPerPixel), height))
        return Fail(kInvalidParameter);
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    const size_t stride = static_cast<size_t>(width) * bpp;
    CPixelBuffer<BYTE> row;
    if (row.Resize(static_cast<int32_t>(stride)).data == nullptr) return Fail(kOutOfMemory);
    CRowProgress report(*this);
    BYTE* line = pixels;
    for (int y = 0; y < height; ++y, line += stride) {
        memcpy(row.data, line, stride);
        // Starts at the last pixel's first byte and walks back by whole pixels, so the bytes
        // inside a pixel are not reversed. With 3 pixels of 3 bytes, reading starts at byte 6,
        // then 3, then 0.
        const BYTE* in = row.data + stride - bpp;
        BYTE* out = line;
        if (bpp == 3) {
            for (int x = 0; x < width; ++x, in -= 3, out += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
        } else if (bpp == 1) {
            // Here in stays on the last byte and the negative index does the walking.
            for (int x = 0; x < width; ++x) out[x] = in[-x];
        } else {
            for (int x = 0; x < width; ++x, in -= bpp, out += bpp) memcpy(out, in, bpp);
        }
        if (!report.Row(y, height)) break;
    }
    return 1;
}

// Mirrors packed 1-bit rows pixel by pixel. Reversing whole bytes would not do: when width is not
// a multiple of 8, the padding would land at the left edge.
int CImgUtil::FlipHorizontal1Bit(BYTE* pixels, int width, int height) {
    errorText = "";
    if (pixels == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(RowBytes1Bit(width), height))
        return Fail(kInvalidParameter);
    const size_t stride = RowBytes1Bit(width);
    CPixelBuffer<BYTE> row;
    if (row.Resize(static_cast<int32_t>(stride)).data == nullptr) return Fail(kOutOfMemory);
    // The padding bits of the last byte are never written: start them at zero so
    // that no undefined bits reach the picture.
    memset(row.data, 0, stride);
    CRowProgress report(*this);
    BYTE* line = pixels;
    for (int y = 0; y < height; ++y, line += stride) {
        for (int i = 0; i < width; ++i) {
            // With width 10, output pixel 0 comes from pixel 9, which is bit 0x40 of byte 1, and
            // goes to bit 0x80 of byte 0.
            const int from = width - 1 - i;
            const BYTE mask = static_cast<BYTE>(0x80 >> (i & 7));
            // The buffer still holds the previous row's result, so a clear pixel has to be written
            // as well as a set one.
            if (line[from >> 3] & (0x80 >> (from & 7)))
                row.data[i >> 3] |= mask;
            else
                row.data[i >> 3] &= static_cast<BYTE>(~mask);
        }
        memcpy(line, row.data, stride);
        if (!report.Row(y, height)) break;
    }
    return 1;
}

// Reports through errorCode, not errorText as the functions above do. Only a null pointer is an
// error; sizes of zero or less change nothing and still give 1.
int CImgUtil::SwapRedBlue(BYTE* pixels, int pixelsPerRow, int rows) {
    errorCode = 0;
    if (pixels == nullptr) {
        errorCode = 105;
        return 0;
    }
    SwapRedBlueRows(pixels, pixelsPerRow, rows);
    return 1;
}

void CImgUtil::SwapRedBlueRows(BYTE* pixels, int pixelsPerRow, int rows) {
    if (pixels == nullptr || pixelsPerRow <= 0 || rows <= 0) return;
    const size_t count = static_cast<size_t>(pixelsPerRow) * static_cast<size_t>(rows);
    // Exchanges the outer bytes of each 3-byte pixel, so a second call restores the picture. The
    // pixels are walked as one run, which requires rows without padding.
    for (size_t i = 0; i < count; ++i, pixels += 3) std::swap(pixels[0], pixels[2]);
}

// The same swap for pixels of three 16-bit samples. Both bytes of a sample move together, so its
// byte order is kept, and the middle sample, bytes 2 and 3, stays.
void CImgUtil::SwapRedBlue48(BYTE* pixels, int pixelsPerRow, int rows) {
    if (pixels == nullptr || pixelsPerRow <= 0 || rows <= 0) return;
    const size_t count = static_cast<size_t>(pixelsPerRow) * static_cast<size_t>(rows);
    for (size_t i = 0; i < count; ++i, pixels += 6) {
        std::swap(pixels[0], pixels[4]);
        std::swap(pixels[1], pixels[5]);
    }
}

}  // namespace QOR
