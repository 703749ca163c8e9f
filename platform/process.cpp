/*
 * Looks programs up, counts usable processors and starts programs detached from the caller. A
 * start forks twice: the intermediate child opens a new session and exits, and the grandchild
 * execs the program. A close-on-exec pipe carries the error of a failed second fork or exec back,
 * so the caller blocks only until the outcome of the start is known.
 */
#include "platform/process.h"

#include "platform/file_system.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace QOR::Platform {

std::string GetExecutablePath() { return GetModuleFileName(nullptr); }

std::string FindProgramInPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return std::string();
    const char* env = getenv("PATH");
    std::string list = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = list.find(':', start);
        std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // Checked after the folder has been tried, so the last entry, or a list without a colon,
        // is still searched.
        if (end == std::string::npos) return std::string();
        start = end + 1;
    }
}

namespace {

// Continues after short writes and interrupted calls, and gives up quietly on other errors. It
// calls nothing but write, so it can run between fork and exec.
void WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

int StartProgramDetached(const std::vector<std::string>& argv, bool stdinFromNull) {
    if (argv.empty()) return EINVAL;
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are made.
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which must stay unchanged until the exec; the null
    // entry ends the list for execvp.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec
    // closes it (O_CLOEXEC), so the parent reads end of file.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(fds[0]);
        close(fds[1]);
        return error;
    }
    if (child == 0) {
        close(fds[0]);
        setsid();
        pid_t grandchild = fork();
        if (grandchild < 0) {
            int error = errno;
            WriteAll(fds[1], &error, sizeof error);
            _exit(1);
        }
        // With its parent gone the grandchild is adopted by the system, and the caller's waitpid
        // returns without waiting for the program.
        if (grandchild > 0) _exit(0);
        if (stdinFromNull) {
            int null = open("/dev/null", O_RDONLY);
            // When descriptor 0 was closed, open returns 0 itself; it is then already in place and
            // must not be closed.
            if (null >= 0 && null != STDIN_FILENO) {
                dup2(null, STDIN_FILENO);
                close(null);
            }
        }
        execvp(args[0], args.data());
        // Reached only when the exec failed, since a successful one does not return.
        int error = errno;
        WriteAll(fds[1], &error, sizeof error);
        _exit(127);
    }
    // While the parent held its own write end, the read below would never see end of file.
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    size_t got = 0;
    while (got < sizeof error) {
        ssize_t n = read(fds[0], reinterpret_cast<char*>(&error) + got, sizeof error - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    if (got == sizeof error) return error != 0 ? error : ECHILD;
    // Without a report the start failed only if the intermediate child did.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ECHILD;
    return 0;
}

int UsableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the kernel's mask is larger than cpu_set_t; the library's count is used
    // then, with its 0 for "unknown" raised to 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace QOR::Platform
