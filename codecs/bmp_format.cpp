/*
 * Decodes the start of a bitmap into a CBitmapInfoHeader, builds the file header for writing, and
 * computes the table and row sizes of a packed DIB. The parser trusts its caller to have checked
 * the size field and the length first; ReadPackedDibHeader does both checks, then parses and fills
 * in missing sizes. The functions share no state beyond the header struct passed between them.
 */
#include "codecs/bmp_format.h"

#include <cstdlib>

#include "codecs/byte_order.h"

namespace QOR {

bool IsKnownInfoHeaderSize(uint32_t size) {
    return size == kCoreHeaderSize || size == kInfoHeaderSize || size == kRgbMasksInfoHeaderSize ||
           size == kRgbaMasksInfoHeaderSize || size == kV4HeaderSize || size == kV5HeaderSize;
}

void ParseBitmapInfoHeader(const BYTE* p, CBitmapInfoHeader* header) {
    CBitmapInfoHeader& h = *header;
    // Clears fields this header size lacks, so a reused struct keeps nothing from an earlier
    // parse.
    h = CBitmapInfoHeader();
    h.size = GetLittleEndian32(p);
    if (h.size == kCoreHeaderSize) {
        // Core dimensions are unsigned: 0xFFFF is 65535, so such a header is never top-down.
        h.width = GetLittleEndian16(p + 4);
        h.height = GetLittleEndian16(p + 6);
        h.planes = GetLittleEndian16(p + 8);
        h.bitCount = GetLittleEndian16(p + 10);
        return;
    }
    h.width = static_cast<int32_t>(GetLittleEndian32(p + 4));
    h.height = static_cast<int32_t>(GetLittleEndian32(p + 8));
    h.planes = GetLittleEndian16(p + 12);
    h.bitCount = GetLittleEndian16(p + 14);
    h.compression = GetLittleEndian32(p + 16);
    h.imageSize = GetLittleEndian32(p + 20);
    h.xPelsPerMeter = static_cast<int32_t>(GetLittleEndian32(p + 24));
    h.yPelsPerMeter = static_cast<int32_t>(GetLittleEndian32(p + 28));
    h.colorsUsed = GetLittleEndian32(p + 32);
    h.colorsImportant = GetLittleEndian32(p + 36);
    // Each longer header extends the shorter ones at the same offsets, so these tests accumulate:
    // 108 bytes passes the first three and leaves the profile fields 0.
    if (h.size >= kRgbMasksInfoHeaderSize) {
        h.redMask = GetLittleEndian32(p + 40);
        h.greenMask = GetLittleEndian32(p + 44);
        h.blueMask = GetLittleEndian32(p + 48);
    }
    if (h.size >= kRgbaMasksInfoHeaderSize) h.alphaMask = GetLittleEndian32(p + 52);
    if (h.size >= kV4HeaderSize) h.colorSpaceType = GetLittleEndian32(p + 56);
    if (h.size >= kV5HeaderSize) {
        h.intent = GetLittleEndian32(p + 108);
        h.profileOffset = GetLittleEndian32(p + 112);
        h.profileSize = GetLittleEndian32(p + 116);
    }
}

void MakeBmpFileHeader(unsigned char* out, uint32_t fileSize, uint32_t pixelOffset) {
    // Low byte first, 0x4D42 is stored as 0x42, 0x4D, the letters B and M in file order.
    PutLittleEndian16(out, kBitmapMagic);
    PutLittleEndian32(out + 2, fileSize);
    PutLittleEndian32(out + 6, 0);
    PutLittleEndian32(out + 10, pixelOffset);
}

bool ReadPackedDibHeader(const BYTE* dib, size_t blockSize, CBitmapInfoHeader* header) {
    *header = CBitmapInfoHeader();
    if (dib == nullptr || blockSize < 4) return false;
    const uint32_t size = GetLittleEndian32(dib);
    if (!IsKnownInfoHeaderSize(size) || blockSize < size) return false;
    ParseBitmapInfoHeader(dib, header);
    CBitmapInfoHeader& h = *header;
    if (h.imageSize == 0) {
        // Widened before abs because the magnitude of INT32_MIN does not fit in 32 bits. Width 10
        // at 24 bits needs 30 bytes, padded to 32; height -5 then gives 160.
        const uint64_t bytes = DibRowBytes(static_cast<uint64_t>(std::abs(static_cast<int64_t>(h.width))), h.bitCount) *
                               static_cast<uint64_t>(std::abs(static_cast<int64_t>(h.height)));
        if (bytes > UINT32_MAX) return false;
        h.imageSize = static_cast<uint32_t>(bytes);
    }
    if (h.colorsUsed == 0) h.colorsUsed = GetPackedDibColorCount(h);
    return true;
}

uint32_t GetPackedDibColorCount(const CBitmapInfoHeader& header) {
    if (header.colorsUsed != 0) return header.colorsUsed;
    switch (header.bitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

uint64_t GetPackedDibColorTableSize(const CBitmapInfoHeader& header) {
    const uint64_t entryBytes = header.size == kCoreHeaderSize ? 3 : 4;
    // With colorsUsed 0 at 8 bits this is 1024 bytes, or 768 after a core header.
    uint64_t bytes = entryBytes * GetPackedDibColorCount(header);
    // Longer headers already count the masks in their own size.
    if (header.compression == kCompressionBitfields && header.size == kInfoHeaderSize) bytes += 12;
    return bytes;
}

uint64_t GetPackedDibRowBytes(const CBitmapInfoHeader& header) {
    return DibRowBytes(static_cast<uint64_t>(header.planes) * static_cast<uint64_t>(std::abs(static_cast<int64_t>(header.width))),
                       header.bitCount);
}

}  // namespace QOR
