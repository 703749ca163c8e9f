#pragma once
// THash: the library's chained hash table.
//
// Output order matters to callers (template parameters, key lists, PDF objects),
// so the hash function, the growth rule and the bucket order are fixed:
// - string keys hash with h = h * 33 + c over the C text, c taken as a signed
//   char, modulo 2^32; 4-byte keys hash to their own 32-bit value;
// - a key goes to bucket Hash(key) % bucketCount and is linked at the head of
//   its chain, so every walk (GetKeys, GetStartPosition) goes through the
//   buckets in ascending order, each chain newest first;
// - with autoGrow, an insertion that finds count > (int)(0.75 * buckets) first
//   rehashes to (int)(1.6 * buckets) buckets, at least 100.
// The bucket array is made on the first insertion; nodes come in blocks of
// max(10, 10 % of the bucket count) and are recycled through a free list, so a
// value's address stays valid until its key is removed or the table cleared.
//
// Hash and MakeDefault are pure: every table is a small derived class
// (TSimpleHash covers the common case).

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/array_simple.h"
#include "foundation/text_exception.h"

namespace QOR {

// Hash of a C text: h = h * 33 + c with c a signed char, modulo 2^32.
inline uint32_t HashString(const char* text) {
    uint32_t h = 0;
    for (const char* p = text; *p; ++p) h = h * 33u + static_cast<uint32_t>(static_cast<signed char>(*p));
    return h;
}

// The string hash of a std::string's C text: it stops at the first NUL.
inline uint32_t HashStdString(const std::string& text) { return HashString(text.c_str()); }

// The system's hash for a key type: the string hash for std::string, the key's own
// 32-bit value for integers and enumerations, and for a key of the caller's that
// stands for a text without holding it, what its Hash() gives (the string hash of
// that text, so that the table's order is the one the text would give).
template <typename K>
uint32_t HashKey(const K& key) {
    if constexpr (std::is_same_v<K, std::string>) {
        return HashStdString(key);
    } else if constexpr (requires { { key.Hash() } -> std::same_as<uint32_t>; }) {
        return key.Hash();
    } else {
        static_assert(std::is_integral_v<K> || std::is_enum_v<K>,
                      "THash keys are std::string, 4-byte values or keys with Hash()");
        return static_cast<uint32_t>(key);
    }
}

template <typename K, typename V>
struct THashNode {
    THashNode* next = nullptr;  // chain or free-list link
    uint32_t bucketIndex = 0;   // bucket the node was last placed in
    K key{};
    V value{};
};

template <typename K, typename V>
class THash {
public:
    using Node = THashNode<K, V>;
    // Optional key comparison; 0 means equal.
    using CompareFunc = int (*)(const K*, const K*);

    constexpr THash(int autoGrow, int bucketCount)
        : bucketCount_(static_cast<uint32_t>(bucketCount)),
          autoGrow_(autoGrow),
          blockSize_(BlockSizeFor(static_cast<uint32_t>(bucketCount))) {}
    THash(const THash&) = delete;

    // Slot 0: the hash of a key. Slot 1: the value a new key receives.
    virtual uint32_t Hash(const K& key) const = 0;
    virtual V MakeDefault() const = 0;

    virtual ~THash() { RemoveAll(); }

    // Empties this table, then copies the other's keys and values (same bucket
    // count, autoGrow and compare function). Each chain of the copy comes out in
    // the reverse order of the source's.
    THash& operator=(const THash& other) {
        if (this != &other) {
            RemoveAll();
            CopyFrom(other);
        }
        return *this;
    }

    void CopyFrom(const THash& other) {
        compare_ = other.compare_;
        autoGrow_ = other.autoGrow_;
        SetTableSize(other.bucketCount_);
        std::vector<K> keys;
        other.GetKeys(keys);
        for (const K& key : keys) {
            V value{};
            if (other.GetValue(key, &value)) SetAt(key, value);
        }
    }

    int GetCount() const { return count_; }
    uint32_t GetTableSize() const { return bucketCount_; }
    int GetBlockSize() const { return blockSize_; }
    int IsAutoGrow() const { return autoGrow_; }
    bool HasBuckets() const { return buckets_ != nullptr; }
    void SetCompare(CompareFunc compare) { compare_ = compare; }

