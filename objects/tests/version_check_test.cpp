/*
 * Drives the installation check against small versioned files in a scratch folder that is the only
 * entry of PATH, so installed software does not affect the file searches. The tests go from the
 * interface and version comparison through empty, complete and out-of-range installations to the
 * registration of the COM classes. The two name lists give the expected report order and are
 * indexed by row, so a changed row in the checked tables has to be followed here. The registration
 * test also writes registry keys and removes them before its last assertions.
 */
#include "objects/version_check.h"

#include <strings.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/library_context.h"
#include "foundation/tests/versioned_library.h"
#include "objects/tests/test_support.h"
#include "objects/utils_factory.h"
#include "platform/registry.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

// The files of the DLL edition, in report order.
const std::vector<std::string> kDllEditionFiles = {
    "QORDllAP10.dll", "QORExiAP50.dll", "QORImEAP50.dll", "QORThuAP50.dll", "QORTwaAP50.dll",
    "QORUtiAP50.dll", "QORVecAP50.dll", "QORVieAP50.dll", "QORWebAP50.dll", "QORVeAAP50.dll",
    "QORGeoAP50.dll", "QORAIPAP50.dll", "QORGDPAP50.dll", "QORDX8AP50.dll", "QORDX9AP50.dll",
    "QORJbgLib50.dll", "QORJpegLib50.dll", "QORPngLib50.dll", "QORTiffLib50.dll", "QORZLib50.dll",
    "cv099.dll", "cvaux099.dll", "cvcam099.dll", "cxcore099.dll", "libguide40.dll",
    "ml099.dll", "DTWAIN32.dll", "Dtweng.l32", "QORJbg20.dll", "QORJ2k20.dll",
    "lwf_jp2.dll", "ldf_jb2.dll", "ijl15.dll", "QORIJP10.dll"};
// The first 12 rows of the COM report. The remaining 23 are the rows of the list above from index
// 11, QORAIPAP50.dll, to its end, which makes 35.
const std::vector<std::string> kComDllFiles = {"OLEPRO32.DLL", "OLEAUT32.DLL", "QORExi50.dll", "QORImE50.dll",
                                               "QORUti50.dll", "QORVec50.dll", "QORTwa50.dll", "QORITh50.dll",
                                               "QORVie50.dll", "QORWeb50.dll", "QORVeA50.dll", "QORGeo50.dll"};

// The blocks of a file report (each ends with an empty line).
std::vector<std::string> Blocks(const std::string& report) {
    std::vector<std::string> blocks;
    size_t start = 0;
    // Each block keeps the first of its two closing newlines: "a\n\nb\n\n" gives "a\n" and "b\n".
    for (size_t end; (end = report.find("\n\n", start)) != std::string::npos; start = end + 2)
        blocks.push_back(report.substr(start, end + 1 - start));
    // Text after the last empty line would be dropped from the result, so it fails the test here.
    EXPECT_EQ(start, report.size());
    return blocks;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline, and a newline at the very end adds no empty line, so a block of
    // three lines gives three entries.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An installation in one folder that PATH names, and nothing else.
class VersionCheckObjectTest : public ::testing::Test {
protected:
    VersionCheckObjectTest() : check_(CQORVersionCheck::Create()) {}

    // Writes a library of version 5.0.5.build and returns its full path. Putting the same name
    // again replaces the file, which the range test uses to change a version.
    std::string Put(const std::string& name, uint16_t build) {
        std::string path = dir_ / name;
        WriteVersionedLibrary(path, 5, 0, 5, build);
        return path;
    }

    ScratchFolder dir_;
    CQORPtr<IQORVersionCheckSp> check_;

private:
    // Has to be declared after dir_, whose path it reads while being built. Members are destroyed
    // in reverse, so this one goes before the folder.
    ScopedEnv path_{"PATH", dir_.Path().c_str()};
};

}  // namespace

