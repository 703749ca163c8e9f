#pragma once
// The Mask aspect of an image-editing object: the two one-byte-per-element masks
// the owner's image keeps beside its pixels (the mask, width x height bytes, the
// alpha of formats that have one; and the second mask with its own size). A plain
// interface that lives inside its owner. Blocks given to an attach operation become
// the image's; blocks returned by a copy or detach belong to the caller.

#include "foundation/qor_ptr.h"
#include "platform/global_memory.h"
#include "platform/types.h"

namespace QOR {

class IQORImageEditSp;

class IQORImageEditMaskCpp {
public:
    virtual int HasMask() = 0;                                                           // 0
    // A new 8-bit image-editing object of the image's size holding a copy of the
    // mask; "There is no mask available!" without one.
    virtual CQORPtr<IQORImageEditSp> GetMaskAsImage() = 0;                               // 1
    virtual int GetMaskWidth() = 0;                                                      // 2
    virtual int GetMaskHeight() = 0;                                                     // 3
    // 0 when there is none.
    virtual int GetMaskSize() = 0;                                                       // 4
    virtual BYTE* GetMask() = 0;                                                         // 5
    virtual Platform::HGLOBAL CopyMask() = 0;                                            // 6
    virtual Platform::HGLOBAL DetachMask() = 0;                                          // 7
    // 0, the block staying the caller's, when size is not width x height.
    virtual int AttachMask(Platform::HGLOBAL mask, int size) = 0;                        // 8
    // A mask of width x height bytes all value; 0 without an image.
    virtual int CreateMask(int value) = 0;                                               // 9
    // The other image (made 8-bit grey from 1 bit, resized without smoothing to this
    // size, both changes staying on it) copied as the mask; "Invalid mask
    // colordepth!" unless then 8-bit.
    virtual int SetMaskFromImage(IQORImageEditSp* image) = 0;                            // 10
    // An 8-bit image painted into the mask at (x, y) with the opacity (percent)
    // through blend mode 1; nothing without a mask. "Invalid Parameter!",
    // "Invalid overlay mask image colordepth!".
    virtual void OverlayMask(IQORImageEditSp* image, int x, int y, double opacity) = 0;  // 11
    // Every mask byte b becomes 255 - b; 0 without a mask.
    virtual int InvertMask() = 0;                                                        // 12
    virtual int HasMask2() = 0;                                                          // 13
    virtual CQORPtr<IQORImageEditSp> GetMask2AsImage() = 0;                              // 14
    virtual int GetMask2Width() = 0;                                                     // 15
    virtual void SetMask2Width(int width) = 0;                                           // 16
    virtual int GetMask2Height() = 0;                                                    // 17
    virtual void SetMask2Height(int height) = 0;                                         // 18
    virtual int GetMask2Size() = 0;                                                      // 19
    virtual BYTE* GetMask2() = 0;                                                        // 20
    virtual Platform::HGLOBAL CopyMask2() = 0;                                           // 21
    virtual Platform::HGLOBAL DetachMask2() = 0;                                         // 22
    virtual int AttachMask2(Platform::HGLOBAL mask, int size) = 0;                       // 23
    // Frees both masks and clears their sizes and the second mask's width and height.
    virtual void FreeMasks() = 0;                                                        // 24
    virtual int GetPsdMaskSwitch() = 0;                                                  // 25
    virtual void SetPsdMaskSwitch(int value) = 0;                                        // 26
    // 255 where a pixel has the colour (8 bits: index color & 0xFF; 1 bit: the set
    // bits' grey), 0 elsewhere; the pixels stay. "Invalid color depth!
    // CreateMaskFromTransparentColor requires 1, 8 or 24bit color depth.".
    virtual int CreateMaskFromTransparentColor(COLORREF color) = 0;                      // 27
    // The ImageProcessing aspect's ApplyTransparency on the image; 1.
    virtual int ApplyTransparency(double percent) = 0;                                   // 28

protected:
    ~IQORImageEditMaskCpp() = default;
};

}  // namespace QOR
