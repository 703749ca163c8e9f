#pragma once
// Helpers shared by the kernel sources of this folder (not for callers).

#include <cstdint>

#include "platform/global_memory.h"
#include "platform/picture_size.h"
#include "raster/img_util.h"

namespace QOR {

extern const char* const kInvalidParameter;  // "Invalid Parameter!"
extern const char* const kOutOfMemory;       // "Out of memory!"
extern const char* const kOperationCanceled; // "Operation canceled!"

// Largest byte count of a caller's pixel buffer: what the image container can hold.
constexpr uint64_t kMaxImageBytes = Platform::kPictureBytesMax;

// a x b x c without overflow (Platform::PictureBytes); UINT64_MAX when the
// product does not fit in 63 bits.
inline uint64_t SizeProduct(uint64_t a, uint64_t b, uint64_t c = 1) {
    if (a > INT64_MAX || b > INT64_MAX || c > INT64_MAX) return UINT64_MAX;
    const int64_t ab = Platform::PictureBytes(static_cast<int64_t>(a), static_cast<int64_t>(b));
    const int64_t abc = ab < 0 ? -1 : Platform::PictureBytes(ab, static_cast<int64_t>(c));
    return abc < 0 ? UINT64_MAX : static_cast<uint64_t>(abc);
}

// Whether rows x rowBytes bytes can be one of the image container's buffers.
inline bool FitsImageBuffer(uint64_t rowBytes, uint64_t rows) {
    return SizeProduct(rowBytes, rows) <= kMaxImageBytes;
}

// Bytes of a 1-bit row of width pixels.
inline uint64_t RowBytes1Bit(uint64_t width) {
    return width > INT64_MAX ? UINT64_MAX : static_cast<uint64_t>(Platform::PictureRowBytes(static_cast<int64_t>(width), 1));
}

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
