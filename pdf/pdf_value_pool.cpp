/*
 * Hands out small value blocks from free lists by size, or by cutting them from the current large
 * block, and sends bigger requests to the heap. Every block handed out, heap ones included, adds a
 * hold that its deallocation ends, and the last hold to end deletes the pool with its large
 * blocks. One mutex guards the lists and the cutting position.
 */
#include "pdf/pdf_value_pool.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/global_memory.h"
#include "platform/sanitizer.h"

namespace QORPDF {

namespace {

constexpr bool kEachOnTheHeap = QOR::Platform::kAddressSanitizer;
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

CPDFValuePool::~CPDFValuePool() {
    for (void* block : blocks_) std::free(block);
}

void CPDFValuePool::Release() {
    // Acquire-release ordering makes other threads' earlier work on the pool visible before the
    // delete.
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int64_t CPDFValuePool::HeapCost(size_t bytes) {
    // The allocator's header, rounded to 16 bytes.
    return static_cast<int64_t>(std::max<size_t>(32, (bytes + 8 + 15) & ~size_t{15}));
}

int64_t CPDFValuePool::Cost(size_t bytes) {
    if (kEachOnTheHeap || bytes > kLargest) return HeapCost(bytes);
    // Zero counts as one byte, so the list index never underflows; 100 bytes round to 112, list 6.
    return static_cast<int64_t>((std::max<size_t>(bytes, 1) + kGrain - 1) & ~(kGrain - 1));
}

void* CPDFValuePool::Allocate(size_t bytes) {
    void* block = nullptr;
    if (kEachOnTheHeap || bytes > kLargest) {
        block = ::operator new(bytes);
    } else {
        const size_t size = static_cast<size_t>(Cost(bytes));
        std::lock_guard<std::mutex> lock(mutex_);
        CFree*& list = free_[size / kGrain - 1];
        if (list != nullptr) {
            block = list;
            list = list->next;
        } else {
            if (left_ < size) {
                // What is left of the last block (less than a value) stays unused.
                const size_t grown = nextBlock_;
                // aligned_alloc needs a multiple of the alignment; only the 4 MB size gets here,
                // after 16 KB, 64 KB, 256 KB and 1 MB.
                char* fresh = static_cast<char*>(grown >= 2 * kHugePage ? std::aligned_alloc(kHugePage, grown)
                                                                         : std::malloc(grown));
                if (fresh == nullptr) throw std::bad_alloc();
                try {
                    blocks_.push_back(fresh);
                } catch (...) {
                    std::free(fresh);
                    throw;
                }
                QOR::Platform::AdviseHugePages(fresh, grown);
                at_ = fresh;
                left_ = grown;
                nextBlock_ = std::min(kLastBlock, 4 * grown);
            }
            block = at_;
            at_ += size;
            left_ -= size;
        }
    }
    holds_.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void CPDFValuePool::Deallocate(void* block, size_t bytes) {
    if (kEachOnTheHeap || bytes > kLargest) {
        ::operator delete(block);
    } else {
        const size_t size = static_cast<size_t>(Cost(bytes));
        std::lock_guard<std::mutex> lock(mutex_);
        CFree*& list = free_[size / kGrain - 1];
        // The link overwrites the freed value's own bytes; the smallest block, 16 bytes, has room
        // for it.
        list = new (block) CFree{list};
    }
    // Runs after the lock's scope, since the last hold destroys the mutex too.
    Release();
}

}  // namespace QORPDF
