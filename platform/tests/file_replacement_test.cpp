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

// A writer of its own files replaces the entry: a regular file as Begin does (its
// mode kept), a symbolic link in the target's place by a file of its own (the file
// the link led to untouched), through a linked folder into the folder it leads to;
// a folder, a pipe or a device there is refused at once, never written or waited on.
TEST(FileReplacement, AnEntryOfItsOwnIsReplacedNeverWrittenThrough) {
    ScratchFolder folder;
    const auto replace = [](const std::string& target, const std::string& bytes) {
        FileReplacement replacement;
        if (!replacement.BeginReplacingEntry(target)) return false;
        Put(replacement.GetWritePath(), bytes);
        return replacement.Commit();
    };
    const std::string regular = folder.Write("regular.jpg", "old");
    chmod(regular.c_str(), 0604);
    ASSERT_TRUE(replace(regular, "new")) << strerror(errno);
    EXPECT_EQ(ScratchFolder::Read(regular), "new");
    EXPECT_EQ(ModeOf(regular), 0604u);

    const std::string input = folder.Write("input.png", "photo"), link = folder / "link.jpg";
    fs::create_symlink(input, link);
    ASSERT_TRUE(replace(link, "new")) << strerror(errno);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(ScratchFolder::Read(link), "new");
    EXPECT_EQ(ScratchFolder::Read(input), "photo");

    fs::create_directory(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "linked");
    ASSERT_TRUE(replace(folder / "linked/a.jpg", "new")) << strerror(errno);
    EXPECT_EQ(ScratchFolder::Read(folder / "real/a.jpg"), "new");

    const std::string pipe = folder / "pipe.jpg";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct {
        std::string target;
        int error;
    } refused[] = {{pipe, EEXIST}, {"/dev/null", EEXIST}, {folder / "real", EISDIR}, {folder / "missing/a.jpg", ENOENT}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.target);
        FileReplacement replacement;
        errno = 0;
        EXPECT_FALSE(replacement.BeginReplacingEntry(r.target));
        EXPECT_EQ(errno, r.error);
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_EQ(Entries(folder.Path()),
              (std::vector<std::string>{"input.png", "link.jpg", "linked", "pipe.jpg", "real", "regular.jpg"}));
}

// The temporary files of replacements are told by their names alone, with the
// process that made them; no other name is taken for one.
TEST(FileReplacement, TemporaryFilesAreToldByTheirNames) {
    ScratchFolder folder;
    for (size_t length : {size_t{5}, size_t{100}, size_t{255}}) {
        for (bool keepExtension : {false, true}) {
            const std::string name = std::string(length - 4, 'n') + ".jpg";
            FileReplacement replacement;
            ASSERT_TRUE(replacement.Begin(folder / name, false, keepExtension)) << strerror(errno);
            EXPECT_EQ(QOR::Platform::TemporaryFileOwner(fs::path(replacement.GetWritePath()).filename()), getpid())
                << replacement.GetWritePath();
        }
    }
    for (const char* name : {"photo.jpg", ".hidden", ".a.12.ff.3.tmpx", "a.12.ff.3.tmp", ".a.12.fg.3.tmp",
                             ".a.12.ff..tmp", ".a.x12.ff.3.tmp", ".tmp", ".a.12.ff.3.tmp.jpg.png"})
        EXPECT_EQ(QOR::Platform::TemporaryFileOwner(name), 0) << name;
    EXPECT_EQ(QOR::Platform::TemporaryFileOwner(".a.jpg.12.ff.3.tmp"), 12);
    EXPECT_EQ(QOR::Platform::TemporaryFileOwner("..4321.0.0.tmp.jpg"), 4321);
}
