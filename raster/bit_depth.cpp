// Bit-depth conversion kernels.

#include <bit>
#include <cstring>
#include <new>

#include "raster/img_util.h"
#include "raster/kernel_support.h"

namespace QOR {

namespace {

// The two colours of a 1-bit picture: its palette's first two entries when it has
// more than one, else black and white.
void TwoColors(int paletteCount, const RGBQUAD* palette, RGBQUAD (&colors)[2]) {
    // Callers may pass a null palette when the count is 0 or 1, because that branch never reads
    // it. The braces fill blue, green, red, reserved in that order, and the reserved byte is set
    // to 0 whatever the palette held.
    if (paletteCount > 1) {
        colors[0] = {palette[0].rgbBlue, palette[0].rgbGreen, palette[0].rgbRed, 0};
        colors[1] = {palette[1].rgbBlue, palette[1].rgbGreen, palette[1].rgbRed, 0};
    } else {
        colors[0] = {0, 0, 0, 0};
        colors[1] = {255, 255, 255, 0};
    }
}

// Sets an out-pointer to null when the caller gave one.
template <typename T>
void ClearOut(T** out) {
    if (out != nullptr) *out = nullptr;
}

}  // namespace

// Unpacks each bit to a byte holding 0 or 1 and pairs the result with a 256-entry palette whose
// first two entries are the picture's colours. On success the caller owns both blocks: the pixels
// come from AllocPixels, the palette from new[]. On failure both out-pointers that were given are
// null.
int CImgUtil::Convert1To8(const BYTE* source, BYTE** newBuffer, int paletteCount,
                          const RGBQUAD* palette, int width, int height, RGBQUAD** newPalette) {
    errorText = "";
    // Cleared ahead of the parameter check so that a rejected call leaves no stale pointer behind.
    // ClearOut has to accept null here, since the pointers have not been tested yet.
    ClearOut(newBuffer);
    ClearOut(newPalette);
    if (source == nullptr || newBuffer == nullptr || newPalette == nullptr || width <= 0 ||
        height <= 0 || (paletteCount > 1 && palette == nullptr) ||
        !FitsImageBuffer(RowBytes1Bit(width), height))
        return Fail(kInvalidParameter);
    BYTE* buffer = AllocPixels(SizeProduct(width, height));
    if (buffer == nullptr) return Fail(kOutOfMemory);
    // The trailing parentheses zero the array, so entries 2 to 255 are black and only the first
    // two need to be assigned.
    RGBQUAD* entries = new (std::nothrow) RGBQUAD[256]();
    if (entries == nullptr) {
        // The pixel buffer has not been handed to the caller yet, so this function still has to
        // release it.
        FreePixels(buffer);
        return Fail(kOutOfMemory);
    }
    RGBQUAD colors[2];
    TwoColors(paletteCount, palette, colors);
    entries[0] = colors[0];
    entries[1] = colors[1];
    const size_t stride = RowBytes1Bit(width);
    const BYTE* in = source;
    BYTE* out = buffer;
    for (int y = 0; y < height; ++y) {
        // The leftmost pixel is the highest bit of its byte. For x = 10 the byte is in[1] and the
        // shift is 7 - 2 = 5, which brings bit 5 down to the 0 or 1 stored.
        for (int x = 0; x < width; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
        in += stride;
        // The two sides advance differently: the source by whole packed rows, including unused
        // bits at the row end, the output by exactly one byte per pixel without padding.
        out += width;
    }
    *newBuffer = buffer;
    *newPalette = entries;
    return 1;
}

// Does the bit lookup of Convert1To8 but writes the colour itself, so no palette is returned. The
// output is red, green, blue per pixel with no gap between rows.
int CImgUtil::Convert1To24(BYTE** newBuffer, const BYTE* source, int paletteCount,
                           const RGBQUAD* palette, int width, int height) {
    errorText = "";
    ClearOut(newBuffer);
    if (source == nullptr || newBuffer == nullptr || width <= 0 || height <= 0 ||
        (paletteCount > 1 && palette == nullptr) || !FitsImageBuffer(RowBytes1Bit(width), height))
        return Fail(kInvalidParameter);
    BYTE* buffer = AllocPixels(SizeProduct(width, height, 3));
    if (buffer == nullptr) return Fail(kOutOfMemory);
    RGBQUAD colors[2];
    TwoColors(paletteCount, palette, colors);
    const size_t stride = RowBytes1Bit(width);
    const BYTE* in = source;
    BYTE* out = buffer;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The extracted bit can only be 0 or 1, so it indexes the two-colour array without a
            // range test.
            const RGBQUAD& c = colors[(in[x >> 3] >> (7 - (x & 7))) & 1];
            out[0] = c.rgbRed;
            out[1] = c.rgbGreen;
            out[2] = c.rgbBlue;
            out += 3;
        }
        in += stride;
    }
    *newBuffer = buffer;
    return 1;
}

