/*
 * Holds PDF values by position in an array and by key in a dictionary, and writes both as PDF
 * text. Values are stored through Adopt or Store, which refuse an empty holder, make the container
 * the parent and mark it changed. A dictionary keeps its entries in the order they were added;
 * once it outgrows a short scan, a hash index leads from a case-folded key to its slots and has to
 * be rebuilt whenever slots shift. Look-ups prefer the exact spelling and then ignore ASCII case.
 * The typed getters all end in GetTyped, which can step through a reference to the object behind
 * it.
 */
#include "pdf/pdf_containers.h"

#include <algorithm>
#include <iterator>

#include "foundation/hash_table.h"
#include "foundation/number_parsing.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"
#include "platform/global_memory.h"

namespace QORPDF {

namespace {

void RequireValue(const PDFValuePtr& value) {
    if (!value) QOR::ThrowTextException("Null Object!");
}

// The value must not be empty; ToString tests that before it calls here.
bool IsOmittedReference(const PDFValuePtr& value) {
    return value->GetTypeId() == qorPdfReference && static_cast<const CPDFRef&>(*value).IsOmitted();
}

// Looks at the value's own flag and then at what it contains, so a change deep inside nested
// containers is seen from the top. An empty holder counts as unchanged.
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

CPDFArray::CPDFArray(CPDFDocument* document) : CPDFObjectBase(qorPdfArray, document) {}

// The test comes first so that an empty holder throws before the array is marked changed.
void CPDFArray::Adopt(const PDFValuePtr& value) {
    RequireValue(value);
    value->SetParent(this);
    SetChanged(true);
}

namespace {

// Arrays of hundreds of thousands of values (an object stream of small numbers)
// grow into blocks of megabytes: each new block is advised huge pages before the
// slots move in, so that filling it faults once per 2 MB rather than per 4 KB.
void MakeRoomForOneMore(std::vector<PDFValuePtr>& values) {
    // That is 131,072 slots of 16 bytes, the usual size of a shared_ptr on a 64-bit platform.
    constexpr size_t kLargeSlots = size_t{1} << 17;  // 2 MB of slots
    // Acts only when the block is both full and large; in the other cases push_back grows the
    // vector itself, or has room already.
    if (values.size() < values.capacity() || values.size() < kLargeSlots) return;
    std::vector<PDFValuePtr> grown;
    // Doubling keeps the average cost of an Add constant. reserve leaves the new slots unwritten,
    // so the advice below reaches the block before its pages are filled.
    grown.reserve(2 * values.size());
    QOR::Platform::AdviseHugePages(grown.data(), grown.capacity() * sizeof(PDFValuePtr));
    // Moving the holders leaves their reference counts alone. After the swap the old block belongs
    // to the local vector and is freed on return.
    grown.insert(grown.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    values.swap(grown);
}

}  // namespace

void CPDFArray::Add(const PDFValuePtr& value) {
    Adopt(value);
    MakeRoomForOneMore(values_);
    values_.push_back(value);
}

void CPDFArray::InsertFirst(const PDFValuePtr& value) {
    Adopt(value);
    values_.insert(values_.begin(), value);
}

void CPDFArray::RemoveAt(int32_t index) {
    // Called for its bounds check alone: a bad index throws before erase could be given an invalid
    // position.
    GetAt(index);
    values_.erase(values_.begin() + index);
    SetChanged(true);
}

void CPDFArray::SetAt(int32_t index, const PDFValuePtr& value) {
    // The bounds check runs before Adopt, so a bad index leaves the new value's parent and the
    // changed flag as they were.
    GetAt(index);
    Adopt(value);
    values_[static_cast<size_t>(index)] = value;
}

PDFValuePtr CPDFArray::GetAt(int32_t index) const {
    if (index < 0 || index >= GetCount()) QOR::ThrowTextException("PDF Array index out of bounds!");
    return values_[static_cast<size_t>(index)];
}

// Unlike the dictionary's GetTyped this does not follow references: a reference to an object of
// the wanted type fails as a different type.
PDFValuePtr CPDFArray::GetTypedAt(int32_t index, int32_t typeId) const {
    PDFValuePtr value = GetAt(index);
    if (!value) QOR::ThrowTextException("No object has been found");
    if (value->GetTypeId() != typeId) QOR::ThrowTextException("Required object has different type");
    return value;
}

// Elements match when type and written text agree, ignoring letter case, so the names /Abc and
// /ABC count as the same. The type is compared first, which spares writing out elements that
// cannot match.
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
        // An empty element is skipped together with its blank: 1, empty, 2 is written as "[1 2]".
        if (!element) continue;
        if (!first) text += ' ';
        text += element->ToString();
        first = false;
    }
    text += ']';
    return text;
}

// ---- CPDFDictionary ----

CPDFDictionary::CPDFDictionary(CPDFDocument* document) : CPDFObjectBase(qorPdfDictionary, document) {}

namespace {

// Dictionaries up to this many entries are searched in place; larger ones get an index.
constexpr size_t kSearchedInPlace = 16;

// Folds ASCII letters only and does not depend on the locale; bytes above 127 stay as they are.
char FoldedChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The hash of a key with its letters upper-cased, over all its bytes.
uint32_t FoldedHash(const std::string& key) {
    // The 32-bit FNV-1a hash, whose multiplication is meant to wrap around. Folding each byte
    // first puts all spellings of a key under one hash, so a single index serves both the exact
    // and the case-blind look-up.
    uint32_t h = 2166136261u;
    for (char c : key) h = (h ^ static_cast<unsigned char>(FoldedChar(c))) * 16777619u;
    return h;
}

// Still needed after a hash match, since different keys can share a hash.
bool EqualFolded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldedChar(a[i]) != FoldedChar(b[i])) return false;
    }
    return true;
}

}  // namespace

