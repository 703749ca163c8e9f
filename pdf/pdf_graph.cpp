// The operations on the graph of values: resolving references (reading the
// object from the file on demand), copying values with everything they reference
// into another document, the two walks over the graph, and the transfer map.
//
// Files decide how deep references chain (an outline's /Next chain can be tens
// of thousands of objects long), so nothing here recurses through references:
// the walks keep their own stack, and a copy defers the content of every indirect
// object it makes to the outermost Clone call, which copies them one by one.
// Direct nesting (arrays in dictionaries in arrays) is bounded by the parser.

#include <utility>
#include <vector>

#include "foundation/number_parsing.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_transfer.h"
#include "pdf/pdf_update.h"

namespace QORPDF {

namespace {

// Registers an object read or copied into document. The updateable registration
// of documents that append updates takes the place of AddObject there.
void RegisterReadObject(CPDFDocument* document, const PDFValuePtr& object, bool updateable) {
    if (updateable && document->IsUpdateable()) {
        static_cast<CPDFUpdateableDocument*>(document)->AddObject(object);
    } else {
        document->AddObject(object);
    }
}

// ---- Deferred copying of indirect objects' content ----

struct PendingContent {
    std::shared_ptr<CPDFObject> copy;
    PDFValuePtr content;
};

struct CloneArguments {
    CPDFDocument* source;
    CPDFDocument* target;
    CPDFCopyMap* copyMap;
    CPDFKeySet* structureKeys;
    bool updateable;
};

thread_local std::vector<PendingContent>* t_pendingContent = nullptr;

// Opened by every Clone that can reach indirect objects. The outermost one owns
// the list of contents still to copy and copies them in Finish, after its own
// result (and every reference's target on the way) is complete.
class CloneScope {
public:
    CloneScope() : owner_(t_pendingContent == nullptr) {
        if (owner_) t_pendingContent = &pending_;
    }
    ~CloneScope() {
        if (owner_) t_pendingContent = nullptr;
    }
    CloneScope(const CloneScope&) = delete;
    CloneScope& operator=(const CloneScope&) = delete;

