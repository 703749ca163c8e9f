#pragma once
// CQORPdfDocument: the PDF document object the library hands out (interface
// IQORPdfDocumentSp, id 104, in pdf/pdf_interfaces.h: what a program holds), and
// CQORPdfDocumentInfo, its information object. The comments here say what each
// call of the interface does in full.
// The image factory makes one through CQORPdfDocumentSp::Create, handing it the
// utilities, image and encoder factories.
//
// The object holds one QORPDF::CPDFDocument at a time, with the data source it
// reads from on demand. Each load makes a new document on a new source: page
// objects made before share the old pair and stay safe to release (their
// document is no longer this object's).

#include <memory>
#include <string>

#include "foundation/log_file.h"
#include "image/data_source.h"
#include "objects/encoder_factory.h"
#include "objects/image_factory_interface.h"
#include "objects/interface_object.h"
#include "objects/utils_factory.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_interfaces.h"
#include "pdf/pdf_page_writer.h"

namespace QOR {

class CQORPdfDocument;

class CQORPdfDocumentInfo : public IQORPdfDocumentInfoCpp {
public:
    explicit CQORPdfDocumentInfo(CQORPdfDocument* owner) : owner_(owner) {}
    CQORPdfDocumentInfo(const CQORPdfDocumentInfo&) = delete;
    CQORPdfDocumentInfo& operator=(const CQORPdfDocumentInfo&) = delete;

    std::string GetVersion() override { return Record().GetVersion(); }
    void SetVersion(const std::string& text) override { Record().SetVersion(text); }
    std::string GetTitle() override { return Record().GetTitle(); }
    void SetTitle(const std::string& text) override { Record().SetTitle(text); }
    std::string GetCreator() override { return Record().GetCreator(); }
    void SetCreator(const std::string& text) override { Record().SetCreator(text); }
    std::string GetProducer() override { return Record().GetProducer(); }
    void SetProducer(const std::string& text) override { Record().SetProducer(text); }
    std::string GetSpareText() override { return Record().GetSpareText(); }
    void SetSpareText(const std::string& text) override { Record().SetSpareText(text); }
    std::string GetCreationDate() override { return Record().GetCreationDate(); }
    void SetCreationDate(const std::string& text) override { Record().SetCreationDate(text); }
    std::string GetModificationDate() override { return Record().GetModificationDate(); }
    void SetModificationDate(const std::string& text) override { Record().SetModificationDate(text); }
    std::string GetLayerName() override { return layerName_; }
    void SetLayerName(const std::string& text) override { layerName_ = text; }

private:
    // The record of the owner's current document.
    QORPDF::CPDFInfoRecord& Record();

    CQORPdfDocument* owner_;
    std::string layerName_ = "Layers";
};

class CQORPdfDocument : public CQOROwner, public IQORPdfPageWriterOwner {
public:
    CQORPdfDocument();
    CQORPdfDocument(const CQORPdfDocument&) = delete;
    CQORPdfDocument& operator=(const CQORPdfDocument&) = delete;
    virtual ~CQORPdfDocument() = default;

    CQORPtr<IQORObjectSp> GetObject() const { return GetOwnerObject(); }
    CQORPtr<IQORImageFactorySp> GetImageFactory() const {
        return RequireLink(imageFactory_, "This QORPdfDocument object requires the QORImageFactory!");
    }
    void SetImageFactory(IQORImageFactorySp* factory) { imageFactory_.AssignPointer(factory); }
    CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() const {
        return RequireLink(utilsFactory_, "This QORPdfDocument object requires the QORUtilsFactory!");
    }
    void SetUtilsFactory(IQORUtilsFactorySp* factory) { utilsFactory_.AssignPointer(factory); }
    CQORPtr<IQOREncoderFactorySp> GetEncoderFactory() const {
        return RequireLink(encoderFactory_, "This QORPdfDocument object requires the QOREncoderFactory!");
    }
    void SetEncoderFactory(IQOREncoderFactorySp* factory) { encoderFactory_.AssignPointer(factory); }

    IQORPdfDocumentPageWriterCpp* GetPageWriter() { return &pageWriter_; }
    IQORPdfDocumentInfoCpp* GetDocumentInfo() { return &info_; }

    std::string GetLogFile() const { return logFileName_; }
    void SetLogFile(const std::string& path);
    void SetImportExportDllA(const std::string& path) { filterDllA_ = path; }
    std::string GetImportExportDllA() const { return filterDllA_; }
    void SetImportExportDllB(const std::string& path) { filterDllB_ = path; }
    std::string GetImportExportDllB() const { return filterDllB_; }
    std::string GetFileName() const { return fileName_; }
    int GetOption() const { return document_->GetOption(); }
    void SetOption(int option) { document_->SetOption(option); }

