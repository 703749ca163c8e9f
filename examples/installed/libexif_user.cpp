// Linked into the examples built against the installed library: a call of the
// system's libexif, which the link must find there and not in a library of ours.
#include <libexif/exif-data.h>

namespace {

const bool libexifWorks = [] {
    ExifData* data = exif_data_new();
    exif_data_unref(data);
    return data != nullptr;
}();

}  // namespace
