#pragma once
// The kinds of target a writer of a named file meets, and what must become of
// each: a missing file is made, a regular file takes the new bytes, a symbolic link
// keeps leading to its file (which takes them), a pipe or device is written in
// place and stays what it is, and a write that fails leaves the old bytes and no
// stray file beside them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tests/file_size_limit.h"
#include "platform/tests/scratch_folder.h"

namespace TargetKinds {

// Writes the same bytes each time as the named file; true when it says it did.
using Writer = std::function<bool(const std::string& target)>;

inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs write over every kind of target (the bytes of its first, a new file, must
// be fewer than a pipe holds) and checks what became of each. A writer that does
// not write pipes (writesPipes false) must refuse one and leave it a pipe.
inline void ExpectTargetsKeepTheirKind(const Writer& write, bool writesPipes = true) {
    namespace fs = std::filesystem;
    ScratchFolder folder;
    const std::string fresh = folder / "new.out";
    ASSERT_TRUE(write(fresh)) << "a new file";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(fresh)));
    const std::string bytes = ScratchFolder::Read(fresh);
    ASSERT_FALSE(bytes.empty());
    ASSERT_LT(bytes.size(), 65536u);

    const std::string regular = folder.Write("regular.out", "old");
    EXPECT_TRUE(write(regular)) << "a regular file";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(regular)));
    EXPECT_EQ(ScratchFolder::Read(regular), bytes);

    const std::string linked = folder.Write("linked.out", "old"), link = folder / "link.out";
    fs::create_symlink(linked, link);
    EXPECT_TRUE(write(link)) << "a link";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), linked);
    EXPECT_EQ(ScratchFolder::Read(linked), bytes);

    // A pipe with a reader waiting: the bytes go through it.
    const std::string pipe = folder / "pipe.out";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(write(pipe), writesPipes) << "a pipe";
    std::string piped;
    char buffer[4096];
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) piped.append(buffer, static_cast<size_t>(got));
    close(reader);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_EQ(piped, writesPipes ? bytes : "");

    EXPECT_TRUE(write("/dev/null")) << "a device";
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(write("/dev/full")) << "a device that takes no bytes";
        EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/full")));
    }

    // Writes that fail keep the old bytes, through a link too.
    const std::string kept = folder.Write("kept.out", "old"), keptLinked = folder.Write("kept-linked.out", "old");
    const std::string keptLink = folder / "kept-link.out";
    fs::create_symlink(keptLinked, keptLink);
    {
        FileSizeLimit full(1);
        EXPECT_FALSE(write(kept)) << "a failing write";
        EXPECT_FALSE(write(keptLink)) << "a failing write through a link";
    }
    EXPECT_EQ(ScratchFolder::Read(kept), "old");
    EXPECT_TRUE(fs::is_symlink(keptLink));
    EXPECT_EQ(ScratchFolder::Read(keptLinked), "old");

    const std::vector<std::string> expected = {"kept-link.out", "kept-linked.out", "kept.out",    "link.out",
                                               "linked.out",    "new.out",         "pipe.out",    "regular.out"};
    EXPECT_EQ(Entries(folder.Path()), expected) << "no file is left beside the targets";
}

}  // namespace TargetKinds
