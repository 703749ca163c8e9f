#pragma once
// Files and folders: existence, deletion, folder listings, the search for a file
// along the program's search path, file versions and times, temporary files.
//
// Paths may use '\' or '/'; results use '/'. Listings are sorted by name.

#include <vector>

#include "foundation/string.h"
#include "platform/file_system.h"
#include "platform/types.h"

namespace QOR {

using Platform::FILETIME;
using Platform::HMODULE;

// 1 when path names a file that can be opened for reading; 0 otherwise (a folder gives 0).
int FileExists(const char* path);
int FileExists(const std::string& path);
int FileExists(const String& path);
// 1 when a file or folder of that name exists (a trailing separator is ignored).
int PathExists(const char* path);
// Deletes a file; raises "Can't delete file '%s'!" with the system's text. Returns 1.
int DeleteFileOrThrow(const char* path);

// Appends (after clearing when clear is set) folder + name for every entry of
// folder that matches pattern: files with wantFiles, folders with wantFolders
// ("." and ".." never). A missing folder or no match adds nothing; a listing that
// breaks off raises "Error enumerating files!" with the system's text.
void EnumerateFolder(const String& folder, const String& pattern, std::vector<String>* out, int wantFolders,
                     int wantFiles, int clear);
void ListFiles(const String& folder, const String& pattern, std::vector<String>* out, int clear);
void ListFolders(const String& folder, const String& pattern, std::vector<String>* out, int clear);

// folder + '/' + name when both are non-empty and that file exists, else "".
String CombineIfExists(const String& folder, const String& name);

// Looks for a file name in, in order: the folder of module1 (null: the program),
// the folder of module2 (null: the program; only when either module is non-null),
// the system folder, the system root folder, the current folder (only with
// includeCurrentFolder: code to be loaded is never taken from there) and each
// folder of PATH. out is cleared and receives every hit once, as full paths with
// their case kept (file names here are case-sensitive), in the order of a set's
// keys. With ignoreCase a file of a folder whose name differs only in ASCII case
// is a hit too (the exact name first, as the folder's listing names it), as names
// match on the system the installation lists come from. With stopAtFirst the
// first hit ends the search and 1 is returned; otherwise 0. Never raises.
int SearchFile(const String& name, HMODULE module1, HMODULE module2, std::vector<String>* out, int stopAtFirst,
               int includeCurrentFolder = 1, int ignoreCase = 0);
// The folders SearchFile looks in, in its order.
std::vector<String> SearchFolders(HMODULE module1, HMODULE module2, int includeCurrentFolder = 1);
// SearchFile over the given folders, in their order.
int SearchFileInFolders(const String& name, const std::vector<String>& folders, std::vector<String>* out,
                        int stopAtFirst, int ignoreCase = 0);
// The first hit of SearchFile, or "".
String FindFileInSearchPath(const String& name, HMODULE module1, HMODULE module2, int includeCurrentFolder = 1,
                            int ignoreCase = 0);
// Every hit of SearchFile; returns its result (0).
int FindAllInSearchPath(const String& name, HMODULE module1, HMODULE module2, std::vector<String>* out,
                        int ignoreCase = 0);

// The file version our own shared libraries carry in their version record
// (platform/file_version.h): 1 with its two halves, or 0 with both outputs 0 for a
// file without one. Never raises.
int GetFileVersion(const char* path, DWORD* versionMS, DWORD* versionLS);
// The last-write time of a file (UTC). Raises "Can't open file '%s'!" or
// "Can't extract filetime of file '%s'!" with the system's text.
void GetFileLastWriteTime(const char* path, FILETIME* lastWrite);

// The temporary folder with a trailing '/'; raises "Can't get temporary foldername!".
String GetTempFolder();
// Creates a new empty file in the temporary folder whose name begins with prefix
// and returns its path; raises "Can't get name of temporary file!".
String CreateTempFileName(const char* prefix);
// The current local time formatted by strftime; "" when it does not fit 127 characters.
String FormatCurrentTime(const char* format);

}  // namespace QOR
