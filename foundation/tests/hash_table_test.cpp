/*
 * Pins down the hash table and the set built on it, above all the order in which keys are walked:
 * bucket by bucket, newest first within a bucket. That order depends on the hash function, the
 * bucket count, the moment of growth and the way chains are rebuilt, so each of these has exact
 * expectations here. A second, simple model written with std::list goes through the same random
 * steps and must end in the same order. The remaining tests cover sizes, removal, copies, lookups
 * on a table without buckets and how long pointers to values stay good.
 */
#include "foundation/hash_table.h"

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/set.h"
#include "foundation/text_exception.h"

using QOR::CSet;
using QOR::CTextException;
using QOR::HashStdString;
using QOR::HashString;
using QOR::TSimpleHash;

namespace {

using StringTable = TSimpleHash<std::string, int>;
using IntTable = TSimpleHash<int, std::string>;

// The key type stands only in the result, so it cannot be deduced; the Keys overloads below supply
// it for each table.
template <typename Table, typename K>
std::vector<K> KeysOf(const Table& table) {
    std::vector<K> keys;
    table.GetKeys(keys);
    return keys;
}

std::vector<std::string> Keys(const StringTable& t) { return KeysOf<StringTable, std::string>(t); }
std::vector<int> Keys(const IntTable& t) { return KeysOf<IntTable, int>(t); }
std::vector<int> Keys(const CSet<int>& t) { return KeysOf<CSet<int>, int>(t); }

// An independent model of the table's order: one std::list per bucket, new keys
// pushed at the front, growth rebuilding the lists old bucket by old bucket.
class ReferenceOrder {
public:
    ReferenceOrder(unsigned buckets, bool autoGrow) : size_(buckets), autoGrow_(autoGrow) {}

    void Add(const std::string& key) {
        // A key that is already there keeps its place, and the growth check below is not reached
        // for it.
        if (Find(key)) return;
        if (chains_.empty()) {
            chains_.resize(size_);
        } else if (autoGrow_ && count_ > static_cast<int>(0.75 * size_)) {
            // 1.6 times the size, cut to an integer, but at least 100: 10 goes to 100, 100 to 160,
            // 256 to 409.
            unsigned grown = std::max(100u, static_cast<unsigned>(1.6 * size_));
            std::vector<std::list<std::string>> next(grown);
            for (auto& chain : chains_)
                for (auto& k : chain) next[Hash(k) % grown].push_front(k);
            chains_.swap(next);
            size_ = grown;
        }
        // The bucket is computed after any growth, since size_ may just have changed.
        chains_[Hash(key) % size_].push_front(key);
        ++count_;
    }
    void Remove(const std::string& key) {
        // Before the first insertion there are no chains to index, and size_ alone does not tell
        // that.
        if (chains_.empty()) return;
        auto& chain = chains_[Hash(key) % size_];
        auto it = std::find(chain.begin(), chain.end(), key);
        if (it != chain.end()) {
            chain.erase(it);
            --count_;
        }
    }
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (auto& chain : chains_) keys.insert(keys.end(), chain.begin(), chain.end());
        return keys;
    }
    unsigned Size() const { return size_; }

private:
    // Written out independently of the library: bytes as signed chars.
    static unsigned Hash(const std::string& key) {
        unsigned h = 0;
        for (char c : key) {
            // Text after an embedded NUL does not enter the hash, though Find still compares the
            // entire string.
            if (c == 0) break;
            // Unsigned arithmetic wraps modulo 2^32, so a negative char is simply subtracted.
            h = h * 33 + static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c)));
        }
        return h;
    }
    bool Find(const std::string& key) const {
        if (chains_.empty()) return false;
        auto& chain = chains_[Hash(key) % size_];
        return std::find(chain.begin(), chain.end(), key) != chain.end();
    }

    unsigned size_;
    bool autoGrow_;
    int count_ = 0;
    std::vector<std::list<std::string>> chains_;
};

}  // namespace

