#pragma once
// The version record of the operating system. Linux reports itself as the NT
// platform family with the kernel's major and minor release numbers.

#include <cstdint>

namespace QOR::Platform {

constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    uint32_t dwOSVersionInfoSize;   // 148, set by the caller
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Fills info (whose size field the caller sets); false when the size field is not
// that of the record.
bool GetVersionExA(OSVERSIONINFOA* info);

}  // namespace QOR::Platform
