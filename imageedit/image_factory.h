#pragma once
// The image factory object (id 74) behind IQORImageFactorySp. It lives beside the
// image-editing objects because it makes them, and they in turn make their own
// image factory from the two factories they hold.
//
// It holds one reference to each of the other two factories, so they stay alive
// while it does: a program may release its own holders in any order (the
// generator releases utilities, encoder, then image).
//
// Each create slot fetches the factories it needs through the getters before it
// makes anything, so that a missing link raises its message and nothing is made.

#include "objects/encoder_factory.h"
#include "objects/image_edit_interface.h"
#include "objects/image_factory_interface.h"
#include "objects/interface_object.h"
#include "objects/utils_factory.h"
#include "pdf/pdf_interfaces.h"
#include "twain/twain_interface.h"

namespace QOR {

class CQORImageFactory : public CQOROwner {
public:
    // Each factory given (null allowed) gains a reference of its own.
    CQORImageFactory(IQORUtilsFactorySp* utils, IQOREncoderFactorySp* encoder);

    IQORUtilsFactorySp* SetUtilsFactory(IQORUtilsFactorySp* factory) { return utils_.AssignPointer(factory); }
    CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() const;
    IQOREncoderFactorySp* SetEncoderFactory(IQOREncoderFactorySp* factory) { return encoder_.AssignPointer(factory); }
    CQORPtr<IQOREncoderFactorySp> GetEncoderFactory() const;
    // A new image-editing object given both factories (encoder asked first).
    CQORPtr<IQORImageEditSp> CreateImageEdit() const;
    // A new TWAIN object given the utilities factory and this factory's own interface.
    CQORPtr<IQORImageTwainSp> CreateImageTwain() const;
    // A new PDF document object given the utilities, this factory's own interface
    // and the encoder factory (encoder asked first).
    CQORPtr<IQORPdfDocumentSp> CreatePdfDocument() const;

private:
    // Destroyed in reverse order: the encoder factory is released first.
    CQORPtr<IQORUtilsFactorySp> utils_;
    CQORPtr<IQOREncoderFactorySp> encoder_;
};

template <typename C>
class IQORImageFactorySpImpl : public TInterfaceImpl<C, IQORImageFactorySp> {
public:
    IQORUtilsFactorySp* SetUtilsFactory(IQORUtilsFactorySp* factory) override {
        return this->Embedded().SetUtilsFactory(factory);
    }
    CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() override { return this->Embedded().GetUtilsFactory(); }
    IQOREncoderFactorySp* SetEncoderFactory(IQOREncoderFactorySp* factory) override {
        return this->Embedded().SetEncoderFactory(factory);
    }
    CQORPtr<IQOREncoderFactorySp> GetEncoderFactory() override { return this->Embedded().GetEncoderFactory(); }
    CQORPtr<IQORImageEditSp> CreateImageEdit() override { return this->Embedded().CreateImageEdit(); }
    CQORPtr<IQORImageTwainSp> CreateImageTwain() override { return this->Embedded().CreateImageTwain(); }
    CQORPtr<IQORPdfDocumentSp> CreatePdfDocument() override { return this->Embedded().CreatePdfDocument(); }
};

class CQORImageFactorySp : public TQORObject<CQORImageFactorySp, CQORImageFactory, IQORImageFactorySpImpl> {
public:
    using TQORObject::TQORObject;
    static CQORPtr<IQORImageFactorySp> Create(IQORUtilsFactorySp* utils, IQOREncoderFactorySp* encoder) {
        return CreateInstance(utils, encoder);
    }
};

}  // namespace QOR
