// The loader's tests run this program with the environment and run path under
// test (the system loader reads LD_LIBRARY_PATH and the run path as a program
// starts). "load NAME..." loads each name through the library's search; "system
// NAME..." hands each to the system loader itself, to show what it would take.
// One line each: "NAME: loaded PATH" or "NAME: failed REASON".

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

#include "platform/dynamic_library.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool system = std::strcmp(argv[1], "system") == 0;
    for (int i = 2; i < argc; ++i) {
        void* handle = system ? dlopen(argv[i], RTLD_NOW | RTLD_LOCAL) : QOR::Platform::LoadLibrary(argv[i]);
        if (handle == nullptr) {
            std::printf("%s: failed %s\n", argv[i], system ? dlerror() : QOR::Platform::GetLibraryErrorText());
            continue;
        }
        link_map* map = nullptr;
        dlinfo(handle, RTLD_DI_LINKMAP, &map);
        std::printf("%s: loaded %s\n", argv[i], map != nullptr ? map->l_name : "?");
    }
    return 0;
}
