#pragma once
// CQORImg::RunInPlace and MoveInPlace, for the sources of the image's one-call
// operations.

#include <cstring>

#include "image/img_transparency.h"
#include "image/qor_img.h"

namespace QOR {

template <typename Kernel>
void CQORImg::MoveInPlace(CImgUtil& util, const char* message, Kernel kernel) {
    if (util.GetProgress() == nullptr) {
        // Nothing can cancel, and a kernel that fails does so before it writes.
        CheckKernelResult(util, kernel(GetImageMemory()), message);
        return;
    }
    CGlobalMemory copy;
    copy.Alloc(Platform::GMEM_FIXED, imageSize_);
    memcpy(copy.GetData(), GetImageMemory(), static_cast<size_t>(imageSize_));
    CheckKernelResult(util, kernel(static_cast<BYTE*>(copy.GetData())), message);
    ReplacePixels(copy, width_, height_, bitsPerPixel_);
}

template <typename Kernel>
void CQORImg::RunInPlace(CImgUtil& util, const char* message, Kernel kernel) {
    CValuesChange values(*this);
    MoveInPlace(util, message, kernel);
    values.Done();
}

}  // namespace QOR
