// The generator program and the files of its user: a log (-l) never takes the place
// of a file the run reads or writes, every file of a gallery replaces the earlier one
// only once it is whole (a run that fails part-way, here under a file-size limit,
// leaves the earlier gallery as it was), and an installation that lacks what the
// page needs stops the run before any picture is made.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generator/gallery_templates.h"
#include "generator/tests/generator_program.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

namespace fs = std::filesystem;
using namespace GeneratorTest;

namespace {

// Every file below folder with its bytes (the program itself, bin/tindravel, only
// by name): what a run must leave as it was.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const std::string& file : FilesBelow(folder))
        files[file] = file == "bin/tindravel" ? std::string() : Read(folder + "/" + file);
    return files;
}

// The names of the files whose bytes differ between two snapshots, or that only one
// holds.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : before) {
        const auto found = after.find(name);
        if (found == after.end() || found->second != bytes) changed.push_back(name);
    }
    for (const auto& [name, bytes] : after)
        if (before.count(name) == 0) changed.push_back(name + " (new)");
    return changed;
}

// Runs the program in cwd with files limited to fileBytes (RLIMIT_FSIZE; SIGXFSZ
// ignored, so a write past the limit fails with EFBIG as on a full disk instead of
// ending the process). Its output goes through pipes, which the limit does not
// touch.
RunResult RunWithFileLimit(const std::string& cwd, const std::vector<std::string>& args, rlim_t fileBytes) {
    int out[2], err[2];
    RunResult result;
    if (pipe(out) != 0) return result;
    if (pipe(err) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        const rlimit limit{fileBytes, fileBytes};
        if (chdir(cwd.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        signal(SIGXFSZ, SIG_IGN);
        std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kProgram.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    for (int open = 2; open > 0;) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class GeneratorFiles : public GeneratorFolder {
protected:
    // The program with its templates and support folders in a folder of its own
    // (bin/), to be damaged or named without touching the build's.
    std::string CopyOfTheProgram() const {
        const fs::path bin = dir_ / "bin";
        fs::create_directories(bin);
        std::error_code linked;
        fs::create_hard_link(kProgram, bin / "tindravel", linked);
        if (linked) fs::copy_file(kProgram, bin / "tindravel");
        const fs::path built = fs::path(kProgram).parent_path();
        for (const char* folder : {"templates", "css", "spry"})
            fs::copy(built / folder, bin / folder, fs::copy_options::recursive);
        return (bin / "tindravel").string();
    }
};

}  // namespace

// A log that is one of the run's pictures, one of the program's own files or a file
// the run writes is refused in words before anything is written, with exit code 1:
// named as it is, through a link, a hard link or a path through "..", and also
// where it does not exist yet. The earlier gallery, the pictures and the program's
// files stay as they were, and another log path is taken as before.
TEST_F(GeneratorFiles, ALogInThePlaceOfAFileOfTheRunIsRefused) {
    const std::string program = CopyOfTheProgram();
    MakePicture(pics() + "/a.jpg", 60, 40);
    MakePicture(pics() + "/b.png", 60, 40);
    fs::create_directories(pics() + "/sub");
    MakePicture(pics() + "/sub/c.png", 60, 40);
    const std::vector<std::string> run = {"-t", "1", "-v", "80", "-i", pics() + "/*.*", "-o", out()};
    ASSERT_EQ(RunProgram(dir_.Path(), run, program).exitCode, 0);
    fs::create_symlink(pics() + "/a.jpg", dir_ / "link-to-a.jpg");
    fs::create_hard_link(pics() + "/b.png", dir_ / "hard-b.png");
    fs::create_symlink(out() + "/gallery.html", dir_ / "link-to-page");
    fs::create_symlink(out() + "/images/new_2.jpg", dir_ / "link-to-nowhere");

    const char* const reads = "one of the pictures the run reads";
    const char* const own = "one of the program's own files";
    const char* const writes = "a file the run writes";
    struct Case {
        std::string log;
        const char* what;
        std::string file;  // the file it is, where the log names it by another path
    } cases[] = {
        {pics() + "/a.jpg", reads, ""},
        {pics() + "/sub/c.png", reads, ""},
        {"pics/b.png", reads, pics() + "/b.png"},
        {dir_ / "link-to-a.jpg", reads, pics() + "/a.jpg"},
        {dir_ / "hard-b.png", reads, pics() + "/b.png"},
        {pics() + "/sub/../a.jpg", reads, pics() + "/a.jpg"},
        {dir_ / "bin/templates/gallery.html", own, ""},
        {dir_ / "bin/spry/photolist.js", own, ""},
        {out() + "/gallery.html", writes, ""},
        {dir_ / "link-to-page", writes, out() + "/gallery.html"},
        {out() + "/pics.xml", writes, ""},
        {out() + "/sub.xml", writes, ""},
        {out() + "/images/a.jpg", writes, ""},
        {out() + "/thumbnails/b.jpg", writes, ""},
        {out() + "/spry/tindravel.js", writes, ""},
        {out() + "/spry/SpryThumbViewer.js", writes, ""},
        {out() + "/css/base.css", writes, ""},
        {out() + "/css/tindravel.css", writes, ""},
        // Names the run does not have yet: a list and a picture's numbered name.
        {dir_ / "new/gallery.html", writes, ""},
        {dir_ / "new/./images/../pics.xml", writes, dir_ / "new/pics.xml"},
        {out() + "/thumbnails/c_3.jpg", writes, ""},
        {dir_ / "link-to-nowhere", writes, out() + "/images/new_2.jpg"},
    };
    const auto before = Snapshot(dir_.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        std::vector<std::string> args = run;
        if (c.log.find("/new/") != std::string::npos) args[7] = dir_ / "new";
        if (c.log == dir_ / "link-to-nowhere") MakePicture(pics() + "/new.png", 20, 20);
        args.insert(args.end(), {"-l", c.log});
        const RunResult r = RunProgram(dir_.Path(), args, program);
        const std::string named = c.file.empty() ? "" : " ('" + c.file + "')";
        const std::string message = "The log file '" + c.log + "' is " + c.what + named + "! Choose another log file.";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "error: " + message + "\n");
        EXPECT_EQ(r.out, message + "\n");
        fs::remove(pics() + "/new.png");
        EXPECT_EQ(Changed(before, Snapshot(dir_.Path())), std::vector<std::string>{});
    }

    // Any other path is a log as before, also one beside the pictures or in the
    // output folder.
    for (const std::string& log : {pics() + "/notes.txt", out() + "/run.log", out() + "/images/a.jpg.log"}) {
        SCOPED_TRACE(log);
        std::vector<std::string> args = run;
        args.insert(args.end(), {"-l", log});
        const RunResult r = RunProgram(dir_.Path(), args, program);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(Read(log).find("Multigallery created in '" + out() + "/'."), std::string::npos);
        fs::remove(log);
    }
}

// Over an earlier good gallery, runs that fail part-way because a file of the gallery
// cannot be written whole (a file-size limit just below that file's size, for each
// file of the gallery larger than its pictures) leave the earlier gallery whole: every
// file byte for byte, no new file, no temporary one. The list is the largest file:
// with its limit every picture is written and only the list fails, which the run says
// of the gallery, not of its pictures.
TEST_F(GeneratorFiles, AFailedWriteLeavesTheEarlierGalleryWhole) {
    // Long names make a long list: 48 copies of one small JPEG.
    MakePicture(dir_ / "small.jpg", 60, 40);
    for (int i = 0; i < 48; ++i)
        fs::copy_file(dir_ / "small.jpg", pics() + "/" + std::string(90, 'p') + std::to_string(100 + i) + ".jpg");
    const std::vector<std::string> run = {"-t", "1", "-v", "80", "-i", pics() + "/*.jpg", "-o", out()};
    const RunResult first = RunProgram(dir_.Path(), run);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const auto earlier = Snapshot(out());
    const size_t picture = fs::file_size(dir_ / "small.jpg");
    const size_t list = fs::file_size(out() + "/pics.xml");
    std::vector<size_t> limits;
    for (const auto& [name, bytes] : earlier) {
        if (name != "pics.xml") ASSERT_LT(bytes.size(), list) << name << " is larger than the list";
        if (bytes.size() > picture) limits.push_back(bytes.size() - 1);
    }
    std::sort(limits.begin(), limits.end());
    limits.erase(std::unique(limits.begin(), limits.end()), limits.end());
    ASSERT_GE(limits.size(), 6u);

    for (size_t limit : limits) {
        SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
        const RunResult r = RunWithFileLimit(dir_.Path(), run, limit);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_EQ(Changed(earlier, Snapshot(out())), std::vector<std::string>{});
        if (limit + 1 != list) continue;
        // Only the list failed: no picture is counted as left out, and the gallery is
        // named with why and where its pictures are.
        EXPECT_EQ(r.out.find("files left out"), std::string::npos) << r.out;
        const std::string why = "Gallery 'pics' left out: its photo list could not be written (Error saving to file '" +
                                out() + "/pics.xml' File too large); its 48 pictures stay in images/ and thumbnails/ "
                                "but in no list.\n";
        EXPECT_EQ(r.err, why + "1 of 1 gallery left out: the photo list of 'pics' could not be written.\n"
                               "error: No gallery created: its photo list could not be written!\n");
        EXPECT_NE(r.out.find(why), std::string::npos) << r.out;
    }
    // Without the limit the same run writes the same gallery.
    ASSERT_EQ(RunProgram(dir_.Path(), run).exitCode, 0);
    EXPECT_EQ(Changed(earlier, Snapshot(out())), std::vector<std::string>{});
}

// What the page needs of the installation is checked before any picture is made: each
// template there, readable and holding each of its tags, and each support file the
// page loads there and not empty. A damaged one stops the run with words and exit
// code 1, and nothing is written. The cases come from the generator's own tables.
TEST_F(GeneratorFiles, ADamagedInstallationStopsTheRunBeforeAnyPicture) {
    const std::string program = CopyOfTheProgram();
    const std::string bin = dir_ / "bin";
    MakePicture(pics() + "/a.png", 30, 20);
    const QOR::String templates = QOR::GetTemplateFolder();
    QOR::SetTemplateFolder(QOR::String((bin + "/templates/").c_str()));
    const std::vector<std::string> supportFiles = QOR::PageSupportFiles();
    QOR::SetTemplateFolder(templates);
    EXPECT_NE(std::find(supportFiles.begin(), supportFiles.end(), "spry/photolist.js"), supportFiles.end());
    EXPECT_NE(std::find(supportFiles.begin(), supportFiles.end(), "css/base.css"), supportFiles.end());

    struct Case {
        std::string name;
        std::string file;                        // below bin/
        std::function<void(const std::string&)> damage;  // given the file's path
        std::string message;                     // "{}" stands for the file's path
    };
    const std::string unzip = " Did you unzip the package properly?";
    std::vector<Case> cases;
    for (const QOR::CGalleryTemplate& t : QOR::kGalleryTemplates) {
        const std::string file = std::string("templates/") + t.name;
        for (const char* tag : t.tags) {
            const std::string written = std::string("##") + tag + "##";
            cases.push_back({file + " without " + written, file,
                             [written](const std::string& path) {
                                 std::string text = Read(path);
                                 for (size_t at; (at = text.find(written)) != std::string::npos;)
                                     text.replace(at, written.size(), "80");
                                 std::ofstream(path, std::ios::binary) << text;
                             },
                             "Template file '{}' holds no " + written + " tag!" + unzip});
        }
        cases.push_back({file + " missing", file, [](const std::string& path) { fs::remove(path); },
                         "Template file '{}' not found!" + unzip});
        cases.push_back({file + " a folder", file,
                         [](const std::string& path) {
                             fs::remove(path);
                             fs::create_directory(path);
                         },
                         "Template file '{}' is unreadable! Is a directory"});
    }
    cases.push_back({"an empty tindravel.js", "templates/tindravel.js",
                     [](const std::string& path) { std::ofstream(path, std::ios::trunc); },
                     "Template file '{}' holds no ##GALLERYNAME## tag!" + unzip});
    for (const std::string& file : supportFiles) {
        cases.push_back({file + " missing", file, [](const std::string& path) { fs::remove(path); },
                         "Support file '{}' not found!" + unzip});
        cases.push_back({file + " empty", file, [](const std::string& path) { std::ofstream(path, std::ios::trunc); },
                         "Support file '{}' is empty!" + unzip});
    }
    cases.push_back({"no css/", "css/base.css", [&bin](const std::string&) { fs::remove_all(bin + "/css"); },
                     "Support file '{}' not found!" + unzip});
    if (geteuid() != 0) {
        cases.push_back({"an unreadable template", "templates/gallery.html",
                         [](const std::string& path) { fs::permissions(path, fs::perms::none); },
                         "Template file '{}' is unreadable! Permission denied"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bin);
        fs::remove_all(out());
        CopyOfTheProgram();
        const std::string path = bin + "/" + c.file;
        c.damage(path);
        const RunResult r =
            RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", pics() + "/*.*", "-o", out()}, program);
        std::string message = c.message;
        message.replace(message.find("{}"), 2, path);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "error: " + message + "\n");
        EXPECT_EQ(r.out.find("Loading"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(out())) << "nothing is written";
    }
}
