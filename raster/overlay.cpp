// Overlay kernels: one image painted into another at a position, mixed by an 8-bit
// mask, a constant opacity or a transparent colour, optionally through a blend
// table or an HLS component transfer.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/kernel_support.h"

namespace QOR {

namespace {

// The rectangle of destination pixels the overlay covers; empty when x0 >= x1 or
// y0 >= y1. Computed in 64 bits: a position near the int range must not wrap.
struct Overlap {
    // Half-open ranges in destination pixels: x1 and y1 are one past the last column and row
    // covered.
    int x0, x1, y0, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// Clamps both ends of each side into the destination. With a destination 100 wide and a source 30
// wide, x = -10 gives columns 0 to 20 and x = 90 gives 90 to 100; at x = 200 both ends become 100,
// which Empty reports.
Overlap ComputeOverlap(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int x, int y) {
    auto clampTo = [](int64_t v, int64_t limit) { return static_cast<int>(std::min(std::max<int64_t>(v, 0), limit)); };
    return {clampTo(x, dstWidth), clampTo(int64_t(x) + srcWidth, dstWidth), clampTo(y, dstHeight),
            clampTo(int64_t(y) + srcHeight, dstHeight)};
}

// Checks both images against the buffer limit. The tests for positive sizes come first because a
// negative one would turn huge when widened to unsigned.
bool SizesValid(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int bytesPerPixel) {
    return dstWidth > 0 && dstHeight > 0 && srcWidth > 0 && srcHeight > 0 &&
           FitsImageBuffer(uint64_t(dstWidth) * bytesPerPixel, dstHeight) &&
           FitsImageBuffer(uint64_t(srcWidth) * bytesPerPixel, srcHeight);
}

// Calls row(dst, src, mask, pixels) for every overlapping row; dst, src and mask
// point at the first overlapping pixel of the row (mask may be null).
template <typename Row>
void ForEachRow(const Overlap& o, BYTE* dst, int dstWidth, const BYTE* src, int srcWidth, const BYTE* mask,
                int bytesPerPixel, int x, int y, Row row) {
    // Has to come before the offsets are formed: with x = -50 and a source 30 wide, srcColumn
    // would be 50, outside the source row.
    if (o.Empty()) return;
    const size_t dstStride = size_t(dstWidth) * bytesPerPixel, srcStride = size_t(srcWidth) * bytesPerPixel;
    // The source column that lands on x0: at x = -10 the overlap starts at destination column 0
    // and source column 10. Not negative, since a non-empty overlap never starts left of x.
    const size_t srcColumn = size_t(int64_t(o.x0) - x);
    for (int j = o.y0; j < o.y1; ++j) {
        const size_t srcRow = size_t(int64_t(j) - y);
        // The mask has the size of the source and one byte per pixel whatever bytesPerPixel is, so
        // its stride is srcWidth alone.
        row(dst + dstStride * j + size_t(o.x0) * bytesPerPixel, src + srcStride * srcRow + srcColumn * bytesPerPixel,
            mask != nullptr ? mask + size_t(srcWidth) * srcRow + srcColumn : nullptr, o.x1 - o.x0);
    }
}

// Weights of the mask mix: over[m] = m / 255, under[m] = (255 - m) / 255.
struct MaskWeights {
    double over[256], under[256];
    MaskWeights() {
        // One pass fills both tables, the second from its end, so under[0] is exactly 1 and
        // over[255] is exactly 1.
        for (int i = 0; i < 256; ++i) {
            over[i] = i / 255.0;
            under[255 - i] = i / 255.0;
        }
    }
    // A mask of 0 returns d and one of 255 returns s, both exactly. Between them the fraction is
    // dropped: s = 100 over d = 0 at m = 128 is 50.2 and gives 50.
    BYTE Mix(BYTE d, BYTE s, BYTE m) const { return static_cast<BYTE>(static_cast<int>(d * under[m] + s * over[m])); }
};

// Weights of the opacity mixes for the clamped opacity a.
struct OpacityWeights {
    double over[256], under[256];
    BYTE overByte[256], underByte[256];
    double opacity;
    explicit OpacityWeights(double a) {
        // Written as a negated comparison so that NaN also becomes 0. From 1 upwards the value is
        // exactly 1.0, which is what lets the kernels test opacity == 1 for equality.
        opacity = !(a > 0) ? 0.0 : a >= 1 ? 1.0 : a;
        for (int i = 0; i < 256; ++i) {
            over[i] = i * opacity;
            under[i] = i * (1 - opacity);
            // The products truncated on their own, so that the fast mix needs just two lookups and
            // an integer addition.
            overByte[i] = static_cast<BYTE>(static_cast<int>(over[i]));
            underByte[i] = static_cast<BYTE>(static_cast<int>(under[i]));
        }
    }
    // Adds the exact products and truncates once: d = s = 101 at opacity 0.5 gives 101.
    BYTE Exact(BYTE d, BYTE s) const { return static_cast<BYTE>(static_cast<int>(under[d] + over[s])); }
    // Loses up to one level against Exact because each product was truncated first: d = s = 101 at
    // opacity 0.5 gives 50 + 50 = 100. The sum cannot pass 255, as the two weights add up to 1.
    BYTE Fast(BYTE d, BYTE s) const { return static_cast<BYTE>(underByte[d] + overByte[s]); }
    BYTE Mix(BYTE d, BYTE s, bool fast) const { return fast ? Fast(d, s) : Exact(d, s); }
};

// The destination pixel takes the named HLS components of the mixed colour.
void TransferHls(BYTE* d, const BYTE* mixed, int mode) {
    // The library's HLS model: {hue, lightness, saturation}.
    double target[3], from[3];
    // Both colours are converted before d is written, since the components not transferred must
    // come from the destination's old value.
    CImgUtil::RgbToHls(d[0], d[1], d[2], target);
    CImgUtil::RgbToHls(mixed[0], mixed[1], mixed[2], from);
    // Mode 1 takes the hue, 2 the saturation, 3 both and 4 the lightness. Any other value takes
    // nothing from the mixed colour.
    switch (mode) {
        case 1: target[0] = from[0]; break;
        case 2: target[2] = from[2]; break;
        case 3: target[0] = from[0], target[2] = from[2]; break;
        case 4: target[1] = from[1]; break;
        default: break;
    }
    CImgUtil::HlsToRgb(target, &d[0], &d[1], &d[2]);
}

}  // namespace

// Mixes each channel by the pixel's mask byte through MaskWeights. An overlay that lies wholly
// outside the destination changes nothing and still returns 1.
int CImgUtil::OverlayWithMask24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                                int srcHeight, const BYTE* mask, int x, int y) {
    // Cleared first, so that after a success no text of an earlier call remains.
    errorText = "";
    if (dst == nullptr || src == nullptr || mask == nullptr || dst == src ||
        !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 3))
        return Fail(kInvalidParameter);
    // Built after the checks, so a refused call does not pay for filling the tables.
    const MaskWeights w;
    CRowProgress rows(*this);
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, mask, 3,
               x, y, [&](BYTE* d, const BYTE* s, const BYTE* m, int n) {
                   for (int i = 0; i < n; ++i, d += 3, s += 3)
                       for (int c = 0; c < 3; ++c) d[c] = w.Mix(d[c], s[c], m[i]);
               });
    return 1;
}

