#pragma once
// The Exif reader the image container hands its Exif reads to. The container
// links no Exif code: the Exif library fills this link (RegisterExifReader in
// exif/exif_image_link.h), as the codecs fill the codec table.

#include <string>
#include <vector>

namespace QOR {

class CQORImg;

struct CExifReaderLink {
    // Reads the Exif entries of a JPEG file (five strings per entry appended to
    // entries). thumbnail, when not null, becomes a copy of the file's Exif
    // thumbnail when it has a valid one. 1, or 0 with the reader's text in error.
    int (*readFile)(const char* fileName, std::vector<std::string>& entries, CQORImg* thumbnail,
                    std::string& error);
    // The same over JPEG bytes in memory; no thumbnail.
    int (*readMemory)(const void* data, int size, std::vector<std::string>& entries, std::string& error);
};

// The link in use (null until the Exif library registers it); the link must
// live as long as the process.
void SetExifReaderLink(const CExifReaderLink* link);
const CExifReaderLink* GetExifReaderLink();

}  // namespace QOR
