/*
 * Turns acquired DIBs into image-editing objects: the getters take handles from the TWAIN base
 * class and pass each through ImageFromDib, and only the current image's DIB is freed here.
 */
#include "twain/image_twain.h"

#include <memory>

namespace QOR {

namespace {

struct GlobalFreer {
    void operator()(void* block) const { Platform::GlobalFree(block); }
};
using OwnedDib = std::unique_ptr<void, GlobalFreer>;

}  // namespace

CQORImageTwain::~CQORImageTwain() {
    // Done while both factories are still linked and this class is whole; in the base destructor
    // neither would hold.
    DetachNotifications();
    utilsFactory_.AssignPointer(nullptr);
    imageFactory_.AssignPointer(nullptr);
}

CQORPtr<IQORImageEditSp> CQORImageTwain::ImageFromDib(Platform::HGLOBAL dib) {
    CQORPtr<IQORImageEditSp> image = GetImageFactory()->CreateImageEdit();
    if (dib != nullptr) image->CreateFromDib(dib);
    return image;
}

CQORPtr<IQORImageEditSp> CQORImageTwain::GetCurrentAcquiredImage() {
    // The DIB is ours from here on, also when no factory is linked or the
    // image-editing object refuses it.
    OwnedDib dib(GetCurrentAcquiredImageDib());
    // The returned image is built before dib goes out of scope, so the block is still allocated
    // while CreateFromDib reads it.
    return ImageFromDib(dib.get());
}

CQORPtr<IQORImageEditSp> CQORImageTwain::GetAcquiredImage(int32_t i, int32_t j) {
    return ImageFromDib(GetAcquiredImageDib(i, j));
}

CQORPtr<IQORArrayObjectSp> CQORImageTwain::GetAcquiredImages(int32_t i) {
    CArraySimple<qlong> dibs = GetAcquiredImageDibs(i);
    CQORPtr<IQORArrayObjectSp> images = GetUtilsFactory()->CreateArrayObject();
    images->SetSize(dibs.GetSize());
    for (int k = 0; k < dibs.GetSize(); ++k) {
        // Entries carry handles as numbers; the cast keeps the low 32 bits, so -2 becomes
        // 4294967294 before conversion to a handle.
        CQORPtr<IQORImageEditSp> image =
            ImageFromDib(Platform::GlobalHandleFromUInt32(static_cast<uint32_t>(dibs.GetData()[k])));
        CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(image.Get());
        images->SetAt(k, object.Get());
    }
    return images;
}

}  // namespace QOR
