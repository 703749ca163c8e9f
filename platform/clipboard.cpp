#include "platform/clipboard.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/drawing/gdi.h"
#include "platform/drawing/metafile.h"
#include "platform/global_memory.h"
#include "platform/system_error.h"

namespace QOR::Platform {

namespace {

struct Clipboard {
    std::mutex lock;
    bool open = false;
    HWND opener = nullptr;
    HWND owner = nullptr;
    // Entries the clipboard made itself from another format's data (a DIB of a
    // bitmap, one metafile format of the other).
    std::set<UINT> synthesized;
    std::map<UINT, HANDLE> data;
};

Clipboard& TheClipboard() {
    static auto* clipboard = new Clipboard;
    return *clipboard;
}

void FreeData(UINT format, HANDLE data) {
    if (data == nullptr) return;
    if (format == CF_BITMAP) {
        DeleteObject(static_cast<HGDIOBJ>(data));
    } else if (format == CF_ENHMETAFILE) {
        DeleteEnhMetaFile(static_cast<HENHMETAFILE>(data));
    } else if (format == CF_METAFILEPICT) {
        // The picture's block and the Windows metafile it names.
        if (const auto* picture = static_cast<const METAFILEPICT*>(GlobalLock(data))) {
            if (GlobalSize(data) >= sizeof(METAFILEPICT))
                DeleteMetaFile(static_cast<HMETAFILE>(picture->hMF));
            GlobalUnlock(data);
        }
        GlobalFree(data);
    } else {
        GlobalFree(data);
    }
}

// A global block holding a METAFILEPICT that names a live Windows metafile.
bool IsMetafilePicture(HANDLE block) {
    if (!GlobalIsBlock(block) || GlobalSize(block) < sizeof(METAFILEPICT)) return false;
    const auto* picture = static_cast<const METAFILEPICT*>(GlobalLock(block));
    const bool live = picture != nullptr && IsWinMetaFile(static_cast<HMETAFILE>(picture->hMF));
    GlobalUnlock(block);
    return live;
}

// The format whose data the clipboard turns into format's on request; 0 for none.
UINT SourceOf(UINT format) {
    return format == CF_DIB ? CF_BITMAP : format == CF_ENHMETAFILE ? CF_METAFILEPICT
                                          : format == CF_METAFILEPICT ? CF_ENHMETAFILE : 0;
}

// An enhanced metafile of a metafile picture's Windows metafile, its frame the
// picture's extents; null when the block holds no sound picture.
HANDLE EnhancedOfPicture(HANDLE block) {
    if (GlobalSize(block) < sizeof(METAFILEPICT)) return nullptr;
    const auto* picture = static_cast<const METAFILEPICT*>(GlobalLock(block));
    if (picture == nullptr) return nullptr;
    HENHMETAFILE result = nullptr;
    auto wmf = static_cast<HMETAFILE>(picture->hMF);
    if (unsigned size = GetMetaFileBitsEx(wmf, 0, nullptr)) {
        std::vector<uint8_t> bits(size);
        if (GetMetaFileBitsEx(wmf, size, bits.data()) == size) result = SetWinMetaFileBits(size, bits.data(), nullptr, picture);
    }
    GlobalUnlock(block);
    return result;
}

// A metafile picture (moveable block) of an enhanced metafile: its records as a
// Windows metafile whose window is the bounds of what it draws, the extents its
// frame in 0.01 mm; null when it cannot be made.
HANDLE PictureOfEnhanced(HANDLE data) {
    auto emf = static_cast<HENHMETAFILE>(data);
    ENHMETAHEADER header{};
    if (GetEnhMetaFileHeader(emf, sizeof header, &header) == 0) return nullptr;
    const RECT& b = header.rclBounds;
    std::vector<uint8_t> bits = WriteWinMetaFile(emf, RECT{b.left, b.top, b.right + 1, b.bottom + 1});
    HMETAFILE wmf = bits.empty() ? nullptr : SetMetaFileBitsEx(static_cast<unsigned>(bits.size()), bits.data());
    if (wmf == nullptr) return nullptr;
    HGLOBAL block = GlobalAlloc(GHND, sizeof(METAFILEPICT));
    auto* picture = block != nullptr ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr;
    if (picture == nullptr) {
        if (block != nullptr) GlobalFree(block);
        DeleteMetaFile(wmf);
        return nullptr;
    }
    *picture = METAFILEPICT{MM_ANISOTROPIC, header.rclFrame.right - header.rclFrame.left,
                            header.rclFrame.bottom - header.rclFrame.top, wmf};
    GlobalUnlock(block);
    return block;
}

// A packed 32-bit DIB (moveable global memory) with the pixels of a bitmap.
HANDLE DibOfBitmap(HBITMAP bitmap) {
    BITMAP b{};
    if (GetObjectA(bitmap, sizeof b, &b) == 0 || b.bmWidth <= 0 || b.bmHeight <= 0) return nullptr;
    const size_t pixels = static_cast<size_t>(b.bmWidth) * 4 * static_cast<size_t>(b.bmHeight);
    HGLOBAL block = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + pixels);
    if (block == nullptr) return nullptr;
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    *header = BITMAPINFOHEADER{40, b.bmWidth, b.bmHeight, 1, 32, BI_RGB, static_cast<uint32_t>(pixels), 0, 0, 0, 0};
    const int rows = GetDIBits(nullptr, bitmap, 0, static_cast<unsigned>(b.bmHeight), header + 1,
                               reinterpret_cast<BITMAPINFO*>(header), DIB_RGB_COLORS);
    GlobalUnlock(block);
    if (rows != b.bmHeight) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

}  // namespace

bool OpenClipboard(HWND owner) {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.open) {
        SetLastSystemError(kClipboardInUse);
        return false;
    }
    c.open = true;
    c.opener = owner;
    return true;
}

