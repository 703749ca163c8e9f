// CQORImageEdit: pixel data in and out, empty images, and the display settings
// that change more than their own value.

#include <cstring>
#include <optional>

#include "image/img_transparency.h"
#include "image/save_contents.h"
#include "imageedit/image_edit.h"

namespace QOR {

void CQORImageEdit::SetDrawMode(int mode) {
    if (mode == draw_.drawMode) return;
    draw_.drawMode = mode;
    if (mode == 5 || mode == 6) {
        draw_.useDrawDib = 0;
        draw_.useCache = 1;
        draw_.fillBackground = 0;
    }
    ImageChanged();
}

void CQORImageEdit::SetImageData(const void* data, int size, int width, int height, int bitsPerPixel) {
    CGlobalMemory block;
    // Only a size that fits the geometry is worth a copy; Attach words the refusal.
    if (size == CQORImgBase::ComputeImageSize(width, height, bitsPerPixel)) {
        block.Alloc(Platform::GPTR, size);
        if (data != nullptr) memcpy(block.GetData(), data, static_cast<size_t>(size));
    }
    image_.Attach(block, size, width, height, bitsPerPixel);
    ForgetTransparency();
}

// Pixels from the caller, or new ones, make a new picture: nothing of the old
// one's transparency (its masks, its palette's transparent entries) stays to lie
// over them.
void CQORImageEdit::ForgetTransparency() {
    image_.FreeMasks();
    DropPaletteTransparency(image_);
}

int CQORImageEdit::Create(int width, int height, int bitsPerPixel) {
    if (image_.Create(width, height, bitsPerPixel) == 0) return 0;
    ForgetTransparency();
    return 1;
}

void CQORImageEdit::CreateLike(IQORImageEditSp* other, int width, int height, int bitsPerPixel) {
    Create(width, height, bitsPerPixel);
    CopyTo(0, other, GetImageEditSp());
}

void CQORImageEdit::AttachGlobalMemory(Platform::HGLOBAL memory, int size, int width, int height, int bitsPerPixel) {
    CGlobalMemory block;
    block.Attach(memory);
    try {
        image_.Attach(block, size, width, height, bitsPerPixel);
    } catch (...) {
        // Refused before anything changed: the block is still the caller's.
        block.Detach();
        throw;
    }
    ForgetTransparency();
}

int CQORImageEdit::AttachImageOf(IQORImageStandardSp* other) {
    if (other == nullptr) ThrowTextException("Invalid Parameter!");
    if (!other->HasImage()) return 0;
    // The same pixels under the same palette: the same transparency, had before
    // anything changes. An image of another kind shows none through the interface.
    CQORImageEdit* owner = other->GetImageEditCpp();
    std::optional<CTransparencyCopy> transparency;
    if (owner != nullptr) transparency.emplace(owner->GetImage());
    CGlobalHandle pixels(other->GetImageDataCopy());
    AttachGlobalMemory(pixels.Get(), other->GetImageSizeInBytes(), other->GetWidth(), other->GetHeight(),
                       other->GetBitsPerPixel());
    pixels.Detach();
    IQORImageStandardPaletteCpp* from = other->GetStandardPalette();
    const int count = from->GetCount();
    if (count > 0) {
        palette_.SetCount(count);
        for (int i = 0; i < count; ++i) palette_.SetEntry(i, from->GetEntry(i));
    }
    // AttachGlobalMemory left the new pixels without transparency.
    if (transparency) transparency->GiveTo(image_);
    image_.InvalidateCaches();
    return 1;
}

Platform::HGLOBAL CQORImageEdit::CreateDib() {
    CGlobalHandle dib;
    image_.CreateDIBWithAlpha(dib, true);
    WarnSecondMaskLeftOutOfDib(image_);
    return dib.Detach();
}

}  // namespace QOR

namespace QOR {

CArraySimple<qlong> CQORImageEdit::ApplyGradation(CArraySimple<qlong>& points, int bezier) {
    CArraySimple<qlong> table(256, 1);
    CQORImg::BuildGradationTable(points.GetData(), points.GetSize(), table.GetData(), table.GetSize(), bezier);
    return table;
}

}  // namespace QOR
