/*
 * Answers questions about the owner's two masks and hands their blocks in and out, keeping no mask
 * state of its own: calls go through owner_ to whatever image it holds at that moment. A mask
 * counts as present when its byte size is above zero. The two calls that turn a mask into a
 * picture test that size first, then put a fresh copy of the bytes into a new 8-bit object from
 * the owner's image factory.
 */
#include "imageedit/image_edit_mask.h"

#include "foundation/text_exception.h"
#include "imageedit/image_edit.h"

namespace QOR {

int CQORImageEditMask::HasMask() { return GetMaskSize() > 0 ? 1 : 0; }

// The holder keeps the copy while the object is made and filled. Detach waits until
// AttachGlobalMemory has returned, so an exception in either step leaves the block with the
// holder.
CQORPtr<IQORImageEditSp> CQORImageEditMask::MakeMaskImage(Platform::HGLOBAL copy, int size, int width, int height) {
    CGlobalHandle block(copy);
    CQORPtr<IQORImageEditSp> image = owner_->GetImageFactory()->CreateImageEdit();
    image->AttachGlobalMemory(block.Get(), size, width, height, qorBpp8);
    block.Detach();
    return image;
}

CQORPtr<IQORImageEditSp> CQORImageEditMask::GetMaskAsImage() {
    if (GetMaskSize() <= 0) ThrowTextException("There is no mask available!");
    return MakeMaskImage(CopyMask(), GetMaskSize(), GetMaskWidth(), GetMaskHeight());
}

// The first mask has no size of its own and reports the image's, even while HasMask answers 0.
int CQORImageEditMask::GetMaskWidth() { return owner_->GetWidth(); }
int CQORImageEditMask::GetMaskHeight() { return owner_->GetHeight(); }
int CQORImageEditMask::GetMaskSize() { return owner_->GetImage().GetMaskSize(); }
BYTE* CQORImageEditMask::GetMask() { return owner_->GetImage().GetMask(); }
Platform::HGLOBAL CQORImageEditMask::CopyMask() { return owner_->GetImage().CopyMask(); }
Platform::HGLOBAL CQORImageEditMask::DetachMask() { return owner_->GetImage().DetachMask(); }
int CQORImageEditMask::AttachMask(Platform::HGLOBAL mask, int size) { return owner_->GetImage().AttachMask(mask, size); }

int CQORImageEditMask::HasMask2() { return GetMask2Size() > 0 ? 1 : 0; }

CQORPtr<IQORImageEditSp> CQORImageEditMask::GetMask2AsImage() {
    if (GetMask2Size() <= 0) ThrowTextException("There is no mask available!");
    // Without a size of its own the second mask has the image's.
    const bool ownSize = GetMask2Width() != 0 && GetMask2Height() != 0;
    // One side of 0 is enough to drop both: a stored 40 x 0 beside a 100 x 80 image gives a 100 x
    // 80 picture.
    return MakeMaskImage(CopyMask2(), GetMask2Size(), ownSize ? GetMask2Width() : owner_->GetWidth(),
                         ownSize ? GetMask2Height() : owner_->GetHeight());
}

int CQORImageEditMask::GetMask2Width() { return owner_->GetImage().GetMask2Width(); }
void CQORImageEditMask::SetMask2Width(int width) { owner_->GetImage().SetMask2Width(width); }
int CQORImageEditMask::GetMask2Height() { return owner_->GetImage().GetMask2Height(); }
void CQORImageEditMask::SetMask2Height(int height) { owner_->GetImage().SetMask2Height(height); }
int CQORImageEditMask::GetMask2Size() { return owner_->GetImage().GetMask2Size(); }
BYTE* CQORImageEditMask::GetMask2() { return owner_->GetImage().GetMask2(); }
Platform::HGLOBAL CQORImageEditMask::CopyMask2() { return owner_->GetImage().CopyMask2(); }
Platform::HGLOBAL CQORImageEditMask::DetachMask2() { return owner_->GetImage().DetachMask2(); }
int CQORImageEditMask::AttachMask2(Platform::HGLOBAL mask, int size) {
    return owner_->GetImage().AttachMask2(mask, size);
}
void CQORImageEditMask::FreeMasks() { owner_->GetImage().FreeMasks(); }
int CQORImageEditMask::GetPsdMaskSwitch() { return owner_->GetImage().GetPsdMaskOption(); }
void CQORImageEditMask::SetPsdMaskSwitch(int value) { owner_->GetImage().SetPsdMaskOption(value); }

}  // namespace QOR
