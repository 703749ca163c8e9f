#pragma once
// Ordered string-keyed dictionaries: CNameVariantPairs (name -> CQORVariant; the
// property list of every image) and CNameValuePairs (name -> string).
//
// A list remembers the order in which names were first set (GetAt, GetNameAt);
// GetNames lists them in the table's bucket order instead. Lists grow by Set and
// shrink by Remove and RemoveAll.

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/hash_table.h"
#include "foundation/text_exception.h"
#include "foundation/variant.h"
#include "platform/types.h"

namespace QOR {

template <typename V>
class TNamePairs {
public:
    // The table behind a list: string hash, new names get an empty value, growing.
    using Table = TSimpleHash<std::string, V>;

    explicit TNamePairs(int bucketCount) : table_(1, bucketCount) {}
    // The same bucket count and entries, and the same first-set order.
    TNamePairs(const TNamePairs& other) = default;
    TNamePairs& operator=(const TNamePairs& other) = default;

    int Contains(const std::string& name) const { return table_.Contains(name); }

    // The stored value; a missing name raises "Key not found!".
    V& Get(const std::string& name) {
        auto* node = table_.Lookup(name);
        if (node == nullptr) ThrowTextException("Key not found!");
        return node->value;
    }
    const V& Get(const std::string& name) const { return const_cast<TNamePairs*>(this)->Get(name); }

    // Stores a copy under the name; a new name joins the end of the first-set order.
    void Set(const std::string& name, const V& value) {
        if (!table_.Contains(name)) names_.push_back(name);
        table_.SetAt(name, value);
    }

    // The value of the index-th name in first-set order; "Invalid index '%d'"
    // outside 0 .. GetCount() - 1.
    V& GetAt(int index) {
        if (index < 0 || index >= GetCount()) ThrowTextExceptionFormat("Invalid index '%d'", index);
        return Get(names_[static_cast<size_t>(index)]);
    }
    // The index-th name in first-set order; "" outside the range.
    std::string GetNameAt(int index) const {
        if (index < 0 || index >= GetCount()) return std::string();
        return names_[static_cast<size_t>(index)];
    }
    int GetCount() const { return static_cast<int>(names_.size()); }

    // All names in the table's bucket order.
    void GetNames(std::vector<std::string>& names) const { table_.GetKeys(names); }

    // Takes the name and its value out; the others keep their order.
    void Remove(const std::string& name) {
        if (table_.Remove(name) == 0) return;
        names_.erase(std::find(names_.begin(), names_.end(), name));
    }

    void RemoveAll() {
        table_.RemoveAll();
        names_.clear();
    }

private:
    Table table_;
    std::vector<std::string> names_;
};

class CNameVariantPairs : public TNamePairs<CQORVariant> {
public:
    using CNameVariantPairsHash = Table;

    explicit CNameVariantPairs(int bucketCount) : TNamePairs<CQORVariant>(bucketCount) {}

    void SetLong(const std::string& name, qlong value) { Set(name, CQORVariant(value)); }
    void SetString(const std::string& name, const std::string& text) { Set(name, CQORVariant(text)); }
    // A null text is stored as "".
    void SetText(const std::string& name, const char* text) { SetString(name, text != nullptr ? text : ""); }
};

class CNameValuePairs : public TNamePairs<std::string> {
public:
    using CNameValuePairsHash = Table;

    explicit CNameValuePairs(int bucketCount) : TNamePairs<std::string>(bucketCount) {}
};

}  // namespace QOR
