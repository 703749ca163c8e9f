#include "foundation/segmented_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/text_exception.h"

namespace QOR {

CAllocBlock::CAllocBlock(int capacity)
    : capacity_(std::max(capacity, 0)),
      storage_(std::make_shared<unsigned char[]>(static_cast<size_t>(std::max(capacity, 1)))),
      data_(storage_.get()) {}

int CAllocBlock::Append(const void* source, int length, void** writePosition) {
    if (writePosition) *writePosition = data_ + used_;
    if (length <= 0) return 0;
    int taken = std::min(length, GetFree());
    // Reserved room is zeroed: a reused block must not show its old bytes.
    if (source != nullptr) memcpy(data_ + used_, source, static_cast<size_t>(taken));
    else memset(data_ + used_, 0, static_cast<size_t>(taken));
    used_ += taken;
    return taken;
}

CSegmentedBuffer::CSegmentedBuffer(int defaultBlockSize) : defaultBlockSize_(std::max(defaultBlockSize, 1)) {}

std::shared_ptr<CAllocBlock> CSegmentedBuffer::AddBlock(int size) {
    auto block = std::make_shared<CAllocBlock>(size <= 0 ? defaultBlockSize_ : size);
    blocks_.push_back(block);
    current_ = block.get();
    currentIndex_ = static_cast<int>(blocks_.size()) - 1;
    return block;
}

void CSegmentedBuffer::Append(const char* data, int length) {
    if (length <= 0) return;
    if (static_cast<long long>(size_) + length > INT_MAX) ThrowTextException("Out of memory!");
    if (current_ == nullptr) AddBlock(0);
    int offset = 0;
    while (offset < length) {
        if (current_->GetFree() == 0) AddBlock(0);
        void* position;
        int taken = current_->Append(data ? data + offset : nullptr, length - offset, &position);
        offset += taken;
        size_ += taken;
    }
}

void CSegmentedBuffer::AppendString(const char* text) {
    if (text != nullptr) Append(text, static_cast<int>(strnlen(text, INT_MAX)));
}

void CSegmentedBuffer::Reset() {
    blocks_.clear();
    current_ = nullptr;
    currentIndex_ = -1;
    size_ = 0;
}

void CSegmentedBuffer::Clear() {
    if (blocks_.empty()) return;
    blocks_.resize(1);
    current_ = blocks_[0].get();
    current_->SetUsed(0);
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
    array.SetSize(size_);
    if (size_ > 0) CopyTo(array.GetData());
}

void CSegmentedBuffer::ToString(String& text) {
    AppendChar('\0');
    if (blocks_.size() == 1) {
        text = String(reinterpret_cast<const char*>(blocks_[0]->GetData()));
        return;
    }
    std::unique_ptr<unsigned char[]> joined(new unsigned char[static_cast<size_t>(size_)]);
    CopyTo(joined.get());
    text = String(reinterpret_cast<const char*>(joined.get()));
}

}  // namespace QOR
