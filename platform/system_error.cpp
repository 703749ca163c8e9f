#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace QOR::Platform {

int GetLastSystemError() { return errno; }

void SetLastSystemError(int error) { errno = error; }

std::string SystemErrorText(int error) {
    if (error == 0) return std::string();
    char buffer[512];
    buffer[0] = '\0';
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    if (text == nullptr) return std::string();
    std::string result(text);
    if (result.rfind("Unknown error", 0) == 0) return std::string();
    return result;
}

}  // namespace QOR::Platform
