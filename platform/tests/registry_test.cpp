/*
 * Exercises the registry calls on keys made under TestRoot of the classes root. A test creates or
 * opens handles, works through them and closes them, and the fixture then deletes the tree.
 * Success is 0 and failure an errno value, which the tests compare exactly.
 */
#include "platform/registry.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace QOR::Platform;

namespace {

// Removes what a test made below the classes root.
class RegistryTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ended the test early, so its keys don't reach the next test.
    void TearDown() override { RegistryDeleteKey(kClassesRoot, "TestRoot"); }

    // Stops at the first nonzero result, so an error on the key looks the same as the end of the
    // list.
    std::vector<std::string> SubKeys(HKEY key) {
        std::vector<std::string> names;
        std::string name;
        for (int i = 0; RegistryEnumKey(key, i, &name) == 0; ++i) names.push_back(name);
        return names;
    }
};

}  // namespace

TEST_F(RegistryTest, KeysAreMadeOpenedAndEnumeratedIgnoringCaseAndSeparators) {
    HKEY made = 0;
    ASSERT_EQ(RegistryCreateKey(kClassesRoot, "\\TestRoot\\Alpha\\Inner", &made), 0);
    ASSERT_EQ(RegistryCloseKey(made), 0);
    ASSERT_EQ(RegistryCreateKey(kClassesRoot, "TestRoot/beta", &made), 0);
    ASSERT_EQ(RegistryCloseKey(made), 0);

    HKEY root = 0;
    ASSERT_EQ(RegistryOpenKey(kClassesRoot, "testroot\\", &root), 0);
    EXPECT_EQ(SubKeys(root), (std::vector<std::string>{"Alpha", "beta"}));
    HKEY inner = 0;
    // The doubled separator counts as one, so this finds the Inner key made above.
    EXPECT_EQ(RegistryOpenKey(root, "ALPHA\\\\inner", &inner), 0);
    EXPECT_EQ(RegistryCloseKey(inner), 0);
    EXPECT_EQ(RegistryCloseKey(inner), EBADF);
    EXPECT_EQ(RegistryOpenKey(root, "Gamma", &inner), ENOENT);
    // A failed open leaves 0 in the handle, not the value of the key closed above.
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(RegistryOpenKey(kCurrentUser, "TestRoot", &inner), ENOENT);

    // Alpha still holds Inner here: deleting a key takes its subkeys with it.
    ASSERT_EQ(RegistryDeleteKey(root, "Alpha"), 0);
    EXPECT_EQ(SubKeys(root), (std::vector<std::string>{"beta"}));
    EXPECT_EQ(RegistryDeleteKey(root, "Alpha"), ENOENT);
    EXPECT_EQ(RegistryCloseKey(root), 0);
    EXPECT_EQ(RegistryCloseKey(kClassesRoot), 0);
}

TEST_F(RegistryTest, ValuesAreSetQueriedAndEnumerated) {
    HKEY key = 0;
    ASSERT_EQ(RegistryCreateKey(kClassesRoot, "TestRoot\\Values", &key), 0);
    ASSERT_EQ(RegistrySetString(key, "", "default"), 0);
    ASSERT_EQ(RegistrySetString(key, "Path", "/usr/lib/x.so"), 0);
    ASSERT_EQ(RegistrySetNumber(key, "Count", 7), 0);
    ASSERT_EQ(RegistrySetString(key, "path", "/other"), 0);  // the same value, case ignored

    std::string text;
    uint32_t number = 0;
    struct Case {
        const char* name;
        size_t room;
        int result;
        const char* text;
    };
    // The room must hold one character more than the text: "/other" has 6, so 7 is enough and 6
    // gives ERANGE.
    for (const Case& c : std::initializer_list<Case>{{"", 2048, 0, "default"},
                                                     {"PATH", 2048, 0, "/other"},
                                                     {"Path", 7, 0, "/other"},
                                                     {"Path", 6, ERANGE, nullptr},
                                                     {"Count", 2048, EINVAL, nullptr},
                                                     {"Missing", 2048, ENOENT, nullptr}}) {
        // Reset for each case, so that text left by the case before can't pass for a result.
        text = "unchanged";
        EXPECT_EQ(RegistryQueryString(key, c.name, c.room, &text), c.result) << c.name << " " << c.room;
        if (c.text) {
            EXPECT_EQ(text, c.text) << c.name;
        }
    }
    EXPECT_EQ(RegistryQueryNumber(key, "count", &number), 0);
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(RegistryQueryNumber(key, "Path", &number), EINVAL);

    std::vector<std::string> names;
    for (int i = 0; RegistryEnumValue(key, i, &text) == 0; ++i) names.push_back(text);
    // Values come in the order they were first set, and Path keeps its first spelling although
    // "path" replaced its text.
    EXPECT_EQ(names, (std::vector<std::string>{"", "Path", "Count"}));
    EXPECT_EQ(RegistryEnumValue(key, -1, &text), ENOENT);
    EXPECT_EQ(RegistryCloseKey(key), 0);
    EXPECT_EQ(RegistrySetString(key, "x", "y"), EBADF);
    EXPECT_EQ(RegistryQueryString(key, "", 2048, &text), EBADF);
}
