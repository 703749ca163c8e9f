#pragma once
// Packed DIBs (an info header, its colour table and the pixel rows in one global
// memory block, as the clipboard carries them) written out as .bmp files. The
// header arithmetic is in codecs/bmp_format.h.

#include "platform/global_memory.h"

namespace QOR {

// Writes the packed DIB in the global memory block dib to a .bmp file: a file
// header, then the DIB's header (with the completed sizes), colour table and image
// bytes. 1 on success; 0 when the block is not a complete DIB (its header and the
// sizes it announces must lie inside the block) or the file cannot be written, in
// which case no file is left behind and an existing file stays as it was.
int WriteDibToBmpFile(const char* fileName, Platform::HGLOBAL dib);

}  // namespace QOR
