// Packed DIBs made from the library's rows: the writers and their row converters.

#include <cmath>
#include <cstring>

#include "objects/advanced_img_proc_interface.h"
#include "platform/bitmap_info.h"
#include "platform/picture_size.h"
#include "raster/dib_layout.h"
#include "raster/img_util.h"
#include "raster/kernel_support.h"

namespace QOR {

namespace {

using Platform::BITMAPINFOHEADER;
using Platform::HGLOBAL;

// The converters return this for refused arguments and 0 for success. PackValueBits puts it in
// errorCode instead, and itself returns 0 for refusal and 1 for success.
constexpr int kRefused = 105;
constexpr int kHeaderBytes = 40;

// Dots per inch over 0.0254 metres, rounded up: 96 gives 3779.5, so 3780. A dpi of 0 becomes 1, so
// the header never carries a zero resolution.
int32_t PixelsPerMetre(int dpi) {
    int32_t ppm = static_cast<int32_t>(std::ceil(dpi / 0.0254));
    return ppm == 0 ? 1 : ppm;
}

// The first 40 bytes of a header of size bytes (the rest of a larger one stays 0).
void WriteHeader(void* dib, int width, int height, unsigned bitCount, uint64_t stride, int colors, int dpiX,
                 int dpiY, uint32_t size = kHeaderBytes, uint32_t compression = Platform::BI_RGB) {
    BITMAPINFOHEADER h{};
    h.biSize = size;
    h.biWidth = width;
    // A positive height declares bottom-up rows, which is the order the writers below store them
    // in.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bitCount);
    h.biCompression = compression;
    // The product is formed in 64 bits and then narrowed. The callers compute the same stride x
    // height for AllocDib first, so an oversized image is turned away before it gets here.
    h.biSizeImage = static_cast<uint32_t>(stride * static_cast<uint64_t>(height));
    h.biXPelsPerMeter = PixelsPerMetre(dpiX);
    h.biYPelsPerMeter = PixelsPerMetre(dpiY);
    // With 0 here a reader takes the full table for the depth: two entries at 1 bit, none at 24
    // bits.
    h.biClrUsed = static_cast<uint32_t>(colors);
    h.biClrImportant = static_cast<uint32_t>(colors);
    memcpy(dib, &h, sizeof(h));
}

// A zeroed block of bytes, or null for a request beyond the writers' limit.
HGLOBAL AllocDib(uint64_t bytes) {
    // The size arrives in 64 bits so that large dimensions are compared with the limit before any
    // narrowing to size_t.
    if (bytes > kMaxDibBytes) return nullptr;
    // GPTR memory is fixed, so the handle is itself the address and the writers cast it directly.
    // They also rely on the zeroing: row padding and the tail of a larger header are left
    // unwritten.
    return Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(bytes));
}

// Library rows (top-down, first sample red) into DIB rows (bottom-up, first
// sample blue): Pixel bytes per pixel of three samples of Sample bytes each and,
// for 32 bits, a fourth byte that keeps its place.
template <int Pixel, int Sample>
void RowsToDib(const BYTE* source, BYTE* destination, int width, int height, int destinationStride) {
    // Source rows are tightly packed; padding exists on the destination side alone, through
    // destinationStride.
    const size_t rowBytes = static_cast<size_t>(width) * Pixel;
    // Starts at the last source row and walks back. With width 2, 3 bytes per pixel and height 3
    // the first row read is at offset 12, then 6, then 0. Needs height of at least 1, which
    // RowArgumentsValid ensures.
    const BYTE* sourceRow = source + rowBytes * static_cast<size_t>(height - 1);
    for (int y = 0; y < height; ++y, sourceRow -= rowBytes, destination += destinationStride) {
        const BYTE* s = sourceRow;
        BYTE* d = destination;
        for (int x = 0; x < width; ++x, s += Pixel, d += Pixel) {
            // Bytes R G B become B G R. A 16-bit sample moves as a unit, so its own byte order is
            // kept. The buffers must not overlap: in place, this copy would destroy the red sample
            // before the third copy reads it.
            memcpy(d, s + 2 * Sample, Sample);
            memcpy(d + Sample, s + Sample, Sample);
            memcpy(d + 2 * Sample, s, Sample);
            // True for the <4, 1> case, where one byte is copied; <3, 1> and <6, 2> have nothing
            // left over.
            if (Pixel > 3 * Sample) memcpy(d + 3 * Sample, s + 3 * Sample, Pixel - 3 * Sample);
        }
    }
}

bool RowArgumentsValid(const BYTE* source, const BYTE* destination, int width, int height, int destinationStride,
                       int pixelBytes) {
    // The stride may exceed the row for padding but not fall short of it, or rows would overwrite
    // each other. The 64-bit product keeps a large width from wrapping, and a negative stride
    // fails the same test.
    return source != nullptr && destination != nullptr && width > 0 && height > 0 &&
           static_cast<int64_t>(destinationStride) >= static_cast<int64_t>(width) * pixelBytes;
}

}  // namespace

