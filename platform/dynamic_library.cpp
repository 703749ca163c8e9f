#include "platform/dynamic_library.h"

#include "platform/mapped_file.h"
#include "platform/process.h"
#include "platform/runtime_host.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// ---- The loader's cache ----
//
// The file ldconfig writes (glibc's "glibc-ld.so.cache1.1" layout, alone or after
// the old "ld.so-1.7.0" table): a header, entries of 24 bytes {flags, name offset,
// path offset, OS version, hardware capabilities} and the strings they point
// into, offsets counted from the header's start.

namespace {

constexpr char kOldCacheMagic[] = "ld.so-1.7.0";
constexpr char kCacheMagic[] = "glibc-ld.so.cache1.1";
constexpr size_t kCacheHeaderBytes = 48, kCacheEntryBytes = 24;
constexpr size_t kOldCacheHeaderBytes = 16, kOldCacheEntryBytes = 12;
// A cache larger than this is no cache ldconfig writes.
constexpr size_t kCacheFileMax = size_t{64} << 20;
#if defined(__x86_64__) && defined(__LP64__)
// An ELF library of the C library's ABI for x86-64.
constexpr int32_t kCacheFlagsOfThisMachine = 0x0303;
#else
constexpr int32_t kCacheFlagsOfThisMachine = -1;  // no entry is taken
#endif

uint32_t Read32(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The NUL-terminated string at offset of the size bytes at base; null when it
// does not end inside them.
const char* CacheString(const unsigned char* base, size_t size, uint32_t offset) {
    if (offset >= size) return nullptr;
    const void* end = std::memchr(base + offset, '\0', size - offset);
    return end != nullptr ? reinterpret_cast<const char*>(base + offset) : nullptr;
}

}  // namespace

const char* const kLoaderCacheFile = "/etc/ld.so.cache";

std::string LoaderCacheEntry(const void* bytes, size_t size, const char* fileName) {
    if (bytes == nullptr || fileName == nullptr || fileName[0] == '\0') return std::string();
    const auto* base = static_cast<const unsigned char*>(bytes);
    if (size >= kOldCacheHeaderBytes && std::memcmp(base, kOldCacheMagic, sizeof kOldCacheMagic - 1) == 0) {
        // The old table first; the new layout follows it, aligned to 8 bytes.
        const uint64_t oldEnd = kOldCacheHeaderBytes + uint64_t{Read32(base + 12)} * kOldCacheEntryBytes;
        const uint64_t start = (oldEnd + 7) / 8 * 8;
        if (start >= size) return std::string();
        base += start;
        size -= static_cast<size_t>(start);
    }
    if (size < kCacheHeaderBytes || std::memcmp(base, kCacheMagic, sizeof kCacheMagic - 1) != 0) return std::string();
    // Byte order: 0 unknown (older ldconfig), 2 little endian, 3 big endian.
    if (base[28] != 0 && base[28] != 2) return std::string();
    const uint64_t count = Read32(base + 20);
    if (count > (size - kCacheHeaderBytes) / kCacheEntryBytes) return std::string();
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* entry = base + kCacheHeaderBytes + i * kCacheEntryBytes;
        uint64_t hardware;
        std::memcpy(&hardware, entry + 16, sizeof hardware);
        // Only entries every processor runs: one made for a hardware level is
        // the loader's own choice.
        if (static_cast<int32_t>(Read32(entry)) != kCacheFlagsOfThisMachine || hardware != 0) continue;
        const char* name = CacheString(base, size, Read32(entry + 4));
        if (name == nullptr || std::strcmp(name, fileName) != 0) continue;
        const char* path = CacheString(base, size, Read32(entry + 8));
        // ldconfig lists absolute folders only; anything else is not taken.
        if (path != nullptr && path[0] == '/') return path;
    }
    return std::string();
}

