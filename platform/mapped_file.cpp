/*
 * Opens a file, checks through its descriptor that it is a regular file with bytes in it, maps it
 * and closes the descriptor. Each way out gives a MapFileResult, and the view is filled in only on
 * success. A caller who got Ok later hands the view to UnmapFile.
 */
#include "platform/mapped_file.h"

#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace QOR::Platform {

namespace {

// ENOENT does not say which part of the path is missing, so the folder is looked up: if it exists,
// only the file is absent. An empty folder counts as the current one.
MapFileResult OpenFailure(const std::string& path, int error) {
    if (error == ENOENT) {
        struct stat info;
        std::string folder = FolderOfPath(path);
        return stat(folder.empty() ? "." : folder.c_str(), &info) == 0 ? MapFileResult::FileNotFound
                                                       : MapFileResult::PathNotFound;
    }
    if (error == ENOTDIR) return MapFileResult::PathNotFound;
    if (error == EACCES || error == EPERM) return MapFileResult::AccessDenied;
    return MapFileResult::OtherError;
}

}  // namespace

MapFileResult MapFileReadOnly(const std::string& path, MappedView* view, int* error) {
    *view = MappedView();
    *error = 0;
    // Non-blocking, so that a pipe cannot hold the open; it is refused below.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return OpenFailure(path, *error);
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        *error = errno;
        close(fd);
        return MapFileResult::OtherError;
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        *error = EACCES;
        return MapFileResult::AccessDenied;
    }
    // mmap refuses a length of 0; *error stays 0 for this result.
    if (info.st_size == 0) {
        close(fd);
        return MapFileResult::Empty;
    }
    size_t size = static_cast<size_t>(info.st_size);
    // errno is saved before close, which may change it.
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    *error = data == MAP_FAILED ? errno : 0;
    // The mapping keeps the file's pages; the descriptor is no longer needed.
    close(fd);
    if (data == MAP_FAILED) return MapFileResult::MapFailed;
    view->data = static_cast<const unsigned char*>(data);
    view->size = size;
    return MapFileResult::Ok;
}

void UnmapFile(MappedView* view) {
    if (view->data != nullptr) munmap(const_cast<unsigned char*>(view->data), view->size);
    *view = MappedView();
}

}  // namespace QOR::Platform
