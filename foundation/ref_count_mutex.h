#pragma once
// The one process-wide mutex of all reference counts, and its guard.
//
// g_RefCountMutex's mutex is made during static initialisation (right after the
// library context) and destroyed at exit. Before it is made and after it is gone it is
// absent, and a guard then locks nothing: count changes at those times run
// unlocked, as single-threaded start-up and exit allow.

#include <atomic>
#include <mutex>

namespace QOR {

// Holds the mutex by pointer. Its destructor is trivial on purpose: the holder
// itself is never destroyed, so code that runs after Destroy (static destructors of
// other files) reads a null pointer, not a dead object. The start-up code calls
// Create and Destroy in the library's order.
class CRefCountMutex {
public:
    constexpr CRefCountMutex() = default;
    CRefCountMutex(const CRefCountMutex&) = delete;
    CRefCountMutex& operator=(const CRefCountMutex&) = delete;

    void Create() { delete mutex_.exchange(new std::mutex); }
    void Destroy() { delete mutex_.exchange(nullptr); }
    // The mutex, or null while it is absent.
    std::mutex* Get() const { return mutex_.load(); }

private:
    std::atomic<std::mutex*> mutex_{nullptr};
};

extern CRefCountMutex g_RefCountMutex;

// Guard on the stack: construct, Lock at once, Unlock before returning when
// OwnsLock. Lock twice or Unlock without Lock raises "mutex lock error!".
class CScopedMutexLock {
public:
    explicit CScopedMutexLock(CRefCountMutex& holder = g_RefCountMutex) : holder_(&holder) {}
    ~CScopedMutexLock();
    CScopedMutexLock(const CScopedMutexLock&) = delete;
    CScopedMutexLock& operator=(const CScopedMutexLock&) = delete;

    // Waits for the mutex when it exists; does nothing while it is absent.
    void Lock();
    void Unlock();
    bool OwnsLock() const { return owns_; }

private:
    CRefCountMutex* holder_;
    std::mutex* locked_ = nullptr;
    bool owns_ = false;
};

}  // namespace QOR
