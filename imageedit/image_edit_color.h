#pragma once
// The Color aspect of an image-editing object: bit-depth, grey and min-is-black
// conversions of the owner's image. A plain interface (no reference count) that
// lives inside its owner; the pointer GetColor hands out is valid as long as the
// owner.
//
// Operations with a second implementation in the advanced processing library take
// it only while the owner's availability flag is set; otherwise the image's own
// operation runs. Failures are the image's CTextException, passed on unchanged.

#include "foundation/array_simple.h"
#include "objects/image_edit_color_interface.h"
#include "platform/types.h"

namespace QOR {

class CQORImageEdit;

class CQORImageEditColor : public IQORImageEditColorCpp {
public:
    explicit CQORImageEditColor(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditColor(const CQORImageEditColor&) = delete;
    CQORImageEditColor& operator=(const CQORImageEditColor&) = delete;

    void ConvertBitDepth(int bitsPerPixel, int ditherMode, int quantizer) override;
    void ConvertToBlackWhite() override;
    void ReplaceColor(COLORREF colour, COLORREF newColour, int tolerance, int replaceOthers,
                      COLORREF otherColour) override;
    void AdjustHSV(int hue, int saturation, int value) override;
    void ApplyMultitone(const CArraySimple<qlong>& curve1, COLORREF colour1, const CArraySimple<qlong>& curve2,
                        COLORREF colour2, const CArraySimple<qlong>& curve3, COLORREF colour3,
                        const CArraySimple<qlong>& curve4, COLORREF colour4) override;
    void ConvertToGrayscale() override;
    void ConvertToGray8() override;
    void SmoothBlackWhite() override;
    void MakeMinIsBlack() override;
    void MakeMinIsWhite() override;
    void ConvertToAllowedBitDepth(const CArraySimple<qlong>& allowed) override;

private:
    CQORImageEdit* owner_;
};

}  // namespace QOR