// The red/blue exchange of the advanced library on the context's own object, the
// source attached without copying; its flag 1 writes the rows bottom-up, as DIB
// rows are. False when the source is too large for the library's 32-bit sizes.
bool CImgUtil::RowsToDibAdvanced(const BYTE* source, BYTE* destination, int width, int height,
                                 int destinationStride, int pixelBytes) {
    const uint64_t rowBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(pixelBytes);
    const uint64_t bytes = rowBytes * static_cast<uint64_t>(height);
    // False is not an error: the callers then run RowsToDib, which counts in size_t. For example
    // 30000 x 30000 x 3 is 2.7 billion bytes, above the 2147483647 allowed here.
    if (bytes > INT32_MAX) return false;
    IQORAdvancedImgProcSp* own = GetAdvancedImgProc();
    void* pixels = const_cast<BYTE*>(source);
    const int size = static_cast<int>(bytes), stride = static_cast<int>(rowBytes);
    if (pixelBytes == 3) {
        own->AttachNoFreeEx(pixels, size, width, height, 25, stride);
        own->GetColorConversion()->RGBtoBGR(source, stride, destination, destinationStride, width, height, 1);
    } else {
        own->AttachNoFree(pixels, size, width, height, 32);
        own->GetColorConversion()->RGBAtoBGRA(source, stride, destination, destinationStride, width, height, 1);
    }
    return true;
}

int CImgUtil::RgbRowsToDib24(const BYTE* source, BYTE* destination, int width, int height, int destinationStride) {
    if (!RowArgumentsValid(source, destination, width, height, destinationStride, 3)) return kRefused;
    // The advanced library is asked for its object after the check that it is present. A false
    // result falls through to the portable loop, while an exception passes straight to the caller.
    if (HasAdvancedImgProc() && RowsToDibAdvanced(source, destination, width, height, destinationStride, 3)) return 0;
    RowsToDib<3, 1>(source, destination, width, height, destinationStride);
    return 0;
}

int CImgUtil::RgbaRowsToDib32(const BYTE* source, BYTE* destination, int width, int height, int destinationStride) {
    if (!RowArgumentsValid(source, destination, width, height, destinationStride, 4)) return kRefused;
    if (HasAdvancedImgProc() && RowsToDibAdvanced(source, destination, width, height, destinationStride, 4)) return 0;
    RowsToDib<4, 1>(source, destination, width, height, destinationStride);
    return 0;
}

// Has no advanced route, so unlike the 24-bit and 32-bit converters it calls nothing that might
// throw.
int CImgUtil::Rgb48RowsToDib48(const BYTE* source, BYTE* destination, int width, int height, int destinationStride) {
    if (!RowArgumentsValid(source, destination, width, height, destinationStride, 6)) return kRefused;
    RowsToDib<6, 2>(source, destination, width, height, destinationStride);
    return 0;
}

