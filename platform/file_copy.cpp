/*
 * Streams one regular file in blocks into the path a FileReplacement hands out, then lets Commit
 * put the finished copy in the target's place; it also makes single folders. Commit comes last, so
 * a return before it leaves the temporary file to the replacement's destructor.
 */
#include "platform/file_copy.h"

#include "platform/file_replacement.h"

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

}  // namespace

bool CopyFile(const std::string& source, const std::string& target) {
    // O_NONBLOCK keeps this open from waiting for a writer when source is a named pipe; the
    // S_ISREG test below then refuses it.
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat info;
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (errno == 0) errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        CloseQuietly(in);
        return false;
    }
    // A failed copy never leaves a half-written file under the target's name.
    FileReplacement replacement;
    if (!replacement.Begin(target, false)) {
        CloseQuietly(in);
        return false;
    }
    int out = open(replacement.GetWritePath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 20);
    while (ok) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteWholly(out, buffer.data(), static_cast<size_t>(n));
    }
    // close can report a write error that no write call returned, so its result counts before
    // Commit may run.
    if (out >= 0 && close(out) != 0) ok = false;
    CloseQuietly(in);
    return ok && replacement.Commit();
}

bool CreateDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

}  // namespace QOR::Platform
