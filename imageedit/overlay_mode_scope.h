#pragma once
// COverlayModeScope: holds an image-edit object's overlay mode at one value for a
// scope, so its overlays blend as the operation needs whatever mode the caller
// chose; the caller's mode comes back at the end.

#include "objects/image_edit_interface.h"

namespace QOR {

class COverlayModeScope {
public:
    COverlayModeScope(IQORImageEditSp* image, int mode) : image_(image), mode_(image->GetOverlayMode()) {
        image_->SetOverlayMode(mode);
    }
    COverlayModeScope(const COverlayModeScope&) = delete;
    COverlayModeScope& operator=(const COverlayModeScope&) = delete;
    ~COverlayModeScope() { image_->SetOverlayMode(mode_); }

private:
    IQORImageEditSp* image_;
    int mode_;
};

}  // namespace QOR