// The single-channel form of the mask mix: here source, destination and mask all advance one byte
// per pixel.
int CImgUtil::OverlayWithMask8(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                               int srcHeight, const BYTE* mask, int x, int y) {
    errorText = "";
    if (dst == nullptr || src == nullptr || mask == nullptr || dst == src ||
        !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 1))
        return Fail(kInvalidParameter);
    const MaskWeights w;
    CRowProgress rows(*this);
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, mask, 1,
               x, y, [&](BYTE* d, const BYTE* s, const BYTE* m, int n) {
                   for (int i = 0; i < n; ++i) d[i] = w.Mix(d[i], s[i], m[i]);
               });
    return 1;
}

// The blend table replaces the source value before the mask is applied, so a mask of 0 still
// leaves the destination as it was. The table is read at d * 256 + s and must hold 65536 bytes.
int CImgUtil::OverlayWithMaskTable24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                                     int srcHeight, const BYTE* mask, int x, int y, const BYTE* table) {
    errorText = "";
    if (dst == nullptr || src == nullptr || mask == nullptr || table == nullptr || dst == src ||
        !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 3))
        return Fail(kInvalidParameter);
    const MaskWeights w;
    CRowProgress rows(*this);
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, mask, 3,
               x, y, [&](BYTE* d, const BYTE* s, const BYTE* m, int n) {
                   // For d = 2 and s = 10 the table is read at 522. Each channel is looked up on
                   // its own, with the destination value from before the write.
                   for (int i = 0; i < n; ++i, d += 3, s += 3)
                       for (int c = 0; c < 3; ++c) d[c] = w.Mix(d[c], table[d[c] * 256 + s[c]], m[i]);
               });
    return 1;
}

