#pragma once
// CQORImageTwain: the TWAIN object the library hands out, with the links to the
// image and utilities factories that turn acquired DIBs into image-editing
// objects; and CQORImageTwainSp, the interface object around it (ids 1, 54, 20),
// made by the image factory's CreateImageTwain.

#include "objects/array_objects.h"
#include "objects/image_edit_interface.h"
#include "objects/image_factory_interface.h"
#include "objects/interface_object.h"
#include "objects/utils_factory.h"
#include "twain/twain.h"
#include "twain/twain_interface.h"

namespace QOR {

class CQORImageTwain : public CQORTwain, public CQOROwner {
public:
    CQORImageTwain() = default;
    // The links go first (utilities, then image factory), then the TWAIN part.
    ~CQORImageTwain() override;

    CQORPtr<IQORObjectSp> GetObject() const { return GetOwnerObject(); }
    CQORPtr<IQORTwainSp> GetTwain() const { return QueryInterfacePtr<IQORTwainSp>(GetOwner()); }
    CQORPtr<IQORImageFactorySp> GetImageFactory() const {
        return RequireLink(imageFactory_, "This QORImageTwain object requires the QORImageFactory!");
    }
    void SetImageFactory(IQORImageFactorySp* factory) { imageFactory_.AssignPointer(factory); }
    CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() const {
        return RequireLink(utilsFactory_, "This QORImageTwain object requires the QORUtilsFactory!");
    }
    void SetUtilsFactory(IQORUtilsFactorySp* factory) { utilsFactory_.AssignPointer(factory); }

    // Acquired images as new image-editing objects from the image factory, each
    // with its own copy of the picture.
    // The source's current image ("Source not available!", "Compressed transfer
    // not implemented!", "No image available!"); its DIB is freed on every path.
    CQORPtr<IQORImageEditSp> GetCurrentAcquiredImage();
    // Image j of acquisition i of the store, which keeps its DIB; an empty object
    // when the store has no such image.
    CQORPtr<IQORImageEditSp> GetAcquiredImage(int32_t i, int32_t j);
    // Every image of acquisition i of the store, in order, as an array object.
    CQORPtr<IQORArrayObjectSp> GetAcquiredImages(int32_t i);
    // A new image-editing object made from the DIB (empty for null); the DIB stays
    // the caller's.
    CQORPtr<IQORImageEditSp> ImageFromDib(Platform::HGLOBAL dib);

private:
    CQORPtr<IQORImageFactorySp> imageFactory_;
    CQORPtr<IQORUtilsFactorySp> utilsFactory_;
};

class CQORImageTwainSp
    : public TQORObject<CQORImageTwainSp, CQORImageTwain, IQORImageTwainSpImpl, IQORTwainSpImpl> {
public:
    using TQORObject::TQORObject;
    // A new object given the utilities factory, then the image factory (slots 8
    // and 6); a failure there destroys it again.
    static CQORPtr<IQORImageTwainSp> Create(IQORUtilsFactorySp* utils, IQORImageFactorySp* imageFactory) {
        CQORPtr<IQORImageTwainSp> made = CreateInstance();
        made->SetUtilsFactory(utils);
        made->SetImageFactory(imageFactory);
        return made;
    }
};

}  // namespace QOR
