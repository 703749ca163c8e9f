/*
 * Exercises version numbers, the built-in installation tables, and the checker that compares
 * installed files and registered classes with them. The fixtures plant files of known version and
 * time in scratch folders, build rows that look them up along the search path, and compare exact
 * messages and report text. Rows search while being constructed, so files and environment
 * variables have to be in place before a row is built. A second fixture adds registry entries
 * leading from a class key to its server file, and the tests break these entries one at a time.
 */
#include "foundation/version_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/installation_check_tables.h"
#include "foundation/library_context.h"
#include "foundation/tests/test_helpers.h"
#include "foundation/tests/versioned_library.h"
#include "platform/dynamic_library.h"
#include "platform/registry.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

// The zero version. Used as a bound in a row it means that side is not checked, so a file without
// a version record passes when both bounds are zero.
const CVersionNumber kNone;
const CVersionNumber kMinimum(5, 0, 5, 0);
const CVersionNumber kMaximum(5, 0, 5, 99);

// PATH narrowed to two scratch folders and the time zone fixed, so rows find only
// what a test puts there and file times read the same everywhere.
class VersionCheckTest : public ::testing::Test {
protected:
    // A file of the given version (none: a plain file without a record), last
    // written 2009-06-30 12:34:56 UTC.
    std::string Install(const ScratchFolder& folder, const std::string& name, const CVersionNumber* version) {
        std::string path = folder / name;
        if (version)
            WriteVersionedLibrary(path, version->GetPart(0), version->GetPart(1), version->GetPart(2),
                                  version->GetPart(3));
        else
            folder.Write(name, "plain");
        // Set after the file is written, since writing would move the modification time again. The
        // first element is the access time, the second the modification time.
        timespec times[2] = {{1246365296, 0}, {1246365296, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }
    // The row's path and foundPaths are filled by the time its constructor returns, so call
    // Install first. A required value of 0 excuses only an absent file; a file that is found must
    // still lie within the bounds.
    static CVersionCheckEntry Row(const char* name, const CVersionNumber& minimum, const CVersionNumber& maximum,
                                  int required, const char* description = "A file") {
        return CVersionCheckEntry(name, "", description, "", "", minimum, maximum, required);
    }

    // Declared ahead of path_, whose initializer reads both folder paths; members are initialized
    // in declaration order and destroyed in reverse.
    ScratchFolder first_, second_;

private:
    // first_ precedes second_, and the test with two copies of one library depends on that order.
    ScopedEnv path_{"PATH", (first_.Path() + ":" + second_.Path()).c_str()};
    ScopedEnv zone_{"TZ", "UTC"};
};

const char* const kInfo = "\tv5.0.5.6 lastmodified: 30-June-2009 12:34:56";

}  // namespace

// Exactly four fields are required, with blanks around the text ignored. A field that is empty or
// not a number counts as 0, and each field keeps 16 bits: 65536 becomes 0 and 65537 becomes 1.
// Three or five fields are refused with a message quoting the text as given.
TEST(VersionNumber, ParsesFourFieldsAndCompares) {
    struct Case {
        const char* text;
        const char* parsed;  // null: refused
    };
    for (const Case& c : std::initializer_list<Case>{{"5.0.5.6", "5.0.5.6"},
                                                     {" 5.0.5.6\t", "5.0.5.6"},
                                                     {"5.0.x.6", "5.0.0.6"},
                                                     {"65536.65537.1.2", "0.1.1.2"},
                                                     {"5..5.", "5.0.5.0"},
                                                     {"5.0.5", nullptr},
                                                     {"5.0.5.6.7", nullptr},
                                                     {"", nullptr}}) {
        CVersionNumber v;
        std::string message = MessageOf([&] { v.Parse(c.text); });
        if (c.parsed) EXPECT_EQ(v.Format(), String(c.parsed)) << c.text;
        else EXPECT_EQ(message, std::string("Invalid version string '") + c.text + "'!") << c.text;
    }
    CVersionNumber low, high;
    low.Parse("5.0.5.6");
    high.Parse("5.0.5.10");
    EXPECT_TRUE(low.IsLess(high));
    EXPECT_TRUE(high.IsGreater(low));
    EXPECT_FALSE(low.IsGreater(low));
    EXPECT_TRUE(kNone.IsZero());
    CVersionNumber fromFile;
    // Each 32-bit word carries two fields, the high half first: 0x00050001 gives 5.1 and
    // 0x00020003 gives 2.3.
    fromFile.SetFromFileVersion(0x00050001, 0x00020003);
    EXPECT_EQ(fromFile.Format(), String("5.1.2.3"));
}

TEST(InstallationCheckTables, BoundsListsAndClasses) {
    const CInstallationCheckTables& t = g_InstallationCheckTables;
    EXPECT_EQ(t.minimumVersion.Format(), String("5.0.5.0"));
    EXPECT_EQ(t.maximumVersion.Format(), String("5.0.5.99"));
    EXPECT_STREQ(t.versionText, "5.0.5.6");
    // Three of the lists appear in both sums, so the totals 35 and 34 also fix that comDllRows has
    // one row more than dllInterfaceRows. Adding or removing a table row means changing these
    // counts.
    EXPECT_EQ(t.comDllRows.size() + t.coreDllRows.size() + t.dependencyDllRows.size() + t.filterDllRows.size(), 35u);
    EXPECT_EQ(t.dllInterfaceRows.size() + t.coreDllRows.size() + t.dependencyDllRows.size() + t.filterDllRows.size(),
              34u);
    ASSERT_EQ(t.comClasses.size(), 10u);
    // Class ids in registry form: braces around 8-4-4-4-12 upper-case hex digits.
    std::vector<std::string> ids;
    for (const CInstallationClassRow& row : t.comClasses) ids.push_back(row.classId);
    std::string typeLibrary = t.typeLibraryKey;
    // The prefix has 9 characters, the braced id 38 and the version suffix 12. This has to be an
    // assert because substr(47) below throws on a string shorter than that.
    ASSERT_EQ(typeLibrary.size(), 9 + 38 + 12u);
    EXPECT_EQ(typeLibrary.substr(0, 9), "\\TypeLib\\");
    EXPECT_EQ(typeLibrary.substr(47), "\\5.0\\0\\win32");
    ids.push_back(typeLibrary.substr(9, 38));
    for (const std::string& id : ids) {
        ASSERT_EQ(id.size(), 38u) << id;
        for (size_t i = 0; i < id.size(); ++i) {
            char c = id[i];
            // The opening brace is at 0 and eight digits follow, so the first dash falls at 9;
            // groups of four put the others at 14, 19 and 24, and twelve more digits end before
            // the closing brace at 37.
            bool ok = i == 0 ? c == '{' : i == 37 ? c == '}' : (i == 9 || i == 14 || i == 19 || i == 24) ? c == '-'
                                                                : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
            EXPECT_TRUE(ok) << id << " at " << i;
        }
    }
}

TEST_F(VersionCheckTest, RowsPassOrFailByPresenceAndVersion) {
    const CVersionNumber v5050(5, 0, 5, 0), v5059(5, 0, 5, 99), v5060(5, 0, 6, 0), v5049(5, 0, 4, 99);
    Install(first_, "min.dll", &v5050);
    Install(first_, "max.dll", &v5059);
    Install(first_, "above.dll", &v5060);
    Install(first_, "below.dll", &v5049);
    Install(first_, "plain.dll", nullptr);
    struct Case {
        CVersionCheckEntry row;
        std::string message;
    };
    const std::string ok = "(no exception)";
    std::vector<Case> cases = {
        {Row("", kMinimum, kMaximum, 1), "Invalid version check entry!"},
        {Row("absent.dll", kMinimum, kMaximum, 0), ok},
        {Row("absent.dll", kNone, kNone, 1), "Error, missing file 'absent.dll'!"},
        {Row("min.dll", kMinimum, kMaximum, 1), ok},
        {Row("max.dll", kMinimum, kMaximum, 1), ok},
        {Row("above.dll", kMinimum, kMaximum, 0),
         "File 'above.dll': Fileversion '5.0.6.0' is above maximum allowed version. Install version '5.0.5.99'."},
        {Row("below.dll", kMinimum, kMaximum, 0),
         "File 'below.dll': Fileversion '5.0.4.99' is below minimum required version. Upgrade to '5.0.5.0'."},
        {Row("plain.dll", kMinimum, kNone, 1),
         "File 'plain.dll': Fileversion '0.0.0.0' is below minimum required version. Upgrade to '5.0.5.0'."},
        {Row("plain.dll", kNone, kNone, 1), ok},
        {Row("above.dll", kNone, kMaximum, 1),
         "File 'above.dll': Fileversion '5.0.6.0' is above maximum allowed version. Install version '5.0.5.99'."},
        {CVersionCheckEntry("plain.dll", "", "", "\\Key", "", kNone, kNone, 1), "Invalid COM version check entry!"},
        {CVersionCheckEntry("plain.dll", "", "", "\\Key", "\\TypeLib", kNone, kNone, 1), ok},
    };
    CVersionChecker checker;
    for (const Case& c : cases) {
        EXPECT_EQ(MessageOf([&] { checker.CheckEntry(c.row); }), c.message) << c.row.fileName.GetText();
        // Rows are added in table order, so the one with the empty name comes first and gives
        // CheckAll its message, although later rows would fail too.
        checker.AddEntry(c.row);
    }
    // CheckAll stops at the first failure.
    EXPECT_EQ(MessageOf([&] { checker.CheckAll(); }), "Invalid version check entry!");
}

// Unlike CheckAll, the report goes on past failing rows. Each block starts with the path found, or
// the bare file name if there is none, then the description if it isn't empty, the version and
// time, and the status. The copies found follow, one to a line, or "File not found!", which also
// appears under an absent optional file whose status is Ok.
TEST_F(VersionCheckTest, ReportHasOneBlockPerRow) {
    const CVersionNumber v5056(5, 0, 5, 6), v5060(5, 0, 6, 0);
    std::string good = Install(first_, "good.dll", &v5056);
    std::string above = Install(first_, "above.dll", &v5060);
    CVersionChecker checker;
    checker.AddEntry(Row("good.dll", kMinimum, kMaximum, 1, "Good library"));
    checker.AddEntry(Row("above.dll", kMinimum, kMaximum, 0, ""));
    checker.AddEntry(Row("optional.dll", kMinimum, kMaximum, 0));
    checker.AddEntry(Row("needed.dll", kNone, kNone, 1));
    std::string expected = good + " Good library\n" + kInfo + " Status: Ok\n\t" + good + "\n\n" +  //
                           above + "\n" +
                           "\tv5.0.6.0 lastmodified: 30-June-2009 12:34:56 Status: File 'above.dll': Fileversion "
                           "'5.0.6.0' is above maximum allowed version. Install version '5.0.5.99'.\n\t" +
                           above + "\n\n" +                                                   //
                           "optional.dll Status: Ok\n\tFile not found!\n\n" +                  //
                           "needed.dll Status: Error, missing file 'needed.dll'!\n\tFile not found!\n\n";
    EXPECT_EQ(checker.GetReport().ToStdString(), expected);
}

TEST_F(VersionCheckTest, TheFirstCopyAlongTheSearchIsCheckedAndEveryCopyListed) {
    const CVersionNumber v5056(5, 0, 5, 6);
    std::string firstCopy = Install(first_, "twice.dll", &v5056);
    std::string secondCopy = Install(second_, "twice.dll", nullptr);
    CVersionCheckEntry row = Row("twice.dll", kMinimum, kMaximum, 1, "");
    EXPECT_EQ(row.path, String(firstCopy));
    EXPECT_EQ(row.foundPaths.size(), 2u);
    CVersionChecker checker;
    checker.AddEntry(row);
    EXPECT_EQ(MessageOf([&] { checker.CheckAll(); }), "(no exception)");
    std::string report = checker.GetReport().ToStdString();
    // rfind with position 0 can match only at the start, which makes this a starts-with test.
    EXPECT_EQ(report.rfind(firstCopy + "\n" + kInfo + " Status: Ok\n", 0), 0u) << report;
    EXPECT_NE(report.find("\t" + firstCopy + "\n"), std::string::npos);
    EXPECT_NE(report.find("\t" + secondCopy + "\n"), std::string::npos);
}

// The libraries the library loads by name are checked where the run-time
// libraries' one search finds them: a folder of LD_LIBRARY_PATH here (the program's
// run path in an installation), ahead of the check's own places, such as PATH.
TEST_F(VersionCheckTest, LibrariesTheLibraryLoadsAreCheckedWhereTheSearchFindsThem) {
    const CVersionNumber v5056(5, 0, 5, 6);
    // This folder is not on PATH, so only LD_LIBRARY_PATH can lead to it.
    ScratchFolder runtime;
    const std::string advanced = Install(runtime, "QORAIPAP50.DLL", &v5056);
    const std::string dtwain = Install(runtime, "DTWAIN32.DLL", nullptr);
    const std::string stale = Install(first_, "QORAIPAP50.DLL", nullptr);
    ScopedEnv libraries("LD_LIBRARY_PATH", runtime.Path().c_str());
    // Confirms the library search itself before the checker is compared with it; otherwise a
    // broken setup would look like a checker failure.
    ASSERT_EQ(Platform::FindLibrary("QORAIPAP50.DLL"), advanced);
    CVersionChecker checker;
    // The row spells the extension in lower case while the file on disk has it in upper case, and
    // it must still be found.
    checker.AddEntry(Row("QORAIPAP50.dll", kMinimum, kMaximum, 1, ""));
    checker.AddEntry(Row("DTWAIN32.dll", kNone, kNone, 1, ""));
    EXPECT_EQ(checker.GetEntries()[0].path.ToStdString(), advanced);
    // Both the run-time copy and the one on PATH are listed, though only the first is checked.
    EXPECT_EQ(checker.GetEntries()[0].foundPaths.size(), 2u);
    EXPECT_EQ(checker.GetEntries()[1].path.ToStdString(), dtwain);
    EXPECT_EQ(MessageOf([&] { checker.CheckAll(); }), "(no exception)");
    const std::string report = checker.GetReport().ToStdString();
    EXPECT_EQ(report.rfind(advanced + "\n" + kInfo + " Status: Ok\n", 0), 0u) << report;
    EXPECT_NE(report.find("\t" + stale + "\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("File not found!"), std::string::npos) << report;
}

// The run-time libraries' search never looks in the current folder or below a
// relative entry, and neither does the check for the copy it checks: a copy
// planted there, reached through relative and empty entries of LD_LIBRARY_PATH and
// PATH or by being in the current folder, is only listed, and the row is missing
// as the load would fail.
TEST_F(VersionCheckTest, NothingIsFoundInTheCurrentFolderOrBelowARelativeEntry) {
    const CVersionNumber v5056(5, 0, 5, 6);
    ScratchFolder work;
    std::filesystem::create_directory(work / "sub");
    // Each name is reachable in a different way: here.dll only from the current folder, sub.dll
    // only below the relative entry, and the third name by both routes.
    for (const char* planted : {"QORAIPAP50.DLL", "sub/QORAIPAP50.DLL", "sub/sub.dll", "here.dll"})
        Install(work, planted, &v5056);
    // Taken as an absolute path before leaving, so that the way back does not depend on the folder
    // being tested.
    const std::string previous = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(work.Path().c_str()), 0);
    {
        // Three entries: the relative folder "sub", an empty one, which conventionally means the
        // current folder, and "." itself.
        ScopedEnv libraries("LD_LIBRARY_PATH", "sub::.");
        ScopedEnv path("PATH", (std::string("sub::.:") + first_.Path()).c_str());
        ASSERT_EQ(Platform::FindLibrary("QORAIPAP50.DLL"), "");
        for (const char* name : {"QORAIPAP50.dll", "sub.dll", "here.dll"}) {
            CVersionCheckEntry row = Row(name, kMinimum, kMaximum, 1, "");
            EXPECT_EQ(row.path.ToStdString(), "") << name;
            // The planted copies still show up in the list; what must stay empty is path, the copy
            // that would be checked. With no path, the required row fails as missing.
            EXPECT_FALSE(row.foundPaths.empty()) << name;
            EXPECT_EQ(MessageOf([&] { CVersionChecker().CheckEntry(row); }),
                      std::string("Error, missing file '") + name + "'!");
        }
    }
    // Goes back before work is destroyed, and so that later tests in this process do not start
    // inside its folder.
    ASSERT_EQ(chdir(previous.c_str()), 0);
}

namespace {

const char* const kClassKey = "\\Test.Class.50\\CLSID";
const char* const kClassId = "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}";
const char* const kTypeLibKey = "\\TypeLib\\{11111111-2222-3333-4444-555555555555}\\5.0\\0\\win32";

// Writes the key's default value, the one with an empty name, creating the key if needed. A
// failing ASSERT here leaves only this helper, and the calling test carries on.
void SetDefault(const std::string& key, const std::string& value) {
    Platform::HKEY handle = 0;
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::kClassesRoot, key, &handle), 0);
    Platform::RegistrySetString(handle, "", value);
    Platform::RegistryCloseKey(handle);
}

// A registered class whose server is a versioned library, and a type library.
class RegistrationTest : public VersionCheckTest {
protected:
    void SetUp() override {
        const CVersionNumber v5056(5, 0, 5, 6);
        server_ = Install(first_, "server.dll", &v5056);
        typeLibrary_ = Install(first_, "types.tlb", nullptr);
        SetDefault(kClassKey, kClassId);
        SetDefault(std::string("\\CLSID\\") + kClassId + "\\InprocServer32", server_);
        SetDefault(std::string("\\CLSID\\") + kClassId + "\\Version", "5.0");
        SetDefault(kTypeLibKey, typeLibrary_);
    }
    // Removes the top-level keys that SetUp writes beneath, so no value altered by a test reaches
    // the next one.
    void TearDown() override {
        for (const char* key : {"Test.Class.50", "CLSID", "TypeLib"}) Platform::RegistryDeleteKey(Platform::kClassesRoot, key);
    }
    // Failures anywhere along the chain are reported under the class key the check began with,
    // even if the broken value sits below \CLSID\.
    static std::string ClassFailure(const std::string& text) {
        return std::string("Error verifying key '") + kClassKey + "': " + text;
    }

