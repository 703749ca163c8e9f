/*
 * Checks how names are made fit for file systems, HTML, URLs and JavaScript strings, and how file
 * names that coincide are told apart within a length limit. Most cases are tables of input and
 * exact result. CUniqueFileNames remembers what it gave, so the order of its cases matters, and
 * its names are then fed to IsNameOf, which must recognise them.
 */
#include "generator/gallery_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace QOR;

TEST(GalleryText, SafeFileNamesKeepTheirLength) {
    // Replacement goes byte by byte: an accented letter of two bytes becomes two underscores,
    // which keeps the length.
    struct { const char* in; const char* out; } cases[] = {
        {"IMG_0001.JPG", "IMG_0001.JPG"},
        {"my photo (2).png", "my_photo__2_.png"},
        {"a-b+c;d'e\"f.gif", "a_b_c_d_e_f.gif"},
        {"\xC3\xA9t\xC3\xA9.jpg", "__t__.jpg"},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_STREQ(SanitizeFileName(String(c.in)).GetText(), c.out) << c.in;
}

TEST(GalleryText, EscapesForEachPlaceAGalleryNameGoes) {
    std::string name = "Tom & Jerry's <b>\"#1\"</b> \\ caf\xC3\xA9\n";
    EXPECT_EQ(EscapeHtml(name),
              "Tom &amp; Jerry&#39;s &lt;b&gt;&quot;&#35;1&quot;&lt;/b&gt; \\ caf\xC3\xA9\n");
    EXPECT_EQ(EncodeUrlComponent(name),
              "Tom%20%26%20Jerry%27s%20%3Cb%3E%22%231%22%3C%2Fb%3E%20%5C%20caf%C3%A9%0A");
    // A JavaScript \x escape takes exactly two digits, so "\x231" reads as "#" followed by "1".
    // Escaping "<" keeps a closing script tag from forming inside the string.
    EXPECT_EQ(EscapeJsString(name),
              "Tom & Jerry\\'s \\x3Cb>\\\"\\x231\\\"\\x3C/b> \\\\ caf\xC3\xA9\\n");
    EXPECT_EQ(EscapeJsString(std::string("a\x01\tb\r", 5)), "a\\x01\\tb\\r");
    // A name holding "##" can never form a template tag again.
    EXPECT_EQ(EscapeHtml("##GALLERYNAME##").find("##"), std::string::npos);
    EXPECT_EQ(EncodeUrlComponent("##x##").find("##"), std::string::npos);
    EXPECT_EQ(EscapeJsString("##x##").find("##"), std::string::npos);
    EXPECT_EQ(EncodeUrlComponent("Az09-._~"), "Az09-._~");
}

TEST(GalleryText, CoincidingNamesGetANumberBeforeTheExtension) {
    CUniqueFileNames names;
    // Names are compared without regard to case: A_B.JPG finds both a_b.jpg and a_b_2.jpg taken
    // and gets 3. A later a_b_2.jpg is itself taken, so it gets a number of its own. Only the last
    // dot starts the extension.
    struct { const char* in; const char* out; } sequence[] = {
        {"a_b.jpg", "a_b.jpg"}, {"a_b.jpg", "a_b_2.jpg"}, {"A_B.JPG", "A_B_3.JPG"},
        {"a_b_2.jpg", "a_b_2_2.jpg"}, {"noext", "noext"}, {"noext", "noext_2"},
        {"x.tar.gz", "x.tar.gz"}, {"X.TAR.GZ", "X.TAR_2.GZ"},
    };
    for (auto& s : sequence) EXPECT_STREQ(names.Reserve(String(s.in)).GetText(), s.out) << s.in;
}

// At the length limit a numbered name, and a name given ".jpg" in place of a shorter
// extension, keep within 255 bytes by a shorter stem, cut before a character of
// several bytes, never inside it; IsNameOf knows every name Reserve may give.
TEST(GalleryText, NamesAtTheLengthLimitFitByAShorterStem) {
    const std::string e(251, 'e');
    const std::string accented = std::string(250, 'a') + "\xC3\xA9";  // 252 bytes, the last character two
    // The tail is kept whole and the stem gives way. With ".jpg" 251 bytes remain for the accented
    // stem, which would split its last character, so 250 are used; "_100.x" leaves 249.
    struct {
        std::string stem, tail, fitted;
    } fits[] = {
        {"a", ".jpg", "a.jpg"},
        {e, ".jpg", e + ".jpg"},
        {e + "e", ".jpg", e + ".jpg"},
        {e, "_2.jpg", std::string(249, 'e') + "_2.jpg"},
        {accented, ".jpg", std::string(250, 'a') + ".jpg"},
        {accented, ".x", accented + ".x"},
        {accented, "_10.x", std::string(250, 'a') + "_10.x"},
        {accented, "_100.x", std::string(249, 'a') + "_100.x"},
    };
    for (const auto& f : fits) {
        EXPECT_EQ(FitFileName(f.stem, f.tail), f.fitted) << f.tail;
        EXPECT_LE(FitFileName(f.stem, f.tail).size(), kLongestFileName);
    }

    CUniqueFileNames names;
    const std::string full = std::string(250, 't') + ".jpeg";  // 255 bytes
    std::vector<std::string> given;
    // The first name has no number, so eleven calls end at _11. Its tail of 8 bytes leaves 247 for
    // the stem, where "_2.jpeg" with 7 leaves 248.
    for (int i = 0; i < 11; ++i) given.push_back(names.Reserve(String(full)).ToStdString());
    EXPECT_EQ(given[0], full);
    EXPECT_EQ(given[1], std::string(248, 't') + "_2.jpeg");
    EXPECT_EQ(given[10], std::string(247, 't') + "_11.jpeg");
    for (const std::string& name : given) {
        EXPECT_LE(name.size(), kLongestFileName);
        EXPECT_TRUE(IsNameOf(name, full, 11)) << name;
        EXPECT_EQ(std::count(given.begin(), given.end(), name), 1) << name;
    }
    EXPECT_FALSE(IsNameOf(std::string(247, 't') + "_11.jpeg", full, 9)) << "more than nine names can give";
    // Numbers start at 2, have no leading zero and stand before the extension, after a stem that
    // is not empty.
    for (const char* other : {"b.jpg", "a_2.png", "a_1.jpg", "a_x.jpg", "a_02.jpg", "a_.jpg", "_2.jpg", "a.jpg_2"})
        EXPECT_FALSE(IsNameOf(other, "a.jpg", 100)) << other;
    EXPECT_TRUE(IsNameOf("a.jpg", "a.jpg", 0));
    // The number may be one above the limit, as the first name has none: 6 allows _7, and 1 allows
    // _2.
    EXPECT_TRUE(IsNameOf("a_7.jpg", "a.jpg", 6));
    EXPECT_TRUE(IsNameOf("noext_2", "noext", 1));
}
