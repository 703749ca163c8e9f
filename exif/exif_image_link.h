#pragma once
// Gives the image container its Exif reads (CQORImg::ReadExifFromFile and
// ReadExifFromMemory). Safe to call more than once.

namespace QOR {

void RegisterExifReader();

}  // namespace QOR
