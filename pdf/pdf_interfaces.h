#pragma once
// The interfaces of the PDF document and page objects: IQORPdfDocumentSp (id 104),
// IQORPdfPageSp (id 103) and the plain interface of a document's information
// object, IQORPdfDocumentInfoCpp. Slot numbers are the order of the declarations.
//
// A document object holds one PDF document; it loads, saves, appends to files by
// incremental update, imports and deletes pages and hands out page objects. A
// page object keeps a counted reference to the document object it came from, so
// the document lives as long as any of its pages does. A program makes a
// document object with the image factory's CreatePdfDocument.
//
// These are the calls a program holds. What each does in full (what a load
// reads on demand, what a save keeps, how pages are copied and what their
// coding costs) is said beside their implementation, CQORPdfDocument in
// pdf/pdf_document_object.h; docs/pdf.md gives the limits.

#include <cstdint>
#include <string>

#include "objects/interface_object.h"

namespace QOR {

class IQORImageFactorySp;
class IQORUtilsFactorySp;
class IQOREncoderFactorySp;
class IQORImageEditSp;
class IQORArrayObjectSp;
class IQORArrayByteSp;
class IQORPdfDocumentPageWriterCpp;

// The information values of a document object's current document. Owned by the
// document object; not reference counted.
class IQORPdfDocumentInfoCpp {
public:
    virtual std::string GetVersion() = 0;                                     // 0
    virtual void SetVersion(const std::string& text) = 0;                     // 1
    virtual std::string GetTitle() = 0;                                       // 2
    virtual void SetTitle(const std::string& text) = 0;                       // 3
    virtual std::string GetCreator() = 0;                                     // 4
    virtual void SetCreator(const std::string& text) = 0;                     // 5
    virtual std::string GetProducer() = 0;                                    // 6
    virtual void SetProducer(const std::string& text) = 0;                    // 7
    // A text kept with the document that no writer puts into a file.
    virtual std::string GetSpareText() = 0;                                   // 8
    virtual void SetSpareText(const std::string& text) = 0;                   // 9
    // The dates every write of the document uses: its saves, and the appends
    // called on it (slots 24 and 25 of the document object; an append keeps the
    // creation date of a target file that has one). The creation date is the
    // file's, else the moment the document was made; the modification date that
    // moment, until set.
    virtual std::string GetCreationDate() = 0;                                // 10
    // "D:yyyymmddHHMMSS"; another form raises the information record's message
    // and keeps the stored date.
    virtual void SetCreationDate(const std::string& text) = 0;                // 11
    virtual std::string GetModificationDate() = 0;                            // 12
    virtual void SetModificationDate(const std::string& text) = 0;            // 13
    // The name of the default optional-content configuration the page writer writes.
    virtual std::string GetLayerName() = 0;                                   // 14
    virtual void SetLayerName(const std::string& text) = 0;                   // 15

protected:
    ~IQORPdfDocumentInfoCpp() = default;
};

class IQORPdfPageSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_PdfPage;
    virtual CQORPtr<IQORObjectSp> GetObject() = 0;                            // 3
    // Two elements per image XObject of the page: a name/value pairs object
    // ("Name", and with keepEncoded "Type" and "Extension" for JPEG and JPEG 2000
    // streams kept as stored), then the image: a byte array of the stored bytes or
    // an image-editing object. Images that fail are left out and logged.
    virtual CQORPtr<IQORArrayObjectSp> GetImages(int keepEncoded) = 0;        // 4
    // The page's (first) content stream, inflated when asked and Flate coded.
    virtual CQORPtr<IQORArrayByteSp> GetContents(int inflate) = 0;            // 5
    virtual void NoOpTwoArgs(int, int) = 0;                                   // 6

protected:
    ~IQORPdfPageSp() = default;
};

class IQORPdfDocumentSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_PdfDocument;
    virtual CQORPtr<IQORObjectSp> GetObject() = 0;                            // 3
    // The factories; a getter raises "This QORPdfDocument object requires the
    // QOR...Factory!" while none is held. A setter holds its own reference.
    virtual CQORPtr<IQORImageFactorySp> GetImageFactory() = 0;                // 4
    virtual void SetImageFactory(IQORImageFactorySp* factory) = 0;            // 5
    virtual CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() = 0;                // 6
    virtual void SetUtilsFactory(IQORUtilsFactorySp* factory) = 0;            // 7
    virtual CQORPtr<IQOREncoderFactorySp> GetEncoderFactory() = 0;            // 8
    virtual void SetEncoderFactory(IQOREncoderFactorySp* factory) = 0;        // 9
    // The embedded page writer and information object: plain pointers that live
    // exactly as long as this object.
    virtual IQORPdfDocumentPageWriterCpp* GetPageWriter() = 0;                // 10
    virtual IQORPdfDocumentInfoCpp* GetDocumentInfo() = 0;                    // 11
    virtual void Reserved12() {}                                              // 12
    virtual std::string GetLogFile() = 0;                                     // 13
    // Decoding messages go to this file; one that cannot be opened is skipped.
    virtual void SetLogFile(const std::string& path) = 0;                     // 14
    // The two import/export filter libraries registered with decoded images.
    virtual void SetImportExportDllA(const std::string& path) = 0;            // 15
    virtual std::string GetImportExportDllA() = 0;                            // 16
    virtual void SetImportExportDllB(const std::string& path) = 0;            // 17
    virtual std::string GetImportExportDllB() = 0;                            // 18
    // The path of the last successful load; "" before.
    virtual std::string GetFileName() = 0;                                    // 19
    // Page content written by the page writer is Flate compressed unless 0 (1 at start).
    virtual int GetOption() = 0;                                              // 20
    virtual void SetOption(int option) = 0;                                   // 21
    // Replaces the document by the one read from path; "File '%s' not found!".
    virtual void LoadFromFile(const std::string& path) = 0;                   // 22
    // The whole document as one file; "Can't write to file '%s'!" when it cannot
    // be written (the file at path is then left as it was). A signed document so
    // written is no longer covered by its signature: a warning says so in the
    // log file.
    virtual void SaveToFile(const std::string& path) = 0;                     // 23
    // Appends to the file at path, as one update section (the file is written
    // whole when missing), what the object is: a page object's page, or every page
    // of a document object. The object is asked for its interface (a page object
    // of this library or a document object; anything else raises "Interface not
    // available!"); a null object does nothing.
    virtual void AppendDocumentToFile(const std::string& path, IQORObjectSp* object) = 0;  // 24
    // Every page of this document appended to the file, one update section each
    // (the first page makes a missing file), copied as one: what the pages share
    // comes once, with the first section that needs it.
    virtual void AppendPagesToFile(const std::string& path) = 0;              // 25
    // Takes in what the object is, as slot 24: a page object's page, or every page
    // of a document object (this one included), each appended as a last page of
    // its own: a copy with its inherited attributes, also of a page of this
    // document, so deleting either leaves the other; what the pages share is
    // copied once. The object is GetObject() of a page object (GetPage of this or
    // another document object; AddPage below does this) or of a document object
    // (another loaded document, to merge it). A null object does nothing.
    virtual void AddPagesFromDocument(IQORObjectSp* object) = 0;              // 26
    // Removes page n (from 0) from the page list and the page tree; its page
    // object leaves the document unless another entry of the list holds it.
    // "Page does not exist!" outside the range, and the document is left as it was.
    virtual void DeletePage(int page) = 0;                                    // 27
    // One new page showing the image, coded as its file-format settings' PDF
    // subformat says (CQORPdfDocument::AddImagePage); 1.
    virtual int AddImagePage(IQORImageEditSp* image) = 0;                     // 28
    virtual int GetPageCount() = 0;                                           // 29
    // Page n (from 0): "No Pdf document loaded!" without pages, "Page does not
    // exist!" outside the range.
    virtual CQORPtr<IQORPdfPageSp> GetPage(int page) = 0;                     // 30

    // Slots 24 and 26 for a page object (a null page does nothing).
    void AppendPageToFile(const std::string& path, IQORPdfPageSp* page) {
        AppendDocumentToFile(path, page != nullptr ? page->GetObject().Get() : nullptr);
    }
    void AddPage(IQORPdfPageSp* page) { AddPagesFromDocument(page != nullptr ? page->GetObject().Get() : nullptr); }

protected:
    ~IQORPdfDocumentSp() = default;
};

}  // namespace QOR
