#include "pdf/pdf_info.h"

#include "foundation/files.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"

namespace QORPDF {

namespace {

constexpr size_t kPdfDateLength = 16;

// The date with "D:" in front when it lacks one; the length checked before
// anything is stored.
std::string CheckedPdfDate(const std::string& date) {
    bool prefixed = date.size() >= 2 && (date[0] == 'D' || date[0] == 'd') && date[1] == ':';
    std::string result = prefixed ? date : "D:" + date;
    if (result.size() != kPdfDateLength) {
        QOR::ThrowTextException("Invalid PDF date string. A date value has the format 'D:yyyymmddHHMMSS'!");
    }
    return result;
}

}  // namespace

std::string MakePdfDate() { return "D:" + QOR::FormatCurrentTime("%Y%m%d%H%M%S").ToStdString(); }

CPDFInfoRecord::CPDFInfoRecord(CPDFDocument* document)
    : document_(document), creationDate_(MakePdfDate()), modificationDate_(creationDate_) {}

void CPDFInfoRecord::SetCreationDate(const std::string& date) { creationDate_ = CheckedPdfDate(date); }

void CPDFInfoRecord::SetModificationDate(const std::string& date) { modificationDate_ = CheckedPdfDate(date); }

PDFValuePtr CPDFInfoRecord::MakeInfoObject() const {
    CPDFDictionary* info = nullptr;
    PDFValuePtr object = NewIndirectObjectWithDictionary(document_, &info);
    const std::pair<const char*, const std::string*> fields[] = {
        {"/Creator", &creator_}, {"/Title", &title_},     {"/Producer", &producer_},
        {"/Author", &author_},   {"/Subject", &subject_}, {"/Keywords", &keywords_},
        {"/ModDate", &modificationDate_}, {"/CreationDate", &creationDate_},
    };
    for (const auto& [key, text] : fields) {
        if (!text->empty()) info->SetString(key, *text, false);
    }
    return object;
}

PDFValuePtr CPDFInfoRecord::AddInfoObject() const {
    PDFValuePtr object = MakeInfoObject();
    document_->AddObject(object);
    return object;
}

void CPDFStructureCollector::Collect(const char* type, CPDFObjectMap& result) const {
    PDFValuePtr filterValue = NewDictionary(document_);
    auto& filter = static_cast<CPDFDictionary&>(*filterValue);
    filter.SetName("/Type", type);
    result.RemoveAll();
    CPDFObjectMap& objects = document_->GetObjectMap();
    for (const std::string& key : objects.GetNames()) {
        PDFValuePtr value = *objects.GetValue(key);
        if (!value || value->GetTypeId() != qorPdfObject) continue;
        PDFValuePtr content = static_cast<CPDFObject&>(*value).GetValue();
        if (!content || content->GetTypeId() != qorPdfDictionary) continue;
        if (!static_cast<CPDFDictionary&>(*content).Matches(filter)) continue;
        if (result.IndexOf(key) < 0) result.Set(key, value);
    }
}

}  // namespace QORPDF
