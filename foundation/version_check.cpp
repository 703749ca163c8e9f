/*
 * Checks that required files are present and that their versions lie within given bounds, and
 * reports on them as text. Building an entry resolves the path to check and collects the copies
 * found; CheckEntry later judges that stored path without searching again. A failed check throws a
 * CTextException, which CheckAll lets through and GetReport turns into a status line. The registry
 * checks follow class and type library keys to a file on disk and describe it, adding the key's
 * name to errors on the way out.
 */
#include "foundation/version_check.h"

#include "foundation/date_time.h"
#include "foundation/files.h"
#include "foundation/library_context.h"
#include "foundation/number_parsing.h"
#include "foundation/segmented_buffer.h"
#include "foundation/text_exception.h"
#include "platform/dynamic_library.h"

namespace QOR {

// ---- Version numbers ---------------------------------------------------------------

void CVersionNumber::SetFromFileVersion(DWORD versionMS, DWORD versionLS) {
    // Each DWORD holds two fields, high word first: 0x00050001 and 0x0002000A give 5.1.2.10.
    Set(static_cast<uint16_t>(versionMS >> 16), static_cast<uint16_t>(versionMS & 0xFFFF),
        static_cast<uint16_t>(versionLS >> 16), static_cast<uint16_t>(versionLS & 0xFFFF));
}

void CVersionNumber::Parse(const String& text) {
    String trimmed = text;
    trimmed.Trim();
    std::vector<String> fields;
    trimmed.Split(".", &fields);
    // Exactly four fields are needed, so "1.2.3" is refused before any part is changed. The
    // message quotes the text as it was given, untrimmed.
    if (fields.size() != 4) ThrowTextExceptionFormat("Invalid version string '%s'!", text.GetText());
    for (int i = 0; i < 4; ++i)
        parts_[i] = static_cast<uint16_t>(static_cast<uint32_t>(ParseInt(fields[static_cast<size_t>(i)].GetText(), 0)));
}

String CVersionNumber::Format() const {
    String text;
    text.Format("%d.%d.%d.%d", parts_[0], parts_[1], parts_[2], parts_[3]);
    return text;
}

bool CVersionNumber::Equals(const CVersionNumber& other) const {
    for (int i = 0; i < 4; ++i)
        if (parts_[i] != other.parts_[i]) return false;
    return true;
}

bool CVersionNumber::IsLess(const CVersionNumber& other) const {
    for (int i = 0; i < 4; ++i)
        if (parts_[i] != other.parts_[i]) return parts_[i] < other.parts_[i];
    return false;
}

// ---- Rows ------------------------------------------------------------------------

CVersionCheckEntry::CVersionCheckEntry(const String& fileName, const String& path, const String& description,
                                       const String& registryKey, const String& typeLibraryKey,
                                       const CVersionNumber& minimum, const CVersionNumber& maximum, int required)
    : fileName(fileName), path(path), description(description), registryKey(registryKey),
      typeLibraryKey(typeLibraryKey), minimum(minimum), maximum(maximum), required(required) {
    // The parameters hide the members of the same name, hence this->. A path given by the caller
    // is kept; only an empty one is searched for.
    if (this->path.GetLength() == 0 && fileName.GetLength() > 0) this->path = GetSearchPath(fileName);
    FindFile();
}

namespace {

// Where the check looks, in order: the folders the run-time libraries' one search
// looks in (the program's folder, LD_LIBRARY_PATH, the program's run path), so
// that a library the library loads by name is found where it is loaded from and
// its copy there is the one checked; then the installation's own places (the
// library's module folder, the system folders, the current folder and PATH). The
// copy checked is never one of the current folder or below a relative or empty
// entry (includeCurrentFolder 0): like the search, the check takes nothing from
// there, where a planted copy would pass for one the library could load; the
// copies there are only listed. Nothing found here is ever loaded.
std::vector<String> CheckedFolders(int includeCurrentFolder) {
    // The order matters, since GetSearchPath takes the first hit. Folders that occur in both lists
    // are not merged here.
    std::vector<String> folders;
    for (const std::string& folder : Platform::ProgramLibrarySearchFolders()) folders.emplace_back(folder);
    for (const String& folder : SearchFolders(nullptr, g_LibraryContext.GetModuleInstance(), includeCurrentFolder))
        folders.push_back(folder);
    return folders;
}

}  // namespace

// The lists spell names as the system they come from matches them, ignoring case
// ("DTWAIN32.dll" is our DTWAIN32.DLL).
String CVersionCheckEntry::GetSearchPath(const String& name) {
    std::vector<String> hits;
    SearchFileInFolders(name, CheckedFolders(0), &hits, 1, 1);
    // No hit gives an empty path, which CheckEntry takes to mean that the file is missing.
    return hits.empty() ? String() : hits.front();
}

void CVersionCheckEntry::FindFile() {
    foundPaths.clear();
    std::vector<String> hits;
    // This search includes the current folder, unlike the one for path. An entry can therefore
    // list copies and still be reported as missing.
    SearchFileInFolders(fileName, CheckedFolders(1), &hits, 0, 1);
    for (const String& hit : hits) foundPaths.push_back(hit.ToStdString());
}

// ---- Files -----------------------------------------------------------------------

CVersionNumber CVersionChecker::GetFileVersion(const String& path) {
    DWORD ms = 0, ls = 0;
    // The qualifier is needed because the member function of the same name hides the free one.
    QOR::GetFileVersion(path.GetText(), &ms, &ls);
    CVersionNumber version;
    version.SetFromFileVersion(ms, ls);
    return version;
}

String CVersionChecker::GetFileInfoText(const String& path) {
    // A file that is gone gives empty text, so its time and version are not asked for.
    if (!FileExists(path)) return String();
    FILETIME lastWrite;
    GetFileLastWriteTime(path.GetText(), &lastWrite);
    String time = CDateTime(lastWrite, -1).Format("%d-%B-%Y %H:%M:%S");
    return String("\tv") + GetFileVersion(path).Format() + String(" lastmodified: ") + time;
}

// Throws on the first rule an entry breaks and returns quietly when it passes. The order matters:
// a missing optional file returns before the version and key rules are looked at.
void CVersionChecker::CheckEntry(const CVersionCheckEntry& entry) const {
    if (entry.fileName.GetLength() == 0) ThrowTextException("Invalid version check entry!");
    if (entry.path.GetLength() == 0) {
        if (!entry.required) return;
        ThrowTextExceptionFormat("Error, missing file '%s'!", entry.fileName.GetText());
    }
    if (!entry.minimum.IsZero() || !entry.maximum.IsZero()) {
        CVersionNumber version = GetFileVersion(entry.path);
        if (!entry.minimum.IsZero() && version.IsLess(entry.minimum))
            ThrowTextExceptionFormat("File '%s': Fileversion '%s' is below minimum required version. Upgrade to '%s'.",
                                     entry.fileName.GetText(), version.Format().GetText(),
                                     entry.minimum.Format().GetText());
        if (!entry.maximum.IsZero() && version.IsGreater(entry.maximum))
            ThrowTextExceptionFormat("File '%s': Fileversion '%s' is above maximum allowed version. Install version '%s'.",
                                     entry.fileName.GetText(), version.Format().GetText(),
                                     entry.maximum.Format().GetText());
    }
    // Only the pairing of the two keys is tested here; the registry itself is not opened.
    if (entry.registryKey.GetLength() > 0 && entry.typeLibraryKey.GetLength() == 0)
        ThrowTextException("Invalid COM version check entry!");
}

void CVersionChecker::CheckAll() const {
    // The first failing entry ends the loop with its exception, so later entries go unchecked;
    // GetReport is the way to see them all.
    for (const CVersionCheckEntry& entry : entries_) CheckEntry(entry);
}

String CVersionChecker::GetReport() const {
    CSegmentedBuffer report(100000);
    for (const CVersionCheckEntry& entry : entries_) {
        // The try block sits inside the loop so that one entry's failure becomes text in the
        // report and the next entry still gets its turn.
        try {
            bool wrote = false;
            if (entry.path.GetLength() > 0) {
                report.AppendString(entry.path.GetText());
                if (showDescription && entry.description.GetLength() > 0) {
                    report.AppendString(" ");
                    report.AppendString(entry.description.GetText());
                }
                report.AppendString("\n");
                report.AppendString(GetFileInfoText(entry.path).GetText());
                wrote = true;
            }
            // Without a path the file name opens the line instead. A missing required file then
            // shows the error after "Status: ", a missing optional one shows "Ok".
            if (!wrote) report.AppendString(entry.fileName.GetText());
            report.AppendString(" Status: ");
            // "Status: " is already in the report, so either the "Ok" below or the caught message
            // completes the same line.
            CheckEntry(entry);
            report.AppendString("Ok\n");
        } catch (const CTextException& e) {
            report.AppendString(e.GetText());
            report.AppendString("\n");
        }
        // Standing outside the try block, the list of copies is written for failed entries too,
        // where it helps to show which other copies exist.
        if (listCopies) {
            if (entry.foundPaths.empty()) report.AppendString("\tFile not found!\n");
            for (const std::string& copy : entry.foundPaths) {
                report.AppendString("\t");
                report.AppendString(copy.c_str());
                report.AppendString("\n");
            }
        }
        report.AppendString("\n");
    }
    String text;
    report.ToString(text);
    return text;
}

// ---- Registry --------------------------------------------------------------------

namespace {

// One key under the classes root, reopened for each step and closed at the end.
class CClassesRootKey {
public:
    CClassesRootKey() = default;
    ~CClassesRootKey() { Close(); }
    // Copying is barred because two owners would close the same key.
    CClassesRootKey(const CClassesRootKey&) = delete;
    CClassesRootKey& operator=(const CClassesRootKey&) = delete;

