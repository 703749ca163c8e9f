#include "generator/page_text.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tests/scratch_folder.h"

using namespace QOR;

// A file of the page is whole, or cut off, as its kind is read: strings, comments,
// regular expressions and template literals of a script, and what stands in them,
// are no brackets; a division is no regular expression.
TEST(PageText, WhetherAFileOfThePageIsWhole) {
    const struct {
        const char* name;
        const char* text;
        const char* why;
    } cases[] = {
        {"a.js", "", ""},
        {"a.js", "(function () { return a / b / c; })();", ""},
        {"a.js", "const r = /[)}\\]/]/g, s = x.replace(/\\//, '');", ""},
        {"a.js", "x = a\n/ b / c; y = i++ / 2; z = (a) / 2; w = [1] / 2;", ""},
        {"a.js", "if (a) { return /}/.test(s); } else { throw /{/; }", ""},
        {"a.js", "s = `a ${ {b: 1}.b } c ${`in ${d}`}` + '}{' + \"([\" + '\\'';", ""},
        {"a.js", "// }\n/* { */ f(\"##MAXTHUMBSIZE##\", ##MAXPICSIZE##);", ""},
        {"a.js", "(function () {", "it leaves '{' open"},
        {"a.js", "f(a, b", "it leaves '(' open"},
        {"a.js", "a = [1, 2)", "')' closes '['"},
        {"a.js", "f(); }", "'}' closes nothing"},
        {"a.js", "f(); /* cut", "it ends inside a comment"},
        {"a.js", "s = 'cut", "a string is not closed"},
        {"a.js", "s = 'line\nend';", "a string is not closed"},
        {"a.js", "s = `cut", "it ends inside a template literal"},
        {"a.js", "s = `a ${b", "it ends inside a template literal"},
        {"a.js", "r = /cut", "a regular expression is not closed"},
        {"a.css", ":root {\n  --a: ##X##px;\n}\n.a { content: '}'; background: url(x.png); }\n/* { */", ""},
        {"a.css", ".a { color: red;", "it leaves '{' open"},
        {"a.css", ".a {} /* cut", "it ends inside a comment"},
        {"a.css", ".a { content: \"cut }", "a string is not closed"},
        {"a.html", "<!DOCTYPE html><html><head><script>if (a < b) {}</script></head><body></body></html>", ""},
        {"a.HTM", "<HTML><BODY><!-- <body> --></BODY></HTML>", ""},
        {"a.html", "<p>a fragment</p>", ""},
        {"a.html", "<html><body><nav>##GALLERYLINKS##", "its <html> is not closed"},
        {"a.html", "<html><body></body>", "its <html> is not closed"},
        {"a.html", "<body>", "its <body> is not closed"},
        {"a.html", "<html><!-- cut", "it ends inside a comment"},
        {"a.html", "<html><script>var a;", "its <script> is not closed"},
        {"a.html", "<html><div class=\"a>b", "it ends inside a tag"},
        {"a.xml", "<?xml version=\"1.0\"?>\n<photos>\n<photo path=\"a>b\" />\n</photos>\n", ""},
        {"a.xml", "<!-- <x> --><a><![CDATA[ </b> ]]></a>", ""},
        {"a.xml", "<?xml version=\"1.0\"?>\n<photos>\n", "its <photos> is not closed"},
        {"a.xml", "<a></b>", "its </b> closes <a>"},
        {"a.xml", "<a/></a>", "its </a> closes nothing"},
        {"a.xml", "<a/><b/>", "it holds more than one root element"},
        {"a.xml", "<?xml version=\"1.0\"?>", "it holds no element"},
        {"a.xml", "<a><![CDATA[ cut", "it ends inside a CDATA section"},
        {"a.xml", "<?xml version=\"1.0\"", "it ends inside an instruction"},
        {"a.xml", "<a b=\"c", "it ends inside a tag"},
        {"a.xml", "<a>1 < 2</a>", "it holds a '<' that starts no tag"},
        {"a.txt", "{ (", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WhyNotWhole(c.text, c.name), c.why) << c.name << ": " << c.text;
}

// A script or style sheet of nothing but blanks, a byte order mark and comments holds
// nothing a page can use; "//" is no comment in a style sheet, and other kinds are
// never read so.
TEST(PageText, WhatHoldsOnlyComments) {
    const struct {
        const char* name;
        const char* text;
        bool onlyComments;
    } cases[] = {
        {"a.js", "", true},
        {"a.js", "\xEF\xBB\xBF /* a */\n// b\n\t/* c", true},
        {"a.js", "// a\nf();", false},
        {"a.js", "/* a */ 0", false},
        {"a.CSS", "/* a */\r\n/* b */", true},
        {"a.css", "// a", false},
        {"a.html", "<!-- a -->", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HoldsOnlyComments(c.text, c.name), c.onlyComments) << c.name << ": " << c.text;
}

// The page, scripts and photo list the program comes with are whole, and cut off at
// any line past their opening lines they are not.
TEST(PageText, TheShippedFilesAreWholeAndNoCutOfThemIs) {
    const std::filesystem::path bin = std::filesystem::path(TINDRAVEL_BINARY_DIR) / "bin";
    for (const char* file : {"templates/gallery.html", "templates/tindravel.js", "templates/SpryThumbViewer.js",
                             "templates/gallery.xml", "templates/tindravel.css", "css/base.css", "spry/photolist.js"}) {
        SCOPED_TRACE(file);
        const std::string text = ScratchFolder::Read((bin / file).string());
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(WhyNotWhole(text, file), "");
        // A style sheet is a list of rules, whole between any two of them.
        if (std::filesystem::path(file).extension() == ".css") continue;
        const size_t last = text.find_last_not_of(" \t\r\n");
        for (size_t at = text.find('\n', text.size() / 10); at < last; at = text.find('\n', at + 1))
            EXPECT_NE(WhyNotWhole(text.substr(0, at + 1), file), "") << "cut after byte " << at;
    }
}

// What the page loads is read as a browser resolves it: the src of any element and
// the href of a link, comments and inline scripts skipped, references and escapes
// decoded, query and fragment cut, "." and ".." resolved; links that are not
// loaded, other sites, the root and what lies above the page are not the page's
// files. Each file once, in page order.
TEST(PageText, TheFilesThePageLoads) {
    const std::string page = R"(<!DOCTYPE html><html><head>
<link rel="stylesheet" href="css/base.css?v=2">
<link rel=stylesheet href=css/own.css>
<!-- <script src="spry/old.js"></script> -->
<script src="spry/photolist.js#top"></script>
<script src='spry/my%20file.js'></script>
<script src=" ./spry/../spry/x.js?a=1&amp;b=2 "></script>
<script>var s = "<script src='spry/inline.js'>"; if (a<b) {}</script>
<style>.a { background: url(spry/style.png); } /* <img src="spry/styled.png"> */</style>
</head><body>
<img src="spry\back.png" alt="a > b">
<a href="spry/readme.html">not loaded</a> <a href="#top">top</a>
<script src="https://example.com/a.js"></script>
<script src="//example.com/b.js"></script>
<script src="/root.js"></script>
<img src="data:image/png;base64,AAAA">
<script src="../above.js"></script>
<script src="spry/"></script>
<script src="spry/photolist.js"></script>
<script src="spry/&#120;.js"></script>
<script src="spry/caf%C3%A9.js"></script>
</body></html>)";
    const std::vector<std::string> expected = {"css/base.css",   "css/own.css",   "spry/photolist.js",
                                               "spry/my file.js", "spry/x.js",     "spry/back.png",
                                               "spry/caf\xC3\xA9.js"};
    EXPECT_EQ(PageReferences(page), expected);
}
