#include "frontend/batch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/text_exception.h"
#include "frontend/gallery_form.h"
#include "frontend/system_utils.h"
#include "frontend/tests/test_support.h"

using namespace QOR;
using namespace QOR::Test;
namespace fs = std::filesystem;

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
    ASSERT_EQ(read(reader, head, 6), 6);
    WriteBatchFile(path.string(), "a much longer second text\n");
    char rest[32] = {};
    ssize_t n = read(reader, rest, sizeof rest);
    close(reader);
    EXPECT_EQ(std::string(rest, n > 0 ? static_cast<size_t>(n) : 0), "line two\n");
    EXPECT_EQ(ReadFile(path), "a much longer second text\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(temp.Path())) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST(BatchFile, UnwritableFolderIsReported) {
    TempFolder temp;
    std::string path = (temp.Path() / "missing" / "CreateGallery.sh").string();
    try {
        WriteBatchFile(path, "x\n");
        FAIL() << "no error";
    } catch (const CTextException& error) {
        EXPECT_EQ(std::string(error.GetText()), "Cannot create file \"" + path + "\". No such file or directory");
    }
}

namespace {

// A program folder with a stub generator, and a PATH folder for a stub terminal.
struct CStartFixture {
    TempFolder program{"program folder"};
    TempFolder bin;
    fs::path argvFile = program.Path() / "argv.bin";
    CGalleryFormValues values;

    CStartFixture() {
        WriteStubGenerator(program.Path(), argvFile);
        values = GetFormDefaults(program.Folder());
        values.sourcePath = "/pics";
    }
};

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
    fs::path terminalArgs = f.bin.Path() / "terminal.bin";
    // The stub terminal records how it was called, then runs the command it got.
    WriteExecutable(f.bin.Path() / "x-terminal-emulator",
                    "#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done > '" + terminalArgs.string() +
                        "'\nshift\nexec \"$@\"\n");
    ScopedEnv path("PATH", f.bin.Path().string());
    std::string message = StartGalleryBatch(f.values, f.program.Folder());
    EXPECT_EQ(message, PrepareGalleryBatch(f.values, f.program.Folder()).infoMessage);
    std::vector<std::string> arguments = WaitForStubArguments(f.argvFile);
    ASSERT_EQ(arguments.size(), 16u);
    EXPECT_EQ(arguments[5], "/pics/*.*");
    EXPECT_EQ(SplitArguments(ReadFile(terminalArgs)),
              (std::vector<std::string>{"-e", "/bin/sh", f.program.Folder() + "CreateGallery.sh"}));
}

TEST(BatchFile, StartsWithShWithoutATerminal) {
    CStartFixture f;
    ScopedEnv path("PATH", f.bin.Path().string());
    EXPECT_EQ(StartFailure(f), "<started>");
    std::vector<std::string> arguments = WaitForStubArguments(f.argvFile);
    ASSERT_EQ(arguments.size(), 16u);
    EXPECT_EQ(arguments[3], f.program.Folder() + "Gallery/");
}

TEST(BatchFile, FailedStartIsReported) {
    CStartFixture f;
    WriteExecutable(f.bin.Path() / "x-terminal-emulator", "#!/nonexistent/terminal\n");
    ScopedEnv path("PATH", f.bin.Path().string());
    EXPECT_EQ(StartFailure(f), "Batch file " + f.program.Folder() +
                                   "CreateGallery.sh created, but it could not be executed! No such file or directory");
}

TEST(BatchFile, ProgramFolderIsTheFolderOfTheRunningProgram) {
    std::string folder = TSystemUtils::GetExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder + "frontend_tests", TSystemUtils::GetExePath());
}