    void Open(const std::string& path) {
        // The previous key is closed first, so one object can step through several paths while
        // holding at most one key.
        Close();
        CVersionChecker::CheckRegistryResult(Platform::RegistryOpenKey(Platform::kClassesRoot, path, &key_));
    }
    // The default value.
    std::string Read() const { return CVersionChecker::ReadRegistryValue(key_, ""); }

private:
    void Close() {
        if (key_ != 0) Platform::RegistryCloseKey(key_);
        // Zero means that no key is held. Resetting it lets Close run again, from Open or the
        // destructor, without closing a key twice.
        key_ = 0;
    }
    Platform::HKEY key_ = 0;
};

}  // namespace

void CVersionChecker::CheckRegistryResult(int result) {
    if (result == 0) return;
    char text[kSystemErrorTextMax + 1];
    // The registry result survives only as text: the exception carries code 0. The local buffer
    // may be passed on because the exception copies it.
    ThrowTextException(FormatSystemErrorText(result, "Registry access error!", text));
}

std::string CVersionChecker::ReadRegistryValue(Platform::HKEY key, const std::string& name) {
    std::string value;
    CheckRegistryResult(Platform::RegistryQueryString(key, name, 2048, &value));
    return value;
}

// Follows a class from its key to its server file: the key's default value must equal classId
// exactly, then the InprocServer32 and Version keys under that id must hold text, and the server
// file must exist. Returns one line describing the file, or throws at the first step that fails.
std::string CVersionChecker::CheckComClass(const std::string& classKey, const std::string& classId) {
    try {
        CClassesRootKey key;
        key.Open(classKey);
        std::string found = key.Read();
        if (found.empty()) ThrowTextExceptionFormat("Entry '%s' not found!", classId.c_str());
        if (found != classId)
            ThrowTextExceptionFormat("Invalid GUID '%s', '%s' expected!", found.c_str(), classId.c_str());
        // For a classId of "{A}" this is "\CLSID\{A}\InprocServer32".
        std::string serverKey = "\\CLSID\\" + classId + "\\InprocServer32";
        key.Open(serverKey);
        std::string server = key.Read();
        if (server.empty()) ThrowTextExceptionFormat("Entry '%s' not found!", serverKey.c_str());
        std::string versionKey = "\\CLSID\\" + classId + "\\Version";
        key.Open(versionKey);
        std::string version = key.Read();
        if (version.empty()) ThrowTextExceptionFormat("Entry '%s' not found!", versionKey.c_str());
        if (!FileExists(server)) ThrowTextExceptionFormat("File '%s' not found!", server.c_str());
        return server + " " + GetFileInfoText(String(server)).ToStdString() + " Typelib Version '" + version + "'";
    } catch (const CTextException& e) {
        // Every text exception from the steps above, registry failures included, is thrown anew
        // with the starting key in front. The helper does not return, so no return value is needed
        // after it.
        ThrowTextExceptionFormat("Error verifying key '%s': %s", classKey.c_str(), e.GetText());
    }
}

std::string CVersionChecker::CheckTypeLibrary(const std::string& typeLibraryKey) {
    try {
        CClassesRootKey key;
        key.Open(typeLibraryKey);
        std::string path = key.Read();
        // An empty default value has no message of its own here, unlike in CheckComClass; it goes
        // straight to this file test.
        if (!FileExists(path)) ThrowTextExceptionFormat("File '%s' not found!", path.c_str());
        return path + " " + GetFileInfoText(String(path)).ToStdString();
    } catch (const CTextException& e) {
        // As in CheckComClass, the cause is kept as text behind the name of the key.
        ThrowTextExceptionFormat("Error verifying key '%s': %s", typeLibraryKey.c_str(), e.GetText());
    }
}

}  // namespace QOR
