#pragma once
// CSegmentedBuffer collects output of unknown length in a chain of fixed-size
// blocks: appending never moves what was written, and the blocks are joined only
// when the whole is asked for.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/array_simple.h"
#include "foundation/string.h"

namespace QOR {

// One block of the chain. Its bytes start zeroed, so reserved room never carries
// stale memory.
class CAllocBlock {
public:
    explicit CAllocBlock(int capacity);

    int GetCapacity() const { return capacity_; }
    int GetUsed() const { return used_; }
    int GetFree() const { return capacity_ - used_; }
    unsigned char* GetData() const { return data_; }
    // Clamped to 0 .. capacity.
    void SetUsed(int used) { used_ = std::clamp(used, 0, capacity_); }

    // Takes min(length, free) bytes: copies them from source, or reserves them
    // as zeros when source is null. *writePosition receives where they start.
    // Returns the count taken.
    int Append(const void* source, int length, void** writePosition);

private:
    int capacity_;
    int used_ = 0;
    std::shared_ptr<unsigned char[]> storage_;
    unsigned char* data_;
};

class CSegmentedBuffer {
public:
    // defaultBlockSize: the capacity of blocks opened without a size (at least 1).
    explicit CSegmentedBuffer(int defaultBlockSize);

    // Appends a new block of size bytes (size <= 0: the default) and makes it
    // current. The caller may write into it through its Append or SetUsed; the
    // bytes it uses count in the size like appended ones.
    std::shared_ptr<CAllocBlock> AddBlock(int size);
    // Appends length bytes; null data reserves them (as zeros). A total beyond
    // what an int counts raises "Out of memory!" and appends nothing.
    void Append(const char* data, int length);
    void AppendChar(char c) { Append(&c, 1); }
    // The text without its terminator; nothing for null.
    void AppendString(const char* text);

    // The used bytes of all blocks; beyond what an int counts, INT_MAX.
    int GetSize() const;
    int GetBlockCount() const { return static_cast<int>(blocks_.size()); }
    const CAllocBlock& GetBlock(int index) const { return *blocks_[static_cast<size_t>(index)]; }

    // Drops every block.
    void Reset();
    // Keeps the first block, emptied, for reuse; drops the others.
    void Clear();
    // Copies every used byte, in order, to target (GetSize() bytes).
    void CopyTo(unsigned char* target) const;
    // Resizes array to GetSize() and copies every used byte into it, in order.
    // A total beyond what an int counts raises "Out of memory!".
    void CopyToArray(CArraySimple<unsigned char>& array) const;
    // Appends one zero byte to the buffer itself (the size grows by one per call)
    // and sets text to the contents read as a zero-terminated text.
    void ToString(String& text);

private:
    // Appends a new block and makes it current; handedOut marks a block the
    // caller holds, whose used count only the block itself knows.
    void OpenBlock(int size, bool handedOut);
    // The used bytes of all blocks, in 64 bits.
    int64_t TotalSize() const;

    int defaultBlockSize_;
    // Bytes appended into blocks no caller holds; the blocks in handedOut_ add
    // their own used counts.
    int64_t size_ = 0;
    std::vector<std::shared_ptr<CAllocBlock>> blocks_;
    std::vector<const CAllocBlock*> handedOut_;
    CAllocBlock* current_ = nullptr;
    bool currentHandedOut_ = false;
    int currentIndex_ = -1;
};

}  // namespace QOR
