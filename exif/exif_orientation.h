#pragma once
// How a photo is stored: the Exif Orientation of a JPEG file. CQORImg::TurnUpright
// shows a picture so stored upright.

namespace QOR {

// The Exif Orientation of the main picture of a JPEG file, 1 to 8; 1 when the file
// has no readable Exif block, no Orientation or a value outside 1 to 8. It is
// what the Exif reader finds in the file; only the segments before the first
// scan are read, so a photo costs the same whatever its size.
int ReadExifOrientation(const char* fileName);

}  // namespace QOR