// Works in two steps: the mask mix makes a full colour, then TransferHls lets the destination take
// only the components hlsMode selects from it.
int CImgUtil::OverlayWithMaskHls24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                                   int srcHeight, const BYTE* mask, int x, int y, int hlsMode) {
    errorText = "";
    if (dst == nullptr || src == nullptr || mask == nullptr || dst == src ||
        !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 3))
        return Fail(kInvalidParameter);
    const MaskWeights w;
    CRowProgress rows(*this);
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, mask, 3,
               x, y, [&](BYTE* d, const BYTE* s, const BYTE* m, int n) {
                   for (int i = 0; i < n; ++i, d += 3, s += 3) {
                       // The mix goes to a buffer of its own because TransferHls still needs the
                       // unmixed destination pixel.
                       BYTE mixed[3];
                       for (int c = 0; c < 3; ++c) mixed[c] = w.Mix(d[c], s[c], m[i]);
                       TransferHls(d, mixed, hlsMode);
                   }
               });
    return 1;
}

// Mixes with one opacity for the whole overlay. A non-zero fast picks the mix of pre-truncated
// products, which may come out one level lower.
int CImgUtil::OverlayOpacity(BYTE* dst, int dstWidth, int dstHeight, int bytesPerPixel, const BYTE* src,
                             int srcWidth, int srcHeight, int x, int y, double opacity, int fast) {
    errorText = "";
    // bytesPerPixel is checked before SizesValid multiplies by it, so only 3 and 4 reach the size
    // calculation and the row strides.
    if (dst == nullptr || src == nullptr || dst == src || (bytesPerPixel != 3 && bytesPerPixel != 4) ||
        !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, bytesPerPixel))
        return Fail(kInvalidParameter);
    const OpacityWeights w(opacity);
    CRowProgress rows(*this);
    const int bpp = bytesPerPixel;
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, nullptr,
               bpp, x, y, [&](BYTE* d, const BYTE* s, const BYTE*, int n) {
                   if (w.opacity == 1) {
                       memcpy(d, s, size_t(n) * bpp);
                       return;
                   }
                   // The pointers step by whole pixels while three channels are mixed, so in this
                   // loop the fourth byte of a 4-byte pixel keeps the destination's value.
                   for (int i = 0; i < n; ++i, d += bpp, s += bpp)
                       for (int c = 0; c < 3; ++c) d[c] = w.Mix(d[c], s[c], fast != 0);
               });
    return 1;
}

// The single-channel form of the opacity mix, with the same choice between the exact and the fast
// sum.
int CImgUtil::OverlayOpacity8(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                              int srcHeight, int x, int y, double opacity, int fast) {
    errorText = "";
    if (dst == nullptr || src == nullptr || dst == src || !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 1))
        return Fail(kInvalidParameter);
    const OpacityWeights w(opacity);
    CRowProgress rows(*this);
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, nullptr,
               1, x, y, [&](BYTE* d, const BYTE* s, const BYTE*, int n) {
                   // At full opacity the mix would return the source bytes anyway, as under is 0
                   // throughout and over[s] equals s; copying the row gives the same result
                   // sooner.
                   if (w.opacity == 1) {
                       memcpy(d, s, size_t(n));
                       return;
                   }
                   for (int i = 0; i < n; ++i) d[i] = w.Mix(d[i], s[i], fast != 0);
               });
    return 1;
}

namespace {

// Shared by the 24-bit and 8-bit entry points, which must clear the error text and check buffers
// and sizes first, as nothing is checked here. The channels are treated alike, so a row is handled
// as one run of n x Bpp bytes.
template <int Bpp>
int OpacityTable(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight, int x, int y,
                 double opacity, const BYTE* table) {
    const OpacityWeights w(opacity);
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, nullptr,
               Bpp, x, y, [&](BYTE* d, const BYTE* s, const BYTE*, int n) {
                   if (w.opacity == 1) {
                       for (int i = 0; i < n * Bpp; ++i) d[i] = table[d[i] * 256 + s[i]];
                   } else {
                       for (int i = 0; i < n * Bpp; ++i) d[i] = w.Exact(d[i], s[i]);
                   }
               });
    return 1;
}

}  // namespace

