// The generator program and the files of its user: a log (-l) never takes the place
// of a file the run reads or writes, every file of a gallery replaces the earlier one
// only once it is whole (a run that fails part-way, here under a file-size limit,
// leaves the earlier gallery as it was), and an installation that lacks what the
// page needs stops the run before any picture is made.

#include <fcntl.h>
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
#include "generator/page_text.h"
#include "platform/file_replacement.h"
#include "generator/tests/generator_program.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

namespace fs = std::filesystem;
using namespace GeneratorTest;

namespace {

// Every file below folder with its bytes (the program itself, bin/tindravel, by
// its size; a link by where it leads, anything else by its kind): what a run must
// leave as it was.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const std::string& file : FilesBelow(folder)) {
        const fs::path path = fs::path(folder) / file;
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status))
            files[file] = "link to " + fs::read_symlink(path).string();
        else if (!fs::is_regular_file(status))
            files[file] = "no regular file";
        else
            files[file] = file == "bin/tindravel" ? std::to_string(fs::file_size(path)) + " bytes" : Read(path);
    }
    return files;
}

// The temporary files below folder that the process pid made (any process: 0).
std::vector<std::string> TemporaryFilesBelow(const std::string& folder, pid_t pid = 0) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const int owner = QOR::Platform::TemporaryFileOwner(it->path().filename().string());
        if (owner != 0 && (pid == 0 || owner == pid)) found.push_back(it->path().string());
    }
    return found;
}

// The exit code of a child that ended, or 128 and the signal that ended it.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Starts the program in cwd with its output thrown away; its process id.
pid_t StartProgram(const std::string& cwd, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // The test's own dispositions (a runner may ignore some) are not the child's.
        for (int signal : {SIGINT, SIGTERM, SIGXFSZ}) ::signal(signal, SIG_DFL);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kProgram.c_str(), argv.data());
        _exit(127);
    }
    return pid;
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
// ending the process, unless the signal is to end it). Its output goes through
// pipes, which the limit does not touch. A run ended by a signal has the exit code
// 128 and the signal.
RunResult RunWithFileLimit(const std::string& cwd, const std::vector<std::string>& args, rlim_t fileBytes,
                           bool signalEnds = false) {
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
        signal(SIGXFSZ, signalEnds ? SIG_DFL : SIG_IGN);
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
    result.exitCode = ExitCodeOf(status);
    return result;
}

class GeneratorFiles : public GeneratorFolder {
protected:
    // The program with its templates and support folders in a folder of its own
    // (bin/), to be damaged or named without touching the build's: the program file
    // itself a hard link of the build's unless it is to be named as an output.
    std::string CopyOfTheProgram(bool link = true) const {
        const fs::path bin = dir_ / "bin";
        fs::create_directories(bin);
        std::error_code linked;
        if (link) fs::create_hard_link(kProgram, bin / "tindravel", linked);
        if (!link || linked) fs::copy_file(kProgram, bin / "tindravel");
        const fs::path built = fs::path(kProgram).parent_path();
        for (const char* folder : {"templates", "css", "spry"})
            fs::copy(built / folder, bin / folder, fs::copy_options::recursive);
        // The dialog and a run-time library beside it, as stand-ins.
        dir_.Write("bin/tindravel-gui", "the dialog");
        dir_.Write("bin/EXTRA50.DLL", "a run-time library");
        return (bin / "tindravel").string();
    }

    // The run of pics/*.jpg into out/ with these thumbnail and picture sizes.
    std::vector<std::string> Sizes(const char* thumbnail, const char* picture) const {
        return {"-t", "1", "-v", thumbnail, "-u", picture, "-i", pics() + "/*.jpg", "-o", out()};
    }
    // count copies of a noisy photo (photo10.jpg, photo11.jpg, ...) and an earlier
    // gallery of them in out/ at small sizes, whose files a run at full size
    // replaces with larger ones.
    void MakeEarlierGallery(int count, int width, int height) {
        MakePicture(dir_ / "photo.jpg", width, height, "-attenuate 4 +noise Gaussian");
        for (int i = 10; i < 10 + count; ++i)
            fs::copy_file(dir_ / "photo.jpg", pics() + "/photo" + std::to_string(i) + ".jpg");
        const RunResult r = RunProgram(dir_.Path(), Sizes("40", "100"));
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
};

}  // namespace

