#include "foundation/log_file.h"

#include <string>

#include "foundation/std_file.h"
#include "foundation/text_exception.h"

namespace QOR {

namespace {

constexpr int kSeparatorLength = 51;

// Opens the log; false when it cannot be opened and errors are swallowed.
bool OpenLog(CStdFile& file, const String& path, const char* mode, int swallowErrors) {
    try {
        file.Open(path, mode);
        return true;
    } catch (const CTextException&) {
        if (!swallowErrors) throw;
        return false;
    }
}

}  // namespace

CLogFile::CLogFile(const char* path, int swallowErrors) : path_(path), swallowErrors_(swallowErrors) {}

CLogFile& CLogFile::Assign(const CLogFile& other) {
    *this = other;
    return *this;
}

void CLogFile::Write(const char* text, int newline) {
    if (!IsEnabled()) return;
    CStdFile file;
    if (!OpenLog(file, path_, "ab", swallowErrors_)) return;
    // Line ends are CR LF as on the system the logs are read on; a lone '\n'
    // inside the text gets its CR too.
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n' && (p == text || p[-1] != '\r')) out += '\r';
        out += *p;
    }
    if (newline) out += "\r\n";
    bool written = out.empty() || fwrite(out.data(), out.size(), 1, file.GetFile()) == 1;
    written = file.Close() && written;
    if (!written && !swallowErrors_) ThrowSystemErrorFormat("Can't write to file '%s'!", path_.GetText());
}

void CLogFile::WriteSeparator(int length, char c) {
    if (length <= 0) {
        length = kSeparatorLength;
        c = '-';
    }
    Write(std::string(static_cast<size_t>(length), c).c_str(), 1);
}

void CLogFile::Truncate() {
    if (!IsEnabled()) return;
    CStdFile file;
    OpenLog(file, path_, "wb", swallowErrors_);
}

void CLogFile::WriteHeader(const String& title, const String& subtitle, int truncate) {
    if (truncate) Truncate();
    WriteSeparator(kSeparatorLength, '-');
    if (title.GetLength() > 0) Write(title, 1);
    if (subtitle.GetLength() > 0) Write(subtitle, 1);
    WriteSeparator(kSeparatorLength, '-');
    WriteEmptyLine();
}

}  // namespace QOR
