#pragma once
// Global memory blocks: the allocator under pixel buffers, packed DIBs, clipboard
// data and memory streams.
//
// A fixed block's handle is the address of its bytes, so code may use it directly.
// A moveable block's handle is a small table index (it fits in 32 bits, so arrays of
// 32-bit values can carry it) and its bytes are reached through GlobalLock.
// Every block, fixed or moveable, is in one process-wide table that knows its size
// and lock count. All functions are thread-safe.

#include <cstddef>
#include <cstdint>

namespace QOR::Platform {

using HGLOBAL = void*;

constexpr unsigned GMEM_FIXED = 0x0000;
constexpr unsigned GMEM_MOVEABLE = 0x0002;
constexpr unsigned GMEM_ZEROINIT = 0x0040;
constexpr unsigned GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr unsigned GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Largest block the table hands out; larger requests fail like an exhausted heap.
constexpr size_t kGlobalBlockMax = static_cast<size_t>(INT32_MAX);

// A new block of bytes (at least one byte is reserved for a request of 0).
// Null on failure, with the last error set to ENOMEM.
HGLOBAL GlobalAlloc(unsigned flags, size_t bytes);
// Resizes a block, keeping its contents (new bytes are zero with GMEM_ZEROINIT).
// A fixed block may move only when GMEM_MOVEABLE is passed; the result is the
// block's handle afterwards, null on failure (the old block stays valid).
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, unsigned flags);
// Frees a block: null on success, the handle itself when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL block);
// The address of a block's bytes; moveable blocks count the lock. Null for a
// handle that is not a live block.
void* GlobalLock(HGLOBAL block);
// Undoes one GlobalLock. Returns true while the block stays locked.
bool GlobalUnlock(HGLOBAL block);
// Requested size of a live block in bytes; 0 for anything else.
size_t GlobalSize(HGLOBAL block);
// Lock count of a moveable block (0 for fixed blocks and unknown handles).
unsigned GlobalLockCount(HGLOBAL block);
// The handle of the block whose bytes start at address; null when there is none.
HGLOBAL GlobalHandle(const void* address);
// Whether a handle names a live block.
bool GlobalIsBlock(HGLOBAL block);
// Number of live blocks (for leak checks in tests).
size_t GlobalBlockCount();

// Asks the system to back the 2 MB pages that lie wholly inside a large block of
// fresh memory with huge pages, so that writing it first faults once per 2 MB
// rather than once per 4 KB. For blocks that other code allocates (a library's
// planes); GlobalAlloc does it for its own. Smaller blocks are left alone.
void AdviseHugePages(void* data, size_t bytes);

// A moveable handle as a 32-bit value, and back.
inline uint32_t GlobalHandleToUInt32(HGLOBAL block) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
}
inline HGLOBAL GlobalHandleFromUInt32(uint32_t value) {
    return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(value));
}

}  // namespace QOR::Platform