// The table is read at d * 256 + s, up to 255 x 256 + 255 = 65535, so the caller must supply 65536
// bytes; its length cannot be checked here.
int CImgUtil::OverlayOpacityTable24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                                    int srcHeight, int x, int y, double opacity, const BYTE* table) {
    errorText = "";
    if (dst == nullptr || src == nullptr || table == nullptr || dst == src ||
        !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 3))
        return Fail(kInvalidParameter);
    CRowProgress rows(*this);
    return OpacityTable<3>(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, x, y, opacity, table);
}

// Checks its input for one byte per pixel and leaves the work to OpacityTable, with the same table
// layout as the 24-bit form.
int CImgUtil::OverlayOpacityTable8(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                                   int srcHeight, int x, int y, double opacity, const BYTE* table) {
    errorText = "";
    if (dst == nullptr || src == nullptr || table == nullptr || dst == src ||
        !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 1))
        return Fail(kInvalidParameter);
    CRowProgress rows(*this);
    return OpacityTable<1>(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, x, y, opacity, table);
}

// The opacity shapes the mixed colour, and only the HLS components chosen by hlsMode pass from it
// to the destination.
int CImgUtil::OverlayOpacityHls24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                                  int srcHeight, int x, int y, double opacity, int hlsMode) {
    errorText = "";
    if (dst == nullptr || src == nullptr || dst == src || !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 3))
        return Fail(kInvalidParameter);
    const OpacityWeights w(opacity);
    CRowProgress rows(*this);
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, nullptr,
               3, x, y, [&](BYTE* d, const BYTE* s, const BYTE*, int n) {
                   for (int i = 0; i < n; ++i, d += 3, s += 3) {
                       BYTE mixed[3];
                       // All three channels are mixed before the transfer, because each HLS
                       // component depends on the whole colour. At full opacity the mixed colour
                       // is the source pixel itself.
                       for (int c = 0; c < 3; ++c) mixed[c] = w.opacity == 1 ? s[c] : w.Exact(d[c], s[c]);
                       TransferHls(d, mixed, hlsMode);
                   }
               });
    return 1;
}

// An opacity mix that skips source pixels of one colour, leaving the destination visible there.
int CImgUtil::OverlayTransparent24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                                   int srcHeight, int x, int y, double opacity, COLORREF transparentColor, int fast) {
    errorText = "";
    if (dst == nullptr || src == nullptr || dst == src || !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 3))
        return Fail(kInvalidParameter);
    const OpacityWeights w(opacity);
    // The lowest byte of the colour is matched against the first byte of a pixel: 0x00804020 gives
    // the key 0x20, 0x40, 0x80. The top byte is ignored.
    const BYTE key[3] = {static_cast<BYTE>(transparentColor), static_cast<BYTE>(transparentColor >> 8),
                         static_cast<BYTE>(transparentColor >> 16)};
    CRowProgress rows(*this);
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, nullptr,
               3, x, y, [&](BYTE* d, const BYTE* s, const BYTE*, int n) {
                   for (int i = 0; i < n; ++i, d += 3, s += 3) {
                       // All three bytes must match for a pixel to be skipped. The loop header
                       // still advances d and s after the continue, so the rows stay aligned.
                       if (s[0] == key[0] && s[1] == key[1] && s[2] == key[2]) continue;
                       for (int c = 0; c < 3; ++c) d[c] = w.Mix(d[c], s[c], fast != 0);
                   }
               });
    return 1;
}

// The grey form of the transparent overlay: a pixel is one byte, so one comparison decides whether
// it is skipped.
int CImgUtil::OverlayTransparent8(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                                  int srcHeight, int x, int y, double opacity, COLORREF transparentColor, int fast) {
    errorText = "";
    if (dst == nullptr || src == nullptr || dst == src || !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 1))
        return Fail(kInvalidParameter);
    const OpacityWeights w(opacity);
    // Only the low byte of the colour counts for grey pixels: 0x1234 gives the key 0x34.
    const BYTE key = static_cast<BYTE>(transparentColor);
    CRowProgress rows(*this);
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, nullptr,
               1, x, y, [&](BYTE* d, const BYTE* s, const BYTE*, int n) {
                   for (int i = 0; i < n; ++i)
                       if (s[i] != key) d[i] = w.Mix(d[i], s[i], fast != 0);
               });
    return 1;
}

