#pragma once
// The one road every file of a gallery is written by (pictures, photo lists, the
// page, its script and style sheets, the copied support files): under a temporary
// name beside its place first, and in its place only once it is whole, so a write
// that fails (a full disk, a file-size limit) leaves the earlier file as it was and
// no part of the new one.

#include <string>
#include <vector>

#include "foundation/string.h"

namespace QOR {

// Writes bytes as the file path; a failure raises "Error saving to file '%s'" and
// the system's reason.
void WriteGalleryFile(const String& path, const std::string& bytes);
// Writes the lines as a text file, each followed by CR LF, as WriteGalleryFile does.
void WriteGalleryTextFile(const String& path, const std::vector<String>& lines);
// Copies the regular file source as target; a failure raises "Can't copy file '%s'
// to '%s'!" and the system's reason.
void CopyGalleryFile(const String& source, const String& target);

}  // namespace QOR
