/*
 * Checks Base64 in both directions: the exact layout of the encoded text, the tolerance of the
 * decoder, and agreement with an outside tool. Encoding breaks the text with CR LF after each full
 * line of 76 characters, which holds 57 bytes, so the lengths around multiples of 57 are the ones
 * that matter. The decoder is fed both the encoder's own text and foreign text. Test bytes come
 * from one generator, so a failing length can be repeated.
 */
#include "foundation/encoder.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tests/test_helpers.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

using Bytes = CArraySimple<unsigned char>;

// n bytes that use every value.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // 73 is odd, so 256 steps in a row give each byte value once. Adding i >> 8 shifts the next
    // block by one (byte 0 is 0, byte 256 is 1), so blocks do not repeat and a misplaced one is
    // noticed.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 73 + (i >> 8));
    return s;
}

}  // namespace

TEST(Base64, EncodingLayout) {
    // One to four bytes cover each remainder by three: two padding characters, one, none, and a
    // second group after a full one.
    struct Case {
        std::string input;
        std::string text;
    } cases[] = {
        {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"Many", "TWFueQ=="},
    };
    for (const Case& c : cases) EXPECT_EQ(CQOREncoder().EncodeBase64(BytesOf(c.input)), c.text) << c.input;

    // Lines of 76 characters; whole lines keep their CR LF, a remainder after
    // whole lines starts a line of its own.
    struct Layout {
        size_t n;
        size_t length;
        std::vector<size_t> lineEnds;  // where the CR LFs stand
        std::string tail;
    } layouts[] = {
        {56, 76, {}, "="},          {57, 78, {76}, "\r\n"},          {58, 82, {76}, "=="},
        {113, 154, {76}, "="},      {114, 156, {76, 154}, "\r\n"}, {115, 160, {76, 154}, "=="},
    };
    // 57 bytes are 19 groups of 4, a full line of 76 plus CR LF, so 78. 58 bytes add a group of 4
    // and reach 82. 56 bytes also give 76 characters, but the last group is padded, so no line end
    // follows.
    for (const Layout& l : layouts) {
        std::string text = CQOREncoder().EncodeBase64(BytesOf(Pattern(l.n)));
        SCOPED_TRACE(l.n);
        EXPECT_EQ(text.size(), l.length);
        std::vector<size_t> lineEnds;
        // The search resumes two characters on, past the CR LF just found.
        for (size_t i = text.find("\r\n"); i != std::string::npos; i = text.find("\r\n", i + 2)) lineEnds.push_back(i);
        EXPECT_EQ(lineEnds, l.lineEnds);
        EXPECT_EQ(text.substr(text.size() - l.tail.size()), l.tail);
    }
}

TEST(Base64, DecodingSkipsWhatIsNotInTheAlphabet) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"TWFu", "Man"}, {"T W\r\nFu==", "Man"}, {"TWFu\r\n==", "Man"}, {"TW=Fu", "Man"}, {"", ""}, {"====", ""},
        {"TQ", "M"},     {"TWE", "Ma"},          {"T", ""},            {"TWFuT", "Man"}, {"\x80TQ\xff", "M"},
    };
    // Padding is skipped like any foreign character, even in the middle of a group. What counts is
    // the bits collected: "T" gives 6, too few for a byte, and the last T of "TWFuT" is dropped
    // for the same reason.
    for (const Case& c : cases) EXPECT_EQ(TextOf(CQOREncoder().DecodeBase64(c.text)), c.bytes) << c.text;

    // The output starts with three bytes to show that an empty result replaces the old content.
    Bytes out = BytesOf("old");
    CQOREncoder().DecodeBase64Into("===", out);
    EXPECT_EQ(out.GetSize(), 0);
}

TEST(Base64, RoundTripOfEveryLength) {
    // Up to 300 bytes take in every remainder by three and as many as five full lines.
    for (size_t n = 0; n <= 300; ++n) {
        std::string bytes = Pattern(n);
        EXPECT_EQ(TextOf(CQOREncoder().DecodeBase64(CQOREncoder().EncodeBase64(BytesOf(bytes)))), bytes) << n;
    }
}

// coreutils' base64 writes the same characters in lines of 76 with LF line ends and
// always a final one; each side reads the other's text.
TEST(Base64, AgreesWithCoreutilsBothWays) {
    if (!HaveTool("base64")) GTEST_SKIP() << "base64 (coreutils) is not installed";
    ScratchFolder dir;
    for (size_t n : {0, 1, 2, 3, 56, 57, 58, 114, 1000, 4104, 10001}) {
        SCOPED_TRACE(n);
        std::string bytes = Pattern(n);
        std::string file = dir.Write("bytes", bytes);
        std::string theirs = OutputOf("base64 -w 76 '" + file + "'");

        std::string ours = CQOREncoder().EncodeBase64(BytesOf(bytes));
        std::string unix;
        for (char c : ours)
            if (c != '\r') unix += c;
        // Our text has a final line end just after a full line, so one is added for the comparison
        // elsewhere. Empty input stays empty on both sides.
        if (!unix.empty() && unix.back() != '\n') unix += '\n';
        EXPECT_EQ(unix, theirs);

        EXPECT_EQ(TextOf(CQOREncoder().DecodeBase64(theirs)), bytes);
        std::string text = dir.Write("text", ours);
        // The option -i makes the tool skip the CR characters, which are outside its alphabet.
        EXPECT_EQ(OutputOf("base64 -d -i '" + text + "'"), bytes);
    }
}
