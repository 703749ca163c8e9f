#pragma once
// The PDF containers: arrays and dictionaries of values.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/pdf_value.h"

namespace QORPDF {

class CPDFBool;
class CPDFNumber;
class CPDFName;
class CPDFRef;
class CPDFObject;
class CPDFDictionary;

class CPDFArray : public CPDFObjectBase {
public:
    explicit CPDFArray(CPDFDocument* document);

    // Appends the value and makes the array its parent; an empty holder raises
    // "Null Object!" and changes nothing.
    void Add(const PDFValuePtr& value);
    // The same, before the first element.
    void InsertFirst(const PDFValuePtr& value);
    // Takes the element out; "PDF Array index out of bounds!" outside the array.
    void RemoveAt(int32_t index);
    // Takes out every element remove holds for, in one pass; returns how many.
    template <typename Predicate>
    int32_t RemoveIf(Predicate remove) {
        const size_t before = values_.size();
        values_.erase(std::remove_if(values_.begin(), values_.end(), remove), values_.end());
        if (values_.size() != before) SetChanged(true);
        return static_cast<int32_t>(before - values_.size());
    }
    // Puts value in place of the element (the array becomes its parent); the
    // bounds and empty holders as above.
    void SetAt(int32_t index, const PDFValuePtr& value);

    int32_t GetCount() const { return static_cast<int32_t>(values_.size()); }
    const std::vector<PDFValuePtr>& GetValues() const { return values_; }
    // "PDF Array index out of bounds!" outside 0 .. count-1.
    PDFValuePtr GetAt(int32_t index) const;
    // GetAt, then "No object has been found" for an empty element and "Required
    // object has different type" for another type id. References are not followed.
    PDFValuePtr GetTypedAt(int32_t index, int32_t typeId) const;
    // Whether an element has the value's type id and the same text, letter case ignored.
    bool ContainsText(const PDFValuePtr& value) const;

    bool HasChanges() const override;
    std::string ToString() const override;
    PDFValuePtr Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap, CPDFKeySet& structureKeys,
                      bool updateable) const override;

private:
    void Adopt(const PDFValuePtr& value);

    std::vector<PDFValuePtr> values_;
};

// A dictionary keyed by name texts with their "/" ("/Type"). Names are
// case-sensitive: "/CA" and "/ca" are two entries. A key is found by its exact
// spelling first; only when no entry has that spelling does a lookup fall back to
// an entry whose key differs in letter case alone (the first such), so a key
// spelled differently by a caller or a file still finds its entry. Each slot keeps
// its key as first written and its place in insertion order, which is the order
// of writing.
class CPDFDictionary : public CPDFObjectBase {
public:
    explicit CPDFDictionary(CPDFDocument* document);

    // Stores the value under key and makes the dictionary its parent. The slot
    // the key finds (exactly, else by the letter-case fallback) keeps its place
    // and written key and gets the new value; a key that finds none appends a
    // slot. An empty holder raises "Null Object!" and changes nothing.
    void Set(const std::string& key, const PDFValuePtr& value);
    // As Set, but only a slot of exactly this spelling is replaced: a key that
    // differs from the others in letter case alone gets a slot of its own (the
    // parser and copies keep a file's keys as they are).
    void SetExact(const std::string& key, const PDFValuePtr& value);
    // Set under the name's text; with an empty name only the parent is set.
    void SetEntry(const PDFValuePtr& name, const PDFValuePtr& value);
    // A new value of this dictionary's document, stored with Set.
    void SetString(const std::string& key, const std::string& text, bool hexForm);
    void SetName(const std::string& key, const std::string& name);
    void SetInteger(const std::string& key, int32_t value);
    void SetReal(const std::string& key, double value);
    void SetBool(const std::string& key, bool value);
    void SetReference(const std::string& key, int32_t objectNumber, int32_t generationNumber);
    // Takes out the entry the key finds (exactly, else by the fallback); the
    // slots after it move up one. Whether there was one.
    bool Remove(const std::string& key);

