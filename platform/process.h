#pragma once
// Programs: the path of the running program, looking programs up in PATH,
// starting a program without waiting for it, and the processors it may use.

#include <string>
#include <vector>

namespace QOR::Platform {

// Full path of the running program file (/proc/self/exe); empty when the system
// cannot tell.
std::string GetExecutablePath();

// Full path of the first regular, executable file called name in the folders of
// PATH (an empty entry is the current folder); empty when there is none.
std::string FindProgramInPath(const std::string& name);

// The processors this process may run on (its affinity mask, which taskset and
// container limits narrow), at least 1.
int UsableProcessorCount();

// Starts argv[0] with the arguments argv[1...] and returns without waiting for it.
// argv[0] is searched in PATH unless it holds a '/'. The program runs in a session
// of its own and is not a child of the caller: it leaves no zombie behind and
// outlives the caller. With stdinFromNull its standard input reads /dev/null.
// Returns 0 once the program runs, otherwise the error number of the failed start
// (ENOENT, EACCES, ...), in which case nothing is left running.
int StartProgramDetached(const std::vector<std::string>& argv, bool stdinFromNull);

}  // namespace QOR::Platform
