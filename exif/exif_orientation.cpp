#include "exif/exif_orientation.h"

#include "exif/exif_read.h"
#include "image/qor_img.h"

namespace QOR {

int ReadExifOrientation(const char* fileName) {
    CExifRead reader(fileName);
    reader.SetSkipThumbnails(1);
    reader.ReadFromJpeg();
    // A damaged block still gives what was read before the damage.
    const int orientation = reader.GetOrientation();
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

void TurnUpright(CQORImg& image, int orientation) {
    if (orientation < 2 || orientation > 8 || !image.IsValid()) return;
    const int bits = image.GetBitsPerPixel();
    if (bits != 8 && bits != 24) image.ConvertBitDepth(24, 0, 0);
    switch (orientation) {
        case 2: image.FlipHorizontal(); break;
        case 3: image.RotateKeepingDpi(180); break;
        case 4: image.FlipVertical(); break;
        case 5:
            image.RotateKeepingDpi(90);
            image.FlipHorizontal();
            break;
        case 6: image.RotateKeepingDpi(90); break;
        case 7:
            image.RotateKeepingDpi(90);
            image.FlipVertical();
            break;
        case 8: image.RotateKeepingDpi(270); break;
    }
}

}  // namespace QOR
