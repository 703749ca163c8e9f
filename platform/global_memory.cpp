/*
 * Hands out heap blocks under handles and records each live one in a process-wide table behind one
 * mutex. GlobalAlloc enters a block in two maps, by handle and by address; later calls look the
 * handle up first, so an unknown one is refused rather than dereferenced. Resizing and freeing
 * change both maps together. The bytes come from malloc, calloc or realloc and belong to the table
 * until GlobalFree.
 */
#include "platform/global_memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace QOR::Platform {

namespace {

// Moveable handles are 1-based table slots shifted so that they are never mistaken
// for an address and never null.
constexpr uintptr_t kMoveableBase = 0x10;
// Exclusive bound: slots run from 0x10 to 0xFFFFF, so at most 1,048,560 moveable blocks live at
// once.
constexpr uintptr_t kMoveableLimit = 0x100000;

struct Block {
    void* data = nullptr;
    size_t size = 0;
    unsigned locks = 0;
    bool moveable = false;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Block> blocks;   // by handle value
    std::unordered_map<void*, uintptr_t> byAddress;
    // Handles of freed moveable blocks, reused last in, first out before nextSlot advances; a
    // stale handle can therefore name a newer block.
    std::vector<uintptr_t> freeSlots;
    uintptr_t nextSlot = kMoveableBase;
};

Table& GetTable() {
    static Table* table = new Table;  // never destroyed: blocks may outlive static objects
    return *table;
}

uintptr_t Key(HGLOBAL block) { return reinterpret_cast<uintptr_t>(block); }

void* AllocateBytes(size_t bytes, bool zero) {
    // malloc(0) may return null, which would look like a failure here.
    if (bytes == 0) bytes = 1;
    void* data = zero ? calloc(1, bytes) : malloc(bytes);
    if (data != nullptr) AdviseHugePages(data, bytes);
    return data;
}

// The pointer leads into the map: use it only while the table's mutex is held and before the entry
// is erased.
Block* Find(Table& t, HGLOBAL block) {
    auto it = t.blocks.find(Key(block));
    return it == t.blocks.end() ? nullptr : &it->second;
}

}  // namespace

// A picture's pixel block is first written a page at a time (a decoder filling its
// rows); on a virtual machine the 4 KB page faults of a 36 MB block cost as much as
// decoding it. Transparent huge pages make that one fault per 2 MB; the advice
// covers only the 2 MB pages that lie wholly inside the block.
void AdviseHugePages(void* data, size_t bytes) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // From 4 MB on, at least one aligned 2 MB page lies inside, whatever the start address.
    if (data == nullptr || bytes < 2 * kHugePage) return;
    // Start rounds up and end rounds down: 36 MB beginning 1 MB past a boundary gives 34 MB of
    // advice, 17 pages. The result of madvise is ignored because the memory works without it.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

HGLOBAL GlobalAlloc(unsigned flags, size_t bytes) {
    if (bytes > kGlobalBlockMax) {
        errno = ENOMEM;
        return nullptr;
    }
    void* data = AllocateBytes(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (data == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block b{data, bytes, 0, (flags & GMEM_MOVEABLE) != 0};
    uintptr_t handle;
    if (b.moveable) {
        if (!t.freeSlots.empty()) {
            handle = t.freeSlots.back();
            t.freeSlots.pop_back();
        } else if (t.nextSlot < kMoveableLimit) {
            handle = t.nextSlot++;
        } else {
            // Not yet in the table, so nothing else would free it.
            free(data);
            errno = ENOMEM;
            return nullptr;
        }
    } else {
        handle = reinterpret_cast<uintptr_t>(data);
    }
    t.blocks[handle] = b;
    t.byAddress[data] = handle;
    return reinterpret_cast<HGLOBAL>(handle);
}

HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, unsigned flags) {
    if (bytes > kGlobalBlockMax) {
        errno = ENOMEM;
        return nullptr;
    }
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* b = Find(t, block);
    if (b == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // A fixed block keeps its address unless the caller allows it to move.
    if (!b->moveable && !(flags & GMEM_MOVEABLE) && bytes > b->size) {
        errno = ENOMEM;
        return nullptr;
    }
    // realloc to 0 may free the block, hence 1. On failure the old bytes and both map entries are
    // untouched.
    void* data = realloc(b->data, bytes == 0 ? 1 : bytes);
    if (data == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    // b->size still holds the old size: growing from 100 to 160 clears the 60 bytes from offset
    // 100.
    if ((flags & GMEM_ZEROINIT) && bytes > b->size) memset(static_cast<char*>(data) + b->size, 0, bytes - b->size);
    // Copied because erasing the entry below destroys what b points to; the copy carries the lock
    // count and kind over.
    Block moved = *b;
    t.byAddress.erase(moved.data);
    moved.data = data;
    moved.size = bytes;
    uintptr_t handle = Key(block);
    // A fixed block must be filed under its new address; a moveable block keeps its handle
    // wherever its bytes go.
    if (!moved.moveable) {
        t.blocks.erase(handle);
        handle = reinterpret_cast<uintptr_t>(data);
    }
    t.blocks[handle] = moved;
    t.byAddress[data] = handle;
    return reinterpret_cast<HGLOBAL>(handle);
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block == nullptr) return nullptr;
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* b = Find(t, block);
    if (b == nullptr) {
        errno = EINVAL;
        return block;
    }
    free(b->data);
    t.byAddress.erase(b->data);
    if (b->moveable) t.freeSlots.push_back(Key(block));
    t.blocks.erase(Key(block));
    return nullptr;
}

void* GlobalLock(HGLOBAL block) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* b = Find(t, block);
    if (b == nullptr) return nullptr;
    if (b->moveable) ++b->locks;
    return b->data;
}

bool GlobalUnlock(HGLOBAL block) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* b = Find(t, block);
    if (b == nullptr || !b->moveable || b->locks == 0) return false;
    // After two locks the first unlock gives true and the second false.
    return --b->locks > 0;
}

size_t GlobalSize(HGLOBAL block) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* b = Find(t, block);
    return b ? b->size : 0;
}

unsigned GlobalLockCount(HGLOBAL block) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* b = Find(t, block);
    return b ? b->locks : 0;
}

HGLOBAL GlobalHandle(const void* address) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byAddress.find(const_cast<void*>(address));
    return it == t.byAddress.end() ? nullptr : reinterpret_cast<HGLOBAL>(it->second);
}

bool GlobalIsBlock(HGLOBAL block) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return Find(t, block) != nullptr;
}

size_t GlobalBlockCount() {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.blocks.size();
}

}  // namespace QOR::Platform
