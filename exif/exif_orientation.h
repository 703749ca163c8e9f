#pragma once
// How a photo is stored and how to show it upright: the Exif Orientation of a
// picture file, and the turns and mirrors that undo it.

namespace QOR {

class CQORImg;

// The Exif Orientation of the main picture of a JPEG file, 1 to 8; 1 when the file
// has no readable Exif block, no Orientation or a value outside 1 to 8. Only the
// segments before the first scan are read (in blocks), so a photo costs the
// same whatever its size.
int ReadExifOrientation(const char* fileName);

// Turns and mirrors image so that a picture stored with orientation shows upright
// (2 mirror left-right, 3 half turn, 4 mirror top-bottom, 5 transpose, 6 quarter
// turn clockwise, 7 transverse, 8 quarter turn anticlockwise); after a quarter
// turn width, height and the two resolutions are exchanged. 1 and other values
// leave the image alone. Layouts other than 8 and 24 bits are made 24-bit first.
// The image's own messages on failure.
void TurnUpright(CQORImg& image, int orientation);

}  // namespace QOR
