#pragma once
// Gives the OLE layer's picture loader (Platform::OleLoadPicture) the built-in
// readers of JPEG, GIF, icon and BMP files it does not read itself.
// RegisterBuiltInCodecs calls it; safe to call more than once.

namespace QOR {

void RegisterPictureReader();

}  // namespace QOR