// Writes into memory the caller supplies, which must hold width x height x 3 bytes; nothing is
// allocated here. Convert8To24 is the variant that allocates the buffer and then calls this.
int CImgUtil::PaletteToRgb24(const BYTE* source, BYTE* destination, int width, int height,
                             int paletteCount, const RGBQUAD* palette) {
    errorText = "";
    if (source == nullptr || destination == nullptr || palette == nullptr || width <= 0 ||
        height <= 0 || !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    // Each index's pixel as red | green << 8 | blue << 16; entries at or beyond the
    // count stay 0 (black), so the loop needs no range test.
    RGBQUAD entries[256];
    ExpandPalette(palette, paletteCount, entries);
    uint32_t rgb[256];
    // Red 0x11, green 0x22, blue 0x33 become 0x332211. The top byte stays 0, and the word packing
    // below relies on that when it ORs neighbouring pixels together.
    for (int i = 0; i < 256; ++i)
        rgb[i] = entries[i].rgbRed | entries[i].rgbGreen << 8 | uint32_t{entries[i].rgbBlue} << 16;
    // Rows are contiguous: one run of width x height pixels, four pixels (twelve
    // bytes, three little-endian words) at a time.
    static_assert(std::endian::native == std::endian::little);
    // Both factors are widened before multiplying, so the product is not computed in int, where a
    // large picture could overflow.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    size_t i = 0;
    BYTE* out = destination;
    // Runs only while four whole pixels remain. With 10 pixels it turns twice, writing 24 bytes
    // for 8 pixels, and leaves i at 8 for the loop that follows.
    for (; i + 4 <= pixels; i += 4, out += 12) {
        const uint32_t p0 = rgb[source[i]], p1 = rgb[source[i + 1]];
        const uint32_t p2 = rgb[source[i + 2]], p3 = rgb[source[i + 3]];
        // Three separate word stores: one 12-byte copy of a staged array would be
        // read back across two stores and stall the store buffer.
        const uint32_t w0 = p0 | p1 << 24, w1 = p1 >> 8 | p2 << 16, w2 = p2 >> 16 | p3 << 8;
        // In memory the words read R0 G0 B0 R1, then G1 B1 R2 G2, then B2 R3 G3 B3. memcpy is used
        // because out is a byte pointer with no promised 4-byte alignment.
        memcpy(out, &w0, 4);
        memcpy(out + 4, &w1, 4);
        memcpy(out + 8, &w2, 4);
    }
    // The last zero to three pixels go byte by byte, since a 4-byte store for the final pixel
    // would write one byte past the end of the destination.
    for (; i < pixels; ++i, out += 3) {
        const uint32_t p = rgb[source[i]];
        out[0] = static_cast<BYTE>(p);
        out[1] = static_cast<BYTE>(p >> 8);
        out[2] = static_cast<BYTE>(p >> 16);
    }
    return 1;
}

int CImgUtil::Convert8To24(const BYTE* source, BYTE** newBuffer, int width, int height,
                           int paletteCount, const RGBQUAD* palette) {
    errorText = "";
    ClearOut(newBuffer);
    if (source == nullptr || newBuffer == nullptr || palette == nullptr || width <= 0 ||
        height <= 0 || !FitsImageBuffer(width, height))
        return Fail(kInvalidParameter);
    BYTE* buffer = AllocPixels(SizeProduct(width, height, 3));
    if (buffer == nullptr) return Fail(kOutOfMemory);
    // PaletteToRgb24 repeats the checks and sets its own error text. The buffer is published only
    // after it succeeds, so on failure it is freed here and *newBuffer stays null.
    if (!PaletteToRgb24(source, buffer, width, height, paletteCount, palette)) {
        FreePixels(buffer);
        return 0;
    }
    *newBuffer = buffer;
    return 1;
}

// Treats each 16-bit value as a palette index, not as packed colour channels. The palette may have
// more than 256 entries, so it is read in place instead of through a 256-entry copy.
int CImgUtil::Convert16To24(const BYTE* source, BYTE** newBuffer, int width, int height,
                            int paletteCount, const RGBQUAD* palette) {
    errorText = "";
    ClearOut(newBuffer);
    if (source == nullptr || newBuffer == nullptr || palette == nullptr || width <= 0 ||
        height <= 0 || !FitsImageBuffer(SizeProduct(width, 2), height))
        return Fail(kInvalidParameter);
    BYTE* buffer = AllocPixels(SizeProduct(width, height, 3));
    if (buffer == nullptr) return Fail(kOutOfMemory);
    // Values the palette does not reach read as black; a full table needs no test.
    const uint32_t limit = paletteCount < 0 ? 0 : static_cast<uint32_t>(paletteCount);
    static constexpr RGBQUAD kBlack = {0, 0, 0, 0};
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const BYTE* in = source;
    BYTE* out = buffer;
    for (size_t i = 0; i < pixels; ++i, in += 2, out += 3) {
        // The low byte comes first: bytes 0x34, 0x12 give index 0x1234, or 4660.
        const uint32_t value = in[0] | uint32_t{in[1]} << 8;
        // The comparison comes before the palette access, so an index at or beyond the count never
        // touches the palette. A negative count made the limit 0, which turns every pixel black.
        const RGBQUAD& c = value < limit ? palette[value] : kBlack;
        out[0] = c.rgbRed;
        out[1] = c.rgbGreen;
        out[2] = c.rgbBlue;
    }
    *newBuffer = buffer;
    return 1;
}

// Copies a picture with padded rows into one whose rows touch. For width 5 and stride 16, 15 bytes
// of each row are kept and 1 is dropped. The stride test is done in 64 bits so that 3 x width
// cannot overflow, and it also rejects a negative stride.
int CImgUtil::Convert24StrideTo24(const BYTE* source, int stride, BYTE** newBuffer, int width,
                                  int height) {
    errorText = "";
    ClearOut(newBuffer);
    if (source == nullptr || newBuffer == nullptr || width <= 0 || height <= 0 ||
        stride < 3 * static_cast<int64_t>(width) || !FitsImageBuffer(stride, height))
        return Fail(kInvalidParameter);
    const size_t rowBytes = 3 * static_cast<size_t>(width);
    BYTE* buffer = AllocPixels(SizeProduct(rowBytes, height));
    if (buffer == nullptr) return Fail(kOutOfMemory);
    const BYTE* in = source;
    BYTE* out = buffer;
    for (int y = 0; y < height; ++y, in += stride, out += rowBytes) memcpy(out, in, rowBytes);
    *newBuffer = buffer;
    return 1;
}

// Keeps the high byte of each 16-bit sample and discards the low one without rounding: 0x12FF
// becomes 0x12. The channel order is unchanged.
int CImgUtil::Convert48To24(const BYTE* source, BYTE** newBuffer, int width, int height) {
    errorText = "";
    ClearOut(newBuffer);
    if (source == nullptr || newBuffer == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(width, 6), height))
        return Fail(kInvalidParameter);
    const size_t samples = 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
    BYTE* buffer = AllocPixels(samples);
    if (buffer == nullptr) return Fail(kOutOfMemory);
    // Samples are stored low byte first: the high byte is every second byte.
    for (size_t i = 0; i < samples; ++i) buffer[i] = source[2 * i + 1];
    *newBuffer = buffer;
    return 1;
}

