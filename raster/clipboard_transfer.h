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
// Writes the clipboard's picture to fileName: a DIB (also from a bitmap) as a BMP
// file when one is offered, else an enhanced metafile (also from a metafile
// picture) as an enhanced metafile file. 1 on success, 0 when there is neither, the
// DIB is not a sound one, or the file cannot be written.
int PasteClipboardToFile(Platform::HWND window, const char* fileName);
// A new moveable, zeroed block with the bytes of block; null on failure.
Platform::HGLOBAL CopyGlobalMemory(Platform::HGLOBAL block);

}  // namespace QOR
