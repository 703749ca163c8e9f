#pragma once
// The ZSoft PCX layout shared by the PCX and DCX decoders and encoders: the
// 128-byte header (little-endian), the run-length code and the DCX page table.
//
// Run-length data: a byte with both top bits set (0xC0 and above) is a count (its
// low 6 bits) and the next byte the value to repeat; any other byte is a literal.
// A row holds bytes-per-line bytes of each plane in turn; an 8-bit single-plane
// file ends with the byte 12 and a 256-entry palette of red, green, blue.
// DCX: the magic, then up to 1023 page offsets from the start of the file, ended
// by an offset of 0; each page is a PCX file.

#include <cstdint>

namespace QOR {

constexpr int kPcxHeaderSize = 128;
constexpr int kPcxManufacturer = 10;
constexpr int kPcxRunLengthEncoding = 1;
constexpr int kPcxPaletteMarker = 12;
constexpr int kPcxPaletteBytes = 768;
constexpr int kPcxMaxRun = 63;
constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr int kDcxMaxPages = 1023;

struct CPcxHeader {
    int manufacturer = 0;
    int version = 0;
    int encoding = 0;
    int bitsPerPixel = 0;  // per plane
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int dpiX = 0, dpiY = 0;
    unsigned char colorMap[48] = {};  // 16 entries of red, green, blue
    int planes = 0;
    int bytesPerLine = 0;  // per plane
    int paletteInfo = 0;

    int Width() const { return xMax - xMin + 1; }
    int Height() const { return yMax - yMin + 1; }
};

// Reads the fields of the 128 bytes at p.
void ParsePcxHeader(const unsigned char* p, CPcxHeader* header);
// Lays the header out into 128 bytes at out (fillers 0).
void MakePcxHeader(const CPcxHeader& header, unsigned char* out);

}  // namespace QOR
