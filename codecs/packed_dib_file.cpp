#include "codecs/packed_dib_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/bmp_encoder.h"
#include "codecs/byte_order.h"
#include "foundation/path.h"
#include "foundation/std_file.h"
#include "platform/file_replacement.h"

namespace QOR {

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCompressionBitfields = 3;

// Keeps a global memory block locked for a scope.
class CLockedBlock {
public:
    explicit CLockedBlock(Platform::HGLOBAL block)
        : block_(block), data_(block != nullptr ? static_cast<const BYTE*>(Platform::GlobalLock(block)) : nullptr) {}
    ~CLockedBlock() {
        if (data_ != nullptr) Platform::GlobalUnlock(block_);
    }
    CLockedBlock(const CLockedBlock&) = delete;
    CLockedBlock& operator=(const CLockedBlock&) = delete;
    const BYTE* Data() const { return data_; }

private:
    Platform::HGLOBAL block_;
    const BYTE* data_;
};

}  // namespace

bool ReadPackedDibHeader(const BYTE* dib, size_t blockSize, CPackedDibHeader* header) {
    *header = CPackedDibHeader();
    if (dib == nullptr || blockSize < 4) return false;
    CPackedDibHeader& h = *header;
    h.size = GetLittleEndian32(dib);
    if (h.size == kCoreHeaderSize) {
        if (blockSize < kCoreHeaderSize) return false;
        h.width = GetLittleEndian16(dib + 4);
        h.height = GetLittleEndian16(dib + 6);
        h.planes = GetLittleEndian16(dib + 8);
        h.bitCount = GetLittleEndian16(dib + 10);
    } else if (h.size == kInfoHeaderSize || h.size == 108 || h.size == 124) {
        if (blockSize < h.size) return false;
        h.width = static_cast<int32_t>(GetLittleEndian32(dib + 4));
        h.height = static_cast<int32_t>(GetLittleEndian32(dib + 8));
        h.planes = GetLittleEndian16(dib + 12);
        h.bitCount = GetLittleEndian16(dib + 14);
        h.compression = GetLittleEndian32(dib + 16);
        h.imageSize = GetLittleEndian32(dib + 20);
        h.colorsUsed = GetLittleEndian32(dib + 32);
    } else {
        return false;
    }
    if (h.imageSize == 0) {
        CPackedDibHeader single = h;
        single.planes = 1;
        const uint64_t bytes = GetPackedDibRowBytes(single) * static_cast<uint64_t>(std::abs(static_cast<int64_t>(h.height)));
        if (bytes > UINT32_MAX) return false;
        h.imageSize = static_cast<uint32_t>(bytes);
    }
    if (h.colorsUsed == 0) h.colorsUsed = GetPackedDibColorCount(h);
    return true;
}

uint32_t GetPackedDibColorCount(const CPackedDibHeader& header) {
    if (header.colorsUsed != 0) return header.colorsUsed;
    switch (header.bitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

uint64_t GetPackedDibColorTableSize(const CPackedDibHeader& header) {
    const uint64_t entryBytes = header.size == kCoreHeaderSize ? 3 : 4;
    uint64_t bytes = entryBytes * GetPackedDibColorCount(header);
    if (header.compression == kCompressionBitfields && header.size == kInfoHeaderSize) bytes += 12;
    return bytes;
}

uint64_t GetPackedDibRowBytes(const CPackedDibHeader& header) {
    const uint64_t bits = static_cast<uint64_t>(header.planes) * static_cast<uint32_t>(std::abs(static_cast<int64_t>(header.width))) *
                          header.bitCount;
    return (bits + 31) / 32 * 4;
}

int WriteDibToBmpFile(const char* fileName, Platform::HGLOBAL dib) {
    if (fileName == nullptr || *fileName == '\0' || dib == nullptr) return 0;
    CLockedBlock block(dib);
    const size_t blockSize = Platform::GlobalSize(dib);
    CPackedDibHeader h;
    if (!ReadPackedDibHeader(block.Data(), blockSize, &h)) return 0;
    const uint64_t tableBytes = GetPackedDibColorTableSize(h);
    const uint64_t dibBytes = h.size + tableBytes + h.imageSize;
    // Every byte written comes from inside the block.
    if (dibBytes > blockSize) return 0;

    std::vector<BYTE> head(kBmpFileHeaderSize + h.size + tableBytes);
    MakeBmpFileHeader(head.data(), static_cast<uint32_t>(kBmpFileHeaderSize + dibBytes),
                      static_cast<uint32_t>(kBmpFileHeaderSize + h.size + tableBytes));
    memcpy(head.data() + kBmpFileHeaderSize, block.Data(), h.size + tableBytes);
    if (h.size != kCoreHeaderSize) {
        PutLittleEndian32(head.data() + kBmpFileHeaderSize + 20, h.imageSize);
        PutLittleEndian32(head.data() + kBmpFileHeaderSize + 32, h.colorsUsed);
    }

    Platform::FileReplacement replacement;
    if (!replacement.Begin(NormalizePathSeparators(String(fileName)).GetText(), false)) return 0;
    CStdFile file;
    if (!file.TryOpen(String(replacement.GetWritePath().c_str()), "wb")) return 0;
    const BYTE* pixels = block.Data() + h.size + tableBytes;
    if (fwrite(head.data(), 1, head.size(), file.GetFile()) != head.size() ||
        fwrite(pixels, 1, h.imageSize, file.GetFile()) != h.imageSize) {
        return 0;
    }
    if (!file.Close()) return 0;
    return replacement.Commit() ? 1 : 0;
}

}  // namespace QOR
