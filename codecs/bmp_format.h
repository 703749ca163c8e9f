#pragma once
// The Windows bitmap layout shared by the BMP decoder, the BMP encoder and the
// packed-DIB file writer: the file header, the info headers (12-byte core header,
// 40-byte v3 and its 52- and 56-byte forms with the masks inside, 108-byte v4,
// 124-byte v5), colour tables and row lengths. All values are little-endian.

#include <cstddef>
#include <cstdint>

#include "platform/picture_size.h"
#include "platform/types.h"

namespace QOR {

constexpr uint16_t kBitmapMagic = 0x4D42;  // "BM"
constexpr int kBmpFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kRgbMasksInfoHeaderSize = 52;   // the 40 bytes, then red, green, blue masks
constexpr uint32_t kRgbaMasksInfoHeaderSize = 56;  // and the alpha mask
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionBitfields = 3;
// The colour space type of a v4 or v5 header whose ICC profile follows in the file
// ('MBED'); the profile's offset counts from the start of the info header.
constexpr uint32_t kColorSpaceEmbeddedProfile = 0x4D424544;

// The fields of an info header. A core header has 16-bit width and height and no
// fields beyond the bit count (they stay 0); the masks are those a header of 52
// bytes or more holds (a 40-byte bit-field file stores its three masks after the
// header).
struct CBitmapInfoHeader {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows top-down
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
    uint32_t colorSpaceType = 0;  // v4 and v5
    uint32_t intent = 0;          // v5: rendering intent, and the profile's place and size
    uint32_t profileOffset = 0;
    uint32_t profileSize = 0;
};

// Whether size is the size field of a header these codecs read: 12, 40, 52, 56,
// 108, 124.
bool IsKnownInfoHeaderSize(uint32_t size);
// Reads the fields of an info header whose size field (first 4 bytes) is a known
// size; bytes holds that many bytes.
void ParseBitmapInfoHeader(const BYTE* bytes, CBitmapInfoHeader* header);

// The 14-byte file header: "BM", file size, two reserved words, pixel offset.
void MakeBmpFileHeader(unsigned char* out, uint32_t fileSize, uint32_t pixelOffset);

// Bytes of an uncompressed row of width pixels at bitCount bits, padded to 4 bytes.
using Platform::DibRowBytes;

// ---- Packed DIBs: an info header, its colour table and the rows in one block ----------
// Reads the header at the start of a block of blockSize bytes and completes the
// image size (from the row length and the height's absolute value) and the colour
// count when they are 0. false when the block is too short for its header, or the
// header size is not a known one.
bool ReadPackedDibHeader(const BYTE* dib, size_t blockSize, CBitmapInfoHeader* header);
// The colours-used field when it is set, else 2, 16 or 256 for 1, 4 and 8 bits, else 0.
uint32_t GetPackedDibColorCount(const CBitmapInfoHeader& header);
// Bytes of the colour table: 4 per colour (3 after a core header), plus the three
// 4-byte masks of a bit-field DIB with a 40-byte header.
uint64_t GetPackedDibColorTableSize(const CBitmapInfoHeader& header);
// Bytes of one row: ((planes x width x bit count + 31) / 32) x 4.
uint64_t GetPackedDibRowBytes(const CBitmapInfoHeader& header);

}  // namespace QOR