std::string FindInLoaderCache(const char* cacheFile, const char* fileName) {
    if (cacheFile == nullptr) return std::string();
    // Mapped, as the loader reads it: nothing is copied, and a file that is no
    // regular file is refused rather than read.
    MappedView view;
    int error = 0;
    if (MapFileReadOnly(cacheFile, &view, &error) != MapFileResult::Ok) return std::string();
    std::string path;
    if (view.size <= kCacheFileMax) path = LoaderCacheEntry(view.data, view.size, fileName);
    UnmapFile(&view);
    return path;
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

// The system loader's own list for a library the program loads by name, as the
// loader reports it: the program's DT_RPATH, LD_LIBRARY_PATH as the program
// started, its DT_RUNPATH and the system's default folders; an empty entry is
// ".". Empty when the loader does not answer.
std::vector<std::string> LoaderSearchList() {
    std::vector<std::string> list;
    void* program = dlopen(nullptr, RTLD_LAZY);
    if (program == nullptr) return list;
    Dl_serinfo size;
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::unique_ptr<char[]> block(new char[size.dls_size]);
        auto* serinfo = reinterpret_cast<Dl_serinfo*>(block.get());
        *serinfo = size;
        if (dlinfo(program, RTLD_DI_SERINFO, serinfo) == 0) {
            for (unsigned i = 0; i < serinfo->dls_cnt; ++i) {
                const char* folder = serinfo->dls_serpath[i].dls_name;
                list.push_back(folder != nullptr && folder[0] != '\0' ? folder : ".");
            }
        }
    }
    dlclose(program);
    return list;
}

// Whether the system loader's own search could reach below the current folder:
// one of its folders is relative (and so is each sub-folder it searches there,
// glibc-hwcaps/x86-64-v3/ and the others), or the loader did not say.
bool LoaderSearchReachesRelativeFolders(const std::vector<std::string>& list) {
    if (list.empty()) return true;
    for (const std::string& folder : list)
        if (folder[0] != '/') return true;
    return false;
}

// The system's step of the search, taken without the loader's own search: the
// loader's cache, then each absolute folder of its list (ending with the
// system's default folders). "" when none holds the name.
std::string FindInSystemFolders(const char* fileName, const std::vector<std::string>& list) {
    std::string path = FindInLoaderCache(kLoaderCacheFile, fileName);
    if (!path.empty() && IsLoadableFile(path)) return path;
    for (const std::string& folder : list) {
        if (folder[0] != '/') continue;
        path = folder + "/" + fileName;
        if (IsLoadableFile(path)) return path;
    }
    return std::string();
}

}  // namespace

std::string GetProgramRunPath() {
    RunPathSearch search;
    dl_iterate_phdr(ReadProgramRunPath, &search);
    return search.runPath;
}

std::vector<std::string> ProgramLibrarySearchFolders() {
    return LibrarySearchFolders(ProgramFolder(), secure_getenv("LD_LIBRARY_PATH"), GetProgramRunPath().c_str());
}

std::string FindLibrary(const char* nameOrPath) {
    if (nameOrPath == nullptr || nameOrPath[0] == '\0') return std::string();
    if (std::strchr(nameOrPath, '/') != nullptr) return nameOrPath;
    for (const std::string& folder : ProgramLibrarySearchFolders()) {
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
    std::string path = FindLibrary(nameOrPath);
    if (path.empty()) {
        // The system's step. A bare name goes to the loader's own search only
        // while every folder of its list is absolute: it also looks in sub-folders
        // of each (glibc-hwcaps/x86-64-v3/ and others), so a relative folder would
        // reach below the current one. Otherwise the step is taken here and the
        // library loaded by its full path.
        const std::vector<std::string> list = LoaderSearchList();
        if (LoaderSearchReachesRelativeFolders(list)) {
            path = FindInSystemFolders(nameOrPath, list);
            if (path.empty()) {
                t_lastLoadError = std::string(nameOrPath) + ": cannot open shared object file: No such file or directory";
                return nullptr;
            }
        }
    }
    void* handle = dlopen(path.empty() ? nameOrPath : path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
