#pragma once
// File-system services the library expects of its host: folder search with
// desktop-style masks, module paths, the system folders, temporary files and
// file times.
//
// Paths here are plain Linux paths ('/'); the foundation's path helpers turn '\'
// into '/' before they call in. Errors are reported through errno (the last error).

#include <cstdint>
#include <string>
#include <vector>

namespace QOR::Platform {

// A loaded module: null stands for the running program, anything else is a handle
// that dlopen returned.
using HMODULE = void*;
using HINSTANCE = HMODULE;

// 100-nanosecond intervals since 1601-01-01 00:00:00, split into two 32-bit halves.
struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// A calendar time broken into its fields (wMonth 1..12, wDayOfWeek 0 = Sunday).
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// --- Folder search -------------------------------------------------------------

struct FindEntry {
    std::string name;       // the entry's name, without folder
    bool isFolder = false;  // a folder, or a symbolic link to one
};

// The folder part of a path including its last '/', or "" for a bare name.
std::string FolderOfPath(const std::string& path);
// The text after the last '/' of a path (the whole path when it has none).
std::string NameOfPath(const std::string& path);
// stem + tail within longest bytes: the stem shortened as far as the whole needs
// (cut before a UTF-8 character, never inside one), dropped when tail alone fills
// longest; tail is always kept whole.
std::string FitName(const std::string& stem, const std::string& tail, size_t longest);

// Whether a file name matches a mask list: masks separated by ';', '*' for any run
// of characters, '?' for one character, ASCII case ignored; "*.*" matches every
// name, also one without a dot. An empty mask matches nothing.
bool MatchFileMask(const char* name, const char* masks);

// Lists the entries of folder whose names match masks, sorted by name (byte
// order); "." and ".." are never listed. A folder that cannot be opened lists
// nothing. Returns 0, or the error that stopped the listing part-way (out then
// holds nothing).
int FindFiles(const std::string& folder, const std::string& masks, std::vector<FindEntry>* out);

// --- Modules and folders ---------------------------------------------------------

// Full path of a module's file; the running program for null. Empty on failure.
std::string GetModuleFileName(HMODULE module);
// The folder holding the system's shared libraries (that of the C library),
// with a trailing '/'.
std::string GetSystemFolder();
// The operating system's general library folder, with a trailing '/'.
std::string GetSystemRootFolder();
// The current working folder without a trailing '/'; empty on failure.
std::string GetCurrentFolder();
// Folders of the executable search path, in order (empty entries left out).
std::vector<std::string> GetSearchPathFolders();

// --- Temporary files -------------------------------------------------------------

// The temporary folder ($TMPDIR, else /tmp) with a trailing '/'. False with the
// last error set when it cannot be told.
bool GetTempFolder(std::string* folder);
// Creates a new empty file named prefix + a unique part + ".tmp" in folder, only
// readable and writable by the user. False with the last error set on failure.
bool CreateTempFile(const std::string& folder, const std::string& prefix, std::string* path);

// --- File times ------------------------------------------------------------------

enum class FileTimeResult { Ok, CannotOpen, CannotRead };
// The last-write time of a file. On failure the last error tells why.
FileTimeResult GetFileLastWriteTime(const std::string& path, FILETIME* lastWrite);

// A file time as one 64-bit count, and back.
uint64_t FileTimeTicks(const FILETIME& time);
FILETIME FileTimeFromTicks(uint64_t ticks);
// Seconds since 1970 (UTC) and back.
FILETIME FileTimeFromUnixTime(int64_t seconds, uint32_t nanoseconds);
int64_t FileTimeToUnixTime(const FILETIME& time);
// UTC to local time, with the offset in force at that moment. False when the
// time cannot be converted.
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local);
// Splits a file time into calendar fields (no time-zone change). False for times
// outside the years 1601 to 30827.
bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* fields);

}  // namespace QOR::Platform
