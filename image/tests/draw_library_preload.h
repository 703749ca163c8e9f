#pragma once
// Test programs that draw through the image drawer include this once.
//
// AddressSanitizer's dlopen asks the loader from its own library, whose run path
// does not name bin/: the two system drawing libraries are loaded by path first,
// and the drawer's search by name finds them loaded (their sonames are their file
// names).

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

#include <string>

inline const bool kDrawLibrariesPreloaded = [] {
    for (const char* name : {"MSVFW32.DLL", "MSIMG32.DLL"})
        dlopen((std::string(TINDRAVEL_BINARY_DIR) + "/bin/" + name).c_str(), RTLD_NOW | RTLD_GLOBAL);
    return true;
}();
#endif
