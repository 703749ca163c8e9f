#include "foundation/safe_array_bytes.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace QOR;
using namespace QOR::Platform;

TEST(SafeArrayBytes, RoundTripThroughAVariant) {
    const unsigned char bytes[3] = {7, 8, 9};
    VARIANT v;
    ASSERT_TRUE(BytesToVariant(bytes, 3, v));
    EXPECT_EQ(v.vt, 0x2011);
    int32_t lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(v.parray, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(v.parray, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 2);
    EXPECT_EQ(GetSafeArrayCount(v.parray), 3);

    void* data = nullptr;
    int count = 0;
    ASSERT_TRUE(SafeArrayToBytes(v.parray, &data, &count, 1));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(data, bytes, 3), 0);

    // Into the caller's buffer: the counts must agree.
    unsigned char four[4] = {};
    void* target = four;
    count = 4;
    EXPECT_FALSE(SafeArrayToBytes(v.parray, &target, &count, 0));
    count = 3;
    EXPECT_TRUE(SafeArrayToBytes(v.parray, &target, &count, 0));
    EXPECT_EQ(std::memcmp(four, bytes, 3), 0);
    delete[] static_cast<unsigned char*>(data);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(SafeArrayBytes, FailuresAnswerFalse) {
    void* data = reinterpret_cast<void*>(1);
    int count = 5;
    EXPECT_FALSE(SafeArrayToBytes(nullptr, &data, &count, 1));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GetSafeArrayCount(nullptr), 0);

    VARIANT v;
    ASSERT_TRUE(BytesToVariant(nullptr, 0, v));
    EXPECT_EQ(GetSafeArrayCount(v.parray), 0);
    // A new array replaces the old one; a failed one leaves the variant empty.
    EXPECT_FALSE(BytesToVariant(nullptr, 4, v));
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_FALSE(BytesToVariant("x", -1, v));
}

// Bounds whose count no int holds (or that lie the wrong way round once the upper
// one leaves the int range) answer false in both modes, before any byte is read.
TEST(SafeArrayBytes, CountsBeyondAnIntAnswerFalse) {
    struct Case {
        uint32_t elements;
        int32_t lower;
    } cases[] = {
        {0x80000000u, 0},           // 2^31 elements from 0
        {0x80000001u, -1},          // upper bound INT32_MAX, 2^31 + 1 elements
        {0xFFFFFFFFu, 0},           // the upper bound leaves the int range
        {2, INT32_MAX},             // so does this one, of a small array
    };
    unsigned char few[2] = {1, 2};
    for (const Case& c : cases) {
        SAFEARRAY array;
        array.rgsabound[0].cElements = c.elements;
        array.rgsabound[0].lLbound = c.lower;
        array.pvData = few;
        void* data = reinterpret_cast<void*>(1);
        int count = 5;
        bool result = true;
        EXPECT_NO_THROW(result = SafeArrayToBytes(&array, &data, &count, 1)) << c.elements << " " << c.lower;
        EXPECT_FALSE(result) << c.elements << " " << c.lower;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(count, 0);
        delete[] static_cast<unsigned char*>(data);

        // Into a caller's buffer with the count the bounds wrap to.
        unsigned char target[2] = {};
        data = target;
        count = GetSafeArrayCount(&array);
        result = true;
        EXPECT_NO_THROW(result = SafeArrayToBytes(&array, &data, &count, 0)) << c.elements << " " << c.lower;
        EXPECT_FALSE(result) << c.elements << " " << c.lower;
        EXPECT_EQ(array.cLocks, 0u);
    }
}
