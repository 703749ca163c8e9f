/*
 * Connects the Exif reader to the image container by registering a table of two functions, one for
 * files and one for memory. Each builds a short-lived CExifRead and returns 1 with the entries, or
 * 0 with the error text.
 */
#include "exif/exif_image_link.h"

#include "exif/exif_read.h"
#include "image/exif_link.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

int Finish(CExifRead& reader, std::vector<std::string>& entries, std::string& error) {
    if (!reader.ReadFromJpeg()) {
        error = reader.GetErrorText();
        return 0;
    }
    reader.GetEntries(entries);
    return 1;
}

int ReadFile(const char* fileName, std::vector<std::string>& entries, CQORImg* thumbnail, std::string& error) {
    CExifRead reader(fileName);
    if (!Finish(reader, entries, error)) return 0;
    if (thumbnail != nullptr) {
        CQORImg* found = reader.GetThumbnail();
        if (found != nullptr && found->IsValid()) thumbnail->Assign(*found);
    }
    return 1;
}

int ReadMemory(const void* data, int size, std::vector<std::string>& entries, std::string& error) {
    CExifRead reader(data, size);
    reader.SetSkipThumbnails(1);
    return Finish(reader, entries, error);
}

// Static storage keeps the registered pointer valid after RegisterExifReader returns.
const CExifReaderLink kLink{ReadFile, ReadMemory};

}  // namespace

void RegisterExifReader() { SetExifReaderLink(&kLink); }

}  // namespace QOR
