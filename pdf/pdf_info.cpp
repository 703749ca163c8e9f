/*
 * Keeps a document's information texts and dates, builds the indirect object that carries them,
 * and finds indirect objects by their /Type. Values reach the record through its setters or, for
 * entries read from a file, through Take, which puts aside plain values it has no field for.
 * MakeInfoObject writes the record's own texts before those entries, and AddInfoObject registers
 * the result and withdraws the one it registered earlier. The collector compares the objects in
 * the document's map with a small filter dictionary that holds just the wanted /Type.
 */
#include "pdf/pdf_info.h"

#include <algorithm>

#include "foundation/files.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_scalars.h"

namespace QORPDF {

namespace {

// "D:" and 14 digits: 2 + 4 for the year + 5 times 2 for month, day, hour, minute and second.
constexpr size_t kPdfDateLength = 16;

// The date with "D:" in front when it lacks one; the length checked before
// anything is stored.
std::string CheckedPdfDate(const std::string& date) {
    // A small "d:" counts as a prefix too and is kept as given. 14 characters without a prefix
    // become 16 and pass; a prefixed date with a "Z" after the seconds has 17 and raises.
    bool prefixed = date.size() >= 2 && (date[0] == 'D' || date[0] == 'd') && date[1] == ':';
    std::string result = prefixed ? date : "D:" + date;
    if (result.size() != kPdfDateLength) {
        QOR::ThrowTextException("Invalid PDF date string. A date value has the format 'D:yyyymmddHHMMSS'!");
    }
    return result;
}

}  // namespace

std::string MakePdfDate() { return "D:" + QOR::FormatCurrentTime("%Y%m%d%H%M%S").ToStdString(); }

// The modification date copies the creation date instead of asking the clock again, so the two
// cannot differ by a second. This relies on creationDate_ being declared before modificationDate_,
// since members are initialized in that order.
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
    for (const auto& [key, value] : otherEntries_) {
        // The record's own texts are already in place and win over a file's entry of the same key;
        // among entries with equal keys the first one stays.
        if (!info->HasExactKey(key)) info->SetExact(key, value);
    }
    return object;
}

void CPDFInfoRecord::Take(const std::string& key, const PDFValuePtr& value) {
    if (!value) return;
    if (value->GetTypeId() == qorPdfString) {
        const auto& string = static_cast<const CPDFString&>(*value);
        // UTF-16 texts hold 0 bytes of their own.
        const std::string text = string.GetText();
        const std::pair<const char*, std::string*> texts[] = {
            {"/Title", &title_},       {"/Author", &author_},   {"/Subject", &subject_},
            {"/Keywords", &keywords_}, {"/Creator", &creator_}, {"/Producer", &producer_},
            {"/CreationDate", &creationDate_},
        };
        for (const auto& [name, field] : texts) {
            if (key == name) {
                *field = text;
                // GiveDatesTo looks at this flag, so that a creation date read from a file is not
                // replaced by another record's.
                if (field == &creationDate_) creationDateRead_ = true;
                return;
            }
        }
        if (key == "/ModDate") return;
    }
    // Strings under other keys arrive here, and so do known keys whose value is no string: a
    // /Title holding a name is put aside and written only while title_ is empty. Values of other
    // types, such as arrays and dictionaries, are dropped.
    switch (value->GetTypeId()) {
        case qorPdfString:
        case qorPdfName:
        case qorPdfInteger:
        case qorPdfReal:
        case qorPdfBool:
            otherEntries_.emplace_back(key, value);
            break;
        default:
            break;
    }
}

PDFValuePtr CPDFInfoRecord::AddInfoObject() {
    PDFValuePtr object = MakeInfoObject();
    document_->AddObject(object);
    // The earlier object is removed only if its key still leads to that very object; it may have
    // left the document meanwhile, or its key may now belong to another.
    if (added_ && document_->FindByTransferKey(added_->GetObjectKey()) == added_) {
        document_->RemoveIndirectObject(static_cast<const CPDFObject*>(added_.get()));
    }
    added_ = object;
    return object;
}

void CPDFInfoRecord::GiveDatesTo(CPDFInfoRecord& other) const {
    other.modificationDate_ = modificationDate_;
    if (!other.creationDateRead_) other.creationDate_ = creationDate_;
}

namespace {

// Whether value is an indirect object whose dictionary matches filter.
bool ObjectMatches(const PDFValuePtr& value, const CPDFDictionary& filter) {
    // The type check must come before the cast, which is unchecked; the content is tested the same
    // way before it is treated as a dictionary.
    if (!value || value->GetTypeId() != qorPdfObject) return false;
    const PDFValuePtr& content = static_cast<CPDFObject&>(*value).GetValue();
    return content && content->GetTypeId() == qorPdfDictionary &&
           static_cast<CPDFDictionary&>(*content).Matches(filter);
}

}  // namespace

void CPDFStructureCollector::Collect(const char* type, CPDFObjectMap& result) const {
    PDFValuePtr filterValue = NewDictionary(document_);
    auto& filter = static_cast<CPDFDictionary&>(*filterValue);
    filter.SetName("/Type", type);
    result.RemoveAll();
    CPDFObjectMap& objects = document_->GetObjectMap();
    objects.ForEachName([&](const CPDFObjectKey& key, const PDFValuePtr& value) {
        // A key already in the result keeps its first object.
        if (ObjectMatches(value, filter) && result.IndexOf(key) < 0) result.Set(key, value);
    });
}

bool CPDFStructureCollector::IsStructureObject(const PDFValuePtr& value) const {
    if (!value || value->GetTypeId() != qorPdfObject) return false;
    PDFValuePtr filter = NewDictionary(document_);
    for (const char* type : {"/Info", "/Catalog", "/Pages"}) {
        // One filter serves all three types, its /Type being set anew in each round.
        CastToDictionary(filter)->SetName("/Type", type);
        if (ObjectMatches(value, *CastToDictionary(filter))) return true;
    }
    return false;
}

}  // namespace QORPDF
