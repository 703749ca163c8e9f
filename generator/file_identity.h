#pragma once
// Files as the system tells them apart, for the rules on what a run may write: a
// log or an output never takes the place of a file the run reads or a file of the
// program's own.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace QOR {

// The path a write to path reaches: absolute, with links, "." and ".." resolved as
// far as it exists, and a link that leads nowhere yet followed to where it leads.
std::filesystem::path ResolvedPath(const std::string& path);
// The path of the entry path names: its folder resolved as ResolvedPath does, its
// last element as it is (a link there is the entry, not where it leads).
std::filesystem::path EntryPath(const std::string& path);

// One file, told apart from others as the system does: by device and inode where
// it exists, by its resolved path where it does not yet.
class CFileIdentity {
public:
    explicit CFileIdentity(const std::string& path);
    // Whether path names this file: both exist and are one, or neither exists yet
    // and both paths lead to one place.
    bool IsAt(const std::string& path) const;
    const std::filesystem::path& Resolved() const { return resolved_; }

private:
    std::filesystem::path resolved_;
    bool exists_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Files a run must not write over, each with what it is ("one of the pictures the
// run reads").
class CKeptFiles {
public:
    // Keeps the file path (links followed) and, where path is itself a link, its
    // entry too. A path where nothing is keeps nothing.
    void Add(const std::string& path, const char* what);

    struct CFound {
        std::string file;  // the kept file's path, as it was added
        const char* what = nullptr;
    };
    // The kept file that writing the entry target would replace or write through: a
    // file at target that is a kept one (the same device and inode: a hard link of
    // it too), or an entry that is one of theirs; what is null when none.
    CFound Find(const std::string& target) const;

private:
    std::map<std::pair<dev_t, ino_t>, CFound> files_;
    std::map<std::filesystem::path, CFound> entries_;
};

}  // namespace QOR
