#pragma once
// CPixelBuffer: the scratch array of the kernels (row buffers, position tables).
// Kernels test data after Resize and treat null as an allocation failure.

#include <cstdint>
#include <new>

#include "platform/global_memory.h"

namespace QOR {

template <typename T>
class CPixelBuffer {
public:
    CPixelBuffer() = default;
    CPixelBuffer(const CPixelBuffer&) = delete;
    CPixelBuffer& operator=(const CPixelBuffer&) = delete;
    ~CPixelBuffer() { Free(); }

    // Keeps the array and its contents when n is unchanged; otherwise frees it and,
    // for n > 0, allocates n uninitialised elements. A request larger than the
    // biggest global memory block fails like an exhausted heap (data stays null).
    CPixelBuffer& Resize(int32_t n) {
        if (n == count && data != nullptr) return *this;
        Free();
        if (n > 0 && static_cast<uint64_t>(n) * sizeof(T) <= Platform::kGlobalBlockMax) {
            data = new (std::nothrow) T[static_cast<size_t>(n)];
            if (data != nullptr) count = n;
        }
        return *this;
    }

    void Free() {
        delete[] data;
        data = nullptr;
        count = 0;
    }

    int32_t count = 0;
    T* data = nullptr;
};

}  // namespace QOR