TEST(VersionCheckObject, AnswersItsOwnInterfaceOnly) {
    int live = g_LibraryContext.GetLiveObjectCount();
    CQORPtr<IQORUtilsFactorySp> factory = CQORUtilsFactorySp::Create();
    CQORPtr<IQORVersionCheckSp> check = factory->CreateVersionCheck();
    ASSERT_NE(check.Get(), nullptr);
    EXPECT_EQ(check->GetRefCount(), 1);
    // The count grows by one although two objects were made: the version check object is not part
    // of the live object count.
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live + 1);  // the factory only
    EXPECT_TRUE(check->Supports(qorIID_VersionCheck));
    EXPECT_FALSE(check->Supports(qorIID_Object));
    EXPECT_EQ(MessageOf([&] { check->QueryInterface(qorIID_Object); }), "Interface not available!");
    EXPECT_EQ(MessageOf([&] { check->QueryInterfaceNoAddRef(qorIID_Object); }), "Interface not available!");
    EXPECT_EQ(check->GetRefCount(), 1);
    EXPECT_EQ(check->QueryInterfaceNoAddRef(qorIID_VersionCheck), static_cast<IQORUnknownSp*>(check.Get()));
    // QueryInterface returns a plain pointer with a reference added, so the Release below has to
    // give it back; QueryInterfaceNoAddRef above added none.
    EXPECT_EQ(check->QueryInterface(qorIID_VersionCheck)->GetRefCount(), 2);
    EXPECT_EQ(check->Release(), 1);
}

TEST(VersionCheckObject, VersionAndComparison) {
    CQORPtr<IQORVersionCheckSp> check = CQORVersionCheck::Create();
    EXPECT_EQ(check->GetVersion(), "5.0.5.6");
    struct Case {
        const char *a, *b;
        int result;
    };
    // Parts compare as numbers, so 6 is below 10 although "6" sorts after "10" as text. Outer
    // spaces are ignored, a part that is no number counts as 0, and so does 65536, one past the
    // 16-bit range. An earlier part outweighs all later ones.
    for (const Case& c : std::initializer_list<Case>{{"5.0.5.6", "5.0.5.10", -1},
                                                     {"5.0.5.10", "5.0.5.6", 1},
                                                     {" 5.0.5.6 ", "5.0.5.6", 0},
                                                     {"5.0.x.6", "5.0.0.6", 0},
                                                     {"65536.0.0.1", "0.0.0.1", 0},
                                                     {"6.0.0.0", "5.99.99.99", 1}})
        EXPECT_EQ(check->CompareVersions(c.a, c.b), c.result) << c.a << " " << c.b;
    // Exactly the string with too few parts is named, here the second argument.
    EXPECT_EQ(MessageOf([&] { check->CompareVersions("5.0.5.6", "5.0.5"); }), "Invalid version string '5.0.5'!");
}

TEST_F(VersionCheckObjectTest, AnEmptyInstallationFailsAtItsFirstRequiredFile) {
    EXPECT_EQ(MessageOf([&] { check_->CheckDllFiles(); }), "Error, missing file 'QORDllAP10.dll'!");
    EXPECT_EQ(MessageOf([&] { check_->CheckComFiles(); }), "Error, missing file 'OLEPRO32.DLL'!");
    dir_.Write("OLEPRO32.DLL", "system");
    dir_.Write("OLEAUT32.DLL", "system");
    // QORExi50.dll and QORImE50.dll come earlier in the list and are missing too, but they are
    // optional, so the check passes over them.
    EXPECT_EQ(MessageOf([&] { check_->CheckComFiles(); }), "Error, missing file 'QORUti50.dll'!");
}

TEST_F(VersionCheckObjectTest, ReportsOfAnEmptyInstallationListEveryRowInOrder) {
    std::vector<std::string> dll = Blocks(check_->GetDllFilesReport());
    ASSERT_EQ(dll.size(), 34u);
    for (size_t i = 0; i < dll.size(); ++i) {
        const std::string& name = kDllEditionFiles[i];
        // Seven files are required: the two named here and the five whose names contain "Lib50".
        // An optional file that is missing has the status Ok and is still reported as not found.
        bool required = name == "QORDllAP10.dll" || name == "QORUtiAP50.dll" ||
                        (name.find("Lib50") != std::string::npos);
        std::string status = required ? "Error, missing file '" + name + "'!" : "Ok";
        EXPECT_EQ(dll[i], name + " Status: " + status + "\n\tFile not found!\n");
    }
    std::vector<std::string> com = Blocks(check_->GetComFilesReport());
    ASSERT_EQ(com.size(), 35u);
    for (size_t i = 0; i < com.size(); ++i) {
        // Row 12 maps to index 11 of the DLL list, row 34 to index 33, its last.
        const std::string& name = i < 12 ? kComDllFiles[i] : kDllEditionFiles[i - 1];
        // 9 is the length of " Status: "; what follows differs between required and optional files
        // and is not compared.
        EXPECT_EQ(com[i].substr(0, name.size() + 9), name + " Status: ") << i;
    }
}

