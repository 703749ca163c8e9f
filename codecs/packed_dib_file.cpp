/*
 * Copies a DIB out of a locked global memory block into a .bmp file. The sizes are checked against
 * the block before the target path is touched; then the file header, DIB header and colour table
 * are put together in one buffer, while the pixels are written straight from the block. The bytes
 * go to a replacement's write path, which takes the target's place only at the commit.
 */
#include "codecs/packed_dib_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "codecs/bmp_format.h"
#include "codecs/byte_order.h"
#include "foundation/path.h"
#include "foundation/std_file.h"
#include "platform/file_replacement.h"

namespace QOR {

namespace {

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

int WriteDibToBmpFile(const char* fileName, Platform::HGLOBAL dib) {
    if (fileName == nullptr || *fileName == '\0' || dib == nullptr) return 0;
    CLockedBlock block(dib);
    const size_t blockSize = Platform::GlobalSize(dib);
    CBitmapInfoHeader h;
    if (!ReadPackedDibHeader(block.Data(), blockSize, &h)) return 0;
    const uint64_t tableBytes = GetPackedDibColorTableSize(h);
    // Summed in 64 bits, so that large header values do not wrap to a total that would pass the
    // check.
    const uint64_t dibBytes = h.size + tableBytes + h.imageSize;
    // Every byte written comes from inside the block.
    if (dibBytes > blockSize) return 0;

    std::vector<BYTE> head(kBmpFileHeaderSize + h.size + tableBytes);
    MakeBmpFileHeader(head.data(), static_cast<uint32_t>(kBmpFileHeaderSize + dibBytes),
                      static_cast<uint32_t>(kBmpFileHeaderSize + h.size + tableBytes));
    memcpy(head.data() + kBmpFileHeaderSize, block.Data(), h.size + tableBytes);
    // The core header is shorter and has no such fields; writing at 20 or 32 would overwrite
    // colours or run past head.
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
    // Closing flushes buffered bytes, so a failed last write shows before the replacement is
    // committed.
    if (!file.Close()) return 0;
    return replacement.Commit() ? 1 : 0;
}

}  // namespace QOR
