// What the generator's end-to-end tests share: where the built program is, how it is
// run and what it wrote is read, pictures made with ImageMagick, and one pixel of a
// picture as ImageMagick reads it.

#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

namespace GeneratorTest {

inline const std::string kProgram = std::string(TINDRAVEL_BINARY_DIR) + "/bin/tindravel";

// text as one word for the shell.
inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string Read(const std::string& path) { return ScratchFolder::Read(path); }

// Byte equality of two files, without printing their bytes on failure.
inline bool SameFile(const std::string& a, const std::string& b) {
    return std::filesystem::exists(a) && Read(a) == Read(b);
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a command line in folder cwd; stdout and stderr captured apart.
inline RunResult RunIn(const std::string& cwd, const std::string& commandLine) {
    static int counter = 0;
    const std::string base = std::filesystem::temp_directory_path() /
                             ("tindravel-run-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    const std::string command =
        "cd " + Quote(cwd) + " && " + commandLine + " >" + Quote(base + ".out") + " 2>" + Quote(base + ".err");
    const int status = std::system(command.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Read(base + ".out");
    result.err = Read(base + ".err");
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    return result;
}

inline RunResult RunProgram(const std::string& cwd, const std::vector<std::string>& args,
                            const std::string& program = kProgram) {
    std::string line = Quote(program);
    for (const std::string& a : args) line += " " + Quote(a);
    return RunIn(cwd, line);
}

// A picture of the given size drawn by ImageMagick (a gradient, so JPEG quality shows).
inline void MakePicture(const std::string& path, int width, int height, const std::string& extra = "") {
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                " gradient:red-blue " + extra + " " + Quote(path);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// "WxH" and JPEG quality of a written file, by ImageMagick.
inline std::string Identify(const std::string& path, const char* format = "%wx%h") {
    const std::string command = "identify -format '" + std::string(format) + "' " + Quote(path) + " 2>/dev/null";
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) text += buffer;
        pclose(p);
    }
    return text;
}

// The lines of text, split at end.
inline std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Every file below folder, as sorted paths relative to it; links are listed, not followed.
inline std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory() || entry.is_symlink())
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// A fresh folder for a run of the program: pictures in pics/, the gallery in out/.
// Skips without the built program or ImageMagick.
class GeneratorFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the generator is not built";
        if (!HaveTool("convert") || !HaveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
        std::filesystem::create_directories(pics());
    }
    std::string pics() const { return dir_ / "pics"; }
    std::string out() const { return dir_ / "out"; }

    ScratchFolder dir_;
};

// One pixel of a picture as red, green, blue ({-1, -1, -1} when it cannot be
// read); flattened onto white first when asked (ImageMagick's answer to what a
// transparent picture looks like on white).
inline std::array<int, 3> PixelAt(const std::string& path, int x, int y, bool flatten = false) {
    const std::string raw = OutputOf("convert '" + path + "'" + (flatten ? " -background white -flatten" : "") +
                                   " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                                   " -depth 8 rgb:- 2>/dev/null");
    if (raw.size() != 3) return {-1, -1, -1};
    return {static_cast<unsigned char>(raw[0]), static_cast<unsigned char>(raw[1]),
            static_cast<unsigned char>(raw[2])};
}

}  // namespace GeneratorTest