    // Reads the PDF file at path into a new document, which replaces this object's
    // (page objects taken from the old one stay valid and keep reading the old
    // file). The file is read on demand: it must stay in place, unchanged, while
    // this document uses it. Classic files and those with cross-reference and
    // object streams are read; encrypted files are refused. Throws "File '%s' not
    // found!" or the parser's error; the parser's budgets refuse a file that would
    // cost more than its bytes can describe (docs/pdf.md).
    void LoadFromFile(const std::string& path);
    // Writes the whole document to path as a classic PDF file (one cross-reference
    // table, no object streams), keeping the document information it loaded and
    // setting the modification date. The file is written beside path and put in its
    // place when complete, so a failed save ("Can't write to file '%s'!", or the
    // writer's own error) leaves the old file as it was. What the save warns of
    // (a signed document written whole is no longer covered by its signature)
    // goes to the log file.
    void SaveToFile(const std::string& path);
    // Appends the pages object stands for (a page object, or every page of a
    // document object) to the PDF file at path as one incremental update, leaving
    // the file's existing bytes as they are; a missing file is written whole. A
    // document without pages (a new one, an empty file, one whose pages were all
    // deleted) appends none: the file stays as it is, a missing one missing.
    void AppendDocumentToFile(const std::string& path, IQORObjectSp* object);
    // Appends every page of this document to the PDF file at path, one incremental
    // update a page, as one copy (what the pages share comes once); the time and
    // bytes grow with the pages and the page tree a level only when one is full.
    // Appends use the dates of this document's information record. This
    // document must have a page: "No Pdf document loaded! The document has no
    // pages." otherwise, before the file is touched.
    void AppendPagesToFile(const std::string& path);
    // Copies the pages object stands for (a page object, or every page of a
    // document object: GetObject() of either) to the end of this document, with
    // what they use (contents, fonts, images, annotations) and the attributes
    // they inherit. A page of this document's own list becomes a page object of
    // its own that shares what the page uses; what pages taken in together share
    // is copied once. A document without pages adds none and leaves this one as
    // it was.
    void AddPagesFromDocument(IQORObjectSp* object);
    // Removes page (0-based) from the page list and the page tree; its object
    // leaves the document when no other entry of the list holds it. "Page does
    // not exist!" outside the range, before anything changes.
    void DeletePage(int page) { document_->DeletePageObjects(page); }
    // Adds one page holding image, drawn over the whole page: the page is the
    // picture's size at its resolution, at least one point a side (the rule of
    // the image's PDF save, PdfPagePoints: a damaged file's absurd resolution
    // still gives a page that shows the picture). A picture whose file gives no
    // resolution loads at the screen's 96 dpi, three quarters of a point a pixel
    // (a 32 x 32 GIF makes a 24 x 24 pt page); one whose resolution is 0 is taken
    // at 72 dpi, one point a pixel. Every picture that loads makes a page with the
    // default settings. The picture is coded as its file-format settings say
    // (`SetPdfSubformat`, or `ApplyPdfDefaults()` of the settings aspect, which
    // picks CCITT group 4 for 1 bit, or JBIG2 with a JBIG2 filter library
    // attached, LZW for 8 and 16 bits, and JPEG for 24 and 48 bits, or JPEG 2000
    // with a JPEG 2000 filter library attached): 5, the default, stores its pixels
    // losslessly, CCITT (1 bit), LZW or Deflate when that is the TIFF compression
    // set and run-length otherwise (none, PackBits, a value the TIFF reader kept; a
    // photo's page is then about width x height x 3 bytes), except that TIFF
    // compression 7 (JPEG) codes them as subformat 4 does; 4 codes them as a JPEG
    // at the JPEG quality set (60 unless set), about the size of a JPEG file of the
    // picture (docs/api.md compares the two), 8-bit grey as a grey JPEG and every
    // other picture (palette, 1 bit) in colour. Pictures of 16 and 48 bits are
    // written as 8 and 24 bits. Transparency (an alpha channel, transparent palette
    // entries) is written as the image's soft mask (/SMask, an 8-bit DeviceGray
    // image), so the page shows the picture over white. A kept grey or RGB
    // profile the pixels are in is the image's ICC-based colour space (one stream
    // for the pages of one profile in the document); one that does not describe
    // the samples as coded is left out with the standard warning on the picture
    // ("Warning in PDF encoder: the ICC profile was left out ..."). A lossless
    // image carries no /Interpolate; a JPEG and a lossy JPEG 2000 do. The pixels are taken as
    // they are: a photo is not turned by its Exif orientation (call
    // CQORImg::TurnUpright first). The picture is coded when the page is added, so
    // it may be changed or released afterwards; a depth or palette the coding cannot
    // take is coded from a copy, and the picture (its pixels, palette, masks and
    // settings) is left as it was. The image's own PDF save (format 11) codes a
    // picture the same way (codecs/pdf/pdf_image_coding.h) with the format
    // defaults off; with them on (the image's ApplyFormatDefaults, on unless
    // turned off) the save applies them first and this page does not: a 1-bit
    // picture set to run-length becomes CCITT group 4 in the save only. Returns 1.
    int AddImagePage(IQORImageEditSp* image);
    int GetPageCount() const { return document_->GetPageCount(); }
    CQORPtr<IQORPdfPageSp> GetPage(int page);

