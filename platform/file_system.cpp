/*
 * Answers host questions about folders, modules, temporary files and file times with Linux calls,
 * and holds the path helpers that FileReplacement builds its temporary names with. A folder search
 * runs each entry through the mask matcher, then finds out whether it is a folder, and sorts at
 * the end. Time conversions all pass through one 64-bit tick count, and the calendar ones share a
 * range check that must come before any signed arithmetic. Nothing is cached between calls, so
 * changes to the environment or working folder show at the next call.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace QOR::Platform {

namespace {

// Offset between 1601-01-01 and 1970-01-01 in seconds.
constexpr int64_t kEpochDifference = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;
// Longest folder name a caller's fixed buffer ever held.
constexpr size_t kFolderMax = 2047;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One mask against one name; '*' backtracks only to the most recent star, so
// the match is linear in practice and never exponential.
bool MatchOne(const char* name, const char* mask, size_t maskLength) {
    // Taken literally, this mask would demand a dot in the name, so it is answered before the
    // general matching.
    if (maskLength == 3 && memcmp(mask, "*.*", 3) == 0) return true;
    const char* n = name;
    size_t m = 0;
    const char* starName = nullptr;
    size_t starMask = 0;
    bool haveStar = false;
    while (*n) {
        if (m < maskLength && mask[m] == '*') {
            haveStar = true;
            // The star first stands for nothing: starMask marks the mask position after it,
            // starName the first character it has not swallowed.
            starMask = ++m;
            starName = n;
        } else if (m < maskLength && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(*n))) {
            ++n;
            ++m;
        } else if (haveStar) {
            // On a mismatch the last star swallows one more character and matching resumes behind
            // it. With "*ab" against "abab" the mask is used up after two characters, so the star
            // takes 'a', then 'b', and the remaining "ab" matches.
            m = starMask;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < maskLength && mask[m] == '*') ++m;
    // The name is used up here; mask characters left over after trailing stars mean it was too
    // short.
    return m == maskLength;
}

// Trusts the type in the folder entry where it is conclusive and calls stat only for links and for
// file systems that report DT_UNKNOWN. stat follows links, so a link to a folder counts as one and
// a dangling link does not.
bool IsFolderEntry(const std::string& folder, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
    std::string full = folder;
    if (full.empty() || full.back() != '/') full += '/';
    full += entry->d_name;
    struct stat info;
    return stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string WithTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The calendar fields of a file time, read as UTC or as local time.
bool BreakDown(const FILETIME& time, bool local, tm* fields) {
    // Ticks above INT64_MAX are refused here, which also lets FileTimeToLocalFileTime cast the
    // count to a signed value once this has succeeded.
    if (FileTimeTicks(time) > static_cast<uint64_t>(INT64_MAX)) return false;
    time_t seconds = static_cast<time_t>(FileTimeToUnixTime(time));
    return (local ? localtime_r(&seconds, fields) : gmtime_r(&seconds, fields)) != nullptr;
}

}  // namespace

bool MatchFileMask(const char* name, const char* masks) {
    if (name == nullptr || masks == nullptr) return false;
    const char* start = masks;
    for (;;) {
        const char* end = strchr(start, ';');
        size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
        // Empty pieces, as between the two semicolons of "*.c;;*.h", are skipped and match
        // nothing, not even an empty name.
        if (length > 0 && MatchOne(name, start, length)) return true;
        if (end == nullptr) return false;
        start = end + 1;
    }
}

int FindFiles(const std::string& folder, const std::string& masks, std::vector<FindEntry>* out) {
    out->clear();
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return 0;
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared on each pass because the stat in IsFolderEntry may have set it.
        errno = 0;
        dirent* entry = readdir(dir);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (!MatchFileMask(entry->d_name, masks.c_str())) continue;
        out->push_back(FindEntry{entry->d_name, IsFolderEntry(folder, entry)});
    }
    closedir(dir);
    // The error was saved before closedir, which may change errno, and is put back for the caller.
    // A partial list is dropped so that it cannot pass for a complete one.
    if (error != 0) {
        out->clear();
        errno = error;
        return error;
    }
    std::sort(out->begin(), out->end(), [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    return 0;
}

std::string GetModuleFileName(HMODULE module) {
    if (module != nullptr) {
        link_map* map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
            map->l_name[0] != '\0')
            return map->l_name;
        // The main program's link map has no name: fall through to it.
    }
    char buffer[PATH_MAX + 1];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

std::string GetSystemFolder() {
    Dl_info info;
    // dladdr names the loaded object that contains fopen, which leads to the C library's folder. A
    // name without a leading '/' gives no usable folder, so the fixed default is returned instead.
    if (dladdr(reinterpret_cast<void*>(&fopen), &info) != 0 && info.dli_fname != nullptr) {
        std::string folder = FolderOfPath(info.dli_fname);
        if (!folder.empty() && folder[0] == '/') return folder;
    }
    return "/usr/lib/";
}

std::string GetSystemRootFolder() { return "/usr/lib/"; }

std::string GetCurrentFolder() {
    // Given a null buffer, getcwd allocates one of the needed size, which has to be released with
    // free.
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr) return std::string();
    std::string result(folder);
    free(folder);
    return result;
}

std::vector<std::string> GetSearchPathFolders() {
    std::vector<std::string> folders;
    const char* path = getenv("PATH");
    if (path == nullptr) return folders;
    const char* start = path;
    for (;;) {
        const char* end = strchr(start, ':');
        size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
        if (length > 0) folders.emplace_back(start, length);
        if (end == nullptr) break;
        start = end + 1;
    }
    return folders;
}

bool GetTempFolder(std::string* folder) {
    const char* dir = getenv("TMPDIR");
    std::string result = (dir != nullptr && dir[0] != '\0') ? std::string(dir) : std::string("/tmp");
    result = WithTrailingSlash(result);
    // The limit counts the trailing '/'. The caller's string is assigned only on success.
    if (result.size() > kFolderMax) {
        errno = ENAMETOOLONG;
        return false;
    }
    *folder = result;
    return true;
}

bool CreateTempFile(const std::string& folder, const std::string& prefix, std::string* path) {
    std::string pattern = WithTrailingSlash(folder) + prefix + "XXXXXX.tmp";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkstemps replaces the six X's in place, so it needs a writable, zero-terminated buffer. The
    // 4 is the length of ".tmp" and must change with that suffix.
    int fd = mkstemps(buffer.data(), 4);
    if (fd < 0) return false;
    close(fd);
    *path = buffer.data();
    return true;
}

FileTimeResult GetFileLastWriteTime(const std::string& path, FILETIME* lastWrite) {
    // A path descriptor reads no data: opening a named pipe or a device this way
    // neither waits for a writer nor has any effect on it.
    int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return FileTimeResult::CannotOpen;
    struct stat info;
    int result = fstat(fd, &info);
    int error = errno;
    close(fd);
    if (result != 0) {
        errno = error;
        return FileTimeResult::CannotRead;
    }
    *lastWrite = FileTimeFromUnixTime(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec));
    return FileTimeResult::Ok;
}

uint64_t FileTimeTicks(const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeFromTicks(uint64_t ticks) {
    FILETIME result;
    result.dwLowDateTime = static_cast<uint32_t>(ticks);
    result.dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
    return result;
}

FILETIME FileTimeFromUnixTime(int64_t seconds, uint32_t nanoseconds) {
    // Times before 1601 would turn negative and wrap in the unsigned cast below; they become the
    // zero file time.
    if (seconds < -kEpochDifference) return FILETIME();
    return FileTimeFromTicks(static_cast<uint64_t>(seconds + kEpochDifference) * kTicksPerSecond + nanoseconds / 100);
}

int64_t FileTimeToUnixTime(const FILETIME& time) {
    // The unsigned division drops the fraction before the epoch is subtracted, so times before
    // 1970 round down: half a second before 1970 gives -1, not 0.
    return static_cast<int64_t>(FileTimeTicks(time) / kTicksPerSecond) - kEpochDifference;
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local) {
    tm fields;
    if (!BreakDown(utc, true, &fields)) return false;
    // tm_gmtoff is in seconds east of UTC, so an offset of 3600 adds 36,000,000,000 ticks. West of
    // UTC, a time in the first hours of 1601 falls below zero and is refused.
    int64_t shifted = static_cast<int64_t>(FileTimeTicks(utc)) + static_cast<int64_t>(fields.tm_gmtoff) * kTicksPerSecond;
    if (shifted < 0) return false;
    *local = FileTimeFromTicks(static_cast<uint64_t>(shifted));
    return true;
}

bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* out) {
    tm fields;
    if (!BreakDown(time, false, &fields)) return false;
    int year = fields.tm_year + 1900;
    if (year < 1601 || year > 30827) return false;
    out->wYear = static_cast<uint16_t>(year);
    out->wMonth = static_cast<uint16_t>(fields.tm_mon + 1);
    out->wDayOfWeek = static_cast<uint16_t>(fields.tm_wday);
    out->wDay = static_cast<uint16_t>(fields.tm_mday);
    out->wHour = static_cast<uint16_t>(fields.tm_hour);
    out->wMinute = static_cast<uint16_t>(fields.tm_min);
    out->wSecond = static_cast<uint16_t>(fields.tm_sec);
    // The remainder is the part of a second in ticks, 10,000 to the millisecond: 12,345,678 ticks
    // leave 2,345,678, which gives 234.
    out->wMilliseconds = static_cast<uint16_t>((FileTimeTicks(time) % kTicksPerSecond) / 10000);
    return true;
}

std::string FolderOfPath(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOfPath(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FitName(const std::string& stem, const std::string& tail, size_t longest) {
    if (stem.size() + tail.size() <= longest) return stem + tail;
    // keep is less than the stem's size here, so stem[keep] is the first byte cut off. While that
    // is a UTF-8 continuation byte (10xxxxxx) the cut moves back: "naïve" with ".tmp" in 7 bytes
    // starts at keep 3, inside the two-byte ï, and drops to 2, giving "na.tmp".
    size_t keep = tail.size() < longest ? longest - tail.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    return stem.substr(0, keep) + tail;
}

}  // namespace QOR::Platform