    void Finish(const CloneArguments& a) {
        if (!owner_) return;
        while (!pending_.empty()) {
            PendingContent item = std::move(pending_.back());
            pending_.pop_back();
            PDFValuePtr copy = FindTransferred(item.content, a.target);
            if (!copy) copy = item.content->Clone(a.source, a.target, *a.copyMap, *a.structureKeys, a.updateable);
            if (copy) item.copy->SetValue(copy);
        }
    }

private:
    bool owner_;
    std::vector<PendingContent> pending_;
};

// The copy of an element: the one already transferred, or a new one.
PDFValuePtr CopyOf(const PDFValuePtr& value, const CloneArguments& a) {
    PDFValuePtr copy = FindTransferred(value, a.target);
    if (copy) return copy;
    return value->Clone(a.source, a.target, *a.copyMap, *a.structureKeys, a.updateable);
}

// Whether value is an indirect object holding a page dictionary (/Type /Page).
bool IsPageObject(const PDFValuePtr& value) {
    if (!value || value->GetTypeId() != qorPdfObject) return false;
    const PDFValuePtr& content = static_cast<CPDFObject&>(*value).GetValue();
    if (!content || content->GetTypeId() != qorPdfDictionary) return false;
    const auto& dictionary = static_cast<CPDFDictionary&>(*content);
    if (!dictionary.HasKey("/Type")) return false;
    const PDFValuePtr type = dictionary.Get("/Type");
    return type && type->GetTypeId() == qorPdfName &&
           QOR::EqualsNoCase(static_cast<CPDFName&>(*type).GetName(), "/Page");
}

// Stores value in the copy map under key (replacing what was there).
void MapKey(CPDFCopyMap& map, const CPDFObjectKey& key, CPDFObjectBase* value) { map.Set(key, value); }

// The transfer map of the program.
QOR::CIndexedVector<TransferEntryPtr>& TransferMap() {
    static QOR::CIndexedVector<TransferEntryPtr> map(1000);
    return map;
}

}  // namespace

// ---- Resolving ----

PDFValuePtr CPDFRef::Resolve(CPDFDocument* alternative, bool updateable) {
    if (target_) return target_;
    CPDFDocument* document = GetDocument();
    PDFValuePtr found = document->FindObjectWithKey(objectNumber_, GetInternedSourceKey());
    if (!found && alternative != nullptr) {
        found = alternative->FindObjectWithKey(objectNumber_, GetInternedSourceKey());
    }
    if (!found) {
        const std::shared_ptr<CPDFParser>& parser = document->GetParser();
        if (!parser) {
            QOR::ThrowTextException(
                "Referenced object not found in crt and there is no parser assigned to read the missing referenced "
                "object!");
        }
        found = parser->ReadObject(this);
        RegisterReadObject(document, found, updateable && document->IsUpdateable());
    }
    target_ = found;
    return target_;
}

// ---- Transfer map ----

CTransferObjectsMapEntry::CTransferObjectsMapEntry(CPDFDocument* sourceDocument, const CPDFObjectBase* sourceObject,
                                                   CPDFDocument* targetDocument, const PDFValuePtr& targetObject)
    : sourceDocument_(sourceDocument), sourceObject_(sourceObject), targetDocument_(targetDocument),
      targetObject_(targetObject) {
    if (sourceObject == nullptr || !targetObject) QOR::ThrowTextException("Null Poiuter!");
    if (sourceObject->GetTypeId() != qorPdfObject || targetObject->GetTypeId() != qorPdfObject) {
        QOR::ThrowTextException("potObject expected!");
    }
    sourceObjectNumber_ = sourceObject->GetObjectNumber();
    sourceGenerationNumber_ = sourceObject->GetGenerationNumber();
    targetObjectNumber_ = targetObject->GetObjectNumber();
    targetGenerationNumber_ = targetObject->GetGenerationNumber();
}

void AddTransferEntry(const TransferEntryPtr& entry) {
    if (entry) TransferMap().Set(std::to_string(entry->GetSourceObjectNumber()), entry);
}

TransferEntryPtr FindTransferEntry(const CPDFObjectBase* value) {
    if (value == nullptr || value->GetTypeId() != qorPdfObject) return TransferEntryPtr();
    auto& map = TransferMap();
    int index = map.IndexOf(std::to_string(value->GetObjectNumber()));
    return index < 0 ? TransferEntryPtr() : map.GetAt(index);
}

TransferEntryPtr FindTransferEntry(const PDFValuePtr& value) { return FindTransferEntry(value.get()); }

PDFValuePtr FindTransferred(const PDFValuePtr& value, CPDFDocument* target) {
    TransferEntryPtr entry = FindTransferEntry(value);
    // The map is keyed by the object number alone: an entry left by another
    // object with the same number (of another document) is not this one's copy.
    if (!entry || target == nullptr || entry->GetSourceObject() != value.get()) return PDFValuePtr();
    return target->FindObjectOf(entry->GetTargetObjectNumber(), entry->GetTargetDocument());
}

void ClearTransferMap() { TransferMap().RemoveAll(); }

// ---- Copies ----

PDFValuePtr CPDFNull::Clone(CPDFDocument*, CPDFDocument* target, CPDFCopyMap&, CPDFKeySet&, bool) const {
    auto copy = std::make_shared<CPDFNull>(target);
    copy->SetChanged(true);
    return copy;
}

PDFValuePtr CPDFBool::Clone(CPDFDocument*, CPDFDocument* target, CPDFCopyMap&, CPDFKeySet&, bool) const {
    auto copy = std::make_shared<CPDFBool>(target, value_);
    copy->SetChanged(true);
    return copy;
}

PDFValuePtr CPDFNumber::Clone(CPDFDocument*, CPDFDocument* target, CPDFCopyMap&, CPDFKeySet&, bool) const {
    if (digits_) {
        auto copy = std::make_shared<CPDFNumber>(target, isInteger_, value_, *digits_);
        copy->SetChanged(true);
        return copy;
    }
    auto copy = std::make_shared<CPDFNumber>(target, int32_t{0});
    if (isInteger_) {
        copy->SetInteger(static_cast<int32_t>(value_));
    } else {
        copy->SetReal(value_);
    }
    return copy;
}

PDFValuePtr CPDFString::Clone(CPDFDocument*, CPDFDocument* target, CPDFCopyMap&, CPDFKeySet&, bool) const {
    // Copies are written in hex form.
    auto copy = std::make_shared<CPDFString>(target, bytes_.GetData(), static_cast<size_t>(GetLength()), true);
    copy->SetChanged(true);
    return copy;
}

PDFValuePtr CPDFName::Clone(CPDFDocument*, CPDFDocument* target, CPDFCopyMap&, CPDFKeySet&, bool) const {
    auto copy = std::make_shared<CPDFName>(target, name_);
    copy->SetChanged(true);
    return copy;
}

PDFValuePtr CPDFArray::Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap,
                             CPDFKeySet& structureKeys, bool updateable) const {
    CloneArguments a{source, target, &copyMap, &structureKeys, updateable};
    CloneScope scope;
    auto copy = std::make_shared<CPDFArray>(target);
    for (const PDFValuePtr& element : values_) {
        if (!element) continue;
        PDFValuePtr elementCopy = CopyOf(element, a);
        if (elementCopy) copy->Add(elementCopy);
    }
    scope.Finish(a);
    return copy;
}

