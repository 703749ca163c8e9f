/*
 * Checks the path functions, which take both '/' and '\' as separators and write '/' in their
 * results. SplitPath cuts at the last separator and then at the last '.' of the name; a last part
 * without a '.' is taken as a folder. The tests for masks, extensions and the module folder show
 * what follows from that rule. SplitFolderAndMask also looks at the disk, so its test builds real
 * folders first.
 */
#include "foundation/path.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

using namespace QOR;

TEST(Path, SplitPathTable) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
        const char* extension;
    } cases[] = {
        {"/home/u/pics/IMG_1.JPG", "/home/u/pics/", "IMG_1", "JPG"},
        {"C:\\pics\\*.jpg", "C:/pics/", "*", "jpg"},          // '\' accepted, ':' is ordinary
        {"C:\\pics\\a.b", "C:/pics/", "a", "b"},
        {"C:\\pics\\sub", "C:/pics/sub/", "", ""},            // no '.': all folder
        {"/pics/sub/", "/pics/sub/", "", ""},
        {"/tmp/a.b/sub", "/tmp/a.b/sub/", "", ""},            // a '.' in a folder name only
        {"/tmp/a.b/x.tar.gz", "/tmp/a.b/", "x.tar", "gz"},
        {"/pics/*.JPG;*.png", "/pics/", "*.JPG;*", "png"},
        {"a.txt", "./", "a", "txt"},                          // no folder: the current one
        {"/home/u/.bashrc", "/home/u/", "", "bashrc"},
        {"/pics/..", "/pics/../", "", ""},
        {"", "/", "", ""},
    };
    for (const Case& c : cases) {
        // The outputs start with old text to show that parts which come out empty are overwritten,
        // not skipped. The drive ends up empty even for "C:" paths, whose "C:" stays in the
        // directory.
        String drive("old"), directory, name("old"), extension("old");
        EXPECT_EQ(SplitPath(c.path, &drive, &directory, &name, &extension), 1);
        EXPECT_STREQ(drive.GetText(), "") << c.path;
        EXPECT_STREQ(directory.GetText(), c.directory) << c.path;
        EXPECT_STREQ(name.GetText(), c.name) << c.path;
        EXPECT_STREQ(extension.GetText(), c.extension) << c.path;
        EXPECT_EQ(GetDirectoryPart(c.path), String(c.directory));
        EXPECT_EQ(GetFileNamePart(c.path, 1), String(c.name));
        EXPECT_EQ(GetExtensionPart(c.path), String(c.extension));
    }
    // Null outputs are accepted, so a caller may ask for some of the parts only.
    EXPECT_EQ(SplitPath("/a/b.c", nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(Path, FileNameWithExtension) {
    // With 0 the name and extension are joined again by a '.': "*.JPG;*" and "png" give back the
    // full mask.
    EXPECT_EQ(GetFileNamePart("/pics/*.JPG;*.png", 0), String("*.JPG;*.png"));
    EXPECT_EQ(GetFileNamePart("C:\\pics\\IMG.jpg", 0), String("IMG.jpg"));
    // A folder path gives "." (the generator rejects such a mask as too short).
    EXPECT_EQ(GetFileNamePart("/pics/sub", 0), String("."));
}

TEST(Path, UsableFileMask) {
    struct Case {
        const char* input;
        int usable;
    } cases[] = {
        {"/pics/*.*", 1},      {"/pics/*.jpg;*.png", 1}, {"C:\\pics\\a.b", 1}, {"/pics/*.jpg;*", 1},
        {"/pics/*", 0},        {"/pics/*.", 0},          {"/pics/.x", 0},          {"/pics/", 0},
        {"/pics/sub", 0},      {"/a.b/*", 0},            {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(HasUsableFileMask(c.input), c.usable) << c.input;
}

// The generator's input split into folder and mask: a backslash in the name of an
// existing folder is a byte of that name; elsewhere it separates.
TEST(Path, FolderAndMaskOfAnInput) {
    // The process id keeps test programs running at the same time out of each other's folders.
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("tindravel-split-" + std::to_string(getpid()));
    // On POSIX a backslash is an ordinary byte, so this makes one folder named "bs\dir", while the
    // next line makes two nested ones.
    std::filesystem::create_directories(root / "bs\\dir");
    std::filesystem::create_directories(root / "one/two");
    const std::string r = root.string();
    struct Case {
        std::string input, folder, mask;
    } cases[] = {
        {r + "/bs\\dir/*.*", r + "/bs\\dir/", "*.*"},
        {r + "/bs\\dir/*.jpg;*.png", r + "/bs\\dir/", "*.jpg;*.png"},
        {r + "/one\\two\\*.*", r + "/one/two/", "*.*"},
        {r + "/one\\two/*.*", r + "/one/two/", "*.*"},          // no folder "one\two": separators
        {r + "/bs\\dir/sub\\*.*", r + "/bs/dir/sub/", "*.*"},  // a backslash after the last '/'
        {"/pics/*.jpg", "/pics/", "*.jpg"},
        {"C:\\pics\\*.jpg", "C:/pics/", "*.jpg"},
        {"/pics/sub", "/pics/sub/", "."},
    };
    for (const Case& c : cases) {
        // The same spelling gives different folders depending on the disk: "bs\dir" exists and
        // keeps its backslash, "one\two" does not and becomes "one/two".
        const CFolderAndMask split = SplitFolderAndMask(String(c.input));
        EXPECT_EQ(split.folder.ToStdString(), c.folder) << c.input;
        EXPECT_EQ(split.mask.ToStdString(), c.mask) << c.input;
    }
    std::filesystem::remove_all(root);
}

TEST(Path, ChangeExtensionReplacesOnlyTheLast) {
    EXPECT_EQ(ChangeExtension("/pics/a.tar.jpg", "png"), String("/pics/a.tar.png"));
    EXPECT_EQ(ChangeExtension("C:\\pics\\a.jpeg", "png"), String("C:/pics/a.png"));
    // Without an extension to replace, nothing is appended. The same goes for a trailing '.' and
    // for a '.' that is only in a folder name.
    EXPECT_EQ(ChangeExtension("/pics/noext", "png"), String("/pics/noext"));
    EXPECT_EQ(ChangeExtension("/pics/dot.", "png"), String("/pics/dot."));
    EXPECT_EQ(ChangeExtension("/a.b/noext", "png"), String("/a.b/noext"));
}

TEST(Path, ModuleFolderIsThatOfTheRunningProgram) {
    String path = GetModulePath(nullptr);
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    // Both sides are made canonical, so a program started through a symbolic link still compares
    // equal.
    EXPECT_EQ(std::filesystem::canonical(path.GetText()), self);
    // Splitting "/x/tool" by the table above would give the folder "/x/tool/", so a program
    // without an extension is the case to guard here.
    String folder = GetModuleFolder(nullptr);
    EXPECT_EQ(folder.GetText()[folder.GetLength() - 1], '/');
    // The program's file has no extension: it must not be taken for a folder.
    EXPECT_EQ(std::string((folder + String(self.filename().string())).GetText()), std::string(path.GetText()));
    EXPECT_TRUE(std::filesystem::is_directory(folder.GetText()));
}
