/*
 * Sends each message to the log first and then to standard output, so a failed log write throws
 * before the message is printed and leaves a flag set for LogFailed.
 */
#include "generator/gallery_log.h"

#include <cstdio>
#include <string>

#include "foundation/text_exception.h"

namespace QOR {

std::string WithoutLineEnds(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string OnOneLine(const std::string& name) {
    std::string line;
    line.reserve(name.size());
    for (char c : name) {
        // A name of a, LF, b comes out as four characters: a, backslash, n, b.
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else line += c;
    }
    return line;
}

namespace {

bool g_logFailed = false;

// Writes to the log; one write that fails ends the log, and its error is raised.
void WriteLog(const std::string& text, int newline) {
    try {
        g_Log.Write(String(text), newline);
    } catch (const CTextException&) {
        // A log without a path ignores writes, so later messages still reach standard output and
        // the error is raised once.
        g_Log = CLogFile();
        g_logFailed = true;
        throw;
    }
}

}  // namespace

bool LogFailed() { return g_logFailed; }

void LogLine(const String& text, int newline) {
    const std::string line = WithoutLineEnds(text.ToStdString());
    WriteLog(line, newline);
    fputs(line.c_str(), stdout);
    if (newline) fputc('\n', stdout);
    fflush(stdout);
}

void LogEmptyLine() {
    WriteLog(std::string(), 1);
    fputc('\n', stdout);
    fflush(stdout);
}

}  // namespace QOR
