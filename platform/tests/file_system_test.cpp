/*
 * Exercises the file system layer: name masks and folder listings, the paths of modules and system
 * folders, temporary files, and file times. Most results come back through an out parameter, with
 * the return value telling success, and some failures are also checked through errno. Tests that
 * need files build them in a scratch folder, and those that depend on the environment set the
 * variable for their own scope, so the expected values do not hang on the machine's settings.
 */
#include "platform/file_system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tests/scratch_folder.h"

using namespace QOR::Platform;

namespace {

// Keeps the order of the entries, so comparing the result also checks the sorting.
std::vector<std::string> Names(const std::vector<FindEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

}  // namespace

// A mask is a list split at semicolons, and one matching part is enough. Case is ignored, "*.*"
// also takes names without a dot, and brackets stand for themselves. Empty parts match nothing, so
// ";" refuses "abc" while ";;abc" accepts it.
TEST(FileMask, MatchesLikeADesktop) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"IMG_0001.JPG", "*.jpg", true},   {"img.jpeg", "*.jpg", false},    {"a.png", "*.JPG;*.png", true},
        {"B.JPG", "*.JPG;*.png", true},    {"c.gif", "*.JPG;*.png", false}, {"README", "*.*", true},
        {".hidden", "*.*", true},          {"abc", "a?c", true},            {"ac", "a?c", false},
        {"x.tar.gz", "*.gz", true},        {"aXbXc", "a*b*c", true},        {"aXbXd", "a*b*c", false},
        {"a[1].jpg", "a[1].jpg", true},    {"a1.jpg", "a[1].jpg", false},   {"abc", "", false},
        {"abc", ";", false},               {"abc", ";;abc", true},          {"abc", "*", true},
        {"abc", "abc*", true},             {"ab", "abc*", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchFileMask(c.name, c.mask), c.match) << c.name << " / " << c.mask;
}

TEST(FileMask, LongNamesDoNotBacktrackForever) {
    std::string name(5000, 'a');
    // The name has no b, so the match must fail, but only after the stars have had their chance. A
    // matcher that retried every way to share out the 5000 letters among the stars would
    // practically never finish; going back to the latest star alone is enough.
    std::string mask = "*a*a*a*a*a*a*a*a*b";
    EXPECT_FALSE(MatchFileMask(name.c_str(), mask.c_str()));
}

TEST(FindFiles, ListsMatchesSortedWithFolderFlag) {
    ScratchFolder dir;
    dir.Write("b.JPG", "x");
    dir.Write("a.jpg", "x");
    dir.Write("C.png", "x");
    dir.Write("notes.txt", "x");
    std::filesystem::create_directory(dir / "sub.jpg");
    // Both the folder and the link to it have names that fit the mask; the link is reported as a
    // folder because its target is one.
    std::filesystem::create_directory_symlink(dir / "sub.jpg", dir / "link.jpg");
    std::vector<FindEntry> entries;
    ASSERT_EQ(FindFiles(dir.Path(), "*.jpg;*.png", &entries), 0);
    // The order is by byte value, so the capital C comes before the small a.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"C.png", "a.jpg", "b.JPG", "link.jpg", "sub.jpg"}));
    EXPECT_FALSE(entries[0].isFolder);
    EXPECT_TRUE(entries[3].isFolder);
    EXPECT_TRUE(entries[4].isFolder);

    // The vector still holds five entries; a listing that appended would end with eleven, not the
    // six made above.
    ASSERT_EQ(FindFiles(dir.Path() + "/", "*.*", &entries), 0);
    EXPECT_EQ(entries.size(), 6u);  // never "." or ".."
}

TEST(FindFiles, MissingFolderListsNothing) {
    std::vector<FindEntry> entries{{"stale", false}};
    // The result is 0 here as for a listed folder, so a caller sees a missing folder only as an
    // empty list.
    EXPECT_EQ(FindFiles("/nonexistent/folder", "*.*", &entries), 0);
    EXPECT_TRUE(entries.empty());
}

TEST(Module, ProgramPathIsTheRunningExecutable) {
    std::string self = GetModuleFileName(nullptr);
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self[0], '/');
    // Both sides are resolved, since the reported path may lead through symbolic links.
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), std::filesystem::canonical(self).string());
    // A null name gives the handle of the main program, which must lead to the same path as a null
    // module.
    void* program = dlopen(nullptr, RTLD_NOW);
    EXPECT_EQ(GetModuleFileName(program), self);
    void* libz = dlopen("libz.so.1", RTLD_NOW);
    if (libz == nullptr) GTEST_SKIP() << "libz.so.1 not loadable";
    std::string path = GetModuleFileName(libz);
    EXPECT_NE(path.find("libz.so.1"), std::string::npos) << path;
    dlclose(libz);
}

TEST(Module, SystemFoldersEndInASeparator) {
    std::string system = GetSystemFolder();
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.front(), '/');
    EXPECT_EQ(system.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(system));
    EXPECT_EQ(GetSystemRootFolder().back(), '/');
    EXPECT_EQ(GetCurrentFolder(), std::filesystem::current_path().string());
}

TEST(Module, SearchPathSplitsAtColons) {
    // The empty parts, from the double colon and the one at the end, are dropped, while the space
    // inside a folder name is kept.
    ScopedEnv path("PATH", "/usr/bin::/opt/my tools:/bin:");
    EXPECT_EQ(GetSearchPathFolders(), (std::vector<std::string>{"/usr/bin", "/opt/my tools", "/bin"}));
}

