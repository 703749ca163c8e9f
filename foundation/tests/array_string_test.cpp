/*
 * Checks the pointer list that a string array offers through GetDataSlot, and the export of a
 * set's integer keys to an array. The list is made on request and kept until the strings change.
 * Its entries point straight at the characters of the stored strings, so a list that outlived a
 * change could hold dangling pointers.
 */
#include "foundation/array_string.h"

#include <gtest/gtest.h>

#include "foundation/set.h"

using namespace QOR;

TEST(ArrayString, ViewIsANullTerminatedListBuiltOnce) {
    CArrayString strings(std::vector<std::string>{"a", "bc"});
    EXPECT_EQ(strings.GetTypeCode(), 4);
    auto** view = static_cast<char**>(strings.GetDataSlot());
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view[0], "a");
    EXPECT_STREQ(view[1], "bc");
    EXPECT_EQ(view[2], nullptr);
    EXPECT_EQ(strings.GetDataSlot(), view);
    // Copies start without a view.
    CArrayString copy(strings);
    EXPECT_FALSE(copy.HasView());
    EXPECT_EQ(copy.GetSize(), 2);
}

TEST(ArrayString, EveryChangeOfTheStringsDropsTheView) {
    struct Change {
        const char* name;
        void (*apply)(CArrayString&);
    };
    const Change changes[] = {
        {"Clear", [](CArrayString& a) { a.Clear(); }},
        {"ClearAll", [](CArrayString& a) { a.ClearAll(); }},
        {"SetSize", [](CArrayString& a) { a.SetSize(3); }},
        {"SetAt", [](CArrayString& a) { a.SetAt(0, "changed"); }},
        {"Assign", [](CArrayString& a) { a = CArrayString(std::vector<std::string>{"x"}); }},
        {"Attach", [](CArrayString& a) { a.Attach(new std::string[1]{"y"}, 1); }},
    };
    for (const Change& change : changes) {
        CArrayString strings(std::vector<std::string>{"first", "second"});
        // Builds the view before the change; without this call HasView would be false anyway and
        // the check below would prove nothing.
        strings.GetDataSlot();
        change.apply(strings);
        EXPECT_FALSE(strings.HasView()) << change.name;
        auto** view = static_cast<char**>(strings.GetDataSlot());
        // Compares addresses, not text: the rebuilt view must point into the current strings, not
        // into copies.
        for (int i = 0; i < strings.GetSize(); ++i) EXPECT_EQ(view[i], strings.GetData()[i].data()) << change.name;
        EXPECT_EQ(view[strings.GetSize()], nullptr) << change.name;
    }
}

// The keys go in as 24, 8, 1 and must come out as 1, 8, 24, so callers cannot rely on the order of
// insertion.
TEST(HashKeys, KeysToLongArrayFollowsBucketOrder) {
    CSet<int> depths;
    depths.Add(24);
    depths.Add(8);
    depths.Add(1);
    using IntTable = THash<int, int>;
    CArraySimple<qlong> keys = IntTable::KeysToLongArray(depths);
    ASSERT_EQ(keys.GetSize(), 3);
    EXPECT_EQ(keys.GetData()[0], 1);
    EXPECT_EQ(keys.GetData()[1], 8);
    EXPECT_EQ(keys.GetData()[2], 24);
    CSet<int> empty;
    EXPECT_EQ(IntTable::KeysToLongArray(empty).GetSize(), 0);
}
