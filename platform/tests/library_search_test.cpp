// The one search of the run-time libraries (platform/dynamic_library.h): the
// folders it looks in, in their order, and what it never looks in.

#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/sanitizer.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

namespace P = QOR::Platform;

namespace {

using Folders = std::vector<std::string>;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The file the system loader opened for a name it loaded itself.
std::string LoadedBySystem(const char* name) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::string();
    link_map* map = nullptr;
    dlinfo(handle, RTLD_DI_LINKMAP, &map);
    std::string path = map != nullptr ? map->l_name : "";
    dlclose(handle);
    return path;
}

}  // namespace

TEST(LibrarySearch, FoldersComeInTheirOrderAndNeverNameTheCurrentOne) {
    const struct {
        const char* ldLibraryPath;
        const char* runPath;
        Folders expected;
    } cases[] = {
        {nullptr, "", {"/opt/app/bin"}},
        // LD_LIBRARY_PATH before the run path, each in its own order.
        {"/a:/b", "/opt/app/lib/tindravel", {"/opt/app/bin", "/a", "/b", "/opt/app/lib/tindravel"}},
        // ';' separates as ':' does; a trailing '/' and repeated folders change nothing.
        {"/a;/b/", "/b:/c", {"/opt/app/bin", "/a", "/b", "/c"}},
        // Empty and relative entries name the current folder: left out.
        {":.:lib:./lib:../lib", "rel/lib::", {"/opt/app/bin"}},
        {"", "/c", {"/opt/app/bin", "/c"}},
        // $ORIGIN is the program's folder.
        {"$ORIGIN/../lib",
         "${ORIGIN}/plugins:$ORIGIN",
         {"/opt/app/bin", "/opt/app/bin/../lib", "/opt/app/bin/plugins"}},
        // Other loader tokens are not guessed at.
        {"/x/$LIB", "/y/$PLATFORM:/z", {"/opt/app/bin", "/z"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(P::LibrarySearchFolders("/opt/app/bin", c.ldLibraryPath, c.runPath), c.expected)
            << (c.ldLibraryPath != nullptr ? c.ldLibraryPath : "(unset)") << " | " << c.runPath;
    }
    // A program whose folder is not known starts with LD_LIBRARY_PATH.
    EXPECT_EQ(P::LibrarySearchFolders("", "/a", "/b"), (Folders{"/a", "/b"}));
}

// The test program is linked without a run path; its own folder comes first.
TEST(LibrarySearch, TheProgramsRunPathIsRead) {
    EXPECT_EQ(P::GetProgramRunPath(), "");
    EXPECT_EQ(P::FindLibrary("no-such-library-anywhere.DLL"), "");
    EXPECT_EQ(P::FindLibrary("/some/path/X.DLL"), "/some/path/X.DLL");
}

// The system loader searches sub-folders of each folder of its list before the
// folder itself (glibc-hwcaps/x86-64-v4/, -v3/, -v2/, and with this glibc tls/ and
// x86_64/ ones); for a relative folder they lie below the current one too. A
// library planted in each, under a name of its own, never runs its constructor
// through the search, whatever relative folder the loader's list names: LD_LIBRARY_PATH
// "sub", ".", ":" or "/nonexistent:" as the program starts, or none in a program
// linked with the run path "sub". The loader itself would take every one of them,
// and a system library is still found by its name.
TEST(LibrarySearch, NothingIsLoadedFromBelowTheCurrentFolder) {
    ScratchFolder work;
    // The sub-folders, in the loader's order, as it reports them for a folder of
    // LD_LIBRARY_PATH ("" is the folder itself) while it finds the program's own
    // libraries.
    const std::string probe = work / "probe", probeName = "tindravel-probe.DLL";
    std::istringstream trace(OutputOf("LD_DEBUG=libs LD_LIBRARY_PATH=" + Quoted(probe) + " " +
                                      Quoted(TINDRAVEL_TEST_LOAD_BY_NAME) + " system " + probeName + " 2>&1"));
    std::vector<std::string> subFolders;
    for (std::string line; std::getline(trace, line);) {
        const std::string tried = "trying file=" + probe + "/";
        const size_t at = line.find(tried);
        if (at == std::string::npos) continue;
        // The program's own libraries are looked for first, in every sub-folder
        // (the loader leaves those that do not exist out of later searches).
        std::string sub = line.substr(at + tried.size());
        const size_t slash = sub.rfind('/');
        sub.resize(slash == std::string::npos ? 0 : slash);
        // The loader tries some twice (tls/x86_64/ stands for two capabilities).
        if (std::find(subFolders.begin(), subFolders.end(), sub) == subFolders.end()) subFolders.push_back(sub);
    }
    ASSERT_FALSE(subFolders.empty()) << "the system loader's trace (LD_DEBUG=libs) named no folder";
    EXPECT_EQ(subFolders.back(), "");

    // One name a sub-folder, planted there in the current folder and in sub/.
    std::vector<std::string> names;
    for (size_t k = 0; k < subFolders.size(); ++k) {
        names.push_back("PLANTED" + std::to_string(k) + ".DLL");
        for (const char* below : {"", "sub/"}) {
            const std::filesystem::path folder = work / (below + subFolders[k]);
            std::filesystem::create_directories(folder);
            std::filesystem::copy_file(TINDRAVEL_TEST_PLANTED_DLL, folder / names.back());
        }
    }
    const std::string systemLibrary = "libz.so.1";
    const std::string systemPath = P::FindInLoaderCache(P::kLoaderCacheFile, systemLibrary.c_str());

    const struct {
        const char* program;
        const char* ldLibraryPath;  // null: unset
    } cases[] = {
        {TINDRAVEL_TEST_LOAD_BY_NAME, "sub"},
        {TINDRAVEL_TEST_LOAD_BY_NAME, "."},
        {TINDRAVEL_TEST_LOAD_BY_NAME, ":"},
        {TINDRAVEL_TEST_LOAD_BY_NAME, "/nonexistent:"},
        {TINDRAVEL_TEST_LOAD_BY_NAME_RELATIVE, nullptr},
    };
    int run = 0;
    for (const auto& c : cases) {
        const bool runPath = c.ldLibraryPath == nullptr;
        SCOPED_TRACE(runPath ? std::string("run path sub") : std::string("LD_LIBRARY_PATH '") + c.ldLibraryPath + "'");
        auto runProgram = [&](const char* mode, const std::string& log) {
            std::string command = "cd " + Quoted(work.Path()) + " && env " +
                                  (runPath ? std::string("-u LD_LIBRARY_PATH") : "LD_LIBRARY_PATH=" + Quoted(c.ldLibraryPath)) +
                                  " TINDRAVEL_PLANTED_LOG=" + Quoted(log) + " " + Quoted(c.program) + " " + mode;
            for (const std::string& name : names) command += " " + name;
            if (std::string(mode) == "load") command += " " + systemLibrary;
            return OutputOf(command + " 2>&1");
        };
        const std::string ours = work / ("ours" + std::to_string(run)), theirs = work / ("theirs" + std::to_string(run));
        ++run;
        const std::string output = runProgram("load", ours);
        EXPECT_EQ(ScratchFolder::Read(ours), "") << output;
        for (const std::string& name : names)
            EXPECT_NE(output.find(name + ": failed " + name + ": cannot open shared object file: No such file or directory\n"),
                      std::string::npos)
                << output;
        if (!systemPath.empty()) {
            EXPECT_NE(output.find(systemLibrary + ": loaded " + systemPath + "\n"), std::string::npos) << output;
        }

        // The sanitizers' dlopen asks the loader from their own library, which
        // reads no run path of the program.
        if (runPath && P::kAddressSanitizer) continue;
        const std::string control = runProgram("system", theirs);
        const std::string ran = ScratchFolder::Read(theirs);
        for (size_t k = 0; k < names.size(); ++k) {
            // Named as the loader found it: "sub/...", "./..." or just the sub-folder.
            const std::string planted = (subFolders[k].empty() ? "" : subFolders[k] + "/") + names[k] + "\n";
            EXPECT_TRUE(ran.find(" " + planted) != std::string::npos || ran.find("/" + planted) != std::string::npos)
                << "the system loader did not take " << planted << control << ran;
        }
    }
}

// The loader's cache gives the file the loader itself takes for a system library.
TEST(LibrarySearch, TheLoadersCacheNamesTheSystemsLibraries) {
    if (!std::filesystem::exists(P::kLoaderCacheFile)) GTEST_SKIP() << P::kLoaderCacheFile << " is missing";
    for (const char* name : {"libz.so.1", "libm.so.6"}) {
        const std::string cached = P::FindInLoaderCache(P::kLoaderCacheFile, name);
        ASSERT_FALSE(cached.empty()) << name;
        EXPECT_TRUE(std::filesystem::equivalent(cached, LoadedBySystem(name))) << name << " " << cached;
    }
    EXPECT_EQ(P::FindInLoaderCache(P::kLoaderCacheFile, "no-such-library-anywhere.DLL"), "");
    EXPECT_EQ(P::FindInLoaderCache("/nonexistent/ld.so.cache", "libz.so.1"), "");
}

namespace {

// A cache in the layout ldconfig writes, entries {flags, name, path, hardware}.
struct CacheEntry {
    int32_t flags;
    std::string name, path;
    uint64_t hardware;
};

std::string MakeCache(const std::vector<CacheEntry>& entries, bool oldTableFirst = false) {
    auto put32 = [](std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    std::string strings;
    const size_t stringsAt = 48 + 24 * entries.size();
    std::string table;
    for (const CacheEntry& e : entries) {
        put32(table, static_cast<uint32_t>(e.flags));
        put32(table, static_cast<uint32_t>(stringsAt + strings.size()));
        strings += e.name + '\0';
        put32(table, static_cast<uint32_t>(stringsAt + strings.size()));
        strings += e.path + '\0';
        put32(table, 0);
        table.append(reinterpret_cast<const char*>(&e.hardware), 8);
    }
    std::string cache = "glibc-ld.so.cache1.1";
    put32(cache, static_cast<uint32_t>(entries.size()));
    put32(cache, static_cast<uint32_t>(strings.size()));
    cache += std::string("\x02\0\0\0", 4);
    cache += std::string(16, '\0');
    cache += table + strings;
    if (!oldTableFirst) return cache;
    // Three entries of 12 bytes: 52 bytes, the new layout at 56.
    std::string old = "ld.so-1.7.0";
    old += '\0';
    put32(old, 3);
    old += std::string(36 + 4, '\0');
    return old + cache;
}

}  // namespace

// The cache's bytes are read within their size: a damaged or foreign cache gives
// no path, and only entries for this machine made for every processor count.
TEST(LibrarySearch, TheCacheIsReadWithinItsBytes) {
    const std::vector<CacheEntry> entries = {
        {0x0303, "libhw.so", "/opt/hwcaps/libhw.so", uint64_t{1} << 62},  // a hardware level's
        {0x0003, "libhw.so", "/usr/lib32/libhw.so", 0},                   // another machine's
        {0x0303, "libhw.so", "/usr/lib/libhw.so", 0},
        {0x0303, "librel.so", "lib/librel.so", 0},  // never relative
    };
    const std::string cache = MakeCache(entries);
    auto lookUp = [](const std::string& bytes, const char* name) {
        return P::LoaderCacheEntry(bytes.data(), bytes.size(), name);
    };
    EXPECT_EQ(lookUp(cache, "libhw.so"), "/usr/lib/libhw.so");
    EXPECT_EQ(lookUp(MakeCache(entries, true), "libhw.so"), "/usr/lib/libhw.so");
    EXPECT_EQ(lookUp(cache, "librel.so"), "");
    EXPECT_EQ(lookUp(cache, "libhw"), "");
    EXPECT_EQ(lookUp(cache, ""), "");
    // Every cut of the bytes short of the last string's end gives nothing, or the
    // same answer when what it needs is still there; never a read past the end.
    const size_t needed = cache.rfind("/usr/lib/libhw.so") + std::strlen("/usr/lib/libhw.so") + 1;
    for (size_t size = 0; size < cache.size(); ++size) {
        const std::string cut = cache.substr(0, size);
        const std::string found = lookUp(cut, "libhw.so");
        EXPECT_EQ(found, size >= needed ? "/usr/lib/libhw.so" : "") << size;
    }
    // An entry count past the bytes, and string offsets past them.
    std::string counted = cache;
    counted[20] = '\x7f';
    EXPECT_EQ(lookUp(counted, "libhw.so"), "");
    std::string offsets = cache;
    for (size_t i = 0; i < entries.size(); ++i) offsets[48 + 24 * i + 7] = '\x7f';
    EXPECT_EQ(lookUp(offsets, "libhw.so"), "");
    // Big-endian and unknown layouts.
    std::string bigEndian = cache;
    bigEndian[28] = 3;
    EXPECT_EQ(lookUp(bigEndian, "libhw.so"), "");
    EXPECT_EQ(lookUp(std::string(100, 'x'), "libhw.so"), "");
    EXPECT_EQ(P::LoaderCacheEntry(nullptr, 10, "libhw.so"), "");
}
