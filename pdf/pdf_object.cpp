/*
 * Holds an indirect PDF object, a numbered wrapper round one content value and an optional stream,
 * and writes it between "obj" and "endobj". The object makes itself the parent of its content, and
 * replacing the content or a number marks it as changed. Write hands the object's own numbers to
 * WriteAs, which brings /Length in line with the stream before the content goes out.
 */
#include "pdf/pdf_object.h"

#include <memory>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_scalars.h"

namespace QORPDF {

CPDFObject::CPDFObject(CPDFDocument* document) : CPDFObjectBase(qorPdfObject, document) {}

CPDFObject::CPDFObject(CPDFDocument* document, const PDFValuePtr& content)
    : CPDFObjectBase(qorPdfObject, document), content_(content) {
    if (content_) content_->SetParent(this);
}

void CPDFObject::SetObjectNumber(int32_t number) {
    objectNumber_ = number;
    SetChanged(true);
}

void CPDFObject::SetGenerationNumber(int32_t number) {
    generationNumber_ = number;
    SetChanged(true);
}

void CPDFObject::SetValue(const PDFValuePtr& content) {
    content_ = content;
    if (content_) content_->SetParent(this);
    SetChanged(true);
}

void CPDFObject::SetStream(const QOR::CArraySimple<unsigned char>& bytes) {
    stream_ = bytes;
    hasStream_ = true;
}

void CPDFObject::SetStream(const unsigned char* data, int32_t size) {
    stream_.SetData(data, size);
    hasStream_ = true;
}

// Asks the content both for its own mark and for changes further down; without content the answer
// is false.
bool CPDFObject::HasChanges() const { return content_ && (content_->IsChanged() || content_->HasChanges()); }

std::string CPDFObject::ToString() const {
    std::string text = std::to_string(objectNumber_) + " " + std::to_string(generationNumber_) + " obj\r\n";
    if (content_) text += content_->ToString();
    int32_t type = GetContentType();
    // These types close with a delimiter of their own. Others need the line break, or an integer 5
    // would run into the keyword as "5endobj".
    bool endsWithDelimiter = type == qorPdfString || type == qorPdfArray || type == qorPdfDictionary;
    text += endsWithDelimiter ? "endobj\r\n" : "\r\nendobj\r\n";
    return text;
}

void CPDFObject::SetLengthToStreamSize() {
    if (!hasStream_ || !content_ || content_->GetTypeId() != qorPdfDictionary) return;
    auto& dictionary = static_cast<CPDFDictionary&>(*content_);
    dictionary.Set("/Length", std::make_shared<CPDFNumber>(dictionary.GetDocument(), GetStreamSize()));
}

void CPDFObject::Write(std::ostream& out) { WriteAs(out, objectNumber_, generationNumber_); }

// The numbers given appear only in the output; the object keeps its own.
void CPDFObject::WriteAs(std::ostream& out, int32_t objectNumber, int32_t generationNumber) {
    out << objectNumber << ' ' << generationNumber << " obj\r\n";
    if (content_) {
        const bool stream = hasStream_ && content_->GetTypeId() == qorPdfDictionary;
        // Has to precede the content's Write, or the dictionary would go out with an outdated
        // /Length.
        SetLengthToStreamSize();
        content_->Write(out);
        if (stream) {
            out << "\r\nstream\r\n";
            // An empty stream still gets both keywords, with a /Length of 0.
            if (GetStreamSize() > 0) out.write(reinterpret_cast<const char*>(stream_.GetData()), GetStreamSize());
            out << "endstream";
        }
    }
    out << "\r\nendobj\r\n";
}

// Without an object the number is 0, which in PDF belongs to the head of the free list and not to
// a usable object.
int32_t CPDFPage::GetObjectNumber() const { return object_ ? CastToObject(object_)->GetObjectNumber() : 0; }

int32_t CPDFPage::GetGenerationNumber() const { return object_ ? CastToObject(object_)->GetGenerationNumber() : 0; }

void CPDFPage::Print(std::ostream& out) const {
    out << std::to_string(GetObjectNumber()) + " " + std::to_string(GetGenerationNumber()) + " obj";
}

}  // namespace QORPDF
