/*
 * Gives the frontend tests temporary folders, file access, child processes and a stub generator.
 * The stub writes its arguments to a file, each ended by a zero byte, and then creates a second
 * file ending in ".done". WaitForStubArguments waits for that second file before it reads the
 * first, so it does not see a half-written list. Both ways of starting a process share
 * CSpawnArguments, which merges the caller's variables into the current environment.
 */
#include "frontend/tests/test_support.h"

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace QOR::Test {

TempFolder::TempFolder(const std::string& suffix) {
    std::string pattern = (fs::temp_directory_path() / "tindravel_frontend_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (!suffix.empty()) {
        path_ /= suffix;
        fs::create_directory(path_);
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // With a suffix path_ is the inner folder, so climb to the one directly below the temporary
    // directory and remove the whole tree.
    fs::path top = path_;
    while (top.parent_path() != fs::temp_directory_path()) top = top.parent_path();
    fs::remove_all(top, ignored);
}

// A file that cannot be opened gives "", the same as an empty one.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void WriteExecutable(const fs::path& path, const std::string& text) {
    WriteFile(path, text);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void WriteStubGenerator(const fs::path& folder, const fs::path& argvFile) {
    // The file name travels as octal escapes, so that it may hold any character;
    // the x keeps the command substitution from eating trailing line breaks.
    std::string name;
    // unsigned char keeps bytes above 127 from turning negative, so each byte yields exactly three
    // octal digits: an apostrophe becomes \047.
    for (unsigned char c : argvFile.string()) {
        char octal[8];
        snprintf(octal, sizeof octal, "\\%03o", c);
        name += octal;
    }
    WriteExecutable(folder / "tindravel",
                    "#!/bin/sh\n"
                    "out=$(printf '" + name + "x'); out=${out%x}\n"
                    "for a; do printf '%s\\0' \"$a\"; done > \"$out\"\n"
                    ": > \"$out.done\"\n");
}

// The folder is looked at before the clock, so a timeout of 0 still finds the arguments of a run
// that has ended.
std::vector<std::string> WaitForStubArguments(const fs::path& argvFile, int timeoutMs) {
    fs::path done = argvFile.string() + ".done";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!fs::exists(done)) {
        if (std::chrono::steady_clock::now() >= deadline) return {"<no run>"};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return SplitArguments(ReadFile(argvFile));
}

bool WaitUntil(const std::function<bool()>& ready, const std::function<bool()>& stillComing) {
    auto hang = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (!ready()) {
        // Asks once more before giving up, since the condition may have come true between the
        // first check and the end of the process.
        if (!stillComing() || std::chrono::steady_clock::now() >= hang) return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Zero bytes end arguments rather than separate them, so an empty argument survives: "a", zero,
// zero gives {"a", ""}. A last piece without its zero byte is kept too.
std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

namespace {

// args and envp point into the caller's argv and into environment, so both must stay alive and
// unchanged until the spawn call has returned.
struct CSpawnArguments {
    std::vector<std::string> environment;
    std::vector<char*> args;
    std::vector<char*> envp;

    CSpawnArguments(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            // Variables the caller sets are left out here and added below, so that no name occurs
            // twice.
            if (env.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
        }
        for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Pointers are taken only once environment is complete; a later push_back could move the
        // strings.
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
};

}  // namespace

// Returns the standard output and exit code of a finished program. Its standard error is not
// captured and goes where the test's own goes.
CRunResult RunToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::string& cwd) {
    CSpawnArguments spawn(argv, env);
    CRunResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    int error = posix_spawnp(&pid, spawn.args[0], &actions, nullptr, spawn.args.data(), spawn.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read loop would never see the end of the
    // output.
    close(fds[1]);
    if (error == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
        int status = 0;
        // Waiting comes after reading: a child that fills the pipe could not end while nobody
        // empties it.
        waitpid(pid, &status, 0);
        // A child ended by a signal has no exit code and is reported as -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(fds[0]);
    return result;
}

bool CBackgroundProcess::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                               int extraFd, bool discardErrors) {
    // An object holds one process at a time, so an earlier one is ended first.
    Stop();
    CSpawnArguments spawn(argv, env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (discardErrors) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (extraFd >= 0) {
        // dup2 onto itself would keep close-on-exec: pass it through a second number.
        posix_spawn_file_actions_adddup2(&actions, extraFd, 100);
        // The copy back onto the original number has close-on-exec cleared, so the program finds
        // the descriptor under the number it was told.
        posix_spawn_file_actions_adddup2(&actions, 100, extraFd);
        posix_spawn_file_actions_addclose(&actions, 100);
    }
    pid_t pid = 0;
    int error = posix_spawnp(&pid, spawn.args[0], &actions, nullptr, spawn.args.data(), spawn.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    pid_ = pid;
    return true;
}

bool CBackgroundProcess::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    // waitpid has collected the child, so its id may be reused by the system; forgetting it keeps
    // Stop from signalling a stranger.
    pid_ = -1;
    return false;
}

void CBackgroundProcess::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Blocks until the process has ended, so no zombie remains.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Remembers whether the variable was set at all, because an empty value and an unset variable must
// be restored differently.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name), had_(getenv(name) != nullptr) {
    if (had_) old_ = getenv(name);
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace QOR::Test
