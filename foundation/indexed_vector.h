#pragma once
// CIndexedVector: values in the order they were added, each also reachable by
// name through a CIndexedVectorMap (name -> index).
//
// Indexes are stable: an entry is never removed from the values, only
// overwritten, so removing a name leaves its slot in place holding a blank value
// (null in listener tables) and adding the name again appends a new slot. Names
// are matched case-sensitively, or upper-cased first when the vector is made
// case-insensitive. Name lists come out in the map's bucket order, not in the
// order of addition.
//
// Names are std::string unless K says otherwise: a key type of the caller's with a
// Hash() (see HashKey) is matched as it is, never upper-cased.
//
// Instances: String values (named parameters), CQORPtr values (interfaces by
// name), plain pointers keyed by their "%p" text (listener tables), records.

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/hash_table.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"

namespace QOR {

// Name -> index into the values of a CIndexedVector.
template <typename K = std::string>
class CIndexedVectorMap : public TSimpleHash<K, int> {
public:
    CIndexedVectorMap(int autoGrow, int bucketCount) : TSimpleHash<K, int>(autoGrow, bucketCount) {}
};

template <typename T, typename K = std::string>
class CIndexedVector {
    static constexpr bool kTextNames = std::is_same_v<K, std::string>;

public:
    using Index = CIndexedVectorMap<K>;

    // Empty, case-sensitive, growing index with bucketCount buckets, no name list.
    explicit CIndexedVector(int bucketCount) : index_(1, bucketCount) {}
    // Not copyable: a copied index would list its names in another order.
    CIndexedVector(const CIndexedVector&) = delete;
    CIndexedVector& operator=(const CIndexedVector&) = delete;

    int GetCount() const { return static_cast<int>(values_.size()); }
    int IsCaseSensitive() const { return caseSensitive_; }
    // Off: every name is upper-cased before it reaches the index.
    void SetCaseSensitive(int on) { caseSensitive_ = on ? 1 : 0; }

    // On: the names are also kept as passed, one per slot (slots added before get
    // an empty name). Off: the list is dropped.
    void SetStoreOriginalKeys(int on) {
        if (!on) {
            FreeNameList();
        } else if (!names_) {
            names_ = std::make_unique<std::vector<K>>(values_.size());
        }
    }
    int IsStoringOriginalKeys() const { return names_ ? 1 : 0; }
    const std::vector<K>& GetOriginalKeys() const {
        if (!names_) ThrowTextException("You did not set the StoreOriginalKeys flag before!");
        return *names_;
    }
    void FreeNameList() { names_.reset(); }

    const std::vector<T>& GetValues() const { return values_; }

    // The index stored under name, or -1; with mustExist an absent name raises
    // "Entry '%s' not found!".
    int IndexOf(const K& name, int mustExist = 0) const {
        int index = -1;
        const bool found = kTextNames && !caseSensitive_ ? index_.GetValue(Key(name), &index)
                                                        : index_.GetValue(name, &index);
        if (!found) {
            if (mustExist) ThrowTextExceptionFormat("Entry '%s' not found!", NameText(name).c_str());
            return -1;
        }
        return index;
    }
    // A key type that can stand for a text is looked up by that text too.
    template <typename Text>
        requires(!kTextNames && std::is_constructible_v<K, const Text&>)
    int IndexOf(const Text& name) const {
        return IndexOf(K(name));
    }

    // Appends the value and points the name at it (a name already present now
    // leads to the new slot). The pointer is valid until the next Add.
    T* Add(const K& name, const T& value) {
        values_.push_back(value);
        if (names_) names_->push_back(name);
        index_.SetAt(Key(name), static_cast<int>(values_.size()) - 1);
        return &values_.back();
    }

    // Overwrites the value of a known name in its slot; appends an unknown one.
    void Set(const K& name, const T& value) {
        int index = IndexOf(name);
        if (index < 0) {
            Add(name, value);
        } else {
            values_[static_cast<size_t>(index)] = value;
        }
    }

    T* GetValue(const K& name) {
        int index = IndexOf(name);
        if (index < 0) ThrowTextExceptionFormat("Entry '%s' not available!", NameText(name).c_str());
        return &values_[static_cast<size_t>(index)];
    }
    T& operator[](const K& name) { return *GetValue(name); }

    // The slot at an index; "Invalid index '%d'" when it is negative or not below
    // the number of values.
    T& GetAt(int index) {
        if (index < 0 || index >= GetCount()) ThrowTextExceptionFormat("Invalid index '%d'", index);
        return values_[static_cast<size_t>(index)];
    }

    // The index's names in bucket order (upper-cased when not case-sensitive).
    std::vector<K> GetNames() const {
        std::vector<K> names;
        index_.GetKeys(names);
        return names;
    }

    // Calls visit(name, value) for every name of the index, in the order of
    // GetNames, without making the list.
    template <typename Visit>
    void ForEachName(Visit visit) const {
        for (const auto* node = index_.GetStartPosition(); node != nullptr; node = index_.NextNode(node)) {
            visit(node->key, values_[static_cast<size_t>(node->value)]);
        }
    }

    // Empties values (releasing what they hold), names and index.
    void RemoveAll() {
        values_.clear();
        if (names_) names_->clear();
        index_.RemoveAll();
    }

    // The name leaves the index; its slot keeps its place and gets blank (and an
    // empty kept name). An absent name raises "Entry '%s' not found!".
    void RemoveName(const K& name, const T& blank) {
        int index = IndexOf(name, 1);
        index_.Remove(Key(name));
        values_[static_cast<size_t>(index)] = blank;
        if (names_ && static_cast<size_t>(index) < names_->size()) (*names_)[static_cast<size_t>(index)] = K();
    }

    // Listener tables: a pointer is keyed by its "%p" text and added once.
    void AddPointer(T p)
        requires(std::is_pointer_v<T> && kTextNames)
    {
        std::string name = PointerName(p);
        if (IndexOf(name) < 0) Add(name, p);
    }
    // Blanks the pointer's slot (null) when present; the number of slots stays.
    void RemovePointer(T p)
        requires(std::is_pointer_v<T> && kTextNames)
    {
        std::string name = PointerName(p);
        if (IndexOf(name) >= 0) RemoveName(name, nullptr);
    }

private:
    static std::string PointerName(const void* p) {
        String name;
        name.Format("%p", p);
        return name.ToStdString();
    }

    K Key(const K& name) const {
        if constexpr (kTextNames) {
            if (caseSensitive_) return name;
            String upper(name);
            upper.MakeUpper();
            return upper.ToStdString();
        } else {
            return name;
        }
    }

    static std::string NameText(const K& name) {
        if constexpr (kTextNames) {
            return name;
        } else {
            return name.ToString();
        }
    }

    Index index_;
    std::vector<T> values_;
    std::unique_ptr<std::vector<K>> names_;
    int caseSensitive_ = 1;
};

}  // namespace QOR