    uint32_t BucketIndex(const K& key) const {
        // A table made with 0 buckets only fails at its first insertion; lookups
        // before that must not divide by zero.
        return bucketCount_ == 0 ? 0 : Hash(key) % bucketCount_;
    }

    // The node holding key, or null. *bucket receives the key's bucket index even
    // when there is no bucket array yet.
    Node* Lookup(const K& key, uint32_t* bucket = nullptr) const {
        uint32_t index = BucketIndex(key);
        if (bucket != nullptr) *bucket = index;
        if (buckets_ == nullptr) return nullptr;
        for (Node* node = buckets_[index]; node != nullptr; node = node->next) {
            if (compare_ != nullptr ? compare_(&node->key, &key) == 0 : node->key == key) return node;
        }
        return nullptr;
    }

    // The value slot of key, inserting the key with MakeDefault() when missing.
    V& GetOrAdd(const K& key) {
        uint32_t bucket = 0;
        if (Node* node = Lookup(key, &bucket)) return node->value;
        if (buckets_ == nullptr) {
            InitHashTable(bucketCount_);
        } else if (autoGrow_ && count_ > static_cast<int>(0.75 * static_cast<double>(bucketCount_))) {
            uint32_t newSize = static_cast<uint32_t>(static_cast<int>(1.6 * static_cast<double>(bucketCount_)));
            if (newSize < 100) newSize = 100;
            InitHashTable(newSize);
            bucket = BucketIndex(key);
        }
        Node* node = NewNode();
        node->bucketIndex = bucket;
        node->key = key;
        node->next = buckets_[bucket];
        buckets_[bucket] = node;
        return node->value;
    }

    void SetAt(const K& key, const V& value) { GetOrAdd(key) = value; }

    // The keys of an integer- or enumeration-keyed table as 32-bit integers, in
    // bucket order; empty for an empty table.
    static CArraySimple<qlong> KeysToLongArray(const THash& table) {
        std::vector<K> keys;
        table.GetKeys(keys);
        CArraySimple<qlong> result;
        result.SetSize(static_cast<int>(keys.size()));
        for (int i = 0; i < result.GetSize(); ++i) result.GetData()[i] = static_cast<qlong>(keys[static_cast<size_t>(i)]);
        return result;
    }

    // 1 and *out = the value when key is present; 0 and *out unchanged otherwise.
    int GetValue(const K& key, V* out) const {
        Node* node = Lookup(key);
        if (node == nullptr) return 0;
        *out = node->value;
        return 1;
    }

    int Contains(const K& key) const { return Lookup(key) != nullptr ? 1 : 0; }

    // Unlinks key's node and recycles it; 1 when it was there. Keys are compared
    // with == here, never with the compare function.
    int Remove(const K& key) {
        if (buckets_ == nullptr) return 0;
        Node** link = &buckets_[BucketIndex(key)];
        for (Node* node = *link; node != nullptr; link = &node->next, node = node->next) {
            if (node->key == key) {
                *link = node->next;
                FreeNode(node);
                return 1;
            }
        }
        return 0;
    }

    // Frees every node and the bucket array; bucket count, block size, autoGrow
    // and compare stay, so the table starts again on the next insertion.
    void RemoveAll() {
        if (buckets_ == nullptr) return;
        freeList_ = nullptr;
        blocks_.clear();
        buckets_.reset();
        count_ = 0;
    }

    // The keys in bucket order: buckets ascending, each chain from its head.
    void GetKeys(std::vector<K>& keys) const {
        keys.clear();
        keys.reserve(static_cast<size_t>(count_));
        for (const Node* node = GetStartPosition(); node != nullptr; node = NextNode(node)) keys.push_back(node->key);
    }

