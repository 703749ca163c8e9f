/*
 * Checks the search for a file in the program's folder, the current folder and the folders on
 * PATH, in that order. The tests set PATH and the current folder to scratch folders, place files
 * with names unique to the process, and compare the hits. FindFileInSearchPath returns the first
 * hit as text, FindAllInSearchPath collects all of them, and SearchFile can stop at the first. The
 * fixture keeps the environment of one test from reaching the next.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/files.h"
#include "foundation/path.h"
#include "foundation/set.h"
#include "foundation/tests/test_helpers.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

// PATH and the current folder for one test, put back afterwards.
class SearchPathTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::current_path(oldCwd_); }

private:
    ScopedEnv path_{"PATH", getenv("PATH")};
    // Read when the fixture is built, before the test body changes the folder. The path is
    // absolute, so TearDown can return to it from anywhere.
    std::filesystem::path oldCwd_ = std::filesystem::current_path();
};


}  // namespace

TEST_F(SearchPathTest, CurrentFolderComesBeforePathUnlessLeftOut) {
    ScratchFolder dir;
    std::filesystem::create_directories(dir / "Work");
    std::filesystem::create_directories(dir / "Bin A");
    std::filesystem::create_directories(dir / "bin-b");
    // The process id makes a stray match elsewhere unlikely; the mixed case shows that the name
    // comes back as written.
    std::string name = "Tool-" + std::to_string(getpid()) + ".DLL";
    dir.Write("Work/" + name, "x");
    dir.Write("Bin A/" + name, "x");
    dir.Write("bin-b/" + name, "x");
    std::filesystem::current_path(dir / "Work");
    // Entries are trimmed and unquoted; a folder named twice counts once.
    std::string path = " \"" + (dir / "Bin A") + "\" :" + (dir / "bin-b") + ":" + (dir / "Bin A") + ":/nonexistent";
    setenv("PATH", path.c_str(), 1);

    EXPECT_EQ(FindFileInSearchPath(name, nullptr, nullptr), String(dir / ("Work/" + name)));
    // The last argument 0 leaves out the current folder, so the hit in Work gives way to the first
    // PATH entry, "Bin A".
    EXPECT_EQ(FindFileInSearchPath(name, nullptr, nullptr, 0), String(dir / ("Bin A/" + name)));

    std::vector<String> all{String("stale")};
    // The result is 0 even though three files are found, so the hits have to be read from the
    // vector. The stale entry must be gone.
    EXPECT_EQ(FindAllInSearchPath(name, nullptr, nullptr, &all), 0);
    std::vector<std::string> hits = {dir / ("Work/" + name), dir / ("Bin A/" + name), dir / ("bin-b/" + name)};
    // The order is that of the set's keys; case is kept.
    CSet<std::string> expected;
    for (const std::string& hit : hits) expected.Add(hit);
    std::vector<std::string> keys;
    expected.GetKeys(keys);
    EXPECT_EQ(Texts(all), keys);

    std::vector<String> first;
    // With 1 as last argument the search ends at its first hit and returns 1.
    EXPECT_EQ(SearchFile(name, nullptr, nullptr, &first, 1), 1);
    EXPECT_EQ(Texts(first), (std::vector<std::string>{dir / ("Work/" + name)}));
}

TEST_F(SearchPathTest, ProgramFolderComesFirst) {
    String folder = GetModuleFolder(nullptr);
    std::string name = "beside-" + std::to_string(getpid()) + ".so";
    std::string beside = std::string(folder.GetText()) + name;
    // An empty file is enough, as the search goes by name. Where the program's folder cannot be
    // written, the test is skipped.
    FILE* f = fopen(beside.c_str(), "wb");
    if (f == nullptr) GTEST_SKIP() << "the program's folder is not writable";
    fclose(f);
    ScratchFolder dir;
    dir.Write(name, "x");
    std::filesystem::current_path(dir.Path());
    setenv("PATH", dir.Path().c_str(), 1);
    String found = FindFileInSearchPath(name, nullptr, nullptr);
    std::vector<String> all;
    FindAllInSearchPath(name, nullptr, nullptr, &all);
    // Removed after both searches have run but before the checks, so the file does not stay behind
    // if one fails.
    unlink(beside.c_str());
    EXPECT_EQ(found, String(beside));
    EXPECT_EQ(all.size(), 2u);  // beside the program, and the current folder (also on PATH)
}

TEST_F(SearchPathTest, NothingFound) {
    ScratchFolder dir;
    std::filesystem::current_path(dir.Path());
    setenv("PATH", dir.Path().c_str(), 1);
    std::vector<String> all{String("stale")};
    // A miss returns 0 and still empties the vector; the text form answers with an empty string.
    EXPECT_EQ(SearchFile("no-such-file-anywhere.dll", nullptr, nullptr, &all, 1), 0);
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(FindFileInSearchPath("no-such-file-anywhere.dll", nullptr, nullptr), String());
    EXPECT_EQ(FindFileInSearchPath("", nullptr, nullptr), String());
}

TEST_F(SearchPathTest, RelativePathEntriesAreLeftOutWithTheCurrentFolder) {
    ScratchFolder dir;
    std::string name = "Planted-" + std::to_string(getpid()) + ".DLL";
    dir.Write(name, "x");
    std::filesystem::current_path(dir.Path());
    // An empty entry and "." both name the current folder.
    for (const char* path : {".", "::/nonexistent", "./:/nonexistent"}) {
        setenv("PATH", path, 1);
        // The file lies in the current folder, so a PATH entry such as "." would bring it back
        // although the caller left that folder out.
        EXPECT_EQ(FindFileInSearchPath(name, nullptr, nullptr, 0).GetLength(), 0) << path;
        // The same PATH with the current folder allowed finds the file, which shows that the miss
        // above comes from the argument.
        EXPECT_GT(FindFileInSearchPath(name, nullptr, nullptr, 1).GetLength(), 0) << path;
    }
}
