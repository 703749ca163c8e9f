/*
 * Holds global memory blocks in two kinds of owner, one with a flag that can turn freeing off and
 * one without. Taking in a block frees the old one first, and Detach gives a block away without
 * freeing it. ReAlloc differs: it keeps the old block until the resize has worked.
 */
#include "image/global_memory.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/text_exception.h"

namespace QOR {

void CGlobalMemory::Free() {
    if (owned_ && block_ != nullptr) Platform::GlobalFree(block_);
    block_ = nullptr;
    owned_ = 1;
}

HGLOBAL CGlobalMemory::Alloc(unsigned flags, int size) {
    Free();
    HGLOBAL block = nullptr;
    if (size >= 0) {
        block = Platform::GlobalAlloc(flags, static_cast<size_t>(size));
    } else {
        // No allocation ran that could set the error, so it is set by hand for the system's text
        // in the message.
        errno = ENOMEM;
    }
    if (block == nullptr) ThrowSystemErrorFormat("Out of memory error allocating %ld bytes!", static_cast<long>(size));
    block_ = block;
    return block_;
}

HGLOBAL CGlobalMemory::ReAlloc(unsigned flags, int size) {
    if (block_ == nullptr) return Alloc(flags, size);
    HGLOBAL block = nullptr;
    if (size >= 0) {
        block = Platform::GlobalReAlloc(block_, static_cast<size_t>(size), flags);
    } else {
        errno = ENOMEM;
    }
    if (block == nullptr) ThrowSystemErrorFormat("Out of memory error reallocating %ld bytes!", static_cast<long>(size));
    block_ = block;
    return block_;
}

void CGlobalMemory::Attach(HGLOBAL block) {
    // Runs first, so block must not be the one already held.
    Free();
    block_ = block;
}

void CGlobalMemory::AttachNoFree(HGLOBAL block) {
    Free();
    block_ = block;
    owned_ = 0;
}

HGLOBAL CGlobalMemory::Detach() {
    HGLOBAL block = block_;
    block_ = nullptr;
    owned_ = 1;
    return block;
}

void CGlobalMemory::CopyTo(CGlobalMemory& destination, unsigned flags) const {
    // Destination must be another holder: emptying this one would lose the source before the copy.
    destination.Free();
    if (block_ == nullptr) return;
    size_t size = Platform::GlobalSize(block_);
    HGLOBAL copy = Platform::GlobalAlloc(flags, size);
    if (copy == nullptr) return;
    {
        // The inner scope releases both locks before the copy is handed over.
        CGlobalMemoryLock target(copy);
        CGlobalMemoryLock source(block_);
        if (target.IsLocked() && source.IsLocked()) memcpy(target.GetPointer(), source.GetPointer(), size);
    }
    destination.Attach(copy);
}

void CGlobalMemory::Swap(CGlobalMemory& other) noexcept {
    std::swap(owned_, other.owned_);
    std::swap(block_, other.block_);
}

void CGlobalHandle::Free() {
    if (handle_ != nullptr) Platform::GlobalFree(handle_);
    handle_ = nullptr;
}

void CGlobalHandle::Attach(HGLOBAL handle) {
    Free();
    handle_ = handle;
}

HGLOBAL CGlobalHandle::Detach() {
    HGLOBAL handle = handle_;
    handle_ = nullptr;
    return handle;
}

}  // namespace QOR
