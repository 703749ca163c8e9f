#pragma once
// Runs tests of this test program again in a new process, started with an
// environment of its own: for what a process reads once as it starts (the
// loader's LD_LIBRARY_PATH) or keeps for its life (a library bound once).

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/tests/outside_tools.h"

namespace QOR::Testing {

// What this program printed running the tests filter names (a --gtest_filter
// pattern) with the variables set (name, value), and its exit code in a last
// line "exit=N".
inline std::string RunTestsAgain(const std::string& filter,
                                 const std::vector<std::pair<std::string, std::string>>& environment) {
    auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::string command = "env";
    for (const auto& [name, value] : environment) command += " " + quoted(name + "=" + value);
    command += " " + quoted(std::filesystem::read_symlink("/proc/self/exe").string()) +
               " --gtest_filter=" + quoted(filter) + " 2>&1; echo exit=$?";
    return OutputOf(command);
}

}  // namespace QOR::Testing
