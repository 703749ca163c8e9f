/*
 * Checks how CQORMousePointers fills its map from keys to cursor handles. The fixture opens three
 * libraries, and the tests hand one of them, or null, to a set, call LoadCursors and pass the map
 * to ExpectLoadedFrom, which compares it with kExpected. A set under test is loaded again by
 * LoadCursors after SetModule; the process-wide set behind g_MousePointers instead follows
 * g_LibraryContext.SetModuleInstance without such a call.
 */
#include "foundation/mouse_pointers.h"

#include <dlfcn.h>

#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "foundation/library_context.h"

using namespace QOR;

namespace {

// Every pointer of the set: key, the pointer's number, and whether the module
// (rather than the system) holds it.
struct Expected {
    int key;
    int number;
    bool fromModule;
};
// Rows with false must load whatever the module is; rows with true load from the module or stay
// null. Keys 7 and 32515 share pointer 32515, and keys 8 and 10 share 40256, which the count of
// distinct handles relies on.
constexpr Expected kExpected[] = {
    {32512, 32512, false}, {32515, 32515, false}, {32514, 32514, false}, {32645, 32645, false},
    {32644, 32644, false}, {32643, 32643, false}, {32642, 32642, false}, {32646, 32646, false},
    {7, 32515, false},     {6, 40206, true},      {1, 40209, true},      {2, 40208, true},
    {3, 40210, true},      {8, 40256, true},      {32649, 40201, true},  {5, 40228, true},
    {9, 40255, true},      {10, 40256, true},     {20, 40230, true},     {21, 40231, true},
    {22, 40232, true},     {23, 40233, true},     {24, 40235, true},     {25, 40236, true},
};

// The test library holds every pointer of the set; libc holds none.
class MousePointersTest : public ::testing::Test {
protected:
    void SetUp() override {
        holder_ = dlopen(TINDRAVEL_TEST_DLL, RTLD_NOW);
        other_ = dlopen(TINDRAVEL_TEST_MSIMG32, RTLD_NOW);
        // RTLD_NOLOAD yields a handle only if libc is already in the process. It still takes a
        // reference, so the dlclose in TearDown balances it.
        libc_ = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(holder_, nullptr);
        ASSERT_NE(other_, nullptr);
        ASSERT_NE(libc_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, so a handle may still be null
        // here.
        for (void* module : {holder_, other_, libc_})
            if (module != nullptr) dlclose(module);
    }

    // Checks every entry against kExpected for pointers loaded from module.
    static void ExpectLoadedFrom(const CQORMousePointers& pointers, Platform::HINSTANCE module, bool moduleHolds) {
        const auto& cursors = pointers.GetCursors();
        EXPECT_EQ(cursors.size(), std::size(kExpected));
        for (const Expected& expected : kExpected) {
            auto it = cursors.find(expected.key);
            // A missing key would make the dereferences below invalid. The assertion leaves this
            // helper only, not the calling test.
            ASSERT_NE(it, cursors.end()) << expected.key;
            // A pointer the module lacks keeps its key with a null handle, so the size check above
            // holds for such modules too.
            if (expected.fromModule && !moduleHolds) {
                EXPECT_EQ(it->second, nullptr) << expected.key;
                continue;
            }
            ASSERT_NE(it->second, nullptr) << expected.key;
            EXPECT_EQ(Platform::GetCursorNumber(it->second), expected.number) << expected.key;
            EXPECT_EQ(Platform::GetCursorModule(it->second), expected.fromModule ? module : nullptr) << expected.key;
        }
    }

    void* holder_ = nullptr;
    void* other_ = nullptr;
    void* libc_ = nullptr;
};

TEST_F(MousePointersTest, AModuleThatHoldsThePointersFillsEveryEntry) {
    CQORMousePointers pointers(holder_);
    // Construction stores the module but loads nothing; the map stays empty until LoadCursors.
    EXPECT_TRUE(pointers.GetCursors().empty());
    pointers.LoadCursors();
    ExpectLoadedFrom(pointers, holder_, true);
    // Distinct handles, except where two keys name the same pointer.
    std::set<Platform::HCURSOR> distinct;
    for (const auto& [key, cursor] : pointers.GetCursors()) distinct.insert(cursor);
    // 24 rows less the two shared pointers leave 22 handles.
    EXPECT_EQ(distinct.size(), std::size(kExpected) - 2);
    EXPECT_EQ(pointers.GetCursors().at(7), pointers.GetCursors().at(32515));
    EXPECT_EQ(pointers.GetCursors().at(8), pointers.GetCursors().at(10));
}

TEST_F(MousePointersTest, PointersTheModuleDoesNotHoldAreNull) {
    CQORMousePointers pointers(nullptr);
    pointers.LoadCursors();
    ExpectLoadedFrom(pointers, nullptr, false);
    pointers.SetModule(libc_);
    pointers.LoadCursors();
    ExpectLoadedFrom(pointers, libc_, false);
}

TEST_F(MousePointersTest, AnotherModuleReloadsEveryEntryUnderTheSameKeys) {
    CQORMousePointers pointers(holder_);
    pointers.LoadCursors();
    // A copy of the map, not a reference, so the old handles survive the reload below for
    // comparison.
    auto first = pointers.GetCursors();
    pointers.SetModule(other_);
    pointers.LoadCursors();
    ExpectLoadedFrom(pointers, other_, true);
    // System cursors keep their handle across modules, while those held by a module get a new one:
    // key 32512 must compare equal, key 6 must not.
    for (const Expected& expected : kExpected)
        EXPECT_EQ(pointers.GetCursors().at(expected.key) == first.at(expected.key), !expected.fromModule)
            << expected.key;
    pointers.SetModule(libc_);
    pointers.LoadCursors();
    ExpectLoadedFrom(pointers, libc_, false);
}

TEST_F(MousePointersTest, TheLibrarysModuleReloadsTheProcessWideSet) {
    Platform::HINSTANCE old = g_LibraryContext.GetModuleInstance();
    g_LibraryContext.SetModuleInstance(holder_);
    EXPECT_EQ(g_MousePointers->GetModule(), holder_);
    ExpectLoadedFrom(*g_MousePointers, holder_, true);
    g_LibraryContext.SetModuleInstance(nullptr);
    ExpectLoadedFrom(*g_MousePointers, nullptr, false);
    // The context is shared by the whole process, so the old module goes back for the tests that
    // follow.
    g_LibraryContext.SetModuleInstance(old);
}

}  // namespace
