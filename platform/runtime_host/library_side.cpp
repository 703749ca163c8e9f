// The library's side of platform/runtime_host.h, compiled into each run-time
// library we build (hidden, so the library's calls always come here): the
// platform functions the library calls, forwarded to those the loading program
// hands over when LoadLibrary binds the library. Before that (a library opened by
// other means) each answers as its function does on failure.

#include <cerrno>

#include "platform/drawing/gdi.h"
#include "platform/drawing/system_draw_libraries.h"
#include "platform/global_memory.h"
#include "platform/message_queue.h"
#include "platform/runtime_host.h"

namespace P = QOR::Platform;

namespace {

// Each slot is null until the bind, and stays null for a name the program does not provide, so
// every wrapper below tests its own slot. The decltype keeps a slot's signature in step with the
// declaration in the platform headers.
struct HostFunctions {
    P::HostLookup lookup = nullptr;
    decltype(&P::GlobalAlloc) globalAlloc = nullptr;
    decltype(&P::GlobalFree) globalFree = nullptr;
    decltype(&P::GlobalLock) globalLock = nullptr;
    decltype(&P::GlobalUnlock) globalUnlock = nullptr;
    decltype(&P::GlobalSize) globalSize = nullptr;
    decltype(&P::PostMessage) postMessage = nullptr;
    decltype(&P::StretchDIBits) stretchDIBits = nullptr;
    decltype(&P::SetStretchBltMode) setStretchBltMode = nullptr;
    decltype(&P::GdiAlphaBlend) gdiAlphaBlend = nullptr;
};

// Internal to this library, so each library that compiles this code has its own table. No lock
// guards it: the bind must be finished before other threads call the wrappers.
HostFunctions g_host;

// Deduces the function type from the slot and casts the untyped address back to it. Nothing checks
// the match, so program and library must agree on the declarations.
template <typename F>
void Take(F& slot, const char* name) {
    slot = reinterpret_cast<F>(g_host.lookup(name));
}

}  // namespace

// C linkage keeps the exported name unmangled, as a search for kHostBindExport needs, and the
// visibility attribute exports it from a library that is otherwise hidden.
extern "C" __attribute__((visibility("default"))) int QORHOST_Bind(P::HostLookup lookup) {
    // A null lookup answers 0 and leaves any earlier binding in place.
    if (lookup == nullptr) return 0;
    // Stored before the first Take, which calls through it.
    g_host.lookup = lookup;
    Take(g_host.globalAlloc, "GlobalAlloc");
    Take(g_host.globalFree, "GlobalFree");
    Take(g_host.globalLock, "GlobalLock");
    Take(g_host.globalUnlock, "GlobalUnlock");
    Take(g_host.globalSize, "GlobalSize");
    Take(g_host.postMessage, "PostMessage");
    Take(g_host.stretchDIBits, "StretchDIBits");
    Take(g_host.setStretchBltMode, "SetStretchBltMode");
    Take(g_host.gdiAlphaBlend, "GdiAlphaBlend");
    // Says that the lookup was accepted, not that every name was found.
    return 1;
}

namespace QOR::Platform {

// Passes any name on to the program, so functions without a slot here can be reached too; null
// before the bind.
void* FindHostFunction(const char* name) { return g_host.lookup != nullptr ? g_host.lookup(name) : nullptr; }

// Without a program behind it this looks like exhausted memory, a failure callers of an allocator
// already have to handle.
HGLOBAL GlobalAlloc(unsigned flags, size_t bytes) {
    if (g_host.globalAlloc != nullptr) return g_host.globalAlloc(flags, bytes);
    errno = ENOMEM;
    return nullptr;
}

// Returning the block itself means it was not freed; null would read as success.
HGLOBAL GlobalFree(HGLOBAL block) { return g_host.globalFree != nullptr ? g_host.globalFree(block) : block; }

void* GlobalLock(HGLOBAL block) { return g_host.globalLock != nullptr ? g_host.globalLock(block) : nullptr; }

bool GlobalUnlock(HGLOBAL block) { return g_host.globalUnlock != nullptr && g_host.globalUnlock(block); }

size_t GlobalSize(HGLOBAL block) { return g_host.globalSize != nullptr ? g_host.globalSize(block) : 0; }

// False before the bind tells the caller that the message was not posted.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return g_host.postMessage != nullptr && g_host.postMessage(window, message, wParam, lParam);
}

// The 0 returned without a binding stands for no scan lines copied.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int xSource, int ySource, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, unsigned usage, DWORD rop) {
    return g_host.stretchDIBits != nullptr ? g_host.stretchDIBits(dc, x, y, width, height, xSource, ySource,
                                                                  sourceWidth, sourceHeight, bits, info, usage, rop)
                                           : 0;
}

int SetStretchBltMode(HDC dc, int mode) {
    return g_host.setStretchBltMode != nullptr ? g_host.setStretchBltMode(dc, mode) : 0;
}

int GdiAlphaBlend(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource,
                  int sourceWidth, int sourceHeight, BLENDFUNCTION blend) {
    return g_host.gdiAlphaBlend != nullptr ? g_host.gdiAlphaBlend(dc, x, y, width, height, source, xSource, ySource,
                                                                  sourceWidth, sourceHeight, blend)
                                           : 0;
}

}  // namespace QOR::Platform