// Store appends a key only when its look-up found no slot, so one exact spelling has at most one
// slot and the first hit decides.
int CPDFDictionary::ExactSlot(const std::string& key) const {
    if (index_) {
        auto [first, last] = index_->equal_range(FoldedHash(key));
        for (auto it = first; it != last; ++it) {
            if (entries_[static_cast<size_t>(it->second)].key == key) return it->second;
        }
        return -1;
    }
    for (size_t slot = 0; slot < entries_.size(); ++slot) {
        if (entries_[slot].key == key) return static_cast<int>(slot);
    }
    return -1;
}

// The exact spelling wins; otherwise the lowest slot that matches without regard to case. With /Ab
// in slot 0 and /AB in slot 1, "/AB" answers 1 and "/ab" answers 0.
int CPDFDictionary::SlotOf(const std::string& key) const {
    const int exact = ExactSlot(key);
    if (exact >= 0) return exact;
    int first = -1;
    if (index_) {
        auto [begin, end] = index_->equal_range(FoldedHash(key));
        for (auto it = begin; it != end; ++it) {
            // The index does not promise to list equal hashes in slot order, so the lowest slot is
            // searched for here, to give the same answer as the in-place scan below. Comparing
            // slots first avoids needless string comparisons.
            if ((first < 0 || it->second < first) && EqualFolded(entries_[static_cast<size_t>(it->second)].key, key)) {
                first = it->second;
            }
        }
        return first;
    }
    for (size_t slot = 0; slot < entries_.size(); ++slot) {
        if (EqualFolded(entries_[slot].key, key)) return static_cast<int>(slot);
    }
    return -1;
}

// The index must exist and the entry must already be in its slot, because the key is read from
// there.
void CPDFDictionary::IndexSlot(int32_t slot) {
    index_->emplace(FoldedHash(entries_[static_cast<size_t>(slot)].key), slot);
}

