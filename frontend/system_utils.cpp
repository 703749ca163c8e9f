/*
 * Locates the running program and starts a shell script detached, in a terminal if PATH has one.
 */
#include "frontend/system_utils.h"

#include "platform/file_system.h"
#include "platform/process.h"

namespace QOR {

std::string TSystemUtils::GetExePath() { return Platform::GetExecutablePath(); }

std::string TSystemUtils::GetExeFolder() { return Platform::FolderOfPath(GetExePath()); }

int TSystemUtils::RunProgram(const std::string& file) {
    std::string terminal = Platform::FindProgramInPath("x-terminal-emulator");
    // Handing the script to /bin/sh as an argument means the file needs no execute permission.
    if (!terminal.empty()) return Platform::StartProgramDetached({terminal, "-e", "/bin/sh", file}, false);
    return Platform::StartProgramDetached({"/bin/sh", file}, true);
}

}  // namespace QOR
