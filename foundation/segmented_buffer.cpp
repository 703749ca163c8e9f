/*
 * Collects bytes in a chain of blocks and joins them on request. Append fills the current block
 * and opens another when it is full; AddBlock gives the caller a share in a new block, which later
 * appends also fill. Bytes appended to the buffer's own blocks are counted in size_, while the
 * blocks in handedOut_ are asked for their used counts, and TotalSize adds the two.
 */
#include "foundation/segmented_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/text_exception.h"

namespace QOR {

// make_shared zeroes the array. At least one byte is allocated, so data_ has a real address even
// for capacity 0. storage_ must stay declared before data_, which is initialised from it.
CAllocBlock::CAllocBlock(int capacity)
    : capacity_(std::max(capacity, 0)),
      storage_(std::make_shared<unsigned char[]>(static_cast<size_t>(std::max(capacity, 1)))),
      data_(storage_.get()) {}

int CAllocBlock::Append(const void* source, int length, void** writePosition) {
    if (writePosition) *writePosition = data_ + used_;
    if (length <= 0) return 0;
    // Takes no more than fits, so a caller with more bytes has to go on in another block.
    int taken = std::min(length, GetFree());
    // Reserved room is zeroed: a reused block must not show its old bytes.
    if (source != nullptr) memcpy(data_ + used_, source, static_cast<size_t>(taken));
    else memset(data_ + used_, 0, static_cast<size_t>(taken));
    used_ += taken;
    return taken;
}

CSegmentedBuffer::CSegmentedBuffer(int defaultBlockSize) : defaultBlockSize_(std::max(defaultBlockSize, 1)) {}

void CSegmentedBuffer::OpenBlock(int size, bool handedOut) {
    blocks_.push_back(std::make_shared<CAllocBlock>(size <= 0 ? defaultBlockSize_ : size));
    // This raw pointer survives growth of blocks_, because the vector moves its shared pointers
    // and not the blocks.
    current_ = blocks_.back().get();
    currentHandedOut_ = handedOut;
    if (handedOut) handedOut_.push_back(current_);
    currentIndex_ = static_cast<int>(blocks_.size()) - 1;
}

std::shared_ptr<CAllocBlock> CSegmentedBuffer::AddBlock(int size) {
    OpenBlock(size, true);
    return blocks_.back();
}

int64_t CSegmentedBuffer::TotalSize() const {
    int64_t total = size_;
    for (const CAllocBlock* block : handedOut_) total += block->GetUsed();
    return total;
}

int CSegmentedBuffer::GetSize() const { return static_cast<int>(std::min<int64_t>(TotalSize(), INT_MAX)); }

void CSegmentedBuffer::Append(const char* data, int length) {
    if (length <= 0) return;
    // Tested before any block is opened or written, and in 64 bits so that the sum cannot wrap.
    if (TotalSize() + length > INT_MAX) ThrowTextException("Out of memory!");
    if (current_ == nullptr) OpenBlock(0, false);
    int offset = 0;
    while (offset < length) {
        // With a default block size of 4, ten bytes appended to an empty buffer go in as 4, 4 and
        // 2.
        if (current_->GetFree() == 0) OpenBlock(0, false);
        void* position;
        int taken = current_->Append(data ? data + offset : nullptr, length - offset, &position);
        offset += taken;
        // A held block counts its bytes itself.
        if (!currentHandedOut_) size_ += taken;
    }
}

void CSegmentedBuffer::AppendString(const char* text) {
    // The bound on strnlen keeps the length within what the cast to int can hold.
    if (text != nullptr) Append(text, static_cast<int>(strnlen(text, INT_MAX)));
}

void CSegmentedBuffer::Reset() {
    blocks_.clear();
    handedOut_.clear();
    current_ = nullptr;
    currentHandedOut_ = false;
    currentIndex_ = -1;
    size_ = 0;
}

void CSegmentedBuffer::Clear() {
    if (blocks_.empty()) return;
    blocks_.resize(1);
    current_ = blocks_[0].get();
    current_->SetUsed(0);
    // handedOut_ keeps the order of opening, so the first block can only be its front entry. The
    // entries cut off next point to blocks this buffer has just let go, which TotalSize must not
    // read.
    currentHandedOut_ = !handedOut_.empty() && handedOut_.front() == current_;
    handedOut_.resize(currentHandedOut_ ? 1 : 0);
    currentIndex_ = 0;
    size_ = 0;
}

void CSegmentedBuffer::CopyTo(unsigned char* target) const {
    for (const auto& block : blocks_) {
        if (block->GetUsed() == 0) continue;
        memcpy(target, block->GetData(), static_cast<size_t>(block->GetUsed()));
        target += block->GetUsed();
    }
}

void CSegmentedBuffer::CopyToArray(CArraySimple<unsigned char>& array) const {
    const int64_t total = TotalSize();
    if (total > INT_MAX) ThrowTextException("Out of memory!");
    array.SetSize(static_cast<int>(total));
    if (total > 0) CopyTo(array.GetData());
}

void CSegmentedBuffer::ToString(String& text) {
    // The zero byte ends the text and also ensures that blocks_[0] exists. Reading stops at the
    // first zero, so bytes appended after one ToString do not show in the text of the next.
    AppendChar('\0');
    if (blocks_.size() == 1) {
        text = String(reinterpret_cast<const char*>(blocks_[0]->GetData()));
        return;
    }
    std::unique_ptr<unsigned char[]> joined(new unsigned char[static_cast<size_t>(TotalSize())]);
    CopyTo(joined.get());
    text = String(reinterpret_cast<const char*>(joined.get()));
}

}  // namespace QOR
