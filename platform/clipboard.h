#pragma once
// The clipboard: one per process, shared by all its threads.
//
// A caller opens it (OpenClipboard), may empty it and put data on it, takes data
// from it while it is open, and closes it. Only one opener at a time: a second
// OpenClipboard fails until the first closes. Data put on the clipboard belongs
// to it from then on and is freed when the clipboard is emptied: a packed DIB
// (CF_DIB) or another block of global memory is freed with GlobalFree, a device
// bitmap (CF_BITMAP) with DeleteObject, an enhanced metafile (CF_ENHMETAFILE, an
// HENHMETAFILE) with DeleteEnhMetaFile, and a metafile picture (CF_METAFILEPICT: a
// global block holding a METAFILEPICT whose hMF is an HMETAFILE) with its Windows
// metafile and its block. Like the system, the clipboard offers a bitmap also as a
// packed DIB (a 32-bit copy), a metafile picture also as an enhanced metafile and
// an enhanced metafile also as a metafile picture (its records written as a
// Windows metafile, platform/drawing/metafile.h); each is made on the first
// request and held by the clipboard until the data it came from changes.

#include <cerrno>
#include <cstdint>

#include "platform/message_queue.h"

namespace QOR::Platform {

using HANDLE = void*;

constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_METAFILEPICT = 3;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_ENHMETAFILE = 14;

// The last system error a refused OpenClipboard leaves (EBUSY): another caller,
// or this one, has the clipboard open.
constexpr int kClipboardInUse = EBUSY;

// False while it is open (by this or another caller), with the calling
// thread's last system error kClipboardInUse.
bool OpenClipboard(HWND owner);
// False when it was not open.
bool CloseClipboard();
// Frees everything on it; the caller becomes its owner. False unless open.
bool EmptyClipboard();
// Puts data of a format on it (replacing and freeing earlier data of that format);
// the data's handle on success, null when it is not open, the data is null, or
// metafile data is not a live metafile (picture).
HANDLE SetClipboardData(UINT format, HANDLE data);
// The data of a format (the clipboard keeps it); null when it is not open or
// holds nothing of that format.
HANDLE GetClipboardData(UINT format);
// Whether data of the format can be had (CF_DIB also from a bitmap, either
// metafile format also from the other). Needs no open.
bool IsClipboardFormatAvailable(UINT format);
// The owner given to the last EmptyClipboard; null when none.
HWND GetClipboardOwner();

}  // namespace QOR::Platform
