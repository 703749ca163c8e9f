/*
 * Checks the lookup of cursors by module and number: listed system numbers give distinct non-null
 * handles that lead back to their number and to a null module, while a number or module without a
 * pointer gives null.
 */
#include "platform/cursors.h"

#include <dlfcn.h>

#include <set>

#include <gtest/gtest.h>

using namespace QOR::Platform;

TEST(Cursors, EverySystemPointerHasAHandleOfItsOwn) {
    const int numbers[] = {IDC_ARROW,    IDC_WAIT,   IDC_CROSS,  IDC_SIZENWSE,
                           IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL};
    std::set<HCURSOR> handles;
    for (int number : numbers) {
        HCURSOR cursor = LoadCursor(nullptr, number);
        ASSERT_NE(cursor, nullptr) << number;
        EXPECT_EQ(GetCursorNumber(cursor), number);
        EXPECT_EQ(GetCursorModule(cursor), nullptr);
        EXPECT_EQ(LoadCursor(nullptr, number), cursor) << number;
        handles.insert(cursor);
    }
    // The set drops duplicates, so two numbers sharing one handle would leave fewer than eight.
    EXPECT_EQ(handles.size(), std::size(numbers));
}

TEST(Cursors, PointersNobodyHoldsAreNull) {
    EXPECT_EQ(LoadCursor(nullptr, 0), nullptr);
    EXPECT_EQ(LoadCursor(nullptr, 40206), nullptr);
    // A module that exports no pointers holds none, not even the system's numbers.
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD succeeds only for a library already in the process, yet still takes a reference,
    // hence the dlclose.
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(LoadCursor(libc, 40206), nullptr);
    EXPECT_EQ(LoadCursor(libc, IDC_ARROW), nullptr);
    dlclose(libc);
    EXPECT_EQ(GetCursorNumber(nullptr), 0);
    EXPECT_EQ(GetCursorModule(nullptr), nullptr);
}
