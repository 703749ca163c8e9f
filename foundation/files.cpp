/*
 * Answers questions about files and folders: whether they exist, what a folder holds, where a
 * named file lies along the search folders, and its version and write time. The searches build on
 * each other: SearchFolders makes an ordered folder list, SearchFileInFolders tries the name in
 * each folder through CombineIfExists, and the remaining search functions only fix some of the
 * options. A search that finds nothing gives an empty result, while failed system calls for
 * deleting, enumerating, file times and temporary names throw.
 */
#include "foundation/files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "foundation/date_time.h"
#include "foundation/path.h"
#include "foundation/set.h"
#include "foundation/std_file.h"
#include "foundation/text_exception.h"
#include "platform/file_version.h"

namespace QOR {

// The test is an attempt to open the file for reading, so a file the process may not read counts
// as absent.
int FileExists(const char* path) {
    if (path == nullptr || *path == '\0') return 0;
    CStdFile file;
    return file.TryOpen(path, "rb") ? 1 : 0;
}

int FileExists(const std::string& path) { return FileExists(path.c_str()); }

int FileExists(const String& path) { return FileExists(path.GetText()); }

// Uses stat instead of opening, so folders count too and the file itself need not be readable. The
// trailing separator is removed first because stat refuses a plain file's path that ends in a
// slash.
int PathExists(const char* path) {
    String normal = FileSystemPath(path);
    normal.RemoveTrailingSeparator(true);
    struct stat info;
    return stat(normal.GetText(), &info) == 0 ? 1 : 0;
}

// A file that is already gone is a failure too, since unlink reports it as an error. The result is
// 1 whenever the call returns.
int DeleteFileOrThrow(const char* path) {
    String normal = FileSystemPath(path);
    if (unlink(normal.GetText()) != 0) ThrowSystemErrorFormat("Can't delete file '%s'!", normal.GetText());
    return 1;
}

void EnumerateFolder(const String& folder, const String& pattern, std::vector<String>* out, int wantFolders,
                     int wantFiles, int clear) {
    // Happens before the search, so after a failure out is empty if clear was set and otherwise
    // still holds the caller's earlier entries.
    if (clear) out->clear();
    String prefix = FileSystemPath(folder);
    prefix.EnsureTrailingSeparator(true);
    // The pattern may carry folders of its own: they are searched, but the
    // entries are named after the given folder.
    std::string search = (prefix + NormalizePathSeparators(pattern)).ToStdString();
    size_t slash = search.rfind('/');
    std::string searchFolder = search.substr(0, slash + 1);
    std::string mask = search.substr(slash + 1);
    std::vector<Platform::FindEntry> entries;
    int error = Platform::FindFiles(searchFolder, mask, &entries);
    if (error != 0) {
        // FindFiles returns its error code, so the text is formatted from that code.
        char text[kSystemErrorTextMax + 1];
        ThrowTextException(FormatSystemErrorText(error, "Error enumerating files!", text));
    }
    // The kind of entry picks which of the two flags decides; with both set, files and folders are
    // mixed in the order found.
    for (const Platform::FindEntry& entry : entries)
        if (entry.isFolder ? wantFolders : wantFiles) out->push_back(prefix + String(entry.name));
}

void ListFiles(const String& folder, const String& pattern, std::vector<String>* out, int clear) {
    EnumerateFolder(folder, pattern, out, 0, 1, clear);
}

void ListFolders(const String& folder, const String& pattern, std::vector<String>* out, int clear) {
    EnumerateFolder(folder, pattern, out, 1, 0, clear);
}

String CombineIfExists(const String& folder, const String& name) {
    if (folder.GetLength() == 0 || name.GetLength() == 0) return String();
    String path = NormalizePathSeparators(folder);
    path.EnsureTrailingSeparator(true);
    path += NormalizePathSeparators(name);
    return FileExists(path) ? path : String();
}

namespace {

// folder + '/' + the file of folder named name with ASCII case ignored: the exact
// name first, else the first such file in byte order; "" when there is none. The
// folder's entries are compared by name only (a system folder holds thousands).
String CombineIfExistsIgnoringCase(const String& folder, const String& name) {
    String exact = CombineIfExists(folder, name);
    // For an empty folder or name, exact is already "", so one return serves both the hit and the
    // empty input.
    if (exact.GetLength() > 0 || folder.GetLength() == 0 || name.GetLength() == 0) return exact;
    String normalName = NormalizePathSeparators(name);
    // Folder entries are single names, so a name with a folder part could never match one; for
    // such names only the exact spelling is tried.
    if (normalName.IndexOfChar('/') >= 0) return String();
    String prefix = NormalizePathSeparators(folder);
    prefix.EnsureTrailingSeparator(true);
    std::vector<std::string> matches;
    // A folder that cannot be opened leaves matches empty and counts as having no such file, so a
    // search goes on to its next folder.
    if (DIR* listing = opendir(prefix.GetText())) {
        while (const dirent* entry = readdir(listing))
            if (strcasecmp(entry->d_name, normalName.GetText()) == 0) matches.emplace_back(entry->d_name);
        closedir(listing);
    }
    // readdir gives entries in no fixed order; sorting makes the choice among names differing only
    // in case repeatable.
    std::sort(matches.begin(), matches.end());
    for (const std::string& match : matches) {
        String path = prefix + String(match);
        // Matching was by name alone, so a match that cannot be opened is passed over here for the
        // next one.
        if (FileExists(path)) return path;
    }
    return String();
}

}  // namespace

// The order is the search priority, because a search that stops at the first hit walks this list
// from the front: module folders, system folders, the current folder if wanted, then PATH.
std::vector<String> SearchFolders(HMODULE module1, HMODULE module2, int includeCurrentFolder) {
    std::vector<String> folders;
    folders.push_back(GetModuleFolder(module1));
    // With both handles null this would only repeat the folder just added.
    if (module1 != nullptr || module2 != nullptr) folders.push_back(GetModuleFolder(module2));
    folders.push_back(String(Platform::GetSystemFolder()));
    folders.push_back(String(Platform::GetSystemRootFolder()));
    if (includeCurrentFolder) folders.push_back(String(Platform::GetCurrentFolder()));
    for (const std::string& entry : Platform::GetSearchPathFolders()) {
        String folder(entry);
        folder.Trim();
        folder.SetQuotes(false);
        // An empty or relative PATH entry names the current folder too.
        if (!includeCurrentFolder && !folder.StartsWith("/", 1)) continue;
        // When the current folder is wanted, an empty entry can get in here. It finds nothing,
        // since CombineIfExists returns "" for an empty folder, but the current folder itself was
        // added above.
        folders.push_back(folder);
    }
    return folders;
}

// Returns 1 only when stopAtFirst is set and a file was found. A full search returns 0 whatever it
// finds, so its callers must look at out.
int SearchFileInFolders(const String& name, const std::vector<String>& folders, std::vector<String>* out,
                        int stopAtFirst, int ignoreCase) {
    out->clear();
    // A folder may be listed more than once, for example as a module folder and in PATH; the set
    // keeps each path once. The order of out is therefore the one GetKeys gives, which need not be
    // the search order.
    CSet<std::string> found;
    int result = 0;
    for (const String& folder : folders) {
        String hit = ignoreCase ? CombineIfExistsIgnoringCase(folder, name) : CombineIfExists(folder, name);
        if (hit.GetLength() == 0) continue;
        found.Add(hit.ToStdString());
        if (stopAtFirst) {
            result = 1;
            break;
        }
    }
    std::vector<std::string> keys;
    found.GetKeys(keys);
    for (const std::string& key : keys) out->push_back(String(key));
    return result;
}

int SearchFile(const String& name, HMODULE module1, HMODULE module2, std::vector<String>* out, int stopAtFirst,
               int includeCurrentFolder, int ignoreCase) {
    return SearchFileInFolders(name, SearchFolders(module1, module2, includeCurrentFolder), out, stopAtFirst,
                               ignoreCase);
}

String FindFileInSearchPath(const String& name, HMODULE module1, HMODULE module2, int includeCurrentFolder,
                            int ignoreCase) {
    std::vector<String> hits;
    SearchFile(name, module1, module2, &hits, 1, includeCurrentFolder, ignoreCase);
    // The search stopped at its first hit, so hits holds at most one path.
    return hits.empty() ? String() : hits.front();
}

int FindAllInSearchPath(const String& name, HMODULE module1, HMODULE module2, std::vector<String>* out,
                        int ignoreCase) {
    return SearchFile(name, module1, module2, out, 0, 1, ignoreCase);
}

// Either output pointer may be null. Outputs are zeroed first and the record is read into locals,
// so every return of 0 leaves the outputs at zero.
int GetFileVersion(const char* path, DWORD* versionMS, DWORD* versionLS) {
    if (versionMS) *versionMS = 0;
    if (versionLS) *versionLS = 0;
    if (path == nullptr || *path == '\0') return 0;
    uint32_t ms = 0, ls = 0;
    if (!Platform::ReadFileVersionRecord(FileSystemPath(path).ToStdString(), &ms, &ls)) return 0;
    if (versionMS) *versionMS = ms;
    if (versionLS) *versionLS = ls;
    return 1;
}

void GetFileLastWriteTime(const char* path, FILETIME* lastWrite) {
    String normal = FileSystemPath(path);
    // The failure cases have no break: they rely on ThrowSystemErrorFormat not returning, or
    // CannotOpen would run on into CannotRead.
    switch (Platform::GetFileLastWriteTime(normal.ToStdString(), lastWrite)) {
    case Platform::FileTimeResult::Ok:
        return;
    case Platform::FileTimeResult::CannotOpen:
        ThrowSystemErrorFormat("Can't open file '%s'!", normal.GetText());
    case Platform::FileTimeResult::CannotRead:
        ThrowSystemErrorFormat("Can't extract filetime of file '%s'!", normal.GetText());
    }
}

String GetTempFolder() {
    std::string folder;
    if (!Platform::GetTempFolder(&folder)) ThrowSystemError("Can't get temporary foldername!");
    return String(folder);
}

String CreateTempFileName(const char* prefix) {
    String folder = GetTempFolder();
    std::string path;
    // A null prefix is treated as an empty one, since a std::string must not be built from a null
    // pointer.
    if (!Platform::CreateTempFile(folder.ToStdString(), prefix ? prefix : "", &path))
        ThrowSystemError("Can't get name of temporary file!");
    return String(path);
}

String FormatCurrentTime(const char* format) { return CDateTime::Now().Format(format); }

}  // namespace QOR
