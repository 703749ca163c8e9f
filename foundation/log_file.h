#pragma once
// CLogFile: appends lines to a log file, opening and closing it for every write,
// so nothing is held open between lines. An empty path switches logging off.
// Line ends are CR LF.

#include "foundation/string.h"

namespace QOR {

class CLogFile {
public:
    CLogFile() = default;
    // swallowErrors 1: a log file that cannot be opened is skipped silently;
    // 0: "Cannot open file '%s'!" is raised.
    CLogFile(const char* path, int swallowErrors);

    CLogFile& Assign(const CLogFile& other);

    int IsEnabled() const { return path_.GetLength() > 0 ? 1 : 0; }
    const String& GetPath() const { return path_; }
    int GetSwallowErrors() const { return swallowErrors_; }

    // Appends text as it is ('%' has no meaning) and, with newline, a line end. A
    // write that does not reach the file whole (a full disk, a size limit) is
    // skipped silently when errors are swallowed; otherwise it raises "Can't write
    // to file '%s'!" and the system's reason.
    void Write(const char* text, int newline);
    void Write(const String& text, int newline) { Write(text.GetText(), newline); }
    void WriteEmptyLine() { Write("", 1); }
    // A line of length copies of c; length <= 0: 51 '-'.
    void WriteSeparator(int length, char c);
    // Empties the file (created when missing).
    void Truncate();
    // Optionally truncates, then: 51 '-', the title and subtitle lines (each when
    // not empty), 51 '-' and an empty line.
    void WriteHeader(const String& title, const String& subtitle, int truncate);

private:
    String path_;
    int swallowErrors_ = 1;
};

}  // namespace QOR
