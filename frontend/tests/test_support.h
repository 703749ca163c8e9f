#pragma once
// Helpers of the front-end tests: temporary folders, files, stub programs and
// running programs with their output captured.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace QOR::Test {

// A new folder under the system's temporary folder, removed with everything in it.
// suffix becomes part of its name, so that tests can give it awkward characters.
class TempFolder {
public:
    explicit TempFolder(const std::string& suffix = "");
    ~TempFolder();
    const std::filesystem::path& Path() const { return path_; }
    // The path with a trailing '/', as the dialog names its own folder.
    std::string Folder() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);
// Writes text and makes the file executable.
void WriteExecutable(const std::filesystem::path& path, const std::string& text);

// A stub generator called tindravel in folder: it writes the arguments it gets
// to argvFile, each followed by a NUL byte, then creates argvFile + ".done". It
// uses shell built-ins only, so it runs with any PATH.
void WriteStubGenerator(const std::filesystem::path& folder, const std::filesystem::path& argvFile);
// The NUL-separated arguments in text.
std::vector<std::string> SplitArguments(const std::string& text);
// Waits up to timeoutMs for a run of the stub generator and returns its
// arguments; {"<no run>"} when it did not run.
std::vector<std::string> WaitForStubArguments(const std::filesystem::path& argvFile, int timeoutMs = 10000);

// Waits until ready() holds or stillComing() no longer does, checking every 50 ms;
// whether ready() held. A wait on a state that cannot come must give stillComing,
// not a time: a loaded machine delays every state alike. kHangMs only ends a wait
// that nothing ends otherwise, so that a hung program fails its test with a message
// before the test's own time limit.
constexpr int kHangMs = 240000;
bool WaitUntil(const std::function<bool()>& ready, const std::function<bool()>& stillComing);

struct CRunResult {
    int exitCode = -1;
    std::string output;  // standard output
};
// Runs argv[0] (searched in PATH) and waits for it; environment entries in env
// replace or add to the test's own; a non-empty cwd is its working folder.
// Standard input reads /dev/null.
CRunResult RunToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                    const std::string& cwd = "");

// A program started in the background; ended (SIGTERM, then waited for) when the
// object goes. Its standard input and output are /dev/null.
class CBackgroundProcess {
public:
    CBackgroundProcess() = default;
    CBackgroundProcess(const CBackgroundProcess&) = delete;
    CBackgroundProcess& operator=(const CBackgroundProcess&) = delete;
    ~CBackgroundProcess() { Stop(); }
    // Starts argv like RunToEnd does; extraFd, when not -1, stays open in the
    // program under its own number; with discardErrors standard error is
    // /dev/null too. Returns false when the program cannot be started.
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               int extraFd = -1, bool discardErrors = false);
    void Stop();
    // Whether the program was started and has not ended yet.
    bool Running();

private:
    int pid_ = -1;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_;
    std::string old_;
};

}  // namespace QOR::Test
