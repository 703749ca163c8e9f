#include "pdf/pdf_form.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/number_parsing.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_crt.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"

namespace QORPDF {

// ---- Appearance ----

CPDFAppearanceDict::CPDFAppearanceDict(CPDFDictionary* dictionary) : dictionary_(dictionary) {
    if (dictionary == nullptr) QOR::ThrowTextException("Appearance dict needs a dictionary");
    if (dictionary->HasKey("/N")) normal_ = GetDictionaryOf(Dereference(dictionary->Get("/N")), true);
    if (dictionary->HasKey("/R")) rollover_ = GetDictionaryOf(Dereference(dictionary->Get("/R")), true);
    if (dictionary->HasKey("/D")) down_ = GetDictionaryOf(Dereference(dictionary->Get("/D")), true);
}

std::shared_ptr<CPDFAppearanceDict> CPDFAppearanceDict::ForFieldWithout(CPDFDictionary* field) {
    PDFValuePtr appearance = NewDictionary(field->GetDocument());
    auto result = std::make_shared<CPDFAppearanceDict>(CastToDictionary(appearance));
    result->unattached_ = appearance;
    result->field_ = field;
    return result;
}

CPDFDictionary* CPDFAppearanceDict::Set(const char* key, const PDFValuePtr& reference) {
    CPDFRef* ref = CastToReference(reference);
    CPDFDictionary* target = GetDictionaryOf(ref->Resolve(), false);
    if (unattached_) {
        field_->Set("/AP", unattached_);
        unattached_.reset();
        field_ = nullptr;
    }
    dictionary_->Set(key, reference);
    return target;
}

void CPDFAppearanceDict::SetNormal(const PDFValuePtr& reference) { normal_ = Set("/N", reference); }
void CPDFAppearanceDict::SetRollover(const PDFValuePtr& reference) { rollover_ = Set("/R", reference); }
void CPDFAppearanceDict::SetDown(const PDFValuePtr& reference) { down_ = Set("/D", reference); }

// ---- Fields ----

CPDFAcroForm::CPDFAcroForm(int32_t kind, int32_t flags, const PDFFieldPtr& parent)
    : parent_(parent), kind_(kind), flags_(flags) {
    switch (kind) {
        case kButton: typeName_ = "/Btn"; break;
        case kChoice: typeName_ = "/Ch"; break;
        case kText: typeName_ = "/Tx"; break;
        case kSignature: typeName_ = "/Sig"; break;
        default: break;
    }
}

PDFFieldPtr CPDFAcroForm::GetKid(int32_t n) const {
    if (n < 0 || n >= GetKidCount()) QOR::ThrowTextException("Kid index out of bounds!");
    return kids_[static_cast<size_t>(n)];
}

void CPDFAcroForm::AddKid(const PDFFieldPtr& kid) {
    if (kid) kids_.push_back(kid);
    changed_ = true;
}

void CPDFAcroForm::SetFlags(int32_t flags) {
    flags_ = flags;
    changed_ = true;
}

void CPDFAcroForm::StoreUnder(const char* key, const PDFValuePtr& value) {
    if (dictionary_ == nullptr) QOR::ThrowTextException("No dictionary is present. Can't set value anywhere");
    dictionary_->Set(key, value);
    dictionary_->SetChanged(true);
    changed_ = true;
}

namespace {

// The form dictionary (/AcroForm) of the document a field dictionary belongs to;
// null without one.
CPDFDictionary* FormDictionaryOf(CPDFDictionary* field) {
    CPDFDocument* document = field->GetDocument();
    CPDFDictionary* catalog = document ? GetDictionaryOf(document->GetRoot(), false) : nullptr;
    return catalog ? GetDictionaryOf(Followed(*catalog, "/AcroForm"), false) : nullptr;
}

// The fields below field that have no kids, in tree order: its widgets (the
// field itself when it has none).
void CollectWidgets(CPDFAcroForm* field, std::vector<CPDFAcroForm*>& widgets) {
    // A tree a caller built may name a field twice: each is taken once.
    std::set<CPDFAcroForm*> met;
    std::vector<CPDFAcroForm*> work{field};
    while (!work.empty()) {
        CPDFAcroForm* current = work.back();
        work.pop_back();
        if (!met.insert(current).second) continue;
        if (!current->HasKids()) widgets.push_back(current);
        for (int32_t i = current->GetKidCount(); i-- > 0;) {
            if (PDFFieldPtr kid = current->GetKid(i)) work.push_back(kid.get());
        }
    }
}

// The content of an indirect object, the value itself otherwise.
PDFValuePtr ContentOf(const PDFValuePtr& value) {
    if (value && value->GetTypeId() == qorPdfObject) return static_cast<CPDFObject&>(*value).GetValue();
    return value;
}

// The states a widget's normal appearance offers (/AP /N as a dictionary of
// appearances by state); null without them (no /AP, or /N one appearance).
CPDFDictionary* NormalStatesOf(CPDFDictionary* widget) {
    CPDFDictionary* appearance = GetDictionaryOf(Followed(*widget, "/AP"), false);
    const PDFValuePtr normal = appearance ? Followed(*appearance, "/N") : PDFValuePtr();
    if (normal && normal->GetTypeId() == qorPdfObject && static_cast<CPDFObject&>(*normal).HasStream()) return nullptr;
    return GetDictionaryOf(normal, false);
}

// The value of key in the field dictionary or, where it has none, in the
// nearest field above it (/Parent); empty without one. The walk up stops where
// a tree deeper than a form may be would begin (a /Parent chain that loops).
PDFValuePtr InheritedEntry(CPDFDictionary* field, const char* key) {
    for (int level = 0; field != nullptr && level <= kMaxFieldDepth + 1; ++level) {
        if (field->HasKey(key)) return Followed(*field, key);
        field = GetDictionaryOf(Followed(*field, "/Parent"), false);
    }
    return PDFValuePtr();
}

// How many fields stand above the field dictionary (/Parent after /Parent), at
// most one more than a form may hold (a /Parent chain that loops).
int ParentDepth(CPDFDictionary* field) {
    int depth = 0;
    for (field = GetDictionaryOf(Followed(*field, "/Parent"), false); field != nullptr && depth <= kMaxFieldDepth + 1;
         field = GetDictionaryOf(Followed(*field, "/Parent"), false)) {
        ++depth;
    }
    return depth;
}

// The bytes of a string value (references followed); false for another value.
bool StringBytes(const PDFValuePtr& value, std::string_view& bytes) {
    const PDFValuePtr content = ContentOf(Followed(value));
    if (!content || content->GetTypeId() != qorPdfString) return false;
    bytes = static_cast<CPDFString&>(*content).GetView();
    return true;
}

// The selected indices (/I) a choice field's value gives: the sorted indices of
// its items (one string, or an array of strings) among the export values of the
// options (an option is a string, or an array of export value and shown text).
// False where an item is not an option or the value is not made of strings.
bool IndicesOfValue(const PDFValuePtr& options, const PDFValuePtr& value, std::vector<int32_t>& indices) {
    const PDFValuePtr list = ContentOf(options);
    const PDFValuePtr content = ContentOf(Followed(value));
    if (!list || list->GetTypeId() != qorPdfArray || !content) return false;
    // Each export value at its first place; an option that is no string matches
    // no item, but keeps its place.
    std::unordered_map<std::string_view, int32_t> places;
    const std::vector<PDFValuePtr>& entries = static_cast<CPDFArray&>(*list).GetValues();
    for (size_t i = 0; i < entries.size(); ++i) {
        PDFValuePtr entry = ContentOf(Followed(entries[i]));
        if (entry && entry->GetTypeId() == qorPdfArray && static_cast<CPDFArray&>(*entry).GetCount() > 0) {
            entry = static_cast<CPDFArray&>(*entry).GetValues().front();
        }
        std::string_view bytes;
        if (StringBytes(entry, bytes)) places.emplace(bytes, static_cast<int32_t>(i));
    }
    std::vector<PDFValuePtr> items;
    if (content->GetTypeId() == qorPdfArray) {
        items = static_cast<CPDFArray&>(*content).GetValues();
    } else {
        items.push_back(content);
    }
    for (const PDFValuePtr& item : items) {
        std::string_view bytes;
        if (!StringBytes(item, bytes)) return false;
        const auto found = places.find(bytes);
        if (found == places.end()) return false;
        indices.push_back(found->second);
    }
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return true;
}

}  // namespace

void CPDFAcroForm::SetValue(const PDFValuePtr& value) {
    value_ = value;
    if (dictionary_ == nullptr) QOR::ThrowTextException("No dictionary is present. Can't set value anywhere");
    // What the widgets show is found first: a file that cannot give an
    // appearance fails before the document changes.
    std::vector<std::pair<CPDFAcroForm*, std::string>> states = StatesShowing(value);
    // A choice field's selected indices, which viewers draw the selection from,
    // follow the value where the field has them: none where an item of the value
    // is not an option.
    const bool hasIndices = kind_ == kChoice && dictionary_->HasKey("/I");
    std::vector<int32_t> indices;
    const bool indexed = hasIndices && IndicesOfValue(InheritedEntry(dictionary_, "/Opt"), value, indices);
    CPDFDictionary* form = FormDictionaryOf(dictionary_);
    StoreUnder("/V", value);
    if (indexed) {
        dictionary_->Set("/I", NewIntegerArrayFrom(dictionary_->GetDocument(), indices));
    } else if (hasIndices) {
        dictionary_->Remove("/I");
    }
    if (form != nullptr) {
        form->SetBool("/NeedAppearances", true);
        // XFA data beside the fields holds the old values, which viewers that
        // prefer it would show: it goes, as form fillers drop it.
        form->Remove("/XFA");
    }
    for (const auto& [widget, state] : states) {
        widget->GetDictionary()->SetName("/AS", state);
        widget->SetChanged(true);
    }
}

std::vector<std::pair<CPDFAcroForm*, std::string>> CPDFAcroForm::StatesShowing(const PDFValuePtr& value) {
    std::vector<std::pair<CPDFAcroForm*, std::string>> states;
    const PDFValuePtr name = kind_ == kButton ? ContentOf(Followed(value)) : PDFValuePtr();
    if (!name || name->GetTypeId() != qorPdfName) return states;
    const std::string state = static_cast<CPDFName&>(*name).GetName();
    std::vector<CPDFAcroForm*> widgets;
    CollectWidgets(this, widgets);
    for (CPDFAcroForm* widget : widgets) {
        CPDFDictionary* choices = widget->GetDictionary() ? NormalStatesOf(widget->GetDictionary()) : nullptr;
        if (choices != nullptr) states.emplace_back(widget, choices->HasExactKey(state) ? state : "/Off");
    }
    return states;
}

void CPDFAcroForm::SetDefaultValue(const PDFValuePtr& value) {
    defaultValue_ = value;
    StoreUnder("/DV", value);
}

void CPDFAcroForm::SetName(const std::string& name) {
    name_ = name;
    changed_ = true;
}

void CPDFAcroForm::SetAlternateName(const std::string& name) {
    alternateName_ = name;
    changed_ = true;
}

void CPDFAcroForm::SetTypeName(const std::string& name) {
    typeName_ = name;
    changed_ = true;
}

void CPDFAcroForm::SetDictionary(CPDFDictionary* dictionary) {
    dictionary_ = dictionary;
    if (dictionary == nullptr) return;
    appearance_ = dictionary->HasKey("/AP")
                      ? std::make_shared<CPDFAppearanceDict>(dictionary->GetDictionary("/AP", true))
                      : CPDFAppearanceDict::ForFieldWithout(dictionary);
}

void CPDFAcroForm::SetReadValues(const PDFValuePtr& value, const PDFValuePtr& defaultValue) {
    value_ = value;
    defaultValue_ = defaultValue;
}

CPDFDictionary* CPDFAcroForm::GetNormalAppearance() const { return appearance_ ? appearance_->GetNormal() : nullptr; }
CPDFDictionary* CPDFAcroForm::GetRolloverAppearance() const {
    return appearance_ ? appearance_->GetRollover() : nullptr;
}
CPDFDictionary* CPDFAcroForm::GetDownAppearance() const { return appearance_ ? appearance_->GetDown() : nullptr; }

void CPDFAcroForm::SetNormalAppearance(const PDFValuePtr& reference) {
    if (appearance_) appearance_->SetNormal(reference);
}
void CPDFAcroForm::SetRolloverAppearance(const PDFValuePtr& reference) {
    if (appearance_) appearance_->SetRollover(reference);
}
void CPDFAcroForm::SetDownAppearance(const PDFValuePtr& reference) {
    if (appearance_) appearance_->SetDown(reference);
}

void CPDFAcroForm::Dump(std::ostream& out) {
    out << "Name: '" << name_ << "'\n";
    out << "Alternate Name: '" << alternateName_ << "'\n";
    if (value_) out << "Value: '" << value_->ToString() << "'\n";
    if (defaultValue_) out << "Default value: '" << defaultValue_->ToString() << "'\n";
    if (dictionary_ != nullptr) out << "dictionary " << dictionary_->ToString() << "\n";
    out << "Number of kids: " << GetKidCount() << "\n";
    for (const PDFFieldPtr& kid : kids_) {
        if (kid) kid->Dump(out);
        out << std::string(48, '-') << "\n";
    }
}

namespace {

// The value when it has the type, else empty (a value of another type counts as absent).
PDFValuePtr OfType(const PDFValuePtr& value, int32_t type) {
    PDFValuePtr content = ContentOf(value);
    return content && content->GetTypeId() == type ? content : PDFValuePtr();
}

// What the reading of one form keeps: every field dictionary read (one set for a
// whole form, so each is read once however often the form names it), how often
// a field named again was skipped, and the fields read whole as elements of
// /Fields (by dictionary, their places among the fields read).
struct FieldReading {
    std::unordered_set<const CPDFDictionary*> visited;
    int skipped = 0;
    std::unordered_map<const CPDFDictionary*, PDFFieldPtr*> tops;
};

// Takes the field read from /Fields out of the fields read, with every
// dictionary of its tree, so that it is read again as a kid.
void ForgetTop(FieldReading& reading, std::unordered_map<const CPDFDictionary*, PDFFieldPtr*>::iterator top) {
    std::vector<PDFFieldPtr> work{*top->second};
    while (!work.empty()) {
        const PDFFieldPtr field = std::move(work.back());
        work.pop_back();
        reading.visited.erase(field->GetDictionary());
        for (int32_t i = 0; i < field->GetKidCount(); ++i) work.push_back(field->GetKid(i));
    }
    top->second->reset();
    reading.tops.erase(top);
    ++reading.skipped;
}

PDFFieldPtr ReadFieldAt(CPDFDictionary* dictionary, const PDFFieldPtr& parent, int depth, FieldReading& reading) {
    if (dictionary == nullptr) QOR::ThrowTextException("Null pointer got for field dictionary");
    if (depth > kMaxFieldDepth) QOR::ThrowTextException("Form field tree is too deep");
    if (!reading.visited.insert(dictionary).second) QOR::ThrowTextException("Form field met a second time");
    PDFValuePtr type = OfType(Followed(*dictionary, "/FT"), qorPdfName);
    PDFValuePtr kids = OfType(Followed(*dictionary, "/Kids"), qorPdfArray);
    PDFValuePtr partialName = OfType(Followed(*dictionary, "/T"), qorPdfString);
    PDFValuePtr alternateName = OfType(Followed(*dictionary, "/TU"), qorPdfString);
    PDFValuePtr flagsValue = ContentOf(Followed(*dictionary, "/Ff"));
    PDFValuePtr value = dictionary->HasKey("/V") ? dictionary->Get("/V") : PDFValuePtr();
    PDFValuePtr defaultValue = dictionary->HasKey("/DV") ? dictionary->Get("/DV") : PDFValuePtr();

    int32_t flags = 0;
    if (flagsValue && flagsValue->GetTypeId() == qorPdfReal) {
        QOR::ThrowTextException("Flags object in dictionary has invalid type (is number but not not integer)");
    }
    if (flagsValue && flagsValue->GetTypeId() == qorPdfInteger) {
        flags = static_cast<CPDFNumber&>(*flagsValue).GetInteger();
    }

    // A field read without its parent (a kid the form lists whose parent it does
    // not) takes the type of the nearest field above it that has one.
    if (!type && !parent && dictionary->HasKey("/Parent")) type = OfType(InheritedEntry(dictionary, "/FT"), qorPdfName);
    std::string typeName;
    if (type) {
        typeName = static_cast<CPDFName&>(*type).GetName();
    } else if (parent) {
        typeName = parent->GetTypeName();
    }
    PDFFieldPtr field;
    if (typeName.empty()) {
        field = std::make_shared<CPDFAcroForm>(CPDFAcroForm::kUntyped, flags, parent);
    } else if (QOR::EqualsNoCase(typeName, "/Btn")) {
        field = std::make_shared<CPDFAcroButton>(flags, parent);
    } else if (QOR::EqualsNoCase(typeName, "/Tx")) {
        field = std::make_shared<CPDFAcroText>(flags, parent);
    } else if (QOR::EqualsNoCase(typeName, "/Ch")) {
        field = std::make_shared<CPDFAcroChoice>(flags, parent);
    } else if (QOR::EqualsNoCase(typeName, "/Sig")) {
        field = std::make_shared<CPDFAcroSig>(flags, parent);
    } else {
        QOR::ThrowTextException(("Type of the acro form field is unknown '" + typeName + "'").c_str());
    }
    field->SetDictionary(dictionary);
    field->SetTypeName(typeName);

    // The names first: a kid without its own takes its parent's.
    if (partialName) {
        field->SetName(static_cast<CPDFString&>(*partialName).GetText());
    } else if (parent) {
        field->SetName(parent->GetName());
    }
    if (alternateName) {
        field->SetAlternateName(static_cast<CPDFString&>(*alternateName).GetText());
    } else if (parent) {
        field->SetAlternateName(parent->GetAlternateName());
    }
    if (kids) {
        auto* array = static_cast<CPDFArray*>(kids.get());
        // A kid the /Kids names again is the same kid: it is read once.
        std::unordered_set<const CPDFDictionary*> named;
        for (int32_t i = 0; i < array->GetCount(); ++i) {
            PDFValuePtr reference = array->GetTypedAt(i, qorPdfReference);
            PDFValuePtr object = static_cast<CPDFRef&>(*reference).Resolve();
            PDFValuePtr content = ContentOf(object);
            if (!content || content->GetTypeId() != qorPdfDictionary) {
                QOR::ThrowTextException("Kid dictionary has invalid object type(is not dictionary)");
            }
            auto* kid = static_cast<CPDFDictionary*>(content.get());
            if (!named.insert(kid).second) {
                ++reading.skipped;
                continue;
            }
            // A kid /Fields lists that was read before its parent (its /Parent
            // missing or naming another field) joins the parent.
            const auto top = reading.tops.find(kid);
            if (top != reading.tops.end()) ForgetTop(reading, top);
            field->AddKid(ReadFieldAt(kid, field, depth + 1, reading));
        }
    }

    field->SetReadValues(value, defaultValue);
    field->SetChanged(false);
    return field;
}

}  // namespace

PDFFieldPtr ReadField(CPDFDictionary* dictionary, const PDFFieldPtr& parent) {
    FieldReading reading;
    return ReadFieldAt(dictionary, parent, 0, reading);
}

namespace {

// Writes objects of a document into an update of the file it was read from, in
// the file's numbering: an object read from the file under the file's number
// and generation, one the document made since under its own number (above the
// file's), and each reference as the file numbers what it names. The new
// objects the written ones refer to are written after them, each once; an
// object the table lists already is not written again.
class CFileNumbering : public CPDFReferenceNumbering {
public:
    CFileNumbering(CPDFDocument* document, std::ostream& out, CPDFCrt& table)
        : document_(document), out_(out), table_(table) {}

