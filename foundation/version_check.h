#pragma once
// The installation check: rows that name a file of an installation with its
// allowed version range, checked along the library's search path, and the class
// registrations of the COM edition read from the registry. A check throws its
// first failure; a report writes one block per row and never throws.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "platform/registry.h"
#include "platform/types.h"

namespace QOR {

// Four 16-bit parts: major, minor, release, build. 0.0.0.0 is the empty value; as
// a bound it means no limit on that side.
class CVersionNumber {
public:
    constexpr CVersionNumber() = default;
    constexpr CVersionNumber(uint16_t major, uint16_t minor, uint16_t release, uint16_t build)
        : parts_{major, minor, release, build} {}

    void Set(uint16_t major, uint16_t minor, uint16_t release, uint16_t build) {
        *this = CVersionNumber(major, minor, release, build);
    }
    // The two 32-bit halves of a file version: major and minor in the first,
    // release and build in the second (high word first).
    void SetFromFileVersion(DWORD versionMS, DWORD versionLS);
    void Assign(const CVersionNumber& other) { *this = other; }
    // Four '.'-separated decimal fields after trimming the whole text; a field that
    // is not a number counts 0 and each keeps its low 16 bits. Any other count of
    // fields raises "Invalid version string '%s'!" with the text as given.
    void Parse(const String& text);
    // "%d.%d.%d.%d".
    String Format() const;

    uint16_t GetPart(int index) const { return parts_[index]; }
    bool Equals(const CVersionNumber& other) const;
    // Major first, then minor, release and build.
    bool IsLess(const CVersionNumber& other) const;
    bool IsGreater(const CVersionNumber& other) const { return !Equals(other) && !IsLess(other); }
    bool IsZero() const { return Equals(CVersionNumber()); }

private:
    uint16_t parts_[4] = {0, 0, 0, 0};
};

// One row of a check: a file with its bounds, or (with the two keys) a COM class.
class CVersionCheckEntry {
public:
    // An empty path with a file name is searched for: the first copy along the
    // search path (the folders the run-time libraries' search looks in: program
    // folder, LD_LIBRARY_PATH, the program's run path; then the library's module
    // folder, system folders, PATH; never the current folder nor a relative or
    // empty entry). Every copy found, the current folder's too, is listed in the
    // found paths.
    CVersionCheckEntry(const String& fileName, const String& path, const String& description,
                       const String& registryKey, const String& typeLibraryKey, const CVersionNumber& minimum,
                       const CVersionNumber& maximum, int required);

    // Fills the found paths with every copy along the search path, each once.
    void FindFile();
    // The first copy along the search path, or "".
    static String GetSearchPath(const String& name);

    String fileName;
    String path;
    String description;
    String registryKey;
    String typeLibraryKey;
    CVersionNumber minimum;
    CVersionNumber maximum;
    int required = 0;
    std::vector<std::string> foundPaths;
};

class CVersionChecker {
public:
    void AddEntry(const CVersionCheckEntry& entry) { entries_.push_back(entry); }
    const std::vector<CVersionCheckEntry>& GetEntries() const { return entries_; }

    // Raises the row's first failure: a missing required file, a version outside
    // the bounds (a file without a version counts 0.0.0.0), an incomplete row.
    void CheckEntry(const CVersionCheckEntry& entry) const;
    // CheckEntry on every row in order; the first failure ends it.
    void CheckAll() const;
    // One block per row: the path and description, the file's version and time,
    // " Status: " with "Ok" or the failure, then every copy found, then an empty line.
    String GetReport() const;

    // "\tv<version> lastmodified: <local time>", or "" when the file cannot be read.
    static String GetFileInfoText(const String& path);
    // The file's version, 0.0.0.0 when it has none.
    static CVersionNumber GetFileVersion(const String& path);

    // The text value of an open key (its default value for an empty name), at most
    // 2047 characters; a failed read raises through CheckRegistryResult.
    static std::string ReadRegistryValue(Platform::HKEY key, const std::string& name);
    // 0 passes; any other code raises "Registry access error!", a blank and the
    // system's text for the code.
    static void CheckRegistryResult(int result);
    // Checks one class registration under the classes root: classKey's default value
    // must be classId (exactly), and the class's server and version entries must
    // exist and the server file too. Returns "<server path> <file info> Typelib
    // Version '<version>'"; failures raise "Error verifying key '%s': %s".
    static std::string CheckComClass(const std::string& classKey, const std::string& classId);
    // The type library file named by key's default value must exist. Returns
    // "<path> <file info>"; failures raise "Error verifying key '%s': %s".
    static std::string CheckTypeLibrary(const std::string& key);

    int showDescription = 1;
    int listCopies = 1;

private:
    std::vector<CVersionCheckEntry> entries_;
};

}  // namespace QOR
