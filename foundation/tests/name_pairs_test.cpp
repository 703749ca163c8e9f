/*
 * Checks the two name-to-value containers: CNameVariantPairs, whose values are variants, and
 * CNameValuePairs, whose values are strings. Access by index follows the order in which names were
 * first set, while GetNames follows the hash buckets. Reading a missing name or a bad index throws
 * CTextException, whereas GetNameAt answers with an empty string.
 */
#include "foundation/name_pairs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text_exception.h"

using QOR::CNameValuePairs;
using QOR::CNameVariantPairs;
using QOR::CQORVariant;
using QOR::CTextException;

using Names = std::vector<std::string>;

TEST(CNameVariantPairs, FirstSetOrderAndBucketOrder) {
    CNameVariantPairs pairs(1000);
    pairs.SetLong("b", 1);
    pairs.SetText("a", "x");
    // Setting "b" again replaces its value in place: it stays at index 0 and the count ends at 3,
    // not 4.
    pairs.SetLong("b", 2);
    pairs.SetString("ba", "y");
    EXPECT_EQ(pairs.GetCount(), 3);
    EXPECT_EQ(pairs.GetNameAt(0), "b");
    EXPECT_EQ(pairs.GetNameAt(1), "a");
    EXPECT_EQ(pairs.GetNameAt(3), "");
    EXPECT_EQ(pairs.GetNameAt(-1), "");
    EXPECT_EQ(pairs.GetAt(0).AsLong(), 2);
    EXPECT_EQ(pairs.Get("a").GetKind(), CQORVariant::KindString);
    // Buckets of 1000: a 97, b 98, ba 3331 % 1000 = 331.
    Names names;
    // "b" was set first but sits in bucket 98, after "a" in 97, so this order differs from that of
    // GetNameAt.
    pairs.GetNames(names);
    EXPECT_EQ(names, (Names{"a", "b", "ba"}));
}

TEST(CNameVariantPairs, MissingNamesAndIndexes) {
    CNameVariantPairs pairs(1000);
    // Null text is stored as an empty string, and the name counts as present.
    pairs.SetText("null", nullptr);
    EXPECT_EQ(pairs.Get("null").GetString(), "");
    EXPECT_EQ(pairs.Contains("never"), 0);
    try {
        pairs.Get("never");
        FAIL() << "no exception";
    } catch (const CTextException& e) {
        EXPECT_STREQ(e.GetText(), "Key not found!");
        EXPECT_EQ(e.GetCode(), 0);
    }
    // The failed Get must not have added "never" as a side effect.
    EXPECT_EQ(pairs.GetCount(), 1);
    EXPECT_EQ(pairs.Contains("never"), 0);
    // Index 1 equals the count, so it is the first one past the end.
    for (int index : {-1, 1}) {
        try {
            pairs.GetAt(index);
            FAIL() << "no exception for " << index;
        } catch (const CTextException& e) {
            EXPECT_EQ(std::string(e.GetText()), "Invalid index '" + std::to_string(index) + "'");
        }
    }
    pairs.RemoveAll();
    EXPECT_EQ(pairs.GetCount(), 0);
    EXPECT_EQ(pairs.Contains("null"), 0);
}

TEST(CNameVariantPairs, CopiesKeepTheFirstSetOrderAndAreIndependent) {
    CNameVariantPairs source(1000);
    for (const char* name : {"Width", "Height", "Dpi"}) source.SetString(name, name);
    CNameVariantPairs copy(source);
    // Changed after the copy was made: the copy must still hold the text "Width". The name keeps
    // index 0 in the source, so the order comparison stays valid.
    source.SetLong("Width", 5);
    ASSERT_EQ(copy.GetCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copy.GetNameAt(i), source.GetNameAt(i));
    EXPECT_EQ(copy.Get("Width").AsString(), "Width");
    CNameVariantPairs assigned(10);
    assigned.SetLong("gone", 1);
    // The target has another bucket count and an entry of its own; assignment must drop that entry
    // and bring over the order of the source.
    assigned = copy;
    EXPECT_EQ(assigned.Contains("gone"), 0);
    EXPECT_EQ(assigned.GetNameAt(2), "Dpi");
}

TEST(CNameValuePairs, StringValues) {
    CNameValuePairs pairs(1000);
    pairs.Set("key", "one");
    pairs.Set("key", "two");
    EXPECT_EQ(pairs.GetCount(), 1);
    EXPECT_EQ(pairs.Get("key"), "two");
    EXPECT_EQ(pairs.GetAt(0), "two");
    EXPECT_THROW(pairs.Get("other"), CTextException);
}
