/*
 * Runs the template copier, the photo list writer and the template lookup on real files in a
 * scratch folder and compares the written bytes, the log text and the error messages. The fixture
 * points the global template folder and the global log into that folder before each test, so a
 * test writes its template first, makes the call, then reads the result back. The last test makes
 * its call in a forked child and gets the error text through a pipe, because the child may have to
 * give up root for good.
 */
#include "generator/gallery_templates.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "foundation/text_exception.h"
#include "generator/gallery_log.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

std::string Read(const std::string& path) { return ScratchFolder::Read(path); }

// A template folder and a log for one test.
class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "templates");
        SetTemplateFolder(String(dir_ / "templates/"));
        g_Log = CLogFile((dir_ / "log.txt").c_str(), 0);
    }
    // Runs before dir_ is destroyed, so the global log has let go of log.txt by then.
    void TearDown() override { g_Log = CLogFile(); }

    // The result serves as the template's full path: WriteGalleryXml needs that path, while
    // CopyTemplate takes the bare name and looks in the template folder.
    std::string WriteTemplate(const std::string& name, const std::string& text) {
        return dir_.Write("templates/" + name, text);
    }
    std::string Log() { return Read(dir_ / "log.txt"); }

    ScratchFolder dir_;
};

}  // namespace

TEST_F(TemplateTest, ReplacesTagsCountsLinesAndKeepsLongLines) {
    // The tag straight after 20000 characters shows that a long line is neither cut nor split
    // before its tags are replaced.
    std::string longLine(20000, 'x');
    // Line ends are mixed on purpose: both kinds come out as "\r\n". The lower-case tag stays
    // because names match by case.
    WriteTemplate("t.css", "a ##MAXTHUMBSIZE##px ##MAXTHUMBSIZE##px\r\n\r\nplain\n##maxthumbsize## ##UNKNOWN##\n" +
                               longLine + "##MAXPICSIZE##\n");
    CTemplateParameters parameters(100);
    parameters.Add("MAXTHUMBSIZE", String("80"));
    parameters.Add("MAXPICSIZE", String("600"));
    CopyTemplate(String("t.css"), String(dir_ / "out.css"), parameters);
    // Empty lines stay; the reader ends with one empty entry, so the copy gains a final line end.
    EXPECT_EQ(Read(dir_ / "out.css"), "a 80px 80px\r\n\r\nplain\r\n##maxthumbsize## ##UNKNOWN##\r\n" + longLine +
                                          "600\r\n\r\n");
    // Neither number counts single tags: three tags on two lines were replaced and give 2, two
    // unknown ones on one line give 1.
    EXPECT_EQ(Log(), "\tTemplate 't.css' copied 2 params replaced\r\n"
                     "\t1 left over template parameter tags in template 't.css'\r\n");
}

TEST_F(TemplateTest, ValuesHoldingTagsOfLaterNamesAreReplacedAgain) {
    WriteTemplate("t.js", "##A## ##B##\n");
    CTemplateParameters parameters(100);
    parameters.Add("A", String("1"));
    parameters.Add("B", String("2"));
    std::vector<std::string> order = parameters.GetNames();
    // Whichever name comes first in bucket order may insert the other's tag.
    parameters[order[0]] = String("##") + String(order[1]) + String("##");
    CopyTemplate(String("t.js"), String(dir_ / "out.js"), parameters);
    // With the order A, B the value of A becomes "##B##", the line turns into "##B## ##B##" and
    // then "2 2"; with B, A it ends as "1 1".
    std::string second = order[1] == "A" ? "1" : "2";
    EXPECT_EQ(Read(dir_ / "out.js"), second + " " + second + "\r\n\r\n");
}