TEST(HashString, MatchesTheDefinedFunction) {
    EXPECT_EQ(HashString(""), 0u);
    EXPECT_EQ(HashString("a"), 97u);
    EXPECT_EQ(HashString("ab"), 97u * 33 + 98);    // 3299
    EXPECT_EQ(HashString("ba"), 98u * 33 + 97);    // 3331
    // Bytes above 0x7F count as negative (signed char), modulo 2^32.
    EXPECT_EQ(HashString("\xE9"), 0xFFFFFFE9u);
    EXPECT_EQ(HashString("\xE9" "a"), 0xFFFFFFE9u * 33u + 97u);
    // The std::string form reads the C text: it stops at an embedded NUL.
    EXPECT_EQ(HashStdString(std::string("a\0b", 3)), HashString("a"));
}

TEST(THash, KeysComeInBucketOrderNewestFirstWithinABucket) {
    // 100 buckets: c -> 99, ab -> 3299 % 100 = 99, ba -> 3331 % 100 = 31, a -> 97.
    StringTable table(1, 100);
    for (const char* key : {"c", "ab", "ba", "a"}) table.SetAt(key, 1);
    // Bucket 31 comes first, then 97, then 99, where ab was added after c and so stands before it.
    EXPECT_EQ(Keys(table), (std::vector<std::string>{"ba", "a", "ab", "c"}));

    // 4-byte keys hash to themselves: 24, 8, 1, 124, 205, 5 in 100 buckets.
    CSet<int> set;
    for (int key : {24, 8, 1, 124, 205, 5}) set.Add(key);
    // 205 stands in bucket 5 and 124 in bucket 24, each behind or ahead of its neighbour by time
    // of insertion: 5 came after 205.
    EXPECT_EQ(Keys(set), (std::vector<int>{1, 5, 205, 8, 124, 24}));
}

TEST(THash, GrowthRehashesOldBucketsInOrderAndReversesChains) {
    // Ten buckets: 3, 13, ..., 73 share bucket 3, newest first.
    IntTable table(1, 10);
    // Eight keys do not grow the table: the last one finds a count of 7, which is not above the
    // limit of 7.
    for (int key = 3; key <= 73; key += 10) table.SetAt(key, "");
    EXPECT_EQ(Keys(table), (std::vector<int>{73, 63, 53, 43, 33, 23, 13, 3}));
    EXPECT_EQ(table.GetTableSize(), 10u);
    // The ninth key finds count 8 > 7: straight to 100 buckets, then 103 joins 3.
    table.SetAt(103, "");
    EXPECT_EQ(table.GetTableSize(), 100u);
    // With 100 buckets the old keys no longer collide, so they come out in rising order; 103 falls
    // into bucket 3 and stands ahead of 3.
    EXPECT_EQ(Keys(table), (std::vector<int>{103, 3, 13, 23, 33, 43, 53, 63, 73}));
}

TEST(THash, GrowthPoints) {
    StringTable table(1, 100);
    struct { int keys; unsigned size; } steps[] = {
        {1, 100}, {76, 100}, {77, 160}, {121, 160}, {122, 256}, {193, 256}, {194, 409},
    };
    int added = 0;
    // The limit for 100 buckets is 75, so the 77th key, finding 76, brings 160. There the limit is
    // 120 and the 122nd key brings 256; with 192 as the next limit, the 194th brings 409.
    for (auto& step : steps) {
        while (added < step.keys) table.SetAt("k" + std::to_string(added++), 0);
        EXPECT_EQ(table.GetTableSize(), step.size) << "after " << step.keys << " keys";
        EXPECT_EQ(table.GetCount(), step.keys);
    }
    // Growth keeps the block size of the constructor.
    EXPECT_EQ(table.GetBlockSize(), 10);
}

