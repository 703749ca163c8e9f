#pragma once
// Read-only views of whole files mapped into memory.

#include <cstddef>
#include <string>

namespace QOR::Platform {

// Why a mapping failed, in the terms the library reports.
enum class MapFileResult {
    Ok,
    FileNotFound,   // the file does not exist
    PathNotFound,   // a folder of the path does not exist
    AccessDenied,   // no permission, or not a regular file
    Empty,          // a file of 0 bytes cannot be mapped
    MapFailed,      // the view could not be made
    OtherError,     // any other error; the error number is in *error
};

// A mapped view: the bytes and their count; null and 0 when nothing is mapped.
struct MappedView {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// Maps the whole file read-only. Folders, pipes and devices are refused (they
// would block or have no length). *error receives the system error number on
// failure (0 on success).
MapFileResult MapFileReadOnly(const std::string& path, MappedView* view, int* error);
// Unmaps a view made by MapFileReadOnly and empties it; nothing for an empty view.
void UnmapFile(MappedView* view);

}  // namespace QOR::Platform
