/*
 * Puts a bitmap held in a global memory block on the clipboard, and saves the clipboard's picture
 * to a file. Going out, the clipboard receives either the caller's own block or a duplicate, and a
 * block it accepts belongs to the system from then on. Coming in, a bitmap's layout is checked
 * before its sizes are used to write a BMP file, while a metafile is saved by the system call that
 * copies it. Once the clipboard has been opened, each path closes it again.
 */
#include "raster/clipboard_transfer.h"

#include <cstring>

#include "platform/clipboard.h"
#include "platform/file_replacement.h"
#include "platform/drawing/metafile.h"
#include "raster/dib_layout.h"

namespace QOR {

using namespace Platform;

namespace {

// The BMP file of a checked packed DIB: the 14-byte file header, then the DIB up to
// the end of its pixels.
bool WriteBmpFile(const char* fileName, const BYTE* dib, const DibLayout& d) {
    // Run-length rows vary in size, so stride x height only gives the byte count of the other
    // formats.
    const uint64_t pixelBytes = d.compression == BI_RLE8 || d.compression == BI_RLE4
                                    ? d.pixelBytes
                                    : d.stride * static_cast<uint64_t>(d.height);
    const uint64_t dibBytes = static_cast<uint64_t>(d.pixels - dib) + pixelBytes;
    if (14 + dibBytes > UINT32_MAX) return false;
    BYTE fileHeader[14] = {'B', 'M'};
    // With a 40-byte header, no palette, stride 16 and height 10, the DIB is 200 bytes, the file
    // size 214 and the pixel offset 54.
    const uint32_t fileSize = static_cast<uint32_t>(14 + dibBytes);
    const uint32_t offset = static_cast<uint32_t>(14 + (d.pixels - dib));
    for (int i = 0; i < 4; ++i) {
        fileHeader[2 + i] = static_cast<BYTE>(fileSize >> (8 * i));
        fileHeader[10 + i] = static_cast<BYTE>(offset >> (8 * i));
    }
    return WriteReplacingFile(fileName, {{fileHeader, sizeof fileHeader}, {dib, static_cast<size_t>(dibBytes)}});
}

}  // namespace

HGLOBAL CopyGlobalMemory(HGLOBAL block) {
    const size_t size = GlobalSize(block);
    if (size == 0) return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (copy == nullptr) return nullptr;
    const void* source = GlobalLock(block);
    if (source == nullptr) {
        GlobalFree(copy);
        return nullptr;
    }
    memcpy(GlobalLock(copy), source, size);
    GlobalUnlock(copy);
    GlobalUnlock(block);
    return copy;
}

int CopyDibToClipboard(HWND window, HGLOBAL* dib, int copy) {
    if (dib == nullptr || *dib == nullptr || !OpenClipboard(window)) return 0;
    EmptyClipboard();
    int result = 1;
    if (copy) {
        HGLOBAL duplicate = CopyGlobalMemory(*dib);
        if (duplicate == nullptr || SetClipboardData(CF_DIB, duplicate) == nullptr) {
            // Only a duplicate the clipboard refused is still ours to free; freeing an accepted
            // one would destroy memory the system owns.
            if (duplicate != nullptr) GlobalFree(duplicate);
            result = 0;
        }
    } else if (SetClipboardData(CF_DIB, *dib) != nullptr) {
        *dib = nullptr;
    } else {
        result = 0;
    }
    CloseClipboard();
    return result;
}

int PasteClipboardToFile(HWND window, const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') return 0;
    const bool dibOffered = IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_BITMAP);
    const bool metafileOffered =
        IsClipboardFormatAvailable(CF_ENHMETAFILE) || IsClipboardFormatAvailable(CF_METAFILEPICT);
    if ((!dibOffered && !metafileOffered) || !OpenClipboard(window)) return 0;
    int result = 0;
    if (dibOffered) {
        // The handle stays the clipboard's property, so it is locked and unlocked but never freed.
        HGLOBAL dib = GetClipboardData(CF_DIB);
        if (dib != nullptr) {
            const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(dib));
            DibLayout d;
            if (bytes != nullptr && ReadDibLayout(bytes, GlobalSize(dib), &d) == nullptr &&
                WriteBmpFile(fileName, bytes, d))
                result = 1;
            if (bytes != nullptr) GlobalUnlock(dib);
        }
    } else {
        // An enhanced metafile, also one the clipboard makes of a metafile picture.
        auto metafile = static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE));
        if (HENHMETAFILE copy = metafile != nullptr ? CopyEnhMetaFileA(metafile, fileName) : nullptr) {
            // This releases only the handle; the file written by CopyEnhMetaFileA remains on disk.
            DeleteEnhMetaFile(copy);
            result = 1;
        }
    }
    CloseClipboard();
    return result;
}

}  // namespace QOR
