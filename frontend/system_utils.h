#pragma once
// The dialog's view of the system: where it runs from and how it starts the batch file.

#include <string>

namespace QOR {

class TSystemUtils {
public:
    // Full path of the running program; empty when the system cannot tell.
    static std::string GetExePath();
    // Folder of the running program with its trailing '/'; empty when unknown.
    static std::string GetExeFolder();
    // Starts the shell script file without waiting for it: in a terminal window
    // (x-terminal-emulator -e /bin/sh file) when a terminal is in PATH, otherwise with
    // sh in the background, reading its input from /dev/null. Returns 0 once it
    // runs, otherwise the error number of the failed start.
    static int RunProgram(const std::string& file);
};

}  // namespace QOR
