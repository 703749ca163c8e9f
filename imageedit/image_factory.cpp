/*
 * Makes image-editing, TWAIN and PDF document objects and hands each the factories it needs. The
 * links may be null when the factory is built; the getters pass them through RequireLink, so a
 * missing one is reported when it is first needed. A link set later serves the next create call.
 */
#include "imageedit/image_factory.h"

#include "pdf/pdf_document_object.h"
#include "twain/image_twain.h"

#include "imageedit/image_edit_object.h"

namespace QOR {

CQORImageFactory::CQORImageFactory(IQORUtilsFactorySp* utils, IQOREncoderFactorySp* encoder) {
    utils_.AssignPointer(utils);
    encoder_.AssignPointer(encoder);
}

CQORPtr<IQORUtilsFactorySp> CQORImageFactory::GetUtilsFactory() const {
    return RequireLink(utils_, "This QORImageFactory object requires the QORUtilsFactory!");
}

CQORPtr<IQOREncoderFactorySp> CQORImageFactory::GetEncoderFactory() const {
    return RequireLink(encoder_, "This QORImageFactory object requires the QOREncoderFactory!");
}

CQORPtr<IQORImageEditSp> CQORImageFactory::CreateImageEdit() const {
    CQORPtr<IQOREncoderFactorySp> encoder = GetEncoderFactory();
    CQORPtr<IQORUtilsFactorySp> utils = GetUtilsFactory();
    return CQORImageEditSp::Create(utils, encoder);
}

CQORPtr<IQORImageTwainSp> CQORImageFactory::CreateImageTwain() const {
    // The new object needs the interface, which this class does not implement itself, so it is
    // asked of the owner that embeds this one.
    CQORPtr<IQORImageFactorySp> self = QueryInterfacePtr<IQORImageFactorySp>(GetOwner());
    CQORPtr<IQORUtilsFactorySp> utils = GetUtilsFactory();
    return CQORImageTwainSp::Create(utils, self);
}

CQORPtr<IQORPdfDocumentSp> CQORImageFactory::CreatePdfDocument() const {
    CQORPtr<IQOREncoderFactorySp> encoder = GetEncoderFactory();
    CQORPtr<IQORImageFactorySp> self = QueryInterfacePtr<IQORImageFactorySp>(GetOwner());
    CQORPtr<IQORUtilsFactorySp> utils = GetUtilsFactory();
    return CQORPdfDocumentSp::Create(utils, self, encoder);
}

}  // namespace QOR