// Reduces in two steps, first to a temporary 24-bit picture and then through Convert24To1, so the
// two colours are chosen from the real colours and not from the index values.
int CImgUtil::Convert8To1(const BYTE* source, BYTE** newBuffer, int paletteCount,
                          const RGBQUAD* palette, int width, int height, int* newPaletteCount,
                          RGBQUAD** newPalette, int ditherMode) {
    errorText = "";
    ClearOut(newBuffer);
    ClearOut(newPalette);
    if (newPaletteCount != nullptr) *newPaletteCount = 0;
    BYTE* rgb = nullptr;
    // A failure here leaves rgb null, so there is nothing to free. Null result pointers are not
    // caught until Convert24To1 checks them.
    if (!Convert8To24(source, &rgb, width, height, paletteCount, palette)) return 0;
    const int result =
        Convert24To1(rgb, newBuffer, width, height, newPaletteCount, newPalette, ditherMode);
    FreePixels(rgb);
    return result;
}

// Both reductions of a 24-bit picture: a new index buffer (one byte per pixel) and
// a new 256-entry palette filled by the chosen quantiser. On failure nothing is
// left allocated and the text is the allocation's or the quantiser's.
bool CImgUtil::QuantizeToIndexes(const BYTE* source, int width, int height, int colors,
                                 int ditherMode, bool twoPass, BYTE** indexes,
                                 RGBQUAD** entries, int* count) {
    *indexes = AllocPixels(SizeProduct(width, height));
    if (*indexes == nullptr) return Fail(kOutOfMemory);
    *entries = new (std::nothrow) RGBQUAD[256]();
    if (*entries != nullptr) {
        const int result =
            twoPass ? QuantizeColors2Pass(source, 24, *indexes, 8, width, height, count, *entries,
                                          ditherMode, colors)
                    : QuantizeColors1Pass(source, 24, *indexes, 8, width, height, count, *entries,
                                          ditherMode, colors);
        if (result) return true;
    } else {
        // There is no return here: control must reach the shared cleanup, because the index buffer
        // was already allocated.
        Fail(kOutOfMemory);
    }
    // Also reached when the quantiser fails. Deleting a null palette is harmless, and both
    // pointers are then nulled because Convert24To8 passes its caller's own out-pointers in.
    FreePixels(*indexes);
    delete[] *entries;
    *indexes = nullptr;
    *entries = nullptr;
    return false;
}