// Takes the slot found by the caller's look-up, negative for a new key. That look-up alone decides
// whether spellings that differ in case share an entry.
void CPDFDictionary::Store(int slot, const std::string& key, const PDFValuePtr& value) {
    RequireValue(value);
    value->SetParent(this);
    SetChanged(true);
    if (slot >= 0) {
        // The entry keeps its place and its old spelling: Set("/TYPE", value) on a dictionary
        // holding /Type changes the value under /Type.
        entries_[static_cast<size_t>(slot)].value = value;
        return;
    }
    entries_.push_back(CEntry{key, value});
    if (index_) {
        IndexSlot(static_cast<int32_t>(entries_.size() - 1));
    } else if (entries_.size() > kSearchedInPlace) {
        // Reached when the seventeenth entry has been appended, so the loop covers the new entry
        // as well as the older ones.
        index_ = std::make_unique<std::unordered_multimap<uint32_t, int32_t>>();
        for (size_t i = 0; i < entries_.size(); ++i) IndexSlot(static_cast<int32_t>(i));
    }
}

void CPDFDictionary::Set(const std::string& key, const PDFValuePtr& value) { Store(SlotOf(key), key, value); }

bool CPDFDictionary::Remove(const std::string& key) {
    const int slot = SlotOf(key);
    if (slot < 0) return false;
    entries_.erase(entries_.begin() + slot);
    if (index_) {
        // Erasing moves every later entry down by one slot, which makes the slot numbers in the
        // index stale, so it is refilled from the start. It stays in use even when the dictionary
        // shrinks to sixteen entries or fewer.
        index_->clear();
        for (size_t i = 0; i < entries_.size(); ++i) IndexSlot(static_cast<int32_t>(i));
    }
    SetChanged(true);
    return true;
}

// Lets spellings that differ only in case stand side by side: with /F1 present, SetExact("/f1",
// value) adds a second entry where Set would replace the first.
void CPDFDictionary::SetExact(const std::string& key, const PDFValuePtr& value) { Store(ExactSlot(key), key, value); }

// In slot order, the same as GetWrittenKeys, so position i in both lists belongs to the same
// entry.
std::vector<PDFValuePtr> CPDFDictionary::GetValues() const {
    std::vector<PDFValuePtr> values;
    values.reserve(entries_.size());
    for (const CEntry& entry : entries_) values.push_back(entry.value);
    return values;
}

std::vector<std::string> CPDFDictionary::GetWrittenKeys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const CEntry& entry : entries_) keys.push_back(entry.key);
    return keys;
}

// The capacity of an empty string is what fits inside the string object itself, so only a key with
// more than that has a heap block, counted with its terminating zero. If 15 characters fit in
// place, a key of capacity 30 adds 31 bytes. The values are not counted.
size_t CPDFDictionary::GetHeldBytes() const {
    const std::string inPlace;
    size_t bytes = GetSlotBytes();
    for (const CEntry& entry : entries_) {
        if (entry.key.capacity() > inPlace.capacity()) bytes += entry.key.capacity() + 1;
    }
    return bytes;
}

size_t CPDFDictionary::GetSlotBytes() const {
    // Capacity and not size, since reserved but unused slots take memory too.
    size_t bytes = entries_.capacity() * sizeof(CEntry);
    // An index node holds a hash, a slot and a link; the buckets a pointer each.
    if (index_) bytes += index_->size() * 32 + index_->bucket_count() * sizeof(void*);
    return bytes;
}

