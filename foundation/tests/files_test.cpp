/*
 * Tests the file helpers against real files in a scratch folder: existence, deletion, listings,
 * joined paths, version records, times and temporary names. Two styles of failure run through
 * them. Deletion, reading a write time and creating a temporary file throw a message that ends in
 * the system's text, while existence checks, listings, path joining and version reading answer
 * with 0 or an empty result. Paths may use a slash or a backslash as the separator.
 */
#include "foundation/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text_exception.h"
#include "foundation/tests/test_helpers.h"
#include "foundation/tests/versioned_library.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

TEST(Files, ExistenceOfFilesAndPaths) {
    ScratchFolder dir;
    std::string file = dir.Write("a.txt", "x");
    // The three forms of the argument, C text, std::string and String, must agree.
    EXPECT_EQ(FileExists(file.c_str()), 1);
    EXPECT_EQ(FileExists(file), 1);
    EXPECT_EQ(FileExists(String(file)), 1);
    EXPECT_EQ(FileExists((dir.Path() + "\\a.txt").c_str()), 1);
    EXPECT_EQ(FileExists(dir.Path()), 0);  // a folder is not a file
    // Nor is a pipe: answering must not wait for a writer.
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    EXPECT_EQ(FileExists(dir / "pipe.jpg"), 0);
    EXPECT_EQ(PathExists((dir / "pipe.jpg").c_str()), 1);
    EXPECT_EQ(FileExists(dir / "missing"), 0);
    // Null and empty text are valid questions with the answer 0, not errors.
    EXPECT_EQ(FileExists(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(FileExists(""), 0);

    EXPECT_EQ(PathExists(file.c_str()), 1);
    EXPECT_EQ(PathExists(dir.Path().c_str()), 1);
    // A separator at the end, of either kind, does not hide an existing folder, and the root
    // consists of nothing but its separator.
    EXPECT_EQ(PathExists((dir.Path() + "/").c_str()), 1);
    EXPECT_EQ(PathExists((dir.Path() + "\\").c_str()), 1);
    EXPECT_EQ(PathExists("/"), 1);
    EXPECT_EQ(PathExists((dir / "missing").c_str()), 0);
    EXPECT_EQ(PathExists(""), 0);
}

TEST(Files, DeleteReportsTheSystemText) {
    ScratchFolder dir;
    std::string file = dir.Write("a.txt", "x");
    EXPECT_EQ(DeleteFileOrThrow(file.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(MessageOf([&] { DeleteFileOrThrow(file.c_str()); }),
              "Can't delete file '" + file + "'! No such file or directory");
    // A very long path: the message stays within the bounded length.
    std::string longPath = dir.Path() + "/" + std::string(3000, 'n');
    std::string message = MessageOf([&] { DeleteFileOrThrow(longPath.c_str()); });
    EXPECT_LE(message.size(), static_cast<size_t>(kSystemErrorTextMax));
    // The text is cut at its end, so the start with the operation and the folder survives. rfind
    // with position 0 tests for a prefix.
    EXPECT_EQ(message.rfind("Can't delete file '" + dir.Path(), 0), 0u);
}

TEST(Files, ListingsAreSortedAndMasksIgnoreCase) {
    ScratchFolder dir;
    for (const char* name : {"IMG_2.JPG", "img_1.jpg", "b.png", "c.PNG", "d.gif", "noext"}) dir.Write(name, "x");
    // This folder's name fits the *.JPG mask, so the file listing below would show it if folders
    // were not filtered out.
    std::filesystem::create_directory(dir / "sub.jpg");
    std::filesystem::create_directory(dir / "album");
    const std::string p = dir.Path() + "/";

    // The stale entry must vanish, because the last argument 1 clears the list first.
    std::vector<String> files{String("stale")};
    ListFiles(dir.Path(), "*.JPG;*.png", &files, 1);
    // Masks ignore case but sorting does not: capitals come before small letters, so IMG_2.JPG
    // stands ahead of b.png.
    EXPECT_EQ(Texts(files), (std::vector<std::string>{p + "IMG_2.JPG", p + "b.png", p + "c.PNG", p + "img_1.jpg"}));

    // The backslash at the end of the folder is replaced by the slash seen in the results, and *.*
    // also takes noext, a name without a dot.
    ListFiles(dir.Path() + "\\", "*.*", &files, 1);  // never a folder
    EXPECT_EQ(Texts(files), (std::vector<std::string>{p + "IMG_2.JPG", p + "b.png", p + "c.PNG", p + "d.gif",
                                                      p + "img_1.jpg", p + "noext"}));
    ListFiles(dir.Path(), "*.gif", &files, 0);  // appended without clearing
    // Six files from the previous listing and one more, although d.gif is now in the list twice:
    // appending does not remove duplicates.
    EXPECT_EQ(files.size(), 7u);
    EXPECT_EQ(files.back(), String(p + "d.gif"));

    std::vector<String> folders;
    ListFolders(dir.Path(), "*.*", &folders, 1);
    EXPECT_EQ(Texts(folders), (std::vector<std::string>{p + "album", p + "sub.jpg"}));

    std::vector<String> all;
    // Files and folders together: six and two.
    EnumerateFolder(dir.Path(), "*", &all, 1, 1, 1);
    EXPECT_EQ(all.size(), 8u);

    std::vector<String> none;
    // A missing folder gives an empty list just like a mask without matches; neither throws.
    ListFiles(dir / "missing", "*.*", &none, 1);
    ListFiles(dir.Path(), "*.tif", &none, 1);
    EXPECT_TRUE(none.empty());
}

TEST(Files, PatternWithAFolderSearchesThere) {
    ScratchFolder dir;
    std::filesystem::create_directory(dir / "sub");
    dir.Write("sub/a.jpg", "x");
    std::vector<String> files;
    ListFiles(dir.Path(), "sub/*.jpg", &files, 1);
    // Entries are named after the given folder, as the search returns bare names.
    EXPECT_EQ(Texts(files), (std::vector<std::string>{dir.Path() + "/a.jpg"}));
}

TEST(Files, CombineIfExists) {
    ScratchFolder dir;
    dir.Write("a.txt", "x");
    // With or without a separator at the end of the folder, the result has exactly one slash
    // between the parts.
    EXPECT_EQ(CombineIfExists(dir.Path(), "a.txt"), String(dir / "a.txt"));
    EXPECT_EQ(CombineIfExists(dir.Path() + "/", "a.txt"), String(dir / "a.txt"));
    EXPECT_EQ(CombineIfExists(dir.Path() + "\\", "a.txt"), String(dir / "a.txt"));
    // A file that is not there gives an empty text, and so does an empty folder or an empty name,
    // so callers can test the result alone.
    EXPECT_EQ(CombineIfExists(dir.Path(), "b.txt"), String());
    EXPECT_EQ(CombineIfExists("", "a.txt"), String());
    EXPECT_EQ(CombineIfExists(dir.Path(), ""), String());
}

TEST(Files, VersionIsAbsentOnThisPlatform) {
    // The values start away from zero to show that both are cleared when the running program
    // yields no version.
    DWORD ms = 1, ls = 2;
    EXPECT_EQ(GetFileVersion("/proc/self/exe", &ms, &ls), 0);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(ls, 0u);
}

TEST(Files, VersionIsReadFromTheLibrarysVersionRecord) {
    ScratchFolder dir;
    std::string patched = dir / "patched.so";
    // 65535 is the largest value that fits a 16-bit part; it would expose a sign extension or a
    // carry into the neighbouring part.
    WriteVersionedLibrary(patched, 1, 2, 65535, 4);
    std::string library = ScratchFolder::Read(TINDRAVEL_TEST_VERSIONED_DLL);
    // The record's bytes alone, outside a library's section, are no version.
    size_t record = library.find(std::string("TDVERSN\0", 8));
    ASSERT_NE(record, std::string::npos);
    std::string loose = dir.Write("loose.bin", library.substr(record, 16));
    std::string text = dir.Write("text.dll", "MZ not a library");
    struct Case {
        std::string path;
        int result;
        DWORD ms, ls;
    };
    // Two parts share each 32-bit value, the first in the upper half: 5 and 0 give 0x00050000, 5
    // and 6 give 0x00050006, and 65535 and 4 give 0xFFFF0004.
    for (const Case& c : std::vector<Case>{{TINDRAVEL_TEST_VERSIONED_DLL, 1, 0x00050000, 0x00050006},
                                           {patched, 1, 0x00010002, 0xFFFF0004},
                                           {patched + "-missing", 0, 0, 0},
                                           {loose, 0, 0, 0},
                                           {text, 0, 0, 0},
                                           {dir.Path(), 0, 0, 0}}) {
        // Starting at 7 shows that a refusal writes zeros and does not leave the caller's values
        // standing.
        DWORD ms = 7, ls = 7;
        EXPECT_EQ(GetFileVersion(c.path.c_str(), &ms, &ls), c.result) << c.path;
        EXPECT_EQ(ms, c.ms) << c.path;
        EXPECT_EQ(ls, c.ls) << c.path;
    }
}

TEST(Files, DamagedLibrariesHaveNoVersion) {
    ScratchFolder dir;
    std::string library = ScratchFolder::Read(TINDRAVEL_TEST_VERSIONED_DLL);
    // The cuts and the overwritten offsets below need a file longer than the 64-byte ELF header.
    ASSERT_GT(library.size(), 64u);
    std::vector<std::string> damaged;
    // Cuts inside the marker region and one byte short of the header, a header with nothing after
    // it, half a file, and a file that lacks its last byte. Reading must stay within what is
    // there.
    for (size_t length : {size_t{0}, size_t{4}, size_t{63}, size_t{64}, library.size() / 2, library.size() - 1})
        damaged.push_back(library.substr(0, length));
    // Section header table offset, entry count and name-table index (e_shoff at 40,
    // e_shnum at 60, e_shstrndx at 62) set to huge values.
    for (size_t offset : {40, 60, 62}) {
        std::string bad = library;
        // The offset field is 8 bytes wide, the other two are 2. With all bits set, offset plus
        // table size wraps past 64 bits to a small number, so a bounds check that adds first would
        // be fooled.
        for (size_t i = offset; i < offset + (offset == 40 ? 8 : 2); ++i) bad[i] = '\xFF';
        damaged.push_back(bad);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        std::string path = dir.Write("damaged" + std::to_string(i), damaged[i]);
        DWORD ms = 7, ls = 7;
        EXPECT_EQ(GetFileVersion(path.c_str(), &ms, &ls), 0) << i;
        // The OR is zero just when both halves are.
        EXPECT_EQ(ms | ls, 0u) << i;
    }
}

TEST(Files, LastWriteTime) {
    ScratchFolder dir;
    std::string file = dir.Write("a.txt", "x");
    // The first entry is the access time, the second the modification time. Whole seconds are used
    // so that the conversion to FILETIME and back can be compared exactly.
    timespec times[2] = {{1246365296, 0}, {1246365296, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    FILETIME written;
    GetFileLastWriteTime(file.c_str(), &written);
    EXPECT_EQ(Platform::FileTimeToUnixTime(written), 1246365296);
    std::string missing = dir / "missing.txt";
    EXPECT_EQ(MessageOf([&] { GetFileLastWriteTime(missing.c_str(), &written); }),
              "Can't open file '" + missing + "'! No such file or directory");
}

TEST(Files, TemporaryFiles) {
    ScratchFolder dir;
    {
        ScopedEnv tmp("TMPDIR", dir.Path().c_str());
        // The folder comes back with a separator at its end, although TMPDIR was set without one.
        EXPECT_EQ(GetTempFolder(), String(dir.Path() + "/"));
        String name = CreateTempFileName("qoricc");
        EXPECT_EQ(name.StartsWith((dir.Path() + "/qoricc").c_str(), 1), 1);
        // The file is created together with its name. That reserves it, so the next call with the
        // same prefix has to find another name.
        EXPECT_EQ(FileExists(name), 1);
        EXPECT_NE(CreateTempFileName("qoricc"), name);
    }
    // TMPDIR now names a folder that does not exist, so the file cannot be created and the call
    // throws.
    ScopedEnv gone("TMPDIR", (dir / "gone").c_str());
    EXPECT_EQ(MessageOf([] { CreateTempFileName("x"); }),
              "Can't get name of temporary file! No such file or directory");
}

TEST(Files, CurrentTimeFormatted) {
    String year = FormatCurrentTime("%Y");
    EXPECT_EQ(year.GetLength(), 4);
    EXPECT_GE(atoi(year.GetText()), 2024);
    // Four digits for the year and two each for the five other fields make 14.
    EXPECT_EQ(FormatCurrentTime("%Y%m%d%H%M%S").GetLength(), 14);
    // A result beyond 127 characters gives an empty text.
    EXPECT_EQ(FormatCurrentTime(std::string(200, 'x').c_str()), String());
}
