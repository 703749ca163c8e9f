#include "pdf/pdf_document.h"

#include "foundation/number_parsing.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_reference.h"

namespace QORPDF {

namespace {

std::string ObjectKey(int32_t objectNumber, const std::string& sourceKey) {
    return std::to_string(objectNumber) + "-" + sourceKey;
}

// Drops the targets of the references inside value (not following them): the
// links by which indirect objects keep each other alive.
void ReleaseReferenceTargets(const PDFValuePtr& value) {
    if (!value) return;
    switch (value->GetTypeId()) {
        case qorPdfReference:
            static_cast<CPDFRef&>(*value).ReleaseTarget();
            break;
        case qorPdfArray:
            for (const PDFValuePtr& element : static_cast<CPDFArray&>(*value).GetValues()) {
                ReleaseReferenceTargets(element);
            }
            break;
        case qorPdfDictionary:
            for (const PDFValuePtr& element : static_cast<CPDFDictionary&>(*value).GetValues()) {
                ReleaseReferenceTargets(element);
            }
            break;
        case qorPdfObject:
            ReleaseReferenceTargets(static_cast<CPDFObject&>(*value).GetValue());
            break;
        default:
            break;
    }
}

}  // namespace

CPDFDocument::CPDFDocument()
    : crossReferenceTable_(std::make_shared<CPDFCrt>()),
      catalogEntries_(std::make_shared<CPDFDictionary>(this)),
      infoRecord_(this),
      structureCollector_(this),
      objects_(100000) {}

CPDFDocument::~CPDFDocument() {
    for (const PDFValuePtr& value : objects_.GetValues()) ReleaseReferenceTargets(value);
    ReleaseReferenceTargets(catalogEntries_);
    ReleaseReferenceTargets(crossReferenceTable_->GetTrailer());
}

void CPDFDocument::GetNextFreeObject(int32_t* objectNumber, int32_t* generationNumber) {
    crossReferenceTable_->GetNextFreeObject(objectNumber, generationNumber);
}

int32_t CPDFDocument::GetNextFreeObjectNumber() { return crossReferenceTable_->GetNextFreeObjectNumber(); }

CPDFDictionary* CPDFDocument::GetCatalogEntries() const {
    return static_cast<CPDFDictionary*>(catalogEntries_.get());
}

PDFValuePtr CPDFDocument::AddObject(const PDFValuePtr& value) {
    if (!value) QOR::ThrowTextException("Null pointer provided for object");
    bool isObject = value->GetTypeId() == qorPdfObject;
    if (isObject && value->GetObjectNumber() >= 1) {
        std::string alias = value->GetTransferKey();
        if (HasTransferKey(alias)) QOR::ThrowTextException("Object already present in object map");
        objects_.Set(alias, value);
    }
    int32_t number = 0;
    int32_t generation = 0;
    GetNextFreeObject(&number, &generation);
    std::shared_ptr<CPDFObject> object;
    if (isObject) {
        object = std::static_pointer_cast<CPDFObject>(value);
        object->SetObjectNumber(number);
        object->SetGenerationNumber(generation);
    } else {
        object = std::make_shared<CPDFObject>(this, value, 0, 0);
        object->SetObjectNumber(number);
        object->SetGenerationNumber(generation);
        object->SetChanged(false);
    }
    object->SetSourceKey(GetSourceKey());
    std::string key = object->GetTransferKey();
    if (HasTransferKey(key)) QOR::ThrowTextException("Object already present in object map");
    objects_.Set(key, object);
    crossReferenceTable_->AddEntry(number, generation, 0, 'n');
    return object;
}

void CPDFDocument::RemoveObject(int32_t objectNumber) {
    std::string key = ObjectKey(objectNumber, GetSourceKey());
    if (HasTransferKey(key)) objects_.Set(key, PDFValuePtr());
}

void CPDFDocument::RemoveIndirectObject(const CPDFObject* object) {
    if (object) RemoveObject(object->GetObjectNumber());
}

int32_t CPDFDocument::RemoveObjects(const std::vector<PDFValuePtr>& values) {
    for (const PDFValuePtr& value : values) {
        if (value && value->GetTypeId() == qorPdfObject) RemoveIndirectObject(static_cast<CPDFObject*>(value.get()));
    }
    return static_cast<int32_t>(values.size());
}

void CPDFDocument::RemoveObjectsOf(CPDFObjectMap& map) { RemoveObjects(map.GetValues()); }

PDFValuePtr CPDFDocument::FindByTransferKey(const std::string& key) const {
    int index = objects_.IndexOf(key);
    return index < 0 ? PDFValuePtr() : objects_.GetAt(index);
}

bool CPDFDocument::HasObjectWithKey(int32_t objectNumber, const std::string& sourceKey) const {
    return HasTransferKey(ObjectKey(objectNumber, sourceKey));
}

PDFValuePtr CPDFDocument::FindObjectWithKey(int32_t objectNumber, const std::string& sourceKey) const {
    return FindByTransferKey(ObjectKey(objectNumber, sourceKey));
}

bool CPDFDocument::HasObjectOf(int32_t objectNumber, const CPDFDocument* document) const {
    return HasTransferKey(ObjectKey(objectNumber, AddressKey(document)));
}

PDFValuePtr CPDFDocument::FindObjectOf(int32_t objectNumber, const CPDFDocument* document) const {
    return FindByTransferKey(ObjectKey(objectNumber, AddressKey(document)));
}

int32_t CPDFDocument::CountOwnObjects() const {
    std::string own = GetSourceKey();
    const std::vector<PDFValuePtr>& values = objects_.GetValues();
    int32_t count = 0;
    for (const std::string& key : objects_.GetNames()) {
        int index = objects_.IndexOf(key);
        if (!values[static_cast<size_t>(index)] || key.size() < own.size()) continue;
        if (QOR::EqualsNoCase(key.substr(key.size() - own.size()), own)) ++count;
    }
    return count;
}

void CPDFDocument::AddCrossReferenceEntry(int32_t objectNumber, int32_t generationNumber, int32_t offset,
                                          unsigned char kind) {
    crossReferenceTable_->AddEntry(objectNumber, generationNumber, offset, kind);
}

}  // namespace QORPDF