    std::pair<int32_t, int32_t> NumbersOf(const CPDFRef& reference) override {
        PDFValuePtr object = reference.GetTarget();
        if (!object && document_ != nullptr) object = document_->FindByTransferKey(reference.GetObjectKey());
        if (!object || object->GetTypeId() != qorPdfObject || object->GetDocument() != document_) {
            return {object ? object->GetObjectNumber() : reference.GetObjectNumber(),
                    object ? object->GetGenerationNumber() : reference.GetGenerationNumber()};
        }
        auto* target = static_cast<CPDFObject*>(object.get());
        const std::pair<int32_t, int32_t> numbers = NumbersOfObject(*target);
        if (!fromFile_ && queued_.insert(target).second) pending_.push_back(target);
        return numbers;
    }

    // Writes the object, then every new object it leads to that is not written yet.
    void Write(CPDFObject& object) {
        queued_.insert(&object);
        pending_.push_back(&object);
        CPDFReferenceNumberingScope scope(*this);
        while (!pending_.empty()) {
            CPDFObject* next = pending_.back();
            pending_.pop_back();
            const auto [number, generation] = NumbersOfObject(*next);
            CPDFCrtEntry entry;
            if (table_.FindEntry(number, &entry)) continue;
            out_ << "\r\n";
            const int64_t position = CPDFCrt::PositionFor(out_, number);
            next->WriteAs(out_, number, generation);
            table_.AddEntry(number, generation, position, 'n');
        }
    }

private:
    // The file's numbers of an object of the document, else its own ones
    // (fromFile_ tells which).
    std::pair<int32_t, int32_t> NumbersOfObject(const CPDFObjectBase& object) {
        int32_t number = 0, generation = 0;
        fromFile_ = document_ != nullptr && document_->FindFileNumbers(&object, &number, &generation);
        if (!fromFile_) return {object.GetObjectNumber(), object.GetGenerationNumber()};
        return {number, generation};
    }

