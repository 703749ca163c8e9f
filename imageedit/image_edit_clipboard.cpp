// The Clipboard aspect: the image container's clipboard transfers.

#include "imageedit/image_edit_clipboard.h"

#include "imageedit/image_edit.h"

namespace QOR {

int CQORImageEditClipboard::PasteFromClipboard() {
    // The container removes its temporary file on every path; a paste that comes
    // back has therefore also removed it.
    owner_->GetImage().PasteFromClipboard();
    return 1;
}

void CQORImageEditClipboard::CopyToClipboard() { owner_->GetImage().CopyToClipboard(); }

}  // namespace QOR
