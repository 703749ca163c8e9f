#pragma once
// The memory of the values one file's reading makes. A file of millions of values
// makes tens of megabytes of blocks of 48 to 128 bytes; taken one by one from the
// heap, each 4 KB page of them costs a page fault. The pool cuts them from larger
// blocks that grow with the reading (16 KB, each next one four times larger, up to
// 4 MB); blocks of 4 MB are advised huge pages, so that filling them faults once
// per 2 MB. A value freed leaves its block on a list of its size, for the next
// value of that size. The pool lives as long as its reader or any value made from
// it, whichever lasts longer; values may be freed on any thread.
//
// In builds with the address sanitizer each value is a heap block of its own, so
// that a value used after it was freed is still caught.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace QORPDF {

class CPDFValuePool {
public:
    // A new pool, held by its reader until Release.
    static CPDFValuePool* Create() { return new CPDFValuePool(); }
    CPDFValuePool(const CPDFValuePool&) = delete;
    CPDFValuePool& operator=(const CPDFValuePool&) = delete;

    // A hold ends (the reader's, or a block's as it is freed); the pool goes with
    // the last one.
    void Release();

    void* Allocate(size_t bytes);
    void Deallocate(void* block, size_t bytes);

    // What a block of bytes takes in memory.
    static int64_t Cost(size_t bytes);
    // What a block of bytes takes on the heap.
    static int64_t HeapCost(size_t bytes);

private:
    CPDFValuePool() = default;
    ~CPDFValuePool();

    static constexpr size_t kGrain = 16;
    static constexpr size_t kLargest = 256;  // larger blocks come from the heap
    static constexpr size_t kFirstBlock = size_t{16} << 10;
    static constexpr size_t kLastBlock = size_t{4} << 20;

    struct CFree {
        CFree* next;
    };
    std::mutex mutex_;
    // The reader's hold and one for every block handed out.
    std::atomic<size_t> holds_{1};
    CFree* free_[kLargest / kGrain] = {};
    std::vector<void*> blocks_;
    char* at_ = nullptr;
    size_t left_ = 0;
    size_t nextBlock_ = kFirstBlock;
};

// The allocator that makes a value and its shared holder in one block of a pool.
template <typename T>
class CPDFValueAllocator {
public:
    using value_type = T;
    explicit CPDFValueAllocator(CPDFValuePool* pool) : pool_(pool) {}
    template <typename U>
    CPDFValueAllocator(const CPDFValueAllocator<U>& other) : pool_(other.Pool()) {}
    T* allocate(size_t n) { return static_cast<T*>(pool_->Allocate(n * sizeof(T))); }
    void deallocate(T* block, size_t n) { pool_->Deallocate(block, n * sizeof(T)); }
    CPDFValuePool* Pool() const { return pool_; }
    template <typename U>
    bool operator==(const CPDFValueAllocator<U>& other) const {
        return pool_ == other.Pool();
    }

private:
    CPDFValuePool* pool_;
};

// A reader's hold on a pool, shared by the parsers of one file.
using PDFValuePoolHold = std::shared_ptr<CPDFValuePool>;
inline PDFValuePoolHold NewValuePool() {
    return PDFValuePoolHold(CPDFValuePool::Create(), [](CPDFValuePool* pool) { pool->Release(); });
}

}  // namespace QORPDF
