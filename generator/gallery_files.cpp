#include "generator/gallery_files.h"

#include "foundation/text_exception.h"
#include "platform/file_copy.h"
#include "platform/file_replacement.h"

namespace QOR {

void WriteGalleryFile(const String& path, const std::string& bytes) {
    if (!Platform::WriteReplacingFile(path.ToStdString(), {{bytes.data(), bytes.size()}}))
        ThrowSystemErrorFormat("Error saving to file '%s'", path.GetText());
}

void WriteGalleryTextFile(const String& path, const std::vector<String>& lines) {
    std::string text;
    size_t size = 0;
    for (const String& line : lines) size += static_cast<size_t>(line.GetLength()) + 2;
    text.reserve(size);
    for (const String& line : lines) {
        text.append(line.GetText(), static_cast<size_t>(line.GetLength()));
        text += "\r\n";
    }
    WriteGalleryFile(path, text);
}

void CopyGalleryFile(const String& source, const String& target) {
    if (!Platform::CopyFile(source.ToStdString(), target.ToStdString()))
        ThrowSystemErrorFormat("Can't copy file '%s' to '%s'!", source.GetText(), target.GetText());
}

}  // namespace QOR