    CPDFDocument* document_;
    std::ostream& out_;
    CPDFCrt& table_;
    bool fromFile_ = false;
    // The objects of the document still to write; each is queued once.
    std::vector<CPDFObject*> pending_;
    std::unordered_set<const CPDFObject*> queued_;
};

// The indirect object a value lies in; null for a direct value no object holds.
CPDFObject* HolderObjectOf(CPDFObjectBase* value) {
    while (value != nullptr && value->GetTypeId() != qorPdfObject) value = value->GetParent();
    return static_cast<CPDFObject*>(value);
}

// Writes field and its kids (kids first) where they changed; true when the
// field changed (a kid that changed changes it).
bool WriteChangedTree(CFileNumbering& numbering, const PDFFieldPtr& field) {
    if (!field) return false;
    for (int32_t i = 0; i < field->GetKidCount(); ++i) {
        PDFFieldPtr kid = field->GetKid(i);
        if (WriteChangedTree(numbering, kid)) field->SetChanged(true);
    }
    CPDFDictionary* dictionary = field->GetDictionary();
    const bool changed =
        field->IsChanged() || (dictionary != nullptr && (dictionary->IsChanged() || dictionary->HasChanges()));
    if (!changed) return false;
    field->SetChanged(true);
    if (dictionary == nullptr) QOR::ThrowTextException("AcroForm does not have any dict asociated");
    CPDFObjectBase* holder = dictionary->GetParent();
    if (holder == nullptr || holder->GetTypeId() != qorPdfObject) {
        QOR::ThrowTextException("Dictionary must be a referenced object");
    }
    numbering.Write(static_cast<CPDFObject&>(*holder));
    return true;
}

}  // namespace

void WriteChangedFields(std::ostream& out, const PDFFieldPtr& field, CPDFCrt& table) {
    if (!field) return;
    CPDFDocument* document = field->GetDictionary() ? field->GetDictionary()->GetDocument() : nullptr;
    CFileNumbering numbering(document, out, table);
    if (!WriteChangedTree(numbering, field)) return;
    // The form's flag (/NeedAppearances) and what else a value set changed in the
    // form's dictionary go with the fields: the object that holds it.
    CPDFDictionary* form = FormDictionaryOf(field->GetDictionary());
    CPDFObject* holder = form ? HolderObjectOf(form) : nullptr;
    if (holder != nullptr && (holder->IsChanged() || holder->HasChanges())) numbering.Write(*holder);
}

bool HoldsSignature(CPDFDictionary* catalog) {
    CPDFDictionary* form = catalog ? GetDictionaryOf(Followed(*catalog, "/AcroForm"), false) : nullptr;
    const PDFValuePtr fields = form ? OfType(Followed(*form, "/Fields"), qorPdfArray) : PDFValuePtr();
    if (!fields) return false;
    auto isSignatureType = [](const PDFValuePtr& type) {
        const PDFValuePtr name = OfType(type, qorPdfName);
        return name && QOR::EqualsNoCase(static_cast<CPDFName&>(*name).GetName(), "/Sig");
    };
    // Field dictionaries, whether the type above them makes them signature
    // fields, and their depth; each is looked at once.
    struct Step {
        CPDFDictionary* field;
        bool signature;
        int depth;
    };
    std::vector<Step> work;
    for (const PDFValuePtr& element : static_cast<CPDFArray&>(*fields).GetValues()) {
        if (CPDFDictionary* field = GetDictionaryOf(Followed(element), false)) {
            work.push_back({field, isSignatureType(InheritedEntry(field, "/FT")), 0});
        }
    }
    std::unordered_set<const CPDFDictionary*> met;
    while (!work.empty()) {
        const Step step = work.back();
        work.pop_back();
        if (step.depth > kMaxFieldDepth || !met.insert(step.field).second) continue;
        const bool signature =
            step.field->HasKey("/FT") ? isSignatureType(Followed(*step.field, "/FT")) : step.signature;
        CPDFDictionary* value = signature ? GetDictionaryOf(Followed(*step.field, "/V"), false) : nullptr;
        if (value != nullptr && value->HasKey("/ByteRange")) return true;
        const PDFValuePtr kids = OfType(Followed(*step.field, "/Kids"), qorPdfArray);
        if (!kids) continue;
        for (const PDFValuePtr& kid : static_cast<CPDFArray&>(*kids).GetValues()) {
            if (CPDFDictionary* dictionary = GetDictionaryOf(Followed(kid), false)) {
                work.push_back({dictionary, signature, step.depth + 1});
            }
        }
    }
    return false;
}

// ---- The form ----

int32_t CPDFDocument::GetFieldCount() const { return form_ ? form_->GetCount() : 0; }

PDFFieldPtr CPDFDocument::GetField(int32_t n) const { return form_ ? form_->GetAt(n) : PDFFieldPtr(); }

void CPDFFormDict::Fill(CPDFDictionary* form) {
    if (form == nullptr) QOR::ThrowTextException("Null Pointer provided for source dict");
    PDFValuePtr fieldsValue = form->GetTyped("/Fields", qorPdfArray, true, nullptr);
    auto* fields = static_cast<CPDFArray*>(fieldsValue.get());
    // The field dictionary of each element, null where it names none.
    std::vector<CPDFDictionary*> tops(static_cast<size_t>(fields->GetCount()), nullptr);
    for (int32_t i = 0; i < fields->GetCount(); ++i) {
        PDFValuePtr reference = fields->GetTypedAt(i, qorPdfReference);
        PDFValuePtr object = static_cast<CPDFRef&>(*reference).Resolve();
        if (!object || object->GetTypeId() != qorPdfObject) continue;
        PDFValuePtr content = static_cast<CPDFObject&>(*object).GetValue();
        if (!content || content->GetTypeId() != qorPdfDictionary) continue;
        tops[static_cast<size_t>(i)] = static_cast<CPDFDictionary*>(content.get());
    }
    // Fields without a parent first, then the kids the list names as well,
    // shallowest first: a kid then joins its parent wherever the list names it,
    // also where that parent is a kid the list names after it.
    std::vector<std::pair<int, size_t>> order;
    for (size_t i = 0; i < tops.size(); ++i) {
        if (tops[i] != nullptr) order.emplace_back(ParentDepth(tops[i]), i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    FieldReading reading;
    std::vector<PDFFieldPtr> read(tops.size());
    for (const auto& [depth, i] : order) {
        if (reading.visited.count(tops[i]) != 0) {
            ++reading.skipped;
            continue;
        }
        read[i] = ReadFieldAt(tops[i], PDFFieldPtr(), 0, reading);
        reading.tops.emplace(tops[i], &read[i]);
    }
    for (PDFFieldPtr& field : read) {
        if (field) fields_.push_back(std::move(field));
    }
    if (reading.skipped > 0) {
        warnings_.push_back("Form field met a second time has been skipped" +
                            (reading.skipped > 1 ? " (" + std::to_string(reading.skipped) + " times)" : std::string()));
    }
}

PDFFieldPtr CPDFFormDict::GetAt(int32_t n) const {
    if (n < 0 || n >= GetCount()) QOR::ThrowTextException("Field index out of bounds!");
    return fields_[static_cast<size_t>(n)];
}

void CPDFFormDict::Dump(std::ostream& out) {
    out << "Number of Acro Field " << GetCount() << "\n";
    for (int32_t i = 0; i < GetCount(); ++i) {
        out << "Acro Field #" << i << "\n";
        if (fields_[static_cast<size_t>(i)]) fields_[static_cast<size_t>(i)]->Dump(out);
        out << std::string(48, '=') << "\n";
    }
}

}  // namespace QORPDF
