// The generator program run for real on temporary folders: transcript, log,
// written files and exit codes. Pictures are made with ImageMagick.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generator/tests/generator_program.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

namespace fs = std::filesystem;
using namespace GeneratorTest;

namespace {

// What a file named as a JPEG that holds no picture is told by.
const char* const kNotAJpeg = "Decoder error: Not a JPEG file: starts with 0x77 0x6f;";

// The "Can't process imagefile" messages of a transcript, one a line, in its order:
// what standard error must name of the files left out.
std::string ReasonsOnStandardOutput(const std::string& out) {
    std::string reasons;
    for (const std::string& line : Lines(out)) {
        const std::string::size_type at = line.find("Can't process imagefile '");
        if (at != std::string::npos) reasons += line.substr(at) + "\n";
    }
    return reasons;
}

using GeneratorRun = GeneratorFolder;

}  // namespace

TEST_F(GeneratorRun, TranscriptAndLogForAGoodAndADamagedPicture) {
    MakePicture(pics() + "/a.jpg", 60, 40);
    dir_.Write("pics/b.jpg", "this is not a picture");
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.*", "-o", out(), "-l", dir_ / "log.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 19u) << r.out;
    // Standard error names the file left out with its reason, as the transcript does.
    const std::string loading = "\tLoading '" + pics() + "/b.jpg' ... ";
    ASSERT_EQ(lines[7].rfind(loading, 0), 0u) << lines[7];
    EXPECT_EQ(r.err, lines[7].substr(loading.size()) + "\n1 of 2 files left out: it could not be processed.\n");
    std::vector<std::string> expected = {
        "",
        "Creating thumbnail gallery type 1 using inputpictures from '" + pics() + "/' and creating results in '" + out() + "/'",
        "",
        "2 files found",
        "Check output folder '" + out() + "/' ... ok.",
        "Create destination filestructure ... ok.",
        "\tLoading '" + pics() + "/a.jpg' ... ok.",
    };
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
    EXPECT_EQ(lines[7].rfind("\tLoading '" + pics() + "/b.jpg' ... Can't process imagefile '" + pics() + "/b.jpg'! ", 0), 0u)
        << lines[7];
    std::vector<std::string> rest = {
        "\tTemplate 'tindravel.js' copied 1 params replaced",
        "Gallery 'pics' created from source '" + pics() + "/' ok.",
        "",
        "",
        "\tTemplate 'gallery.html' copied 1 params replaced",
        "\tTemplate 'tindravel.css' copied 2 params replaced",
        "\tTemplate 'SpryThumbViewer.js' copied 3 params replaced",
        "Gallery created in '" + out() + "/'.",
        "1 of 2 files left out: it could not be processed.",
        "",
        "",
    };
    for (size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(lines[8 + i], rest[i]) << 8 + i;

    // The log holds the same text after its header, with CR LF line ends.
    std::string log = Read(dir_ / "log.txt");
    std::string dashes(51, '-');
    ASSERT_EQ(log.rfind(dashes + "\r\nTindravel\r\n" + dashes + "\r\n\r\n", 0), 0u) << log;
    std::vector<std::string> logLines = Lines(log.substr(dashes.size() * 2 + 17), "\r\n");
    EXPECT_EQ(logLines, lines);

    // The small JPEG is copied unchanged into both folders and listed once.
    EXPECT_TRUE(SameFile(out() + "/thumbnails/a.jpg", pics() + "/a.jpg"));
    EXPECT_TRUE(SameFile(out() + "/images/a.jpg", pics() + "/a.jpg"));
    std::string list = Read(out() + "/pics.xml");
    EXPECT_NE(list.find("<photo\r\n\tpath = \"a.jpg\"\r\n\twidth = \"60\"\r\n\theight = \"40\"\r\n"
                        "\tthumbpath = \"a.jpg\"\r\n\tthumbwidth = \"60\"\r\n\tthumbheight = \"40\">\r\n</photo>"),
              std::string::npos)
        << list;
    EXPECT_EQ(list.find("b.jpg"), std::string::npos);
    for (const char* file : {"gallery.html", "css/tindravel.css", "spry/SpryThumbViewer.js", "spry/tindravel.js"})
        EXPECT_TRUE(fs::exists(out() + "/" + file)) << file;
}

// A JPEG cut in its data loads with libjpeg's warnings, which the picture's line
// carries after its "ok."; nothing else reaches the terminal.
TEST_F(GeneratorRun, DecoderWarningsGoIntoThePicturesLine) {
    MakePicture(pics() + "/a.jpg", 120, 90);
    const std::string whole = Read(pics() + "/a.jpg");
    dir_.Write("pics/a.jpg", whole.substr(0, whole.size() * 2 / 3));
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.jpg", "-o", out(), "-l", dir_ / "log.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string line = "\tLoading '" + pics() + "/a.jpg' ... ok. Warning in LIBJPEG: Premature end of JPEG file; "
                             "Warning in LIBJPEG: Corrupt JPEG data: premature end of data segment;";
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << r.out;
    EXPECT_NE(Read(dir_ / "log.txt").find(line + "\r\n"), std::string::npos);
}

// A Photoshop document saved without its merged picture (its version resource says
// so) shows its blank stand-in; the picture's line says so and names the layer's
// frame.
TEST_F(GeneratorRun, APsdWithoutItsMergedPictureSaysSoInThePicturesLine) {
    auto be = [](uint32_t value, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
        return out;
    };
    // Version info: version 1, no real merged data, two empty names, file version 1.
    const std::string version = be(1, 4) + '\0' + be(0, 4) + be(0, 4) + be(1, 4) + '\0';
    const std::string resources = "8BIM" + be(1057, 2) + be(0, 2) + be(17, 4) + version;
    // One 2 x 1 layer of three raw channels (compression word and two bytes each).
    std::string record = be(0, 4) + be(0, 4) + be(1, 4) + be(2, 4) + be(3, 2);
    for (int c = 0; c < 3; ++c) record += be(c, 2) + be(4, 4);
    record += "8BIMnorm" + std::string("\xFF\0\0\0", 4) + be(12, 4) + be(0, 4) + be(0, 4) + be(0, 4);
    std::string info = be(1, 2) + record;
    for (int c = 0; c < 3; ++c) info += be(0, 2) + std::string{static_cast<char>(10 * c), static_cast<char>(10 * c + 5)};
    if (info.size() % 2) info += '\0';
    const std::string layers = be(static_cast<uint32_t>(info.size()), 4) + info + be(0, 4);
    const std::string psd = "8BPS" + be(1, 2) + std::string(6, '\0') + be(3, 2) + be(1, 4) + be(2, 4) + be(8, 2) +
                            be(3, 2) + be(0, 4) + be(static_cast<uint32_t>(resources.size()), 4) + resources +
                            be(static_cast<uint32_t>(layers.size()), 4) + layers + be(0, 2) + std::string(6, '\xFF');
    dir_.Write("pics/a.psd", psd);
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.psd", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string line = "\tLoading '" + pics() + "/a.psd' ... ok. Warning in PSD decoder: the file holds no "
                             "merged picture (it was saved without one), so the composite is blank; its one layer "
                             "is frame 1;";
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << r.out;
}

