#include "pdf/pdf_document_object.h"

#include <algorithm>
#include <vector>

#include "foundation/files.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_page_object.h"
#include "pdf/pdf_transfer.h"
#include "pdf/pdf_update.h"

namespace QOR {

namespace {

// Empties the program-wide transfer map when a copying operation ends, also by an
// exception: its entries are keyed by object number alone and would mislead the
// next copy between other documents.
class CTransferMapScope {
public:
    CTransferMapScope() = default;
    CTransferMapScope(const CTransferMapScope&) = delete;
    CTransferMapScope& operator=(const CTransferMapScope&) = delete;
    ~CTransferMapScope() { QORPDF::ClearTransferMap(); }
};

// The page holders an object stands for: a page object's page, or every page of
// a document object (its page list as it is now, empty for a document without
// pages). "Interface not available!" for any other object, a page interface of
// another implementation included.
std::vector<QORPDF::PDFPagePtr> PagesOf(IQORObjectSp* object) {
    std::vector<QORPDF::PDFPagePtr> pages;
    if (object->Supports(qorIID_PdfPage)) {
        CQORPtr<IQORPdfPageSp> page = QueryInterfacePtr<IQORPdfPageSp>(object);
        auto* implementation = dynamic_cast<CQORPdfPageSp*>(page.Get());
        if (implementation == nullptr) ThrowInterfaceNotAvailable();
        pages.push_back(implementation->GetEmbedded().GetPageHolder());
    } else if (object->Supports(qorIID_PdfDocument)) {
        CQORPtr<IQORPdfDocumentSp> document = QueryInterfacePtr<IQORPdfDocumentSp>(object);
        auto* implementation = dynamic_cast<CQORPdfDocumentSp*>(document.Get());
        if (implementation == nullptr) ThrowInterfaceNotAvailable();
        const std::shared_ptr<QORPDF::CPDFDocument>& pdf = implementation->GetEmbedded().GetDocument();
        for (int32_t i = 0; i < pdf->GetPageCount(); ++i) pages.push_back(pdf->GetPage(i));
    } else {
        ThrowInterfaceNotAvailable();
    }
    return pages;
}

bool IsEmpty(const QORPDF::PDFPagePtr& holder) { return !holder || !holder->GetObject(); }

}  // namespace

QORPDF::CPDFInfoRecord& CQORPdfDocumentInfo::Record() { return owner_->GetDocument()->GetInfoRecord(); }

CQORPdfDocument::CQORPdfDocument()
    : document_(std::make_shared<QORPDF::CPDFDocument>()),
      source_(std::make_shared<CDataSource>()),
      pageWriter_(this),
      info_(this) {}

void CQORPdfDocument::SetLogFile(const std::string& path) {
    logFileName_ = path;
    log_.Assign(CLogFile(path.c_str(), 1));
}

void CQORPdfDocument::LoadFromFile(const std::string& path) {
    if (!FileExists(path)) ThrowTextExceptionFormat("File '%s' not found!", path.c_str());
    // A new source for the new document: page objects of the previous document
    // keep reading theirs.
    auto source = std::make_shared<CDataSource>();
    source->OpenFile(path.c_str());
    auto document = std::make_shared<QORPDF::CPDFDocument>();
    document->SetDataSource(source.get());
    document->SetReadAcroForm(0);
    document_ = document;
    source_ = source;
    document_->Parse();
    fileName_ = path;
}

void CQORPdfDocument::SaveToFile(const std::string& path) {
    document_->WriteToFile(path);
    for (const std::string& warning : document_->GetSaveWarnings()) log_.Write(warning.c_str(), 1);
}

void CQORPdfDocument::AppendDocumentToFile(const std::string& path, IQORObjectSp* object) {
    if (object == nullptr) return;
    std::vector<QORPDF::PDFPagePtr> pages = PagesOf(object);
    pages.erase(std::remove_if(pages.begin(), pages.end(), IsEmpty), pages.end());
    if (pages.empty()) return;
    CTransferMapScope clearing;
    QORPDF::CPDFUpdateableDocument update;
    update.ReadIncrementalUpdateFile(path.c_str());
    document_->GetInfoRecord().GiveDatesTo(update.GetInfoRecord());
    for (const QORPDF::PDFPagePtr& page : pages) update.ImportPage(page);
    update.WriteIncrementalUpdate(path.c_str());
}

void CQORPdfDocument::AppendPagesToFile(const std::string& path) {
    if (document_->GetPageCount() == 0) ThrowTextException("No Pdf document loaded! The document has no pages.");
    std::vector<QORPDF::PDFPagePtr> pages;
    for (int32_t i = 0; i < document_->GetPageCount(); ++i) pages.push_back(document_->GetPage(i));
    // A missing file is made of the first page.
    if (!FileExists(path)) {
        CTransferMapScope clearing;
        QORPDF::CPDFUpdateableDocument whole;
        whole.ReadIncrementalUpdateFile(path.c_str());
        document_->GetInfoRecord().GiveDatesTo(whole.GetInfoRecord());
        whole.ImportPage(pages.front());
        whole.WriteIncrementalUpdate(path.c_str());
        pages.erase(pages.begin());
        if (pages.empty()) return;
    }
    // One copy for the other pages, a section each: what they share comes once.
    CTransferMapScope clearing;
    QORPDF::CPDFUpdateableDocument update;
    update.ReadIncrementalUpdateFile(path.c_str());
    document_->GetInfoRecord().GiveDatesTo(update.GetInfoRecord());
    update.AppendPagesOneSectionEach(path.c_str(), pages);
}

void CQORPdfDocument::AddPagesFromDocument(IQORObjectSp* object) {
    if (object == nullptr) return;
    const std::vector<QORPDF::PDFPagePtr> pages = PagesOf(object);
    // A document without pages adds none.
    if (pages.empty()) return;
    document_->SetDataSource(source_.get());
    document_->SetReadAcroForm(0);
    // One copy for all the pages: what they share is copied once.
    CTransferMapScope clearing;
    document_->ImportPages(pages);
}

int CQORPdfDocument::AddImagePage(IQORImageEditSp* image) {
    pageWriter_.AddImage(image);
    return 1;
}

CQORPtr<IQORPdfPageSp> CQORPdfDocument::GetPage(int page) {
    if (document_->GetPageCount() == 0) ThrowTextException("No Pdf document loaded!");
    return CQORPdfPageSp::Create(this, document_->GetPage(page));
}

}  // namespace QOR
