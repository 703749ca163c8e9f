/*
 * Checks the writing of the batch script and the whole way from form values to a running
 * generator, using real files in temporary folders. A stub generator records its arguments, and
 * PATH is narrowed to a folder that is empty or holds a stub terminal, which decides how the
 * script is started. CStartFixture prepares the folders and valid form values, and StartFailure
 * turns a start into a string to compare. A start does not wait for the script, so the tests wait
 * for the recorded arguments before they check them.
 */
#include "frontend/batch_file.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/text_exception.h"
#include "frontend/gallery_form.h"
#include "frontend/system_utils.h"
#include "frontend/tests/test_support.h"
#include "platform/tests/target_kinds.h"

using namespace QOR;
using namespace QOR::Test;
namespace fs = std::filesystem;

// Inside single quotes the shell takes everything literally except the quote itself, which has to
// be written as: close, escaped quote, reopen. The empty value needs '' or it would vanish as an
// argument.
TEST(BatchFile, QuoteForShell) {
    struct Case {
        std::string value;
        std::string quoted;
    } cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"it's", "'it'\\''s'"},
        {"'", "''\\'''"},
        {"$(x) `y` \\ \" ;\n", "'$(x) `y` \\ \" ;\n'"},
    };
    for (const Case& c : cases) EXPECT_EQ(QuoteForShell(c.value), c.quoted) << c.value;
}

TEST(BatchFile, ReplacesTheFileAsAWhole) {
    TempFolder temp;
    fs::path path = temp.Path() / "CreateGallery.sh";
    WriteBatchFile(path.string(), "first\nline two\n");
    // A shell still reading the first file must not see the second text.
    int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    char head[6] = {};
    // Takes exactly "first\n", which leaves the reader between the two lines like a shell in the
    // middle of a script.
    ASSERT_EQ(read(reader, head, 6), 6);
    WriteBatchFile(path.string(), "a much longer second text\n");
    char rest[32] = {};
    ssize_t n = read(reader, rest, sizeof rest);
    close(reader);
    // The open descriptor still sees the old content, so the second write put a new file under the
    // name. Rewriting in place would give " longer second text\n" here, the new text from offset
    // 6.
    EXPECT_EQ(std::string(rest, n > 0 ? static_cast<size_t>(n) : 0), "line two\n");
    EXPECT_EQ(ReadFile(path), "a much longer second text\n");
    // The mode of any new file of the user.
    const mode_t mask = umask(0);
    // umask can be read only by setting it, so the old mask is put back at once.
    umask(mask);
    // With a mask of 022 this is 0644.
    EXPECT_EQ(static_cast<mode_t>(fs::status(path).permissions() & fs::perms::all), 0666 & ~mask);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(temp.Path())) files += entry.is_regular_file() ? 1 : 0;
    // A temporary file left beside the script would make this 2.
    EXPECT_EQ(files, 1);
}

// A link keeps leading to its file, a device stays a device, and a write that
// fails keeps the old script.
TEST(BatchFile, KeepsWhatTheTargetIs) {
    // The lambda reduces a write to true or false; exceptions other than CTextException pass
    // through.
    TargetKinds::ExpectTargetsKeepTheirKind([](const std::string& target) {
        try {
            WriteBatchFile(target, "tindravel -t 1 -i '/photos/*.*'\nprintf 'Press Enter to continue . . . '; read _\n");
            return true;
        } catch (const CTextException&) {
            return false;
        }
    });
}

TEST(BatchFile, UnwritableFolderIsReported) {
    TempFolder temp;
    // The parent folder is not there and WriteBatchFile is expected not to create it.
    std::string path = (temp.Path() / "missing" / "CreateGallery.sh").string();
    try {
        WriteBatchFile(path, "x\n");
        FAIL() << "no error";
    } catch (const CTextException& error) {
        EXPECT_EQ(std::string(error.GetText()), "Cannot create file \"" + path + "\". No such file or directory");
    }
}

