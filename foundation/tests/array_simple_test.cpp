/*
 * Checks the array template with five element types, from construction and byte assignment to
 * copying, resizing, attaching and moving. Each test builds its own arrays, so the tests share no
 * state and may run in any order. Ownership is checked by comparing buffer addresses: a copy must
 * have a different address from its source, while an attached or moved buffer must keep the one it
 * had. An empty array is expected to report size 0 and, where the pointer is checked, null data.
 */
#include "foundation/array_simple.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using QOR::CArraySimple;
using QOR::CArraySimpleBase;
using QOR::qlong;

// The calls go through base class pointers, so the code comes from the object and not from the
// static type. Both lists are paired by index and must be kept in the same order.
TEST(CArraySimple, TypeCodesOfTheInstances) {
    CArraySimple<unsigned char> bytes;
    CArraySimple<qlong> longs;
    CArraySimple<double> doubles;
    CArraySimple<std::string> strings;
    CArraySimple<unsigned short> shorts;
    const CArraySimpleBase* arrays[] = {&bytes, &longs, &doubles, &strings, &shorts};
    int expected[] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(arrays[i]->GetTypeCode(), expected[i]);
        EXPECT_EQ(arrays[i]->GetSize(), 0);
    }
    EXPECT_EQ(bytes.IsOwned(), 1);
    EXPECT_EQ(bytes.GetData(), nullptr);
}

TEST(CArraySimple, AssignBytesAndCopies) {
    CArraySimple<unsigned char> bytes("abc", 3);
    ASSERT_EQ(bytes.GetSize(), 3);
    EXPECT_EQ(memcmp(bytes.GetData(), "abc", 3), 0);
    EXPECT_EQ(bytes.GetDataSlot(), static_cast<void*>(bytes.GetData()));

    // A copy has its own buffer.
    CArraySimple<unsigned char> copy(bytes);
    ASSERT_EQ(copy.GetSize(), 3);
    EXPECT_NE(copy.GetData(), bytes.GetData());
    // Writing to the copy and then reading the source would reveal a shared buffer.
    copy.GetData()[0] = 'X';
    EXPECT_EQ(bytes.GetData()[0], 'a');

    // Length 0, a negative length or a null source leave an empty array without a buffer.
    struct { const char* source; int length; } empties[] = {{"abc", 0}, {"abc", -4}, {nullptr, 3}};
    for (auto& e : empties) {
        // On the first pass the copy still holds three bytes, so that row also proves that old
        // content is dropped.
        copy.AssignBytes(e.source, e.length);
        EXPECT_EQ(copy.GetSize(), 0);
        EXPECT_EQ(copy.GetData(), nullptr);
    }
    // Copying an empty array gives an empty array.
    bytes = copy;
    EXPECT_EQ(bytes.GetSize(), 0);
    EXPECT_EQ(bytes.GetData(), nullptr);
}

TEST(CArraySimple, SelfAssignmentKeepsTheElements) {
    CArraySimple<std::string> strings(2, 1);
    strings.GetData()[0] = "first";
    strings.GetData()[1] = "second";
    CArraySimple<std::string>& alias = strings;
    // Source and target are one object here. An assignment that freed its buffer before reading
    // the source would lose both strings.
    strings = alias;
    strings.Assign(alias);
    ASSERT_EQ(strings.GetSize(), 2);
    EXPECT_EQ(strings.GetData()[1], "second");
}

TEST(CArraySimple, NumbersFromVectorsAndBack) {
    std::vector<qlong> values{3, -1, 7};
    CArraySimple<qlong> longs(values);
    // Starts with a stray 99, so appending instead of replacing would fail the comparison.
    std::vector<qlong> back{99};
    longs.CopyToVector(back);
    EXPECT_EQ(back, values);
    CArraySimple<qlong> none{std::vector<qlong>{}};
    EXPECT_EQ(none.GetData(), nullptr);

    double d[] = {1.5, 2.5};
    CArraySimple<double> doubles(d, 2);
    CArraySimple<double> other;
    other.Assign(doubles);
    ASSERT_EQ(other.GetSize(), 2);
    EXPECT_EQ(other.GetData()[1], 2.5);
    CArraySimple<unsigned short> shorts(static_cast<const unsigned short*>(nullptr), 4);
    EXPECT_EQ(shorts.GetSize(), 0);
}

TEST(CArraySimple, SetSizeDiscardsAndClearEmpties) {
    CArraySimple<std::string> strings(2, 1);
    strings.GetData()[0] = "old";
    // Growing from 2 to 3 does not carry "old" over: all three elements must be empty strings.
    strings.SetSize(3);
    ASSERT_EQ(strings.GetSize(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(strings.GetData()[i], "");
    strings.Clear();
    EXPECT_EQ(strings.GetSize(), 0);
    EXPECT_EQ(strings.GetData(), nullptr);
    strings.SetSize(-1);
    EXPECT_EQ(strings.GetSize(), 0);
}

TEST(CArraySimple, AttachTakesOverABuffer) {
    CArraySimple<unsigned char> bytes(4, 1);
    unsigned char* buffer = new unsigned char[2]{'h', 'i'};
    bytes.Attach(buffer, 2);
    EXPECT_EQ(bytes.GetData(), buffer);
    EXPECT_EQ(bytes.GetSize(), 2);
    EXPECT_EQ(bytes.IsOwned(), 1);
    // The destructor frees it (the sanitizer build reports a leak otherwise).
}

TEST(CArraySimple, MovesHandTheBufferOver) {
    CArraySimple<qlong> a(3, 1);
    qlong* data = a.GetData();
    CArraySimple<qlong> b(std::move(a));
    EXPECT_EQ(b.GetData(), data);
    EXPECT_EQ(a.GetSize(), 0);
    CArraySimple<qlong> c(1, 1);
    // The target already holds an element, so this move has to replace a buffer and not just fill
    // an empty array.
    c = std::move(b);
    EXPECT_EQ(c.GetData(), data);
    EXPECT_EQ(c.GetSize(), 3);
}
