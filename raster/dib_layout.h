#pragma once
// Where the parts of a packed DIB lie, worked out once from its header and the
// number of bytes present (for the readers and the device-bitmap builder of this
// folder, not for callers).

#include <cstddef>
#include <cstdint>

#include "platform/bitmap_info.h"
#include "platform/types.h"

namespace QOR {

// Largest DIB or row buffer the DIB code of this folder asks for.
constexpr uint64_t kMaxDibBytes = 2147348478;

struct DibLayout {
    Platform::BITMAPINFOHEADER header{};  // the first 40 bytes of the header
    int width = 0;
    int height = 0;  // number of rows (|biHeight|)
    bool bottomUp = true;
    int bitCount = 0;
    uint32_t compression = 0;
    uint64_t stride = 0;  // bytes of a stored row, padded to 4
    const RGBQUAD* table = nullptr;
    int tableEntries = 0;   // colours of an indexed DIB; entries skipped for the others
    uint32_t masks[3] = {}; // BI_BITFIELDS only
    uint32_t alphaMask = 0; // BI_BITFIELDS under a header of 56 bytes or more
    const uint32_t* Masks() const { return compression == Platform::BI_BITFIELDS ? masks : nullptr; }
    const BYTE* pixels = nullptr;
    size_t pixelBytes = 0;  // bytes present from pixels to the end of the block (RLE: the data to read)
};

// Checks the DIB of size bytes at dib and fills out. Null when it is sound, else
// the failure text ("Invalid Parameter!" or "Invalid Bitdepth!").
const char* ReadDibLayout(const void* dib, size_t size, DibLayout* out);

}  // namespace QOR