PDFValuePtr CPDFDictionary::Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap,
                                  CPDFKeySet& structureKeys, bool updateable) const {
    CloneArguments a{source, target, &copyMap, &structureKeys, updateable};
    CloneScope scope;
    auto copy = std::make_shared<CPDFDictionary>(target);
    for (const CEntry& entry : entries_) {
        if (!entry.value) continue;
        PDFValuePtr valueCopy = CopyOf(entry.value, a);
        if (valueCopy) copy->SetExact(entry.key, valueCopy);
    }
    scope.Finish(a);
    return copy;
}

PDFValuePtr CPDFObject::Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap,
                              CPDFKeySet& structureKeys, bool updateable) const {
    CloneArguments a{source, target, &copyMap, &structureKeys, updateable};
    CloneScope scope;
    auto copy = std::make_shared<CPDFObject>(target);
    if (updateable && target->IsUpdateable()) {
        RegisterReadObject(target, copy, true);
    } else {
        target->TransferObject(copy);
    }
    if (source != target) AddTransferEntry(std::make_shared<CTransferObjectsMapEntry>(source, this, target, copy));
    if (hasStream_) copy->SetStream(stream_);
    if (content_) t_pendingContent->push_back(PendingContent{copy, content_});
    scope.Finish(a);
    return copy;
}

PDFValuePtr CPDFRef::Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap,
                           CPDFKeySet& structureKeys, bool updateable) const {
    CloneArguments a{source, target, &copyMap, &structureKeys, updateable};
    const CPDFObjectKey key = GetObjectKey();
    // Structure objects (page tree nodes, catalogs, information dictionaries) are
    // not followed: a page's /Parent would otherwise bring every page along.
    if (structureKeys.Contains(key) || (target_ && structureKeys.Contains(target_->GetObjectKey()))) {
        return PDFValuePtr();
    }
    CloneScope scope;
    auto copy = std::make_shared<CPDFRef>(target, objectNumber_, generationNumber_);
    auto* self = const_cast<CPDFRef*>(this);
    PDFValuePtr object;
    int index = copyMap.IndexOf(key);
    if (index < 0) {
        PDFValuePtr resolved = ResolveOrFail(*self, source, updateable);
        const PDFValuePtr transferred = FindTransferred(resolved, target);
        // A page is copied as a page, never because another refers to it (a
        // link's destination): the reference leads to its copy when the page is
        // copied too, else it becomes null.
        if (!transferred && resolved && resolved->GetDocument() != target && IsPageObject(resolved)) {
            auto none = std::make_shared<CPDFNull>(target);
            none->SetChanged(true);
            return none;
        }
        MapKey(copyMap, key, copy.get());
        if (target_) MapKey(copyMap, target_->GetObjectKey(), copy.get());
        object = transferred ? transferred : resolved->Clone(source, target, copyMap, structureKeys, updateable);
    } else {
        CPDFObjectBase* stored = copyMap.GetAt(index);
        PDFValuePtr found;
        if (stored != nullptr && stored->GetTypeId() == qorPdfReference) {
            found = static_cast<CPDFRef*>(stored)->Resolve(source, updateable);
        }
        if (!found) QOR::ThrowTextException("Referenced Object is no Object!");
        object = found->GetDocument() != target ? CopyOf(found, a) : found;
    }
    if (!object || object->GetTypeId() != qorPdfObject) QOR::ThrowTextException("Referenced Object is no Object!");
    copy->SetTarget(object);
    copy->SetObjectNumber(object->GetObjectNumber());
    copy->SetGenerationNumber(object->GetGenerationNumber());
    copy->SetSourceKey(object->GetInternedSourceKey());
    scope.Finish(a);
    return copy;
}

