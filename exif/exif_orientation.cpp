#include "exif/exif_orientation.h"

#include "exif/exif_read.h"

namespace QOR {

int ReadExifOrientation(const char* fileName) {
    // The Exif reader maps the file and walks its segments up to the first scan,
    // so the pages of the compressed data are never touched.
    CExifRead reader(fileName);
    reader.SetSkipThumbnails(1);
    reader.ReadFromJpeg();
    // A damaged block still gives what was read before the damage.
    const int orientation = reader.GetOrientation();
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

}  // namespace QOR
