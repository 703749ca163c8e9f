/*
 * Switches HDR loading and reduces 16- and 48-bit images, all through the owner's image. The
 * reductions check the depth first, so other images raise an error before the image is asked to
 * change.
 */
#include "imageedit/image_edit_hdr.h"

#include "foundation/text_exception.h"
#include "imageedit/image_edit.h"

namespace QOR {

// The image's own switch says the opposite: HdrEnabled keeps 16-bit samples.
int CQORImageEditHDR::GetHdrReduce() { return owner_->GetImage().GetHdrEnabled() == 0 ? 1 : 0; }
// Any non-zero value counts as on: 5 sets HdrEnabled to 0, which GetHdrReduce reports as 1.
void CQORImageEditHDR::SetHdrReduce(int value) { owner_->GetImage().SetHdrEnabled(value == 0 ? 1 : 0); }

void CQORImageEditHDR::RequireHdr() {
    const int bits = owner_->GetBitsPerPixel();
    if (bits != qorBpp16 && bits != qorBpp48) ThrowTextException("Requires High Dynamic Range (HDR) imagedata!");
}

void CQORImageEditHDR::ScaleHdrToBits(int bitsPerSample) {
    if (bitsPerSample < 1 || bitsPerSample > 16)
        ThrowTextException("Invalid BitsPerSample value! BitsPerSample ranges from 1 to 16.");
    // Checked after the range, so a bad bitsPerSample is reported first whatever the depth.
    RequireHdr();
    owner_->GetImage().ScaleHdrToBits(bitsPerSample);
}

void CQORImageEditHDR::AutoScaleHdr() {
    RequireHdr();
    owner_->GetImage().AutoScaleHdr();
}

void CQORImageEditHDR::ScaleHdrToRange(int low, int high) {
    RequireHdr();
    owner_->GetImage().ScaleHdrToRange(low, high);
}

}  // namespace QOR