namespace {

// A program folder with a stub generator, a source folder, and a PATH folder for
// a stub terminal.
struct CStartFixture {
    // The blanks in both folder names would split a path that the script left unquoted, which the
    // argument checks would show.
    TempFolder program{"program folder"};
    TempFolder pictures{"my pictures"};
    TempFolder bin;
    // Uses program in its initializer, so it has to stay declared after it.
    fs::path argvFile = program.Path() / "argv.bin";
    CGalleryFormValues values;

    CStartFixture() {
        WriteStubGenerator(program.Path(), argvFile);
        values = GetFormDefaults(program.Folder());
        values.sourcePath = pictures.Path().string();
    }
};

// "<started>" means only that the call returned without a CTextException, not that the generator
// has already run.
std::string StartFailure(const CStartFixture& f) {
    try {
        StartGalleryBatch(f.values, f.program.Folder());
    } catch (const CTextException& error) {
        return error.GetText();
    }
    return "<started>";
}

}  // namespace

TEST(BatchFile, StartsInATerminalWhenOneIsThere) {
    CStartFixture f;
    // Each argument is recorded with a closing NUL, so paths with blanks stay whole. The shift
    // then drops -e, which leaves /bin/sh and the script for exec.
    fs::path terminalArgs = f.bin.Path() / "terminal.bin";
    // The stub terminal records how it was called, then runs the command it got.
    WriteExecutable(f.bin.Path() / "x-terminal-emulator",
                    "#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done > '" + terminalArgs.string() +
                        "'\nshift\nexec \"$@\"\n");
    // Only the stub's folder is in PATH, so a terminal installed on the machine cannot be picked
    // instead.
    QOR::Test::ScopedEnv path("PATH", f.bin.Path().string());
    std::string message = StartGalleryBatch(f.values, f.program.Folder());
    EXPECT_EQ(message, PrepareGalleryBatch(f.values, f.program.Folder()).infoMessage);
    std::vector<std::string> arguments = WaitForStubArguments(f.argvFile);
    ASSERT_EQ(arguments.size(), 16u);
    // The mask is the one from GetFormDefaults, as the fixture changes only the source folder.
    EXPECT_EQ(arguments[5], f.pictures.Folder() + "*.*");
    // The stub terminal finishes this file before its exec, so it is complete once the generator's
    // arguments have arrived.
    EXPECT_EQ(SplitArguments(ReadFile(terminalArgs)),
              (std::vector<std::string>{"-e", "/bin/sh", f.program.Folder() + "CreateGallery.sh"}));
}

TEST(BatchFile, StartsWithShWithoutATerminal) {
    CStartFixture f;
    // The folder is empty, so no terminal is found and the script runs directly with /bin/sh.
    QOR::Test::ScopedEnv path("PATH", f.bin.Path().string());
    EXPECT_EQ(StartFailure(f), "<started>");
    std::vector<std::string> arguments = WaitForStubArguments(f.argvFile);
    ASSERT_EQ(arguments.size(), 16u);
    EXPECT_EQ(arguments[3], f.program.Folder() + "Gallery/");
}

TEST(BatchFile, FailedStartIsReported) {
    CStartFixture f;
    // The terminal is found in PATH, but its interpreter does not exist, so executing it fails
    // with "No such file or directory". The failure is reported and sh is not tried instead.
    WriteExecutable(f.bin.Path() / "x-terminal-emulator", "#!/nonexistent/terminal\n");
    QOR::Test::ScopedEnv path("PATH", f.bin.Path().string());
    EXPECT_EQ(StartFailure(f), "Batch file " + f.program.Folder() +
                                   "CreateGallery.sh created, but it could not be executed! No such file or directory");
}

