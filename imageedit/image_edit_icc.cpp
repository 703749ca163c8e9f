/*
 * Passes the colour-management settings straight to the owner's image, which holds them; this
 * object keeps no copy. Profile names are converted between std::string and the image's String on
 * the way in and out.
 */
#include "imageedit/image_edit_icc.h"

#include "imageedit/image_edit.h"

namespace QOR {

int CQORImageEditICC::GetIccEnabled() { return owner_->GetImage().GetIccEnabled(); }
void CQORImageEditICC::SetIccEnabled(int flag) { owner_->GetImage().SetIccEnabled(flag); }

std::string CQORImageEditICC::GetIccDestinationProfile() {
    return owner_->GetImage().GetIccTargetProfile().ToStdString();
}
void CQORImageEditICC::SetIccDestinationProfile(const std::string& name) {
    owner_->GetImage().SetIccTargetProfile(String(name));
}

std::string CQORImageEditICC::GetIccSourceProfile() {
    return owner_->GetImage().GetIccSourceProfile().ToStdString();
}
void CQORImageEditICC::SetIccSourceProfile(const std::string& name) {
    owner_->GetImage().SetIccSourceProfile(String(name));
}

}  // namespace QOR
