/*
 * Passes Exif reading on to the owner's image. The two forms that return a CArrayString gather
 * entries in a local vector through the To forms and convert it at the end, so an exception from
 * the reader leaves no partial list behind.
 */
#include "imageedit/image_edit_exif.h"

#include "imageedit/image_edit.h"

namespace QOR {

CArrayString CQORImageEditExif::ReadExifFromFile(const std::string& name) {
    std::vector<std::string> entries;
    ReadExifFromFileTo(name, entries);
    return CArrayString(entries);
}

void CQORImageEditExif::ReadExifFromFileTo(const std::string& name, std::vector<std::string>& entries) {
    owner_->GetImage().ReadExifFromFile(name.c_str(), entries);
}

CArrayString CQORImageEditExif::ReadExifFromMemory(const void* data, int size) {
    std::vector<std::string> entries;
    ReadExifFromMemoryTo(data, size, entries);
    return CArrayString(entries);
}

void CQORImageEditExif::ReadExifFromMemoryTo(const void* data, int size, std::vector<std::string>& entries) {
    owner_->GetImage().ReadExifFromMemory(static_cast<const BYTE*>(data), size, entries);
}

}  // namespace QOR
