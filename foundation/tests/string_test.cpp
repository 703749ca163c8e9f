/*
 * Checks String from construction through cutting, searching, editing in place, splitting and
 * formatting. An empty string exists in two forms, with and without a buffer, which mostly behave
 * alike. Capacity counts the terminating NUL, so it is one more than the length for ordinary text.
 * Positions given to Mid, Find, FindChar and Replace count from 1, and the searches answer 0 for
 * "not found"; IndexOfChar alone counts from 0 and answers -1.
 */
#include "foundation/string.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using QOR::String;

TEST(String, EmptyFormsReadAlike) {
    String none;
    String fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_EQ(fromNull.GetLength(), 0);
    // Even without a buffer GetText gives a readable empty text, so callers need no null check.
    ASSERT_NE(none.GetText(), nullptr);
    EXPECT_STREQ(none.GetText(), "");
    EXPECT_TRUE(none == fromNull);
    EXPECT_FALSE(none.HasBuffer());
    EXPECT_TRUE(fromNull.HasBuffer());
    // Copies of an empty string carry no buffer.
    String copy(fromNull);
    EXPECT_FALSE(copy.HasBuffer());
    // StartsWith tells the two forms apart.
    EXPECT_EQ(none.StartsWith("", 1), 0);
    EXPECT_EQ(fromNull.StartsWith("", 1), 1);
}

TEST(String, CopiesAreExactAndIndependent) {
    String a("photo");
    String b(a);
    *b.CharAt(0) = 'P';
    EXPECT_STREQ(a.GetText(), "photo");
    EXPECT_STREQ(b.GetText(), "Photo");
    EXPECT_EQ(b.GetCapacity(), 6);
    String c;
    // TakeOver leaves its source without a buffer, where a copy would have left it unchanged.
    c.TakeOver(b);
    EXPECT_STREQ(c.GetText(), "Photo");
    EXPECT_FALSE(b.HasBuffer());
    EXPECT_EQ(String("abcdef", 3), String("abc"));
    // The length is an upper bound: copying stops at the NUL after two characters.
    EXPECT_EQ(String("ab", 5).GetLength(), 2);
    EXPECT_EQ(String('x'), String("x"));
    EXPECT_EQ(String(std::string("std")).ToStdString(), "std");
}

TEST(String, ListConstructionKeepsBothFinalNuls) {
    const char list[] = "a\0bc\0\0";
    // With true the text is read as a list of NUL-separated entries ended by an empty one. The 6
    // bytes are a, NUL, b, c, NUL, NUL; the further NUL that the literal adds is not taken.
    String s(list, true);
    EXPECT_EQ(s.GetCapacity(), 6);
    std::vector<String> parts;
    // Empty delimiters mean splitting at the NULs, and the closing pair gives no empty third
    // entry.
    s.Split(String(), &parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], String("a"));
    EXPECT_EQ(parts[1], String("bc"));
}

TEST(String, Substrings) {
    String abc("abc");
    // Counts beyond the text are clipped: Mid(2, 9) starts at "b" and yields just "bc". A start
    // behind the end gives an empty string.
    struct { String got; const char* want; } cases[] = {
        {abc.Left(0), ""},    {abc.Left(2), "ab"},  {abc.Left(3), "abc"}, {abc.Left(9), "abc"},
        {abc.Right(0), ""},   {abc.Right(2), "bc"}, {abc.Right(9), "abc"},
        {abc.Mid(1), "abc"},  {abc.Mid(3), "c"},    {abc.Mid(4), ""},
        {abc.Mid(2, 1), "b"}, {abc.Mid(2, 9), "bc"},
    };
    for (auto& c : cases) EXPECT_STREQ(c.got.GetText(), c.want);
}

