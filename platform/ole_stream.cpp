/*
 * Offers one global memory block as a growable, reference-counted byte stream. Reads and writes
 * share a single position and lock the block only while copying, after checking that it still
 * holds the bytes. The stream keeps its own size apart from the block's, and writing past that
 * size goes through SetSize, which may replace the block's handle. The last Release ends the
 * stream and, if so asked at creation, frees the block.
 */
#include "platform/ole_stream.h"

#include <atomic>
#include <cstring>
#include <new>

namespace QOR::Platform {

namespace {

class HGlobalStream final : public IStream {
public:
    HGlobalStream(HGLOBAL block, bool deleteOnRelease)
        : block_(block), size_(GlobalSize(block)), deleteOnRelease_(deleteOnRelease) {}

    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override {
        uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // Reading at or past the end succeeds with 0 bytes, and a partial read is no error: size 10,
    // position 8 and count 5 yield 2. The position moves only after the copy, so a failed read can
    // be repeated.
    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        if (read != nullptr) *read = 0;
        uint64_t n = position_ < size_ ? size_ - position_ : 0;
        if (n > count) n = count;
        if (n > 0) {
            char* bytes = LockHolding(position_ + n);
            if (bytes == nullptr) return E_FAIL;
            memcpy(buffer, bytes + position_, n);
            GlobalUnlock(block_);
            position_ += n;
        }
        if (read != nullptr) *read = static_cast<uint32_t>(n);
        return S_OK;
    }

    HRESULT Write(const void* data, uint32_t count, uint32_t* written) override {
        if (written != nullptr) *written = 0;
        if (count == 0) return S_OK;
        // position_ never passes kGlobalBlockMax, so the sum cannot wrap.
        const uint64_t end = position_ + count;
        // Growth comes before locking because SetSize may put another handle in block_.
        if (end > size_) {
            HRESULT grown = SetSize(end);
            if (Failed(grown)) return grown;
        }
        char* bytes = LockHolding(end);
        if (bytes == nullptr) return E_FAIL;
        memcpy(bytes + position_, data, count);
        GlobalUnlock(block_);
        position_ = end;
        if (written != nullptr) *written = count;
        return S_OK;
    }

    // A position lies from 0 to the greatest block; a move that leaves that range
    // (also one whose sum would wrap) is refused and the position stays.
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) override {
        uint64_t base = 0;
        switch (origin) {
            case STREAM_SEEK_SET: base = 0; break;
            case STREAM_SEEK_CUR: base = position_; break;
            case STREAM_SEEK_END: base = size_; break;
            default: return STG_E_INVALIDFUNCTION;
        }
        // base and the greatest block fit in 63 bits, so neither side wraps.
        constexpr int64_t kGreatest = static_cast<int64_t>(kGlobalBlockMax);
        const int64_t from = static_cast<int64_t>(base);
        // Tested without adding first. From the end of a 10-byte stream a move of -3 gives 7 and
        // -11 is refused; a position beyond the size is allowed.
        if (move < -from || move > kGreatest - from) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<uint64_t>(from + move);
        if (position != nullptr) *position = position_;
        return S_OK;
    }

    // A smaller size only lowers size_, while the block keeps its length and position_ stays where
    // it is.
    HRESULT SetSize(uint64_t size) override {
        if (size > kGlobalBlockMax) return STG_E_MEDIUMFULL;
        if (size > GlobalSize(block_)) {
            HGLOBAL grown = GlobalReAlloc(block_, static_cast<size_t>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (grown == nullptr) return E_OUTOFMEMORY;
            // Replaced only after success, so a failed growth leaves the stream as it was. A
            // handle fetched earlier through GetHGlobalFromStream may now be stale.
            block_ = grown;
        }
        size_ = size;
        return S_OK;
    }

    HRESULT Stat(STATSTG* stat, uint32_t) override {
        if (stat == nullptr) return E_INVALIDARG;
        stat->cbSize = size_;
        return S_OK;
    }

    HGLOBAL GetBlock() const { return block_; }

private:
    // The block's bytes, locked, when it holds at least end of them; null when it
    // does not (a block its owner shrank or freed under the stream).
    char* LockHolding(uint64_t end) {
        // Asks for the block's present size, as size_ is only the stream's own record. A caller
        // that gets an address must unlock the block after copying.
        if (end > GlobalSize(block_)) return nullptr;
        return static_cast<char*>(GlobalLock(block_));
    }

    // Private, so that only Release can end the stream.
    ~HGlobalStream() {
        if (deleteOnRelease_) GlobalFree(block_);
    }

    std::atomic<uint32_t> references_{1};
    HGLOBAL block_;
    uint64_t size_;
    uint64_t position_ = 0;
    bool deleteOnRelease_;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, bool deleteOnRelease, IStream** stream) {
    if (stream == nullptr) return E_INVALIDARG;
    *stream = nullptr;
    // Matters only if making the stream fails: a block allocated here is then freed, while a
    // caller's block stays the caller's even with deleteOnRelease.
    bool ownBlock = block == nullptr;
    if (ownBlock) {
        // Starts with no bytes; the first write grows it through SetSize.
        block = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (block == nullptr) return E_OUTOFMEMORY;
    } else if (!GlobalIsBlock(block)) {
        return E_INVALIDARG;
    }
    HGlobalStream* made = new (std::nothrow) HGlobalStream(block, deleteOnRelease);
    if (made == nullptr) {
        if (ownBlock) GlobalFree(block);
        return E_OUTOFMEMORY;
    }
    *stream = made;
    return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block) {
    if (block == nullptr) return E_INVALIDARG;
    // The cast yields null for a null stream or another implementation, and both are answered with
    // E_INVALIDARG. The handle is lent: no reference to the stream is added.
    auto* own = dynamic_cast<HGlobalStream*>(stream);
    *block = own != nullptr ? own->GetBlock() : nullptr;
    return own != nullptr ? S_OK : E_INVALIDARG;
}

}  // namespace QOR::Platform
