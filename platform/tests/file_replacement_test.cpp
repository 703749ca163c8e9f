#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/file_copy.h"
#include "platform/tests/scratch_folder.h"
#include "platform/tests/target_kinds.h"

using QOR::Platform::FileReplacement;
namespace fs = std::filesystem;
using TargetKinds::Entries;

namespace {

void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::app) << bytes; }

mode_t ModeOf(const std::string& path) {
    struct stat info;
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

}  // namespace

TEST(FileReplacement, TargetChangesOnlyOnCommit) {
    ScratchFolder folder;
    std::string target = folder.Write("t.bin", "old");
    chmod(target.c_str(), 0604);
    {
        FileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(target, false));
        EXPECT_NE(replacement.GetWritePath(), target);
        EXPECT_EQ(fs::path(replacement.GetWritePath()).parent_path(), fs::path(folder.Path()));
        Put(replacement.GetWritePath(), "half");
        // Abandoned: the target keeps its bytes and the temporary file goes.
    }
    EXPECT_EQ(ScratchFolder::Read(target), "old");
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"t.bin"});

    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target, false));
    Put(replacement.GetWritePath(), "new");
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(ScratchFolder::Read(target), "new");
    EXPECT_EQ(ModeOf(target), 0604u);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"t.bin"});
}

TEST(FileReplacement, NewFileGetsTheModeOfAnyNewFile) {
    ScratchFolder folder;
    mode_t mask = umask(022);
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(folder / "new.bin", false));
    Put(replacement.GetWritePath(), "x");
    ASSERT_TRUE(replacement.Commit());
    umask(mask);
    EXPECT_EQ(ModeOf(folder / "new.bin"), 0644u);
}

TEST(FileReplacement, UpdateStartsFromTheOldContents) {
    ScratchFolder folder;
    std::string target = folder.Write("pages", "page1");
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target, true));
    EXPECT_EQ(ScratchFolder::Read(replacement.GetWritePath()), "page1");
    Put(replacement.GetWritePath(), "page2");
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(ScratchFolder::Read(target), "page1page2");

    FileReplacement missing;
    EXPECT_FALSE(missing.Begin(folder / "none", true));
}

TEST(FileReplacement, SymbolicLinkStaysAndItsFileIsReplaced) {
    ScratchFolder folder;
    std::string real = folder.Write("real.bin", "old");
    std::string link = folder / "link.bin";
    fs::create_symlink(real, link);
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(link, false));
    Put(replacement.GetWritePath(), "new");
    ASSERT_TRUE(replacement.Commit());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ScratchFolder::Read(real), "new");
}

TEST(FileReplacement, RefusesWhatAPlainWriteCouldNotOpen) {
    ScratchFolder folder;
    FileReplacement none;
    EXPECT_FALSE(none.Begin("", false));
    FileReplacement noFolder;
    EXPECT_FALSE(noFolder.Begin(folder / "missing/x.bin", false));
    if (geteuid() != 0) {
        std::string locked = folder.Write("locked.bin", "keep");
        chmod(locked.c_str(), 0444);
        FileReplacement readOnly;
        EXPECT_FALSE(readOnly.Begin(locked, false));
        EXPECT_EQ(ScratchFolder::Read(locked), "keep");
    }
    // Something that is no regular file is written in place.
    FileReplacement device;
    ASSERT_TRUE(device.Begin("/dev/null", false));
    EXPECT_EQ(device.GetWritePath(), "/dev/null");
    EXPECT_TRUE(device.Commit());
}

TEST(FileReplacement, WritingPiecesKeepsWhatTheTargetIs) {
    TargetKinds::ExpectTargetsKeepTheirKind([](const std::string& target) {
        const char head[] = "BM", body[] = "pixels";
        return QOR::Platform::WriteReplacingFile(target, {{head, 2}, {body, 6}, {body, 0}});
    });
}

// A target whose name is as long as the folder takes, or nearly, is written and
// replaced like any other, by every writer that goes through a replacement (a
// save's bytes, a copy, an update, a writer that chooses its format by the
// extension): the temporary name gives up part of the target's name, never its
// own unique suffix, and nothing is left beside the target.
TEST(FileReplacement, NamesAsLongAsTheFolderTakes) {
    ScratchFolder folder;
    const std::string source = folder.Write("source.bin", "copied");
    for (size_t length : {size_t{200}, size_t{233}, size_t{250}, size_t{255}}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".jpg";
        const std::string target = folder.Path() + "/" + name;
        ASSERT_TRUE(QOR::Platform::WriteReplacingFile(target, {{"new", 3}})) << strerror(errno);
        EXPECT_EQ(ScratchFolder::Read(target), "new");
        ASSERT_TRUE(QOR::Platform::WriteReplacingFile(target, {{"again", 5}})) << strerror(errno);
        EXPECT_EQ(ScratchFolder::Read(target), "again");
        for (bool keepContents : {false, true}) {
            FileReplacement replacement;
            ASSERT_TRUE(replacement.Begin(target, keepContents, true)) << strerror(errno);
            EXPECT_EQ(fs::path(replacement.GetWritePath()).extension(), ".jpg");
            EXPECT_LE(fs::path(replacement.GetWritePath()).filename().string().size(), 255u);
            Put(replacement.GetWritePath(), "+");
            ASSERT_TRUE(replacement.Commit());
        }
        EXPECT_EQ(ScratchFolder::Read(target), "++");
        ASSERT_TRUE(QOR::Platform::CopyFile(source, target)) << strerror(errno);
        EXPECT_EQ(ScratchFolder::Read(target), "copied");
        EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{name, "source.bin"}));
        fs::remove(target);
    }
}
