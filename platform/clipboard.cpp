#include "platform/clipboard.h"

#include <map>
#include <mutex>

#include "platform/drawing/gdi.h"
#include "platform/global_memory.h"

namespace QOR::Platform {

namespace {

struct Clipboard {
    std::mutex lock;
    bool open = false;
    HWND opener = nullptr;
    HWND owner = nullptr;
    bool dibFromBitmap = false;  // the CF_DIB entry is the copy of the bitmap
    std::map<UINT, HANDLE> data;
};

Clipboard& TheClipboard() {
    static auto* clipboard = new Clipboard;
    return *clipboard;
}

void FreeData(UINT format, HANDLE data) {
    if (data == nullptr) return;
    if (format == CF_BITMAP)
        DeleteObject(static_cast<HGDIOBJ>(data));
    else
        GlobalFree(data);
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

bool IsMetafile(UINT format) { return format == CF_METAFILEPICT || format == CF_ENHMETAFILE; }

}  // namespace

bool OpenClipboard(HWND owner) {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.open) return false;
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
    c.dibFromBitmap = false;
    c.owner = c.opener;
    return true;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open || data == nullptr || IsMetafile(format)) return nullptr;
    auto it = c.data.find(format);
    if (it != c.data.end() && it->second != data) FreeData(format, it->second);
    // A DIB made from an earlier bitmap no longer matches a new one.
    if (format == CF_BITMAP && c.dibFromBitmap) {
        FreeData(CF_DIB, c.data[CF_DIB]);
        c.data.erase(CF_DIB);
    }
    if (format == CF_DIB || format == CF_BITMAP) c.dibFromBitmap = false;
    c.data[format] = data;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) return nullptr;
    auto it = c.data.find(format);
    if (it != c.data.end()) return it->second;
    if (format == CF_DIB) {
        auto bitmap = c.data.find(CF_BITMAP);
        if (bitmap == c.data.end()) return nullptr;
        HANDLE dib = DibOfBitmap(static_cast<HBITMAP>(bitmap->second));
        if (dib != nullptr) {
            c.data[CF_DIB] = dib;
            c.dibFromBitmap = true;
        }
        return dib;
    }
    return nullptr;
}

bool IsClipboardFormatAvailable(UINT format) {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.data.count(format) != 0) return true;
    return format == CF_DIB && c.data.count(CF_BITMAP) != 0;
}

HWND GetClipboardOwner() {
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.owner;
}

}  // namespace QOR::Platform
