#pragma once
// Run-time libraries: loading a shared library by path or name, looking up its
// exports and finding a library the process has already loaded.
//
// A name without '/' is found by one search, the same for every library loaded by
// name: beside the program, then each folder of LD_LIBRARY_PATH (as it is when the
// search runs), then each folder of the program's run path, then the system's
// (a library of that file name already loaded, the loader's cache and default
// folders). A relative folder names the current one and is never searched, nor
// any folder below it. The system loader's own search looks in sub-folders of
// each folder of its list as well (glibc-hwcaps/x86-64-v4/, -v3/, -v2/ and older
// ones such as tls/ and x86_64/), so a name is handed to it only while every
// folder of its list is absolute; otherwise the system's step reads the loader's
// cache and the absolute folders of its list here and loads the full path. A path
// is taken as given. The documented link lines of the
// library give a program a run path naming the folder of the run-time libraries we
// build: bin/ of a build folder, lib/tindravel/ of an installation
// (docs/library.md).
//
// A library that exports QORHOST_Bind is handed the program's functions it calls
// as soon as it is loaded (platform/runtime_host.h).

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace QOR::Platform {

// The folders the search looks in before the system's, in order: programFolder,
// then those of ldLibraryPath, then those of runPath (both lists split at ':' and
// ';', "$ORIGIN" and "${ORIGIN}" standing for programFolder); empty and relative
// entries are left out, and each folder is named once.
std::vector<std::string> LibrarySearchFolders(const std::string& programFolder, const char* ldLibraryPath,
                                              const char* runPath);
// LibrarySearchFolders of this process as it is now: the program's folder,
// LD_LIBRARY_PATH and the program's run path. For what looks for a library
// without loading it (the installation check), so that it finds what a load would.
std::vector<std::string> ProgramLibrarySearchFolders();
// The program's run path (DT_RUNPATH, else DT_RPATH), as written; "" without one.
std::string GetProgramRunPath();
// The full path of the file the search loads for a name without '/': the first of
// LibrarySearchFolders for this process that holds it, else a library of that file
// name already loaded, else "" (the loader's cache is asked only by loading). A
// path is returned as given.
std::string FindLibrary(const char* nameOrPath);

// The file the system loader reads its cache from (/etc/ld.so.cache).
extern const char* const kLoaderCacheFile;
// The full path the loader's cache (the size bytes of such a file) gives for a
// file name: the first entry for this machine's libraries made for every
// processor of its kind; "" when there is none or the bytes are no cache.
std::string LoaderCacheEntry(const void* bytes, size_t size, const char* fileName);
// LoaderCacheEntry of the file cacheFile, mapped; "" when it cannot be mapped
// (missing, unreadable, empty, or no regular file).
std::string FindInLoaderCache(const char* cacheFile, const char* fileName);

// Loads a library with all its symbols bound at once. Null on failure; the
// loader's reason, which names the library, is then in GetLibraryErrorText.
HMODULE LoadLibrary(const char* nameOrPath);
// Undoes one LoadLibrary; the library goes when its last user frees it. False for null.
bool FreeLibrary(HMODULE module);
// The address of an export, or null when the library does not export the name.
void* GetProcAddress(HMODULE module, const char* name);
// The loader's text for the last failure of LoadLibrary on this thread ("" when none).
const char* GetLibraryErrorText();
// A library already loaded in the process whose file name (without folder) is
// fileName, or null. Adds no reference: the handle stays valid while the library
// stays loaded.
HMODULE GetModuleHandle(const char* fileName);

}  // namespace QOR::Platform
