/*
 * Gives palette access to the owner's image without keeping any palette data here. Reads ask the
 * image's palette directly, while SetCount, SetEntry and the standard palettes hand WritePalette a
 * small function that makes the change on the palette it is given. The two helpers convert colours
 * on the way in and out of single entries. Copying reads through GetEntry and writes through the
 * target's own palette object.
 */
#include "imageedit/image_edit_palette.h"

#include "imageedit/image_edit.h"

namespace QOR {

namespace {

// Red 1, green 2, blue 3 give 0x030201; the reserved byte is dropped.
COLORREF EntryToColor(const RGBQUAD& entry) {
    return static_cast<COLORREF>(entry.rgbRed) | static_cast<COLORREF>(entry.rgbGreen) << 8 |
           static_cast<COLORREF>(entry.rgbBlue) << 16;
}

// Each cast keeps the low eight bits after its shift, so 0x030201 gives blue 3, green 2, red 1.
// The top byte of the colour is lost and reserved becomes 0.
RGBQUAD ColorToEntry(COLORREF color) {
    return RGBQUAD{static_cast<BYTE>(color >> 16), static_cast<BYTE>(color >> 8), static_cast<BYTE>(color), 0};
}

}  // namespace

int CQORImageEditPalette::GetCount() { return owner_->GetImage().GetPalette().GetCount(); }

int CQORImageEditPalette::SetCount(int count) {
    return owner_->GetImage().WritePalette([&](CImgPalette& palette) { return palette.SetCount(count); });
}

COLORREF CQORImageEditPalette::GetEntry(int index) {
    RGBQUAD entry;
    owner_->GetImage().GetPalette().GetEntry(index, entry);
    return EntryToColor(entry);
}

int CQORImageEditPalette::SetEntry(int index, COLORREF color) {
    return owner_->GetImage().WritePalette(
        [&](CImgPalette& palette) { return palette.SetEntry(index, ColorToEntry(color)); });
}

int CQORImageEditPalette::FindNearest(COLORREF color) { return owner_->GetImage().GetPalette().FindNearest(color); }

int CQORImageEditPalette::IsGrayRamp() { return owner_->GetImage().GetPalette().IsGrayRamp(); }

void CQORImageEditPalette::SetGrayRamp() {
    owner_->GetImage().WritePalette([](CImgPalette& palette) { palette.SetGrayRamp(); });
}

void CQORImageEditPalette::SetBlackWhite() {
    owner_->GetImage().WritePalette([](CImgPalette& palette) { palette.SetBlackWhite(); });
}

void CQORImageEditPalette::SetWhiteBlack() {
    owner_->GetImage().WritePalette([](CImgPalette& palette) { palette.SetWhiteBlack(); });
}

int CQORImageEditPalette::IsMinIsWhite() { return owner_->GetImage().GetPalette().IsMinIsWhite(); }

void CQORImageEditPalette::InvertPalette() { owner_->GetImage().InvertPalette(); }

void CQORImageEditPalette::CopyPaletteTo(IQORQueryInterfaceSp* object) {
    CQORPtr<IQORImageStandardSp> target = QueryInterfacePtr<IQORImageStandardSp>(object);
    CopyPaletteToStandard(target);
}

void CQORImageEditPalette::CopyPaletteToStandard(IQORImageStandardSp* target) {
    const int count = GetCount();
    // With no entries to copy, the target's palette stays as it was instead of being emptied.
    if (count <= 0) return;
    IQORImageStandardPaletteCpp* to = target->GetStandardPalette();
    to->SetCount(count);
    for (int i = 0; i < count; ++i) to->SetEntry(i, GetEntry(i));
}

}  // namespace QOR
