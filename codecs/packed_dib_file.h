#pragma once
// Packed DIBs (an info header, its colour table and the pixel rows in one global
// memory block, as the clipboard carries them) written out as .bmp files, and the
// header arithmetic other codecs share with that writer.

#include <cstddef>
#include <cstdint>

#include "platform/global_memory.h"
#include "platform/types.h"

namespace QOR {

// The fields of a packed DIB's info header that size its parts. A 12-byte core
// header has 16-bit width and height and no fields beyond the bit count.
struct CPackedDibHeader {
    uint32_t size = 0;         // 12, 40, 108 or 124
    int32_t width = 0;
    int32_t height = 0;        // negative: rows top-down
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;    // completed when the block leaves it 0
    uint32_t colorsUsed = 0;   // completed when the block leaves it 0
};

// Reads the header at the start of a block of blockSize bytes and completes the
// image size (from the row length and the height's absolute value) and the colour
// count. false when the block is too short for its header, or the header size is
// not 12, 40, 108 or 124.
bool ReadPackedDibHeader(const BYTE* dib, size_t blockSize, CPackedDibHeader* header);
// The colours-used field when it is set, else 2, 16 or 256 for 1, 4 and 8 bits, else 0.
uint32_t GetPackedDibColorCount(const CPackedDibHeader& header);
// Bytes of the colour table: 4 per colour (3 after a core header), plus the three
// 4-byte masks of a bit-field DIB with a 40-byte header.
uint64_t GetPackedDibColorTableSize(const CPackedDibHeader& header);
// Bytes of one row: ((planes x width x bit count + 31) / 32) x 4.
uint64_t GetPackedDibRowBytes(const CPackedDibHeader& header);

// Writes the packed DIB in the global memory block dib to a .bmp file: a file
// header, then the DIB's header (with the completed sizes), colour table and image
// bytes. 1 on success; 0 when the block is not a complete DIB (its header and the
// sizes it announces must lie inside the block) or the file cannot be written, in
// which case no file is left behind and an existing file stays as it was.
int WriteDibToBmpFile(const char* fileName, Platform::HGLOBAL dib);

}  // namespace QOR
