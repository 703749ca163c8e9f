/*
 * Fills the caller's version record from uname, splitting the kernel release text into its
 * numbers.
 */
#include "platform/os_version.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

namespace QOR::Platform {

bool GetVersionExA(OSVERSIONINFOA* info) {
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return false;
    // The memset clears the size field too, so the caller's value is kept here and put back.
    uint32_t size = info->dwOSVersionInfoSize;
    memset(info, 0, sizeof(*info));
    info->dwOSVersionInfoSize = size;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    struct utsname name;
    if (uname(&name) == 0) {
        unsigned major = 0, minor = 0, patch = 0;
        // A release of "6.8.0-45-generic" gives 6, 8 and 0; a number that does not parse stays 0.
        sscanf(name.release, "%u.%u.%u", &major, &minor, &patch);
        info->dwMajorVersion = major;
        info->dwMinorVersion = minor;
        info->dwBuildNumber = patch;
        snprintf(info->szCSDVersion, sizeof(info->szCSDVersion), "%s", name.version);
    }
    return true;
}

}  // namespace QOR::Platform
