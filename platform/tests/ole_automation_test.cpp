/*
 * Exercises byte arrays and variants together: arrays are created from a bound, queried, locked
 * and destroyed, or attached to a VARIANT and cleared. The variant's type flags decide whether
 * clearing ends the array's life or leaves it to its holder.
 */
#include "platform/ole_automation.h"

#include <gtest/gtest.h>

using namespace QOR::Platform;

TEST(OleAutomation, ByteArraysOnly) {
    SAFEARRAYBOUND bound;
    bound.cElements = 4;
    bound.lLbound = -2;
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, &bound), nullptr);
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    ASSERT_NE(array, nullptr);
    int32_t lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, -2);
    // Upper bound is lower plus count minus one: -2 + 4 - 1 = 1.
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint8_t*>(data)[i], 0);
    // An array in use is not freed.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    // The single access is already released, so a surplus release must report an error.
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(OleAutomation, VariantClearFreesItsArray) {
    SAFEARRAYBOUND bound;
    bound.cElements = 0;
    VARIANT v;
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreate(VT_UI1, 1, &bound);
    ASSERT_NE(v.parray, nullptr);
    int32_t upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(v.parray, 1, &upper), S_OK);
    // No lower bound is set above, so -1 (0 + 0 - 1) relies on it starting at zero.
    EXPECT_EQ(upper, -1);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    // Clearing again must succeed, with the type now VT_EMPTY.
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(OleAutomation, VariantClearLeavesAReferencedArray) {
    SAFEARRAYBOUND bound;
    bound.cElements = 4;
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    ASSERT_NE(array, nullptr);
    VARIANT v;
    // VT_BYREF makes the variant borrow the local pointer, so this test must destroy the array
    // itself.
    v.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    v.pparray = &array;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    // Still the holder's, and whole.
    int32_t upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}
