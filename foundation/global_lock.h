#pragma once
// CGlobalLock: keeps one global memory block locked for the life of a scope.

#include "platform/global_memory.h"

namespace QOR {

using Platform::HGLOBAL;

class CGlobalLock {
public:
    CGlobalLock() = default;
    explicit CGlobalLock(HGLOBAL block) { Lock(block); }
    CGlobalLock(const CGlobalLock&) = delete;
    CGlobalLock& operator=(const CGlobalLock&) = delete;
    ~CGlobalLock() { Unlock(); }

    // Unlocks the block held so far, then locks block; the address of its bytes,
    // null when block is not a live block (nothing is held then).
    void* Lock(HGLOBAL block);
    // Undoes the lock; nothing when no block is held.
    void Unlock();

    HGLOBAL GetHandle() const { return handle_; }
    void* GetPointer() const { return pointer_; }

private:
    HGLOBAL handle_ = nullptr;
    void* pointer_ = nullptr;
};

}  // namespace QOR