    // Walk in bucket order:
    //   for (auto* pos = table.GetStartPosition(); pos != nullptr;) table.GetNextAssoc(pos, key, value);
    // The position is the node about to be read; null when there is nothing left.
    Node* GetStartPosition() const { return FirstNodeFrom(0); }
    void GetNextAssoc(Node*& position, K& key, V& value) const {
        key = position->key;
        value = position->value;
        position = NextNode(position);
    }
    Node* NextNode(const Node* node) const {
        return node->next != nullptr ? node->next : FirstNodeFrom(node->bucketIndex + 1);
    }

    // A new bucket array of size chains; every node is rehashed into it (old
    // buckets ascending, each chain from its head, each node linked at the head of
    // its new chain). Size 0 raises "Invalid hashtable size!" and changes nothing.
    void InitHashTable(uint32_t size) {
        if (size == 0) ThrowTextException("Invalid hashtable size!");
        std::unique_ptr<Node*[]> fresh(new Node*[size]());
        std::unique_ptr<Node*[]> old = std::move(buckets_);
        uint32_t oldSize = bucketCount_;
        buckets_ = std::move(fresh);
        bucketCount_ = size;
        count_ = 0;
        if (old) MoveNodes(old.get(), oldSize);
    }

    // Sets the bucket count and the block size; a filled table is rehashed at
    // once, an empty one takes the size at its next insertion.
    void SetTableSize(uint32_t size) {
        if (buckets_ != nullptr) {
            InitHashTable(size);
        } else {
            bucketCount_ = size;
        }
        blockSize_ = BlockSizeFor(size);
    }

private:
    static constexpr int BlockSizeFor(uint32_t bucketCount) {
        return std::max(10, static_cast<int>(0.1 * static_cast<double>(bucketCount)));
    }

    Node* FirstNodeFrom(uint32_t bucket) const {
        if (buckets_ == nullptr) return nullptr;
        for (; bucket < bucketCount_; ++bucket) {
            if (buckets_[bucket] != nullptr) return buckets_[bucket];
        }
        return nullptr;
    }

    void MoveNodes(Node** old, uint32_t oldSize) {
        for (uint32_t b = 0; b < oldSize; ++b) {
            Node* node = old[b];
            while (node != nullptr) {
                Node* next = node->next;
                node->bucketIndex = BucketIndex(node->key);
                node->next = buckets_[node->bucketIndex];
                buckets_[node->bucketIndex] = node;
                ++count_;
                node = next;
            }
        }
    }

    Node* NewNode() {
        if (freeList_ == nullptr) AllocBlock();
        Node* node = freeList_;
        node->value = MakeDefault();
        freeList_ = node->next;
        ++count_;
        return node;
    }

    // The removed key and value stay in the node until it is reused.
    void FreeNode(Node* node) {
        node->next = freeList_;
        freeList_ = node;
        --count_;
    }

    void AllocBlock() {
        std::unique_ptr<Node[]> block(new Node[blockSize_]);
        for (int i = 0; i + 1 < blockSize_; ++i) block[i].next = &block[i + 1];
        block[blockSize_ - 1].next = nullptr;
        freeList_ = block.get();
        blocks_.push_back(std::move(block));
    }

    std::unique_ptr<Node*[]> buckets_;
    uint32_t bucketCount_;
    int count_ = 0;
    int autoGrow_;
    Node* freeList_ = nullptr;
    int blockSize_;
    std::vector<std::unique_ptr<Node[]>> blocks_;
    CompareFunc compare_ = nullptr;
};

// A table with the system's hash for its key type (HashKey) whose new keys get a
// value-initialised V (0, null, "", an empty variant).
template <typename K, typename V>
class TSimpleHash : public THash<K, V> {
public:
    TSimpleHash(int autoGrow, int bucketCount) : THash<K, V>(autoGrow, bucketCount) {}
    TSimpleHash(const TSimpleHash& other) : THash<K, V>(other.IsAutoGrow(), static_cast<int>(other.GetTableSize())) {
        this->CopyFrom(other);
    }
    TSimpleHash& operator=(const TSimpleHash& other) {
        THash<K, V>::operator=(other);
        return *this;
    }

    uint32_t Hash(const K& key) const override { return HashKey(key); }
    V MakeDefault() const override { return V{}; }
};

}  // namespace QOR
