#include "platform/dynamic_library.h"

#include "platform/process.h"
#include "platform/runtime_host.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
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

std::vector<std::string> LibrarySearchFolders(const std::string& programFolder, const char* ldLibraryPath,
                                              const char* runPath) {
    std::vector<std::string> folders;
    auto add = [&](std::string folder) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // A relative folder is one below the current folder, where a planted file would run.
        if (folder.empty() || folder[0] != '/') return;
        for (const std::string& known : folders)
            if (known == folder) return;
        folders.push_back(folder);
    };
    auto addList = [&](const char* list) {
        if (list == nullptr) return;
        std::string text(list);
        size_t start = 0;
        for (;;) {
            size_t end = text.find_first_of(":;", start);
            std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            for (const char* origin : {"${ORIGIN}", "$ORIGIN"}) {
                for (size_t at = entry.find(origin); at != std::string::npos; at = entry.find(origin, at))
                    entry.replace(at, std::strlen(origin), programFolder), at += programFolder.size();
            }
            // Other loader tokens ($LIB, $PLATFORM) name folders this search does not guess.
            if (entry.find('$') == std::string::npos) add(entry);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    };
    add(programFolder);
    addList(ldLibraryPath);
    addList(runPath);
    return folders;
}

namespace {

struct RunPathSearch {
    std::string runPath;
};

// The first object the loader lists is the program.
int ReadProgramRunPath(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<RunPathSearch*>(data);
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    }
    if (dynamic == nullptr) return 1;
    uintptr_t strings = 0;
    long runPath = -1, rPath = -1;
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_STRTAB) strings = entry->d_un.d_ptr;
        if (entry->d_tag == DT_RUNPATH) runPath = static_cast<long>(entry->d_un.d_val);
        if (entry->d_tag == DT_RPATH) rPath = static_cast<long>(entry->d_un.d_val);
    }
    long offset = runPath >= 0 ? runPath : rPath;
    if (strings == 0 || offset < 0) return 1;
    // The loader relocates the table's address in place where the section is writable.
    if (strings < info->dlpi_addr) strings += info->dlpi_addr;
    search->runPath = reinterpret_cast<const char*>(strings) + offset;
    return 1;
}

std::string ProgramFolder() {
    std::string program = GetExecutablePath();
    std::string::size_type slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

bool IsLoadableFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), R_OK) == 0;
}

// Whether a relative folder of the loader's own list (an entry of LD_LIBRARY_PATH
// as the program started, or of the run path) holds fileName: the loader would
// take it from below the current folder.
bool LoaderWouldLookBelowCurrentFolder(const char* fileName) {
    void* program = dlopen(nullptr, RTLD_LAZY);
    if (program == nullptr) return false;
    Dl_serinfo size;
    bool found = false;
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::unique_ptr<char[]> block(new char[size.dls_size]);
        auto* list = reinterpret_cast<Dl_serinfo*>(block.get());
        *list = size;
        if (dlinfo(program, RTLD_DI_SERINFO, list) == 0) {
            for (unsigned i = 0; i < list->dls_cnt && !found; ++i) {
                const char* folder = list->dls_serpath[i].dls_name;
                if (folder != nullptr && folder[0] != '/')
                    found = IsLoadableFile(std::string(folder[0] != '\0' ? folder : ".") + "/" + fileName);
            }
        }
    }
    dlclose(program);
    return found;
}

}  // namespace

std::string GetProgramRunPath() {
    RunPathSearch search;
    dl_iterate_phdr(ReadProgramRunPath, &search);
    return search.runPath;
}

std::string FindLibrary(const char* nameOrPath) {
    if (nameOrPath == nullptr || nameOrPath[0] == '\0') return std::string();
    if (std::strchr(nameOrPath, '/') != nullptr) return nameOrPath;
    const char* ldLibraryPath = secure_getenv("LD_LIBRARY_PATH");
    const std::string runPath = GetProgramRunPath();
    for (const std::string& folder : LibrarySearchFolders(ProgramFolder(), ldLibraryPath, runPath.c_str())) {
        std::string path = folder + "/" + nameOrPath;
        if (IsLoadableFile(path)) return path;
    }
    LoadedSearch loaded{nameOrPath, {}};
    if (dl_iterate_phdr(MatchLoadedObject, &loaded) != 0) return loaded.path;
    return std::string();
}

HMODULE LoadLibrary(const char* nameOrPath) {
    t_lastLoadError.clear();
    if (nameOrPath == nullptr || nameOrPath[0] == '\0') {
        t_lastLoadError = "no library name";
        return nullptr;
    }
    void* handle = nullptr;
    const std::string path = FindLibrary(nameOrPath);
    if (!path.empty()) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else if (LoaderWouldLookBelowCurrentFolder(nameOrPath)) {
        t_lastLoadError = std::string(nameOrPath) +
                          ": found only in a folder relative to the current one, which is never searched";
        return nullptr;
    } else {
        // The system's cache and default folders.
        handle = dlopen(nameOrPath, RTLD_NOW | RTLD_LOCAL);
    }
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
