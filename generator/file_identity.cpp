/*
 * Tells files apart by device and inode where they exist and by resolved path where they don't.
 * CKeptFiles::Add records a file under both kinds of key, and Find looks a target up by inode
 * first, then by entry path, so both must build their paths through the same two functions.
 */
#include "generator/file_identity.h"

#include <sys/stat.h>

#include <system_error>

namespace QOR {

std::filesystem::path ResolvedPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path at = std::filesystem::absolute(path, error);
    if (error) return std::filesystem::path(path).lexically_normal();
    // With /out/a linking to a missing b, the first round stops at the link /out/a and the second
    // returns /out/b. The limit ends a chain that keeps leading on.
    for (int hops = 0; hops < 40; ++hops) {
        const std::filesystem::path real = std::filesystem::weakly_canonical(at, error);
        if (error) return at.lexically_normal();
        if (!std::filesystem::is_symlink(real, error)) return real;
        const std::filesystem::path target = std::filesystem::read_symlink(real, error);
        if (error) return real;
        at = target.is_absolute() ? target : real.parent_path() / target;
    }
    return at.lexically_normal();
}

std::filesystem::path EntryPath(const std::string& path) {
    const std::filesystem::path written(path);
    std::filesystem::path name = written.filename();
    // "out/", "." and ".." have no last element to keep, so the whole path is resolved.
    if (name.empty() || name == "." || name == "..") return ResolvedPath(path);
    const std::filesystem::path folder = written.parent_path();
    return ResolvedPath(folder.empty() ? std::string(".") : folder.string()) / name;
}

CFileIdentity::CFileIdentity(const std::string& path) : resolved_(ResolvedPath(path)) {
    struct stat info;
    exists_ = stat(path.c_str(), &info) == 0;
    device_ = info.st_dev;
    inode_ = info.st_ino;
}

bool CFileIdentity::IsAt(const std::string& path) const {
    struct stat info;
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists != exists_) return false;
    if (exists) return info.st_dev == device_ && info.st_ino == inode_;
    return ResolvedPath(path) == resolved_;
}

void CKeptFiles::Add(const std::string& path, const char* what) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return;
    const CFound found{path, what};
    // emplace keeps the first record when a file is added twice, under either name.
    files_.emplace(std::make_pair(info.st_dev, info.st_ino), found);
    entries_.emplace(ResolvedPath(path), found);
    entries_.emplace(EntryPath(path), found);
}

CKeptFiles::CFound CKeptFiles::Find(const std::string& target) const {
    const std::filesystem::path entry = EntryPath(target);
    struct stat info;
    // lstat gives a link its own inode, so a link to a kept file matches only if its entry was
    // added.
    if (lstat(entry.c_str(), &info) == 0) {
        const auto file = files_.find(std::make_pair(info.st_dev, info.st_ino));
        if (file != files_.end()) return file->second;
    }
    const auto named = entries_.find(entry);
    return named != entries_.end() ? named->second : CFound{};
}

}  // namespace QOR
