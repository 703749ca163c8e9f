#pragma once
// CQORPdfPage: the PDF page object (interface IQORPdfPageSp, id 103) that a
// document object's GetPage hands out for one page of its document.
//
// The page holds a counted reference to its document object, so the document
// object lives as long as any of its pages, whatever order a caller releases them
// in. It also shares the PDF document and data source its page belongs to: after
// the document object loads another file, an older page still reads the document
// it was made from.

#include <memory>
#include <string>

#include "image/data_source.h"
#include "objects/image_edit_interface.h"
#include "objects/interface_object.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_interfaces.h"

namespace QORPDF {
class CPDFDictionary;
}

namespace QOR {

class CQORPdfDocument;

class CQORPdfPage : public CQOROwner {
public:
    // document: the implementation inside a document object (a reference to that
    // object is taken); page: a holder of that document's page list.
    CQORPdfPage(CQORPdfDocument* document, const QORPDF::PDFPagePtr& page);

    CQORPtr<IQORObjectSp> GetObject() const { return GetOwnerObject(); }
    CQORPtr<IQORArrayObjectSp> GetImages(int keepEncoded);
    CQORPtr<IQORArrayByteSp> GetContents(int inflate);
    void NoOpTwoArgs(int, int) {}

    // A copy of the page holder; the document object reaches a page object's page
    // through it.
    QORPDF::PDFPagePtr GetPageHolder() const { return page_; }
    const std::shared_ptr<QORPDF::CPDFDocument>& GetPdfDocument() const { return pdf_; }
    CQORPdfDocument* GetDocumentObject() const { return document_; }

private:
    // A new image-editing object of the document's image factory with the
    // document's two filter libraries registered.
    CQORPtr<IQORImageEditSp> CreateDecoderImage();

    CQORPtr<IQORPdfDocumentSp> documentObject_;
    CQORPdfDocument* document_;
    std::shared_ptr<CDataSource> source_;
    std::shared_ptr<QORPDF::CPDFDocument> pdf_;
    QORPDF::PDFPagePtr page_;
};

template <typename C>
class IQORPdfPageSpImpl : public TInterfaceImpl<C, IQORPdfPageSp> {
public:
    CQORPtr<IQORObjectSp> GetObject() override { return this->Embedded().GetObject(); }
    CQORPtr<IQORArrayObjectSp> GetImages(int keepEncoded) override { return this->Embedded().GetImages(keepEncoded); }
    CQORPtr<IQORArrayByteSp> GetContents(int inflate) override { return this->Embedded().GetContents(inflate); }
    void NoOpTwoArgs(int a, int b) override { this->Embedded().NoOpTwoArgs(a, b); }
};

class CQORPdfPageSp : public TQORObject<CQORPdfPageSp, CQORPdfPage, IQORPdfPageSpImpl> {
public:
    using TQORObject::TQORObject;
    static CQORPtr<IQORPdfPageSp> Create(CQORPdfDocument* document, const QORPDF::PDFPagePtr& page) {
        return CreateInstance(document, page);
    }
};

}  // namespace QOR
