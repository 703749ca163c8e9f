#pragma once
// TIFF compression codes as an image's TiffCompression setting holds them, and the
// one answer to whether a code means Deflate, for every rule that chooses between
// them (the TIFF and PDF format defaults, the PDF image coding).

namespace QOR {

constexpr int kTiffCompressionLzw = 5;
// Deflate has two codes: 8, which libtiff and most files use, and 32946, the
// older one. Both mean the same coding (zlib), and libtiff writes either.
constexpr int kTiffCompressionDeflate = 8;
constexpr int kTiffCompressionOldDeflate = 32946;

inline bool IsTiffDeflate(int compression) {
    return compression == kTiffCompressionDeflate || compression == kTiffCompressionOldDeflate;
}

}  // namespace QOR
