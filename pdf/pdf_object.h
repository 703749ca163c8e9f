#pragma once
// CPDFObject: an indirect object ("1 0 obj ... endobj"), its content value and,
// for stream objects, the raw stream bytes. CPDFPage: the holder of one page
// object in a document's page list.

#include <cstdint>
#include <ostream>
#include <string>

#include "foundation/array_simple.h"
#include "pdf/pdf_value.h"

namespace QORPDF {

class CPDFObject : public CPDFObjectBase {
public:
    explicit CPDFObject(CPDFDocument* document);
    // The content's parent becomes this object. The numbers stay 0 until the
    // document registers the object or the parser sets them.
    CPDFObject(CPDFDocument* document, const PDFValuePtr& content);

    int32_t GetObjectNumber() const override { return objectNumber_; }
    int32_t GetGenerationNumber() const override { return generationNumber_; }
    void SetObjectNumber(int32_t number);
    void SetGenerationNumber(int32_t number);

    const PDFValuePtr& GetValue() const { return content_; }
    // Replaces the content (the new one's parent becomes this object).
    void SetValue(const PDFValuePtr& content);
    // The content's type id, qorPdfNoContent without content.
    int32_t GetContentType() const { return content_ ? content_->GetTypeId() : qorPdfNoContent; }

    // Copies the bytes and makes this a stream object; the changed flag stays.
    void SetStream(const QOR::CArraySimple<unsigned char>& bytes);
    void SetStream(const unsigned char* data, int32_t size);
    bool HasStream() const { return hasStream_; }
    const QOR::CArraySimple<unsigned char>& GetStream() const { return stream_; }
    int32_t GetStreamSize() const { return stream_.GetSize(); }
    // For a stream with a dictionary, /Length becomes the stream size, a direct
    // number (what Write writes): a length object of the file is no longer
    // referred to.
    void SetLengthToStreamSize();

    bool HasChanges() const override;
    // A text dump: "%d %d obj\r\n", the content's text, "endobj\r\n" (after a
    // line end unless the content ends with a delimiter). No stream bytes.
    std::string ToString() const override;
    PDFValuePtr Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap, CPDFKeySet& structureKeys,
                      bool updateable) const override;
    // The file form: "%d %d obj\r\n", the content, for a stream with a dictionary
    // "\r\nstream\r\n", the bytes and "endstream", then "\r\nendobj\r\n". The
    // dictionary's /Length is set to the stream size first (SetLengthToStreamSize).
    void Write(std::ostream& out) override;
    // The same under another number and generation (the object's place in a
    // file that numbers it otherwise).
    void WriteAs(std::ostream& out, int32_t objectNumber, int32_t generationNumber);

private:
    int32_t objectNumber_ = 0;
    int32_t generationNumber_ = 0;
    PDFValuePtr content_;
    bool hasStream_ = false;
    QOR::CArraySimple<unsigned char> stream_;
};

class CPDFPage {
public:
    void SetObject(const PDFValuePtr& object) { object_ = object; }
    const PDFValuePtr& GetObject() const { return object_; }
    // The page object's numbers; 0 without one. A held value that is not an
    // indirect object raises "PDFObject expected!".
    int32_t GetObjectNumber() const;
    int32_t GetGenerationNumber() const;
    // "<number> <generation> obj".
    void Print(std::ostream& out) const;

private:
    PDFValuePtr object_;
};

}  // namespace QORPDF