std::vector<PDFValuePtr> CPDFDictionary::GetValuesInIndexOrder() const {
    // The families of keys that differ in letter case alone, in the order their
    // first slot was added, each with its slots in slot order.
    std::vector<std::string> families;
    std::vector<std::vector<int32_t>> slots;
    {
        std::unordered_map<std::string, size_t> familyOf;
        for (size_t slot = 0; slot < entries_.size(); ++slot) {
            // emplace leaves a known family untouched, so at->second is the right family number in
            // both cases; a new family gets the next free number, which keeps families and slots
            // parallel.
            const auto [at, added] = familyOf.emplace(FoldedKey(entries_[slot].key), families.size());
            if (added) {
                families.push_back(at->first);
                slots.emplace_back();
            }
            slots[at->second].push_back(static_cast<int32_t>(slot));
        }
    }
    // The order a chained hash table of the folded keys lists them in: 10 buckets,
    // grown to 100 and then by 1.6 times whenever an added key finds more than
    // three quarters of them in use; a bucket lists its keys newest first, and a
    // growth moves them bucket by bucket, each to the front of its new chain.
    std::vector<uint32_t> hashes(families.size());
    for (size_t f = 0; f < families.size(); ++f) hashes[f] = QOR::HashStdString(families[f]);
    uint32_t bucketCount = 10;
    // Each bucket's chain, oldest at the front (the chain's head is the back).
    std::vector<std::vector<uint32_t>> buckets(bucketCount);
    for (size_t f = 0; f < families.size(); ++f) {
        // f is the number of families already placed. With 10 buckets the limit is 7, so the ninth
        // family (f = 8) triggers growth to 100, as 16 is below the minimum; with 100 the limit is
        // 75, and f = 76 leads to 160.
        if (f > 0 && static_cast<int>(f) > static_cast<int>(0.75 * static_cast<double>(bucketCount))) {
            const uint32_t grown = std::max<uint32_t>(
                static_cast<uint32_t>(static_cast<int>(1.6 * static_cast<double>(bucketCount))), 100u);
            std::vector<std::vector<uint32_t>> moved(grown);
            for (const std::vector<uint32_t>& chain : buckets) {
                // Reading from the back takes the chain's head first, and push_back makes each key
                // the new head. Two keys listed as b, a that land in one new bucket are therefore
                // listed as a, b afterwards.
                for (auto it = chain.rbegin(); it != chain.rend(); ++it) moved[hashes[*it] % grown].push_back(*it);
            }
            buckets.swap(moved);
            bucketCount = grown;
        }
        // Must follow the growth step, because the bucket depends on the current bucket count.
        buckets[hashes[f] % bucketCount].push_back(static_cast<uint32_t>(f));
    }
    std::vector<PDFValuePtr> ordered;
    ordered.reserve(entries_.size());
    for (const std::vector<uint32_t>& chain : buckets) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            for (int32_t slot : slots[*it]) ordered.push_back(entries_[static_cast<size_t>(slot)].value);
        }
    }
    return ordered;
}

void CPDFDictionary::SetEntry(const PDFValuePtr& name, const PDFValuePtr& value) {
    // Without a name there is no key to store under: the value, if there is one, gets this
    // dictionary as parent, and the dictionary counts as changed.
    if (!name) {
        if (value) value->SetParent(this);
        SetChanged(true);
        return;
    }
    // A key that is not a name is stored under its written text. An empty value is refused further
    // down, in Store.
    Set(name->GetTypeId() == qorPdfName ? static_cast<const CPDFName&>(*name).GetName() : name->ToString(), value);
}

// Like the setters below, makes a new value for this dictionary's document and puts it in the
// entry; a value found there before is replaced, not edited, so other holders of it see no change.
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
    return entries_[static_cast<size_t>(slot)].value;
}

// A missing key throws in Get and does not answer qorPdfNoContent. For a reference the answer is
// the reference type, not that of its target.
int32_t CPDFDictionary::GetTypeOf(const std::string& key) const {
    PDFValuePtr value = Get(key);
    return value ? value->GetTypeId() : qorPdfNoContent;
}

PDFValuePtr CPDFDictionary::GetAt(int32_t slot) const {
    if (slot < 0 || slot >= GetCount()) QOR::ThrowTextExceptionFormat("Invalid index '%d'", slot);
    return entries_[static_cast<size_t>(slot)].value;
}

