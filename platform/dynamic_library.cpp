#include "platform/dynamic_library.h"

#include "platform/process.h"
#include "platform/runtime_host.h"

#include <dlfcn.h>
#include <unistd.h>
#include <link.h>

#include <cstring>
#include <string>

namespace QOR::Platform {

namespace {

thread_local std::string t_lastLoadError;

struct LoadedSearch {
    const char* fileName;
    std::string path;
};

int MatchLoadedObject(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<LoadedSearch*>(data);
    const char* path = info->dlpi_name;
    if (path == nullptr || path[0] == '\0') return 0;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (std::strcmp(name, search->fileName) != 0) return 0;
    search->path = path;
    return 1;
}

}  // namespace

HMODULE LoadLibrary(const char* nameOrPath) {
    t_lastLoadError.clear();
    if (nameOrPath == nullptr || nameOrPath[0] == '\0') {
        t_lastLoadError = "no library name";
        return nullptr;
    }
    void* handle = nullptr;
    // A bare file name is looked for beside the program first, as the system
    // loader looks in the application's folder, then along the usual search.
    if (std::strchr(nameOrPath, '/') == nullptr) {
        std::string beside = GetExecutablePath();
        std::string::size_type slash = beside.rfind('/');
        if (slash != std::string::npos) {
            beside = beside.substr(0, slash + 1) + nameOrPath;
            if (access(beside.c_str(), R_OK) == 0) handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    if (handle == nullptr) handle = dlopen(nameOrPath, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        t_lastLoadError = text != nullptr ? text : "unknown error";
        return nullptr;
    }
    // A run-time library of ours is handed the program's functions it calls.
    dlerror();
    if (auto bind = reinterpret_cast<HostBindFunction>(dlsym(handle, kHostBindExport))) {
        if (bind(&FindHostFunction) == 0) {
            t_lastLoadError = std::string(nameOrPath) + ": the library refused the program's functions";
            dlclose(handle);
            return nullptr;
        }
    }
    return handle;
}

bool FreeLibrary(HMODULE module) { return module != nullptr && dlclose(module) == 0; }

void* GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    dlerror();
    return dlsym(module, name);
}

const char* GetLibraryErrorText() { return t_lastLoadError.c_str(); }

HMODULE GetModuleHandle(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') return nullptr;
    LoadedSearch search{fileName, {}};
    if (dl_iterate_phdr(MatchLoadedObject, &search) == 0) return nullptr;
    void* handle = dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    // RTLD_NOLOAD still counts a reference; give it back so the caller owns none.
    if (handle != nullptr) dlclose(handle);
    return handle;
}

}  // namespace QOR::Platform