TEST_F(VersionCheckObjectTest, AFullInstallationPassesWithinTheVersionRange) {
    // Build 99 is the highest one allowed, so QORGeoAP50.dll shows that the upper limit is
    // inclusive.
    for (const std::string& name : kDllEditionFiles) Put(name, name == "QORGeoAP50.dll" ? 99 : 6);
    EXPECT_EQ(MessageOf([&] { check_->CheckDllFiles(); }), "(no exception)");
    std::vector<std::string> blocks = Blocks(check_->GetDllFilesReport());
    ASSERT_EQ(blocks.size(), 34u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::vector<std::string> lines = Lines(blocks[i]);
        ASSERT_EQ(lines.size(), 3u) << blocks[i];
        // The / binds tighter than the +, so the space follows the complete path. Calling rfind
        // with position 0 tests for a prefix.
        EXPECT_EQ(lines[0].rfind(dir_ / kDllEditionFiles[i] + " ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("\tv5.0.5.", 0), 0u) << lines[1];
        // 11 is the length of " Status: Ok". The text between the version and the status is left
        // unchecked.
        EXPECT_EQ(lines[1].substr(lines[1].size() - 11), " Status: Ok") << lines[1];
        EXPECT_EQ(lines[2], "\t" + dir_ / kDllEditionFiles[i]);
    }
    // The description has to match the table letter by letter, including its spelling.
    EXPECT_EQ(Lines(blocks[9])[0], dir_ / "QORVeAAP50.dll" + " QORVectorAnalysis Vector data analaysis DLL interface");
    EXPECT_EQ(Lines(blocks[12])[0], dir_ / "QORGDPAP50.dll" +
                                        " GDI Plus drawing provider, is just necessary if you activate this drawing "
                                        "provider Core DLL");

    // One build past the limit; this overwrites the good file of the same name.
    Put("QORImEAP50.dll", 100);
    EXPECT_EQ(MessageOf([&] { check_->CheckDllFiles(); }),
              "File 'QORImEAP50.dll': Fileversion '5.0.5.100' is above maximum allowed version. Install version "
              "'5.0.5.99'.");
    dir_.Write("QORImEAP50.dll", "no version");
    EXPECT_EQ(MessageOf([&] { check_->CheckDllFiles(); }),
              "File 'QORImEAP50.dll': Fileversion '0.0.0.0' is below minimum required version. Upgrade to "
              "'5.0.5.0'.");
}

// Names match as on the system the lists come from, ignoring case: our own
// libraries, which the build names "DTWAIN32.DLL" and so on, are found and reported
// where they lie, under the names they have there.
TEST_F(VersionCheckObjectTest, FileNamesMatchIgnoringCase) {
    const std::vector<std::string> shipped = {CLibraryContext::kDTwainDllName, CLibraryContext::kAipDllName,
                                              CLibraryContext::kGdiPlusDllName};
    std::vector<std::string> names = kDllEditionFiles;
    for (std::string& name : names)
        for (const std::string& ours : shipped)
            if (strcasecmp(name.c_str(), ours.c_str()) == 0) name = ours;
    // If no name had changed, the rest would only repeat the exact-name test.
    ASSERT_NE(names, kDllEditionFiles);
    for (const std::string& name : names) Put(name, 6);
    EXPECT_EQ(MessageOf([&] { check_->CheckDllFiles(); }), "(no exception)");
    std::vector<std::string> blocks = Blocks(check_->GetDllFilesReport());
    ASSERT_EQ(blocks.size(), names.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::vector<std::string> lines = Lines(blocks[i]);
        ASSERT_EQ(lines.size(), 3u) << blocks[i];
        EXPECT_EQ(lines[1].substr(lines[1].size() - 11), " Status: Ok") << lines[1];
        EXPECT_EQ(lines[2], "\t" + dir_ / names[i]);
    }
    // A file of the exact name comes first; a name that differs otherwise is no hit.
    Put("DTWAIN32.dll", 6);
    const size_t row = 26;
    ASSERT_EQ(kDllEditionFiles[row], "DTWAIN32.dll");
    EXPECT_EQ(Lines(Blocks(check_->GetDllFilesReport())[row])[2], "\t" + dir_ / "DTWAIN32.dll");
    // Both spellings have to go, or the remaining one would still be found. The near miss
    // "DTWAIN32.dl" is then the only candidate, and as the file is optional its row still says Ok.
    std::filesystem::remove(dir_ / "DTWAIN32.dll");
    std::filesystem::remove(dir_ / "DTWAIN32.DLL");
    Put("DTWAIN32.dl", 6);
    EXPECT_EQ(Blocks(check_->GetDllFilesReport())[row], "DTWAIN32.dll Status: Ok\n\tFile not found!\n");
}

namespace {

// The ten classes and the type library registered as the COM installer would.
void RegisterComEdition(const std::string& server, const std::string& typeLibrary) {
    auto set = [](const std::string& key, const std::string& value) {
        Platform::HKEY handle = 0;
        // ASSERT_EQ returns from the lambda only, before the handle is used; the loop below goes
        // on with the next key.
        ASSERT_EQ(Platform::RegistryCreateKey(Platform::kClassesRoot, key, &handle), 0);
        Platform::RegistrySetString(handle, "", value);
        Platform::RegistryCloseKey(handle);
    };
    // Each class gets a chain of keys: its name leads to the class id, and the id leads to the
    // server file and to the version that the report prints as the type library version.
    for (const CInstallationClassRow& row : g_InstallationCheckTables.comClasses) {
        set(row.classKey, row.classId);
        set(std::string("\\CLSID\\") + row.classId + "\\InprocServer32", server);
        set(std::string("\\CLSID\\") + row.classId + "\\Version", "5.0");
    }
    set(g_InstallationCheckTables.typeLibraryKey, typeLibrary);
}

void UnregisterComEdition() {
    for (const CInstallationClassRow& row : g_InstallationCheckTables.comClasses) {
        // Cuts off the leading backslash and the last part: "\\QORCom.QORImageEdit.50\\CLSID"
        // becomes "QORCom.QORImageEdit.50", the key above the one that was set.
        std::string progId = std::string(row.classKey).substr(1, std::string(row.classKey).rfind('\\') - 1);
        Platform::RegistryDeleteKey(Platform::kClassesRoot, progId);
    }
    Platform::RegistryDeleteKey(Platform::kClassesRoot, "CLSID");
    Platform::RegistryDeleteKey(Platform::kClassesRoot, "TypeLib");
}

}  // namespace

TEST_F(VersionCheckObjectTest, RegistrationIsCheckedAndReportedPerClass) {
    const std::string firstKey = g_InstallationCheckTables.comClasses[0].classKey;
    EXPECT_EQ(firstKey, "\\QORCom.QORImageEdit.50\\CLSID");
    const std::string missing = "Registry access error! No such file or directory";
    // The check stops at the first class that fails, while the report below goes through all ten
    // classes and the type library, giving 11 lines.
    EXPECT_EQ(MessageOf([&] { check_->CheckComRegistration(); }),
              "Error verifying key '" + firstKey + "': " + missing);
    std::vector<std::string> lines = Lines(check_->GetComRegistrationReport());
    ASSERT_EQ(lines.size(), 11u);
    for (size_t i = 0; i < 10; ++i) {
        std::string key = g_InstallationCheckTables.comClasses[i].classKey;
        EXPECT_EQ(lines[i], "Error verifying registry for '" + key + "': Error verifying key '" + key + "': " + missing);
    }
    std::string typeKey = g_InstallationCheckTables.typeLibraryKey;
    EXPECT_EQ(lines[10], "Error verifying registry for '" + typeKey + "': Error verifying key '" + typeKey + "': " + missing);

    std::string server = Put("QORUti50.dll", 6);
    std::string typeLibrary = Put("QORUti50.tlb", 6);
    RegisterComEdition(server, typeLibrary);
    EXPECT_EQ(MessageOf([&] { check_->CheckComRegistration(); }), "(no exception)");
    lines = Lines(check_->GetComRegistrationReport());
    // Cleans up before the assertions, because a failing ASSERT leaves the test at once and the
    // keys would remain for later tests.
    UnregisterComEdition();
    ASSERT_EQ(lines.size(), 11u);
    for (size_t i = 0; i < 10; ++i) {
        // The modification time after this prefix varies from run to run, so only the start and
        // the end of the line are compared; 22 is the length of " Typelib Version '5.0'".
        EXPECT_EQ(lines[i].rfind(server + " \tv5.0.5.6 lastmodified: ", 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].substr(lines[i].size() - 22), " Typelib Version '5.0'") << lines[i];
    }
    EXPECT_EQ(lines[10].rfind(typeLibrary + " \tv5.0.5.6 lastmodified: ", 0), 0u) << lines[10];
}
