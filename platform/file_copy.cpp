#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace QOR::Platform {

namespace {

// Closes a descriptor without touching errno.
void CloseQuietly(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool CopyFile(const std::string& source, const std::string& target) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat info;
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (errno == 0 || S_ISDIR(info.st_mode)) errno = EISDIR;
        else if (!S_ISREG(info.st_mode)) errno = EINVAL;
        CloseQuietly(in);
        return false;
    }
    // Written beside the target and renamed over it, so a failed copy never
    // leaves a half-written file under the target's name.
    std::string temporary = target + ".partial-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int out = mkstemp(name.data());
    if (out < 0) {
        CloseQuietly(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    mode_t mask = umask(0);
    umask(mask);
    if (ok && fchmod(out, 0644 & ~mask) != 0) ok = false;
    if (close(out) != 0) ok = false;
    CloseQuietly(in);
    if (ok && rename(name.data(), target.c_str()) != 0) ok = false;
    if (!ok) {
        int saved = errno;
        unlink(name.data());
        errno = saved;
    }
    return ok;
}

bool CreateDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

}  // namespace QOR::Platform