// ---- Walks ----

namespace {

// Pushes the values of a container so that they are taken in their walk order:
// array elements in order, dictionary values in the order of the name index.
void PushChildren(CPDFObjectBase* value, std::vector<CPDFObjectBase*>& stack) {
    switch (value->GetTypeId()) {
        case qorPdfArray: {
            const std::vector<PDFValuePtr>& elements = static_cast<CPDFArray*>(value)->GetValues();
            for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
                if (*it) stack.push_back(it->get());
            }
            break;
        }
        case qorPdfDictionary: {
            std::vector<PDFValuePtr> values = static_cast<CPDFDictionary*>(value)->GetValuesInIndexOrder();
            for (auto it = values.rbegin(); it != values.rend(); ++it) {
                if (*it) stack.push_back(it->get());
            }
            break;
        }
        case qorPdfObject: {
            const PDFValuePtr& content = static_cast<CPDFObject*>(value)->GetValue();
            if (content) stack.push_back(content.get());
            break;
        }
        default:
            break;
    }
}

// An indirect object not walked yet: its key is recorded. False when it was.
bool FirstVisit(CPDFObjectBase* object, CPDFKeySet& visited) {
    const CPDFObjectKey key = object->GetObjectKey();
    if (visited.Contains(key)) return false;
    visited.Add(key);
    return true;
}

}  // namespace

void CPDFObjectBase::CollectReferencedObjects(CPDFObjectMap& objects, CPDFKeySet& visited) {
    std::vector<CPDFObjectBase*> stack{this};
    while (!stack.empty()) {
        CPDFObjectBase* value = stack.back();
        stack.pop_back();
        switch (value->GetTypeId()) {
            case qorPdfReference: {
                if (visited.Contains(value->GetObjectKey())) break;
                PDFValuePtr object = static_cast<CPDFRef*>(value)->Resolve();
                if (!object) break;
                objects.Set(object->GetObjectKey(), object);
                stack.push_back(object.get());
                break;
            }
            case qorPdfObject:
                if (FirstVisit(value, visited)) PushChildren(value, stack);
                break;
            default:
                PushChildren(value, stack);
                break;
        }
    }
}

void CPDFObjectBase::CollectDictionaries(const CPDFDictionary& filter, std::vector<CPDFDictionary*>& found,
                                         CPDFKeySet& visited) {
    std::vector<CPDFObjectBase*> stack{this};
    while (!stack.empty()) {
        CPDFObjectBase* value = stack.back();
        stack.pop_back();
        switch (value->GetTypeId()) {
            case qorPdfDictionary: {
                auto* dictionary = static_cast<CPDFDictionary*>(value);
                if (dictionary->Matches(filter)) {
                    found.push_back(dictionary);
                } else {
                    PushChildren(value, stack);
                }
                break;
            }
            case qorPdfReference: {
                if (visited.Contains(value->GetObjectKey())) break;
                PDFValuePtr object = static_cast<CPDFRef*>(value)->Resolve();
                if (object) stack.push_back(object.get());
                break;
            }
            case qorPdfObject:
                if (FirstVisit(value, visited)) PushChildren(value, stack);
                break;
            default:
                PushChildren(value, stack);
                break;
        }
    }
}

}  // namespace QORPDF
