/*
 * Backs the object templates with a mutex-guarded reference count and the owner lookup. Each count
 * function locks for one access and leaves destroying the object to its caller.
 */
#include "objects/interface_object.h"

#include "foundation/text_exception.h"

namespace QOR {

void RefCountReset(int32_t* count) {
    CScopedMutexLock lock;
    lock.Lock();
    *count = 0;
    if (lock.OwnsLock()) lock.Unlock();
}

int32_t RefCountIncrement(int32_t* count) {
    CScopedMutexLock lock;
    lock.Lock();
    int32_t result = ++*count;
    if (lock.OwnsLock()) lock.Unlock();
    return result;
}

bool RefCountDecrement(int32_t* count, int32_t* result) {
    CScopedMutexLock lock;
    lock.Lock();
    *result = --*count;
    if (lock.OwnsLock()) lock.Unlock();
    // *result belongs to the caller, so reading it after the unlock still gives this thread's own
    // value, whatever others do to *count meanwhile.
    return *result == 0;
}

int32_t RefCountRead(const int32_t* count) {
    CScopedMutexLock lock;
    lock.Lock();
    int32_t result = *count;
    if (lock.OwnsLock()) lock.Unlock();
    return result;
}

void ThrowInterfaceNotAvailable() { ThrowTextException("Interface not available!"); }

CQORPtr<IQORObjectSp> CQOROwner::GetOwnerObject() const {
    if (owner_ == nullptr) return CQORPtr<IQORObjectSp>();
    return QueryInterfacePtr<IQORObjectSp>(owner_);
}

}  // namespace QOR
