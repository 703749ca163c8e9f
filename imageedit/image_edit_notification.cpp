// CQORImageEdit as its image's progress sink: the caller's callbacks, then the
// registered listeners, for progress, begin, end and image changes.

#include <cfenv>
#include <cmath>

#include "imageedit/image_edit.h"

namespace QOR {

void CQORImageEdit::AddNotificationListener(IQORImageEditListener* listener) { listeners_.AddPointer(listener); }

void CQORImageEdit::RemoveNotificationListener(IQORImageEditListener* listener) {
    listeners_.RemovePointer(listener);
}

// Each walk reads the count again before every position, so a listener added during
// the walk is reached, and skips the empty positions removed listeners leave.
template <typename Call>
static void ForEachListener(CIndexedVector<IQORImageEditListener*>& listeners, Call call) {
    for (int i = 0; i < listeners.GetCount(); ++i) {
        IQORImageEditListener* listener = listeners.GetAt(i);
        if (listener != nullptr) call(listener);
    }
}

int CQORImageEdit::Progress(double fraction) {
    // Whole percent, limited to 0..100 (a NaN counts as 0).
    double percent = std::trunc(fraction * 100.0);
    if (!(percent >= 0.0)) percent = 0.0;
    if (percent > 100.0) percent = 100.0;
    // A callback starts from clean floating-point status flags.
    std::feclearexcept(FE_ALL_EXCEPT);
    int result = 1;
    if (progressCallback_ != nullptr) result = progressCallback_(percent);
    ForEachListener(listeners_, [&](IQORImageEditListener* listener) { result = listener->Progress(percent); });
    return result;
}

void CQORImageEdit::Begin() {
    if (beginCallback_ != nullptr) beginCallback_();
    ForEachListener(listeners_, [](IQORImageEditListener* listener) { listener->Begin(); });
}

void CQORImageEdit::End() {
    if (endCallback_ != nullptr) endCallback_();
    ForEachListener(listeners_, [](IQORImageEditListener* listener) { listener->End(); });
}

void CQORImageEdit::ImageChanged() {
    // The advanced object must never keep pixels the image has replaced or freed:
    // it follows every change (a notice may come from a scope's end, so nothing
    // is thrown from here; an image it cannot attach is taken from it).
    if (advancedImgProc_.Get() != nullptr) {
        try {
            if (image_.IsValid())
                advancedImgProc_->AttachImage();
            else
                advancedImgProc_->Clear();
        } catch (...) {
            try {
                advancedImgProc_->Clear();
            } catch (...) {
            }
        }
    }
    // A host viewer rebuilds its layer host and draws the new picture again.
    layerHost_ = CQORPtr<IQORLayerHostSp>();
    contentFlag_ = 1;
    lastViewId_ = -1;
    if (!worldRectSet_) {
        worldRect_.left = 0.0;
        worldRect_.top = image_.GetHeight();
        worldRect_.right = image_.GetWidth();
        worldRect_.bottom = 0.0;
    }
    if (imageChangedCallback_ != nullptr) imageChangedCallback_();
    ForEachListener(listeners_, [](IQORImageEditListener* listener) { listener->ImageChanged(); });
}

}  // namespace QOR
