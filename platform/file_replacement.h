#pragma once
// Writing a file so that a failed write never costs the file it replaces: the new
// bytes go to a temporary file in the target's folder, which takes the target's
// place by one rename once it is complete.

#include <cstddef>
#include <initializer_list>
#include <string>

#include <sys/stat.h>

namespace QOR::Platform {

class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // Removes the temporary file unless Commit moved it onto the target.
    ~FileReplacement();

    // Prepares the replacement of target and names the file to write in
    // GetWritePath(): a new temporary file beside the target (beside the file a
    // symbolic link leads to, so the link survives), empty, or with keepContents a
    // copy of the existing target. A target that exists but is no regular file (a
    // device, a pipe) is written in place. False, with the last error set, when a
    // plain write could not have opened the target either (an existing file without
    // write permission, a missing folder; with keepContents a missing target) or
    // the temporary file cannot be made.
    // With keepExtension the temporary file's name ends in the target's extension,
    // for writers that choose their format by it.
    bool Begin(const std::string& target, bool keepContents, bool keepExtension = false);
    // As Begin without keeping contents or extension, for a writer that replaces the
    // entry target itself (a program's own output): a symbolic link in the target's
    // place is replaced by the new file, never followed (links in the folders of
    // its path still are), and anything else there that is no regular file (a
    // folder, a pipe, a device, a socket) is refused with EEXIST, never written in
    // place or waited on.
    bool BeginReplacingEntry(const std::string& target);
    const std::string& GetWritePath() const { return writePath_; }
    // Gives the finished temporary file the target's permission bits (a new target
    // gets those of a newly created file) and renames it onto the target. False,
    // with the last error set, when that fails; the target is then unchanged.
    bool Commit();

private:
    // Makes the temporary file for target_, whose state info describes (exists: it
    // is a regular file to take the place of).
    bool MakeTemporary(bool exists, const struct stat& info, bool keepContents, bool keepExtension);

    std::string target_;     // the file that is replaced (symbolic links followed)
    std::string writePath_;  // the temporary file, or the target when written in place
    bool inPlace_ = false;
    bool done_ = false;
};

// The process that made name (a file name without folder) as the temporary file of
// a FileReplacement, by the name alone; 0 when name is no such temporary file's.
int TemporaryFileOwner(const std::string& name);

// Bytes of a file to write, one piece of it.
struct FilePiece {
    const void* data;
    size_t size;
};

// Writes the pieces one after another as the file target through a
// FileReplacement: a regular or new target takes the new bytes once they are all
// written, a symbolic link keeps leading to the file it names, a device or pipe is
// written in place. False, with the last error set, when any step fails; a
// replaced target then keeps its old bytes.
bool WriteReplacingFile(const std::string& target, std::initializer_list<FilePiece> pieces);

// Writes size bytes to the descriptor, through interruptions. False on failure,
// with errno set (EIO where the system wrote nothing and gave no reason).
bool WriteWholly(int fd, const void* data, size_t size);

}  // namespace QOR::Platform
