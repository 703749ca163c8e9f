#pragma once
// CSet: a set of keys on a THash with int values (1 for every member). Keys come
// out in bucket order, never in the order they were added.

#include <initializer_list>
#include <vector>

#include "foundation/hash_table.h"

namespace QOR {

template <typename K>
class CSet : public TSimpleHash<K, int> {
public:
    CSet() : TSimpleHash<K, int>(1, 100) {}
    CSet(std::initializer_list<K> members) : CSet() {
        for (const K& key : members) Add(key);
    }
    CSet(const K& a, const K& b, const K& c) : CSet({a, b, c}) {}

    // Adding a key twice keeps one entry.
    void Add(const K& key) { this->SetAt(key, 1); }
};

}  // namespace QOR
