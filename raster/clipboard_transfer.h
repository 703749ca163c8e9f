#pragma once
// Packed DIBs to and from the clipboard.

#include "platform/global_memory.h"
#include "platform/message_queue.h"

namespace QOR {

// Empties the clipboard and puts the packed DIB *dib on it as CF_DIB. With copy
// set the clipboard takes a copy and *dib stays the caller's; without it the
// block goes to the clipboard and *dib becomes null. 1, or 0 when the clipboard
// cannot be opened or the copy cannot be made. The clipboard is closed either way.
int CopyDibToClipboard(Platform::HWND window, Platform::HGLOBAL* dib, int copy);
// Writes the clipboard's picture (a DIB, also from a bitmap) to fileName as a BMP
// file: 1 on success, 0 when there is none, it is not a sound DIB, or the file
// cannot be written. The clipboard holds no metafiles here, so none is written.
int PasteClipboardToFile(Platform::HWND window, const char* fileName);
// A new moveable, zeroed block with the bytes of block; null on failure.
Platform::HGLOBAL CopyGlobalMemory(Platform::HGLOBAL block);

}  // namespace QOR
