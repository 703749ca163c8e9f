/*
 * Checks how programs are found and started detached, and how a shared library is loaded by its
 * bare name. Started shell scripts report back through files in a TempFolder, which WaitForFile
 * polls, because the start returns without waiting for them. The scripts write to a ".part" name
 * and rename it when done, so a file under the awaited name is complete.
 */
#include "platform/process.h"
#include "platform/dynamic_library.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace QOR::Platform;
namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the X characters in place, so the pattern must be a string that can be
        // written to.
        std::string pattern = (fs::temp_directory_path() / "tindravel_process_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Waits up to five seconds for a file that a detached program writes.
std::string WaitForFile(const fs::path& path) {
    // 500 rounds of 10 ms make the five seconds. On timeout a marker text comes back, which the
    // callers' comparisons then reject.
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(path)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<no file>";
}

void WriteScript(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is made executable and started.
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) : old_(getenv("PATH") ? getenv("PATH") : "") {
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

}  // namespace

TEST(Process, ExecutablePathNamesThisTestProgram) {
    std::string path = GetExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

// Folder "a" comes first in the path, but its "tool" lacks the execute permission and its
// "tool_dir" is a folder. The search must pass over both and go on to "b" instead of stopping at
// the first matching name.
TEST(Process, FindsOnlyRegularExecutableFilesInPath) {
    TempFolder temp;
    fs::create_directories(temp.Path() / "a");
    fs::create_directories(temp.Path() / "b");
    fs::create_directories(temp.Path() / "a" / "tool_dir");  // a folder is no program
    std::ofstream(temp.Path() / "a" / "tool") << "not executable";
    WriteScript(temp.Path() / "b" / "tool", "#!/bin/sh\n");
    WriteScript(temp.Path() / "b" / "tool_dir", "#!/bin/sh\n");
    ScopedPath path((temp.Path() / "a").string() + ":" + (temp.Path() / "b").string());
    EXPECT_EQ(FindProgramInPath("tool"), (temp.Path() / "b" / "tool").string());
    EXPECT_EQ(FindProgramInPath("tool_dir"), (temp.Path() / "b" / "tool_dir").string());
    EXPECT_EQ(FindProgramInPath("missing"), "");
    EXPECT_EQ(FindProgramInPath("b/tool"), "");
    EXPECT_EQ(FindProgramInPath(""), "");
}

// The gate file is created only after the start returns, so a start that waited for the program to
// finish would hang here.
TEST(Process, StartsWithoutWaitingAndPassesArgumentsUnchanged) {
    TempFolder temp;
    fs::path gate = temp.Path() / "gate";
    fs::path out = temp.Path() / "out";
    // The program waits for a file that only appears after the start returned.
    std::string script =
        "while [ ! -e \"$1\" ]; do sleep 0.01; done; printf '%s|' \"$2\" \"$3\" > \"$4.part\"; mv \"$4.part\" \"$4\"";
    // Spaces, quotes, substitutions and a newline would come out changed if a shell parsed the
    // argument again. In the call below "sh" becomes $0, the gate $1, this text $2, the empty
    // string $3 and the output path $4.
    std::string odd = "a b 'c' $(x) `y` ; \"z\"\nnext";
    ASSERT_EQ(StartProgramDetached({"/bin/sh", "-c", script, "sh", gate.string(), odd, "", out.string()}, true), 0);
    EXPECT_FALSE(fs::exists(out));
    std::ofstream(gate) << "go";
    // printf repeats its format for each argument, so the empty one still adds a "|" of its own.
    EXPECT_EQ(WaitForFile(out), odd + "||");
}

TEST(Process, StandardInputCanReadNull) {
    TempFolder temp;
    fs::path out = temp.Path() / "out";
    std::string script = "if read line; then r=line; else r=eof; fi; echo $r > \"$1.part\"; mv \"$1.part\" \"$1\"";
    // At end of input the script's read fails at once and it writes "eof".
    ASSERT_EQ(StartProgramDetached({"/bin/sh", "-c", script, "sh", out.string()}, true), 0);
    EXPECT_EQ(WaitForFile(out), "eof\n");
}

TEST(Process, RunsInASessionOfItsOwn) {
    TempFolder temp;
    fs::path out = temp.Path() / "out";
    std::string script = "ps -o sid= -p $$ | tr -d ' ' > \"$1.part\"; mv \"$1.part\" \"$1\"";
    if (FindProgramInPath("ps").empty()) GTEST_SKIP() << "ps is not installed";
    ASSERT_EQ(StartProgramDetached({"/bin/sh", "-c", script, "sh", out.string()}, true), 0);
    std::string sid = WaitForFile(out);
    ASSERT_NE(sid, "<no file>");
    // Not our session: a signal to our terminal's session does not reach it.
    EXPECT_NE(sid, std::to_string(getsid(0)) + "\n");
}

// The errors must come back from the start itself. "broken" exists, but its interpreter does not,
// hence ENOENT; "plain" has no execute permission, hence EACCES.
TEST(Process, FailedStartsReportTheError) {
    TempFolder temp;
    WriteScript(temp.Path() / "broken", "#!/nonexistent/interpreter\n");
    std::ofstream(temp.Path() / "plain") << "echo hi\n";
    struct Case {
        std::vector<std::string> argv;
        int error;
    } cases[] = {
        {{}, EINVAL},
        {{"tindravel-no-such-program"}, ENOENT},
        {{(temp.Path() / "missing").string()}, ENOENT},
        {{(temp.Path() / "broken").string()}, ENOENT},
        {{(temp.Path() / "plain").string()}, EACCES},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartProgramDetached(c.argv, true), c.error) << (c.argv.empty() ? "(empty)" : c.argv[0]);
    }
}

// A bare library name is found beside the program, as the system loader finds a
// DLL in the application's folder; a name found nowhere fails with a reason.
TEST(DynamicLibrary, BareNameIsFoundBesideTheProgram) {
    const char* zlib = "/usr/lib/x86_64-linux-gnu/libz.so.1";
    if (!fs::exists(zlib)) GTEST_SKIP() << "no zlib shared library to copy";
    fs::path beside = fs::path(GetExecutablePath()).parent_path() / "TINDRAVEL_BESIDE_TEST.DLL";
    fs::copy_file(zlib, beside, fs::copy_options::overwrite_existing);
    HMODULE module = LoadLibrary("TINDRAVEL_BESIDE_TEST.DLL");
    // A loaded library stays mapped after its file is removed, and removing it before the
    // assertion leaves no copy behind when loading fails.
    fs::remove(beside);
    ASSERT_NE(module, nullptr) << GetLibraryErrorText();
    EXPECT_NE(GetProcAddress(module, "zlibVersion"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));

    EXPECT_EQ(LoadLibrary("TINDRAVEL_NOWHERE.DLL"), nullptr);
    EXPECT_STRNE(GetLibraryErrorText(), "");
}