// A log that is one of the run's pictures, one of the program's own files (or would
// be one, in its templates/, css/ or spry/) or a file the run writes is refused in words before anything is written, with exit code 1:
// named as it is, through a link, a hard link or a path through "..", and also
// where it does not exist yet. The earlier gallery, the pictures and the program's
// files stay as they were, and another log path is taken as before.
TEST_F(GeneratorFiles, ALogInThePlaceOfAFileOfTheRunIsRefused) {
    const std::string program = CopyOfTheProgram(false);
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
    fs::create_directory_symlink(dir_ / "bin/css", dir_ / "link-to-css");

    const char* const reads = "one of the pictures the run reads";
    const char* const own = "one of the program's own files";
    const char* const writes = "a file the run writes";
    // A new file there would be one of them: copied into every gallery from css/ or spry/.
    const char* const ownFolder = "in a folder of the program's own files";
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
        {dir_ / "bin/tindravel", own, ""},
        {dir_ / "bin/tindravel-gui", own, ""},
        {dir_ / "bin/EXTRA50.DLL", own, ""},
        {dir_ / "bin/spry/run.log", ownFolder, dir_ / "bin/spry/"},
        {dir_ / "link-to-css/run.log", ownFolder, dir_ / "bin/css/"},
        {dir_ / "bin/templates/run.log", ownFolder, dir_ / "bin/templates/"},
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
// with its limit every picture is written and only the list fails, which fails the
// run as any other file does.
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
        EXPECT_NE(r.err.find("File too large: the run stopped and left '" + out() + "/' as it was!\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Changed(earlier, Snapshot(out())), std::vector<std::string>{});
        if (limit + 1 != list) continue;
        // Only the list failed: no picture is counted as left out.
        EXPECT_EQ(r.out.find("files left out"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "error: Error saving to file '" + out() + "/pics.xml' File too large: the run stopped and "
                         "left '" + out() + "/' as it was!\n");
    }
    // Without the limit the same run writes the same gallery.
    ASSERT_EQ(RunProgram(dir_.Path(), run).exitCode, 0);
    EXPECT_EQ(Changed(earlier, Snapshot(out())), std::vector<std::string>{});
}

// What the page needs of the installation is checked before any picture is made: each
// template there, readable, holding each of its tags and whole, and each support file
// the page loads there, not empty (nor of comments only), text and whole. A damaged one stops the run with words and exit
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
    // A file the page loads that is empty or cut off shows no picture either: the
    // viewer script empty, the page cut just after its last tag, and each template and
    // support file cut in the middle of what follows its tags.
    cases.push_back({"an empty SpryThumbViewer.js", "templates/SpryThumbViewer.js",
                     [](const std::string& path) { std::ofstream(path, std::ios::trunc); },
                     "Template file '{}' is empty!" + unzip});
    const auto cutAt = [](size_t bytes) {
        return [bytes](const std::string& path) {
            const std::string text = Read(path);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, bytes);
        };
    };
    const fs::path built = fs::path(kProgram).parent_path();
    const std::string page = Read((built / "templates/gallery.html").string());
    cases.push_back({"gallery.html cut after its last tag", "templates/gallery.html",
                     cutAt(page.find("##GALLERYLINKS##") + 16), "Template file '{}' is cut off: its <html> is not closed!" + unzip});
    std::vector<std::pair<std::string, std::string>> loaded;
    for (const QOR::CGalleryTemplate& t : QOR::kGalleryTemplates) loaded.push_back({std::string("templates/") + t.name, "Template file"});
    for (const std::string& file : supportFiles) loaded.push_back({file, "Support file"});
    for (const auto& [file, kind] : loaded) {
        const std::string text = Read((built / file).string());
        const size_t tag = text.rfind("##");
        const size_t cut = std::max(text.size() / 2, tag == std::string::npos ? 0 : tag + 2);
        const std::string why = QOR::WhyNotWhole(text.substr(0, cut), file);
        ASSERT_NE(why, "") << file;
        cases.push_back({file + " cut off", file, cutAt(cut), kind + " '{}' is cut off: " + why + "!" + unzip});
    }
    // Nor does a file of zero bytes where its text should be (what a crash may leave
    // of a file being written), nor a script or style sheet of nothing but comments:
    // each file the page loads that has no tags to miss first.
    for (const auto& [file, kind] : loaded) {
        const auto t = std::find_if(std::begin(QOR::kGalleryTemplates), std::end(QOR::kGalleryTemplates),
                                    [&file = file](const QOR::CGalleryTemplate& g) {
                                        return file == std::string("templates/") + g.name;
                                    });
        if (t != std::end(QOR::kGalleryTemplates) && !t->tags.empty()) continue;
        cases.push_back({file + " of zero bytes", file,
                         [](const std::string& path) {
                             const size_t size = fs::file_size(path);
                             std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, '\0');
                         },
                         kind + " '{}' is no text: it holds NUL bytes!" + unzip});
        const bool script = file.substr(file.size() - 3) == ".js";
        cases.push_back({file + " of comments only", file,
                         [script](const std::string& path) {
                             std::ofstream(path, std::ios::trunc)
                                 << "\xEF\xBB\xBF/* nothing\n   here */\n" << (script ? "// nor here\n" : "");
                         },
                         kind + " '{}' is empty!" + unzip});
    }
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