    std::string server_, typeLibrary_;
};

}  // namespace

TEST_F(RegistrationTest, ARegisteredClassAndTypeLibraryPass) {
    // On success the checks return a descriptive line instead of raising. No version bounds apply
    // here, so the plain type library passes while reporting v0.0.0.0.
    EXPECT_EQ(CVersionChecker::CheckComClass(kClassKey, kClassId), server_ + " " + kInfo + " Typelib Version '5.0'");
    EXPECT_EQ(CVersionChecker::CheckTypeLibrary(kTypeLibKey),
              typeLibrary_ + " \tv0.0.0.0 lastmodified: 30-June-2009 12:34:56");
}

TEST_F(RegistrationTest, EachBrokenEntryNamesItsKey) {
    const std::string clsid = std::string("\\CLSID\\") + kClassId;
    // The damage is a function because it has to run after the entries are rebuilt, not while the
    // table is being filled.
    struct Case {
        std::function<void()> damage;
        std::string message;
    };
    // An absent key and an empty value give different messages: the first carries the system's
    // error text, the second says the entry was not found. The class id is compared
    // case-sensitively, so the same id in lower-case digits is refused. A value of 2048 characters
    // is too long to be read and ends in a range error.
    std::vector<Case> cases = {
        {[] { Platform::RegistryDeleteKey(Platform::kClassesRoot, "Test.Class.50"); },
         ClassFailure("Registry access error! No such file or directory")},
        {[] { SetDefault(kClassKey, ""); }, ClassFailure(std::string("Entry '") + kClassId + "' not found!")},
        {[] { SetDefault(kClassKey, "{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}"); },
         ClassFailure(std::string("Invalid GUID '{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}', '") + kClassId +
                      "' expected!")},
        {[] { SetDefault(kClassKey, std::string(2048, 'x')); },
         ClassFailure("Registry access error! Numerical result out of range")},
        {[&] { SetDefault(clsid + "\\InprocServer32", ""); },
         ClassFailure("Entry '" + clsid + "\\InprocServer32' not found!")},
        {[&] { Platform::RegistryDeleteKey(Platform::kClassesRoot, clsid + "\\Version"); },
         ClassFailure("Registry access error! No such file or directory")},
        {[&] { SetDefault(clsid + "\\Version", ""); }, ClassFailure("Entry '" + clsid + "\\Version' not found!")},
        {[&] { SetDefault(clsid + "\\InprocServer32", server_ + ".gone"); },
         ClassFailure("File '" + server_ + ".gone' not found!")},
    };
    for (const Case& c : cases) {
        // Each row starts from a complete registration; without this, the damage of earlier rows
        // would remain and hide the message expected from the current one.
        TearDown();
        SetUp();
        c.damage();
        EXPECT_EQ(MessageOf([] { CVersionChecker::CheckComClass(kClassKey, kClassId); }), c.message);
    }
    // The damage left by the last row doesn't matter here, as it concerns the class and not the
    // type library. An empty path is reported as a missing file, unlike the empty class values
    // above.
    SetDefault(kTypeLibKey, "");
    EXPECT_EQ(MessageOf([] { CVersionChecker::CheckTypeLibrary(kTypeLibKey); }),
              std::string("Error verifying key '") + kTypeLibKey + "': File '' not found!");
}
