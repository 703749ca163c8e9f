#include "pdf/pdf_document.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "foundation/number_parsing.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_read_budget.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_transfer.h"
#include "pdf/pdf_value_walk.h"

namespace QORPDF {

namespace {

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
            static_cast<CPDFDictionary&>(*value).ForEachEntry(
                [](const std::string&, const PDFValuePtr& element) { ReleaseReferenceTargets(element); });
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
    : ownSourceKey_(&*sourceKeys_.emplace(AddressKey(this)).first),
      crossReferenceTable_(std::make_shared<CPDFCrt>()),
      catalogEntries_(std::make_shared<CPDFDictionary>(this)),
      infoRecord_(this),
      structureCollector_(this),
      objects_(100000) {
    objects_.SetStoreOriginalKeys(1);
}

const CPDFSourceKey& CPDFDocument::InternSourceKey(const std::string& key) {
    auto found = sourceKeys_.find(std::string_view(key));
    return found != sourceKeys_.end() ? *found : *sourceKeys_.emplace(key).first;
}

const CPDFSourceKey& CPDFDocument::InternSourceKey(const CPDFSourceKey& key) {
    auto found = sourceKeys_.find(std::string_view(key.text));
    return found != sourceKeys_.end() ? *found : *sourceKeys_.emplace(key).first;
}

CPDFDocument::~CPDFDocument() {
    for (const PDFValuePtr& value : objects_.GetValues()) ReleaseReferenceTargets(value);
    for (const PDFPagePtr& page : pages_) ReleaseReferenceTargets(page->GetObject());
    ReleaseReferenceTargets(catalogEntries_);
    ReleaseReferenceTargets(crossReferenceTable_->GetTrailer());
    ReleaseReferenceTargets(trailer_);
    ReleaseReferenceTargets(fileTrailer_);
    ReleaseReferenceTargets(root_);
}

void CPDFDocument::GetNextFreeObject(int32_t* objectNumber, int32_t* generationNumber) {
    crossReferenceTable_->GetNextFreeObject(objectNumber, generationNumber);
}

int32_t CPDFDocument::GetNextFreeObjectNumber() { return crossReferenceTable_->GetNextFreeObjectNumber(); }

CPDFDictionary* CPDFDocument::GetCatalogEntries() const {
    return static_cast<CPDFDictionary*>(catalogEntries_.get());
}

PDFValuePtr CPDFDocument::AddObject(const PDFValuePtr& value) { return AddObjectTo(value, *crossReferenceTable_); }

PDFValuePtr CPDFDocument::AddObjectTo(const PDFValuePtr& value, CPDFCrt& table) {
    if (!value) QOR::ThrowTextException("Null pointer provided for object");
    bool isObject = value->GetTypeId() == qorPdfObject;
    if (isObject && value->GetObjectNumber() >= 1) {
        // The map keeps a view of the source key: one this document holds.
        const CPDFObjectKey alias(value->GetObjectNumber(), value->GetDocument() == this
                                                                ? value->GetInternedSourceKey()
                                                                : InternSourceKey(value->GetInternedSourceKey()));
        if (HasTransferKey(alias)) QOR::ThrowTextException("Object already present in object map");
        objects_.Add(alias, value);
    }
    int32_t number = 0;
    int32_t generation = 0;
    GetNextFreeObject(&number, &generation);
    number = UnusedOwnNumber(number, table);
    std::shared_ptr<CPDFObject> object;
    if (isObject) {
        object = std::static_pointer_cast<CPDFObject>(value);
        object->SetObjectNumber(number);
        object->SetGenerationNumber(generation);
    } else {
        object = std::make_shared<CPDFObject>(this, value);
        object->SetObjectNumber(number);
        object->SetGenerationNumber(generation);
        object->SetChanged(false);
    }
    // A value keeps a source key its own document holds; the map one this
    // document holds.
    if (object->GetDocument() == this) {
        object->SetInternedSourceKey(*ownSourceKey_);
    } else {
        object->SetSourceKey(*ownSourceKey_);
    }
    const CPDFObjectKey key(number, *ownSourceKey_);
    if (HasTransferKey(key)) QOR::ThrowTextException("Object already present in object map");
    objects_.Add(key, object);
    highestOwnNumber_ = std::max(highestOwnNumber_, number);
    table.AddEntry(number, generation, 0, 'n');
    return object;
}

int32_t CPDFDocument::UnusedOwnNumber(int32_t candidate, const CPDFCrt& table) const {
    // An object taken out keeps its key (emptied) and its number: what still
    // refers to it must never lead to a later object. The table forgets a number
    // it no longer writes, the document does not.
    if (candidate > highestOwnNumber_) return candidate;
    if (highestOwnNumber_ < CPDFCrt::kMaxObjectNumber) return highestOwnNumber_ + 1;
    // Every number up to the largest was given once: the lowest one free in both
    // (the table has none free below its candidate).
    CPDFCrtEntry entry;
    for (int32_t number = std::max(candidate, 1); number <= CPDFCrt::kMaxObjectNumber; ++number) {
        if (!HasTransferKey(CPDFObjectKey(number, *ownSourceKey_)) && !table.FindEntry(number, &entry)) return number;
    }
    QOR::ThrowTextException("No object number is left for a new object!");
}

void CPDFDocument::AddObjectKeepingNumber(const std::shared_ptr<CPDFObject>& object, CPDFCrt& table) {
    const CPDFObjectKey key(object->GetObjectNumber(), *ownSourceKey_);
    if (HasTransferKey(key)) QOR::ThrowTextException("Object already present in object map");
    object->SetInternedSourceKey(*ownSourceKey_);
    objects_.Add(key, object);
    highestOwnNumber_ = std::max(highestOwnNumber_, object->GetObjectNumber());
    table.AddEntry(object->GetObjectNumber(), object->GetGenerationNumber(), 0, 'n');
}

void CPDFDocument::RemoveObject(int32_t objectNumber) {
    const CPDFObjectKey key(objectNumber, *ownSourceKey_);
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

PDFValuePtr CPDFDocument::FindByTransferKey(const CPDFObjectKey& key) const {
    int index = objects_.IndexOf(key);
    return index < 0 ? PDFValuePtr() : objects_.GetAt(index);
}

bool CPDFDocument::HasObjectWithKey(int32_t objectNumber, const std::string& sourceKey) const {
    return HasTransferKey(std::to_string(objectNumber) + "-" + sourceKey);
}

PDFValuePtr CPDFDocument::FindObjectWithKey(int32_t objectNumber, const std::string& sourceKey) const {
    return FindByTransferKey(std::to_string(objectNumber) + "-" + sourceKey);
}

PDFValuePtr CPDFDocument::FindObjectWithKey(int32_t objectNumber, const CPDFSourceKey& sourceKey) const {
    return FindByTransferKey(CPDFObjectKey(objectNumber, sourceKey));
}

bool CPDFDocument::HasObjectOf(int32_t objectNumber, const CPDFDocument* document) const {
    // Another document is known by its address only: it may be gone.
    if (document == this) return HasTransferKey(CPDFObjectKey(objectNumber, *ownSourceKey_));
    return HasObjectWithKey(objectNumber, AddressKey(document));
}

PDFValuePtr CPDFDocument::FindObjectOf(int32_t objectNumber, const CPDFDocument* document) const {
    if (document == this) return FindByTransferKey(CPDFObjectKey(objectNumber, *ownSourceKey_));
    return FindObjectWithKey(objectNumber, AddressKey(document));
}

std::vector<std::string> CPDFDocument::GetObjectKeys() const {
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(objects_.GetCount()));
    objects_.ForEachName([&](const CPDFObjectKey& key, const PDFValuePtr&) { keys.push_back(key.ToString()); });
    return keys;
}

int32_t CPDFDocument::CountOwnObjects() const {
    int32_t count = 0;
    ForEachOwnObject([&](const PDFValuePtr&) { ++count; });
    return count;
}

void CPDFDocument::AddCrossReferenceEntry(int32_t objectNumber, int32_t generationNumber, int64_t offset,
                                          unsigned char kind) {
    crossReferenceTable_->AddEntry(objectNumber, generationNumber, offset, kind);
}


// ---- What a parsed file gave ----

PDFValuePtr CPDFDocument::GetFileInfo() const {
    CPDFDictionary* trailer = GetDictionaryOf(fileTrailer_, false);
    if (trailer == nullptr || !trailer->HasKey("/Info")) return PDFValuePtr();
    return trailer->Get("/Info");
}

int32_t CPDFDocument::GetDataSourceSize() const { return dataSource_ ? dataSource_->GetSize() : 0; }

void CPDFDocument::Parse() {
    if (dataSource_ == nullptr) QOR::ThrowTextException("There is no datasource assigned!");
    parser_ = std::make_shared<CPDFParser>(dataSource_, this);
    try {
        parser_->ReadDocument(this);
    } catch (const QOR::CTextException& e) {
        QOR::ThrowTextException((std::string("Can't parse PDF file! ") + e.GetText()).c_str());
    }
    fileGenerations_.clear();
    for (const CPDFCrtEntry& entry : crossReferenceTable_->GetEntries()) {
        if (entry.kind == 'n' && entry.generationNumber != 0) {
            fileGenerations_[entry.objectNumber] = entry.generationNumber;
        }
    }
    // The file's numbers of its catalog and page tree root: a whole write makes
    // both anew.
    auto referredNumber = [](const CPDFDictionary* dictionary, const char* key) {
        const PDFValuePtr value = dictionary && dictionary->HasKey(key) ? dictionary->Get(key) : PDFValuePtr();
        return value && value->GetTypeId() == qorPdfReference ? value->GetObjectNumber() : 0;
    };
    fileRootNumber_ = referredNumber(GetDictionaryOf(fileTrailer_, false), "/Root");
    filePagesNumber_ = referredNumber(GetDictionaryOf(root_, false), "/Pages");
}

bool CPDFDocument::FindFileNumbers(const CPDFObjectBase* object, int32_t* objectNumber, int32_t* generationNumber) {
    if (object == nullptr || !parser_) return false;
    // An object read from the file is registered under the file's number and
    // source key first (the entry before its own).
    const std::string& file = parser_->GetInternedSourceKey().text;
    const std::vector<PDFValuePtr>& values = objects_.GetValues();
    const std::vector<CPDFObjectKey>& keys = objects_.GetOriginalKeys();
    if (fileNumbersScanEnd_ > values.size()) fileNumbersScanEnd_ = 0;  // the map was emptied
    for (; fileNumbersScanEnd_ < values.size(); ++fileNumbersScanEnd_) {
        const PDFValuePtr& value = values[fileNumbersScanEnd_];
        const CPDFObjectKey& key = keys[fileNumbersScanEnd_];
        if (value && value->GetTypeId() == qorPdfObject && key.source == file) {
            const auto [entry, added] = fileNumbers_.try_emplace(value.get(), CFileNumber{value, key.number});
            if (!added && entry->second.object.expired()) entry->second = CFileNumber{value, key.number};
        }
    }
    const auto found = fileNumbers_.find(object);
    int32_t number = found != fileNumbers_.end() && found->second.object.lock().get() == object ? found->second.number : 0;
    // The catalog and page tree root a whole write made stand for the file's.
    CPDFDictionary* catalog = number == 0 ? GetDictionaryOf(root_, false) : nullptr;
    if (catalog != nullptr && object == catalog->GetParent()) {
        number = fileRootNumber_;
    } else if (catalog != nullptr && catalog->HasKey("/Pages") && Followed(*catalog, "/Pages").get() == object) {
        number = filePagesNumber_;
    }
    if (number <= 0) return false;
    *objectNumber = number;
    const auto generation = fileGenerations_.find(number);
    *generationNumber = generation == fileGenerations_.end() ? 0 : generation->second;
    return true;
}

// ---- Pages ----

PDFPagePtr CPDFDocument::GetPage(int32_t n) const {
    if (n < 0 || n >= GetPageCount()) QOR::ThrowTextException("Page does not exist!");
    return pages_[static_cast<size_t>(n)];
}

PDFPagePtr CPDFDocument::AppendPage() {
    pages_.push_back(std::make_shared<CPDFPage>());
    return pages_.back();
}

void CPDFDocument::SetPageObject(int32_t n, const PDFValuePtr& object) { GetPage(n)->SetObject(object); }

PDFValuePtr CPDFDocument::GetPageObject(int32_t n) const { return GetPage(n)->GetObject(); }

namespace {

// The indirect object that holds a page tree node's dictionary.
PDFValuePtr HolderOf(CPDFDocument& document, CPDFDictionary* node) {
    CPDFObject* holder = CastToObject(node->GetParent());
    PDFValuePtr found = document.FindByTransferKey(holder->GetObjectKey());
    if (!found) QOR::ThrowTextException("Null Object!");
    return found;
}

}  // namespace

namespace {

// A copy of a direct value of document: arrays and dictionaries are copied,
// references lead to the objects the value's references lead to.
PDFValuePtr CopyDirectValue(CPDFDocument* document, const PDFValuePtr& value) {
    switch (value->GetTypeId()) {
        case qorPdfArray: {
            auto copy = std::make_shared<CPDFArray>(document);
            for (const PDFValuePtr& element : static_cast<CPDFArray&>(*value).GetValues()) {
                if (element) copy->Add(CopyDirectValue(document, element));
            }
            return copy;
        }
        case qorPdfDictionary: {
            auto copy = std::make_shared<CPDFDictionary>(document);
            static_cast<CPDFDictionary&>(*value).ForEachEntry([&](const std::string& key, const PDFValuePtr& element) {
                if (element) copy->SetExact(key, CopyDirectValue(document, element));
            });
            return copy;
        }
        case qorPdfReference: {
            const auto& reference = static_cast<const CPDFRef&>(*value);
            auto copy =
                std::make_shared<CPDFRef>(document, reference.GetObjectNumber(), reference.GetGenerationNumber());
            copy->SetSourceKey(reference.GetInternedSourceKey());
            copy->SetOmitted(reference.IsOmitted());
            if (reference.GetTarget()) copy->SetTarget(reference.GetTarget());
            return copy;
        }
        case qorPdfObject:
            return value;
        default: {
            // Scalars copy themselves without the maps.
            CPDFCopyMap unused(1);
            CPDFKeySet none;
            return value->Clone(document, document, unused, none, false);
        }
    }
}

}  // namespace

PDFValuePtr CPDFDocument::CopyPageObject(const PDFValuePtr& page) {
    auto* object = CastToObject(page);
    auto copy = std::make_shared<CPDFObject>(this);
    if (object->GetValue()) copy->SetValue(CopyDirectValue(this, object->GetValue()));
    if (object->HasStream()) copy->SetStream(object->GetStream());
    // What the page inherits comes from its own ancestors, while the copy still
    // names them: the copy goes below another node.
    MakeInheritedAttributesExplicit(GetDictionaryOf(copy, false));
    AddObject(copy);
    GiveOwnAnnotations(copy);
    return copy;
}

namespace {

CPDFArray* ArrayOf(const PDFValuePtr& value) {
    return value && value->GetTypeId() == qorPdfArray ? static_cast<CPDFArray*>(value.get()) : nullptr;
}

// The annotations a page lists: each its indirect object, or the dictionary
// written in the list.
std::vector<PDFValuePtr> AnnotationsOf(const CPDFDictionary* page) {
    std::vector<PDFValuePtr> found;
    CPDFArray* annots = page ? ArrayOf(Followed(*page, "/Annots")) : nullptr;
    if (annots == nullptr) return found;
    for (const PDFValuePtr& element : annots->GetValues()) {
        PDFValuePtr annotation = Followed(element);
        if (GetDictionaryOf(annotation, false)) found.push_back(annotation);
    }
    return found;
}

// The /Fields array of the catalog's form; null without one.
CPDFArray* FormFieldsOf(const PDFValuePtr& catalog) {
    CPDFDictionary* dictionary = GetDictionaryOf(catalog, false);
    CPDFDictionary* form = dictionary ? GetDictionaryOf(Followed(*dictionary, "/AcroForm"), false) : nullptr;
    return form ? ArrayOf(Followed(*form, "/Fields")) : nullptr;
}

// The bytes of a string value ("" for any other value).
std::string BytesOf(const PDFValuePtr& value) {
    if (!value || value->GetTypeId() != qorPdfString) return std::string();
    const auto& string = static_cast<const CPDFString&>(*value);
    return std::string(reinterpret_cast<const char*>(string.GetData()),
                       static_cast<size_t>(std::max(0, string.GetSize() - 1)));
}

// Gives a copied top field a name no top field of the form has: its name with
// "+1" (or "+2", ...) after it, in the name's own encoding.
void RenameCopiedField(CPDFDocument* document, CPDFDictionary& field, std::set<std::string>& names) {
    if (!field.HasKey("/T")) return;
    const PDFValuePtr old = field.Get("/T");
    if (!old || old->GetTypeId() != qorPdfString) return;
    const std::string name = BytesOf(old);
    const bool utf16 = name.size() >= 2 && name[0] == '\xFE' && name[1] == '\xFF';
    std::string unique;
    for (int n = 1; unique.empty() || names.count(unique) != 0; ++n) {
        const std::string suffix = "+" + std::to_string(n);
        unique = name;
        for (char c : suffix) {
            if (utf16) unique += '\0';
            unique += c;
        }
    }
    names.insert(unique);
    field.Set("/T", NewString(document, unique, static_cast<const CPDFString&>(*old).IsHexForm()));
}

}  // namespace

void CPDFDocument::GiveOwnAnnotations(const PDFValuePtr& page) {
    CPDFDictionary* dictionary = GetDictionaryOf(page, false);
    CPDFArray* list = dictionary ? ArrayOf(Followed(*dictionary, "/Annots")) : nullptr;
    if (list == nullptr) return;
    // Each annotation a copy of its own: its direct values copied, what it refers
    // to (appearances) shared.
    PDFValuePtr annots = NewArray(this);
    std::unordered_map<const CPDFObjectBase*, PDFValuePtr> copies;
    std::vector<PDFValuePtr> made;
    for (const PDFValuePtr& element : list->GetValues()) {
        if (!element) continue;
        const PDFValuePtr annotation = Followed(element);
        if (!GetDictionaryOf(annotation, false)) {
            CastToArray(annots)->Add(CopyDirectValue(this, element));
            continue;
        }
        if (annotation->GetTypeId() != qorPdfObject) {
            PDFValuePtr copy = CopyDirectValue(this, annotation);
            made.push_back(copy);
            CastToArray(annots)->Add(copy);
            continue;
        }
        PDFValuePtr& copy = copies[annotation.get()];
        if (!copy) {
            auto object = std::make_shared<CPDFObject>(this);
            object->SetValue(CopyDirectValue(this, static_cast<CPDFObject&>(*annotation).GetValue()));
            copy = AddObject(object);
            made.push_back(copy);
        }
        CastToArray(annots)->Add(NewReferenceTo(this, copy));
    }
    dictionary->Set("/Annots", annots);
    // A copy names the new page, and an annotation of the page it refers to (a
    // pop-up and its parent) by that one's copy.
    for (const PDFValuePtr& copy : made) {
        CPDFDictionary* annotation = GetDictionaryOf(copy, true);
        annotation->ForEachEntry([&](const std::string& key, const PDFValuePtr& value) {
            if (!value || value->GetTypeId() != qorPdfReference) return;
            if (key == "/P") {
                annotation->SetExact(key, NewReferenceTo(this, page));
                return;
            }
            auto known = copies.find(Followed(value).get());
            if (known != copies.end()) annotation->SetExact(key, NewReferenceTo(this, known->second));
        });
    }
    // A widget's field and the fields above it are copied too, each copy holding
    // only the copies below it; the top one joins the form under a name of its own.
    CPDFArray* fields = nullptr;
    try {
        fields = FormFieldsOf(root_);
    } catch (const CPDFBudgetError&) {
        throw;
    } catch (const QOR::CTextException&) {
    }
    std::set<std::string> names;
    bool namesGathered = false;
    std::unordered_map<const CPDFObjectBase*, PDFValuePtr> fieldCopies;
    for (const PDFValuePtr& copy : made) {
        CPDFDictionary* widget = GetDictionaryOf(copy, true);
        if (!HasName(*widget, "/Subtype", "/Widget") || copy->GetTypeId() != qorPdfObject) continue;
        PDFValuePtr child = copy;
        CPDFDictionary* below = widget;
        std::set<const CPDFObjectBase*> visited;
        while (below->HasKey("/Parent")) {
            const PDFValuePtr parent = Followed(*below, "/Parent");
            CPDFDictionary* field = GetDictionaryOf(parent, false);
            if (field == nullptr || parent->GetTypeId() != qorPdfObject || !visited.insert(parent.get()).second) {
                child.reset();
                break;
            }
            PDFValuePtr& fieldCopy = fieldCopies[parent.get()];
            const bool known = static_cast<bool>(fieldCopy);
            if (!known) {
                auto object = std::make_shared<CPDFObject>(this);
                PDFValuePtr content = CopyDirectValue(this, static_cast<CPDFObject&>(*parent).GetValue());
                CastToDictionary(content)->Set("/Kids", NewArray(this));
                object->SetValue(content);
                fieldCopy = AddObject(object);
            }
            GetDictionaryOf(fieldCopy, true)->GetArray("/Kids", false)->Add(NewReferenceTo(this, child));
            below->Set("/Parent", NewReferenceTo(this, fieldCopy));
            if (known) {
                child.reset();
                break;
            }
            child = fieldCopy;
            below = GetDictionaryOf(fieldCopy, true);
        }
        // A widget without /Parent is a field itself when it has a name or a type.
        if (!child || (child == copy && !widget->HasKey("/T") && !widget->HasKey("/FT"))) continue;
        if (!namesGathered && fields != nullptr) {
            for (const PDFValuePtr& top : fields->GetValues()) {
                CPDFDictionary* field = GetDictionaryOf(Followed(top), false);
                if (field != nullptr && field->HasKey("/T")) names.insert(BytesOf(field->Get("/T")));
            }
        }
        namesGathered = true;
        RenameCopiedField(this, *below, names);
        if (fields != nullptr) fields->Add(NewReferenceTo(this, child));
    }
}

bool CPDFDocument::HoldsPage(const CPDFObjectBase* object) const {
    return std::any_of(pages_.begin(), pages_.end(),
                       [&](const PDFPagePtr& holder) { return holder->GetObject().get() == object; });
}

int32_t CPDFDocument::ImportPage(const PDFPagePtr& page) { return ImportPages({page}); }

int32_t CPDFDocument::ImportPages(const std::vector<PDFPagePtr>& pages) {
    for (const PDFPagePtr& page : pages) {
        if (!page || !page->GetObject()) QOR::ThrowTextException("Null pointer provided for page");
    }
    if (!crossReferenceTable_) QOR::ThrowTextException("Cross reference table not present");
    if (pages.empty()) return GetPageCount() - 1;
    for (const PDFPagePtr& page : pages) {
        if (GetDictionaryOf(page->GetObject(), false) == nullptr) {
            QOR::ThrowTextException("Page object is expected to be dict !");
        }
    }
    const std::vector<CPDFDictionary*> path = PathToLastPagesNode();

    // What each source gives: one copy map and one set of structure keys, so
    // that an object the pages share is copied once.
    struct SourceCopy {
        CPDFDocument* source;
        std::unique_ptr<CPDFCopyMap> copyMap;
        CPDFKeySet structureKeys;
    };
    std::vector<SourceCopy> sources;
    auto sourceCopyOf = [&](CPDFDocument* source) -> SourceCopy& {
        for (SourceCopy& known : sources) {
            if (known.source == source) return known;
        }
        sources.push_back(SourceCopy{source, std::make_unique<CPDFCopyMap>(10000), CPDFKeySet()});
        // The source's page tree nodes and catalog are not copied with the
        // pages: their /Parent is set here, or by the writer's page tree.
        CollectStructureKeys(sources.back().structureKeys);
        source->CollectStructureKeys(sources.back().structureKeys);
        return sources.back();
    };

    // Every page of another document gets its object here first, so that a
    // reference from one page to another of them (a link's destination) finds
    // the copy, whichever comes first. A page met a second time is a copy of
    // the first one's copy.
    std::vector<PDFValuePtr> objects(pages.size());
    std::vector<size_t> firstOf(pages.size());
    // The objects of this document's page list, gathered once when a page of its
    // own is met: the list does not change until the pages are appended.
    std::unordered_set<const CPDFObjectBase*> held;
    bool heldGathered = false;
    auto heldPage = [&](const CPDFObjectBase* object) {
        if (!heldGathered) {
            for (const PDFPagePtr& holder : pages_) held.insert(holder->GetObject().get());
            heldGathered = true;
        }
        return held.count(object) != 0;
    };
    std::unordered_map<const CPDFObjectBase*, size_t> first;
    try {
        for (size_t i = 0; i < pages.size(); ++i) {
            const PDFValuePtr& object = pages[i]->GetObject();
            CPDFDocument* source = object->GetDocument();
            firstOf[i] = source == this ? i : first.emplace(object.get(), i).first->second;
            if (source == this || firstOf[i] != i) continue;
            CastToObject(object);
            sourceCopyOf(source);
            auto copy = std::make_shared<CPDFObject>(this);
            TransferObject(copy);
            AddTransferEntry(std::make_shared<CTransferObjectsMapEntry>(source, object.get(), this, copy));
            objects[i] = copy;
        }
        for (size_t i = 0; i < pages.size(); ++i) {
            const PDFValuePtr& object = pages[i]->GetObject();
            CPDFDocument* source = object->GetDocument();
            if (firstOf[i] != i) {
                objects[i] = CopyPageObject(objects[firstOf[i]]);
            } else if (source != this) {
                auto* original = CastToObject(object);
                MakeInheritedAttributesExplicit(GetDictionaryOf(object, false));
                SourceCopy& from = sourceCopyOf(source);
                auto* copy = static_cast<CPDFObject*>(objects[i].get());
                if (original->HasStream()) copy->SetStream(original->GetStream());
                if (original->GetValue()) {
                    copy->SetValue(original->GetValue()->Clone(source, this, *from.copyMap, from.structureKeys, false));
                }
            } else if (heldPage(object.get()) ||
                       (object->GetObjectNumber() != 0 && FindByTransferKey(object->GetObjectKey()) != object)) {
                // A page of this document's list (or one removed from it) is
                // taken in as a page of its own that shares what the page uses.
                objects[i] = CopyPageObject(object);
            } else {
                objects[i] = object;
                if (!HasTransferKey(object->GetObjectKey())) TransferObject(object);
            }
        }
    } catch (...) {
        // The pages are not taken in: the page objects made for them go again.
        for (size_t i = 0; i < pages.size(); ++i) {
            if (objects[i] && objects[i] != pages[i]->GetObject()) RemoveIndirectObject(CastToObject(objects[i]));
        }
        throw;
    }
    for (const PDFValuePtr& object : objects) AppendImportedPage(object, path);
    return GetPageCount() - 1;
}

int32_t CPDFDocument::AppendNewPage(const PDFValuePtr& object) {
    if (GetDictionaryOf(object, false) == nullptr) QOR::ThrowTextException("Page object is expected to be dict !");
    const std::vector<CPDFDictionary*> path = PathToLastPagesNode();
    TransferObject(object);
    AppendImportedPage(object, path);
    return GetPageCount() - 1;
}

std::vector<CPDFDictionary*> CPDFDocument::PathToLastPagesNode() {
    // From the root node, always the last kid while that is a node.
    std::vector<CPDFDictionary*> path;
    if (!root_) return path;
    CPDFDictionary* node = CastToDictionary(root_)->GetDictionary("/Pages", true);
    std::set<CPDFDictionary*> visited;
    for (;;) {
        if (!QOR::EqualsNoCase(node->GetName("/Type", true)->GetName(), "/Pages")) {
            QOR::ThrowTextException("Node type is expected to be /Pages !");
        }
        if (!visited.insert(node).second) QOR::ThrowTextException("Node type is expected to be /Pages !");
        node->GetNumber("/Count", true);
        path.push_back(node);
        CPDFArray* kids = node->GetArray("/Kids", true);
        // An empty node (an empty document) takes the page itself.
        if (kids->GetCount() == 0) break;
        CPDFDictionary* last = GetDictionaryOf(Dereference(kids->GetAt(kids->GetCount() - 1)), true);
        if (QOR::EqualsNoCase(last->GetName("/Type", true)->GetName(), "/Page")) break;
        node = last;
    }
    HolderOf(*this, path.back());
    return path;
}

void CPDFDocument::AppendImportedPage(const PDFValuePtr& object, const std::vector<CPDFDictionary*>& path) {
    AppendPage()->SetObject(object);
    if (path.empty()) return;
    // The page has what it inherited where it came from (or was made with
    // everything it has): it takes nothing from the nodes it goes below.
    for (CPDFDictionary* node : path) MoveInheritedAttributesToKids(node);
    for (CPDFDictionary* node : path) {
        CPDFNumber* count = node->GetNumber("/Count", true);
        count->SetInteger(count->GetInteger() + 1);
    }
    CPDFDictionary* parent = path.back();
    parent->GetArray("/Kids", true)->Add(NewReferenceTo(this, object));
    GetDictionaryOf(object, true)->Set("/Parent", NewReferenceTo(this, HolderOf(*this, parent)));
}

void CPDFDocument::DeletePageObjects(int32_t n) {
    PDFValuePtr object = GetPage(n)->GetObject();
    // The entries before this one that hold the same object: the page tree's
    // reference to this entry is the one after theirs.
    int32_t earlier = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (object && pages_[static_cast<size_t>(i)]->GetObject() == object) ++earlier;
    }
    pages_.erase(pages_.begin() + n);
    if (!object) return;
    CPDFDictionary* page = GetDictionaryOf(object, false);
    // The page leaves its parent's /Kids, and every node above counts one page less.
    if (page != nullptr && page->HasKey("/Parent")) {
        try {
            PDFValuePtr parentObject = Dereference(page->Get("/Parent"));
            CPDFDictionary* parent = GetDictionaryOf(parentObject, false);
            CPDFArray* kids = parent ? parent->GetArray("/Kids", true) : nullptr;
            int32_t found = -1;
            int32_t met = 0;
            for (int32_t i = 0; kids != nullptr && i < kids->GetCount(); ++i) {
                PDFValuePtr kid = kids->GetAt(i);
                if (kid && kid->GetTypeId() == qorPdfReference && Dereference(kid) == object) {
                    found = i;
                    if (met++ == earlier) break;
                }
            }
            if (found >= 0) kids->RemoveAt(found);
            std::set<CPDFDictionary*> visited;
            for (CPDFDictionary* node = found >= 0 ? parent : nullptr; node && visited.insert(node).second;) {
                if (node->HasKey("/Count")) {
                    CPDFNumber* count = node->GetNumber("/Count", true);
                    count->SetInteger(count->GetInteger() - 1);
                }
                node = node->HasKey("/Parent") ? GetDictionaryOf(Dereference(node->Get("/Parent")), false) : nullptr;
            }
        } catch (const CPDFBudgetError&) {
            throw;
        } catch (const QOR::CTextException&) {
            // A damaged tree: the page still leaves the list and the objects.
        }
    }
    // An object another entry of the list still holds stays.
    if (HoldsPage(object.get())) return;
    for (const PDFValuePtr& annotation : AnnotationsOf(page)) deletedAnnotations_.push_back(annotation);
    RemoveIndirectObject(CastToObject(object));
}

void CPDFDocument::DropFieldsOfDeletedPages(const PDFValuePtr& catalog) {
    if (deletedAnnotations_.empty()) return;
    CPDFArray* fields = FormFieldsOf(catalog);
    if (fields == nullptr) return;
    std::unordered_set<const CPDFDictionary*> deleted, shown;
    for (const PDFValuePtr& annotation : deletedAnnotations_) deleted.insert(GetDictionaryOf(annotation, false));
    for (const PDFPagePtr& holder : pages_) {
        for (const PDFValuePtr& annotation : AnnotationsOf(GetDictionaryOf(holder->GetObject(), false))) {
            shown.insert(GetDictionaryOf(annotation, false));
        }
    }
    // A field goes when it has widgets and each was on a deleted page and is on
    // no page now. The verdict of each field dictionary is found once, from its
    // own and its kids' verdicts, however often /Fields and /Kids name it; a kid
    // that leads back to a field being judged (a loop) adds nothing.
    struct Verdict {
        bool judged = false;
        bool widgets = false;
        bool allGone = true;
        std::vector<CPDFDictionary*> kids;  // the field dictionaries its /Kids names
    };
    // Elements stay where they are while the map grows, so references into it hold.
    std::unordered_map<const CPDFDictionary*, Verdict> verdicts;
    // Whether the field goes.
    auto judge = [&](CPDFDictionary* top) {
        if (top == nullptr) return false;
        // Each field is met first (its kids listed and put on the stack), then
        // judged once every kid above it on the stack has been.
        std::vector<std::pair<CPDFDictionary*, bool>> work{{top, false}};
        while (!work.empty()) {
            const auto [field, kidsDone] = work.back();
            work.pop_back();
            if (!kidsDone) {
                const auto [met, first] = verdicts.emplace(field, Verdict());
                if (!first) continue;
                Verdict& verdict = met->second;
                if (CPDFArray* list = ArrayOf(Followed(*field, "/Kids"))) {
                    for (const PDFValuePtr& kid : list->GetValues()) {
                        if (CPDFDictionary* dictionary = GetDictionaryOf(Followed(kid), false))
                            verdict.kids.push_back(dictionary);
                    }
                }
                work.emplace_back(field, true);
                for (CPDFDictionary* kid : verdict.kids) {
                    if (verdicts.count(kid) == 0) work.emplace_back(kid, false);
                }
                continue;
            }
            Verdict& verdict = verdicts[field];
            if (HasName(*field, "/Subtype", "/Widget")) {
                verdict.widgets = true;
                verdict.allGone = deleted.count(field) != 0 && shown.count(field) == 0;
            }
            for (CPDFDictionary* kid : verdict.kids) {
                const Verdict& below = verdicts[kid];
                if (!below.judged) continue;
                verdict.widgets = verdict.widgets || below.widgets;
                verdict.allGone = verdict.allGone && below.allGone;
            }
            verdict.judged = true;
        }
        const Verdict& verdict = verdicts[top];
        return verdict.widgets && verdict.allGone;
    };
    fields->RemoveIf(
        [&](const PDFValuePtr& element) { return judge(GetDictionaryOf(Followed(element), false)); });
}

// ---- Copying and registering values ----

void CPDFDocument::TransferObject(const PDFValuePtr& value) {
    CPDFCopyMap copyMap(10000);
    TransferValue(copyMap, value);
}

void CPDFDocument::AddTransferMapping(CPDFCopyMap& copyMap, CPDFRef* reference, const PDFValuePtr& object) {
    AddTransferMappingForReference(copyMap, reference, object.get());
}

void CPDFDocument::AddTransferMappingForReference(CPDFCopyMap& copyMap, CPDFRef* reference, CPDFObjectBase* value) {
    const PDFValuePtr& target = reference->GetTarget();
    if (target) CastToObject(target);
    copyMap.Set(reference->GetObjectKey(), value);
    if (target) copyMap.Set(target->GetObjectKey(), value);
}

void CPDFDocument::TransferValue(CPDFCopyMap& copyMap, const PDFValuePtr& value) {
    auto registerObject = [&](const PDFValuePtr& object, std::vector<PDFValuePtr>& stack) {
        if (!object || object->GetTypeId() != qorPdfObject || HasTransferKey(object->GetObjectKey())) return;
        AddObject(object);
        stack.push_back(static_cast<CPDFObject&>(*object).GetValue());
    };
    WalkValues(value, [&](const PDFValuePtr& current, std::vector<PDFValuePtr>& stack) {
        if (!current) return;
        if (current->GetTypeId() == qorPdfObject) {
            registerObject(current, stack);
            return;
        }
        if (current->GetTypeId() != qorPdfReference) return;
        auto* reference = static_cast<CPDFRef*>(current.get());
        if (reference->GetObjectNumber() < 0) return;
        const CPDFObjectKey key = reference->GetObjectKey();
        CPDFObjectBase* found = nullptr;
        int index = copyMap.IndexOf(key);
        if (index >= 0) {
            found = copyMap.GetAt(index);
        } else if (PDFValuePtr inMap = FindByTransferKey(key)) {
            found = CastToObject(inMap);
        }
        if (found == nullptr) {
            PDFValuePtr resolved = ResolveOrFail(*reference);
            AddTransferMapping(copyMap, reference, resolved);
            registerObject(resolved, stack);
            found = resolved.get();
        }
        if (found == nullptr) return;
        reference->SetObjectNumber(found->GetObjectNumber());
        reference->SetGenerationNumber(found->GetGenerationNumber());
        reference->SetSourceKey(found->GetInternedSourceKey());
    });
}

// ---- Page tree nodes ----

void CPDFDocument::PrependKidToPagesNode(const PDFValuePtr& node, const PDFValuePtr& kid, int32_t n) {
    if (!kid) return;
    CPDFDictionary* dictionary = GetDictionaryOf(node, true);
    if (!dictionary->HasKey("/Kids")) QOR::ThrowTextException("Kids entry missing in Pages dictionary!");
    dictionary->GetArray("/Kids", true)->InsertFirst(NewReferenceTo(this, kid));
    CPDFNumber* count = dictionary->GetNumber("/Count", true);
    count->SetInteger(count->GetInteger() + n);
}

int32_t CPDFDocument::AppendPagesToNode(const PDFValuePtr& node, const std::vector<PDFValuePtr>& kids) {
    for (const PDFValuePtr& kid : kids) PrependKidToPagesNode(node, kid, 1);
    return static_cast<int32_t>(kids.size());
}

// ---- Reading ahead ----

void CPDFDocument::ResolveReferences(const PDFValuePtr& value) {
    std::vector<CPDFObjectBase*> work{value.get()};
    while (!work.empty()) {
        CPDFObjectBase* current = work.back();
        work.pop_back();
        if (current == nullptr) continue;
        switch (current->GetTypeId()) {
            case qorPdfReference:
                static_cast<CPDFRef*>(current)->Resolve();
                break;
            case qorPdfArray:
                for (const PDFValuePtr& element : static_cast<CPDFArray*>(current)->GetValues()) work.push_back(element.get());
                break;
            case qorPdfDictionary:
                static_cast<CPDFDictionary*>(current)->ForEachEntry(
                    [&](const std::string&, const PDFValuePtr& element) { work.push_back(element.get()); });
                break;
            case qorPdfObject:
                work.push_back(static_cast<CPDFObject*>(current)->GetValue().get());
                break;
            default:
                break;
        }
    }
}

void CPDFDocument::LoadReferencedObjects() {
    // Resolving registers the objects it reads: the entries there are now are
    // taken, in the order they were made.
    const size_t count = objects_.GetValues().size();
    for (size_t slot = 0; slot < count; ++slot) {
        PDFValuePtr value = objects_.GetValues()[slot];
        if (value) ResolveReferences(value);
    }
}

// ---- Structure ----

void CPDFDocument::AddKeysToSet(CPDFKeySet& keys, CPDFObjectMap& objects) {
    objects.ForEachName([&](const CPDFObjectKey& key, const PDFValuePtr&) { keys.Add(key); });
}

void CPDFDocument::CollectStructureKeys(CPDFKeySet& keys) {
    // Only the entries registered since the last call are looked at: every page a
    // copy takes asks for the keys again, and the object map grows with the
    // document (the entries looked at before keep their keys here, also once
    // emptied).
    const std::vector<PDFValuePtr>& values = objects_.GetValues();
    const std::vector<CPDFObjectKey>& names = objects_.GetOriginalKeys();
    for (; structureScanEnd_ < values.size(); ++structureScanEnd_) {
        const PDFValuePtr& value = values[structureScanEnd_];
        if (structureCollector_.IsStructureObject(value)) structureKeys_.push_back(names[structureScanEnd_]);
    }
    for (const CPDFObjectKey& key : structureKeys_) keys.Add(key);
}

void CPDFDocument::AddUriLinkAnnotation(const QOR::Platform::RECTD& rect, const std::string& uri) {
    AddObject(NewUriLinkAnnotation(this, rect, uri));
}

void CPDFDocument::Dump(std::ostream& out) {
    out << "\n";
    out << "PDF Header : " << headerVersion_ << "\n";
    out << "PDF startxref : " << fileStartXref_ << "\n";
    // A table read from a file may hold entries no classic section can list (an
    // object stream's index past five digits): the dump says so instead.
    try {
        if (crossReferenceTable_) crossReferenceTable_->Write(out);
    } catch (const QOR::CTextException& e) {
        out << e.GetText() << "\n";
    }
    out << "Number of pages : " << GetPageCount() << "\n";
    for (int32_t i = 0; i < GetPageCount(); ++i) {
        out << "Page " << i << " => ";
        pages_[static_cast<size_t>(i)]->Print(out);
        out << "\n";
    }
    out << " -------- THE END -------- \n";
}

}  // namespace QORPDF