TEST(THash, OrderMatchesAnIndependentModelThroughGrowthAndRemoval) {
    for (unsigned buckets : {1u, 10u, 97u, 100u}) {
        for (bool grow : {true, false}) {
            StringTable table(grow ? 1 : 0, static_cast<int>(buckets));
            ReferenceOrder model(buckets, grow);
            // The seed depends just on the bucket count and the growth flag, so a failing
            // combination can be run again with the same steps.
            std::mt19937 random(buckets * 2 + grow);
            for (int i = 0; i < 600; ++i) {
                // 400 numbers with two endings make repeated keys common, so updates and real
                // removals both occur. The ending \xC4 brings in a byte that counts as negative in
                // the hash.
                std::string key = "img_" + std::to_string(random() % 400) + (i % 3 ? ".jpg" : "\xC4");
                // About one step in four removes, so nodes are freed and used again between
                // insertions and growth.
                if (random() % 4 == 0) {
                    table.Remove(key);
                    model.Remove(key);
                } else {
                    table.SetAt(key, i);
                    model.Add(key);
                }
            }
            ASSERT_EQ(Keys(table), model.Keys()) << buckets << " buckets, autoGrow " << grow;
            EXPECT_EQ(table.GetTableSize(), model.Size());
        }
    }
}

TEST(THash, WithoutAutoGrowChainsJustLengthen) {
    IntTable table(0, 10);
    for (int key = 0; key < 1000; ++key) table.SetAt(key, std::to_string(key));
    EXPECT_EQ(table.GetTableSize(), 10u);
    EXPECT_EQ(table.GetCount(), 1000);
    std::string value;
    // 777 sits in bucket 7 with 99 other keys; the chain has to be followed to the right one.
    EXPECT_EQ(table.GetValue(777, &value), 1);
    EXPECT_EQ(value, "777");
    // Bucket 0 first, newest first: 990, 980, ...
    EXPECT_EQ(Keys(table)[0], 990);
}

TEST(THash, ZeroBucketsFailOnlyAtTheFirstInsertion) {
    StringTable table(1, 0);
    uint32_t bucket = 123;
    // Looking up must not divide by the bucket count of 0. The bucket index is still written, as
    // 0.
    EXPECT_EQ(table.Lookup("a", &bucket), nullptr);
    EXPECT_EQ(bucket, 0u);
    EXPECT_EQ(table.Contains("a"), 0);
    EXPECT_EQ(table.Remove("a"), 0);
    int value = 5;
    EXPECT_EQ(table.GetValue("a", &value), 0);
    // A miss leaves the caller's value as it was.
    EXPECT_EQ(value, 5);
    try {
        // Insertion is the first step that needs a bucket, so the size is refused here and not in
        // the constructor, and the count stays 0.
        table.GetOrAdd("a");
        FAIL() << "no exception";
    } catch (const CTextException& e) {
        EXPECT_STREQ(e.GetText(), "Invalid hashtable size!");
    }
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_TRUE(Keys(table).empty());
}

TEST(THash, SetTableSize) {
    StringTable table(1, 100);
    // On an empty table this sets the bucket count and the block size, 1000 / 10 = 100, without
    // creating the buckets.
    table.SetTableSize(1000);
    EXPECT_EQ(table.GetBlockSize(), 100);
    EXPECT_FALSE(table.HasBuckets());
    // Filled: rehashed at once. "ab" (3299) moves from bucket 99 to bucket 3299 % 7 = 2.
    table.SetAt("a", 1);
    table.SetAt("ab", 2);
    table.SetTableSize(7);
    EXPECT_EQ(table.GetTableSize(), 7u);
    EXPECT_EQ(table.GetBlockSize(), 10);
    uint32_t bucket = 0;
    ASSERT_NE(table.Lookup("ab", &bucket), nullptr);
    EXPECT_EQ(bucket, 2u);
    // Each entry stores its own bucket index, and a rehash has to bring it up to date along with
    // the chains.
    EXPECT_EQ(table.Lookup("ab")->bucketIndex, 2u);
    // Size 0 on a filled table fails and leaves it usable as it was.
    EXPECT_THROW(table.SetTableSize(0), CTextException);
    EXPECT_EQ(table.GetTableSize(), 7u);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.GetOrAdd("ab"), 2);
}

