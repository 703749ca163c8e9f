#pragma once
// Copying files and creating folders. Both set the calling thread's last error
// (errno) when they fail.

#include <string>

namespace QOR::Platform {

// Copies the bytes of source into target (created, or replaced keeping the old
// file's permissions). Only regular files are copied. On failure target is as it
// was before, and false is returned.
bool CopyFile(const std::string& source, const std::string& target);
// Creates one folder level (mode 0755 less the umask); true when it was made.
bool CreateDirectory(const std::string& path);

}  // namespace QOR::Platform
