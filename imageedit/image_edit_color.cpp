/*
 * Carries out colour conversions on the owner's image, choosing per call between the image's own
 * operation and the advanced processing library. The class keeps no state besides the owner
 * pointer, so results show up directly in the owner's image and palette. Where the library is
 * chosen, the method passes it the owner's interface pointer and returns without running the
 * image's version. Array arguments are first repackaged into the containers the image expects.
 */
#include "imageedit/image_edit_color.h"

#include <vector>

#include "foundation/set.h"
#include "imageedit/image_edit.h"

namespace QOR {

void CQORImageEditColor::ConvertBitDepth(int bitsPerPixel, int ditherMode, int quantizer) {
    // Only a dithered reduction to 1 bit has a second implementation.
    if (owner_->IsAdvancedProcessingEnabled() && bitsPerPixel == 1 && ditherMode != 0) {
        CQORPtr<IQORImageEditSp> self = owner_->GetImageEditSp();
        owner_->GetAdvancedImgProc()->GetColorConversion()->ConvertTo1Bit(self.Get(), 255);
        // The library call is followed by setting the owner's palette to black and white, a step
        // that belongs to this branch alone.
        owner_->GetPalette()->SetBlackWhite();
        return;
    }
    // Also reached for a 1-bit target with dither mode 0, even when the library is available.
    owner_->GetImage().ConvertBitDepth(bitsPerPixel, ditherMode, quantizer);
}

void CQORImageEditColor::ConvertToBlackWhite() { owner_->GetImage().ConvertToBlackWhite(); }

void CQORImageEditColor::ReplaceColor(COLORREF colour, COLORREF newColour, int tolerance, int replaceOthers,
                                      COLORREF otherColour) {
    owner_->GetImage().ReplaceColor(colour, newColour, tolerance, replaceOthers, otherColour);
}

void CQORImageEditColor::AdjustHSV(int hue, int saturation, int value) {
    owner_->GetImage().AdjustHSV(hue, saturation, value);
}

void CQORImageEditColor::ApplyMultitone(const CArraySimple<qlong>& curve1, COLORREF colour1,
                                        const CArraySimple<qlong>& curve2, COLORREF colour2,
                                        const CArraySimple<qlong>& curve3, COLORREF colour3,
                                        const CArraySimple<qlong>& curve4, COLORREF colour4) {
    // The slot number ties a curve to its colour: curves[0] goes with colour1, curves[3] with
    // colour4. Keep both orders in step.
    std::vector<int> curves[4];
    curve1.CopyToVector(curves[0]);
    curve2.CopyToVector(curves[1]);
    curve3.CopyToVector(curves[2]);
    curve4.CopyToVector(curves[3]);
    owner_->GetImage().ApplyMultitone(curves[0], colour1, curves[1], colour2, curves[2], colour3, curves[3], colour4);
}

void CQORImageEditColor::ConvertToGrayscale() { owner_->GetImage().ConvertToGrayscale(); }

void CQORImageEditColor::ConvertToGray8() {
    const int bits = owner_->GetBitsPerPixel();
    // The library is used for 1-bit and 24-bit sources; another depth, such as 8, falls through to
    // the image's own conversion.
    if (owner_->IsAdvancedProcessingEnabled() && (bits == 1 || bits == 24)) {
        // Puts the image into min-is-black form before the library reads its values, so this has
        // to stay ahead of Grayscale8Bit.
        MakeMinIsBlack();
        CQORPtr<IQORImageEditSp> self = owner_->GetImageEditSp();
        owner_->GetAdvancedImgProc()->GetColorConversion()->Grayscale8Bit(self.Get());
        return;
    }
    owner_->GetImage().ConvertToGray8();
}

void CQORImageEditColor::SmoothBlackWhite() {
    if (owner_->IsAdvancedProcessingEnabled()) {
        CQORPtr<IQORImageEditSp> self = owner_->GetImageEditSp();
        owner_->GetAdvancedImgProc()->GetColorConversion()->ScaleToGray(self.Get(), 0);
        return;
    }
    owner_->GetImage().SmoothBlackWhite();
}

void CQORImageEditColor::MakeMinIsBlack() { owner_->GetImage().MakeMinIsBlack(); }

void CQORImageEditColor::MakeMinIsWhite() { owner_->GetImage().MakeMinIsWhite(); }

void CQORImageEditColor::ConvertToAllowedBitDepth(const CArraySimple<qlong>& allowed) {
    // Collecting into a set drops order and repeats: a list of 8, 1, 8 allows the same depths as
    // 1, 8.
    CSet<qorBitsPerPixel> depths;
    for (int i = 0; i < allowed.GetSize(); ++i) depths.Add(allowed.GetData()[i]);
    owner_->GetImage().ConvertToAllowedBitDepth(depths);
}

}  // namespace QOR
