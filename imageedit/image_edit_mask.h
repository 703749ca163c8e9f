#pragma once
// The Mask aspect of an image-editing object: the two one-byte-per-element masks
// the owner's image keeps beside its pixels (the mask, width x height bytes, the
// alpha of formats that have one; and the second mask with its own size). A plain
// interface that lives inside its owner. Blocks given to an attach operation become
// the image's; blocks returned by a copy or detach belong to the caller.

#include "foundation/qor_ptr.h"
#include "objects/image_edit_mask_interface.h"
#include "platform/global_memory.h"
#include "platform/types.h"

namespace QOR {

class CQORImageEdit;
class IQORImageEditSp;

class CQORImageEditMask : public IQORImageEditMaskCpp {
public:
    explicit CQORImageEditMask(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditMask(const CQORImageEditMask&) = delete;
    CQORImageEditMask& operator=(const CQORImageEditMask&) = delete;

    int HasMask() override;
    CQORPtr<IQORImageEditSp> GetMaskAsImage() override;
    int GetMaskWidth() override;
    int GetMaskHeight() override;
    int GetMaskSize() override;
    BYTE* GetMask() override;
    Platform::HGLOBAL CopyMask() override;
    Platform::HGLOBAL DetachMask() override;
    int AttachMask(Platform::HGLOBAL mask, int size) override;
    int HasMask2() override;
    CQORPtr<IQORImageEditSp> GetMask2AsImage() override;
    int GetMask2Width() override;
    void SetMask2Width(int width) override;
    int GetMask2Height() override;
    void SetMask2Height(int height) override;
    int GetMask2Size() override;
    BYTE* GetMask2() override;
    Platform::HGLOBAL CopyMask2() override;
    Platform::HGLOBAL DetachMask2() override;
    int AttachMask2(Platform::HGLOBAL mask, int size) override;
    void FreeMasks() override;
    int GetPsdMaskSwitch() override;
    void SetPsdMaskSwitch(int value) override;
    int CreateMask(int value) override;
    int SetMaskFromImage(IQORImageEditSp* image) override;
    void OverlayMask(IQORImageEditSp* image, int x, int y, double opacity) override;
    int InvertMask() override;
    int CreateMaskFromTransparentColor(COLORREF color) override;
    int ApplyTransparency(double percent) override;

private:
    // A new 8-bit object of width x height whose pixels are a copy of size bytes.
    CQORPtr<IQORImageEditSp> MakeMaskImage(Platform::HGLOBAL copy, int size, int width, int height);

    CQORImageEdit* owner_;
};

}  // namespace QOR
