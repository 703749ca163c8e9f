#include "codecs/tiff/tiff_limits.h"

#include <algorithm>

#include "codecs/decode_limits.h"

namespace QOR {

uint64_t TiffExpansionLimit(int compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_LZW: return 2730;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return kDeflateMaxExpansion;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
        case COMPRESSION_CCITTRLEW: return 1024;
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG: return 3 * kJpegPixelsPerScanByte;
        default: return kDeflateMaxExpansion;
    }
}

uint64_t TiffDescribableSampleBytes(TIFF* tiff, uint64_t fileSize) {
    const uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t data = 0;
    for (uint32_t i = 0; i < count && data < fileSize; ++i) {
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &error);
        if (error) break;
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &error);
        if (error) break;
        if (offset >= fileSize) continue;
        data += std::min(bytes, fileSize - offset);
    }
    data = std::min(data, fileSize);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    return data * TiffExpansionLimit(compression);
}

bool TiffPictureFitsData(TIFF* tiff, uint64_t fileSize, uint64_t pixels, uint64_t imageBytes) {
    if (imageBytes <= kImageBytesAlwaysAllowed) return true;
    uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const uint64_t bitsPerPixel = std::max<uint64_t>(1, uint64_t{bits} * samples);
    const uint64_t describable = TiffDescribableSampleBytes(tiff, fileSize);
    // In 128-bit steps: describable x 8 may pass 64 bits only for absurd sizes.
    const unsigned __int128 describablePixels = static_cast<unsigned __int128>(describable) * 8 / bitsPerPixel;
    return pixels <= describablePixels;
}

tmsize_t TiffLibraryAllocationLimit(int64_t fileSize) {
    const int64_t size = std::max<int64_t>(0, fileSize);
    const unsigned __int128 limit = (static_cast<unsigned __int128>(32) << 20) + static_cast<unsigned __int128>(size) * 2730;
    return static_cast<tmsize_t>(std::min<unsigned __int128>(limit, INT64_MAX));
}

}  // namespace QOR