bool CloseClipboard() {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) return false;
    c.open = false;
    return true;
}

bool EmptyClipboard() {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) return false;
    for (auto& [format, data] : c.data) FreeData(format, data);
    c.data.clear();
    c.synthesized.clear();
    c.owner = c.opener;
    return true;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open || data == nullptr) return nullptr;
    if (format == CF_ENHMETAFILE && !IsEnhMetaFile(static_cast<HENHMETAFILE>(data))) return nullptr;
    if (format == CF_METAFILEPICT && !IsMetafilePicture(data)) return nullptr;
    auto it = c.data.find(format);
    if (it != c.data.end() && it->second != data) FreeData(format, it->second);
    c.synthesized.erase(format);
    // What was made from this format's earlier data no longer matches the new data.
    for (UINT made : {UINT{CF_DIB}, UINT{CF_ENHMETAFILE}, UINT{CF_METAFILEPICT}}) {
        if (SourceOf(made) != format || c.synthesized.count(made) == 0) continue;
        FreeData(made, c.data[made]);
        c.data.erase(made);
        c.synthesized.erase(made);
    }
    c.data[format] = data;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) return nullptr;
    auto it = c.data.find(format);
    if (it != c.data.end()) return it->second;
    const UINT sourceFormat = SourceOf(format);
    auto source = sourceFormat != 0 ? c.data.find(sourceFormat) : c.data.end();
    if (source == c.data.end()) return nullptr;
    HANDLE made = format == CF_DIB           ? DibOfBitmap(static_cast<HBITMAP>(source->second))
                  : format == CF_ENHMETAFILE ? EnhancedOfPicture(source->second)
                                             : PictureOfEnhanced(source->second);
    if (made != nullptr) {
        c.data[format] = made;
        c.synthesized.insert(format);
    }
    return made;
}

bool IsClipboardFormatAvailable(UINT format) {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.data.count(format) != 0) return true;
    const UINT sourceFormat = SourceOf(format);
    return sourceFormat != 0 && c.data.count(sourceFormat) != 0;
}

HWND GetClipboardOwner() {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.owner;
}

}  // namespace QOR::Platform