// Packs the low bits of each source byte, first value in the highest bits. Rows are joined without
// padding, so a caller that needs aligned rows must pass one row at a time. Three 3-bit values 5,
// 6, 7 give the bytes BB and 80 (hex).
int CImgUtil::PackValueBits(const BYTE* source, int valuesPerRow, int rows, BYTE* destination, int bits) {
    errorCode = 0;
    if (source == nullptr || destination == nullptr || bits <= 0 || bits > 8) {
        errorCode = kRefused;
        return 0;
    }
    // A zero or negative dimension counts as no values: nothing is written and the call still
    // succeeds.
    const int64_t count = valuesPerRow > 0 && rows > 0 ? static_cast<int64_t>(valuesPerRow) * rows : 0;
    const unsigned mask = (1u << bits) - 1;
    unsigned accumulator = 0;
    int pending = 0;
    for (int64_t i = 0; i < count; ++i) {
        accumulator = (accumulator << bits) | (source[i] & mask);
        pending += bits;
        if (pending >= 8) {
            // Emits the oldest 8 bits and keeps the rest. At most 7 bits stay behind, so the
            // accumulator never holds more than 15.
            pending -= 8;
            *destination++ = static_cast<BYTE>(accumulator >> pending);
            accumulator &= (1u << pending) - 1;
        }
    }
    // The last partial byte is filled with zeros on the right. When the bits end on a byte
    // boundary nothing is written, so the output is not overrun by one byte.
    if (pending > 0) *destination = static_cast<BYTE>(accumulator << (8 - pending));
    return 1;
}

HGLOBAL CImgUtil::CreateDib24(const BYTE* rows, int width, int height, int alpha32, int dpiX, int dpiY) {
    // With alpha32 set the fourth byte is copied too, but the plain 40-byte header does not
    // declare it as alpha; CreateDibWithAlpha does.
    return CreateDirectDib(rows, width, height, alpha32 ? 32 : 24, false, dpiX, dpiY);
}

HGLOBAL CImgUtil::CreateDibWithAlpha(const BYTE* rows, int width, int height, int dpiX, int dpiY) {
    return CreateDirectDib(rows, width, height, 32, true, dpiX, dpiY);
}

// Allocates, converts the pixels, then writes the header. The caller owns the returned block. Each
// failure after allocation frees it first.
HGLOBAL CImgUtil::CreateDirectDib(const BYTE* rows, int width, int height, unsigned bitCount, bool declareAlpha,
                                  int dpiX, int dpiY) {
    errorText = "";
    if (rows == nullptr || width <= 0 || height <= 0) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    const uint64_t headerBytes = declareAlpha ? Platform::kBitmapV5HeaderSize : kHeaderBytes;
    // DIB rows end on a 4-byte boundary: 5 pixels of 24 bits take 15 bytes and a stride of 16.
    const uint64_t stride = Platform::DibRowBytes(static_cast<uint64_t>(width), bitCount);
    HGLOBAL dib = AllocDib(headerBytes + stride * static_cast<uint64_t>(height));
    if (dib == nullptr) {
        Fail(kOutOfMemory);
        return nullptr;
    }
    // No colour table lies between header and pixels at these depths.
    BYTE* pixels = static_cast<BYTE*>(dib) + headerBytes;
    int code;
    try {
        code = bitCount == 32 ? RgbaRowsToDib32(rows, pixels, width, height, static_cast<int>(stride))
                              : RgbRowsToDib24(rows, pixels, width, height, static_cast<int>(stride));
    } catch (...) {
        // The advanced library's failure goes on to the caller; the block does not.
        Platform::GlobalFree(dib);
        throw;
    }
    if (code != 0) {
        Platform::GlobalFree(dib);
        errorCode = code;
        return nullptr;
    }
    if (declareAlpha) {
        // BI_BITFIELDS tells a reader to take the channel positions from masks. These lie beyond
        // the 40 bytes WriteHeader fills, so a separate call follows it.
        WriteHeader(dib, width, height, bitCount, stride, 0, dpiX, dpiY, Platform::kBitmapV5HeaderSize,
                    Platform::BI_BITFIELDS);
        Platform::PutAlphaBitfieldsV5(static_cast<BYTE*>(dib));
    } else {
        WriteHeader(dib, width, height, bitCount, stride, 0, dpiX, dpiY);
    }
    errorCode = 0;
    return dib;
}

