/*
 * Checks the UTF-8 made from one to four byte characters, and the refusal of a lone high or low
 * surrogate.
 */
#include "platform/wide_text.h"

#include <gtest/gtest.h>

using QOR::Platform::WideCharToThreadCodePage;

TEST(WideText, ConvertsEveryPlaneAndRefusesUnpairedSurrogates) {
    struct Case {
        std::u16string wide;
        bool ok;
        std::string narrow;
    } cases[] = {
        {u"", true, ""},
        {u"Abc", true, "Abc"},
        {u"\u00e9t\u00e9 \u20ac", true, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
        {u"\U0001F600", true, "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)), false, ""},
        {std::u16string{u'a', char16_t(0xDE00)}, false, ""},
    };
    for (const Case& c : cases) {
        // Starts as junk to show that the call empties out even for empty or refused text.
        std::string out = "junk";
        EXPECT_EQ(WideCharToThreadCodePage(c.wide.data(), c.wide.size(), &out), c.ok);
        EXPECT_EQ(out, c.narrow);
    }
}
