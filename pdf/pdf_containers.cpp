#include "pdf/pdf_containers.h"

#include "foundation/number_parsing.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"

namespace QORPDF {

namespace {

void RequireValue(const PDFValuePtr& value) {
    if (!value) QOR::ThrowTextException("Null Object!");
}

bool IsOmittedReference(const PDFValuePtr& value) {
    return value->GetTypeId() == qorPdfReference && static_cast<const CPDFRef&>(*value).IsOmitted();
}

bool ChangedOrHasChanges(const PDFValuePtr& value) { return value && (value->IsChanged() || value->HasChanges()); }

// A key with its ASCII letters upper-cased: the spelling family it belongs to.
std::string FoldedKey(const std::string& key) {
    std::string folded = key;
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return folded;
}

}  // namespace

// ---- CPDFArray ----

CPDFArray::CPDFArray(CPDFDocument* document) : CPDFObjectBase(qorPdfArray, document, 0, 0) {}

void CPDFArray::Adopt(const PDFValuePtr& value) {
    RequireValue(value);
    value->SetParent(this);
    SetChanged(true);
}

void CPDFArray::Add(const PDFValuePtr& value) {
    Adopt(value);
    values_.push_back(value);
}

void CPDFArray::InsertFirst(const PDFValuePtr& value) {
    Adopt(value);
    values_.insert(values_.begin(), value);
}

void CPDFArray::RemoveAt(int32_t index) {
    GetAt(index);
    values_.erase(values_.begin() + index);
    SetChanged(true);
}

void CPDFArray::SetAt(int32_t index, const PDFValuePtr& value) {
    GetAt(index);
    Adopt(value);
    values_[static_cast<size_t>(index)] = value;
}

PDFValuePtr CPDFArray::GetAt(int32_t index) const {
    if (index < 0 || index >= GetCount()) QOR::ThrowTextException("PDF Array index out of bounds!");
    return values_[static_cast<size_t>(index)];
}

PDFValuePtr CPDFArray::GetTypedAt(int32_t index, int32_t typeId) const {
    PDFValuePtr value = GetAt(index);
    if (!value) QOR::ThrowTextException("No object has been found");
    if (value->GetTypeId() != typeId) QOR::ThrowTextException("Required object has different type");
    return value;
}

bool CPDFArray::ContainsText(const PDFValuePtr& value) const {
    if (!value) return false;
    std::string text = value->ToString();
    for (const PDFValuePtr& element : values_) {
        if (element && element->GetTypeId() == value->GetTypeId() && QOR::EqualsNoCase(element->ToString(), text)) {
            return true;
        }
    }
    return false;
}

bool CPDFArray::HasChanges() const {
    for (const PDFValuePtr& element : values_) {
        if (ChangedOrHasChanges(element)) return true;
    }
    return false;
}

std::string CPDFArray::ToString() const {
    std::string text = "[";
    bool first = true;
    for (const PDFValuePtr& element : values_) {
        if (!element) continue;
        if (!first) text += ' ';
        text += element->ToString();
        first = false;
    }
    text += ']';
    return text;
}

// ---- CPDFDictionary ----

CPDFDictionary::CPDFDictionary(CPDFDocument* document)
    : CPDFObjectBase(qorPdfDictionary, document, 0, 0), entries_(10), folded_(1, 10) {
    entries_.SetStoreOriginalKeys(1);
}

int CPDFDictionary::SlotOf(const std::string& key) const {
    int slot = entries_.IndexOf(key);
    if (slot >= 0) return slot;
    int first = -1;
    return folded_.GetValue(FoldedKey(key), &first) ? first : -1;
}

void CPDFDictionary::Store(int slot, const std::string& key, const PDFValuePtr& value) {
    RequireValue(value);
    value->SetParent(this);
    SetChanged(true);
    if (slot >= 0) {
        entries_.GetAt(slot) = value;
        return;
    }
    entries_.Add(key, value);
    const int32_t added = entries_.GetCount() - 1;
    nextFolded_.push_back(-1);
    lastFolded_.push_back(added);
    const std::string folded = FoldedKey(key);
    int first = -1;
    if (!folded_.GetValue(folded, &first)) {
        folded_.SetAt(folded, added);
        return;
    }
    nextFolded_[static_cast<size_t>(lastFolded_[static_cast<size_t>(first)])] = added;
    lastFolded_[static_cast<size_t>(first)] = added;
}

void CPDFDictionary::Set(const std::string& key, const PDFValuePtr& value) { Store(SlotOf(key), key, value); }

void CPDFDictionary::SetExact(const std::string& key, const PDFValuePtr& value) {
    Store(entries_.IndexOf(key), key, value);
}

std::vector<PDFValuePtr> CPDFDictionary::GetValuesInIndexOrder() const {
    std::vector<std::string> folded;
    folded_.GetKeys(folded);
    const std::vector<PDFValuePtr>& values = entries_.GetValues();
    std::vector<PDFValuePtr> ordered;
    ordered.reserve(values.size());
    for (const std::string& key : folded) {
        int slot = -1;
        folded_.GetValue(key, &slot);
        for (; slot >= 0; slot = nextFolded_[static_cast<size_t>(slot)]) ordered.push_back(values[static_cast<size_t>(slot)]);
    }
    return ordered;
}

void CPDFDictionary::SetEntry(const PDFValuePtr& name, const PDFValuePtr& value) {
    if (!name) {
        if (value) value->SetParent(this);
        SetChanged(true);
        return;
    }
    Set(name->GetTypeId() == qorPdfName ? static_cast<const CPDFName&>(*name).GetName() : name->ToString(), value);
}

void CPDFDictionary::SetString(const std::string& key, const std::string& text, bool hexForm) {
    Set(key, std::make_shared<CPDFString>(GetDocument(), text, hexForm));
}

void CPDFDictionary::SetName(const std::string& key, const std::string& name) {
    Set(key, std::make_shared<CPDFName>(GetDocument(), name));
}

void CPDFDictionary::SetInteger(const std::string& key, int32_t value) {
    Set(key, std::make_shared<CPDFNumber>(GetDocument(), value));
}

void CPDFDictionary::SetReal(const std::string& key, double value) {
    Set(key, std::make_shared<CPDFNumber>(GetDocument(), value));
}

void CPDFDictionary::SetBool(const std::string& key, bool value) {
    Set(key, std::make_shared<CPDFBool>(GetDocument(), value));
}

void CPDFDictionary::SetReference(const std::string& key, int32_t objectNumber, int32_t generationNumber) {
    Set(key, std::make_shared<CPDFRef>(GetDocument(), objectNumber, generationNumber));
}

PDFValuePtr CPDFDictionary::Get(const std::string& key) const {
    int slot = SlotOf(key);
    if (slot < 0) QOR::ThrowTextExceptionFormat("Entry '%s' not available!", key.c_str());
    return entries_.GetAt(slot);
}

int32_t CPDFDictionary::GetTypeOf(const std::string& key) const {
    PDFValuePtr value = Get(key);
    return value ? value->GetTypeId() : qorPdfNoContent;
}

PDFValuePtr CPDFDictionary::GetAt(int32_t slot) const { return entries_.GetAt(slot); }

PDFValuePtr CPDFDictionary::GetTyped(const std::string& key, int32_t typeId, bool followReferences,
                                     const char* prefix) const {
    std::string lead = prefix ? std::string(prefix) + " " : std::string();
    int index = SlotOf(key);
    if (index < 0) QOR::ThrowTextExceptionFormat("%sObject '%s' has not been found!", lead.c_str(), key.c_str());
    PDFValuePtr value = entries_.GetAt(index);
    if (value && value->GetTypeId() == typeId) return value;
    if (!followReferences || !value || value->GetTypeId() != qorPdfReference) {
        QOR::ThrowTextExceptionFormat("%sRequested object '%s' has different type", lead.c_str(), key.c_str());
    }
    PDFValuePtr object = static_cast<CPDFRef&>(*value).Resolve();
    if (typeId == qorPdfObject) {
        if (!object || object->GetTypeId() != qorPdfObject) {
            QOR::ThrowTextExceptionFormat("%sRequested object '%s' not available", lead.c_str(), key.c_str());
        }
        return object;
    }
    PDFValuePtr content;
    if (object && object->GetTypeId() == qorPdfObject) content = static_cast<CPDFObject&>(*object).GetValue();
    if (!content || content->GetTypeId() != typeId) {
        QOR::ThrowTextExceptionFormat("%sRequested object '%s' (indirect reference) has different type", lead.c_str(),
                                      key.c_str());
    }
    return content;
}

CPDFArray* CPDFDictionary::GetArray(const std::string& key, bool followReferences, const char* prefix) const {
    return static_cast<CPDFArray*>(GetTyped(key, qorPdfArray, followReferences, prefix).get());
}

CPDFBool* CPDFDictionary::GetBool(const std::string& key, bool followReferences, const char* prefix) const {
    return static_cast<CPDFBool*>(GetTyped(key, qorPdfBool, followReferences, prefix).get());
}

CPDFNumber* CPDFDictionary::GetNumber(const std::string& key, bool followReferences, const char* prefix) const {
    return static_cast<CPDFNumber*>(GetTyped(key, qorPdfInteger, followReferences, prefix).get());
}

CPDFName* CPDFDictionary::GetName(const std::string& key, bool followReferences, const char* prefix) const {
    return static_cast<CPDFName*>(GetTyped(key, qorPdfName, followReferences, prefix).get());
}

CPDFRef* CPDFDictionary::GetReference(const std::string& key, bool followReferences, const char* prefix) const {
    return static_cast<CPDFRef*>(GetTyped(key, qorPdfReference, followReferences, prefix).get());
}

CPDFDictionary* CPDFDictionary::GetDictionary(const std::string& key, bool followReferences,
                                              const char* prefix) const {
    return static_cast<CPDFDictionary*>(GetTyped(key, qorPdfDictionary, followReferences, prefix).get());
}

CPDFObject* CPDFDictionary::GetIndirectObject(const std::string& key, bool followReferences,
                                              const char* prefix) const {
    return static_cast<CPDFObject*>(GetTyped(key, qorPdfObject, followReferences, prefix).get());
}

bool CPDFDictionary::Matches(const CPDFDictionary& filter) const {
    const std::vector<PDFValuePtr> filterValues = filter.entries_.GetValues();
    const std::vector<std::string>& filterKeys = filter.entries_.GetOriginalKeys();
    for (size_t i = 0; i < filterValues.size(); ++i) {
        if (!filterValues[i]) continue;
        int index = SlotOf(filterKeys[i]);
        if (index < 0) return false;
        PDFValuePtr value = entries_.GetAt(index);
        if (value && value->GetTypeId() == qorPdfReference) {
            PDFValuePtr object = static_cast<CPDFRef&>(*value).Resolve();
            value = object && object->GetTypeId() == qorPdfObject ? static_cast<CPDFObject&>(*object).GetValue()
                                                                    : PDFValuePtr();
        }
        if (!value || !QOR::EqualsNoCase(value->ToString(), filterValues[i]->ToString())) return false;
    }
    return true;
}

bool CPDFDictionary::HasChanges() const {
    for (const PDFValuePtr& value : entries_.GetValues()) {
        if (ChangedOrHasChanges(value)) return true;
    }
    return false;
}

std::string CPDFDictionary::ToString() const {
    const std::vector<PDFValuePtr>& values = entries_.GetValues();
    const std::vector<std::string>& keys = entries_.GetOriginalKeys();
    std::string text = "<<\r\n";
    for (size_t i = 0; i < values.size(); ++i) {
        const PDFValuePtr& value = values[i];
        if (!value || IsOmittedReference(value)) continue;
        if (i > 0) text += "\r\n";
        text += FormatPdfName(keys[i]);
        if (value->GetTypeId() != qorPdfName) text += ' ';
        text += value->ToString();
    }
    text += ">>";
    return text;
}

}  // namespace QORPDF