// A GIF whose data breaks off loads as far as it goes and is copied as it is; its
// line says that the frame is damaged, as libjpeg's warnings do for a JPEG.
TEST_F(GeneratorRun, ADamagedGifSaysSoInThePicturesLine) {
    MakePicture(pics() + "/a.gif", 120, 90, "-colors 64");
    const std::string whole = Read(pics() + "/a.gif");
    dir_.Write("pics/a.gif", whole.substr(0, whole.size() * 2 / 3));
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.gif", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string head = "\tLoading '" + pics() + "/a.gif' ... ok. GIF frame 0 damaged: its image data breaks off after ";
    const std::vector<std::string> lines = Lines(r.out);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    ASSERT_NE(line, lines.end()) << r.out;
    EXPECT_NE(line->find(" of 90 rows (the rest left at palette entry 0);"), std::string::npos) << *line;
}

// What a run says of the files it leaves out: each in its own line with its
// reason (a message's own line end adds no empty line), an empty file as empty, a
// colour profile as no picture; at the end how many were left out, on standard
// output, in the log and on standard error, with exit code 0. A run that leaves
// nothing out says nothing more.
TEST_F(GeneratorRun, LeftOutFilesAreNamedAndCounted) {
    MakePicture(dir_ / "good.png", 30, 20);
    const std::string good = Read(dir_ / "good.png");
    MakePicture(dir_ / "whole.bmp", 30, 20, "-type truecolor");
    const std::string bmp = Read(dir_ / "whole.bmp");
    std::string profile;
    for (const char* path : {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/colord/sRGB.icc"})
        if (profile.empty()) profile = Read(path);
    if (profile.empty()) {
        // A profile's header: its size first (two zero bytes), its signature at 36.
        profile = std::string("\0\0\x01\x80", 4) + std::string(32, '\0') + "acsp" + std::string(344, '\0');
    }
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // besides good.png
        std::vector<std::string> reasons;                        // "" when only the prefix is known
        std::vector<std::pair<std::string, std::string>> links = {};  // name, what it leads to
    } cases[] = {
        {"all good", {}, {}},
        {"empty", {{"empty.jpg", ""}}, {"File '{}' is empty!"}},
        {"cut png", {{"cut.png", good.substr(0, 20)}}, {"End of file reached while decoding."}},
        {"cut bmp", {{"cut.bmp", bmp.substr(0, bmp.size() / 2)}}, {""}},
        {"profile", {{"sRGB.icc", profile}}, {"Error detecting FileFormat!"}},
        {"two", {{"a-empty.gif", ""}, {"z.txt", "words"}}, {"File '{}' is empty!", "Error detecting FileFormat!"}},
        // A name holding a line end is written with escapes, on its one line.
        {"a line end in the name", {{"two\nlines\r.txt", "words"}}, {"Error detecting FileFormat!"}},
        // A file that cannot be opened says so, also when it is a link that leads nowhere.
        {"a dangling link", {{"gone.xyz", ""}}, {"Error opening file '{}'"}, {{"gone.xyz", "nowhere.xyz"}}},
        {"a text named as a picture", {{"notes.jpg", "words"}}, {kNotAJpeg}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir_ / ("in" + std::to_string(n)), output = dir_ / ("out" + std::to_string(n));
        const std::string log = dir_ / ("log" + std::to_string(n++) + ".txt");
        fs::create_directories(in);
        fs::copy_file(dir_ / "good.png", in + "/good.png");
        for (const auto& [name, bytes] : c.files) dir_.Write(fs::path(in).filename().string() + "/" + name, bytes);
        for (const auto& [name, target] : c.links) {
            fs::remove(in + "/" + name);
            fs::create_symlink(target, in + "/" + name);
        }
        RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", in + "/*.*", "-o", output, "-l", log});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::vector<std::string> lines = Lines(r.out);
        for (size_t i = 0; i < c.files.size(); ++i) {
            std::string path = in + "/" + c.files[i].first;
            for (const auto& [end, escape] : {std::pair{"\n", "\\n"}, std::pair{"\r", "\\r"}})
                for (size_t at = path.find(end); at != std::string::npos; at = path.find(end, at + 2))
                    path.replace(at, 1, escape);
            std::string head = "\tLoading '" + path + "' ... Can't process imagefile '" + path + "'! ";
            std::string reason = c.reasons[i];
            if (size_t at = reason.find("{}"); at != std::string::npos) reason.replace(at, 2, path);
            const auto line = std::find_if(lines.begin(), lines.end(),
                                           [&](const std::string& l) { return l.rfind(head, 0) == 0; });
            ASSERT_NE(line, lines.end()) << r.out;
            if (!reason.empty()) EXPECT_EQ(*line, head + reason);
            ASSERT_NE(line + 1, lines.end());
            EXPECT_NE(line[1], "") << "an empty line after the message";
        }
        EXPECT_EQ(Read(output + "/" + fs::path(in).filename().string() + ".xml").find(".icc"), std::string::npos);
        // The last words of the run, before its two empty lines.
        ASSERT_GE(lines.size(), 3u);
        const std::string& last = lines[lines.size() - 3];
        const std::string files = std::to_string(c.files.size() + 1);
        if (c.files.empty()) {
            EXPECT_EQ(last, "Gallery created in '" + output + "/'.");
            EXPECT_EQ(r.err, "");
        } else {
            const std::string count = c.files.size() == 1 ? "1 of " + files + " files left out: it could not be processed."
                                                          : std::to_string(c.files.size()) + " of " + files +
                                                                " files left out: they could not be processed.";
            EXPECT_EQ(last, count);
            EXPECT_EQ(r.err, ReasonsOnStandardOutput(r.out) + count + "\n");
        }
        EXPECT_EQ(Read(log).find("\r\n\r\n\tLoading"), std::string::npos) << "the log holds no empty line either";
        EXPECT_NE(Read(log).find(last + "\r\n"), std::string::npos);
    }
}

// A run in which no file could be used fails, and first says how many it left
// out, as a run that leaves some out does: one gallery, and several (each named
// as left out).
TEST_F(GeneratorRun, ARunThatUsesNoFileCountsWhatItLeftOutBeforeItsError) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // under the input folder, each not a picture
        std::string count;
    } cases[] = {
        {"one file", {"a.jpg"}, "1 of 1 file left out: it could not be processed."},
        {"one gallery", {"a.jpg", "b.png", "c.gif"}, "3 of 3 files left out: they could not be processed."},
        {"two galleries", {"a.jpg", "sub/b.png"}, "2 of 2 files left out: they could not be processed."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = "in" + std::to_string(n), output = dir_ / ("out" + std::to_string(n));
        const std::string log = dir_ / ("log" + std::to_string(n++) + ".txt");
        for (const std::string& file : c.files) {
            fs::create_directories((fs::path(dir_ / in) / file).parent_path());
            dir_.Write(in + "/" + file, "not a picture");
        }
        RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", dir_ / in + "/*.*", "-o", output, "-l", log});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        // Each file is named with its reason, in the order the files were read,
        // before the count.
        const std::string reasons = ReasonsOnStandardOutput(r.out);
        size_t named = 0, at = 0;
        for (std::string::size_type p = 0; (p = reasons.find("Can't process imagefile '", p)) != std::string::npos; ++p) ++named;
        EXPECT_EQ(named, c.files.size()) << r.out;
        for (const std::string& file : c.files) {
            at = reasons.find("Can't process imagefile '" + dir_ / (in + "/" + file) + "'! ", at);
            ASSERT_NE(at, std::string::npos) << file << " named in order:\n" << reasons;
        }
        EXPECT_EQ(r.err, reasons + c.count + "\nerror: No pictures found or processed!\n");
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_GE(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[lines.size() - 2], c.count) << r.out;
        EXPECT_EQ(lines.back(), "No pictures found or processed!");
        EXPECT_NE(Read(log).find(c.count + "\r\nNo pictures found or processed!\r\n"), std::string::npos) << Read(log);
    }
}

TEST_F(GeneratorRun, FittedSizesAndTheQualitiesReachTheFiles) {
    MakePicture(pics() + "/wide.png", 800, 600);
    MakePicture(pics() + "/tall.jpg", 600, 800);
    MakePicture(pics() + "/fits.jpg", 500, 400);
    MakePicture(pics() + "/strip.png", 2000, 10);
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-u", "600", "-q", "50", "-r", "90", "-i",
                                    pics() + "/*.png;*.jpg", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    struct { const char* file; const char* size; const char* quality; } expected[] = {
        {"thumbnails/wide.jpg", "80x59", "50"},  {"images/wide.jpg", "600x449", "90"},
        {"thumbnails/tall.jpg", "59x80", "50"},  {"images/tall.jpg", "449x600", "90"},
        {"thumbnails/strip.jpg", "80x1", "50"},  {"images/strip.jpg", "600x3", "90"},
        {"images/fits.jpg", "500x400", nullptr},
    };
    for (auto& e : expected) {
        EXPECT_EQ(Identify(out() + "/" + e.file), e.size) << e.file;
        if (e.quality) EXPECT_EQ(Identify(out() + "/" + e.file, "%Q"), e.quality) << e.file;
    }
    // A picture that already fits and is a JPEG is copied as it is.
    EXPECT_TRUE(SameFile(out() + "/images/fits.jpg", pics() + "/fits.jpg"));
    std::string list = Read(out() + "/pics.xml");
    EXPECT_NE(list.find("\tpath = \"wide.jpg\"\r\n\twidth = \"600\"\r\n\theight = \"449\"\r\n"
                        "\tthumbpath = \"wide.jpg\"\r\n\tthumbwidth = \"80\"\r\n\tthumbheight = \"59\">"),
              std::string::npos)
        << list;
}

TEST_F(GeneratorRun, CopyOrReencode) {
    MakePicture(pics() + "/small.jpg", 60, 40);
    MakePicture(pics() + "/small2.png", 60, 40);
    RunResult plain = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.*", "-o", out()});
    ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
    EXPECT_TRUE(SameFile(out() + "/thumbnails/small.jpg", pics() + "/small.jpg"));
    EXPECT_EQ(Identify(out() + "/thumbnails/small2.jpg"), "60x40") << "a PNG is re-encoded without resizing";
    EXPECT_FALSE(fs::exists(out() + "/thumbnails/small2.png"));

    std::string again = dir_ / "again";
    RunResult reencoded = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-e", "-q", "40", "-i", pics() + "/*.*", "-o", again});
    ASSERT_EQ(reencoded.exitCode, 0) << reencoded.out << reencoded.err;
    EXPECT_FALSE(SameFile(again + "/thumbnails/small.jpg", pics() + "/small.jpg"));
    EXPECT_EQ(Identify(again + "/thumbnails/small.jpg"), "60x40");
    EXPECT_EQ(Identify(again + "/thumbnails/small.jpg", "%Q"), "40");
}

TEST_F(GeneratorRun, ExitCodesAndMessages) {
    MakePicture(pics() + "/a.png", 20, 20);
    struct {
        std::vector<std::string> args;
        int exitCode;
        std::optional<std::string> stderrText;
        std::optional<std::string> stdoutHas;
    } cases[] = {
        {{"-t", "1", "-v", "80", "-q", "5", "-i", pics() + "/*.*", "-o", out()}, 1,
         "error: Jpeg quality (5) has to be in the range between 10 - 100!\n", std::nullopt},
        {{"-t", "1", "-v", "80", "-r", "101", "-i", pics() + "/*.*", "-o", out()}, 1,
         "error: Jpeg quality (101) has to be in the range between 10 - 100!\n", std::nullopt},
        {{"-t", "2", "-v", "80", "-i", pics() + "/*.*", "-o", out()}, 1, "error: No command switch specified!\n",
         "No command switch specified!"},
        {{"-t", "1", "-v", "80", "-i", pics(), "-o", out()}, 1,
         "error: No file mask (like *.*) specified in input folder!\n", std::nullopt},
        {{"-t", "1", "-v", "80", "-i", dir_ / "missing/*.jpg", "-o", out()}, 1,
         "error: No inputpictures found in '" + dir_ / "missing/" + "'!\n", std::nullopt},
        {{"-t", "1", "-v", "80", "-i", pics() + "/*.gif", "-o", out()}, 1, "error: No pictures found!\n", std::nullopt},
        {{"-v", "80", "-i", pics() + "/*.*"}, 1, std::nullopt, std::nullopt},
        {{"-t", "one", "-v", "80", "-i", pics() + "/*.*"}, 1, std::nullopt, std::nullopt},
        {{"--version"}, 0, "", "1.0"},
        // The help names the qualities the run takes.
        {{"--help"}, 0, "", "jpeg quality ranging from 10 to 100."},
    };
    for (auto& c : cases) {
        RunResult r = RunProgram(dir_.Path(), c.args);
        std::string what = c.args.size() > 1 ? c.args[c.args.size() - 3] + " " + c.args[1] : c.args[0];
        EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.out << r.err;
        if (c.stderrText) EXPECT_EQ(r.err, *c.stderrText) << what;
        if (c.stdoutHas) EXPECT_NE(r.out.find(*c.stdoutHas), std::string::npos) << what << r.out;
        EXPECT_FALSE(fs::exists(out())) << "nothing is written when the run fails before the job: " << what;
    }
}

TEST_F(GeneratorRun, EveryFolderWithPicturesIsAGallery) {
    fs::create_directories(pics() + "/b sub");
    fs::create_directories(pics() + "/a");
    fs::create_directories(pics() + "/empty");
    MakePicture(pics() + "/root.png", 30, 20);
    MakePicture(pics() + "/a/one.png", 30, 20);
    MakePicture(pics() + "/a/two.png", 30, 20);
    MakePicture(pics() + "/b sub/one.png", 40, 20);
    dir_.Write("pics/empty/notes.txt", "x");
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.png", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Multigallery created in '" + out() + "/'."), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(out() + "/pics.xml"));
    EXPECT_TRUE(fs::exists(out() + "/a.xml"));
    EXPECT_TRUE(fs::exists(out() + "/b sub.xml"));
    EXPECT_FALSE(fs::exists(out() + "/empty.xml"));
    std::string html = Read(out() + "/gallery.html");
    EXPECT_NE(html.find("<a href=\"pics.xml\">pics</a> | <a href=\"a.xml\">a</a> | <a href=\"b%20sub.xml\">b sub</a>"),
              std::string::npos)
        << html;
    // Galleries share images/ and thumbnails/: the second one.png gets its own name.
    EXPECT_NE(Read(out() + "/a.xml").find("\tpath = \"one.jpg\""), std::string::npos);
    EXPECT_NE(Read(out() + "/b sub.xml").find("\tpath = \"one_2.jpg\""), std::string::npos);
    EXPECT_EQ(Identify(out() + "/images/one_2.jpg"), "40x20");
}

TEST_F(GeneratorRun, CoincidingNamesNeverOverwriteEachOther) {
    MakePicture(pics() + "/a b.png", 30, 20);
    MakePicture(pics() + "/a_b.png", 31, 20);
    MakePicture(pics() + "/x.jpg", 32, 20);
    MakePicture(pics() + "/x.png", 33, 20);
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.*", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string list = Read(out() + "/pics.xml");
    std::set<std::string> widths;
    for (const char* name : {"a_b.jpg", "a_b_2.jpg", "x.jpg", "x_2.jpg"}) {
        EXPECT_NE(list.find(std::string("\tpath = \"") + name + "\""), std::string::npos) << name << list;
        widths.insert(Identify(out() + "/images/" + name));
    }
    EXPECT_EQ(widths, (std::set<std::string>{"30x20", "31x20", "32x20", "33x20"}));
}

TEST_F(GeneratorRun, EmptyOutputFolderIsTheCurrentOne) {
    MakePicture(pics() + "/a.png", 30, 20);
    fs::create_directories(out());
    RunResult r = RunProgram(out(), {"-t", "1", "-v", "80", "-i", pics() + "/*.png"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(out() + "/gallery.html"));
    EXPECT_TRUE(fs::exists(out() + "/thumbnails/a.jpg"));
}

TEST_F(GeneratorRun, GalleryNameIsEscapedWhereverItIsWritten) {
    std::string folder = dir_ / "Tom & Jerry's <#1>";
    fs::create_directories(folder);
    MakePicture(folder + "/a.png", 30, 20);
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", folder + "/*.png", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(out() + "/Tom & Jerry's <#1>.xml"));
    EXPECT_NE(Read(out() + "/gallery.html")
                  .find("<a href=\"Tom%20%26%20Jerry%27s%20%3C%231%3E.xml\">Tom &amp; Jerry&#39;s &lt;&#35;1&gt;</a>"),
              std::string::npos);
    EXPECT_NE(Read(out() + "/spry/tindravel.js").find("\"Tom & Jerry\\'s \\x3C\\x231>\""), std::string::npos);
}

TEST_F(GeneratorRun, MissingTemplateAndUnwritableOutputEndTheRun) {
    MakePicture(pics() + "/a.png", 30, 20);
    // The program copied into a folder of its own, without its templates.
    std::string bin = dir_ / "bin";
    fs::create_directories(bin);
    fs::copy_file(kProgram, bin + "/tindravel");
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.png", "-o", out()}, bin + "/tindravel");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "error: Template file '" + bin + "/templates/tindravel.js' not found! Did you unzip the package properly?\n");
    // Found out before any picture is made.
    EXPECT_EQ(r.out.find("Loading"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out() + "/images"));

    dir_.Write("file", "x");
    std::string blocked = dir_ / "file/out";
    RunResult blockedRun = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.png", "-o", blocked});
    EXPECT_EQ(blockedRun.exitCode, 1);
    EXPECT_EQ(blockedRun.err, "error: Can't create output folder '" + blocked +
                                  "/'! Maybe your harddisk is full, or you don't have sufficient rights or the folder "
                                  "is in use or readonly.\n");

    RunResult noLog = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.png", "-o", out(), "-l",
                                        dir_ / "no/such/log.txt"});
    EXPECT_EQ(noLog.exitCode, 1);
    // Said once, on standard output and standard error alike.
    std::vector<std::string> errors = Lines(noLog.err);
    ASSERT_EQ(errors.size(), 1u) << noLog.err;
    EXPECT_NE(errors[0].find("no/such/log.txt"), std::string::npos);
    EXPECT_EQ(Lines(noLog.out), std::vector<std::string>{errors[0].substr(std::string("error: ").size())});
}

TEST_F(GeneratorRun, TheViewerScriptNamesTheFirstGallery) {
    fs::create_directories(pics() + "/a");
    fs::create_directories(pics() + "/b");
    MakePicture(pics() + "/a/one.png", 30, 20);
    MakePicture(pics() + "/b/two.png", 30, 20);
    // Without pictures of its own the input folder has no gallery: the first sub-folder's opens.
    RunResult noRoot = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.png", "-o", dir_ / "first"});
    ASSERT_EQ(noRoot.exitCode, 0) << noRoot.out << noRoot.err;
    EXPECT_NE(Read(dir_ / "first/spry/tindravel.js").find("GALLERY_NAME = \"a\";"), std::string::npos);

    MakePicture(pics() + "/root.png", 30, 20);
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.png", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(Read(out() + "/spry/tindravel.js").find("GALLERY_NAME = \"pics\";"), std::string::npos)
        << Read(out() + "/spry/tindravel.js");
    // The script is shared by the galleries and written once.
    std::vector<std::string> lines = Lines(r.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "\tTemplate 'tindravel.js' copied 1 params replaced"), 1) << r.out;
}

// The output folder lies in the input folder, or is the input folder itself (an empty
// -o run in the photo folder, a link, a path through ".."): a second run reads none of
// the first run's output and makes the same gallery.
TEST_F(GeneratorRun, OutputInsideTheInputIsNeverReadAsInput) {
    struct {
        const char* what;
        std::string mask;
        std::string output;  // "" runs with an empty -o in the photo folder
        std::string cwd;
    } cases[] = {
        {"a sub-folder", "*.*", pics() + "/gallery", dir_.Path()},
        {"the current folder", "*.png;*.jpg", "", pics()},
        {"a link to the input folder", "*.png;*.jpg", dir_ / "alias", dir_.Path()},
        {"a path through '..'", "*.png;*.jpg", pics() + "/a/..", pics() + "/a"},
        // The page and the lists a run writes beside the pictures are not read back.
        {"the input folder, every file", "*.*", pics(), dir_.Path()},
    };
    fs::create_directory_symlink(pics(), dir_ / "alias");
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(pics());
        fs::create_directories(pics() + "/a");
        MakePicture(pics() + "/root.png", 30, 20);
        MakePicture(pics() + "/a/one.jpg", 40, 20);
        std::string outFolder = c.output.empty() ? pics() : c.output;

        std::vector<std::string> args = {"-t", "1", "-v", "80", "-i", pics() + "/" + c.mask};
        if (!c.output.empty()) args.insert(args.end(), {"-o", c.output});
        RunResult first = RunProgram(c.cwd, args);
        ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
        // Nothing below the output folder is read, also through a link.
        fs::create_directory_symlink(outFolder + "/thumbnails", pics() + "/shortcut");
        std::vector<std::string> files = FilesBelow(pics());
        std::string html = Read(outFolder + "/gallery.html");
        RunResult second = RunProgram(c.cwd, args);
        ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
        EXPECT_EQ(second.out, first.out);
        EXPECT_EQ(FilesBelow(pics()), files);
        EXPECT_EQ(Read(outFolder + "/gallery.html"), html);
        EXPECT_NE(html.find("<a href=\"pics.xml\">pics</a> | <a href=\"a.xml\">a</a></nav>"), std::string::npos) << html;
    }
}

// Counts of one read in the singular: one file found, one worker used for a run
// that may use one processor.
TEST_F(GeneratorRun, ACountOfOneReadsInTheSingular) {
    if (!HaveTool("taskset")) GTEST_SKIP() << "taskset is not installed";
    MakePicture(pics() + "/a.png", 30, 20);
    const RunResult r = RunIn(dir_.Path(), "TINDRAVEL_WORKERS=abc taskset -c 0 " + Quote(kProgram) + " -t 1 -v 80 -i " +
                                               Quote(pics() + "/*.*") + " -o " + Quote(out()));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n1 file found\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "TINDRAVEL_WORKERS='abc' is not a whole number from 1 to 256: using 1 worker, for the one "
                     "processor this run may use.\n");
}

TEST_F(GeneratorRun, AFileMatchedBySeveralMasksIsProcessedOnce) {
    MakePicture(pics() + "/a.png", 30, 20);
    MakePicture(pics() + "/b.png", 31, 20);
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/b*;*.png;*.PNG", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n2 files found\n"), std::string::npos) << r.out;
    // Each file keeps the place of the first mask that matched it.
    std::string list = Read(out() + "/pics.xml");
    size_t b = list.find("\tpath = \"b.jpg\"");
    size_t a = list.find("\tpath = \"a.jpg\"");
    EXPECT_NE(b, std::string::npos) << list;
    EXPECT_LT(b, a) << list;
    EXPECT_EQ(list.find("\tpath = \"a.jpg\"", a + 1), std::string::npos) << list;
    EXPECT_EQ(FilesBelow(out() + "/images"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(GeneratorRun, HiddenAndLinkedSubFolders) {
    fs::create_directories(out());
    fs::create_directories(pics() + "/.thumbnails");
    fs::create_directories(pics() + "/real");
    fs::create_directories(dir_ / "elsewhere/2019");
    MakePicture(pics() + "/root.png", 30, 20);
    MakePicture(pics() + "/.thumbnails/hidden.png", 30, 20);
    MakePicture(pics() + "/real/one.png", 40, 20);
    MakePicture(dir_ / "elsewhere/2019/far.png", 50, 20);
    MakePicture(dir_ / "elsewhere/near.png", 50, 20);
    MakePicture(out() + "/old.png", 60, 20);
    MakePicture(dir_ / "above.png", 60, 20);
    // Galleries named by their link: another sub-folder, a folder outside the input.
    fs::create_directory_symlink("real", pics() + "/alias");
    fs::create_directory_symlink(dir_ / "elsewhere/2019", pics() + "/holiday");
    // Left out: the input folder itself, its parent and the output folder.
    fs::create_directory_symlink(".", pics() + "/selfdir");
    fs::create_directory_symlink("..", pics() + "/up");
    fs::create_directory_symlink(dir_ / "elsewhere/..", pics() + "/wayup");
    fs::create_directory_symlink(out(), pics() + "/web");

    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.png", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string html = Read(out() + "/gallery.html");
    EXPECT_NE(html.find("<nav id=\"gallery-links\" class=\"gallery-links\" aria-label=\"Galleries\">"
                        "<a href=\"pics.xml\">pics</a> | <a href=\"alias.xml\">alias</a> | "
                        "<a href=\"holiday.xml\">holiday</a> | <a href=\"real.xml\">real</a></nav>"),
              std::string::npos)
        << html;
    std::vector<std::string> lists;
    for (const std::string& file : FilesBelow(out()))
        if (file.size() > 4 && file.substr(file.size() - 4) == ".xml") lists.push_back(file);
    EXPECT_EQ(lists, (std::vector<std::string>{"alias.xml", "holiday.xml", "pics.xml", "real.xml"}));
    EXPECT_NE(Read(out() + "/holiday.xml").find("\tpath = \"far.jpg\""), std::string::npos);
    EXPECT_EQ(FilesBelow(out() + "/images"), (std::vector<std::string>{"far.jpg", "one.jpg", "one_2.jpg", "root.jpg"}));
}

// A backslash is a byte of a Linux file name: a picture (and a sub-folder) named
// with one is read under its own name, not as a path. Pictures deeper than the
// sub-folders are not read, and one line says how many in how many folders.
TEST_F(GeneratorRun, NamesFromTheFolderAreTakenAsTheyAreAndDeeperPicturesAreCounted) {
    fs::create_directories(pics() + "/sub/deeper/deepest");
    fs::create_directories(pics() + "/a\\b/c");
    fs::create_directories(pics() + "/sub/.hidden");
    MakePicture(pics() + "/back\\slash.png", 30, 20);
    MakePicture(pics() + "/slash.png", 31, 20);  // what the name would be cut to
    MakePicture(pics() + "/a\\b/one.png", 32, 20);
    MakePicture(pics() + "/sub/two.png", 33, 20);
    MakePicture(pics() + "/sub/deeper/three.png", 34, 20);
    MakePicture(pics() + "/sub/deeper/four.png", 35, 20);
    MakePicture(pics() + "/sub/deeper/deepest/five.png", 36, 20);
    MakePicture(pics() + "/a\\b/c/six.png", 37, 20);
    MakePicture(pics() + "/sub/.hidden/seven.png", 38, 20);
    dir_.Write("pics/sub/deeper/notes.txt", "not a picture");
    // A link back up is not counted twice, nor followed for ever.
    fs::create_directory_symlink("..", pics() + "/sub/deeper/up");
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.png", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Can't process"), std::string::npos) << r.out;
    EXPECT_EQ(FilesBelow(out() + "/images"),
              (std::vector<std::string>{"back_slash.jpg", "one.jpg", "slash.jpg", "two.jpg"}));
    EXPECT_EQ(Identify(out() + "/images/back_slash.jpg"), "30x20");
    EXPECT_EQ(Identify(out() + "/images/slash.jpg"), "31x20");
    EXPECT_TRUE(fs::exists(out() + "/a\\b.xml"));
    const std::string line =
        "4 pictures in 3 deeper folders were not read: galleries are made of the input folder and its sub-folders only.";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    // Without deeper pictures, no such line.
    fs::remove_all(pics() + "/sub/deeper");
    fs::remove_all(pics() + "/a\\b/c");
    fs::remove_all(out());
    r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.png", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("deeper"), std::string::npos) << r.out;
}

namespace {

// The mean difference per byte between the RGB pixels of a written picture and
// ImageMagick's upright reading of its source at the same size; -1 when the sizes
// or a reading fail.
double DifferenceFromUpright(const std::string& written, const std::string& source) {
    const std::string size = Identify(written);
    const std::string ours = OutputOf("convert " + Quote(written) + " -depth 8 rgb:- 2>/dev/null");
    const std::string theirs =
        OutputOf("convert " + Quote(source) + " -auto-orient -resize " + size + "! -depth 8 rgb:- 2>/dev/null");
    if (ours.empty() || ours.size() != theirs.size()) return -1;
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        sum += std::abs(static_cast<unsigned char>(ours[i]) - static_cast<unsigned char>(theirs[i]));
    return sum / ours.size();
}

}  // namespace

// A photo stored sideways or mirrored (Exif orientation 2 to 8) comes out upright
// in the picture and the thumbnail, re-encoded even where it could be copied, and
// is listed with its upright size.
TEST_F(GeneratorRun, PhotosStoredSidewaysComeOutUpright) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const std::string sample =
        (fs::path(TINDRAVEL_TEST_DATA) / "../../samples/phone-portrait.jpg").lexically_normal().string();
    ASSERT_TRUE(fs::exists(sample));
    fs::copy_file(sample, pics() + "/phone-portrait.jpg");
    // Small ones that fit a thumbnail as they are: a quarter turn back, a mirror.
    MakePicture(pics() + "/left.jpg", 60, 40, "-fill white -draw 'rectangle 0,0 19,9'");
    MakePicture(pics() + "/mirrored.jpg", 60, 40, "-fill white -draw 'rectangle 0,0 19,9'");
    const std::string tag = "exiftool -q -overwrite_original -Orientation#=8 " + Quote(pics() + "/left.jpg") +
                            " && exiftool -q -overwrite_original -Orientation#=2 " + Quote(pics() + "/mirrored.jpg");
    ASSERT_EQ(std::system(tag.c_str()), 0);

    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-u", "600", "-i", pics() + "/*.jpg", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    struct {
        const char* file;
        const char* source;
        const char* size;
    } expected[] = {
        {"images/phone_portrait.jpg", "phone-portrait.jpg", "449x600"},
        {"thumbnails/phone_portrait.jpg", "phone-portrait.jpg", "59x80"},
        {"images/left.jpg", "left.jpg", "40x60"},
        {"thumbnails/left.jpg", "left.jpg", "40x60"},
        {"images/mirrored.jpg", "mirrored.jpg", "60x40"},
        {"thumbnails/mirrored.jpg", "mirrored.jpg", "60x40"},
    };
    for (auto& e : expected) {
        const std::string written = out() + "/" + e.file, source = pics() + "/" + e.source;
        EXPECT_EQ(Identify(written), e.size) << e.file;
        EXPECT_FALSE(SameFile(written, source)) << e.file << " was copied with its orientation";
        EXPECT_EQ(OutputOf("exiftool -s3 -n -Orientation " + Quote(written)), "") << e.file;
        const double difference = DifferenceFromUpright(written, source);
        EXPECT_GE(difference, 0) << e.file;
        EXPECT_LT(difference, 6) << e.file;
    }
    std::string list = Read(out() + "/pics.xml");
    EXPECT_NE(list.find("\tpath = \"phone_portrait.jpg\"\r\n\twidth = \"449\"\r\n\theight = \"600\"\r\n"
                        "\tthumbpath = \"phone_portrait.jpg\"\r\n\tthumbwidth = \"59\"\r\n\tthumbheight = \"80\">"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("\tpath = \"left.jpg\"\r\n\twidth = \"40\"\r\n\theight = \"60\"\r\n"), std::string::npos) << list;
}

// Pictures in the TGA, PCX, DCX, portable map and icon formats are loaded (by their
// extensions) and re-encoded as JPEG, top row first.
TEST_F(GeneratorRun, TheOtherRasterFormatsBecomeJpegPictures) {
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"a.tga", "-orient TopLeft"}, {"b.pcx", ""}, {"c.dcx", ""}, {"d.ppm", ""},
        {"e.pgm", ""},                {"f.pbm", ""}, {"g.ico", ""}, {"h.cur", ""},
    };
    for (const auto& [name, extra] : pictures) {
        // A cursor is an icon file of type 2.
        const std::string made = name == "h.cur" ? pics() + "/h.ico" : pics() + "/" + name;
        MakePicture(made, 120, 90, extra);
        if (name == "h.cur") {
            std::string bytes = Read(made);
            bytes[2] = 2;
            fs::remove(made);
            dir_.Write("pics/h.cur", bytes);
        }
    }
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.tga;*.pcx;*.dcx;*.ppm;*.pgm;*.pbm;*.ico;*.cur",
                                           "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Can't process"), std::string::npos) << r.out;
    const std::string list = Read(out() + "/pics.xml");
    for (const auto& [name, extra] : pictures) {
        const std::string jpg = name.substr(0, name.size() - 4) + ".jpg";
        EXPECT_EQ(Identify(out() + "/images/" + jpg), "120x90") << name;
        EXPECT_EQ(Identify(out() + "/thumbnails/" + jpg), "80x59") << name;
        EXPECT_NE(list.find("\tpath = \"" + jpg + "\""), std::string::npos) << name;
        // The gradient runs from red at the top to blue at the bottom (grey and black and white for the grey and bit maps).
        const std::string top = Identify(out() + "/images/" + jpg + "[1x1+60+2]", "%[fx:r>b]");
        const std::string bottom = Identify(out() + "/images/" + jpg + "[1x1+60+87]", "%[fx:r>b]");
        if (name != "e.pgm" && name != "f.pbm") {
            EXPECT_EQ(top + bottom, "10") << name;
        }
    }
}

// A JBIG picture is loaded by its extension and re-encoded as JPEG.
TEST_F(GeneratorRun, JbigPicturesBecomeJpegs) {
    if (!HaveTool("pbmtojbg")) GTEST_SKIP() << "pbmtojbg is not installed";
    MakePicture(pics() + "/page.pbm", 120, 90);
    ASSERT_EQ(std::system(("pbmtojbg " + Quote(pics() + "/page.pbm") + " " + Quote(pics() + "/page.jbg")).c_str()), 0);
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.jbg", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Can't process"), std::string::npos) << r.out;
    EXPECT_EQ(Identify(out() + "/images/page.jpg"), "120x90");
}

// The filter libraries beside the program add their formats: a JPEG 2000 picture
// and the Magick list's SGI (16-bit and run-length 8-bit) and XWD pictures become
// JPEGs like the others.
TEST_F(GeneratorRun, PicturesOfTheFilterLibrariesBecomeJpegs) {
    const fs::path bin = fs::path(kProgram).parent_path();
    if (!fs::exists(bin / "QORJ2K50.DLL") || !fs::exists(bin / "QORMGK50.DLL")) {
        GTEST_SKIP() << "the filter libraries are not built";
    }
    if (!HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress is not installed";
    MakePicture(pics() + "/source.ppm", 120, 90, "-depth 8");
    ASSERT_EQ(std::system(("opj_compress -i " + Quote(pics() + "/source.ppm") + " -o " + Quote(pics() + "/a.jp2") +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    MakePicture(pics() + "/b.sgi", 120, 90);
    MakePicture(pics() + "/c.xwd", 120, 90);
    // ImageMagick's 8-bit SGI is run-length coded, a header no TGA has.
    MakePicture(pics() + "/d.sgi", 120, 90, "-depth 8");
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.jp2;*.sgi;*.xwd", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Can't process"), std::string::npos) << r.out;
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_EQ(Identify(out() + "/images/" + name + ".jpg"), "120x90") << name;
        const std::string top = Identify(out() + "/images/" + name + ".jpg[1x1+60+2]", "%[fx:r>b]");
        const std::string bottom = Identify(out() + "/images/" + name + ".jpg[1x1+60+87]", "%[fx:r>b]");
        EXPECT_EQ(top + bottom, "10") << name;
    }
}

// TIFF pictures of several layouts are taken, re-encoded as JPEG at their own size
// or fitted, and look like the original.
TEST_F(GeneratorRun, TiffPicturesBecomeJpegs) {
    MakePicture(pics() + "/lzw.tif", 120, 90, "-compress lzw");
    MakePicture(pics() + "/deep.tiff", 100, 60, "-depth 16 -compress zip");
    MakePicture(pics() + "/fax.TIF", 200, 100, "-threshold 50% -type bilevel -compress group4");
    MakePicture(pics() + "/tiled.tif", 800, 600, "-define tiff:tile-geometry=128x128 -compress lzw");
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.tif;*.tiff", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Can't process"), std::string::npos) << r.out;
    struct { const char* file; const char* size; } expected[] = {
        {"images/lzw.jpg", "120x90"}, {"images/deep.jpg", "100x60"}, {"images/fax.jpg", "200x100"},
        {"images/tiled.jpg", "600x449"}, {"thumbnails/tiled.jpg", "80x59"},
    };
    for (auto& e : expected) EXPECT_EQ(Identify(out() + "/" + e.file), e.size) << e.file;
    // The red end of the gradient stays red.
    const std::string pixel = OutputOf("convert " + Quote(out() + "/images/lzw.jpg") +
                                       " -crop 1x1+60+2 -depth 8 rgb:- 2>/dev/null");
    ASSERT_EQ(pixel.size(), 3u);
    EXPECT_GT(static_cast<unsigned char>(pixel[0]), 200);
    EXPECT_LT(static_cast<unsigned char>(pixel[2]), 60);
}

// The pictures of a folder made on one worker and on four: the same transcript, log,
// photo list and files, byte for byte, whichever picture was done first. The folder
// has JPEGs decoded at every scale (-u 300 -v 40: 1/4, 1/2, full size, and 1/8 for
// one that is only copied), one turned by its Exif orientation, grey and progressive
// ones, a PNG with alpha, a GIF, names that coincide, a cut JPEG with warnings and a
// file that is no picture.
TEST_F(GeneratorRun, SeveralWorkersWriteWhatOneWorkerWrites) {
    const std::string grain = "-seed 4 -attenuate 0.4 +noise Gaussian";
    MakePicture(pics() + "/big.jpg", 2600, 1800, grain + " -quality 92");
    MakePicture(pics() + "/wide.jpg", 1300, 450, grain);
    MakePicture(pics() + "/grey.jpg", 900, 600, grain + " -colorspace gray");
    MakePicture(pics() + "/progressive.jpg", 1300, 1000, grain + " -interlace JPEG");
    MakePicture(pics() + "/fits.jpg", 290, 200, grain);
    MakePicture(pics() + "/tiny.jpg", 30, 20);
    MakePicture(pics() + "/alpha.png", 500, 400, "-alpha set -channel A -evaluate set 50% +channel");
    MakePicture(pics() + "/small.gif", 300, 200);
    MakePicture(pics() + "/a b.jpg", 400, 300, grain);
    MakePicture(pics() + "/a_b.jpg", 400, 300);
    MakePicture(pics() + "/turned.jpg", 1200, 900, grain);
    if (HaveTool("exiftool")) {
        const std::string turn = "exiftool -q -overwrite_original -Orientation#=6 " + Quote(pics() + "/turned.jpg");
        ASSERT_EQ(std::system(turn.c_str()), 0);
    }
    MakePicture(pics() + "/cut.jpg", 800, 600, grain);
    const std::string whole = Read(pics() + "/cut.jpg");
    dir_.Write("pics/cut.jpg", whole.substr(0, whole.size() / 2));
    dir_.Write("pics/notes.jpg", "not a picture");

    // Each run writes to the same place, then its results are moved aside.
    const std::string log = dir_ / "log.txt";
    std::string transcripts[2];
    for (int run = 0; run < 2; ++run) {
        const std::string workers = run == 0 ? "1" : "4";
        RunResult r = RunIn(dir_.Path(), "TINDRAVEL_WORKERS=" + workers + " " + Quote(kProgram) +
                                             " -t 1 -v 40 -u 300 -i " + Quote(pics() + "/*.*") + " -o " +
                                             Quote(out()) + " -l " + Quote(log));
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        transcripts[run] = r.out;
        fs::rename(out(), dir_ / ("out" + workers));
        fs::rename(log, dir_ / ("log" + workers + ".txt"));
    }
    EXPECT_EQ(transcripts[1], transcripts[0]);
    EXPECT_NE(transcripts[0].find("Can't process imagefile '" + pics() + "/notes.jpg'"), std::string::npos);
    EXPECT_NE(transcripts[0].find("/cut.jpg' ... ok. Warning in LIBJPEG"), std::string::npos);
    EXPECT_EQ(Read(dir_ / "log4.txt"), Read(dir_ / "log1.txt"));
    const std::vector<std::string> files = FilesBelow(dir_ / "out1");
    EXPECT_EQ(FilesBelow(dir_ / "out4"), files);
    EXPECT_NE(std::find(files.begin(), files.end(), "images/a_b_2.jpg"), files.end());
    for (const std::string& file : files)
        EXPECT_TRUE(SameFile(dir_ / ("out4/" + file), dir_ / ("out1/" + file))) << file;
    EXPECT_TRUE(SameFile(dir_ / "out1/images/tiny.jpg", pics() + "/tiny.jpg"));
    EXPECT_TRUE(SameFile(dir_ / "out1/images/fits.jpg", pics() + "/fits.jpg"));
}

// Names as long as the file system takes: a picture whose output name fits is
// written (the file it is first written to has a name that fits too); one whose
// "_2" or new ".jpg" would take it past 255 bytes is written under a shorter stem
// (non-ASCII names, whose every byte becomes '_', coincide often); and a gallery
// whose photo list cannot be written is left out alone, named with why, its picture
// not counted as left out, the others made.
TEST_F(GeneratorRun, NamesAsLongAsTheFileSystemTakes) {
    const std::string copied = std::string(251, 'c') + ".jpg";   // 255 bytes, copied
    const std::string encoded = std::string(246, 'e') + ".png";  // 250 bytes, written as .jpg
    const std::string twice = std::string(250, 't');             // .jpg and .png: the second needs "_2"
    const std::string bare(255, 'b');                            // a PNG without extension: ".jpg" added
    std::string japanese[2];                                     // 83 characters, 249 bytes, then ".jpeg"
    for (int i = 0; i < 83; ++i) {
        japanese[0] += "\xe5\x86\x99";                           // U+5199
        japanese[1] += i == 82 ? "\xe7\x9c\x9f" : "\xe5\x86\x99";  // the last U+771F
    }
    for (const std::string& name : {copied, encoded, twice + ".jpg", twice + ".png", japanese[0] + ".jpeg",
                                    japanese[1] + ".jpeg"})
        MakePicture(pics() + "/" + name, 30, 20);
    MakePicture("png:" + pics() + "/" + bare, 30, 20);
    const std::string folder(253, 'f');  // its list, folder + ".xml", is too long
    fs::create_directories(pics() + "/" + folder);
    fs::create_directories(pics() + "/b");
    MakePicture(pics() + "/" + folder + "/a.png", 30, 20);
    MakePicture(pics() + "/b/b.png", 30, 20);

    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.*", "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Can't process"), std::string::npos) << r.out;
    const std::string list = Read(out() + "/pics.xml");
    struct {
        std::string name;  // in images/ and thumbnails/
        std::string source;
    } written[] = {
        {copied, copied},
        {std::string(246, 'e') + ".jpg", encoded},
        {twice + ".jpg", twice + ".jpg"},
        {std::string(249, 't') + "_2.jpg", twice + ".png"},
        {std::string(251, 'b') + ".jpg", bare},
        {std::string(249, '_') + ".jpeg", japanese[0] + ".jpeg"},
        {std::string(248, '_') + "_2.jpeg", japanese[1] + ".jpeg"},
    };
    for (const auto& w : written) {
        SCOPED_TRACE(w.name);
        EXPECT_LE(w.name.size(), 255u);
        EXPECT_NE(list.find("\tpath = \"" + w.name + "\""), std::string::npos);
        for (const char* sub : {"images", "thumbnails"}) {
            EXPECT_EQ(Identify(out() + "/" + sub + "/" + w.name), "30x20") << sub;
            if (w.name == w.source) EXPECT_TRUE(SameFile(out() + "/" + sub + "/" + w.name, pics() + "/" + w.source));
        }
    }
    // Nothing is left behind under a temporary name.
    for (auto& entry : fs::recursive_directory_iterator(out()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    // The gallery whose list cannot be written is named with why, and left out with
    // its picture; no file is counted as left out.
    const std::string leftOut = "Gallery '" + folder + "' left out: its photo list could not be written (Error saving "
                                "to file '" + out() + "/" + folder + ".xml' File name too long); its picture was not "
                                "written either.\n";
    const std::string summary = "1 of 3 galleries left out: the photo list of '" + folder + "' could not be written.\n";
    EXPECT_EQ(r.err, leftOut + summary);
    EXPECT_NE(r.out.find(leftOut), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Multigallery created in '" + out() + "/'.\n" + summary), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("files left out"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out() + "/images/a.jpg"));
    const std::string html = Read(out() + "/gallery.html");
    EXPECT_NE(html.find("<a href=\"pics.xml\">pics</a> | <a href=\"b.xml\">b</a></nav>"), std::string::npos) << html;
    EXPECT_TRUE(fs::exists(out() + "/b.xml"));
}

// A folder whose name holds a backslash is given by its path as it is, for -i and
// -o alike; where no such folder exists, a backslash still separates.
TEST_F(GeneratorRun, AFolderWithABackslashInItsNameIsTakenAsItIs) {
    const std::string input = dir_ / "bs\\dir";
    const std::string output = dir_ / "out\\put";
    fs::create_directories(input);
    fs::create_directories(output);
    MakePicture(input + "/a.png", 30, 20);
    RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", input + "/*.*", "-o", output});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Identify(output + "/images/a.jpg"), "30x20");
    EXPECT_TRUE(fs::exists(output + "/bs\\dir.xml"));

    fs::create_directories(dir_ / "one/two");
    fs::create_directories(dir_ / "o");
    MakePicture(dir_ / "one/two/b.png", 30, 20);
    RunResult separated =
        RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", dir_ / "one\\two\\*.*", "-o", dir_ / "o\\p"});
    ASSERT_EQ(separated.exitCode, 0) << separated.out << separated.err;
    EXPECT_EQ(Identify(dir_ / "o/p/images/b.jpg"), "30x20");
}
