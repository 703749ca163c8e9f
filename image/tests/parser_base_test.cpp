/*
 * Feeds short texts to ParserBase and checks what it returns and where it stands afterwards. The
 * parser pulls bytes from a CDataSource, learns the line-end convention from the first line end it
 * meets and reports a two-byte line end as a single '\n', keeping offset, line and column in step.
 * The number, sign, keyword, line and search readers are checked by draining the remainder with
 * Rest, which shows exactly what they consumed. They differ on failure: a failed keyword restores
 * the position, while a failed number, line or search does not.
 */
#include "image/parser_base.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

// A parser over its own copy of text; lineBuffer selects the gathering ReadLine.
class TextParser : public ParserBase {
public:
    explicit TextParser(const std::string& text, bool lineBuffer = false)
        : ParserBase(&source_, 100000), text_(text) {
        // An empty text leaves source_ unopened, so the empty cases also cover a parser without
        // data. Opening waits for the constructor body because text_ and source_ are built by
        // then, and text_ keeps the bytes for as long as the parser lives.
        if (!text_.empty()) source_.OpenMemory(text_.data(), static_cast<int>(text_.size()));
        useLineBuffer_ = lineBuffer ? 1 : 0;
    }

    // Everything left, line ends (flagged) shown as '$'.
    std::string Rest() {
        std::string rest;
        for (;;) {
            bool lineEnd = false;
            char c = GetChar(&lineEnd);
            // The end is asked for after the read, since GetChar returns 0 both there and for a
            // NUL byte in the data. Testing the character instead would cut "a\0b" short after
            // "a".
            if (AtEndOfData()) return rest;
            rest += lineEnd ? '$' : c;
        }
    }

private:
    CDataSource source_;
    std::string text_;
};

std::string Visible(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') out += "<CR>";
        else if (c == '\n') out += "<LF>";
        else if (c == '\0') out += "<NUL>";
        else out += c;
    }
    return out;
}

}  // namespace

