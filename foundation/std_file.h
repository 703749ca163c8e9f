#pragma once
// CStdFile, the owner of one C stream, and the whole-file helpers built on it:
// text files as lists of lines, whole files as byte buffers.
//
// Paths may use '\' or '/'. Files are always opened in binary mode; the text
// writers put CR LF line ends themselves.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "foundation/string.h"

namespace QOR {

class CStdFile {
public:
    CStdFile() = default;
    CStdFile(const CStdFile&) = delete;
    CStdFile& operator=(const CStdFile&) = delete;
    ~CStdFile() { Close(); }

    // Opens path with an fopen mode; raises "Cannot open file '%s'!" on failure.
    // Folders, pipes and sockets cannot be opened. An open file is closed first.
    void Open(const String& path, const char* mode);
    // Open without raising: false with the last error set.
    bool TryOpen(const String& path, const char* mode);
    // Closes the stream (if any) and forgets the path. False when buffered data
    // could not be written out.
    bool Close();
    // Writes out buffered data; raises "Can't write to file '%s'!" on failure.
    void Flush();

    bool IsOpen() const { return file_ != nullptr; }
    FILE* GetFile() const { return file_; }
    const String& GetPath() const { return path_; }

    int64_t Tell() const;
    int Seek(int64_t offset, int origin);
    // Size in bytes; the position is left where it was. -1 when it cannot be told.
    int64_t GetSize() const;
    // Writes text, then "\r\n" when crlf is set; raises "Can't write to file '%s'!".
    void WriteLine(const char* text, int crlf);

private:
    FILE* file_ = nullptr;
    String path_;
};

// Size of an open stream; 0 for null, -1 when the size cannot be told or does not
// fit an int. Leaves the position at 0.
int GetStreamSize(FILE* file);
// Cuts text at its first '\n', then at its first '\r'.
void StripLineEnd(char* text);

// Appends the lines of a text file (line ends removed, lines of any length whole)
// to lines. Empty lines are kept only with keepEmpty, and then the list always
// ends with one empty entry for the end of the file. Raises "Cannot open file '%s'!".
void ReadTextLines(const String& path, std::vector<String>* lines, int keepEmpty);
// Writes every line followed by "\r\n"; append 0 creates or empties the file.
// Raises "Cannot open file '%s'!" or "Can't write to file '%s'!".
void WriteTextLines(const std::vector<String>* lines, const String& path, int append);
// Reads a whole file into a new[] buffer with a NUL after the data (the caller
// delete[]s *data). 1 on success; 0 with *data null and *size 0 when the file
// cannot be opened or read whole, or is larger than an int can count.
int ReadFileToBuffer(const String& path, char** data, int* size);
// Writes len bytes as the file path (platform/file_replacement.h: a failed write
// leaves the old file as it was). 1 when every byte reached the file, 0 otherwise;
// 0 at once for a folder, pipe or socket. Never raises.
int WriteBufferToFile(const char* data, int len, const String& path);

}  // namespace QOR