// Copies the source pixels that differ from the key colour and mixes nothing, so it needs no
// weights.
int CImgUtil::OverlayColorKey24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                                int srcHeight, int x, int y, COLORREF transparentColor) {
    errorText = "";
    if (dst == nullptr || src == nullptr || dst == src || !SizesValid(dstWidth, dstHeight, srcWidth, srcHeight, 3))
        return Fail(kInvalidParameter);
    CRowProgress rows(*this);
    ForEachRow(ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y), dst, dstWidth, src, srcWidth, nullptr,
               3, x, y, [&](BYTE* d, const BYTE* s, const BYTE*, int n) {
                   for (int i = 0; i < n; ++i, d += 3, s += 3) {
                       // Packs the pixel with its first byte lowest: 255, 0, 128 becomes 8388863.
                       // It is compared with the whole transparentColor, so a colour whose top
                       // byte is not 0 matches no pixel and the full overlap is copied.
                       const COLORREF packed = s[0] + s[1] * 256u + s[2] * 65536u;
                       if (packed != transparentColor) memcpy(d, s, 3);
                   }
               });
    return 1;
}

// Works bit by bit instead of through ForEachRow, because x may place a source pixel at a
// different bit position within its destination byte.
int CImgUtil::Overlay1Bit(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight,
                          int x, int y, int orMode) {
    errorText = "";
    // The sizes are tested here rather than by SizesValid, as a 1-bit row is measured by
    // RowBytes1Bit and not by whole bytes per pixel.
    if (dst == nullptr || src == nullptr || dst == src || dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 ||
        srcHeight <= 0 || !FitsImageBuffer(RowBytes1Bit(dstWidth), dstHeight) ||
        !FitsImageBuffer(RowBytes1Bit(srcWidth), srcHeight))
        return Fail(kInvalidParameter);
    const Overlap o = ComputeOverlap(dstWidth, dstHeight, srcWidth, srcHeight, x, y);
    const size_t dstStride = RowBytes1Bit(dstWidth), srcStride = RowBytes1Bit(srcWidth);
    // Needs no test for an empty overlap: when either range is empty, its loop does not run.
    for (int j = o.y0; j < o.y1; ++j) {
        BYTE* d = dst + dstStride * j;
        const BYTE* s = src + srcStride * size_t(int64_t(j) - y);
        for (int i = o.x0; i < o.x1; ++i) {
            const int64_t si = int64_t(i) - x;
            // The first pixel is the top bit of its byte: source pixel 10 is in byte 1 under the
            // mask 0x80 >> 2 = 0x20.
            const bool bit = (s[si >> 3] & (0x80 >> (si & 7))) != 0;
            const BYTE mask = static_cast<BYTE>(0x80 >> (i & 7));
            // A set source bit sets the destination bit in both modes. A clear one clears it only
            // when orMode is 0; otherwise the destination bit stays.
            if (bit)
                d[i >> 3] |= mask;
            else if (orMode == 0)
                d[i >> 3] &= static_cast<BYTE>(~mask);
        }
    }
    return 1;
}

// Combines two 3-byte-per-pixel images of the same size byte by byte in dst: operation 0 is AND, 1
// is XOR. Any other operation changes nothing and still returns 1.
int CImgUtil::CombineMask(BYTE* dst, const BYTE* src, int width, int height, int operation) {
    errorText = "";
    if (dst == nullptr || src == nullptr) return Fail(kInvalidParameter);
    // An empty image counts as done, unlike in the overlays, which refuse sizes of 0 or below.
    // Returning here also keeps negative sizes out of the product.
    if (width <= 0 || height <= 0) return 1;
    // The rows are taken as packed without padding, so the image is one run of bytes: 10 x 4
    // pixels are 120.
    const uint64_t n = SizeProduct(width, height, 3);
    if (n > kMaxImageBytes) return Fail(kInvalidParameter);
    if (operation == 0)
        for (uint64_t i = 0; i < n; ++i) dst[i] &= src[i];
    else if (operation == 1)
        for (uint64_t i = 0; i < n; ++i) dst[i] ^= src[i];
    return 1;
}

}  // namespace QOR
