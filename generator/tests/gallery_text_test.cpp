#include "generator/gallery_text.h"

#include <gtest/gtest.h>

using namespace QOR;

TEST(GalleryText, SafeFileNamesKeepTheirLength) {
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
    struct { const char* in; const char* out; } sequence[] = {
        {"a_b.jpg", "a_b.jpg"}, {"a_b.jpg", "a_b_2.jpg"}, {"A_B.JPG", "A_B_3.JPG"},
        {"a_b_2.jpg", "a_b_2_2.jpg"}, {"noext", "noext"}, {"noext", "noext_2"},
        {"x.tar.gz", "x.tar.gz"}, {"X.TAR.GZ", "X.TAR_2.GZ"},
    };
    for (auto& s : sequence) EXPECT_STREQ(names.Reserve(String(s.in)).GetText(), s.out) << s.in;
}
