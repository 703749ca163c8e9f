#include "platform/file_replacement.h"

#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace QOR::Platform {

namespace {

// The longest file name the folder takes, in bytes.
size_t LongestNameIn(const std::string& folder) {
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
}

// Creates a new file that did not exist, with the permissions a new file of the
// user gets (0666 less the umask). The descriptor, or -1. The temporary name is
// the target's with a unique suffix; a target whose name already fills what the
// folder takes gives up as much of its own name as the suffix needs (FitName; the
// suffix alone makes it unique), so every name that can be written can be replaced.
int CreateUniqueFile(const std::string& folder, const std::string& name, const std::string& extension,
                     std::string* path) {
    static std::atomic<unsigned> counter{0};
    const size_t longest = LongestNameIn(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        char suffix[64];
        snprintf(suffix, sizeof suffix, ".%d.%lx.%u.tmp", static_cast<int>(getpid()),
                 static_cast<unsigned long>(now.tv_nsec), counter.fetch_add(1));
        std::string candidate = folder + "." + FitName(name, suffix + extension, longest - 1);
        int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *path = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool CopyContents(const std::string& from, int to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (!WriteWholly(to, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    int error = errno;
    close(in);
    errno = error;
    return ok;
}

}  // namespace

FileReplacement::~FileReplacement() {
    if (!done_ && !inPlace_ && !writePath_.empty()) unlink(writePath_.c_str());
}

bool FileReplacement::Begin(const std::string& target, bool keepContents, bool keepExtension) {
    if (target.empty()) {
        errno = ENOENT;
        return false;
    }
    target_ = target;
    char resolved[PATH_MAX];
    if (realpath(target.c_str(), resolved) != nullptr) target_ = resolved;

    struct stat info;
    bool exists = stat(target_.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        inPlace_ = true;
        writePath_ = target;
        return true;
    }
    return MakeTemporary(exists, info, keepContents, keepExtension);
}

bool FileReplacement::BeginReplacingEntry(const std::string& target) {
    const std::string name = NameOfPath(target);
    if (name.empty() || name == "." || name == "..") {
        errno = target.empty() ? ENOENT : EISDIR;
        return false;
    }
    // The entry in its folder as the folder really is.
    const std::string folder = FolderOfPath(target);
    char resolved[PATH_MAX];
    if (realpath(folder.empty() ? "." : folder.c_str(), resolved) == nullptr) return false;
    target_ = std::string(resolved) + (std::string(resolved) == "/" ? "" : "/") + name;

    struct stat info;
    bool exists = lstat(target_.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && S_ISLNK(info.st_mode)) {
        // The link goes; the new file is made as any new file is.
        exists = false;
    } else if (exists && !S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
        return false;
    }
    return MakeTemporary(exists, info, false, false);
}

bool FileReplacement::MakeTemporary(bool exists, const struct stat& info, bool keepContents, bool keepExtension) {
    if (exists && access(target_.c_str(), W_OK) != 0) return false;
    if (!exists && keepContents) {
        errno = ENOENT;
        return false;
    }

    std::string name = NameOfPath(target_);
    std::string extension;
    size_t dot = name.rfind('.');
    if (keepExtension && dot != std::string::npos && dot > 0) extension = name.substr(dot);
    int fd = CreateUniqueFile(FolderOfPath(target_), name, extension, &writePath_);
    if (fd < 0) return false;
    bool ok = true;
    if (exists) {
        // The replacement keeps what the target had: its permission bits, and its
        // owner where the caller may give it (a user can only keep their own).
        ok = fchmod(fd, info.st_mode & 07777) == 0;
        if (ok && fchown(fd, info.st_uid, info.st_gid) != 0) {
            // Not allowed to give the file away: it stays the caller's.
        }
        if (ok && keepContents) ok = CopyContents(target_, fd);
    }
    int error = errno;
    close(fd);
    if (!ok) {
        unlink(writePath_.c_str());
        writePath_.clear();
        errno = error;
    }
    return ok;
}

bool FileReplacement::Commit() {
    if (done_) return true;
    if (inPlace_) {
        done_ = true;
        return true;
    }
    if (writePath_.empty()) {
        errno = ENOENT;
        return false;
    }
    if (rename(writePath_.c_str(), target_.c_str()) != 0) return false;
    done_ = true;
    return true;
}

int TemporaryFileOwner(const std::string& name) {
    // "." + the target's name (perhaps shortened) + ".<pid>.<hex>.<n>.tmp", and the
    // target's extension after it where the writer keeps it.
    std::string rest = name;
    if (rest.size() < 4 || rest.compare(rest.size() - 4, 4, ".tmp") != 0) {
        const size_t dot = rest.rfind('.');
        if (dot == std::string::npos || dot == 0) return 0;
        rest.resize(dot);
        if (rest.size() < 4 || rest.compare(rest.size() - 4, 4, ".tmp") != 0) return 0;
    }
    if (rest.empty() || rest[0] != '.') return 0;
    rest.resize(rest.size() - 4);
    // The three numbers, last first: decimal, hexadecimal, decimal.
    const char* const digits[] = {"0123456789", "0123456789abcdef", "0123456789"};
    std::string pid;
    for (const char* allowed : digits) {
        const size_t dot = rest.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size() ||
            rest.find_first_not_of(allowed, dot + 1) != std::string::npos)
            return 0;
        pid = rest.substr(dot + 1);
        rest.resize(dot);
    }
    if (pid.size() > 9) return 0;
    return std::atoi(pid.c_str());
}

bool WriteWholly(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = write(fd, at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        at += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool WriteReplacingFile(const std::string& target, std::initializer_list<FilePiece> pieces) {
    FileReplacement replacement;
    if (!replacement.Begin(target, false)) return false;
    int fd = open(replacement.GetWritePath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    for (const FilePiece& piece : pieces) {
        if (!(ok = WriteWholly(fd, piece.data, piece.size))) break;
    }
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && replacement.Commit()) return true;
    if (!ok) errno = error;
    return false;
}

}  // namespace QOR::Platform