// A run never writes over what it reads nor into a folder of the program's own: a
// photo folder that is the output folder's images/ or thumbnails/ (by name or through
// a link), a hard link of a photo in a picture's place, a user's own images/ or
// thumbnails/ in a photo folder that is also the output folder (pictures the mask
// takes, or a photo it leaves out under a name the run gives), and an output folder in or around the
// program's templates/, css/ or spry/ are refused in words before anything is
// written (a folder before any picture is read), with exit code 1. A symbolic link in a picture's or a thumbnail's place is
// replaced by the picture, and the photo it led to stays as it was.
TEST_F(GeneratorFiles, ARunNeverWritesOverWhatItReads) {
    const std::string program = CopyOfTheProgram();
    const std::string site = dir_ / "site", in = dir_ / "in", bin = dir_ / "bin";
    const auto photos = [](const std::string& folder) {
        fs::create_directories(folder);
        MakePicture(folder + "/photo.jpg", 800, 600);
        MakePicture(folder + "/p.png", 60, 40);
    };
    const auto earlierGallery = [&] {
        photos(in);
        ASSERT_EQ(RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", in + "/*.*", "-o", site}).exitCode, 0);
    };
    const std::string choose = "! Choose another output folder.";
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string input, output;
        std::string message;  // empty: the run succeeds
    } cases[] = {
        {"the photos in images/", [&] { photos(site + "/images"); }, site + "/images/*.jpg", site,
         "The run would write into '" + site + "/images/', a folder of the pictures the run reads" + choose},
        {"the photos in thumbnails/", [&] { photos(site + "/thumbnails"); }, site + "/thumbnails/*.jpg", site,
         "The run would write into '" + site + "/thumbnails/', a folder of the pictures the run reads" + choose},
        {"images/ a link to the photos",
         [&] {
             photos(in);
             fs::create_directories(site);
             fs::create_directory_symlink("../in", site + "/images");
         },
         in + "/*.*", site,
         "The run would write into '" + site + "/images/', a folder of the pictures the run reads ('" + in + "/')" +
             choose},
        {"a photo's hard link in a picture's place",
         [&] {
             earlierGallery();
             fs::remove(site + "/images/photo.jpg");
             fs::create_hard_link(in + "/photo.jpg", site + "/images/photo.jpg");
         },
         in + "/*.*", site,
         "The run would write '" + site + "/images/photo.jpg' over one of the pictures the run reads ('" + in +
             "/photo.jpg')" + choose},
        {"the photo folder as output, with a user's images/",
         [&] {
             photos(in);
             photos(in + "/images");
         },
         in + "/*.jpg", in,
         "The run would write into '" + in + "/images/', which holds pictures that no gallery of '" + in +
             "/' lists ('photo.jpg')! Move them, or choose another output folder."},
        // A user's photo the mask leaves out, under a name the run gives a picture
        // or a thumbnail (p.png becomes p.jpg).
        {"the photo folder as output, with a user's photo the mask leaves out in images/",
         [&] {
             photos(in);
             fs::create_directories(in + "/images");
             MakePicture(in + "/images/p.jpg", 30, 20);
         },
         in + "/*.png", in,
         "The run would write into '" + in + "/images/', which holds pictures that no gallery of '" + in +
             "/' lists ('p.jpg')! Move them, or choose another output folder."},
        {"the photo folder as output, with a user's photo the mask leaves out in thumbnails/",
         [&] {
             photos(in);
             fs::create_directories(in + "/thumbnails");
             MakePicture(in + "/thumbnails/p.jpg", 30, 20);
         },
         in + "/*.png", in,
         "The run would write into '" + in + "/thumbnails/', which holds pictures that no gallery of '" + in +
             "/' lists ('p.jpg')! Move them, or choose another output folder."},
        {"links in a picture's and a thumbnail's place",
         [&] {
             earlierGallery();
             fs::remove(site + "/images/photo.jpg");
             fs::create_symlink("../../in/photo.jpg", site + "/images/photo.jpg");
             fs::remove(site + "/thumbnails/p.jpg");
             fs::create_symlink("../../in/p.png", site + "/thumbnails/p.jpg");
         },
         in + "/*.*", site, ""},
        {"the program's templates/", [&] { photos(in); }, in + "/*.*", bin + "/templates",
         "The run would write into '" + bin + "/templates/', a folder of the program's own files" + choose},
        {"the program's folder", [&] { photos(in); }, in + "/*.*", bin,
         "The run would write into '" + bin + "/css/', a folder of the program's own files" + choose},
        {"a folder in the program's spry/", [&] { photos(in); }, in + "/*.*", bin + "/spry/gallery",
         "The run would write into '" + bin + "/spry/gallery/', a folder of the program's own files ('" + bin +
             "/spry/')" + choose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(site);
        fs::remove_all(in);
        c.setUp();
        const std::string photo = Read(in + "/photo.jpg");
        const auto before = Snapshot(dir_.Path());
        const RunResult r = RunProgram(dir_.Path(), {"-t", "1", "-v", "80", "-i", c.input, "-o", c.output}, program);
        if (!c.message.empty()) {
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_EQ(r.err, "error: " + c.message + "\n");
            // A folder is refused before any picture is read, a file when its turn comes.
            if (c.message.rfind("The run would write into", 0) == 0) {
                EXPECT_EQ(r.out.find("Loading"), std::string::npos) << r.out;
            }
            EXPECT_EQ(Changed(before, Snapshot(dir_.Path())), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(Read(in + "/photo.jpg"), photo);
        EXPECT_EQ(Identify(in + "/photo.jpg"), "800x600");
        EXPECT_EQ(Identify(in + "/p.png", "%m"), "PNG");
        for (const char* written : {"/images/photo.jpg", "/thumbnails/p.jpg"})
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(site + written))) << written;
        EXPECT_EQ(Identify(site + "/images/photo.jpg"), "600x449");
    }
}

// The earlier gallery of 20 photos made again at a larger size where the new
// pictures do not fit (a file-size limit above every file but the new pictures): the
// run fails with the reason and exit code 1, leaves no picture out, and the earlier
// gallery stays whole, its list of 20 included, with no temporary file. So does a
// run whose log cannot be written.
TEST_F(GeneratorFiles, AFullDiskFailsTheRunAndKeepsTheEarlierGallery) {
    MakeEarlierGallery(20, 800, 600);
    const auto earlier = Snapshot(out());
    const rlim_t limit = 16384;
    for (const auto& [name, bytes] : earlier) ASSERT_LT(bytes.size(), limit) << name;
    const std::vector<std::string> small = Sizes("40", "100"), large = Sizes("80", "600");
    const RunResult r = RunWithFileLimit(dir_.Path(), large, limit);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.err, "error: Error saving to file '" + out() + "/images/photo10.jpg' File too large: the run stopped "
                     "and left '" + out() + "/' as it was!\n");
    EXPECT_EQ(r.out.find("left out"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("created in"), std::string::npos) << r.out;
    EXPECT_EQ(Changed(earlier, Snapshot(out())), std::vector<std::string>{});
    EXPECT_EQ(TemporaryFilesBelow(out()), std::vector<std::string>{});

    // A log that cannot be written whole fails the run as well, here before any
    // file of the gallery is written (the limit just below where the line of the
    // first one starts).
    const std::string log = dir_ / "run.log";
    std::vector<std::string> logged = small;
    logged.insert(logged.end(), {"-l", log});
    ASSERT_EQ(RunProgram(dir_.Path(), logged).exitCode, 0);
    ASSERT_EQ(Changed(earlier, Snapshot(out())), std::vector<std::string>{});
    const size_t before = Read(log).find("Create destination filestructure");
    ASSERT_NE(before, std::string::npos);
    logged = large;
    logged.insert(logged.end(), {"-l", log});
    const RunResult unlogged = RunWithFileLimit(dir_.Path(), logged, before + 1);
    EXPECT_EQ(unlogged.exitCode, 1) << unlogged.out;
    EXPECT_EQ(unlogged.err, "error: Can't write to file '" + log + "'! File too large: the run stopped and left '" +
                                out() + "/' as it was!\n");
    EXPECT_EQ(Changed(earlier, Snapshot(out())), std::vector<std::string>{});
}

// A run ended by a signal inside its work (a file-size limit whose signal is not
// ignored, SIGINT, SIGTERM) removes its temporary files first and leaves the earlier
// gallery as it was; one killed outright leaves them, and the next run removes them
// (but not a running one's). A pipe or a folder in the place of a file the run writes
// fails the run at once, in words, and stays.
TEST_F(GeneratorFiles, RunsEndedBySignalsLeaveNoTemporaryFile) {
    MakeEarlierGallery(40, 1200, 900);
    const auto earlier = Snapshot(out());
    const std::vector<std::string> large = Sizes("80", "600");

    const RunResult limited = RunWithFileLimit(dir_.Path(), large, 16384, true);
    EXPECT_EQ(limited.exitCode, 128 + SIGXFSZ) << limited.out << limited.err;
    EXPECT_EQ(TemporaryFilesBelow(out()), std::vector<std::string>{});
    EXPECT_EQ(Changed(earlier, Snapshot(out())), std::vector<std::string>{});

    // The signal comes once the run has written its first files under temporary names.
    const auto endMidway = [&](int signal) {
        ScopedEnv oneWorker("TINDRAVEL_WORKERS", "1");
        const pid_t pid = StartProgram(dir_.Path(), large);
        for (int waited = 0; waited < 3000 && TemporaryFilesBelow(out() + "/images", pid).empty(); ++waited)
            usleep(10000);
        EXPECT_FALSE(TemporaryFilesBelow(out() + "/images", pid).empty()) << "no temporary file seen";
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        return ExitCodeOf(status);
    };
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        EXPECT_EQ(endMidway(signal), 128 + signal);
        EXPECT_EQ(TemporaryFilesBelow(out()), std::vector<std::string>{});
        EXPECT_EQ(Changed(earlier, Snapshot(out())), std::vector<std::string>{});
    }

    EXPECT_EQ(endMidway(SIGKILL), 128 + SIGKILL);
    EXPECT_FALSE(TemporaryFilesBelow(out()).empty());
    // A temporary file of a process that still runs (this one) is not touched.
    const std::string running =
        dir_.Write("out/images/.photo10.jpg." + std::to_string(getpid()) + ".1f.0.tmp", "in work");
    const RunResult next = RunProgram(dir_.Path(), large);
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_EQ(TemporaryFilesBelow(out()), std::vector<std::string>{running});
    fs::remove(running);

    const auto made = Snapshot(out());
    const struct {
        const char* target;
        bool pipe;
    } inTheWay[] = {{"images/photo12.jpg", true}, {"gallery.html", false}, {"css/base.css", true}};
    for (const auto& w : inTheWay) {
        SCOPED_TRACE(w.target);
        const std::string path = out() + "/" + w.target;
        fs::remove(path);
        if (w.pipe)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            fs::create_directory(path);
        const RunResult r = RunIn(dir_.Path(), "timeout 60 " + Quote(kProgram) + " -t 1 -v 80 -u 600 -i " +
                                                  Quote(pics() + "/*.jpg") + " -o " + Quote(out()));
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.err, "error: The run cannot write '" + path + "': " + (w.pipe ? "a pipe (FIFO)" : "a folder") +
                             " stands in its place! Remove it or choose another output folder.\n");
        EXPECT_EQ(w.pipe, fs::is_fifo(fs::symlink_status(path)));
        EXPECT_EQ(TemporaryFilesBelow(out()), std::vector<std::string>{});
        fs::remove(path);
        dir_.Write(std::string("out/") + w.target, made.at(w.target));
        EXPECT_EQ(Changed(made, Snapshot(out())), std::vector<std::string>{});
    }
}

// A signal that comes while the files of a run take their places (one rename each,
// the first being css/base.css) waits until every one has: the gallery is then the
// new one whole, never part earlier and part new.
TEST_F(GeneratorFiles, ASignalWhileTheFilesTakeTheirPlacesWaitsForThemAll) {
    // Small photos, copied as they are: the run is mostly its renames.
    MakeEarlierGallery(60, 64, 48);
    std::vector<std::string> larger = Sizes("30", "100");
    larger.back() = dir_ / "new";
    ASSERT_EQ(RunProgram(dir_.Path(), larger).exitCode, 0);
    const auto made = Snapshot(dir_ / "new");
    struct stat info {};
    const std::string first = out() + "/css/base.css";
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    const ino_t earlier = info.st_ino;

    const pid_t pid = StartProgram(dir_.Path(), Sizes("30", "100"));
    for (int polls = 0; polls < 300000 && stat(first.c_str(), &info) == 0 && info.st_ino == earlier; ++polls)
        usleep(200);
    EXPECT_NE(info.st_ino, earlier) << "the first file never took its place";
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(ExitCodeOf(status), 128 + SIGTERM);
    EXPECT_EQ(Changed(made, Snapshot(out())), std::vector<std::string>{});
    EXPECT_EQ(TemporaryFilesBelow(out()), std::vector<std::string>{});
}

// A page template of one's own is read as a browser reads it: a reference with a
// query or a fragment, a link that loads nothing, a script left in a comment and a
// name written with a percent-escape are no missing files, and a file it loads from
// a folder in spry/ goes into the gallery too. A file the page loads that is missing
// is named without its query.
TEST_F(GeneratorFiles, AnOwnPageIsReadAsABrowserReadsIt) {
    const std::string program = CopyOfTheProgram();
    const std::string bin = dir_ / "bin";
    MakePicture(pics() + "/a.png", 30, 20);
    std::string page = Read(bin + "/templates/gallery.html");
    const std::string loaded = "src=\"spry/photolist.js\"";
    ASSERT_NE(page.find(loaded), std::string::npos);
    page.replace(page.find(loaded), loaded.size(), "src=\"spry/photolist.js?v=2\"");
    page.insert(page.find("</head>"),
                "<!-- <script src=\"spry/old.js\"></script> -->\n"
                "<script src=\"spry/my%20viewer.js#top\"></script>\n"
                "<script src=\"spry/lib/../lib/extra.js\"></script>\n"
                "<link rel=\"help\" href=\"#top\">\n");
    dir_.Write("bin/templates/gallery.html", page);
    dir_.Write("bin/spry/my viewer.js", "window.viewer = 1;\n");
    fs::create_directories(bin + "/spry/lib");
    dir_.Write("bin/spry/lib/extra.js", "window.extra = 1;\n");
    const std::vector<std::string> run = {"-t", "1", "-v", "80", "-i", pics() + "/*.*", "-o", out()};
    const RunResult r = RunProgram(dir_.Path(), run, program);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Read(out() + "/spry/my viewer.js"), "window.viewer = 1;\n");
    // A file the page loads from a folder in spry/ is there as well.
    EXPECT_EQ(Read(out() + "/spry/lib/extra.js"), "window.extra = 1;\n");

    page.insert(page.find("</head>"), "<script src=\"spry/gone.js?v=1\"></script>\n");
    dir_.Write("bin/templates/gallery.html", page);
    const RunResult missing = RunProgram(dir_.Path(), run, program);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "error: Support file '" + bin + "/spry/gone.js' not found! Did you unzip the package properly?\n");
}