TEST(THash, BlockSizeIsATenthOfTheBucketsAtLeastTen) {
    struct { int buckets; int block; } cases[] = {{0, 10}, {5, 10}, {100, 10}, {109, 10}, {110, 11}, {1000, 100}, {30000, 3000}};
    // Integer division: 109 / 10 is 10 and 110 / 10 is 11, with 10 as the lower bound.
    for (auto& c : cases) EXPECT_EQ(StringTable(1, c.buckets).GetBlockSize(), c.block) << c.buckets;
}

TEST(THash, RemoveAllEmptiesAndTheTableStartsAgain) {
    IntTable table(1, 10);
    EXPECT_TRUE(Keys(table).empty());
    for (int key = 0; key < 20; ++key) table.SetAt(key, "v");
    ASSERT_EQ(table.GetTableSize(), 100u);
    table.RemoveAll();
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_FALSE(table.HasBuckets());
    EXPECT_TRUE(Keys(table).empty());
    EXPECT_EQ(table.GetStartPosition(), nullptr);
    // The grown bucket count stays.
    table.SetAt(150, "x");
    EXPECT_EQ(table.GetTableSize(), 100u);
    // 150 % 100 = 50, which would be 0 had the table gone back to its first 10 buckets.
    EXPECT_EQ(table.Lookup(150)->bucketIndex, 50u);
}

TEST(THash, RemovalRecyclesNodes) {
    StringTable table(1, 100);
    EXPECT_EQ(table.Remove("none"), 0);  // no bucket array yet
    // The address is kept to recognise the node later; it must not be read between the removal of
    // a and the insertion of c.
    int* a = &table.GetOrAdd("a");
    *a = 7;
    table.SetAt("b", 8);
    EXPECT_EQ(table.Remove("zz"), 0);
    EXPECT_EQ(table.Remove("a"), 1);
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.Contains("a"), 0);
    // The next key takes the freed node, with a fresh default value.
    int* c = &table.GetOrAdd("c");
    EXPECT_EQ(c, a);
    // The node held 7 before it was freed, so a 0 shows that the value is set anew on reuse.
    EXPECT_EQ(*c, 0);
    EXPECT_EQ(Keys(table), (std::vector<std::string>{"b", "c"}));
    // Removing from the middle of a chain keeps the rest linked.
    IntTable ints(0, 10);
    // The chain is 31, 21, 11, 1, so 21 has neighbours on both sides.
    for (int key : {1, 11, 21, 31}) ints.SetAt(key, "");
    EXPECT_EQ(ints.Remove(21), 1);
    EXPECT_EQ(Keys(ints), (std::vector<int>{31, 11, 1}));
}

TEST(THash, ValuesStayWhereTheyAreThroughGrowth) {
    StringTable table(1, 10);
    // Callers may hold on to the address that GetOrAdd returns: growth links the existing nodes
    // into new buckets and does not move the values.
    int* first = &table.GetOrAdd("first");
    for (int i = 0; i < 500; ++i) table.SetAt(std::to_string(i), i);
    EXPECT_EQ(&table.GetOrAdd("first"), first);
}

TEST(THash, KeysDifferingAfterANulShareABucketButStayDistinct) {
    StringTable table(1, 100);
    // The explicit length 3 keeps the NUL and the character after it in the key.
    std::string a("a\0x", 3), b("a\0y", 3);
    table.SetAt(a, 1);
    table.SetAt(b, 2);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.Lookup(a)->bucketIndex, table.Lookup(b)->bucketIndex);
    EXPECT_EQ(table.GetOrAdd(a), 1);
    // Both hash as "a" and share bucket 97, so the later key stands first.
    EXPECT_EQ(Keys(table), (std::vector<std::string>{b, a}));
}

