#include "foundation/global_lock.h"

namespace QOR {

void* CGlobalLock::Lock(HGLOBAL block) {
    Unlock();
    pointer_ = Platform::GlobalLock(block);
    // A failed lock holds nothing, so the destructor never unlocks a block that
    // this object did not lock.
    if (pointer_ != nullptr) handle_ = block;
    return pointer_;
}

void CGlobalLock::Unlock() {
    if (handle_ != nullptr) Platform::GlobalUnlock(handle_);
    handle_ = nullptr;
    pointer_ = nullptr;
}

}  // namespace QOR