TEST(ParserBase, CharacterClasses) {
    for (int i = 0; i < 256; ++i) {
        // For values from 128 up the cast gives a negative char where char is signed, so the
        // classifiers are tried with those too.
        char c = static_cast<char>(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(IsDigitChar(c), i >= '0' && i <= '9');
        EXPECT_EQ(IsOctalDigitChar(c), i >= '0' && i <= '7');
        EXPECT_EQ(IsHexDigitChar(c), std::string("0123456789abcdefABCDEF").find(c) != std::string::npos && i != 0);
        EXPECT_EQ(IsWhitespaceChar(c), i == 9 || i == 10 || i == 13 || i == 32);
        EXPECT_EQ(ToLowerAscii(c), i >= 'A' && i <= 'Z' ? static_cast<char>(i + 32) : c);
    }
    EXPECT_EQ(HexDigitValue('7'), 7);
    EXPECT_EQ(HexDigitValue('B'), 11);
    EXPECT_EQ(HexDigitValue('f'), 15);
}

TEST(ParserBase, TheFirstLineEndFixesTheConvention) {
    struct Case {
        std::string text;
        std::string read;  // '$' for a flagged line end
        // The character '0', not a NUL, stands for a line-end byte that has not been set.
        char eol1, eol2;
        int line, column;
    } cases[] = {
        {std::string("a\r\nb"), "a$b", '\r', '\n', 2, 2},
        {std::string("a\n\rb\n\r"), "a$b$", '\n', '\r', 3, 1},
        {std::string("a\rx\ny\r"), "a$x\ny$", '\r', '0', 3, 1},
        {std::string("a\nb\r\nc"), "a$b\r$c", '\n', '0', 3, 2},
        {std::string("a\n\nb"), "a$$b", '\n', '0', 3, 2},
        // Under CR LF a lone CR is an ordinary character, also at the very end.
        {std::string("x\r\ny\rz\r"), "x$y\rz\r", '\r', '\n', 2, 5},
        {std::string("\r"), "$", '\r', '0', 2, 1},
        {std::string("no end of line"), "no end of line", '0', '0', 1, 15},
        {std::string(""), "", '0', '0', 1, 1},
        {std::string("a\0b", 3), std::string("a\0b", 3), '0', '0', 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Visible(c.text));
        TextParser parser(c.text);
        EXPECT_EQ(parser.Rest(), c.read);
        EXPECT_EQ(parser.GetEol1(), c.eol1);
        EXPECT_EQ(parser.GetEol2(), c.eol2);
        EXPECT_EQ(parser.GetLine(), c.line);
        EXPECT_EQ(parser.GetColumn(), c.column);
        EXPECT_EQ(parser.IsEof(), 1);
        EXPECT_EQ(parser.GetChar(nullptr), 0);
    }
}

// Reads to the end, then steps back over every character: each unread restores
// the offset, line and column from before the read it undoes, and reading again
// gives the same characters. The read that finds the end is undone first and must
// not step back over anything.
TEST(ParserBase, UnreadUndoesExactlyTheReadBefore) {
    // Extra CR and LF bytes sit next to real line ends here, where a step back could take one byte
    // too many or too few.
    const std::string texts[] = {
        "ab\r\ncd\r\n\r\ne", "a\r\nb\r\r\nc\r", "a\r\r\nb\r", "x\ry\r\rz", "p\nq\n\n", "x\n\ry\n\n\rz", "first line", "",
    };
    struct Step {
        int offset, line, column;
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(Visible(text));
        TextParser parser(text);
        std::vector<Step> before;
        std::string forward;
        for (;;) {
            // Recorded before the read and kept only if the read yields a character, so before[i]
            // is the state that the unread of character i must return to.
            Step s{parser.GetSource()->Tell(), parser.GetLine(), parser.GetColumn()};
            bool lineEnd = false;
            char c = parser.GetChar(&lineEnd);
            if (parser.AtEndOfData()) break;
            before.push_back(s);
            forward += lineEnd ? '$' : c;
        }
        parser.UngetChar();  // undoes the read at the end: nothing to step back over
        EXPECT_EQ(parser.GetSource()->Tell(), static_cast<int>(text.size()));
        // The decrement sits in the condition because size_t cannot go below zero: i runs from
        // size - 1 down to 0, and an empty list skips the loop.
        for (size_t i = before.size(); i-- > 0;) {
            parser.UngetChar();
            EXPECT_EQ(parser.GetSource()->Tell(), before[i].offset) << "step " << i;
            EXPECT_EQ(parser.GetLine(), before[i].line) << "step " << i;
            EXPECT_EQ(parser.GetColumn(), before[i].column) << "step " << i;
        }
        // forward was read while the convention was still being learned, this pass with it fixed;
        // both must agree.
        EXPECT_EQ(parser.Rest(), forward);
    }
}

TEST(ParserBase, UnreadAfterALineEndRestoresTheLineAndColumn) {
    TextParser parser("ab\r\ncd");
    // Three reads take "a", "b" and the CR LF pair, which counts as one character.
    for (int i = 0; i < 3; ++i) parser.GetChar(nullptr);
    EXPECT_EQ(parser.GetLine(), 2);
    parser.UngetChar();
    EXPECT_EQ(parser.GetLine(), 1);
    EXPECT_EQ(parser.GetColumn(), 3);
    bool lineEnd = false;
    EXPECT_EQ(parser.GetChar(&lineEnd), '\n');
    EXPECT_TRUE(lineEnd);
    EXPECT_EQ(parser.GetLine(), 2);
    EXPECT_EQ(parser.GetColumn(), 1);
}

TEST(ParserBase, ReadUnsignedRefusesWhatAnIntCannotHold) {
    struct Case {
        std::string text;
        bool ok;
        int value;
        std::string rest;
    } cases[] = {
        {"42 ", true, 42, " "},
        {"42", true, 42, ""},  // the end of the data: no digit comes again
        {"007,", true, 7, ","},
        {"x1", false, 0, "1"},  // the non-digit stays consumed
        {"", false, 0, ""},
        {"2147483647\n", true, INT_MAX, "$"},
        {"2147483648", false, 0, ""},
        {"4294967338", false, 0, ""},  // would wrap to 42
        {"99999999999", false, 0, "9"},
        {std::string(100000, '9'), false, 0, std::string(100000 - 10, '9')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        TextParser parser(c.text);
        // Starts at -1 so that the 0 expected on failure proves ReadUnsigned wrote it.
        int value = -1;
        EXPECT_EQ(parser.ReadUnsigned(&value), c.ok);
        EXPECT_EQ(value, c.value);
        // The character after a valid number is put back, as in "42 " leaving " ". Overflow is
        // noticed on the digit that causes it, and that digit stays consumed: of eleven nines the
        // tenth overflows and one is left, and of 100000 nines 99990 are left.
        EXPECT_EQ(parser.Rest(), c.rest);
    }
}

TEST(ParserBase, SignsAndExpectedCharacters) {
    struct Case {
        std::string text;
        bool ok, negative;
        std::string rest;
    } cases[] = {
        {"-5", true, true, "5"}, {"+5", true, false, "5"}, {"5", false, false, "5"}, {"", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextParser parser(c.text);
        // Starts true so that "+5" and both failures must set it to false.
        bool negative = true;
        EXPECT_EQ(parser.ReadSign(&negative), c.ok);
        EXPECT_EQ(negative, c.negative);
        EXPECT_EQ(parser.Rest(), c.rest);
    }
    TextParser parser("<x");
    // A mismatch consumes nothing, which is why '<' still matches next.
    EXPECT_FALSE(parser.ExpectChar('x'));
    EXPECT_TRUE(parser.ExpectChar('<'));
    EXPECT_TRUE(parser.ExpectChar('x'));
    EXPECT_FALSE(parser.ExpectChar('x'));
    EXPECT_EQ(parser.GetSource()->Tell(), 2);
    // GetChar returns 0 at the end, and this must not pass for a NUL found in the data.
    EXPECT_FALSE(parser.ExpectChar('\0'));
}

TEST(ParserBase, KeywordsMatchWholeOrRestoreThePosition) {
    struct Case {
        std::string text, keyword;
        bool noCase, ok;
        std::string rest;
    } cases[] = {
        {"obj 1", "obj", false, true, " 1"},
        {"obx", "obj", false, false, "obx"},
        {"OBJ", "obj", false, false, "OBJ"},
        {"TrAiLeR", "trailer", true, true, ""},
        {"end", "endstream", false, false, "end"},
        // Line ends match as '\n', whatever bytes the file uses.
        {"a\r\nb", "a\nc", false, false, "a$b"},
        {"a\r\nb", "a\r\nb", false, false, "a$b"},
        {"a\r\nb", "a\nb", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Visible(c.text) + " / " + Visible(c.keyword));
        TextParser parser(c.text);
        EXPECT_EQ(c.noCase ? parser.MatchKeywordNoCase(c.keyword.c_str()) : parser.MatchKeyword(c.keyword.c_str()),
                  c.ok);
        // "obx" fails on its third character and "end" runs out of data; both must give back what
        // was already read, along with the line and column.
        if (!c.ok) {
            EXPECT_EQ(parser.GetLine(), 1);
            EXPECT_EQ(parser.GetColumn(), 1);
        }
        EXPECT_EQ(parser.Rest(), c.rest);
    }
}

TEST(ParserBase, WhitespaceAndComments) {
    // A portable bitmap header: comments on their own lines and after values.
    TextParser header("P2\n# made by hand\n  # second\n\t12 # width\r7\n");
    ASSERT_TRUE(header.MatchKeyword("P2"));
    header.SkipComments();
    int value = 0;
    ASSERT_TRUE(header.ReadUnsigned(&value));
    EXPECT_EQ(value, 12);
    EXPECT_EQ(header.GetLine(), 4);
    header.SkipComments();
    // Under the LF convention the CR is white space but no line end, so the
    // comment runs on to the LF.
    EXPECT_EQ(header.Rest(), "");

    struct Case {
        std::string text;
        bool skipped;
        std::string rest;
    } cases[] = {
        {" \t\r\n x", true, "x"},
        {"x ", false, "x "},
        {"", false, ""},
        // Endless white space: the end of the data is reached and nothing comes again.
        {std::string(200000, ' ') + std::string(100000, '\n'), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Visible(c.text.substr(0, 10)));
        TextParser parser(c.text);
        // The result tells whether anything was skipped, not whether data remains: the endless
        // white space gives true and an empty text false.
        EXPECT_EQ(parser.SkipWhitespace(), c.skipped);
        EXPECT_EQ(parser.Rest(), c.rest);
    }
    // A comment that the data cuts off has no line end to stop at, so the end of the data must
    // stop the loop.
    for (const std::string& text : {std::string("# no line end"), std::string(" #\n#\n# x")}) {
        TextParser parser(text);
        parser.SkipComments();
        EXPECT_EQ(parser.IsEof(), 1);
        EXPECT_EQ(parser.Rest(), "");
    }
}

TEST(ParserBase, ReadLineLeavesTheLineEndAndLosesALastLineWithoutOne) {
    struct Case {
        std::string text;
        bool ok;
        std::string line, rest;
    } cases[] = {
        {"abc\r\nd", true, "abc", "$d"},
        {"\nx", true, "", "$x"},
        {std::string("a\0b\n", 4), true, "a", "$"},       // a NUL byte ends the text
        {"last line", false, "", ""},
        {"", false, "", ""},
        {std::string(250000, 'a') + "\n", true, std::string(250000, 'a'), "$"},
        {std::string(300000, 'b'), false, "", ""},
    };
    for (bool lineBuffer : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(Visible(c.text.substr(0, 10)) + (lineBuffer ? " (line buffer)" : ""));
            TextParser parser(c.text, lineBuffer);
            String line("old");
            EXPECT_EQ(parser.ReadLine(&line), c.ok);
            if (c.ok) {
                EXPECT_EQ(std::string(line.GetText()), c.line);
            }
            EXPECT_EQ(parser.Rest(), c.rest);
        }
    }
    // A line after a line end read before: the table of line lengths stays right.
    // A lone CR under CR LF belongs to the line.
    for (bool lineBuffer : {false, true}) {
        TextParser parser("one\r\ntwo\rx\r\nthree", lineBuffer);
        String line;
        ASSERT_TRUE(parser.ReadLine(&line));
        EXPECT_STREQ(line.GetText(), "one");
        // ReadLine stops before the line end, so it has to be read before the next call; otherwise
        // that call returns an empty line, as in the "\nx" case.
        EXPECT_EQ(parser.GetChar(nullptr), '\n');
        ASSERT_TRUE(parser.ReadLine(&line));
        EXPECT_STREQ(line.GetText(), "two\rx");
        EXPECT_EQ(parser.GetLine(), 2);
        // Five characters of "two\rx" are read, so the next column is 6.
        EXPECT_EQ(parser.GetColumn(), 6);
        EXPECT_EQ(parser.GetChar(nullptr), '\n');
        EXPECT_FALSE(parser.ReadLine(&line));
        EXPECT_EQ(parser.IsEof(), 1);
    }
}

TEST(ParserBase, FindTextReturnsEverythingThroughTheMatch) {
    struct Case {
        std::string text, find;
        bool ok;
        std::string out, rest;
    } cases[] = {
        {"xx EndObj yy", "endobj", true, "xx EndObj", " yy"},
        {"eendobj", "endobj", true, "eendobj", ""},
        {"en end\r\nendobj", "endobj", true, "en end\r\nendobj", ""},
        {"a%b", "%", true, "a%", "b"},
        {"no match here", "endobj", false, "", ""},
        {"endob", "endobj", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Visible(c.text));
        TextParser parser(c.text);
        String out("old");
        // The search ignores case, but out receives the bytes as they stand: "EndObj" keeps its
        // capitals and CR LF stays two bytes. In "eendobj" the match must restart at the second
        // "e" after the first fails.
        EXPECT_EQ(parser.FindText(c.find.c_str(), &out), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(out.GetText()), c.out);
        }
        EXPECT_EQ(parser.Rest(), c.rest);
    }
    TextParser parser("abc");
    String out("kept");
    // A null or empty search text leaves out and the offset alone; only the result differs.
    EXPECT_FALSE(parser.FindText(nullptr, &out));
    EXPECT_TRUE(parser.FindText("", &out));
    EXPECT_STREQ(out.GetText(), "kept");
    EXPECT_EQ(parser.GetSource()->Tell(), 0);
}

TEST(ParserBase, SavedPositionsRestoreAndCopy) {
    TextParser parser("ab\ncd");
    parser.GetChar(nullptr);
    CParserPosition start(&parser);
    EXPECT_EQ(parser.Rest(), "b$cd");
    String text;
    // Copies from the saved offset 1 up to the current offset 5, less the 1 trailing character
    // asked for: "b\ncd" becomes "b\nc". The parser's own position stays at 5.
    start.CopyTextSince(&text, 1);
    EXPECT_STREQ(text.GetText(), "b\nc");
    EXPECT_EQ(parser.GetSource()->Tell(), 5);

    // A position saved at the very end of a memory block comes back after
    // stepping back from it.
    CParserPosition end(&parser);
    parser.UngetChar();  // the read that found the end
    parser.UngetChar();
    parser.UngetChar();
    EXPECT_EQ(parser.GetSource()->Tell(), 3);
    EXPECT_EQ(parser.GetColumn(), 1);
    end.Restore();
    EXPECT_EQ(parser.GetSource()->Tell(), 5);
    EXPECT_EQ(parser.GetLine(), 2);
    EXPECT_EQ(parser.GetColumn(), 3);
    EXPECT_EQ(parser.IsEof(), 1);

    start.Restore();
    EXPECT_EQ(parser.GetLine(), 1);
    EXPECT_EQ(parser.GetColumn(), 2);
    // The convention stays once fixed.
    EXPECT_EQ(parser.GetEol1(), '\n');
    EXPECT_EQ(parser.Rest(), "b$cd");
}

TEST(ParserBase, ReadsAFileSource) {
    ScratchFolder folder;
    std::string path = folder.Write("header.pgm", "P5\r\n# c\r\n3 2\r\n255");
    CDataSource source;
    ASSERT_EQ(source.OpenFile(path.c_str()), 1);
    ParserBase parser(&source, 100000);
    ASSERT_TRUE(parser.MatchKeyword("P5"));
    int width = 0, height = 0, maxValue = 0;
    parser.SkipComments();
    ASSERT_TRUE(parser.ReadUnsigned(&width));
    parser.SkipComments();
    ASSERT_TRUE(parser.ReadUnsigned(&height));
    parser.SkipComments();
    ASSERT_TRUE(parser.ReadUnsigned(&maxValue));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(maxValue, 255);
    EXPECT_EQ(parser.GetLine(), 4);
    // No byte follows "255", so ReadUnsigned itself runs into the end of the file.
    EXPECT_EQ(parser.IsEof(), 1);
    EXPECT_EQ(parser.GetChar(nullptr), 0);
}