TEST(String, Searching) {
    String abc("abc");
    // The result counts from the start of the text, not from the search position. Start 3 lies
    // behind the "b", and 0 and 4 are outside the text; all three answer 0.
    EXPECT_EQ(abc.Find(1, "b"), 2);
    EXPECT_EQ(abc.Find(3, "b"), 0);
    EXPECT_EQ(abc.Find(0, "b"), 0);
    EXPECT_EQ(abc.Find(4, "b"), 0);
    EXPECT_EQ(abc.Find(1, nullptr), 0);
    EXPECT_EQ(abc.FindChar(2, 'c'), 3);
    EXPECT_EQ(String().FindChar(1, 'c'), 0);
    EXPECT_EQ(abc.IndexOfChar('b'), 1);
    EXPECT_EQ(abc.IndexOfChar('z'), -1);

    String name("IMG_0001.JPG");
    // The second argument 1 compares exactly, 0 ignores case.
    EXPECT_EQ(name.EndsWith(".jpg", 0), 1);
    EXPECT_EQ(name.EndsWith(".jpg", 1), 0);
    // An empty suffix does not match, although an empty prefix does below.
    EXPECT_EQ(name.EndsWith("", 0), 0);
    // This suffix is one character longer than the name, so the comparison must not begin before
    // the text.
    EXPECT_EQ(name.EndsWith("xIMG_0001.JPG", 0), 0);
    EXPECT_EQ(name.StartsWith("img", 0), 1);
    EXPECT_EQ(name.StartsWith("img", 1), 0);
    EXPECT_EQ(name.StartsWith("", 1), 1);
    EXPECT_EQ(name.StartsWith(nullptr, 1), 0);
}

TEST(String, TrimCaseQuotes) {
    String s(" \t text \r\n");
    s.Trim();
    EXPECT_STREQ(s.GetText(), "text");
    String blank(" \n ");
    // With nothing but blanks, trimming from the right has to stop at the start of the text.
    blank.TrimRight();
    EXPECT_EQ(blank.GetLength(), 0);
    s.MakeUpper();
    EXPECT_STREQ(s.GetText(), "TEXT");
    s.MakeLower();
    EXPECT_STREQ(s.GetText(), "text");

    String q("\"");
    // A lone quote is both first and last character; removing quotes needs at least two
    // characters, so it stays and the answer is 0.
    EXPECT_EQ(q.SetQuotes(false), 0);
    EXPECT_STREQ(q.GetText(), "\"");
    String two("\"\"");
    EXPECT_EQ(two.SetQuotes(false), 1);
    EXPECT_STREQ(two.GetText(), "");
    String e;
    EXPECT_EQ(e.SetQuotes(true), 1);
    EXPECT_STREQ(e.GetText(), "\"\"");
    String path("my pics");
    path.SetQuotes(true);
    EXPECT_STREQ(path.GetText(), "\"my pics\"");
    EXPECT_EQ(path.SetQuotes(false), 1);
    EXPECT_STREQ(path.GetText(), "my pics");
}

// Paths use '/'; '\' is accepted as a separator on input, and a trailing ':'
// is an ordinary character.
TEST(String, TrailingSeparators) {
    // A trailing '\' is replaced by '/' rather than followed by one, while a '\' inside the path
    // stays as it is.
    struct { const char* in; bool keep; const char* out; int result; } ensure[] = {
        {"", true, "/", 1},          {"", false, "/", 1},
        {"C:", true, "C:/", 1},      {"/pics", false, "/pics/", 1},
        {"/pics/", true, "/pics/", 1}, {"C:\\pics\\", true, "C:\\pics/", 1},
        {"http://host", true, "http://host/", 1},
    };
    for (auto& c : ensure) {
        String s(c.in);
        EXPECT_EQ(s.EnsureTrailingSeparator(c.keep), c.result) << c.in;
        EXPECT_STREQ(s.GetText(), c.out) << c.in;
    }
    // The flag matters for a text that is just "/": true keeps it, false empties it. One call
    // removes one separator, so "/pics//" becomes "/pics/". The result tells whether something was
    // removed.
    struct { const char* in; bool keep; const char* out; int result; } remove[] = {
        {"", true, "", 0},           {"/", true, "/", 0},         {"/", false, "", 1},
        {"/pics/", true, "/pics", 1}, {"/pics//", true, "/pics/", 1},
        {"/pics", true, "/pics", 0}, {"C:\\", true, "C:", 1},    {"pics\\", false, "pics", 1},
    };
    for (auto& c : remove) {
        String s(c.in);
        EXPECT_EQ(s.RemoveTrailingSeparator(c.keep), c.result) << c.in;
        EXPECT_STREQ(s.GetText(), c.out) << c.in;
    }
}

TEST(String, UrlsComparisonConcatenation) {
    EXPECT_EQ(String("https://x").IsUrl(), 1);
    EXPECT_EQ(String("FtP://x").IsUrl(), 1);
    EXPECT_EQ(String("HTTP://x").IsUrl(), 1);
    EXPECT_EQ(String("file://x").IsUrl(), 0);
    EXPECT_TRUE(String("a") < String("b"));
    EXPECT_TRUE(String() < String("a"));
    EXPECT_TRUE(String("a") != String("b"));
    String ab = String("a") + String("b");
    EXPECT_STREQ(ab.GetText(), "ab");
    // Joining two strings without buffers does not create one.
    EXPECT_FALSE((String() + String()).HasBuffer());
    ab += String("c");
    EXPECT_STREQ(ab.GetText(), "abc");
    EXPECT_EQ(ab.GetCapacity(), 4);
    EXPECT_STREQ(String("a-b_C 9!").GetAlphanumerics().GetText(), "abC9");
}

