#pragma once
// The Palette aspect of an image-editing object: reads and changes the palette of
// the owner's image. Two plain faces: the full IQORImageEditPaletteCpp
// (IQORImageEditSp::GetPalette) and the reduced IQORImageStandardPaletteCpp
// (IQORImageStandardSp::GetStandardPalette), whose first four slots are the same
// operations. Colours cross as COLORREF (red in the low byte); the image keeps
// its entries blue, green, red, reserved. Every call that writes the palette
// (SetCount, SetEntry, the standard palettes, InvertPalette, and CopyPaletteTo
// through the target's SetCount and SetEntry) takes the image's one road
// (CQORImgBase::WritePalette), so the next draw shows the new entries.

#include "objects/image_edit_palette_interface.h"
#include "platform/types.h"

namespace QOR {

class CQORImageEdit;
class IQORImageStandardSp;
class IQORQueryInterfaceSp;

class CQORImageEditPalette : public IQORImageEditPaletteCpp, public IQORImageStandardPaletteCpp {
public:
    explicit CQORImageEditPalette(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditPalette(const CQORImageEditPalette&) = delete;
    CQORImageEditPalette& operator=(const CQORImageEditPalette&) = delete;

    int GetCount() override;
    int SetCount(int count) override;
    COLORREF GetEntry(int index) override;
    int SetEntry(int index, COLORREF color) override;
    int FindNearest(COLORREF color) override;
    int IsGrayRamp() override;
    void SetGrayRamp() override;
    void SetBlackWhite() override;
    void SetWhiteBlack() override;
    int IsMinIsWhite() override;
    void InvertPalette() override;
    void CopyPaletteTo(IQORQueryInterfaceSp* object) override;
    void CopyPaletteToStandard(IQORImageStandardSp* target) override;

private:
    CQORImageEdit* owner_;
};

}  // namespace QOR