// Quantises to at most two colours with one byte per pixel, then packs the indexes to bits. The
// returned palette still has 256 entries; *newPaletteCount tells how many the quantiser reported.
int CImgUtil::Convert24To1(const BYTE* source, BYTE** newBuffer, int width, int height,
                           int* newPaletteCount, RGBQUAD** newPalette, int ditherMode) {
    errorText = "";
    ClearOut(newBuffer);
    ClearOut(newPalette);
    if (source == nullptr || newBuffer == nullptr || newPaletteCount == nullptr ||
        newPalette == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    *newPaletteCount = 0;
    BYTE* indexes = nullptr;
    RGBQUAD* entries = nullptr;
    int count = 0;
    if (!QuantizeToIndexes(source, width, height, 2, ditherMode, true, &indexes, &entries, &count))
        return 0;
    BYTE* packed = nullptr;
    const int packedOk = Pack8To1(indexes, &packed, width, height, entries);
    // The byte indexes are not needed after packing, whether it worked or not, so they are freed
    // before the result is tested. The palette is freed only on failure, as success passes it to
    // the caller.
    FreePixels(indexes);
    if (!packedOk) {
        delete[] entries;
        return 0;
    }
    *newBuffer = packed;
    *newPalette = entries;
    *newPaletteCount = count;
    return 1;
}

// An algorithm of 0 selects the one-pass quantiser, any other value the two-pass one. The count
// goes through a local, so *newPaletteCount stays 0 if quantising fails.
int CImgUtil::Convert24To8(const BYTE* source, BYTE** newBuffer, int width, int height,
                           int* newPaletteCount, RGBQUAD** newPalette, int ditherMode,
                           int algorithm) {
    errorText = "";
    ClearOut(newBuffer);
    ClearOut(newPalette);
    if (source == nullptr || newBuffer == nullptr || newPaletteCount == nullptr ||
        newPalette == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    *newPaletteCount = 0;
    int count = 0;
    if (!QuantizeToIndexes(source, width, height, 256, ditherMode, algorithm != 0, newBuffer,
                           newPalette, &count))
        return 0;
    *newPaletteCount = count;
    return 1;
}

// Any nonzero byte becomes a 1 bit, so indexes above 1 are not told apart. The packed rows each
// start on a fresh byte.
int CImgUtil::Pack8To1(const BYTE* source, BYTE** newBuffer, int width, int height,
                       const RGBQUAD* palette) {
    errorText = "";
    ClearOut(newBuffer);
    if (source == nullptr || newBuffer == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(width, height))
        return Fail(kInvalidParameter);
    const size_t stride = RowBytes1Bit(width);
    BYTE* buffer = AllocPixels(SizeProduct(stride, height));
    if (buffer == nullptr) return Fail(kOutOfMemory);
    const BYTE* in = source;
    BYTE* out = buffer;
    for (int y = 0; y < height; ++y) {
        // Pixel 10 sets 0x80 >> 2 = 0x20 in byte 1. Bits are only set, never cleared, so zero
        // pixels and the unused row tail depend on AllocPixels returning zeroed memory.
        for (int x = 0; x < width; ++x)
            if (in[x] != 0) out[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
        in += width;
        out += stride;
    }
    *newBuffer = buffer;
    return 1;
}

namespace {

// Red, green, blue of each 3-byte pixel, then the mask byte or, without a mask, alpha.
void ExpandTo32(const BYTE* source, const BYTE* mask, BYTE alpha, size_t pixels,
                BYTE* destination) {
    // Source and destination must not overlap: pixel 0 writes bytes 0 to 3, and byte 3 is the red
    // of source pixel 1, which has not been read yet.
    for (size_t i = 0; i < pixels; ++i) {
        destination[4 * i] = source[3 * i];
        destination[4 * i + 1] = source[3 * i + 1];
        destination[4 * i + 2] = source[3 * i + 2];
        destination[4 * i + 3] = mask != nullptr ? mask[i] : alpha;
    }
}

}  // namespace

int CImgUtil::Convert24To32(const BYTE* source, int width, int height, BYTE alpha,
                            BYTE* destination) {
    errorText = "";
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(width, 4), height))
        return Fail(kInvalidParameter);
    ExpandTo32(source, nullptr, alpha, static_cast<size_t>(width) * static_cast<size_t>(height),
               destination);
    return 1;
}

// A null mask is rejected here because ExpandTo32 would take it as a request for constant alpha
// and make the whole picture use the 0 passed below.
int CImgUtil::Convert24To32WithMask(const BYTE* source, const BYTE* mask, int width, int height,
                                    BYTE* destination) {
    errorText = "";
    if (source == nullptr || mask == nullptr || destination == nullptr || width <= 0 ||
        height <= 0 || !FitsImageBuffer(SizeProduct(width, 4), height))
        return Fail(kInvalidParameter);
    ExpandTo32(source, mask, 0, static_cast<size_t>(width) * static_cast<size_t>(height),
               destination);
    return 1;
}

// Drops the fourth byte of each pixel without blending it in. Pixel i is written at 3i and read
// from 4i, so writing never overtakes reading and destination may equal source.
int CImgUtil::Convert32To24(const BYTE* source, int width, int height, BYTE* destination) {
    errorText = "";
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(width, 4), height))
        return Fail(kInvalidParameter);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixels; ++i) {
        destination[3 * i] = source[4 * i];
        destination[3 * i + 1] = source[4 * i + 1];
        destination[3 * i + 2] = source[4 * i + 2];
    }
    return 1;
}

}  // namespace QOR
