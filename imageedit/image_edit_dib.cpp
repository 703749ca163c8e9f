// CQORImageEdit: images made from packed DIBs.

#include "imageedit/image_edit.h"

namespace QOR {

// The container's conversion: 1-bit DIBs stay 1 bit, 4 and 8 bits become 8, 48
// stays 48 and every other depth becomes 24; the resolution comes from the DIB.
// A refused DIB leaves the image as it was.
void CQORImageEdit::CreateFromDib(Platform::HGLOBAL dib) { image_.CreateFromDIB(dib); }

}  // namespace QOR