// If the entry is a reference to object 12, which holds an integer, asking for a reference returns
// the entry itself, asking for qorPdfObject returns object 12, and asking for an integer returns
// its content. The last two need followReferences.
PDFValuePtr CPDFDictionary::GetTyped(const std::string& key, int32_t typeId, bool followReferences,
                                     const char* prefix) const {
    // The blank belongs to the prefix, so a message without one does not start with a blank.
    std::string lead = prefix ? std::string(prefix) + " " : std::string();
    int index = SlotOf(key);
    if (index < 0) QOR::ThrowTextExceptionFormat("%sObject '%s' has not been found!", lead.c_str(), key.c_str());
    PDFValuePtr value = entries_[static_cast<size_t>(index)].value;
    // Tested before any following, so a request for a reference is met by the entry itself even
    // when followReferences is set.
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
    // Only one step is taken: content that is again a reference is not resolved and fails the type
    // test below.
    if (object && object->GetTypeId() == qorPdfObject) content = static_cast<CPDFObject&>(*object).GetValue();
    if (!content || content->GetTypeId() != typeId) {
        QOR::ThrowTextExceptionFormat("%sRequested object '%s' (indirect reference) has different type", lead.c_str(),
                                      key.c_str());
    }
    return content;
}

// The holder returned by GetTyped ends with this statement. The raw pointer here and in the
// getters below relies on the entry, or the indirect object behind a reference, still holding the
// value.
CPDFArray* CPDFDictionary::GetArray(const std::string& key, bool followReferences, const char* prefix) const {
    return static_cast<CPDFArray*>(GetTyped(key, qorPdfArray, followReferences, prefix).get());
}

CPDFBool* CPDFDictionary::GetBool(const std::string& key, bool followReferences, const char* prefix) const {
    return static_cast<CPDFBool*>(GetTyped(key, qorPdfBool, followReferences, prefix).get());
}

// Asks for the integer type, so a real number is reported as a different type.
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

// With followReferences false this succeeds only when the entry holds the indirect object
// directly; an entry that is a reference is then refused.
CPDFObject* CPDFDictionary::GetIndirectObject(const std::string& key, bool followReferences,
                                              const char* prefix) const {
    return static_cast<CPDFObject*>(GetTyped(key, qorPdfObject, followReferences, prefix).get());
}

// Every filter entry must be found here, while further entries of this dictionary do not matter,
// so an empty filter matches any dictionary. Only this side's references are resolved; the
// filter's values are compared as written.
bool CPDFDictionary::Matches(const CPDFDictionary& filter) const {
    for (const CEntry& wanted : filter.entries_) {
        if (!wanted.value) continue;
        int index = SlotOf(wanted.key);
        if (index < 0) return false;
        PDFValuePtr value = entries_[static_cast<size_t>(index)].value;
        if (value && value->GetTypeId() == qorPdfReference) {
            PDFValuePtr object = static_cast<CPDFRef&>(*value).Resolve();
            value = object && object->GetTypeId() == qorPdfObject ? static_cast<CPDFObject&>(*object).GetValue()
                                                                    : PDFValuePtr();
        }
        // Compares written text without regard to case. A reference that led to no indirect object
        // has left value empty and counts as no match.
        if (!value || !QOR::EqualsNoCase(value->ToString(), wanted.value->ToString())) return false;
    }
    return true;
}

// Reports on the contained values only; the dictionary's own flag is asked separately through
// IsChanged.
bool CPDFDictionary::HasChanges() const {
    for (const CEntry& entry : entries_) {
        if (ChangedOrHasChanges(entry.value)) return true;
    }
    return false;
}

std::string CPDFDictionary::ToString() const {
    std::string text = "<<\r\n";
    for (size_t i = 0; i < entries_.size(); ++i) {
        const PDFValuePtr& value = entries_[i].value;
        // The key is dropped along with its value, since a key left alone would take the next key
        // as its value.
        if (!value || IsOmittedReference(value)) continue;
        if (i > 0) text += "\r\n";
        text += FormatPdfName(entries_[i].key);
        // A name starts with its own slash, which separates it from the key: /Type/Annot needs no
        // blank, /Count 3 does.
        if (value->GetTypeId() != qorPdfName) text += ' ';
        text += value->ToString();
    }
    text += ">>";
    return text;
}

}  // namespace QORPDF
