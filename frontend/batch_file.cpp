#include "frontend/batch_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/text_exception.h"
#include "platform/system_error.h"

namespace QOR {

std::string QuoteForShell(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}

namespace {

[[noreturn]] void ThrowCannotCreate(const std::string& path, int error) {
    ThrowTextExceptionFormat("Cannot create file \"%s\". %s", path.c_str(),
                             Platform::SystemErrorText(error).c_str());
}

}  // namespace

void WriteBatchFile(const std::string& path, const std::string& text) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) ThrowCannotCreate(path, errno);
    int error = 0;
    if (fchmod(fd, 0644) != 0) error = errno;
    size_t done = 0;
    while (error == 0 && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        ThrowCannotCreate(path, error);
    }
}

}  // namespace QOR
