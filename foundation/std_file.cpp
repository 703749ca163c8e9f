/*
 * Wraps one C stream in an owner that opens, measures, writes and closes it, and builds whole-file
 * reads and writes on top. A CStdFile opens through TryOpen, which closes the previous stream and
 * turns away folders, pipes and sockets before fopen sees them. The stream and its path are set
 * together and cleared together by Close, which the destructor also runs. The line helpers raise
 * on failure, while the buffer helpers return 0.
 */
#include "foundation/std_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/path.h"
#include "foundation/text_exception.h"
#include "platform/file_replacement.h"

namespace QOR {

namespace {

// Folders are not files; a pipe or socket would block the open, the reads or the
// writes of code that expects a file. True, with errno set, for those.
bool IsNoFile(const String& normal) {
    struct stat info;
    // A path that cannot be examined is let through, so that a new file can be created and fopen
    // reports its own error for the rest.
    if (stat(normal.GetText(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return true;
    }
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        errno = ENXIO;
        return true;
    }
    return false;
}

}  // namespace

bool CStdFile::TryOpen(const String& path, const char* mode) {
    Close();
    String normal = FileSystemPath(path);
    if (IsNoFile(normal)) return false;
    FILE* file = fopen(normal.GetText(), mode);
    if (file == nullptr) return false;
    file_ = file;
    path_ = normal;
    return true;
}

void CStdFile::Open(const String& path, const char* mode) {
    if (!TryOpen(path, mode))
        ThrowTextExceptionFormat("Cannot open file '%s'!", NormalizePathSeparators(path).GetText());
}

bool CStdFile::Close() {
    bool ok = true;
    // fclose gives up the stream even when it fails, so the pointer is dropped either way and a
    // second Close finds nothing to do.
    if (file_ != nullptr) ok = fclose(file_) == 0;
    file_ = nullptr;
    path_ = String();
    return ok;
}

void CStdFile::Flush() {
    if (file_ != nullptr && fflush(file_) != 0)
        ThrowTextExceptionFormat("Can't write to file '%s'!", path_.GetText());
}

int64_t CStdFile::Tell() const { return file_ ? ftello(file_) : -1; }

int CStdFile::Seek(int64_t offset, int origin) { return file_ ? fseeko(file_, offset, origin) : -1; }

int64_t CStdFile::GetSize() const {
    if (file_ == nullptr) return -1;
    // The size is found by moving to the end, so the old position is noted first and put back
    // afterwards.
    off_t position = ftello(file_);
    if (position < 0 || fseeko(file_, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(file_);
    fseeko(file_, position, SEEK_SET);
    return size;
}

void CStdFile::WriteLine(const char* text, int crlf) {
    bool ok = file_ != nullptr && fputs(text ? text : "", file_) != EOF;
    if (ok && crlf) ok = fputs("\r\n", file_) != EOF;
    if (!ok) ThrowTextExceptionFormat("Can't write to file '%s'!", path_.GetText());
}

int GetStreamSize(FILE* file) {
    if (file == nullptr) return 0;
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(file);
    fseeko(file, 0, SEEK_SET);
    return (size < 0 || size > INT_MAX) ? -1 : static_cast<int>(size);
}

void StripLineEnd(char* text) {
    if (text == nullptr) return;
    // "ab\r\n" becomes "ab\r" at the first cut and "ab" at the second.
    if (char* lf = strchr(text, '\n')) *lf = '\0';
    if (char* cr = strchr(text, '\r')) *cr = '\0';
}

void ReadTextLines(const String& path, std::vector<String>* lines, int keepEmpty) {
    CStdFile file;
    file.Open(path, "rb");
    struct FreeLine {
        void operator()(char* p) const { free(p); }
    };
    char* raw = nullptr;
    size_t capacity = 0;
    std::unique_ptr<char, FreeLine> holder;
    for (;;) {
        ssize_t read = getline(&raw, &capacity, file.GetFile());
        // getline may have moved the buffer and freed the old one, so the holder must let go of
        // its stale pointer before it takes the new one; a plain reset would free that memory
        // twice.
        holder.release();
        holder.reset(raw);
        // The pass that reads nothing is processed too: it gives the final empty entry.
        const char* text = "";
        if (read > 0) {
            StripLineEnd(raw);
            text = raw;
        }
        if (*text != '\0' || keepEmpty) lines->push_back(String(text));
        if (read <= 0) break;
    }
}

void WriteTextLines(const std::vector<String>* lines, const String& path, int append) {
    CStdFile file;
    file.Open(path, append ? "ab+" : "wb");
    for (const String& line : *lines) file.WriteLine(line.GetText(), 1);
    file.Flush();
    // A write error may show only when the stream is closed, so the result is checked here; the
    // destructor would discard it.
    if (!file.Close()) ThrowTextExceptionFormat("Can't write to file '%s'!", NormalizePathSeparators(path).GetText());
}

int ReadFileToBuffer(const String& path, char** data, int* size) {
    *data = nullptr;
    *size = 0;
    CStdFile file;
    if (!file.TryOpen(path, "rb")) return 0;
    int64_t length = file.GetSize();
    // One byte more for the NUL must still be countable.
    if (length < 0 || length >= INT_MAX) return 0;
    char* buffer = new (std::nothrow) char[static_cast<size_t>(length) + 1];
    if (buffer == nullptr) return 0;
    // Read as one item of length bytes, so only a complete read returns 1. An empty file skips the
    // call, because fread returns 0 for items of size 0 and that would look like a failure.
    if (length > 0 && fread(buffer, static_cast<size_t>(length), 1, file.GetFile()) != 1) {
        delete[] buffer;
        return 0;
    }
    buffer[length] = '\0';
    *data = buffer;
    *size = static_cast<int>(length);
    return 1;
}

int WriteBufferToFile(const char* data, int len, const String& path) {
    if (len < 0 || (data == nullptr && len > 0)) return 0;
    const String normal = FileSystemPath(path);
    if (IsNoFile(normal)) return 0;
    return Platform::WriteReplacingFile(normal.GetText(), {{data, static_cast<size_t>(len)}}) ? 1 : 0;
}

}  // namespace QOR
