/*
 * Weighs what a TIFF directory claims against the data the file holds. TiffDataBytes adds up the
 * strips or tiles, DescribableSampleBytes multiplies that sum by the compression's factor, and the
 * picture and block checks hand the result to PictureFitsCodedData. Tags come from the handle's
 * current directory, so that directory has to be set first. TiffLibraryAllocationLimit stands
 * apart and needs just the file size.
 */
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

uint64_t TiffDataBytes(TIFF* tiff, uint64_t fileSize) {
    const uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t data = 0;
    // Stopping once the sum reaches fileSize keeps it below twice fileSize, however many strips
    // share the same data.
    for (uint32_t i = 0; i < count && data < fileSize; ++i) {
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &error);
        if (error) break;
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &error);
        if (error) break;
        if (offset >= fileSize) continue;
        // In a file of 1000 bytes, a strip at offset 900 that claims 500 bytes counts as 100.
        data += std::min(bytes, fileSize - offset);
    }
    return std::min(data, fileSize);
}

namespace {

// The sample bytes data bytes of the directory's compression can become.
uint64_t DescribableSampleBytes(TIFF* tiff, uint64_t data) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const unsigned __int128 bytes = static_cast<unsigned __int128>(data) * TiffExpansionLimit(compression);
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

}  // namespace

bool TiffPictureFitsData(TIFF* tiff, uint64_t fileSize, uint64_t rows, uint64_t imageBytes) {
    if (PictureCost(imageBytes, rows) <= kImageBytesAlwaysAllowed) return true;
    uint32_t width = 0;
    uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    // Rows are padded per plane: 10 pixels of three 1-bit samples take 30 bits, so 4 bytes, when
    // contiguous, but 3 x 2 bytes in separate planes.
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const uint64_t planeBits = static_cast<uint64_t>(width) * (samples / planes) * std::max<uint16_t>(bits, 1);
    // In 128 bits: a row of 2^32 pixels of 65535 samples passes 64.
    const unsigned __int128 stored =
        static_cast<unsigned __int128>((planeBits + 7) / 8) * planes * std::max<uint64_t>(rows, 1);
    const uint64_t data = TiffDataBytes(tiff, fileSize);
    // Tested before the cast, which would keep just the low 64 bits and could make a huge total
    // look small.
    return stored <= UINT64_MAX &&
           PictureFitsCodedData(static_cast<uint64_t>(stored), rows, DescribableSampleBytes(tiff, data), data);
}

bool TiffBlockFitsData(TIFF* tiff, uint64_t fileSize, uint64_t bytes) {
    return PictureFitsCodedData(bytes, 0, DescribableSampleBytes(tiff, TiffDataBytes(tiff, fileSize)), 0);
}

tmsize_t TiffLibraryAllocationLimit(int64_t fileSize) {
    const int64_t size = std::max<int64_t>(0, fileSize);
    // A source of 1000 bytes gives 33,554,432 + 2,730,000 = 36,284,432. The product can pass 64
    // bits, so it is made in 128 and capped afterwards.
    const unsigned __int128 limit = (static_cast<unsigned __int128>(32) << 20) + static_cast<unsigned __int128>(size) * 2730;
    return static_cast<tmsize_t>(std::min<unsigned __int128>(limit, INT64_MAX));
}

}  // namespace QOR