TEST(String, Replace) {
    String s("##A## and ##A##");
    String out;
    s.Replace(out, "##A##", "x", 1);
    EXPECT_STREQ(out.GetText(), "x and x");
    // Output begins at the start position, so the first two characters are missing. The first
    // "##A##" begins before position 3 and is therefore not found.
    s.Replace(out, "##A##", "x", 3);
    EXPECT_STREQ(out.GetText(), "A## and x");
    // Matches do not overlap: the first two letters become "b" and the search goes on behind them,
    // where a single "a" is left.
    String("aaa").Replace(out, "aa", "b", 1);
    EXPECT_STREQ(out.GetText(), "ba");
    // An empty search text would never advance: the text comes back unchanged.
    String("abc").Replace(out, "", "x", 1);
    EXPECT_STREQ(out.GetText(), "abc");
    // A start behind the end empties out, so the "abc" from the call before does not survive.
    String("abc").Replace(out, "b", "x", 4);
    EXPECT_EQ(out.GetLength(), 0);
}

TEST(String, Split) {
    // Each character of delims separates on its own. Neighbouring or trailing delimiters give
    // empty entries, but an empty text gives none at all.
    struct { const char* text; const char* delims; std::vector<std::string> want; } cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b", ""}},
        {"*.jpg;*.png", ";", {"*.jpg", "*.png"}},
        {"a b\tc", " \t", {"a", "b", "c"}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
    };
    for (auto& c : cases) {
        // The old entry must vanish: Split replaces the contents of the vector.
        std::vector<String> parts{String("stale")};
        String(c.text).Split(String(c.delims), &parts);
        std::vector<std::string> got;
        for (auto& p : parts) got.push_back(p.ToStdString());
        EXPECT_EQ(got, c.want) << c.text;
    }
    // Tokens of any length stay whole.
    std::string longToken(70000, 'x');
    std::vector<String> parts;
    String(longToken + ",y").Split(String(","), &parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].GetLength(), 70000);
    EXPECT_STREQ(parts[1].GetText(), "y");
}

TEST(String, FormatOfAnyLength) {
    std::string big(70000, 'q');
    String s;
    s.Format("[%s]", big.c_str());
    EXPECT_EQ(s.GetLength(), 70002);
    EXPECT_EQ(s.GetCapacity(), 70003);
    EXPECT_EQ(s.ToStdString(), "[" + big + "]");

    String w;
    // %40d pads the 7 with 39 spaces, and %5.2f gives " 3.14", five characters wide.
    w.Format("%40d|%s|%5.2f|%c|%%", 7, "x", 3.14159, 'z');
    EXPECT_EQ(w.ToStdString(), std::string(39, ' ') + "7|x| 3.14|z|%");
    EXPECT_EQ(String().Format("%s", "").GetLength(), 0);
    EXPECT_STREQ(String().Format("Invalid index '%d'", -3).GetText(), "Invalid index '-3'");
}

TEST(String, FormatMayReadItsOwnText) {
    String s("abc");
    // The arguments point into the string's own buffer, so the result must be complete before that
    // buffer is overwritten or freed.
    s.Format("%s-%s", s.GetText(), s.GetText());
    EXPECT_STREQ(s.GetText(), "abc-abc");
}

TEST(String, DirectBufferAccess) {
    String s("ab");
    // Room for 10 characters plus the NUL makes 11. The text is kept and the bytes behind it are
    // zero.
    char* p = s.GetBuffer(10);
    EXPECT_EQ(s.GetCapacity(), 11);
    EXPECT_EQ(p[5], '\0');
    strcpy(p + 2, "cdef");
    // ReleaseBuffer measures the text anew and fits the capacity to it, 6 + 1 = 7. The pointer p
    // should not be used after this.
    s.ReleaseBuffer();
    EXPECT_STREQ(s.GetText(), "abcdef");
    EXPECT_EQ(s.GetCapacity(), 7);
    String e;
    ASSERT_NE(e.GetBuffer(0), nullptr);
}