TEST(TempFiles, FolderFollowsTmpdirAndFilesAreNewAndPrivate) {
    ScratchFolder dir;
    ScopedEnv tmp("TMPDIR", dir.Path().c_str());
    std::string folder;
    ASSERT_TRUE(GetTempFolder(&folder));
    EXPECT_EQ(folder, dir.Path() + "/");
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        std::string path;
        ASSERT_TRUE(CreateTempFile(folder, "qoricc", &path));
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(path.rfind(folder + "qoricc", 0), 0u) << path;
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The file already exists on return, empty and open to its owner alone; the name is
        // thereby taken, and the next call with the same prefix must find another.
        EXPECT_EQ(info.st_size, 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        names.insert(path);
    }
    EXPECT_EQ(names.size(), 3u);

    std::string path;
    EXPECT_FALSE(CreateTempFile(dir / "missing", "x", &path));
    EXPECT_EQ(errno, ENOENT);
}

TEST(TempFiles, DefaultFolderIsTmp) {
    ScopedEnv tmp("TMPDIR", nullptr);
    std::string folder;
    ASSERT_TRUE(GetTempFolder(&folder));
    EXPECT_EQ(folder, "/tmp/");
}

TEST(FileTimes, ConvertBetweenEpochs) {
    FILETIME epoch = FileTimeFromUnixTime(0, 0);
    // A FILETIME counts 100 ns ticks from 1601, which is 11644473600 seconds before 1970; times
    // 10000000 that gives this number.
    EXPECT_EQ(FileTimeTicks(epoch), 116444736000000000ULL);
    // The two halves differ, so swapping the high and low words would show.
    EXPECT_EQ(FileTimeTicks(FileTimeFromTicks(0x0123456789ABCDEFULL)), 0x0123456789ABCDEFULL);
    EXPECT_EQ(FileTimeToUnixTime(epoch), 0);

    SYSTEMTIME fields;
    // 2009-06-30 12:34:56.789 UTC, a Tuesday.
    ASSERT_TRUE(FileTimeToSystemTime(FileTimeFromUnixTime(1246365296, 789000000), &fields));
    EXPECT_EQ(fields.wYear, 2009);
    EXPECT_EQ(fields.wMonth, 6);
    EXPECT_EQ(fields.wDay, 30);
    // Days count from Sunday as 0, so Tuesday is 2.
    EXPECT_EQ(fields.wDayOfWeek, 2);
    EXPECT_EQ(fields.wHour, 12);
    EXPECT_EQ(fields.wMinute, 34);
    EXPECT_EQ(fields.wSecond, 56);
    EXPECT_EQ(fields.wMilliseconds, 789);

    FILETIME huge{0xFFFFFFFFu, 0xFFFFFFFFu};
    // The largest tick count must be refused, not wrapped round to some date.
    EXPECT_FALSE(FileTimeToSystemTime(huge, &fields));
}

TEST(FileTimes, LocalTimeAddsTheZoneOffset) {
    ScopedEnv tz("TZ", "XYZ-2");  // two hours east of UTC, no daylight saving
    FILETIME utc = FileTimeFromUnixTime(1000000, 0), local;
    ASSERT_TRUE(FileTimeToLocalFileTime(utc, &local));
    // POSIX gives zone offsets as hours west of UTC, so -2 means local time is 2 * 3600 = 7200
    // seconds ahead.
    EXPECT_EQ(FileTimeToUnixTime(local), 1000000 + 7200);
}

TEST(FileTimes, LastWriteTimeOfAFile) {
    ScratchFolder dir;
    std::string path = dir.Write("a.txt", "x");
    // The first time is the last access and the second the last write; the half second between
    // them, 5000000 ticks, shows which one was read.
    timespec times[2] = {{1246365296, 0}, {1246365296, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    FILETIME written;
    ASSERT_EQ(GetFileLastWriteTime(path, &written), FileTimeResult::Ok);
    EXPECT_EQ(FileTimeTicks(written), (1246365296ULL + 11644473600ULL) * 10000000ULL + 5000000ULL);

    EXPECT_EQ(GetFileLastWriteTime(dir / "missing", &written), FileTimeResult::CannotOpen);
    EXPECT_EQ(errno, ENOENT);
}

// Run in a child process, which an alarm ends if the call blocks: the time of a
// named pipe that no writer has opened. 0 when it came back with that time.
int LastWriteTimeOfAPipe(const std::string& path) {
    // Unhandled, the alarm signal kills the process, so a blocked call can't end with exit code 0.
    alarm(5);
    FILETIME written;
    // Separate codes tell a failed call (2) from a wrong time (3).
    if (GetFileLastWriteTime(path, &written) != FileTimeResult::Ok) return 2;
    return FileTimeToUnixTime(written) == 1246365296 ? 0 : 3;
}

TEST(FileTimes, LastWriteTimeOfANamedPipeDoesNotWaitForAWriter) {
    ScratchFolder dir;
    const std::string path = dir / "pipe";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    timespec times[2] = {{1246365296, 0}, {1246365296, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The child calls _exit so that it leaves without running the exit handlers it inherited from
    // the test program.
    EXPECT_EXIT(_exit(LastWriteTimeOfAPipe(path)), ::testing::ExitedWithCode(0), "");
}
