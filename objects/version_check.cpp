/*
 * Turns the static installation tables into file checks, registration checks and text reports. For
 * files, each call fills a new local checker with the rows of one edition, then either runs it
 * with CheckAll or asks it for a report, so no results carry over between calls. Registration
 * checks bypass the checker object and go row by row through static functions. The object itself
 * keeps no check state; the shared input is the global table set.
 */
#include "objects/version_check.h"

#include "foundation/library_context.h"
#include "foundation/segmented_buffer.h"

namespace QOR {

namespace {

// Adds one entry per row in table order. A row that isn't ranged gets a default-constructed
// version for both limits, while a ranged one gets the table-wide minimum and maximum.
void AddRows(CVersionChecker& checker, std::span<const CInstallationFileRow> rows) {
    const CInstallationCheckTables& tables = g_InstallationCheckTables;
    for (const CInstallationFileRow& row : rows) {
        CVersionNumber none;
        checker.AddEntry(CVersionCheckEntry(row.fileName, "", row.description, "", "",
                                            row.ranged ? tables.minimumVersion : none,
                                            row.ranged ? tables.maximumVersion : none, row.required ? 1 : 0));
    }
}

}  // namespace

CQORPtr<IQORVersionCheckSp> CQORVersionCheck::Create() {
    return QueryInterfacePtr<IQORVersionCheckSp>(new CQORVersionCheck());
}

// The reference is taken first and given back before the throw, so a refused id leaves the count
// unchanged and a successful call leaves the caller one reference to release.
IQORUnknownSp* CQORVersionCheck::QueryInterface(int id) {
    AddRef();
    if (id != kInterfaceId) {
        Release();
        ThrowInterfaceNotAvailable();
    }
    return static_cast<IQORVersionCheckSp*>(this);
}

// Takes no reference, so the result is usable only while another holder keeps the object alive.
IQORUnknownSp* CQORVersionCheck::QueryInterfaceNoAddRef(int id) {
    if (id != kInterfaceId) ThrowInterfaceNotAvailable();
    return static_cast<IQORVersionCheckSp*>(this);
}

std::string CQORVersionCheck::GetVersion() { return g_InstallationCheckTables.versionText; }

// Both texts are parsed before any comparison, so a malformed b raises even when a is valid.
int CQORVersionCheck::CompareVersions(const std::string& a, const std::string& b) {
    CVersionNumber first, second;
    first.Parse(String(a));
    second.Parse(String(b));
    if (first.Equals(second)) return 0;
    return first.IsLess(second) ? -1 : 1;
}

void CQORVersionCheck::AddComDllRows(CVersionChecker& checker) { AddRows(checker, g_InstallationCheckTables.comDllRows); }
void CQORVersionCheck::AddDllInterfaceRows(CVersionChecker& checker) {
    AddRows(checker, g_InstallationCheckTables.dllInterfaceRows);
}
void CQORVersionCheck::AddCoreDllRows(CVersionChecker& checker) { AddRows(checker, g_InstallationCheckTables.coreDllRows); }
void CQORVersionCheck::AddDependencyDllRows(CVersionChecker& checker) {
    AddRows(checker, g_InstallationCheckTables.dependencyDllRows);
}
void CQORVersionCheck::AddFilterDllRows(CVersionChecker& checker) {
    AddRows(checker, g_InstallationCheckTables.filterDllRows);
}

// Differs from the DLL edition only in its first list; a row added to one of the other three
// tables affects both editions.
void CQORVersionCheck::AddComEditionRows(CVersionChecker& checker) {
    AddComDllRows(checker);
    AddCoreDllRows(checker);
    AddDependencyDllRows(checker);
    AddFilterDllRows(checker);
}

void CQORVersionCheck::AddDllEditionRows(CVersionChecker& checker) {
    AddDllInterfaceRows(checker);
    AddCoreDllRows(checker);
    AddDependencyDllRows(checker);
    AddFilterDllRows(checker);
}

void CQORVersionCheck::CheckComFiles() {
    CVersionChecker checker;
    AddComEditionRows(checker);
    checker.CheckAll();
}

void CQORVersionCheck::CheckDllFiles() {
    CVersionChecker checker;
    AddDllEditionRows(checker);
    checker.CheckAll();
}

std::string CQORVersionCheck::GetComFilesReport() {
    CVersionChecker checker;
    AddComEditionRows(checker);
    return checker.GetReport().ToStdString();
}

std::string CQORVersionCheck::GetDllFilesReport() {
    CVersionChecker checker;
    AddDllEditionRows(checker);
    return checker.GetReport().ToStdString();
}

// An exception from one class ends the loop, leaving later classes and the type library unchecked.
void CQORVersionCheck::CheckComRegistration() {
    for (const CInstallationClassRow& row : g_InstallationCheckTables.comClasses)
        CVersionChecker::CheckComClass(row.classKey, row.classId);
    CVersionChecker::CheckTypeLibrary(g_InstallationCheckTables.typeLibraryKey);
}

std::string CQORVersionCheck::GetComRegistrationReport() {
    CSegmentedBuffer report(100000);
    // The check finishes before anything is appended, so a failing one leaves no partial text
    // ahead of its error message. The newline follows either outcome: three classes plus the type
    // library give four terminated entries.
    auto line = [&report](const char* key, auto check) {
        try {
            report.AppendString(check().c_str());
        } catch (const CTextException& e) {
            report.AppendString(String().Format("Error verifying registry for '%s': ", key).GetText());
            report.AppendString(e.GetText());
        }
        report.AppendString("\n");
    };
    for (const CInstallationClassRow& row : g_InstallationCheckTables.comClasses)
        line(row.classKey, [&] { return CVersionChecker::CheckComClass(row.classKey, row.classId); });
    const char* typeLibrary = g_InstallationCheckTables.typeLibraryKey;
    line(typeLibrary, [&] { return CVersionChecker::CheckTypeLibrary(typeLibrary); });
    String text;
    report.ToString(text);
    return text.ToStdString();
}

}  // namespace QOR