TEST(BatchFile, InputTheGeneratorRefusesIsReportedAndNothingWritten) {
    const std::string noMask = "You have to enter a filemask like *.* or *.jpg;*.png that selects your pictures!";
    CStartFixture f;
    WriteFile(f.pictures.Path() / "a.jpg", "");
    std::string missing = f.pictures.Folder() + "missing";
    struct Case {
        std::string source;
        std::string mask;
        std::string message;
    } cases[] = {
        {missing, "*.*", "The source folder '" + missing + "/' does not exist!"},
        {missing + "/", "*.jpg", "The source folder '" + missing + "/' does not exist!"},
        {f.pictures.Folder() + "a.jpg", "*.*", "The source folder '" + f.pictures.Folder() + "a.jpg/' does not exist!"},
        {f.pictures.Folder(), "missing/*.jpg", "The source folder '" + missing + "/' does not exist!"},
        {f.pictures.Folder(), "*", noMask},
        {f.pictures.Folder(), "*.", noMask},
        {f.pictures.Folder(), ".x", noMask},
        {missing, "jpg", noMask},
    };
    QOR::Test::ScopedEnv path("PATH", f.bin.Path().string());
    for (const Case& c : cases) {
        f.values.sourcePath = c.source;
        f.values.fileMask = c.mask;
        EXPECT_EQ(StartFailure(f), c.message) << c.source << " " << c.mask;
        EXPECT_FALSE(fs::exists(f.program.Path() / "CreateGallery.sh")) << c.source << " " << c.mask;
    }
    // A script started by mistake would run in the background, so its absence can be seen only
    // after a wait.
    EXPECT_EQ(WaitForStubArguments(f.argvFile, 300), std::vector<std::string>{"<no run>"});
    // A folder written with backslashes is the generator's folder too, and so is a
    // folder whose name holds one, which the generator takes as written.
    std::string backslashed = f.pictures.Path().string();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    f.values.sourcePath = backslashed;
    f.values.fileMask = "*.jpg";
    EXPECT_EQ(StartFailure(f), "<started>");
    EXPECT_EQ(WaitForStubArguments(f.argvFile).size(), 16u);
    const std::string named = f.pictures.Folder() + "bs\\dir";
    fs::create_directory(named);
    for (const std::string& source : {named, named + "/"}) {
        // Removes the previous run's marker, so that the wait below is for this run and not
        // satisfied by old arguments.
        fs::remove(f.argvFile.string() + ".done");
        f.values.sourcePath = source;
        EXPECT_EQ(StartFailure(f), "<started>") << source;
        const std::vector<std::string> arguments = WaitForStubArguments(f.argvFile);
        ASSERT_EQ(arguments.size(), 16u);
        // Both spellings of the source must give exactly one slash before the mask.
        EXPECT_EQ(arguments[5], named + "/*.jpg");
    }
}

// The log never shows an earlier run's lines as this run's: a start replaces it
// with a note, which the generator replaces in turn once it opens the log; a start
// refused by the dialog writes nothing.
TEST(BatchFile, AStartReplacesTheEarlierLogWithANote) {
    CStartFixture f;
    QOR::Test::ScopedEnv path("PATH", f.bin.Path().string());
    const fs::path log = f.program.Path() / "TindravelLog.txt";
    const std::string earlier = "Gallery created in '/srv/old/'.\r\n";
    WriteFile(log, earlier);
    // Larger than the biggest accepted value, 2147483647, so the start is refused before the log
    // or the script is touched.
    f.values.maxThumbSize = "99999999999";
    EXPECT_EQ(StartFailure(f), "The maximum thumbnail size has to be a number from 0 to 2147483647!");
    EXPECT_EQ(ReadFile(log), earlier);
    EXPECT_FALSE(fs::exists(f.program.Path() / "CreateGallery.sh"));

    f.values.maxThumbSize = "80";
    EXPECT_EQ(StartFailure(f), "<started>");
    EXPECT_EQ(WaitForStubArguments(f.argvFile).size(), 16u);
    // The stub generator does not open the log, so the note is still there after its run.
    EXPECT_EQ(ReadFile(log), kLogStartNote);
    EXPECT_EQ(ReadFile(log).find("Gallery created"), std::string::npos);
}

TEST(BatchFile, ProgramFolderIsTheFolderOfTheRunningProgram) {
    std::string folder = TSystemUtils::GetExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // Ties the test to the name of its own executable: renaming the test program means changing
    // this string.
    EXPECT_EQ(folder + "frontend_tests", TSystemUtils::GetExePath());
}
