#include "generator/gallery_log.h"

#include <cstdio>
#include <string>

namespace QOR {

std::string WithoutLineEnds(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string OnOneLine(const std::string& name) {
    std::string line;
    line.reserve(name.size());
    for (char c : name) {
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else line += c;
    }
    return line;
}

void LogLine(const String& text, int newline) {
    const std::string line = WithoutLineEnds(text.ToStdString());
    g_Log.Write(String(line), newline);
    fputs(line.c_str(), stdout);
    if (newline) fputc('\n', stdout);
    fflush(stdout);
}

void LogEmptyLine() {
    g_Log.WriteEmptyLine();
    fputc('\n', stdout);
    fflush(stdout);
}

}  // namespace QOR
