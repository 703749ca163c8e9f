#include "imageedit/image_edit_color.h"

#include "foundation/set.h"
#include "imageedit/image_edit.h"

namespace QOR {

void CQORImageEditColor::ConvertBitDepth(int bitsPerPixel, int ditherMode, int quantizer) {
    // Only a dithered reduction to 1 bit has a second implementation.
    if (owner_->IsAdvancedProcessingEnabled() && bitsPerPixel == 1 && ditherMode != 0)
        owner_->RequireAdvancedImgProc();
    owner_->GetImage().ConvertBitDepth(bitsPerPixel, ditherMode, quantizer);
}

void CQORImageEditColor::ConvertToGrayscale() { owner_->GetImage().ConvertToGrayscale(); }

void CQORImageEditColor::ConvertToGray8() {
    const int bits = owner_->GetBitsPerPixel();
    if (owner_->IsAdvancedProcessingEnabled() && (bits == 1 || bits == 24)) owner_->RequireAdvancedImgProc();
    owner_->GetImage().ConvertToGray8();
}

void CQORImageEditColor::MakeMinIsBlack() { owner_->GetImage().MakeMinIsBlack(); }

void CQORImageEditColor::MakeMinIsWhite() { owner_->GetImage().MakeMinIsWhite(); }

void CQORImageEditColor::ConvertToAllowedBitDepth(const CArraySimple<qlong>& allowed) {
    CSet<qorBitsPerPixel> depths;
    for (int i = 0; i < allowed.GetSize(); ++i) depths.Add(allowed.GetData()[i]);
    owner_->GetImage().ConvertToAllowedBitDepth(depths);
}

}  // namespace QOR