    // Whether the key finds an entry (exactly or by the fallback).
    bool HasKey(const std::string& key) const { return SlotOf(key) >= 0; }
    // Whether an entry has exactly this spelling.
    bool HasExactKey(const std::string& key) const { return ExactSlot(key) >= 0; }
    int32_t GetCount() const { return static_cast<int32_t>(entries_.size()); }
    // "Entry '%s' not available!" when the key finds no entry.
    PDFValuePtr Get(const std::string& key) const;
    int32_t GetTypeOf(const std::string& key) const;
    // "Invalid index '%d'" outside the slots.
    PDFValuePtr GetAt(int32_t slot) const;
    // Values and written keys, in slot order.
    std::vector<PDFValuePtr> GetValues() const;
    std::vector<std::string> GetWrittenKeys() const;
    // Calls visit(written key, value) for every slot in slot order, without
    // copying them. visit may give the slot it is shown another value (SetExact
    // with that key), nothing else.
    template <typename Visit>
    void ForEachEntry(Visit visit) const {
        for (size_t slot = 0; slot < entries_.size(); ++slot) visit(entries_[slot].key, entries_[slot].value);
    }
    // The values in the order of the name index: the upper-cased keys in hash
    // bucket order, the entries whose keys differ in letter case alone together
    // in slot order. The walks over the graph take the values in this order.
    std::vector<PDFValuePtr> GetValuesInIndexOrder() const;

    // The value under key when it has typeId; a reference is followed to the
    // content of its object when followReferences is set (for qorPdfObject to the
    // object itself). Failures name the key, after prefix and a blank when a
    // prefix is given.
    PDFValuePtr GetTyped(const std::string& key, int32_t typeId, bool followReferences, const char* prefix) const;
    // GetTyped for one type; the value stays owned by the dictionary or, after a
    // reference was followed, by the document.
    CPDFArray* GetArray(const std::string& key, bool followReferences, const char* prefix = nullptr) const;
    CPDFBool* GetBool(const std::string& key, bool followReferences, const char* prefix = nullptr) const;
    // An integer number: a real (type id 3) fails as a different type.
    CPDFNumber* GetNumber(const std::string& key, bool followReferences, const char* prefix = nullptr) const;
    CPDFName* GetName(const std::string& key, bool followReferences, const char* prefix = nullptr) const;
    CPDFRef* GetReference(const std::string& key, bool followReferences, const char* prefix = nullptr) const;
    CPDFDictionary* GetDictionary(const std::string& key, bool followReferences, const char* prefix = nullptr) const;
    CPDFObject* GetIndirectObject(const std::string& key, bool followReferences, const char* prefix = nullptr) const;

    // Whether every key of filter finds an entry here with a value whose text
    // equals the filter's, letter case ignored; a reference here counts with the
    // content of its object.
    bool Matches(const CPDFDictionary& filter) const;

    bool HasChanges() const override;
    // "<<\r\n", the entries separated by "\r\n" (name values follow their key
    // without a blank), ">>". Empty slots and omitted references are left out.
    // Keys are written in name syntax, like name values.
    std::string ToString() const override;
    PDFValuePtr Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap, CPDFKeySet& structureKeys,
                      bool updateable) const override;

    // The bytes the dictionary holds beside itself: its slots and the keys too long
    // to be held in place.
    size_t GetHeldBytes() const;
    // The part of them its slots and their index take, without walking the keys.
    size_t GetSlotBytes() const;

private:
    // One slot: the key as written and its value; nothing else is kept per entry.
    struct CEntry {
        std::string key;
        PDFValuePtr value;
    };

    // The slot of key's exact spelling, else the first slot whose key differs in
    // letter case alone; -1 when there is none.
    int SlotOf(const std::string& key) const;
    int ExactSlot(const std::string& key) const;
    void Store(int slot, const std::string& key, const PDFValuePtr& value);
    void IndexSlot(int32_t slot);

    std::vector<CEntry> entries_;
    // Dictionaries of many entries only: the hash of each key with its letters
    // upper-cased -> its slots, so lookups stay constant time; small dictionaries
    // are searched in place.
    std::unique_ptr<std::unordered_multimap<uint32_t, int32_t>> index_;
};

}  // namespace QORPDF
