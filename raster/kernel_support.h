#pragma once
// Helpers shared by the kernel sources of this folder (not for callers).

#include <cstdint>

#include "platform/global_memory.h"
#include "raster/img_util.h"

namespace QOR {

extern const char* const kInvalidParameter;  // "Invalid Parameter!"
extern const char* const kOutOfMemory;       // "Out of memory!"
extern const char* const kOperationCanceled; // "Operation canceled!"

// Largest byte count of a caller's pixel buffer: what the image container can hold.
constexpr uint64_t kMaxImageBytes = INT32_MAX;

// a x b x c without overflow; UINT64_MAX when the product does not fit in 63 bits.
inline uint64_t SizeProduct(uint64_t a, uint64_t b, uint64_t c = 1) {
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    if (p > INT64_MAX) return UINT64_MAX;
    p *= c;
    return p > INT64_MAX ? UINT64_MAX : static_cast<uint64_t>(p);
}

// Whether rows x rowBytes bytes can be one of the image container's buffers.
inline bool FitsImageBuffer(uint64_t rowBytes, uint64_t rows) {
    return SizeProduct(rowBytes, rows) <= kMaxImageBytes;
}

// Bytes of a 1-bit row of width pixels.
inline uint64_t RowBytes1Bit(uint64_t width) { return (width + 7) / 8; }

// A new fixed, zero-filled global memory block of bytes, or null.
inline BYTE* AllocPixels(uint64_t bytes) {
    if (bytes > Platform::kGlobalBlockMax) return nullptr;
    return static_cast<BYTE*>(Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(bytes)));
}
inline void FreePixels(BYTE* block) {
    if (block != nullptr) Platform::GlobalFree(block);
}

// A palette copy of exactly 256 entries whose entries at or beyond count are black,
// so that any byte can index it.
void ExpandPalette(const RGBQUAD* palette, int64_t count, RGBQUAD (&entries)[256]);

// Row progress of one kernel call: Begin on construction, End on destruction, and
// the cancel rule of the kernels.
class CRowProgress {
public:
    explicit CRowProgress(CImgUtil& util) : util_(util) {
        if (util_.progress != nullptr) util_.progress->Begin();
    }
    ~CRowProgress() {
        if (util_.progress != nullptr) util_.progress->End();
    }
    CRowProgress(const CRowProgress&) = delete;
    CRowProgress& operator=(const CRowProgress&) = delete;

    // Reports row (0-based, just finished) of rows; false when the sink asked to
    // cancel, which leaves "Operation canceled!".
    bool Row(uint64_t row, uint64_t rows) {
        if (util_.progress == nullptr) return true;
        if (util_.progress->Progress(static_cast<double>(row) / static_cast<double>(rows)) != 0)
            return true;
        util_.errorText = kOperationCanceled;
        return false;
    }

private:
    CImgUtil& util_;
};

}  // namespace QOR
