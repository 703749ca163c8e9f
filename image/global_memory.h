#pragma once
// Holders of global memory blocks: CGlobalMemory (a block that knows whether it
// must free it; the pixel and mask blocks of every image), CGlobalHandle (a plain
// owner such as a packed DIB) and CGlobalMemoryLock (a scoped lock).

#include "foundation/global_lock.h"
#include "platform/global_memory.h"

namespace QOR {

using Platform::HGLOBAL;

class CGlobalMemory {
public:
    CGlobalMemory() = default;
    CGlobalMemory(const CGlobalMemory&) = delete;
    CGlobalMemory& operator=(const CGlobalMemory&) = delete;
    ~CGlobalMemory() { Free(); }

    // Frees the block when owned; in any case forgets it and becomes owning.
    void Free();
    // Frees the old block, then allocates size bytes with flags. Failure (also for
    // a negative size) raises "Out of memory error allocating %ld bytes!" followed
    // by the system's text; the holder is then empty.
    HGLOBAL Alloc(unsigned flags, int size);
    // Alloc when empty, else resizes the block (contents kept). Failure raises
    // "Out of memory error reallocating %ld bytes!" with the system's text and
    // leaves the old block held.
    HGLOBAL ReAlloc(unsigned flags, int size);
    // Frees the old block and holds block, owned.
    void Attach(HGLOBAL block);
    // Frees the old block and holds block without owning it: Free only forgets it.
    void AttachNoFree(HGLOBAL block);
    // Returns the block and forgets it (the caller owns it now).
    HGLOBAL Detach();
    // Empties destination, then gives it an owned copy of this block made with
    // flags. An empty holder, or a failed allocation, leaves destination empty.
    void CopyTo(CGlobalMemory& destination, unsigned flags) const;
    // Exchanges blocks and owned flags.
    void Swap(CGlobalMemory& other) noexcept;

    // The block as the address of its bytes (fixed blocks); null when empty.
    void* GetData() const { return block_; }
    HGLOBAL GetHandle() const { return block_; }
    int IsOwned() const { return owned_; }

private:
    int owned_ = 1;
    HGLOBAL block_ = nullptr;
};

class CGlobalHandle {
public:
    CGlobalHandle() = default;
    explicit CGlobalHandle(HGLOBAL handle) : handle_(handle) {}
    CGlobalHandle(const CGlobalHandle&) = delete;
    CGlobalHandle& operator=(const CGlobalHandle&) = delete;
    ~CGlobalHandle() { Free(); }

    // Frees a held handle; the holder is empty afterwards.
    void Free();
    // Frees the held handle, then holds handle.
    void Attach(HGLOBAL handle);
    // Returns the handle and forgets it.
    HGLOBAL Detach();
    HGLOBAL Get() const { return handle_; }

private:
    HGLOBAL handle_ = nullptr;
};

// Keeps one global memory block locked for a scope (the copy of CGlobalMemory and
// the DIB transfers). A failed lock holds nothing.
class CGlobalMemoryLock : public CGlobalLock {
public:
    CGlobalMemoryLock() = default;
    explicit CGlobalMemoryLock(HGLOBAL block) : CGlobalLock(block) {}

    int IsLocked() const { return GetPointer() != nullptr; }
};

}  // namespace QOR