TEST_F(TemplateTest, MissingTemplateAndUnwritableTarget) {
    CTemplateParameters parameters(100);
    try {
        CopyTemplate(String("gallery.html"), String(dir_ / "out.html"), parameters);
        // FAIL returns from the test, so a call that throws nothing is reported here.
        FAIL();
    } catch (const CTextException& e) {
        EXPECT_EQ(std::string(e.GetText()), "Template file '" + dir_ / "templates/gallery.html" +
                                                "' not found! Did you unzip the package properly?");
    }
    // With the template now in place, the next error can only concern the target, whose folder
    // does not exist.
    WriteTemplate("gallery.html", "x\n");
    try {
        CopyTemplate(String("gallery.html"), String(dir_ / "no/such/out.html"), parameters);
        FAIL();
    } catch (const CTextException& e) {
        EXPECT_NE(std::string(e.GetText()).find(dir_ / "no/such/out.html"), std::string::npos) << e.GetText();
    }
}

TEST_F(TemplateTest, PhotoListExpandsTheItemsLine) {
    // The words around the tag are there to vanish: the whole line gives way to the items.
    std::string path = WriteTemplate("gallery.xml", "<photos>\n  before ##ITEMS## after\n</photos>\n");
    CPicItems items;
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_shared<CPicAndThumbItem>();
        // Sizes differ between the two items (600 and 599 wide, thumbnails 59 and 60 high), so
        // values taken from the wrong item would show.
        item->picture = {600 - i, 449, String(i ? "b.jpg" : "a.jpg"), 0};
        item->thumbnail = {80, 59 + i, String(i ? "b_t.jpg" : "a_t.jpg"), 1};
        items.push_back(item);
    }
    WriteGalleryXml(String(path), String(dir_ / "pics.xml"), items);
    EXPECT_EQ(Read(dir_ / "pics.xml"),
              "<photos>\r\n"
              "<photo\r\n\tpath = \"a.jpg\"\r\n\twidth = \"600\"\r\n\theight = \"449\"\r\n"
              "\tthumbpath = \"a_t.jpg\"\r\n\tthumbwidth = \"80\"\r\n\tthumbheight = \"59\">\r\n</photo>\r\n"
              "<photo\r\n\tpath = \"b.jpg\"\r\n\twidth = \"599\"\r\n\theight = \"449\"\r\n"
              "\tthumbpath = \"b_t.jpg\"\r\n\tthumbwidth = \"80\"\r\n\tthumbheight = \"60\">\r\n</photo>\r\n"
              "</photos>\r\n\r\n");
    EXPECT_EQ(Log(), "") << "the photo list logs nothing";
    // Without items the tag's line disappears entirely and leaves no empty line.
    WriteGalleryXml(String(path), String(dir_ / "empty.xml"), CPicItems());
    EXPECT_EQ(Read(dir_ / "empty.xml"), "<photos>\r\n</photos>\r\n\r\n");
    try {
        WriteGalleryXml(String(dir_ / "templates/none.xml"), String(dir_ / "x.xml"), items);
        FAIL();
    } catch (const CTextException& e) {
        EXPECT_EQ(std::string(e.GetText()), "Cannot open file '" + dir_ / "templates/none.xml" + "'!");
    }
}

// A template that is there but cannot be read is called unreadable, with the
// system's reason, not missing. Run as a user without the right to read it (as
// nobody, in a child, when the test runs as root).
TEST_F(TemplateTest, AnUnreadableTemplateIsCalledUnreadable) {
    const std::string path = WriteTemplate("gallery.html", "##GALLERYLINKS##\n");
    // Both folders let other users pass through, so the refusal comes from the file itself and not
    // from the way to it.
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    std::filesystem::permissions(dir_ / "templates",
                                 std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    std::filesystem::permissions(path, std::filesystem::perms::none);
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Reaches the parent unchanged if the lookup throws nothing, and so fails the comparison
        // there.
        std::string message = "<no error>";
        // The group has to change first: after setuid the process has no right left to change it.
        if (geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0)) {
            try {
                TemplatePath(String("gallery.html"));
            } catch (const CTextException& e) {
                message = e.GetText();
            }
        } else {
            message = "<cannot become nobody>";
        }
        (void)!write(channel[1], message.data(), message.size());
        // Skips destructors and exit handlers, so the child's copies of the fixture and of the
        // test framework do no clean-up of their own.
        _exit(0);
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // data.
    close(channel[1]);
    std::string message;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(message, "Template file '" + path + "' is unreadable! Permission denied");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}