TEST(THash, CompareFunctionServesLookupButNotRemove) {
    IntTable table(0, 100);
    // A result of 0 means equal. The function is asked just within the bucket the hash picks; 3
    // and 103 meet because both fall into bucket 3 of 100.
    table.SetCompare([](const int* x, const int* y) { return *x % 100 == *y % 100 ? 0 : 1; });
    table.SetAt(3, "three");
    ASSERT_NE(table.Lookup(103), nullptr);
    EXPECT_EQ(table.Lookup(103)->value, "three");
    // Remove compares the keys themselves, so 103 does not take out the entry stored under 3.
    EXPECT_EQ(table.Remove(103), 0);
    EXPECT_EQ(table.Remove(3), 1);
}

TEST(THash, CopiesHaveTheSameEntriesWithChainsReversed) {
    IntTable source(0, 10);
    for (int key : {1, 11, 21, 2}) source.SetAt(key, "v" + std::to_string(key));
    EXPECT_EQ(Keys(source), (std::vector<int>{21, 11, 1, 2}));
    IntTable copy(source);
    EXPECT_EQ(copy.GetTableSize(), 10u);
    EXPECT_EQ(copy.IsAutoGrow(), 0);
    // Copying walks the source from the front and adds each key at the front of the new chain: 21,
    // 11, 1 becomes 1, 11, 21. Code that relies on the order must not treat a copy as identical.
    EXPECT_EQ(Keys(copy), (std::vector<int>{1, 11, 21, 2}));
    IntTable assigned(1, 50);
    assigned.SetAt(99, "gone");
    assigned = source;
    EXPECT_EQ(assigned.Contains(99), 0);
    // The same order as the copy means that assignment also took over the 10 buckets: with its
    // former 50, the order would be 1, 2, 11, 21.
    EXPECT_EQ(Keys(assigned), Keys(copy));
    std::string value;
    ASSERT_EQ(assigned.GetValue(11, &value), 1);
    EXPECT_EQ(value, "v11");
}

TEST(THash, PositionsWalkInBucketOrder) {
    IntTable table(1, 100);
    for (int key : {250, 50, 7}) table.SetAt(key, "v" + std::to_string(key));
    std::vector<std::string> walked;
    int key = 0;
    std::string value;
    for (auto* pos = table.GetStartPosition(); pos != nullptr;) {
        // Fills in key and value from the current entry and moves pos on. pos becomes null after
        // the last entry, so that entry is still delivered before the loop ends.
        table.GetNextAssoc(pos, key, value);
        walked.push_back(std::to_string(key) + "=" + value);
    }
    // 250 and 50 share bucket 50, and 50 was added later, so it comes first.
    EXPECT_EQ(walked, (std::vector<std::string>{"7=v7", "50=v50", "250=v250"}));
}

TEST(CSet, AddGetOrAddAndConstructionFromMembers) {
    CSet<std::string> names;
    // GetOrAdd is no pure question: it enters the key with 0, while Add stores 1, so membership is
    // better asked through Contains.
    EXPECT_EQ(names.GetOrAdd("x"), 0);  // a missing key enters with 0
    names.Add("x");
    names.Add("x");
    EXPECT_EQ(names.GetOrAdd("x"), 1);
    EXPECT_EQ(names.GetCount(), 1);
    EXPECT_EQ(names.GetTableSize(), 100u);

    enum Depth { kOne = 1, kEight = 8, kTwentyFour = 24 };
    CSet<Depth> depths(kTwentyFour, kEight, kOne);
    std::vector<Depth> keys;
    depths.GetKeys(keys);
    // The enum keys hash like their numbers and come out in bucket order, not in the order of the
    // arguments.
    EXPECT_EQ(keys, (std::vector<Depth>{kOne, kEight, kTwentyFour}));
    EXPECT_EQ(depths.Contains(kEight), 1);
    CSet<int> listed{5, 5, 105};
    // The repeated 5 is kept once, and 105 shares its bucket and stands ahead of it as the newer
    // key.
    EXPECT_EQ(Keys(listed), (std::vector<int>{105, 5}));
}
