#pragma once
// Outside programs the tests compare against: whether one is installed, and what a
// command writes to standard output.

#include <cstdio>
#include <cstdlib>
#include <string>

// Whether a program is on the search path.
inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What the shell command writes to standard output.
inline std::string OutputOf(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}
