/*
 * Exercises file copying and folder creation in a fresh scratch folder per test. A copy must give
 * the target the source's exact bytes whether or not the target existed, and a refused copy must
 * return false.
 */
#include "platform/file_copy.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/tests/scratch_folder.h"

using namespace QOR::Platform;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(FileCopy, CopiesAndReplacesWholeFiles) {
    ScratchFolder dir;
    std::string big(3 << 20, 'x');
    // A zero byte inside the 3 MiB shows up a copy that treats the bytes as text and stops there.
    big[12345] = '\0';
    dir.Write("a.jpg", big);
    dir.Write("b.jpg", "old and longer than the new");
    ASSERT_TRUE(CopyFile(dir / "a.jpg", dir / "b.jpg"));
    EXPECT_EQ(ReadAll(dir / "b.jpg"), big);
    ASSERT_TRUE(CopyFile(dir / "a.jpg", dir / "c.jpg"));
    EXPECT_EQ(ReadAll(dir / "c.jpg"), big);
    size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.Path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 3u) << "no temporary file is left behind";
}

TEST(FileCopy, FailuresLeaveNothingBehind) {
    ScratchFolder dir;
    errno = 0;
    EXPECT_FALSE(CopyFile(dir / "missing.jpg", dir / "t.jpg"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir / "t.jpg"));
    std::filesystem::create_directories(dir / "sub");
    // A folder can be opened for reading on Linux, so a successful open is not enough to accept a
    // source.
    EXPECT_FALSE(CopyFile(dir / "sub", dir / "t.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "t.jpg"));
    dir.Write("a.jpg", "abc");
    errno = 0;
    EXPECT_FALSE(CopyFile(dir / "a.jpg", dir / "no/such/folder/t.jpg"));
    EXPECT_NE(errno, 0);
    // Opening a pipe to read normally blocks until a writer comes, and none does here.
    mkfifo((dir / "pipe.jpg").c_str(), 0600);
    EXPECT_FALSE(CopyFile(dir / "pipe.jpg", dir / "t.jpg")) << "a pipe is not copied (nor waited for)";
}

TEST(FileCopy, CreatesOneFolderLevel) {
    ScratchFolder dir;
    EXPECT_TRUE(CreateDirectory(dir / "new"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));
    EXPECT_FALSE(CreateDirectory(dir / "new"));
    EXPECT_FALSE(CreateDirectory(dir / "a/b"));
}