    // ---- For the page objects and the page writer ----
    const std::shared_ptr<QORPDF::CPDFDocument>& GetDocument() const { return document_; }
    const std::shared_ptr<CDataSource>& GetDataSource() const { return source_; }
    CLogFile& GetLog() { return log_; }
    QORPDF::CPDFDocument& GetPageWriterDocument() override { return *document_; }
    CQORPtr<IQOREncoderFactorySp> GetPageWriterEncoderFactory() override { return GetEncoderFactory(); }
    std::string GetPageWriterLayerName() override { return info_.GetLayerName(); }

private:
    // Destroyed in reverse order: the factory links go first, the document last,
    // after its source.
    std::shared_ptr<QORPDF::CPDFDocument> document_;
    std::shared_ptr<CDataSource> source_;
    std::string fileName_;
    CLogFile log_;
    std::string logFileName_;
    std::string filterDllB_;
    std::string filterDllA_;
    CQORPtr<IQORImageFactorySp> imageFactory_;
    CQORPtr<IQORUtilsFactorySp> utilsFactory_;
    CQORPtr<IQOREncoderFactorySp> encoderFactory_;
    CQORPdfDocumentPageWriter pageWriter_;
    CQORPdfDocumentInfo info_;
};

template <typename C>
class IQORPdfDocumentSpImpl : public TInterfaceImpl<C, IQORPdfDocumentSp> {
public:
    CQORPtr<IQORObjectSp> GetObject() override { return this->Embedded().GetObject(); }
    CQORPtr<IQORImageFactorySp> GetImageFactory() override { return this->Embedded().GetImageFactory(); }
    void SetImageFactory(IQORImageFactorySp* factory) override { this->Embedded().SetImageFactory(factory); }
    CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() override { return this->Embedded().GetUtilsFactory(); }
    void SetUtilsFactory(IQORUtilsFactorySp* factory) override { this->Embedded().SetUtilsFactory(factory); }
    CQORPtr<IQOREncoderFactorySp> GetEncoderFactory() override { return this->Embedded().GetEncoderFactory(); }
    void SetEncoderFactory(IQOREncoderFactorySp* factory) override { this->Embedded().SetEncoderFactory(factory); }
    IQORPdfDocumentPageWriterCpp* GetPageWriter() override { return this->Embedded().GetPageWriter(); }
    IQORPdfDocumentInfoCpp* GetDocumentInfo() override { return this->Embedded().GetDocumentInfo(); }
    std::string GetLogFile() override { return this->Embedded().GetLogFile(); }
    void SetLogFile(const std::string& path) override { this->Embedded().SetLogFile(path); }
    void SetImportExportDllA(const std::string& path) override { this->Embedded().SetImportExportDllA(path); }
    std::string GetImportExportDllA() override { return this->Embedded().GetImportExportDllA(); }
    void SetImportExportDllB(const std::string& path) override { this->Embedded().SetImportExportDllB(path); }
    std::string GetImportExportDllB() override { return this->Embedded().GetImportExportDllB(); }
    std::string GetFileName() override { return this->Embedded().GetFileName(); }
    int GetOption() override { return this->Embedded().GetOption(); }
    void SetOption(int option) override { this->Embedded().SetOption(option); }
    void LoadFromFile(const std::string& path) override { this->Embedded().LoadFromFile(path); }
    void SaveToFile(const std::string& path) override { this->Embedded().SaveToFile(path); }
    void AppendDocumentToFile(const std::string& path, IQORObjectSp* object) override {
        this->Embedded().AppendDocumentToFile(path, object);
    }
    void AppendPagesToFile(const std::string& path) override { this->Embedded().AppendPagesToFile(path); }
    void AddPagesFromDocument(IQORObjectSp* object) override { this->Embedded().AddPagesFromDocument(object); }
    void DeletePage(int page) override { this->Embedded().DeletePage(page); }
    int AddImagePage(IQORImageEditSp* image) override { return this->Embedded().AddImagePage(image); }
    int GetPageCount() override { return this->Embedded().GetPageCount(); }
    CQORPtr<IQORPdfPageSp> GetPage(int page) override { return this->Embedded().GetPage(page); }
};

class CQORPdfDocumentSp : public TQORObject<CQORPdfDocumentSp, CQORPdfDocument, IQORPdfDocumentSpImpl> {
public:
    using TQORObject::TQORObject;
    // A new object with an empty document, given the utilities, image and encoder
    // factories in that order (null allowed).
    static CQORPtr<IQORPdfDocumentSp> Create(IQORUtilsFactorySp* utils, IQORImageFactorySp* imageFactory,
                                             IQOREncoderFactorySp* encoder) {
        CQORPtr<IQORPdfDocumentSp> made = CreateInstance();
        made->SetUtilsFactory(utils);
        made->SetImageFactory(imageFactory);
        made->SetEncoderFactory(encoder);
        return made;
    }
};

}  // namespace QOR
