#pragma once
// A GIF the gallery copies: the size a browser shows it at, and its transparency
// laid over white in the file itself, so an animation stays an animation.

#include <string>

namespace QOR {

// The logical screen of the GIF file's bytes (what a browser shows, whatever the
// size of its frames); false, with both 0, when the bytes hold no GIF header.
bool GifScreenOf(const std::string& file, int* width, int* height);

// The GIF file with the transparent pixels that would show the page through laid
// over white, frame by frame, its frames' data untouched: a frame whose
// transparent pixels all fall where the screen is still transparent (nothing
// drawn there yet, or cleared by the previous frame's disposal) gets its
// transparent index white in its own colour table (the global table copied into a
// local one, so other frames keep theirs) and its transparency cleared; a frame
// whose transparent pixels show earlier frames through keeps them (an optimised
// animation's unchanged pixels). A frame that has both keeps its transparency too.
// Empty when no frame changes (no transparent index, or one that names no pixel
// that shows the page through; a damaged file): the file is copied as it is.
// Holds two bytes per screen pixel: the caller passes only a screen it copies.
std::string GifOverWhite(const std::string& file);

}  // namespace QOR
