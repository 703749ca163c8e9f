#pragma once
// The built-in codecs join the image container's codec table here.

namespace QOR {

// Registers every codec of this library with the container (image/codec_table.h).
// Programs and tests call it once before their first load, detection or save; a
// second call does nothing. Without it every built-in format fails with "Error
// loading image. Invalid ImageFormat!" or "Error saving image. Invalid ImageFormat!".
void RegisterBuiltInCodecs();

}  // namespace QOR