HGLOBAL CImgUtil::CreateDib48(const BYTE* rows, int width, int height, int dpiX, int dpiY) {
    errorText = "";
    if (rows == nullptr || width <= 0 || height <= 0) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    const uint64_t stride = Platform::DibRowBytes(static_cast<uint64_t>(width), 48);
    HGLOBAL dib = AllocDib(kHeaderBytes + stride * static_cast<uint64_t>(height));
    if (dib == nullptr) {
        Fail(kOutOfMemory);
        return nullptr;
    }
    int code = Rgb48RowsToDib48(rows, static_cast<BYTE*>(dib) + kHeaderBytes, width, height, static_cast<int>(stride));
    if (code != 0) {
        Platform::GlobalFree(dib);
        errorCode = code;
        return nullptr;
    }
    WriteHeader(dib, width, height, 48, stride, 0, dpiX, dpiY);
    errorCode = 0;
    return dib;
}

// Takes one byte per pixel and packs it to the requested depth. The layout is header, table of 4
// bytes per colour, then rows: with 16 colours the pixels begin at 40 + 64 = 104.
HGLOBAL CImgUtil::CreatePalettedDib(const BYTE* rows, int width, int height, int colors, int bits,
                                    const RGBQUAD* palette, int dpiX, int dpiY) {
    errorText = "";
    if (rows == nullptr || width <= 0 || height <= 0 || colors < 0 || colors > 256 || bits < 1 || bits > 8) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    if (palette == nullptr) {
        Fail("No palette available!");
        return nullptr;
    }
    const uint64_t stride = Platform::DibRowBytes(static_cast<uint64_t>(width), static_cast<unsigned>(bits));
    const uint64_t tableBytes = 4 * static_cast<uint64_t>(colors);
    HGLOBAL dib = AllocDib(kHeaderBytes + tableBytes + stride * static_cast<uint64_t>(height));
    if (dib == nullptr) {
        Fail(kOutOfMemory);
        return nullptr;
    }
    WriteHeader(dib, width, height, static_cast<unsigned>(bits), stride, colors, dpiX, dpiY);
    BYTE* out = static_cast<BYTE*>(dib) + kHeaderBytes;
    if (tableBytes > 0) memcpy(out, palette, static_cast<size_t>(tableBytes));
    out += tableBytes;
    const BYTE* sourceRow = rows + static_cast<size_t>(width) * static_cast<size_t>(height - 1);
    // One call per row makes every row start on a fresh byte at its stride. Five 4-bit pixels fill
    // 3 bytes, and the fourth keeps the zero from allocation.
    for (int y = 0; y < height; ++y, sourceRow -= width, out += stride) PackValueBits(sourceRow, width, 1, out, bits);
    errorCode = 0;
    return dib;
}

HGLOBAL CImgUtil::CreateMonochromeDib(const BYTE* rows, int width, int height, int rowBytes, const RGBQUAD* palette,
                                      int dpiX, int dpiY) {
    errorText = "";
    // The test on width comes first because a negative value cast to 64 bits unsigned would become
    // enormous.
    const uint64_t stride = width > 0 ? Platform::DibRowBytes(static_cast<uint64_t>(width), 1) : 0;
    // Source rows are already packed bits with their own length. A length above the DIB stride
    // would run past the end of the block on the last row copied.
    if (rows == nullptr || width <= 0 || height <= 0 || rowBytes <= 0 || static_cast<uint64_t>(rowBytes) > stride) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    if (palette == nullptr) {
        Fail("No palette available!");
        return nullptr;
    }
    HGLOBAL dib = AllocDib(kHeaderBytes + 8 + stride * static_cast<uint64_t>(height));
    if (dib == nullptr) {
        Fail(kOutOfMemory);
        return nullptr;
    }
    WriteHeader(dib, width, height, 1, stride, 0, dpiX, dpiY);
    BYTE* out = static_cast<BYTE*>(dib) + kHeaderBytes;
    // Two entries of 4 bytes, the full table of a 1-bit image, hence the colour count of 0 in the
    // header.
    memcpy(out, palette, 8);
    out += 8;
    const BYTE* sourceRow = rows + static_cast<size_t>(rowBytes) * static_cast<size_t>(height - 1);
    // The two strides differ: 10 pixels need 2 source bytes but 4 in the DIB.
    for (int y = 0; y < height; ++y, sourceRow -= rowBytes, out += stride) memcpy(out, sourceRow, static_cast<size_t>(rowBytes));
    errorCode = 0;
    return dib;
}

}  // namespace QOR
